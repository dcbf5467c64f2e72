/*
 * Shows one page at a time below a row of clickable tabs. Pages are ordinary child windows of
 * class DUITabPage, and every index counts only those children, in child order. m_nCurSel is the
 * shared state: creation, insertion, deletion and SetCurSel adjust it and then call ShowSelected,
 * which makes just that page visible. Tab rectangles are not stored but computed by GetItemRect,
 * which both painting and hit testing use, so what is drawn and what is clicked agree.
 */
#include "DUITabCtrl.h"

#include "DMBuiltinReg.h"
#include "DMCtrlUtil.h"
#include "KvHandle.h"

namespace DM {

// ---- DUITabPage ---------------------------------------------------------------

DUITabPage::DUITabPage() = default;
DUITabPage::~DUITabPage() = default;

// The parent draws the title in its tab row, so it is the parent that has to be repainted.
void DUITabPage::SetTitle(LPCWSTR lpszTitle) {
  m_strTitle = ctl::Safe(lpszTitle);
  DUIWindow* parent = DM_GetWindow(GDW_PARENT);
  if (parent) parent->DM_Invalidate();
}

DMCode DUITabPage::SetAttribute(LPCWSTR name, LPCWSTR value, bool bLoadXml) {
  if (!ctl::IsOneOf(name, {L"title", L"iconskin"}))
    return DUIWindow::SetAttribute(name, value, bLoadXml);
  OnAttributeStart(name, value, bLoadXml);
  DMCode code = DM_ECODE_OK;
  if (ctl::Is(name, L"title")) {
    // During loading the text is only stored; a repaint is requested only for later changes.
    if (bLoadXml)
      m_strTitle = ctl::Safe(value);
    else
      SetTitle(value);
  } else if (!ctl::Skin(this, m_pIconSkin, name, value)) {
    code = DM_ECODE_FAIL;
  }
  return OnAttributeFinished(name, value, bLoadXml, code);
}

// ---- DUITabCtrl ---------------------------------------------------------------

DUITabCtrl::DUITabCtrl()
    : m_nCurSel(-1),
      m_nInitSel(0),
      m_nHotItem(-1),
      m_nTabHeight(28),
      m_nTabWidth(80),
      m_nTabSpace(0),
      m_crTab{ctl::Rgba(0xF0, 0xF0, 0xF0), ctl::Rgba(0xE5, 0xF1, 0xFB),
              ctl::Rgba(0xFF, 0xFF, 0xFF)},
      m_crTabText(ctl::Rgba(0x33, 0x33, 0x33)),
      m_crTabSelText(ctl::Rgba(0x00, 0x00, 0x00)),
      m_bTabTextSet(false),
      m_bTabSelTextSet(false),
      m_bCreated(false) {}

DUITabCtrl::~DUITabCtrl() = default;

DMCode DUITabCtrl::SetAttribute(LPCWSTR name, LPCWSTR value, bool bLoadXml) {
  if (!ctl::IsOneOf(name, {L"cursel", L"tabheight", L"tabwidth", L"tabspace", L"tabskin", L"clrtab",
                           L"clrtabhover", L"clrtabsel", L"clrtabtext", L"clrtabseltext"}))
    return DUIWindow::SetAttribute(name, value, bLoadXml);
  OnAttributeStart(name, value, bLoadXml);
  DMCode code = DM_ECODE_OK;
  int n = 0;
  DMColor c;
  if (ctl::Is(name, L"cursel")) {
    if (!ctl::Int(value, n))
      code = ctl::Bad(this, name, value);
    else if (!m_bCreated)
      m_nInitSel = n;
    else
      SetCurSel(n);
  } else if (ctl::IsOneOf(name, {L"tabheight", L"tabwidth", L"tabspace"})) {
    if (!ctl::Int(value, n) || n < 0)
      code = ctl::Bad(this, name, value);
    else if (ctl::Is(name, L"tabheight"))
      m_nTabHeight = n;
    else if (ctl::Is(name, L"tabwidth"))
      m_nTabWidth = n;
    else
      m_nTabSpace = n;
    // These values move the tabs, and the height also moves the page area, so a repaint alone is
    // not enough.
    if (code == DM_ECODE_OK && !bLoadXml) DM_UpdateLayout();
  } else if (ctl::Is(name, L"tabskin")) {
    if (!ctl::Skin(this, m_pTabSkin, name, value)) code = DM_ECODE_FAIL;
  } else if (!ctl::Color(value, c)) {
    code = ctl::Bad(this, name, value);
  } else if (ctl::Is(name, L"clrtab")) {
    m_crTab[0] = c;
  } else if (ctl::Is(name, L"clrtabhover")) {
    m_crTab[1] = c;
  } else if (ctl::Is(name, L"clrtabsel")) {
    m_crTab[2] = c;
  } else if (ctl::Is(name, L"clrtabtext")) {
    m_crTabText = c;
    // The flag records that a colour was given, so that DM_OnPaint otherwise keeps the one from
    // the drawing environment.
    m_bTabTextSet = true;
  } else {
    m_crTabSelText = c;
    m_bTabSelTextSet = true;
  }
  if (code == DM_ECODE_OK && !bLoadXml) DM_Invalidate();
  return OnAttributeFinished(name, value, bLoadXml, code);
}

DMCode DUITabCtrl::DV_CreateChildWnds(DMXmlNode& XmlNode) {
  // The base creates the pages first, because the start index can be checked only once they exist.
  // An index out of range falls back to the first page, or to -1 without pages. The selection is
  // set directly, so no change events are fired here.
  DMCode code = DUIWindow::DV_CreateChildWnds(XmlNode);
  m_bCreated = true;
  int n = GetItemCount();
  m_nCurSel = (m_nInitSel >= 0 && m_nInitSel < n) ? m_nInitSel : (n > 0 ? 0 : -1);
  ShowSelected();
  return code;
}

int DUITabCtrl::GetItemCount() {
  int n = 0;
  for (int i = 0; i < DM_GetChildCount(); ++i) {
    if (DM_GetChild(i)->IsClass(DUITabPage::GetClassName())) ++n;
  }
  return n;
}

// Returns the nIndex-th page, skipping children of other classes, or null when the index is out of
// range.
DUITabPage* DUITabCtrl::GetItem(int nIndex) {
  if (nIndex < 0) return nullptr;
  int n = 0;
  for (int i = 0; i < DM_GetChildCount(); ++i) {
    DUIWindow* c = DM_GetChild(i);
    if (!c->IsClass(DUITabPage::GetClassName())) continue;
    if (n == nIndex) return static_cast<DUITabPage*>(c);
    ++n;
  }
  return nullptr;
}

void DUITabCtrl::ShowSelected() {
  for (int i = 0; i < GetItemCount(); ++i) {
    DUITabPage* p = GetItem(i);
    if (p) p->DM_SetVisible(i == m_nCurSel);
  }
  DM_Invalidate();
}

// Switches pages by request and returns true only if the switch took place. The changing event
// comes first and can cancel it; the changed event comes after the new page is visible. Selecting
// the current page again does nothing and fires nothing.
bool DUITabCtrl::SetCurSel(int nIndex) {
  if (nIndex < 0 || nIndex >= GetItemCount() || nIndex == m_nCurSel) return false;
  int old = m_nCurSel;
  // Holds a smart pointer to the control for the rest of the call, because the event handlers run
  // arbitrary code.
  DMSmartPtrT<DUIWindow> keep(this);
  DMEventTabSelChangingArgs changing(this, old, nIndex);
  DV_FireEvent(changing);
  if (changing.m_bCancel) return false;
  // Checked again because a handler of the changing event may have removed pages.
  if (nIndex >= GetItemCount()) return false;
  m_nCurSel = nIndex;
  ShowSelected();
  DMEventTabSelChangedArgs changed(this, old, nIndex);
  DV_FireEvent(changed);
  return true;
}

DUITabPage* DUITabCtrl::InsertItem(LPCWSTR lpszTitle, int nIndex) {
  DUITabPage* page = new (std::nothrow) DUITabPage();
  if (page == nullptr) return nullptr;
  // An index that is negative or not below the page count appends at the end; one in between goes
  // after the page that precedes it.
  DUIWindow* after = DUIWND_LAST;
  if (nIndex == 0)
    after = DUIWND_FIRST;
  else if (nIndex > 0 && nIndex < GetItemCount())
    after = GetItem(nIndex - 1);
  if (DM_InsertChild(page, after) != DM_ECODE_OK) {
    // The page was not taken over by the tree, so the reference from its creation is given up
    // here.
    page->Release();
    return nullptr;
  }
  page->SetTitle(lpszTitle);
  int n = GetItemCount();
  // The first page becomes selected. Otherwise an insertion at or before the selection shifts it,
  // so the same page stays in front: with 2 selected, inserting at 1 makes it 3. No selection
  // event is fired.
  if (m_nCurSel < 0)
    m_nCurSel = 0;
  else if (nIndex >= 0 && nIndex <= m_nCurSel && n > 1)
    ++m_nCurSel;
  DM_UpdateLayout();
  ShowSelected();
  return page;
}

bool DUITabCtrl::DeleteItem(int nIndex) {
  DUITabPage* page = GetItem(nIndex);
  if (page == nullptr) return false;
  DM_DestroyChildWnd(page);
  // Counted after the removal. Deleting the selected page selects the one that moves into its
  // place, or the new last one: of three pages with 2 selected, deleting 2 leaves 1. Deleting an
  // earlier page lowers the index so that the same page stays selected.
  int n = GetItemCount();
  if (m_nCurSel == nIndex)
    m_nCurSel = n == 0 ? -1 : (nIndex < n ? nIndex : n - 1);
  else if (m_nCurSel > nIndex)
    --m_nCurSel;
  ShowSelected();
  return true;
}

DMCode DUITabCtrl::DV_GetChildMeasureLayout(LPRECT lpRect) {
  DUIWindow::DV_GetChildMeasureLayout(lpRect);
  // Reserves the header strip, so pages are laid out below the tabs. In a control lower than the
  // strip, the page area becomes empty rather than inverted.
  lpRect->top += m_nTabHeight;
  if (lpRect->top > lpRect->bottom) lpRect->top = lpRect->bottom;
  return DM_ECODE_OK;
}

bool DUITabCtrl::GetItemRect(int nIndex, LPRECT lpRect) {
  SetRectEmpty(lpRect);
  if (m_nTabHeight <= 0 || nIndex < 0 || nIndex >= GetItemCount()) return false;
  CRect client;
  DV_GetClientRect(&client);
  HFONT font = m_Style.hFont ? m_Style.hFont : DMRender::GetFont(nullptr);
  // A tab width of 0 means fitting each tab to its title, and only then is a device context needed
  // for measuring.
  KVBASE::KvMemDC dc(m_nTabWidth == 0 ? CreateCompatibleDC(nullptr) : nullptr);
  // Declared after dc and therefore destroyed before it.
  KVBASE::KvSelectObject selected(dc, font);
  int x = client.left;
  CRect out;
  // Walks over all earlier tabs, since with fitted widths each start depends on the ones before
  // it. With fixed width 80 and no spacing, tab 2 runs from 160 to 240 from the client's left
  // edge.
  for (int i = 0; i <= nIndex; ++i) {
    int w = m_nTabWidth;
    if (w == 0) {
      DUITabPage* p = GetItem(i);
      SIZE sz = {0, 0};
      std::wstring t = p ? p->GetTitle() : L"";
      if (dc.IsValid() && !t.empty()) {
        GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &sz);
      }
      // Adds 16 pixels of padding; an untitled tab is just that wide.
      w = sz.cx + 16;
    }
    out = CRect(x, client.top, x + w, client.top + m_nTabHeight);
    x += w + m_nTabSpace;
  }
  *lpRect = out;
  return true;
}

int DUITabCtrl::HitTestHeader(CPoint pt) {
  for (int i = 0; i < GetItemCount(); ++i) {
    CRect rc;
    // The space between tabs belongs to none of them, so a point there gives -1 unless another tab
    // contains it.
    if (GetItemRect(i, &rc) && rc.PtInRect(pt)) return i;
  }
  return -1;
}

void DUITabCtrl::DM_OnPaint(IDMCanvas* pCanvas) {
  if (m_nTabHeight <= 0) return;
  BYTE alpha = GetStyleAlpha();
  for (int i = 0; i < GetItemCount(); ++i) {
    CRect rc;
    if (!GetItemRect(i, &rc)) continue;
    // States are 0 normal, 1 hovered and 2 selected, the order of m_crTab and of the skin's
    // states; selected takes precedence over hovered.
    int state = i == m_nCurSel ? 2 : (i == m_nHotItem ? 1 : 0);
    if (m_pTabSkin)
      ctl::DrawSkinState(pCanvas, m_pTabSkin, rc, state, alpha);
    else
      pCanvas->FillSolidRect(rc, ctl::Faded(m_crTab[state], alpha));
    DUITabPage* page = GetItem(i);
    if (page == nullptr) continue;
    CRect text = rc;
    if (page->GetIconSkin()) {
      SIZE sz = {0, 0};
      page->GetIconSkin()->GetStateSize(sz, 0);
      // The icon starts 4 pixels in and is centred vertically: 16 high in a tab of 28 leaves 6
      // above. The title then gets the room from 2 pixels after it.
      CRect icon(rc.left + 4, rc.top + (rc.Height() - sz.cy) / 2, rc.left + 4 + sz.cx,
                 rc.top + (rc.Height() - sz.cy) / 2 + sz.cy);
      ctl::DrawSkinState(pCanvas, page->GetIconSkin(), icon, 0, alpha);
      text.left = icon.right + 2;
    }
    // Set up anew for each tab, as the colours chosen below would otherwise carry over to the next
    // one. A selected tab without its own text colour uses the general tab colour if one was
    // given.
    SetDrawEnvironment(pCanvas);
    if (i == m_nCurSel && m_bTabSelTextSet)
      pCanvas->SetTextColor(m_crTabSelText);
    else if (m_bTabTextSet)
      pCanvas->SetTextColor(m_crTabText);
    pCanvas->DrawText(page->GetTitle(), -1, text,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX,
                      alpha);
  }
}

// Asks for the arrow keys, which WM_KEYDOWN needs to move between tabs.
UINT DUITabCtrl::DV_OnGetDlgCode() { return DMDLGC_WANTARROWS; }

BOOL DUITabCtrl::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  lResult = 0;
  switch (uMsg) {
    case WM_PAINT:
      DM_SendMessage(WM_ERASEBKGND, wParam);  // the background first, as the base does
      DM_OnPaint(reinterpret_cast<IDMCanvas*>(wParam));
      return TRUE;
    case WM_LBUTTONDOWN: {
      int hit = HitTestHeader(CPoint(lParam));
      // A press outside the tabs is left to the base class.
      if (hit < 0) break;
      if (DV_IsFocusable()) DV_SetFocusWnd();
      SetCurSel(hit);
      return TRUE;
    }
    case WM_MOUSEMOVE: {
      int hit = HitTestHeader(CPoint(lParam));
      if (hit != m_nHotItem) {
        m_nHotItem = hit;
        DM_Invalidate();
      }
      // Hover tracking does not use up the message, so the base still sees each move.
      break;
    }
    case WM_MOUSELEAVE:
      if (m_nHotItem != -1) {
        m_nHotItem = -1;
        DM_Invalidate();
      }
      break;
    case WM_KEYDOWN:
      // At the first or last tab the key is not consumed and goes on to the base; the selection
      // does not wrap around.
      if (wParam == VK_LEFT && m_nCurSel > 0) {
        SetCurSel(m_nCurSel - 1);
        return TRUE;
      }
      if (wParam == VK_RIGHT && m_nCurSel + 1 < GetItemCount()) {
        SetCurSel(m_nCurSel + 1);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

DM_BUILTIN_REG(DUITabPage)
DM_BUILTIN_REG(DUITabCtrl)

}  // namespace DM
