/*
 * Implements a vertical list whose rows are panels that can hold child windows, each row with its
 * own height. No row position is stored: it is summed from the heights above and combined with the
 * scroll position whenever a row is painted, hit or asked for its rectangle. Mouse input is
 * hit-tested to a row, moved into that row's coordinates and passed to its panel, while keys go to
 * the focused or selected panel before the list navigates with them. Panels call back to share the
 * list's single capture and focus. Inserting or deleting a row must shift the current and hot
 * indices, renumber the panels and then refresh the scroll range.
 */
#include "DUIListBoxEx.h"

#include "DMBuiltinReg.h"
#include "DMCtrlUtil.h"
#include "DUIListRows.h"
#include "DMXmlDocument.h"

namespace DM {

// An index of -1 means no row throughout the class. The colours start fully transparent, so
// DrawItem fills nothing behind a row until a colour is set.
DUIListBoxEx::DUIListBoxEx()
    : m_nCurSel(-1),
      m_nHotItem(-1),
      m_nItemHeight(20),
      m_nInitSel(-1),
      m_bHotTrack(true),
      m_crItemBg(ctl::Rgba(0, 0, 0, 0)),
      m_crItemHoverBg(ctl::Rgba(0, 0, 0, 0)),
      m_crItemSelBg(ctl::Rgba(0, 0, 0, 0)),
      m_bPressed(false) {
  m_bTabStop = true;
}

DUIListBoxEx::~DUIListBoxEx() {
  // Panels may still point at this list; cut them loose first.
  for (DMLBItemEx& it : m_arrItems) {
    if (it.pPanel) it.pPanel->DetachOwner();
  }
  m_arrItems.clear();
}

DMCode DUIListBoxEx::SetAttribute(LPCWSTR name, LPCWSTR value, bool bLoadXml) {
  // This list must match the names the two lbrows helpers know. A name missing here goes to the
  // base class and does not reach them; one added only here would be parsed as a colour and then
  // change nothing.
  if (!ctl::IsOneOf(name, {L"itemheight", L"cursel", L"clritembg", L"clritemhoverbg",
                           L"clritemselbg", L"bhottrack"}))
    return DUIScrollBase::SetAttribute(name, value, bLoadXml);
  OnAttributeStart(name, value, bLoadXml);
  DMCode code = DM_ECODE_OK;
  DMColor c;
  // True means the name was recognised, even if the value was bad, in which case code already
  // holds the error; hence the empty branch. A new item height serves rows inserted later and
  // leaves existing rows as they are.
  if (lbrows::SharedAttribute(this, name, value, bLoadXml, m_nItemHeight, m_nInitSel, m_bHotTrack,
                              [this](int n) { SetCurSel(n); }, code)) {
  } else if (!ctl::Color(value, c)) {
    code = ctl::Bad(this, name, value);
  } else {
    lbrows::SharedBgColor(name, c, m_crItemBg, m_crItemHoverBg, m_crItemSelBg);
  }
  if (code == DM_ECODE_OK && !bLoadXml) DM_Invalidate();
  return OnAttributeFinished(name, value, bLoadXml, code);
}

DMCode DUIListBoxEx::DV_CreateChildWnds(DMXmlNode& XmlNode) {
  for (DMXmlNode item = XmlNode.FirstChild(); item.IsValid(); item = item.NextSibling()) {
    if (!ctl::Is(item.GetName(), L"item")) {
      DMLOG(3, L"[control] listboxex \"%s\": element <%s> is not an item; skipped", GetName(),
            item.GetName());
      continue;
    }
    InsertItem(-1, item);
  }
  // The cursel attribute is read before the rows exist, so it is applied here. With three items,
  // cursel 2 selects the last row, while cursel 3 is out of range and leaves nothing selected.
  if (m_nInitSel >= 0 && m_nInitSel < GetCount()) {
    m_nCurSel = m_nInitSel;  // the layout's choice, not a change to report
    ApplyPanelStates(m_nCurSel);
  }
  m_nInitSel = -1;
  return DM_ECODE_OK;
}

static int RowHeight(const DMLBItemEx& it) { return it.nHeight; }

// With heights 20, 30 and 40, index 2 gives 50 and index 3, the row count, gives the total of 90.
// The cost grows with the index.
int DUIListBoxEx::ItemTop(int nIndex) const {
  return lbrows::ItemTop(m_arrItems, nIndex, RowHeight);
}

int DUIListBoxEx::GetTotalHeight() const { return ItemTop(GetCount()); }

// The panel is laid out from its own origin, not at its place in the list. Scrolling or moving a
// row therefore needs no new layout; only a change of view width or row height does.
void DUIListBoxEx::LayoutItem(int nIndex) {
  if (nIndex < 0 || nIndex >= GetCount()) return;
  CRect view;
  GetViewRect(&view);
  DMLBItemEx& it = m_arrItems[static_cast<size_t>(nIndex)];
  if (it.pPanel)
    it.pPanel->LayoutPanel(CRect(0, 0, view.Width() > 0 ? view.Width() : 0, it.nHeight));
}

// Call after any change to the row count or heights. The view is measured on both sides of
// SetRangeSize because that call can show or hide the scroll bar.
void DUIListBoxEx::UpdateRange() {
  CRect before;
  GetViewRect(&before);
  SetRangeSize(CSize(0, GetTotalHeight()));
  CRect after;
  GetViewRect(&after);
  // A bar that came or went changes the panels' width.
  if (after.Width() != before.Width()) {
    for (int i = 0; i < GetCount(); ++i) LayoutItem(i);
  }
}

DMCode DUIListBoxEx::DV_UpdateChildLayout() {
  DMCode code = DUIScrollBase::DV_UpdateChildLayout();
  // Rows are fitted to the new view size here, since UpdateRange lays them out again only if
  // setting the range changes the width.
  for (int i = 0; i < GetCount(); ++i) LayoutItem(i);
  UpdateRange();
  return code;
}

// A panel's item id is its row index, and OnGetPanelRect depends on that. Every row from the
// insertion or deletion point on has moved by one, so all of them are renumbered.
void DUIListBoxEx::RenumberFrom(int nIndex) {
  for (int i = nIndex < 0 ? 0 : nIndex; i < GetCount(); ++i) {
    if (m_arrItems[static_cast<size_t>(i)].pPanel)
      m_arrItems[static_cast<size_t>(i)].pPanel->SetItemId(i);
  }
}

// An index that is negative or past the end appends. Returns the index actually used, or -1 if the
// node is invalid or the panel cannot be allocated.
int DUIListBoxEx::InsertItem(int nIndex, DMXmlNode& XmlNode) {
  if (!XmlNode.IsValid()) return -1;
  if (nIndex < 0 || nIndex > GetCount()) nIndex = GetCount();
  DMLBItemEx item;
  item.nHeight = XmlNode.AttributeInt(L"height", m_nItemHeight);
  // A negative height falls back to the default, but zero is kept and gives a row that takes no
  // space and that HitTest cannot land on.
  if (item.nHeight < 0) item.nHeight = m_nItemHeight;
  item.lParam = static_cast<LPARAM>(XmlNode.AttributeInt(L"data", 0));
  // "height" and "data" belong to the item, not to the panel's attributes:
  // build the panel from a copy without them.
  DMXmlDocument copy;
  DMXmlNode root = copy.InsertRootNode(L"item");
  for (DMXmlAttribute a = XmlNode.FirstAttribute(); a.IsValid(); a = a.NextAttribute()) {
    if (ctl::Is(a.GetName(), L"height") || ctl::Is(a.GetName(), L"data")) continue;
    root.SetAttribute(a.GetName(), a.GetValue());
  }
  for (DMXmlNode c = XmlNode.FirstChild(); c.IsValid(); c = c.NextSibling())
    root.InsertCopyChildNode(c);
  DUIItemPanel* panel = new (std::nothrow) DUIItemPanel(root, this);
  // The list has not been touched yet, so a failed allocation leaves it as it was.
  if (panel == nullptr) return -1;
  item.pPanel.Attach(panel);
  m_arrItems.insert(m_arrItems.begin() + nIndex, item);
  // A current row 2 becomes 3 when a row is inserted at 1 or 2, and stays 2 when it is inserted at
  // 3. An index of -1 is unaffected.
  lbrows::ShiftForInsert(m_nCurSel, nIndex);
  lbrows::ShiftForInsert(m_nHotItem, nIndex);
  RenumberFrom(nIndex);
  LayoutItem(nIndex);
  UpdateRange();
  DM_Invalidate();
  return nIndex;
}

void DUIListBoxEx::DeleteItem(int nIndex) {
  if (nIndex < 0 || nIndex >= GetCount()) return;
  // This reference keeps the panel alive after its row is erased, until its children are destroyed
  // and it is detached.
  DMSmartPtrT<DUIItemPanel> panel = m_arrItems[static_cast<size_t>(nIndex)].pPanel;
  if (m_pCapturePanel && m_pCapturePanel == panel) {
    // Cleared before the release, so that a mouse message handled during it is not routed to the
    // panel being removed.
    m_pCapturePanel = nullptr;
    DM_ReleaseCapture();
  }
  if (m_pFocusPanel && m_pFocusPanel == panel) m_pFocusPanel = nullptr;
  m_arrItems.erase(m_arrItems.begin() + nIndex);
  // Deleting row 1 turns a current row 4 into 3. Deleting the current row itself leaves no
  // selection, and no selection event is fired.
  lbrows::ShiftForErase(m_nCurSel, nIndex);
  lbrows::ShiftForErase(m_nHotItem, nIndex);
  RenumberFrom(nIndex);
  // By now the row is gone and the indices are correct, so code that runs while the children are
  // destroyed sees a consistent list.
  if (panel) {
    panel->DM_DestroyAllChildWnd();
    panel->DetachOwner();
  }
  UpdateRange();
  DM_Invalidate();
}

void DUIListBoxEx::DeleteAllItems(bool bUpdate) {
  if (m_pCapturePanel) {
    m_pCapturePanel = nullptr;
    DM_ReleaseCapture();
  }
  m_pFocusPanel = nullptr;
  std::vector<DMLBItemEx> items;
  // The rows are moved out first, so anything that calls back while the panels are torn down finds
  // an empty list instead of half-destroyed rows.
  items.swap(m_arrItems);
  m_nCurSel = -1;
  m_nHotItem = -1;
  for (DMLBItemEx& it : items) {
    if (!it.pPanel) continue;
    it.pPanel->DM_DestroyAllChildWnd();
    it.pPanel->DetachOwner();
  }
  items.clear();
  if (bUpdate) {
    SetRangeCurPos(CPoint(0, 0));
    UpdateRange();
    DM_Invalidate();
  }
}

// Returns null for any index out of range, so callers can pass -1 for "no row" without checking.
// The pointer carries no reference: hold a DMSmartPtrT when running code that might delete the
// row.
DUIItemPanel* DUIListBoxEx::GetItemPanel(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetCount()) return nullptr;
  return m_arrItems[static_cast<size_t>(nIndex)].pPanel.get();
}

// The comparison is case-sensitive, and the first row wins when names repeat.
int DUIListBoxEx::FindItemByName(LPCWSTR lpszName) const {
  for (int i = 0; i < GetCount(); ++i) {
    DUIItemPanel* p = m_arrItems[static_cast<size_t>(i)].pPanel.get();
    if (p && wcscmp(p->GetName(), ctl::Safe(lpszName)) == 0) return i;
  }
  return -1;
}

// Searches row by row, testing the panel itself before its children, so a match in an earlier row
// wins over one in a later row.
DUIWindow* DUIListBoxEx::FindChildInPanels(LPCWSTR lpszName, int id, bool bByName) {
  for (DMLBItemEx& it : m_arrItems) {
    DUIItemPanel* p = it.pPanel.get();
    if (p == nullptr) continue;
    if (bByName ? str::IEquals(p->GetName(), lpszName) : p->GetID() == id) return p;
    DUIWindow* w = bByName ? p->FindChildByName(lpszName, true) : p->FindChildById(id, true);
    if (w) return w;
  }
  return nullptr;
}

// Compares against m_nCurSel, so that must be updated first. SetCurSel then calls this for the old
// and the new row to clear one and mark the other.
void DUIListBoxEx::ApplyPanelStates(int nIndex) {
  DUIItemPanel* p = GetItemPanel(nIndex);
  if (p == nullptr) return;
  if (nIndex == m_nCurSel)
    p->DM_ModifyState(DUIWNDSTATE_PushDown, 0, false);
  else
    p->DM_ModifyState(0, DUIWNDSTATE_PushDown, false);
}

// Any negative index clears the selection. Returns true only if the selection really changed; an
// index past the end, the current index or a cancelled change gives false.
bool DUIListBoxEx::SetCurSel(int nIndex) {
  if (nIndex >= GetCount()) return false;
  if (nIndex < 0) nIndex = -1;
  if (nIndex == m_nCurSel) return false;
  int old = m_nCurSel;
  DMSmartPtrT<DUIWindow> keep(this);
  // During this event m_nCurSel still holds the old row, and a handler can veto the change by
  // setting m_bCancel.
  DMEventLBSelChangingArgs changing(this, nIndex, old);
  DV_FireEvent(changing);
  if (changing.m_bCancel) return false;
  // A handler may have changed the list; check again.
  if (nIndex >= GetCount()) return false;
  // If the handler removed rows so that the old index is past the end, the change is reported as
  // coming from no selection.
  if (old >= GetCount()) old = -1;
  m_nCurSel = nIndex;
  ApplyPanelStates(old);
  ApplyPanelStates(nIndex);
  RedrawItem(old);
  RedrawItem(nIndex);
  // Both events below describe the same change and are sent after the index, panel states and
  // redraws are done, so handlers see the new selection in place.
  DMEventLBSelChangedArgs changed(this, nIndex, old);
  DV_FireEvent(changed);
  DMEventLCSelChangedArgs lcChanged(this, nIndex, old);
  DV_FireEvent(lcChanged);
  return true;
}

LPARAM DUIListBoxEx::GetItemData(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetCount()) return 0;
  return m_arrItems[static_cast<size_t>(nIndex)].lParam;
}

bool DUIListBoxEx::SetItemData(int nIndex, LPARAM lParam) {
  if (nIndex < 0 || nIndex >= GetCount()) return false;
  m_arrItems[static_cast<size_t>(nIndex)].lParam = lParam;
  return true;
}

int DUIListBoxEx::GetItemHeight(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetCount()) return -1;
  return m_arrItems[static_cast<size_t>(nIndex)].nHeight;
}

// Returns -1 for a bad index or negative height and 0 otherwise, also when nothing changed. With
// bUpdate false the scroll range stays stale until the caller runs UpdateRange, which lets
// SetAllItemHeight do it once for all rows.
int DUIListBoxEx::SetItemHeight(int nIndex, int nHeight, bool bUpdate) {
  if (nIndex < 0 || nIndex >= GetCount() || nHeight < 0) return -1;
  DMLBItemEx& it = m_arrItems[static_cast<size_t>(nIndex)];
  if (it.nHeight == nHeight) return 0;
  it.nHeight = nHeight;
  LayoutItem(nIndex);
  if (bUpdate) {
    UpdateRange();
    DM_Invalidate();
  }
  return 0;
}

int DUIListBoxEx::SetAllItemHeight(int nHeight, bool bUpdate) {
  if (nHeight < 0) return -1;
  for (int i = 0; i < GetCount(); ++i) SetItemHeight(i, nHeight, false);
  if (bUpdate) {
    UpdateRange();
    DM_Invalidate();
  }
  return 0;
}

void DUIListBoxEx::EnsureVisible(int nIndex) {
  if (nIndex < 0 || nIndex >= GetCount()) return;
  CRect view;
  GetViewRect(&view);
  int top = ItemTop(nIndex);
  int h = m_arrItems[static_cast<size_t>(nIndex)].nHeight;
  int pos = GetScrollPos(true);
  int viewH = view.Height();
  // A row that starts above the view, or is at least as tall as the view, is aligned to the top.
  if (top < pos || h >= viewH) {
    SetScrollPos(true, top, true);
    return;
  }
  if (top + h <= pos + viewH) return;
  // Bottom-align: as many whole items above it as fit.
  int sum = h;
  int first = nIndex;
  // With rows of 30, a view of 100 and target row 5, the sum grows 30, 60, 90 and stops before
  // 120, so first is 3. Scrolling to 90 shows 90 to 190, which contains row 5 at 150 to 180.
  while (first > 0 && sum + m_arrItems[static_cast<size_t>(first - 1)].nHeight <= viewH) {
    --first;
    sum += m_arrItems[static_cast<size_t>(first)].nHeight;
  }
  SetScrollPos(true, ItemTop(first), true);
}

// Counts the rows scrolled off completely; a partly visible row is the top one. With rows of 20
// and a scroll position of 30, row 0 ends at 20 and is counted, row 1 ends at 40 and is not, so
// the result is 1. An empty list gives 0.
int DUIListBoxEx::GetTopIndex() {
  int pos = GetScrollPos(true);
  int y = 0;
  int n = 0;
  for (int i = 0; i < GetCount(); ++i) {
    y += m_arrItems[static_cast<size_t>(i)].nHeight;
    if (y <= pos)
      ++n;
    else
      break;
  }
  return n;
}

int DUIListBoxEx::SetTopIndex(int nIndex) {
  if (nIndex < 0 || nIndex >= GetCount()) return -1;
  SetScrollPos(true, ItemTop(nIndex), true);
  return 0;
}

// The rectangle is not clipped and may lie outside the view; RedrawItem does the clipping for
// itself.
bool DUIListBoxEx::GetItemRect(int nIndex, LPRECT lpRect) {
  if (nIndex < 0 || nIndex >= GetCount()) {
    SetRectEmpty(lpRect);
    return false;
  }
  CRect view;
  GetViewRect(&view);
  *lpRect = lbrows::RowRect(view, ItemTop(nIndex), GetScrollPos(true),
                            m_arrItems[static_cast<size_t>(nIndex)].nHeight);
  return true;
}

// On a hit, pt is rewritten to coordinates inside the row; on a miss it is unchanged. Callers that
// still need the original point pass a copy. With the view top at 10, scroll position 25 and
// heights 20 and 30, a y of 20 becomes content offset 35, which is row 1 with y 15.
int DUIListBoxEx::HitTest(CPoint& pt) {
  CRect view;
  GetViewRect(&view);
  if (!view.PtInRect(pt)) return -1;
  int y = pt.y + GetScrollPos(true) - view.top;
  int top = 0;
  for (int i = 0; i < GetCount(); ++i) {
    int bottom = top + m_arrItems[static_cast<size_t>(i)].nHeight;
    if (y < bottom) {
      pt.x -= view.left;
      pt.y = y - top;
      return i;
    }
    top = bottom;
  }
  return -1;
}

void DUIListBoxEx::RedrawItem(int nIndex) {
  CRect rc;
  if (!GetItemRect(nIndex, &rc)) return;
  CRect view;
  GetViewRect(&view);
  CRect vis = rc & view;
  if (!vis.IsRectEmpty()) DM_InvalidateRect(vis);
}

void DUIListBoxEx::DrawItem(IDMCanvas* pCanvas, const CRect& rc, int nIndex) {
  if (!DM_IsVisible() || nIndex < 0 || nIndex >= GetCount()) return;
  DUIItemPanel* panel = GetItemPanel(nIndex);
  bool sel = nIndex == m_nCurSel;
  bool hot = nIndex == m_nHotItem;
  // Subscribers only: a host window does not need a message per row
  // painted.
  DMEventLBGetDispInfoArgs info(this, nIndex, panel, sel, hot);
  m_EventMgr.FireEvent(info);
  // Selection takes precedence over hover, and hover counts only while hot tracking is on. If the
  // chosen colour is transparent, the next line falls back to the plain row background.
  DMColor bg = sel ? m_crItemSelBg : ((hot && m_bHotTrack) ? m_crItemHoverBg : m_crItemBg);
  if (bg.IsTransparent() && (sel || hot)) bg = m_crItemBg;
  if (!bg.IsTransparent()) pCanvas->FillSolidRect(rc, ctl::Faded(bg, GetStyleAlpha()));
  if (panel) panel->DrawItem(pCanvas, rc);
}

void DUIListBoxEx::DM_OnPaint(IDMCanvas* pCanvas) {
  CRect view;
  GetViewRect(&view);
  lbrows::PaintRows(pCanvas, view, GetScrollPos(true), m_arrItems, RowHeight,
                    [this, pCanvas](const CRect& rc, int i) { DrawItem(pCanvas, rc, i); });
}

void DUIListBoxEx::SetHot(int nIndex, WPARAM wParam, CPoint pt) {
  if (nIndex == m_nHotItem) return;
  int old = m_nHotItem;
  // Set before the panels are told, so a nested call for the same row returns at once. The old
  // panel gets its leave message before the new one gets its hover.
  m_nHotItem = nIndex;
  DUIItemPanel* o = GetItemPanel(old);
  if (o) o->OnFrameEvent(WM_MOUSELEAVE, 0, 0);
  RedrawItem(old);
  DUIItemPanel* n = GetItemPanel(nIndex);
  if (n) n->OnFrameEvent(WM_MOUSEHOVER, wParam, MAKELPARAM(pt.x, pt.y));
  RedrawItem(nIndex);
}

// The list window takes the real capture and remembers which panel asked; OnMouseMsg then sends
// mouse messages to that panel even when the pointer is outside its row.
DMCode DUIListBoxEx::OnSetCapture(DUIItemPanel* pPanel) {
  m_pCapturePanel = pPanel;
  DM_SetCapture();
  return DM_ECODE_OK;
}

DMCode DUIListBoxEx::OnReleaseCapture(DUIItemPanel* pPanel) {
  if (m_pCapturePanel && m_pCapturePanel == pPanel) m_pCapturePanel = nullptr;
  // While the left button is down the list needs the capture for itself, so the release waits for
  // WM_LBUTTONUP.
  if (!m_bPressed) DM_ReleaseCapture();
  return DM_ECODE_OK;
}

DMCode DUIListBoxEx::OnGetPanelRect(DUIItemPanel* pPanel, LPRECT lpRect) {
  if (pPanel == nullptr) return DM_ECODE_FAIL;
  int index = static_cast<int>(pPanel->GetItemId());
  // The id is checked against the panel really stored at that index, so a panel no longer in the
  // list gets an empty rectangle instead of another row's.
  if (index < 0 || index >= GetCount() || GetItemPanel(index) != pPanel) {
    SetRectEmpty(lpRect);
    return DM_ECODE_FAIL;
  }
  GetItemRect(index, lpRect);
  return DM_ECODE_OK;
}

void DUIListBoxEx::OnPanelFocusChanged(DUIItemPanel* pPanel, bool bFocus) {
  if (bFocus) {
    if (m_pFocusPanel && m_pFocusPanel != pPanel) {
      DMSmartPtrT<DUIItemPanel> old = m_pFocusPanel;
      // The new panel is stored before the old one loses focus. If the old panel reports its loss
      // back here, it no longer matches and cannot wipe out the new focus.
      m_pFocusPanel = pPanel;
      old->ClearFocus();
    }
    m_pFocusPanel = pPanel;
  } else if (m_pFocusPanel == pPanel) {
    m_pFocusPanel = nullptr;
  }
}

void DUIListBoxEx::OnRangeCurPosChanged(CPoint ptOld, CPoint ptNew) {
  DUIScrollBase::OnRangeCurPosChanged(ptOld, ptNew);
}

// The panel under the pointer is asked first, in its own coordinates; the list's own tip is used
// when the panel supplies none or an empty one.
DMCode DUIListBoxEx::DV_OnUpdateToolTip(CPoint pt, DMToolTipInfo& tipInfo) {
  CPoint p = pt;
  int hit = HitTest(p);
  DUIItemPanel* panel = GetItemPanel(hit);
  if (panel && panel->DV_OnUpdateToolTip(p, tipInfo) == DM_ECODE_OK && !tipInfo.strTip.empty())
    return DM_ECODE_OK;
  return DUIScrollBase::DV_OnUpdateToolTip(pt, tipInfo);
}

DMCode DUIListBoxEx::DV_OnSetCursor(const CPoint& pt) {
  DUIItemPanel* panel = m_pCapturePanel.get();
  CPoint p = pt;
  if (panel) {
    // A capturing panel may not be under the pointer, so the point is made relative to its
    // rectangle instead of being hit-tested, and can be negative.
    CRect prc = panel->GetPanelRect();
    p.Offset(-prc.left, -prc.top);
  } else {
    panel = GetItemPanel(HitTest(p));
  }
  if (panel && panel->DV_OnSetCursor(p) == DM_ECODE_OK) return DM_ECODE_OK;
  return DUIScrollBase::DV_OnSetCursor(pt);
}

UINT DUIListBoxEx::DV_OnGetDlgCode() {
  // With an owner, the list claims every key, so that OnKeyMsg can hand Escape and Return on to
  // the owner.
  if (m_pOwner) return DMDLGC_WANTALLKEYS;
  UINT code = DMDLGC_WANTARROWS | DMDLGC_WANTCHARS;
  if (m_pFocusPanel) {
    DUIWindow* f = DUIWindow::FromDUIWnd(m_pFocusPanel->OnGetFocusWnd());
    if (f) code |= f->DV_OnGetDlgCode();
  }
  return code;
}

bool DUIListBoxEx::DV_IsFocusable() {
  return lbrows::Focusable(m_pOwner != nullptr, m_bTabStopSet, m_bTabStop);
}

BOOL DUIListBoxEx::OnMouseMsg(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  DMSmartPtrT<DUIWindow> keep(this);
  CPoint pt(lParam);
  lResult = 0;
  bool down = uMsg == WM_LBUTTONDOWN || uMsg == WM_LBUTTONDBLCLK || uMsg == WM_RBUTTONDOWN;
  if (down && m_pOwner == nullptr && DV_IsFocusable() && !DM_IsFocusWnd()) DV_SetFocusWnd();
  if (uMsg == WM_LBUTTONDOWN) {
    // Taking the capture on the press makes the matching button-up arrive even if the pointer has
    // left the list.
    m_bPressed = true;
    DM_SetCapture();
  }
  if (m_pCapturePanel) {
    // The handler may release the capture or delete the row, which clears m_pCapturePanel; this
    // reference keeps the panel alive through the call.
    DMSmartPtrT<DUIItemPanel> panel = m_pCapturePanel;
    CRect prc = panel->GetPanelRect();
    CPoint p = pt;
    p.Offset(-prc.left, -prc.top);
    lResult = panel->OnFrameEvent(uMsg, wParam, MAKELPARAM(p.x, p.y));
  } else {
    CPoint p = pt;
    int hit = HitTest(p);
    if (uMsg != WM_MOUSEWHEEL) SetHot(hit, wParam, p);
    if (uMsg == WM_LBUTTONDOWN && hit >= 0) {
      // Focus held inside another row is dropped before the selection moves, otherwise OnKeyMsg
      // would keep sending keys to the old row.
      if (m_pFocusPanel && m_pFocusPanel != GetItemPanel(hit)) m_pFocusPanel->ClearFocus();
      EnsureVisible(hit);
      SetCurSel(hit);
      // The selection may have scrolled the list: hit again.
      p = pt;
      hit = HitTest(p);
    }
    DUIItemPanel* panel = GetItemPanel(hit);
    if (panel) {
      DMSmartPtrT<DUIItemPanel> keepPanel(panel);
      lResult = panel->OnFrameEvent(uMsg, wParam, MAKELPARAM(p.x, p.y));
    }
  }
  if (uMsg == WM_LBUTTONUP) {
    bool pressed = m_bPressed;
    m_bPressed = false;
    if (!m_pCapturePanel) DM_ReleaseCapture();
    CPoint p = pt;
    // With an owner, a click counts as a choice only if the press began in the list and the
    // release is over some row. SetCurSel fires nothing when the row was already current, but this
    // command is still sent.
    if (pressed && m_pOwner && HitTest(p) >= 0) {
      DMEventCmdArgs cmd(this);
      DV_FireEvent(cmd);
    }
  }
  return TRUE;
}

BOOL DUIListBoxEx::OnKeyMsg(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  DMSmartPtrT<DUIWindow> keep(this);
  lResult = 0;
  // A panel with focus gets the key first, otherwise the selected row's panel does. The list acts
  // only on what that panel leaves unhandled.
  DMSmartPtrT<DUIItemPanel> target =
      m_pFocusPanel ? m_pFocusPanel : DMSmartPtrT<DUIItemPanel>(GetItemPanel(m_nCurSel));
  if (target) {
    lResult = target->OnFrameEvent(uMsg, wParam, lParam);
    if (target->IsMsgHandled()) return TRUE;
  }
  if (uMsg != WM_KEYDOWN) return FALSE;
  UINT vk = static_cast<UINT>(wParam);
  if (m_pOwner && (vk == VK_ESCAPE || vk == VK_RETURN)) {
    m_pOwner->DM_SendMessage(WM_KEYDOWN, wParam, lParam);
    return TRUE;
  }
  int n = GetCount();
  if (n == 0) return FALSE;
  int sel = m_nCurSel;
  int next = sel;
  CRect view;
  GetViewRect(&view);
  switch (vk) {
    case VK_DOWN:
      // With no selection sel is -1, so Down selects row 0, while Up leaves next at -1 and changes
      // nothing.
      next = sel < n - 1 ? sel + 1 : sel;
      break;
    case VK_UP:
      next = sel >= 1 ? sel - 1 : sel;
      break;
    case VK_HOME:
      next = 0;
      break;
    case VK_END:
      next = n - 1;
      break;
    case VK_NEXT:
    case VK_PRIOR: {
      // Move by the items that fit in the view.
      int dir = vk == VK_NEXT ? 1 : -1;
      int i = sel < 0 ? 0 : sel;
      int sum = 0;
      // With rows of 30, a view of 100 and row 2 current, Page Down adds rows 3, 4 and 5 for a sum
      // of 90 and stops before 120, so row 5 is selected. The starting row's own height is not
      // counted.
      while (i + dir >= 0 && i + dir < n &&
             sum + m_arrItems[static_cast<size_t>(i + dir)].nHeight <= view.Height()) {
        i += dir;
        sum += m_arrItems[static_cast<size_t>(i)].nHeight;
      }
      next = i;
      break;
    }
    default:
      return FALSE;
  }
  if (next >= 0 && next != sel) {
    EnsureVisible(next);
    SetCurSel(next);
  }
  // A navigation key is consumed even at the end of the list, where the selection does not move.
  return TRUE;
}

BOOL DUIListBoxEx::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  // The scroll bars see each message first, so a click on a bar is not also treated as a click on
  // a row.
  if (OnScrollBarMessage(uMsg, wParam, lParam, lResult)) return TRUE;
  if (uMsg == WM_PAINT) {
    DM_SendMessage(WM_ERASEBKGND, wParam);  // the background first, as the base does
    DM_OnPaint(reinterpret_cast<IDMCanvas*>(wParam));
    lResult = 0;
    return TRUE;
  }
  if ((uMsg >= WM_MOUSEFIRST && uMsg <= WM_MBUTTONDBLCLK) ||
      (uMsg >= WM_XBUTTONDOWN && uMsg <= WM_MOUSEHWHEEL)) {
    if (uMsg == WM_MOUSEWHEEL)
      return DUIScrollBase::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
    return OnMouseMsg(uMsg, wParam, lParam, lResult);
  }
  if ((uMsg >= WM_KEYFIRST && uMsg <= WM_KEYLAST) ||
      (uMsg >= WM_IME_STARTCOMPOSITION && uMsg <= WM_IME_KEYLAST) || uMsg == WM_IME_CHAR) {
    if (OnKeyMsg(uMsg, wParam, lParam, lResult)) return TRUE;
    return DUIScrollBase::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
  }
  switch (uMsg) {
    case WM_MOUSELEAVE:
      if (DM_IsVisible()) SetHot(-1, 0, CPoint());
      break;
    case WM_KILLFOCUS:
      if (m_pFocusPanel) {
        DMSmartPtrT<DUIItemPanel> p = m_pFocusPanel;
        // Cleared before the message is forwarded, so a focus-lost callback from the panel finds
        // nothing left to undo.
        m_pFocusPanel = nullptr;
        p->OnFrameEvent(WM_KILLFOCUS, wParam, lParam);
      }
      RedrawItem(m_nCurSel);
      break;
    case WM_CAPTURECHANGED:
      // Once the capture is lost, a later button-up no longer completes a click.
      m_bPressed = false;
      break;
    case WM_DESTROY:
      // The panels are torn down before the base class handles the message, and without refreshing
      // the range or repainting a window that is going away.
      DeleteAllItems(false);
      break;
    default:
      break;
  }
  return DUIScrollBase::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

DM_BUILTIN_REG(DUIListBoxEx)

}  // namespace DM
