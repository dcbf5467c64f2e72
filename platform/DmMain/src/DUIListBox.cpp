/*
 * Shows a vertical list of text rows with their own heights, one selected row and one hot row.
 * Rows live in m_Items and are addressed by index, with -1 for none. Changes to rows or heights
 * must be followed by UpdateRange, as scrolling, hit tests and painting rely on the same sums of
 * heights. Mouse and keys go through SelectByUser, which scrolls and then calls SetCurSel, the
 * place where selection events are fired. With m_pOwner set, the box leaves the focus alone and
 * reports a click or a closing key to its owner.
 */
#include "DUIListBox.h"

#include "DMBuiltinReg.h"
#include "DMCtrlUtil.h"
#include "DUIListRows.h"

namespace DM {

DUIListBox::DUIListBox()
    : m_nCurSel(-1),
      m_nHotItem(-1),
      m_nItemHeight(20),
      m_nInitSel(-1),
      m_bHotTrack(true),
      m_crItemBg(ctl::Rgba(0, 0, 0, 0)),
      m_crItemHoverBg(ctl::Rgba(0xE5, 0xF3, 0xFF)),
      m_crItemSelBg(ctl::Rgba(0xCC, 0xE8, 0xFF)),
      m_crItemText(ctl::Rgba(0, 0, 0)),
      m_crItemSelText(ctl::Rgba(0, 0, 0)),
      m_bItemTextSet(false),
      m_bItemSelTextSet(false),
      m_rcItemTextMargin(4, 0, 4, 0),
      m_bPressed(false) {
  m_bTabStop = true;
}

DUIListBox::~DUIListBox() = default;

// The empty branches are deliberate: their helper has already stored the value when it returns
// true. Names that are neither shared, itemskin nor itemtextmargin are colours, so the value is
// parsed once before the names are told apart.
DMCode DUIListBox::SetAttribute(LPCWSTR name, LPCWSTR value, bool bLoadXml) {
  if (!ctl::IsOneOf(
          name, {L"itemheight", L"cursel", L"clritembg", L"clritemhoverbg", L"clritemselbg",
                 L"clritemtext", L"clritemseltext", L"itemskin", L"itemtextmargin", L"bhottrack"}))
    return DUIScrollBase::SetAttribute(name, value, bLoadXml);
  OnAttributeStart(name, value, bLoadXml);
  DMCode code = DM_ECODE_OK;
  DMColor c;
  RECT rc;
  if (lbrows::SharedAttribute(this, name, value, bLoadXml, m_nItemHeight, m_nInitSel, m_bHotTrack,
                              [this](int n) { SetCurSel(n); }, code)) {
  } else if (ctl::Is(name, L"itemskin")) {
    if (!ctl::Skin(this, m_pItemSkin, name, value)) code = DM_ECODE_FAIL;
  } else if (ctl::Is(name, L"itemtextmargin")) {
    if (DMAttributeDispatch::ParseRect(value, rc))
      m_rcItemTextMargin = rc;
    else
      code = ctl::Bad(this, name, value);
  } else if (!ctl::Color(value, c)) {
    code = ctl::Bad(this, name, value);
  } else if (lbrows::SharedBgColor(name, c, m_crItemBg, m_crItemHoverBg, m_crItemSelBg)) {
  } else if (ctl::Is(name, L"clritemtext")) {
    m_crItemText = c;
    // Until this flag is set, DrawItem keeps the text colour of the control's style.
    m_bItemTextSet = true;
  } else {
    m_crItemSelText = c;
    m_bItemSelTextSet = true;
  }
  if (code == DM_ECODE_OK && !bLoadXml) DM_Invalidate();
  return OnAttributeFinished(name, value, bLoadXml, code);
}

DMCode DUIListBox::DV_CreateChildWnds(DMXmlNode& XmlNode) {
  for (DMXmlNode item = XmlNode.FirstChild(); item.IsValid(); item = item.NextSibling()) {
    if (!ctl::Is(item.GetName(), L"item")) {
      DMLOG(3, L"[control] listbox \"%s\": element <%s> is not an item; skipped", GetName(),
            item.GetName());
      continue;
    }
    // -1 stands for no height of its own, and InsertString then uses m_nItemHeight.
    int height = item.AttributeInt(L"height", -1);
    AddString(item.Attribute(L"text"), static_cast<LPARAM>(item.AttributeInt(L"data", 0)), height);
  }
  if (m_nInitSel >= 0 && m_nInitSel < GetCount()) {
    m_nCurSel = m_nInitSel;  // the layout's choice, not a change to report
  }
  // Used up, so that a later run of this method does not select the row again.
  m_nInitSel = -1;
  return DM_ECODE_OK;
}

DMCode DUIListBox::DV_UpdateChildLayout() {
  DMCode code = DUIScrollBase::DV_UpdateChildLayout();
  UpdateRange();
  return code;
}

// Item is the class's own; a generic lambda reads it without naming it.
static const auto RowHeight = [](const auto& it) { return it.height; };

// The sum of the heights above a row. For heights 20, 30 and 20, row 2 starts at 50, and index
// GetCount() gives the total of 70.
int DUIListBox::ItemTop(int nIndex) const { return lbrows::ItemTop(m_Items, nIndex, RowHeight); }

int DUIListBox::TotalHeight() const { return ItemTop(GetCount()); }

void DUIListBox::UpdateRange() { SetRangeSize(CSize(0, TotalHeight())); }

// An index outside the list appends, which is how AddString uses -1. A negative height means the
// default, while 0 is kept and makes a row without height. Returns the index where the row landed.
int DUIListBox::InsertString(int nIndex, LPCWSTR lpszText, LPARAM lParam, int nHeight) {
  if (nIndex < 0 || nIndex > GetCount()) nIndex = GetCount();
  Item it;
  it.text = ctl::Safe(lpszText);
  it.data = lParam;
  it.height = nHeight >= 0 ? nHeight : m_nItemHeight;
  m_Items.insert(m_Items.begin() + nIndex, it);
  // Selection and hot row are indices, so they have to follow their rows when one is put in above
  // them. No selection event is fired for this.
  lbrows::ShiftForInsert(m_nCurSel, nIndex);
  lbrows::ShiftForInsert(m_nHotItem, nIndex);
  UpdateRange();
  DM_Invalidate();
  return nIndex;
}

int DUIListBox::AddString(LPCWSTR lpszText, LPARAM lParam, int nHeight) {
  return InsertString(-1, lpszText, lParam, nHeight);
}

bool DUIListBox::DeleteString(int nIndex) {
  if (nIndex < 0 || nIndex >= GetCount()) return false;
  m_Items.erase(m_Items.begin() + nIndex);
  lbrows::ShiftForErase(m_nCurSel, nIndex);
  lbrows::ShiftForErase(m_nHotItem, nIndex);
  UpdateRange();
  DM_Invalidate();
  return true;
}

// Drops the selection without firing events, and returns the scroll position to the top.
void DUIListBox::DeleteAll() {
  m_Items.clear();
  m_nCurSel = -1;
  m_nHotItem = -1;
  SetRangeCurPos(CPoint(0, 0));
  UpdateRange();
  DM_Invalidate();
}

bool DUIListBox::GetText(int nIndex, std::wstring& strText) const {
  if (nIndex < 0 || nIndex >= GetCount()) return false;
  strText = m_Items[static_cast<size_t>(nIndex)].text;
  return true;
}

std::wstring DUIListBox::GetText(int nIndex) const {
  std::wstring s;
  GetText(nIndex, s);
  return s;
}

bool DUIListBox::SetText(int nIndex, LPCWSTR lpszText) {
  if (nIndex < 0 || nIndex >= GetCount()) return false;
  m_Items[static_cast<size_t>(nIndex)].text = ctl::Safe(lpszText);
  RedrawItem(nIndex);
  return true;
}

int DUIListBox::GetTextLen(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetCount()) return -1;
  return static_cast<int>(m_Items[static_cast<size_t>(nIndex)].text.size());
}

// A bad index gives 0, which looks the same as a stored 0; callers that must tell them apart check
// the index first.
LPARAM DUIListBox::GetItemData(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetCount()) return 0;
  return m_Items[static_cast<size_t>(nIndex)].data;
}

bool DUIListBox::SetItemData(int nIndex, LPARAM lParam) {
  if (nIndex < 0 || nIndex >= GetCount()) return false;
  m_Items[static_cast<size_t>(nIndex)].data = lParam;
  return true;
}

int DUIListBox::GetItemHeight(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetCount()) return -1;
  return m_Items[static_cast<size_t>(nIndex)].height;
}

bool DUIListBox::SetItemHeight(int nIndex, int nHeight) {
  if (nIndex < 0 || nIndex >= GetCount() || nHeight < 0) return false;
  m_Items[static_cast<size_t>(nIndex)].height = nHeight;
  UpdateRange();
  DM_Invalidate();
  return true;
}

// Finds a row that begins with the text, ignoring case. The search starts after nStart and wraps,
// so that row is tried last: with 5 rows and nStart 3 the order is 4, 0, 1, 2, 3. A negative
// nStart begins at row 0. An empty list skips the loop and so the division by n.
int DUIListBox::FindString(int nStart, LPCWSTR lpszText) const {
  std::wstring want = ctl::Safe(lpszText);
  int n = GetCount();
  for (int k = 0; k < n; ++k) {
    int i = (nStart + 1 + k) % n;
    if (nStart < 0) i = k;
    const std::wstring& t = m_Items[static_cast<size_t>(i)].text;
    if (t.size() >= want.size() && _wcsnicmp(t.c_str(), want.c_str(), want.size()) == 0) return i;
  }
  return -1;
}

// Returns true when the selection really changed; a bad index, the same row or a cancelled event
// gives false. A negative index clears the selection. During the changing event m_nCurSel still
// has the old row, and the changed event comes after the new one is stored.
bool DUIListBox::SetCurSel(int nIndex) {
  if (nIndex >= GetCount()) return false;
  if (nIndex < 0) nIndex = -1;
  if (nIndex == m_nCurSel) return false;
  int old = m_nCurSel;
  DMEventLBSelChangingArgs changing(this, nIndex, old);
  DV_FireEvent(changing);
  if (changing.m_bCancel) return false;
  m_nCurSel = nIndex;
  RedrawItem(old);
  RedrawItem(nIndex);
  DMEventLBSelChangedArgs changed(this, nIndex, old);
  DV_FireEvent(changed);
  return true;
}

void DUIListBox::SelectByUser(int nIndex) {
  if (nIndex < 0 || nIndex >= GetCount()) return;
  EnsureVisible(nIndex);
  SetCurSel(nIndex);
}

// Scrolls as little as needed. In a view 100 high at position 0, a row at 90 with height 20 ends
// at 110, so the position becomes 10. A row as tall as the view or taller is aligned at its top.
void DUIListBox::EnsureVisible(int nIndex) {
  if (nIndex < 0 || nIndex >= GetCount()) return;
  CRect view;
  GetViewRect(&view);
  int top = ItemTop(nIndex);
  int h = m_Items[static_cast<size_t>(nIndex)].height;
  int pos = GetScrollPos(true);
  int viewH = view.Height();
  if (top < pos || h >= viewH) {
    SetScrollPos(true, top, true);
  } else if (top + h > pos + viewH) {
    SetScrollPos(true, top + h - viewH, true);
  }
}

// The first row whose lower edge is below the scroll position, so a partly hidden row counts. With
// rows of 20 and position 30 this is row 1. An empty list gives 0.
int DUIListBox::GetTopIndex() {
  int pos = GetScrollPos(true);
  int y = 0;
  for (int i = 0; i < GetCount(); ++i) {
    y += m_Items[static_cast<size_t>(i)].height;
    if (y > pos) return i;
  }
  return GetCount() > 0 ? GetCount() - 1 : 0;
}

bool DUIListBox::SetTopIndex(int nIndex) {
  if (nIndex < 0 || nIndex >= GetCount()) return false;
  SetScrollPos(true, ItemTop(nIndex), true);
  return true;
}

bool DUIListBox::GetItemRect(int nIndex, LPRECT lpRect) {
  // RedrawItem relies on this to ignore -1, so callers may pass it an old selection or hot row
  // that did not exist.
  if (nIndex < 0 || nIndex >= GetCount()) {
    SetRectEmpty(lpRect);
    return false;
  }
  CRect view;
  GetViewRect(&view);
  *lpRect = lbrows::RowRect(view, ItemTop(nIndex), GetScrollPos(true),
                            m_Items[static_cast<size_t>(nIndex)].height);
  return true;
}

// Turns the point into a position in the whole list. With the view's top at 10, the point at 35
// and scroll position 20, y is 45, which is row 2 for rows of 20. Rows of height 0 are not hit,
// and the space below the last row gives -1.
int DUIListBox::HitTest(CPoint pt) {
  CRect view;
  GetViewRect(&view);
  if (!view.PtInRect(pt)) return -1;
  int y = pt.y - view.top + GetScrollPos(true);
  int bottom = 0;
  for (int i = 0; i < GetCount(); ++i) {
    bottom += m_Items[static_cast<size_t>(i)].height;
    if (y < bottom) return i;
  }
  return -1;
}

void DUIListBox::RedrawItem(int nIndex) {
  CRect rc;
  if (!GetItemRect(nIndex, &rc)) return;
  CRect view;
  GetViewRect(&view);
  // Cut to the view, so a row that is scrolled away costs no repaint.
  CRect vis = rc & view;
  if (!vis.IsRectEmpty()) DM_InvalidateRect(vis);
}

void DUIListBox::DrawItem(IDMCanvas* pCanvas, const CRect& rc, int nIndex) {
  bool sel = nIndex == m_nCurSel;
  bool hot = m_bHotTrack && nIndex == m_nHotItem;
  BYTE alpha = GetStyleAlpha();
  if (m_pItemSkin) {
    // The skin's states are 0 for normal, 1 for hot and 2 for selected. Selection wins over hot
    // here and in the colours below.
    ctl::DrawSkinState(pCanvas, m_pItemSkin, rc, sel ? 2 : (hot ? 1 : 0), alpha);
  } else {
    DMColor bg = sel ? m_crItemSelBg : (hot ? m_crItemHoverBg : m_crItemBg);
    if (!bg.IsTransparent()) pCanvas->FillSolidRect(rc, ctl::Faded(bg, alpha));
  }
  const Item& it = m_Items[static_cast<size_t>(nIndex)];
  if (it.text.empty()) return;
  // Sets up the style's text drawing first; the row colours then replace its colour where they
  // were set.
  SetDrawEnvironment(pCanvas);
  if (sel && m_bItemSelTextSet)
    pCanvas->SetTextColor(m_crItemSelText);
  else if (m_bItemTextSet)
    pCanvas->SetTextColor(m_crItemText);
  CRect text = rc;
  text.DeflateRect(m_rcItemTextMargin);
  // Of the style's format, horizontal alignment is all that is used; rows are always one centred
  // line with an ellipsis.
  UINT align = m_Style.uTextFormat & (DT_CENTER | DT_RIGHT);
  pCanvas->DrawText(it.text.c_str(), -1, text,
                    align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX, alpha);
}

void DUIListBox::DM_OnPaint(IDMCanvas* pCanvas) {
  CRect view;
  GetViewRect(&view);
  lbrows::PaintRows(pCanvas, view, GetScrollPos(true), m_Items, RowHeight,
                    [this, pCanvas](const CRect& rc, int i) { DrawItem(pCanvas, rc, i); });
}

// With an owner the box asks for Enter and Escape too, because WM_KEYDOWN hands those two on to
// the owner.
UINT DUIListBox::DV_OnGetDlgCode() {
  return m_pOwner ? DMDLGC_WANTALLKEYS : (DMDLGC_WANTARROWS | DMDLGC_WANTCHARS);
}

bool DUIListBox::DV_IsFocusable() {
  return lbrows::Focusable(m_pOwner != nullptr, m_bTabStopSet, m_bTabStop);
}

BOOL DUIListBox::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (OnScrollBarMessage(uMsg, wParam, lParam, lResult)) return TRUE;
  switch (uMsg) {
    case WM_PAINT:
      DM_SendMessage(WM_ERASEBKGND, wParam);  // the background first, as the base does
      DM_OnPaint(reinterpret_cast<IDMCanvas*>(wParam));
      lResult = 0;
      return TRUE;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (m_pOwner == nullptr) DV_SetFocusWnd();
      int hit = HitTest(CPoint(lParam));
      m_bPressed = true;
      // With the capture a drag still reports its moves and its release when the pointer leaves
      // the box.
      DM_SetCapture();
      SelectByUser(hit);
      lResult = 0;
      return TRUE;
    }
    case WM_MOUSEMOVE: {
      CPoint pt(lParam);
      int hit = HitTest(pt);
      // While the button is down the selection follows the pointer; off the rows hit is -1 and the
      // last choice stays.
      if (m_bPressed && (wParam & MK_LBUTTON) && hit >= 0) SelectByUser(hit);
      if (hit != m_nHotItem) {
        int old = m_nHotItem;
        m_nHotItem = hit;
        RedrawItem(old);
        RedrawItem(hit);
      }
      break;
    }
    case WM_LBUTTONUP: {
      // Read before the capture is released, since WM_CAPTURECHANGED clears m_bPressed.
      bool pressed = m_bPressed;
      m_bPressed = false;
      DM_ReleaseCapture();
      int hit = HitTest(CPoint(lParam));
      // With an owner, the release over a row confirms the choice, so a press can still be dragged
      // to another row or off the rows first.
      if (pressed && m_pOwner && hit >= 0) {
        DMEventCmdArgs cmd(this);
        DV_FireEvent(cmd);
      }
      lResult = 0;
      return TRUE;
    }
    case WM_CAPTURECHANGED:
      m_bPressed = false;
      break;
    case WM_MOUSELEAVE:
      if (m_nHotItem != -1) {
        int old = m_nHotItem;
        m_nHotItem = -1;
        RedrawItem(old);
      }
      break;
    case WM_KEYDOWN: {
      UINT vk = static_cast<UINT>(wParam);
      if (m_pOwner && (vk == VK_ESCAPE || vk == VK_RETURN)) {
        m_pOwner->DM_SendMessage(WM_KEYDOWN, wParam, lParam);
        lResult = 0;
        return TRUE;
      }
      int n = GetCount();
      if (n == 0) break;
      int sel = m_nCurSel;
      CRect view;
      GetViewRect(&view);
      // A page is counted in rows of the default height: a view 105 high with height 20 gives 5.
      // The count is at least 1, so the page keys still move in a very low view.
      int pageRows = m_nItemHeight > 0 ? view.Height() / m_nItemHeight : 1;
      if (pageRows < 1) pageRows = 1;
      int next = sel;
      switch (vk) {
        case VK_DOWN:
          next = sel < n - 1 ? sel + 1 : sel;
          break;
        case VK_UP:
          next = sel > 0 ? sel - 1 : (sel < 0 ? 0 : sel);
          break;
        case VK_HOME:
          next = 0;
          break;
        case VK_END:
          next = n - 1;
          break;
        case VK_NEXT:
          next = sel < 0 ? 0 : (sel + pageRows < n ? sel + pageRows : n - 1);
          break;
        case VK_PRIOR:
          next = sel - pageRows > 0 ? sel - pageRows : 0;
          break;
        default:
          return DUIScrollBase::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
      }
      if (next < 0) next = 0;
      // At either end of the list the selection stays, but a key still brings the selected row
      // back into view if it was scrolled away.
      if (next != sel)
        SelectByUser(next);
      else
        EnsureVisible(next);
      lResult = 0;
      return TRUE;
    }
    default:
      break;
  }
  return DUIScrollBase::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

DM_BUILTIN_REG(DUIListBox)

}  // namespace DM
