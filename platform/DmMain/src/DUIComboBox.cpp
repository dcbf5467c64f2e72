/*
 * Implements a combo box whose list sits in a separate drop-down window only while that is open.
 * The base class handles the face, the optional edit, the button, the keys and the drop-down's
 * position and lifetime; DUIComboBox supplies the list box and the selection. DV_CreateChildWnds
 * must run first, as it makes the edit and the list and applies the initial selection. On opening,
 * OnDropDown notes the selection and moves the list into the drop-down; on closing, OnCloseUp
 * takes it back and either restores the noted selection or reports the new one.
 */
#include "DUIComboBox.h"

#include "DMBuiltinReg.h"
#include "DMCtrlUtil.h"

namespace DM {
namespace {

// A press on the face right after the drop-down closed because that very
// press took its activation away must not open it again.
constexpr DWORD kReopenGuardMs = 300;

}  // namespace

// ---- DUIComboBoxBase --------------------------------------------------------

DUIComboBoxBase::DUIComboBoxBase()
    : m_pEdit(nullptr),
      m_dwBtnState(0),
      m_nDropHeight(200),
      m_uAnimateTime(0),
      m_iInitSel(-1),
      m_bEditable(false),
      m_nBtnWidth(-1),
      m_bBtnHidden(false),
      m_bCreated(false) {
  // Of the defaults above, -1 means no initial selection and, for the button width, a width worked
  // out in GetDropBtnRect.
  m_bTabStop = true;
  m_Style.rcTextMargin = CRect(4, 0, 2, 0);
}

DUIComboBoxBase::~DUIComboBoxBase() {
  if (m_pDropDown) {
    // The drop-down was created with this combo as its owner, so the link is cut before its window
    // is destroyed.
    m_pDropDown->DetachOwner();
    if (m_pDropDown->IsWindow()) m_pDropDown->DestroyWindow();
  }
}

// The final else needs no name test: IsOneOf let six names through and five were checked before
// it, so only "beditable" is left.
DMCode DUIComboBoxBase::SetAttribute(LPCWSTR name, LPCWSTR value, bool bLoadXml) {
  if (!ctl::IsOneOf(
          name, {L"dropheight", L"animatetime", L"cursel", L"btnskin", L"btnwidth", L"beditable"}))
    return DUIWindow::SetAttribute(name, value, bLoadXml);
  OnAttributeStart(name, value, bLoadXml);
  DMCode code = DM_ECODE_OK;
  int n = 0;
  bool b = false;
  if (ctl::Is(name, L"dropheight") || ctl::Is(name, L"animatetime") || ctl::Is(name, L"btnwidth")) {
    // A button width of -1 is legal and restores the automatic width; the drop height and the
    // animation time start at 0.
    if (!ctl::Int(value, n) || n < (ctl::Is(name, L"btnwidth") ? -1 : 0))
      code = ctl::Bad(this, name, value);
    else if (ctl::Is(name, L"dropheight"))
      m_nDropHeight = n;
    else if (ctl::Is(name, L"animatetime"))
      m_uAnimateTime = static_cast<UINT>(n);
    else
      m_nBtnWidth = n;
  } else if (ctl::Is(name, L"cursel")) {
    // Before the children exist there is no list to select in, so the index is kept in m_iInitSel
    // for DV_CreateChildWnds. Later the selection changes at once.
    if (!ctl::Int(value, n))
      code = ctl::Bad(this, name, value);
    else if (!m_bCreated)
      m_iInitSel = n;
    else
      SetCurSel(n);
  } else if (ctl::Is(name, L"btnskin")) {
    // An empty value hides the button altogether. That differs from leaving the attribute out,
    // where DM_OnPaint draws a plain chevron.
    if (str::IsEmpty(value)) {
      m_pBtnSkin = nullptr;
      m_bBtnHidden = true;
    } else if (ctl::Skin(this, m_pBtnSkin, name, value)) {
      m_bBtnHidden = false;
    } else {
      code = DM_ECODE_FAIL;
    }
  } else {
    if (ctl::Bool(value, b))
      m_bEditable = b;
    else
      code = ctl::Bad(this, name, value);
  }
  // During loading the layout is still to come; afterwards a new button width has to move the edit
  // and repaint the face.
  if (code == DM_ECODE_OK && !bLoadXml) {
    DV_UpdateChildLayout();
    DM_Invalidate();
  }
  return OnAttributeFinished(name, value, bLoadXml, code);
}

DMCode DUIComboBoxBase::DV_CreateChildWnds(DMXmlNode& XmlNode) {
  DMXmlNode sub = XmlNode.IsValid() ? XmlNode.FirstChild(L"subedit") : DMXmlNode();
  // A "subedit" node makes the combo editable even without the attribute, and also configures the
  // edit.
  if (m_bEditable || sub.IsValid()) {
    DUIEdit* edit = new (std::nothrow) DUIEdit();
    if (edit) {
      if (DM_InsertChild(edit) == DM_ECODE_OK) {
        m_pEdit = edit;
        if (sub.IsValid()) edit->InitDMData(sub);
        // The keyboard leaving the edit closes an open drop-down.
        edit->GetEventMgrPtr()->SubscribeEvent(
            DMEVT_KILLFOCUS,
            DMMemberFunctionSlot<DUIComboBoxBase>(&DUIComboBoxBase::OnEditKillFocus, this));
      } else {
        edit->Release();
      }
    }
  }
  if (!CreateListBox(XmlNode)) {
    DMLOG(3, L"[control] combo box \"%s\" has no list; it will not drop down", GetName());
  }
  m_bCreated = true;
  if (m_iInitSel >= 0) {
    // The layout's choice is where the combo starts, not a change to report.
    bool muted = m_EventMgr.IsMuted();
    // Only the combo's own events are muted, so OnSelChanged still copies the chosen text into the
    // edit. The earlier mute state is restored, not simply switched off, in case the combo was
    // muted already.
    m_EventMgr.SetMuted(true);
    SetCurSel(m_iInitSel);
    m_EventMgr.SetMuted(muted);
  }
  return DM_ECODE_OK;
}

// The width is the configured one, else that of the skin's state 0, else the face height, which
// makes a square. A client area of 120x24 with neither gives a 24-pixel button at the right end.
// It is cut to the client width, and a hidden button gives an empty rectangle that callers test
// for.
void DUIComboBoxBase::GetDropBtnRect(LPRECT lpRect) {
  CRect rc;
  DV_GetClientRect(&rc);
  if (m_bBtnHidden || rc.IsRectEmpty()) {
    SetRectEmpty(lpRect);
    return;
  }
  int w = m_nBtnWidth;
  if (w < 0) {
    SIZE sz = {0, 0};
    if (m_pBtnSkin && m_pBtnSkin->GetStateSize(sz, 0) && sz.cx > 0)
      w = sz.cx;
    else
      w = rc.Height();
  }
  if (w > rc.Width()) w = rc.Width();
  *lpRect = CRect(rc.right - w, rc.top, rc.right, rc.bottom);
}

CRect DUIComboBoxBase::GetFaceTextRect() {
  CRect rc;
  DV_GetClientRect(&rc);
  CRect btn;
  GetDropBtnRect(&btn);
  if (!btn.IsRectEmpty()) rc.right = btn.left;
  rc.DeflateRect(m_Style.rcTextMargin);
  // Margins wider than a narrow face would turn the rectangle inside out, so it is closed to zero
  // width.
  if (rc.right < rc.left) rc.right = rc.left;
  return rc;
}

// The base lays out the children first; the edit is then placed again within the face less the
// button, so that the two do not overlap.
DMCode DUIComboBoxBase::DV_UpdateChildLayout() {
  DMCode code = DUIWindow::DV_UpdateChildLayout();
  if (m_pEdit) {
    // An edit without a "pos" of its own fills the face left of the button.
    CRect face;
    DV_GetClientRect(&face);
    CRect btn;
    GetDropBtnRect(&btn);
    if (!btn.IsRectEmpty()) face.right = btn.left;
    CRect cur;
    m_pEdit->DV_GetWindowRect(&cur);
    if (!m_pEdit->CalcPosRect(face, cur)) m_pEdit->DM_FloatLayout(face);
  }
  return code;
}

// Returns true when the popup goes below the face and false when it goes above. It prefers below,
// goes above if only that side fits, and otherwise takes the roomier side and trims the height.
// With a work area of 0 to 600, a face from 250 to 274 and a height of 400, neither side fits; 326
// pixels below beat 250 above, so the popup runs from 274 to 600.
bool DUIComboBoxBase::CalcPopupRect(int nHeight, CRect& rcPopup) {
  CRect rc;
  DV_GetWindowRect(&rc);
  POINT tl = {rc.left, rc.top};
  POINT br = {rc.right, rc.bottom};
  // The control's rectangle is relative to the host window, while the popup is placed in screen
  // coordinates.
  if (m_pContainer) {
    m_pContainer->OnClientToScreen(&tl);
    m_pContainer->OnClientToScreen(&br);
  }
  CRect screen(tl.x, tl.y, br.x, br.y);
  MONITORINFO mi = {};
  mi.cbSize = sizeof(mi);
  HMONITOR mon = MonitorFromPoint(tl, MONITOR_DEFAULTTONEAREST);
  // The primary screen's size is only a fallback for a failed monitor query. rcWork leaves out the
  // taskbar.
  CRect work(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  if (mon && GetMonitorInfoW(mon, &mi)) work = mi.rcWork;
  if (nHeight < 0) nHeight = 0;
  bool below = true;
  if (screen.bottom + nHeight > work.bottom && screen.top - nHeight >= work.top) below = false;
  if (below) {
    int h = nHeight;
    if (screen.bottom + h > work.bottom && work.bottom - screen.bottom < screen.top - work.top) {
      below = false;
    } else if (screen.bottom + h > work.bottom) {
      h = work.bottom - screen.bottom;
    }
    if (below) {
      rcPopup = CRect(screen.left, screen.bottom, screen.right, screen.bottom + (h > 0 ? h : 0));
      return true;
    }
  }
  int h = nHeight;
  if (screen.top - h < work.top) h = screen.top - work.top;
  rcPopup = CRect(screen.left, screen.top - (h > 0 ? h : 0), screen.right, screen.top);
  return false;
}

// The states are 0 for normal, 1 for hover and 2 for open; DM_OnPaint puts 3 in their place while
// the control is disabled. Setting the present state again causes no repaint.
void DUIComboBoxBase::SetBtnState(DWORD dwState) {
  if (m_dwBtnState == dwState) return;
  m_dwBtnState = dwState;
  DM_Invalidate();
}

bool DUIComboBoxBase::IsDropDown() const { return m_pDropDown && m_pDropDown->IsShown(); }

// Does nothing when already open, when disabled, or when there is no height to show; an empty list
// reports height 0 and so does not open. The drop-down object and its window are created on first
// use and kept for later openings.
void DUIComboBoxBase::DropDown() {
  if (IsDropDown() || DM_IsDisable(true)) return;
  int height = GetListBoxHeight();
  CRect rc;
  bool below = CalcPopupRect(height, rc);
  if (rc.Height() <= 0) return;
  if (!m_pDropDown) {
    DMDropWnd* drop = new (std::nothrow) DMDropWnd(this);
    if (drop == nullptr) return;
    m_pDropDown.Attach(drop);
  }
  if (!m_pDropDown->IsWindow() && !m_pDropDown->Create(rc)) return;
  // Showing the drop-down can run handlers that release the combo, so a reference is held until
  // the end.
  DMSmartPtrT<DUIWindow> keep(this);
  // AnimateWindow reveals a hidden window, so the popup is first put in place while hidden. It
  // slides down when below the face and up when above it.
  if (m_uAnimateTime > 0) {
    ::SetWindowPos(m_pDropDown->GetSafeHwnd(), HWND_TOP, rc.left, rc.top, rc.Width(), rc.Height(),
                   SWP_NOACTIVATE | SWP_HIDEWINDOW);
    ::AnimateWindow(m_pDropDown->GetSafeHwnd(), m_uAnimateTime,
                    AW_SLIDE | (below ? AW_VER_POSITIVE : AW_VER_NEGATIVE));
  }
  m_pDropDown->Show(rc);
}

// The code tells the closing step what to do with the selection: DUIComboBox::OnCloseUp undoes it
// for IDCANCEL and keeps it for other codes.
void DUIComboBoxBase::CloseUp(UINT uCode) {
  if (IsDropDown()) m_pDropDown->Hide(static_cast<int>(uCode));
}

DMCode DUIComboBoxBase::OnDropDown(DMDropWnd*) {
  SetBtnState(2);
  return DM_ECODE_OK;
}

void DUIComboBoxBase::OnCloseUp(DMDropWnd*, UINT) {
  // Mouse messages leave the button state alone while the list is open, so the hover look has to
  // be worked out afresh here.
  SetBtnState((m_dwState & DUIWNDSTATE_Hover) ? 1 : 0);
}

// Copies the chosen text into the edit and then reports the change. The edit is muted meanwhile so
// that this write is not announced as typing, and if it is muted already its text is left as it
// is.
void DUIComboBoxBase::OnSelChanged() {
  if (m_pEdit && !m_pEdit->GetEventMgrPtr()->IsMuted()) {
    m_pEdit->GetEventMgrPtr()->SetMuted(true);
    m_pEdit->SetWindowText(GetLBText(GetCurSel()).c_str());
    m_pEdit->GetEventMgrPtr()->SetMuted(false);
  }
  DM_Invalidate();
  DMEventCBSelChangeArgs evt(this, GetCurSel());
  DV_FireEvent(evt);
}

// With an edit the typed text counts, and it need not match an item of the list.
std::wstring DUIComboBoxBase::GetCBText() {
  if (m_pEdit) return m_pEdit->GetWindowText();
  return GetLBText(GetCurSel());
}

// The list has this combo as its owner, and its events are recognised by DMCB_LISTID. A command
// event from the open list is used up here; other events go on to DUIWindow.
DMCode DUIComboBoxBase::DV_FireEvent(DMEventArgs& Evt) {
  if (Evt.m_IdFrom == DMCB_LISTID && IsDropDown() && Evt.GetEventID() == DMEVT_CMD) {
    // A click on an item of the drop-down: that is the choice.
    CloseUp(IDOK);
    return DM_ECODE_OK;
  }
  return DUIWindow::DV_FireEvent(Evt);
}

DMCode DUIComboBoxBase::OnEditKillFocus(DMEventArgs* pEvt) {
  auto* e = static_cast<DMEventKillFocusArgs*>(pEvt);
  // Focus lost through the mouse is left alone here; any other loss closes the list without a
  // choice.
  if (!e->m_bMouse) CloseUp(IDCANCEL);
  return DM_ECODE_FAIL;  // not handled: the event goes on
}

// On failure the extra reference is given back and the list stays with the combo. On success the
// list must be made visible, because CreateListBox hides it.
bool DUIComboBoxBase::MoveListIntoDropDown(DUIWindow* pList, DMDropWnd* pDropDown) {
  if (pList == nullptr || pDropDown == nullptr) return false;
  pList->AddRef();  // the drop-down's root takes one; the combo keeps its own
  if (pDropDown->DM_InsertChild(pList) != DM_ECODE_OK) {
    pList->Release();
    return false;
  }
  pList->DM_SetVisible(true);
  pList->SetAttribute(L"pos", L"0,0,-0,-0", false);
  pDropDown->DV_UpdateChildLayout();
  return true;
}

void DUIComboBoxBase::TakeListBack(DUIWindow* pList, DMDropWnd* pDropDown) {
  if (pList == nullptr) return;
  // The parent test makes a repeated call harmless: the reference added by MoveListIntoDropDown is
  // released only while the list is still in the drop-down.
  if (pDropDown && pList->DM_GetWindow(GDW_PARENT) == pDropDown) {
    pList->DM_SetVisible(false);
    pDropDown->DM_RemoveChild(pList);
    pList->Release();  // the reference the drop-down's root held
  }
  // The list uses the combo's container again, as it did when CreateListBox made it.
  pList->SetContainer(GetContainer());
}

// The list is not a child of the combo, so the tree does not destroy it and it gets WM_DESTROY by
// hand. The base runs first, since it closes the drop-down and so brings the list home. The call
// names the base class explicitly because a virtual call would reach DUIComboBox's override and
// come back here without end.
BOOL DUIComboBoxBase::DestroyWithList(DUIWindow* pList, WPARAM wParam, LPARAM lParam,
                                      LRESULT& lResult) {
  BOOL r = DUIComboBoxBase::ProcessDuiMessage(WM_DESTROY, wParam, lParam, lResult);
  if (pList) {
    pList->DM_SendMessage(WM_DESTROY);
    pList->DM_SetOwnerWnd(nullptr);
  }
  return r;
}

UINT DUIComboBoxBase::DV_OnGetDlgCode() {
  // While open it wants Enter and Escape for the drop-down.
  return IsDropDown() ? DMDLGC_WANTALLKEYS : DMDLGC_WANTARROWS;
}

void DUIComboBoxBase::OnDropDownKey(UINT vk, LPARAM lParam) {
  if (!m_pDropDown) return;
  // The drop-down's root holds the list; it takes the key as if focused.
  for (int i = 0; i < m_pDropDown->DM_GetChildCount(); ++i) {
    DUIWindow* c = m_pDropDown->DM_GetChild(i);
    if (c->DM_IsVisible()) {
      c->DM_SendMessage(WM_KEYDOWN, vk, lParam);
      return;
    }
  }
}

// With an edit, the edit takes the focus in place of the combo, unless a tab stop was set
// explicitly.
bool DUIComboBoxBase::DV_IsFocusable() { return m_bTabStopSet ? m_bTabStop : (m_pEdit == nullptr); }

void DUIComboBoxBase::DM_OnPaint(IDMCanvas* pCanvas) {
  // An edit draws its own text. Without one, only the horizontal alignment is taken from the
  // style; the text is kept on one line, centred vertically and cut with an ellipsis.
  if (m_pEdit == nullptr) {
    std::wstring text = GetLBText(GetCurSel());
    if (!text.empty()) {
      CRect rc = GetFaceTextRect();
      DV_DrawText(pCanvas, text.c_str(), static_cast<int>(text.size()), &rc,
                  (m_Style.uTextFormat & (DT_CENTER | DT_RIGHT)) | DT_SINGLELINE | DT_VCENTER |
                      DT_END_ELLIPSIS);
    }
  }
  CRect btn;
  GetDropBtnRect(&btn);
  if (btn.IsRectEmpty()) return;
  int state = DM_IsDisable(true) ? 3 : static_cast<int>(m_dwBtnState);
  if (m_pBtnSkin) {
    ctl::DrawSkinState(pCanvas, m_pBtnSkin, btn, state, GetStyleAlpha());
    return;
  }
  // No skin: a small chevron in the text colour.
  DMColor c = GetTextColor();
  if (state == 3) c = ctl::Rgba(0xA0, 0xA0, 0xA0);
  CPoint mid = btn.CenterPoint();
  // The chevron scales with the button but has a minimum: a height of 24 gives s = 4, so the arms
  // run from 4 left and 2 up to 2 below the middle and back up.
  int s = btn.Height() / 6 > 2 ? btn.Height() / 6 : 2;
  pCanvas->DrawLine(CPoint(mid.x - s, mid.y - s / 2), CPoint(mid.x, mid.y + s / 2), c, 1);
  pCanvas->DrawLine(CPoint(mid.x, mid.y + s / 2), CPoint(mid.x + s, mid.y - s / 2), c, 1);
}

// Returning TRUE ends the message here, while a break passes it on to DUIWindow after the combo
// has done its part.
BOOL DUIComboBoxBase::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  lResult = 0;
  switch (uMsg) {
    case WM_PAINT:
      DM_SendMessage(WM_ERASEBKGND, wParam);  // the background first, as the base does
      DM_OnPaint(reinterpret_cast<IDMCanvas*>(wParam));
      return TRUE;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // The focus goes to the edit if there is one, and it is not set again when the edit already
      // has it.
      if (m_pEdit == nullptr)
        DV_SetFocusWnd();
      else if (!m_pEdit->DM_IsFocusWnd())
        m_pEdit->DV_SetFocusWnd();
      if (IsDropDown()) {
        CloseUp(IDCANCEL);
        return TRUE;
      }
      // A tick of 0 means there was no such close. Otherwise a press 120 ms after it is swallowed,
      // and one after 400 ms opens the list again.
      DWORD closed = m_pDropDown ? m_pDropDown->GetDeactivateCloseTick() : 0;
      if (closed != 0 && ::GetTickCount() - closed < kReopenGuardMs) return TRUE;
      DropDown();
      return TRUE;
    }
    case WM_LBUTTONUP:
      return TRUE;
    case WM_MOUSEMOVE:
    case WM_MOUSEHOVER:
      // While the list is open the button keeps its open look, whatever the mouse does.
      if (!IsDropDown()) SetBtnState(1);
      break;
    case WM_MOUSELEAVE:
      if (!IsDropDown()) SetBtnState(0);
      break;
    case WM_KEYDOWN: {
      UINT vk = static_cast<UINT>(wParam);
      if (vk == VK_ESCAPE && IsDropDown()) {
        CloseUp(IDCANCEL);
        return TRUE;
      }
      if (vk == VK_RETURN && IsDropDown()) {
        CloseUp(IDOK);
        return TRUE;
      }
      if (vk == VK_F4) {
        if (IsDropDown())
          CloseUp(IDOK);
        else
          DropDown();
        return TRUE;
      }
      if (IsDropDown() && (vk == VK_UP || vk == VK_DOWN || vk == VK_HOME || vk == VK_END ||
                           vk == VK_PRIOR || vk == VK_NEXT)) {
        OnDropDownKey(vk, lParam);
        return TRUE;
      }
      // Closed, the arrows move the selection directly. With nothing selected (-1) both Up and
      // Down choose item 0; at either end the index stays the same or falls outside the list, and
      // nothing changes. The key is used up in each case.
      if (!IsDropDown() && (vk == VK_UP || vk == VK_DOWN)) {
        int sel = GetCurSel();
        int next = vk == VK_DOWN ? sel + 1 : (sel > 0 ? sel - 1 : 0);
        if (next >= 0 && next < GetCount() && next != sel) SetCurSel(next);
        return TRUE;
      }
      break;
    }
    case WM_SYSKEYDOWN:
      if ((wParam == VK_DOWN || wParam == VK_UP) && !IsDropDown()) {
        DropDown();
        return TRUE;
      }
      break;
    case WM_KILLFOCUS:
      CloseUp(IDCANCEL);
      break;
    case WM_DESTROY:
      // The edit's subscription points at this object and is removed before anything else is taken
      // down.
      if (m_pEdit) m_pEdit->GetEventMgrPtr()->UnSubscribeEventIfThis(this);
      if (m_pDropDown) {
        // Closing comes before detaching, because the drop-down needs its owner for OnCloseUp to
        // take the list back. Only then is its window destroyed.
        CloseUp(IDCANCEL);
        m_pDropDown->DetachOwner();
        if (m_pDropDown->IsWindow()) m_pDropDown->DestroyWindow();
        m_pDropDown = nullptr;
      }
      m_pEdit = nullptr;  // the tree destroys it
      break;
    default:
      break;
  }
  return DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

// ---- DUIComboBox ------------------------------------------------------------

DUIComboBox::DUIComboBox() : m_nSelAtOpen(-1) {}

DUIComboBox::~DUIComboBox() {
  // The list may outlive the combo if someone else holds a reference, so it must not keep a
  // pointer to it.
  if (m_pListBox) m_pListBox->DM_SetOwnerWnd(nullptr);
}

// The list is kept outside the window tree until the drop-down opens. The combo becomes its owner
// so that its events arrive in DV_FireEvent. The identifier and the hidden state are set after the
// "sublistbox" node is read, so the layout cannot override them.
bool DUIComboBox::CreateListBox(DMXmlNode& XmlNode) {
  DUIListBox* list = new (std::nothrow) DUIListBox();
  if (list == nullptr) return false;
  m_pListBox.Attach(list);
  list->SetContainer(GetContainer());
  DMXmlNode sub = XmlNode.IsValid() ? XmlNode.FirstChild(L"sublistbox") : DMXmlNode();
  if (sub.IsValid()) list->InitDMData(sub);
  list->DM_SetOwnerWnd(this);
  list->SetID(DMCB_LISTID);
  list->SetAttribute(L"visible", L"0", true);
  return true;
}

int DUIComboBox::GetCount() { return m_pListBox ? m_pListBox->GetCount() : 0; }

// The sum of the item heights and the frame margins, limited by m_nDropHeight. Five items of 20
// with margins of 1 and 1 give 102; twenty such items would need 402 and are cut to the default of
// 200.
int DUIComboBox::GetListBoxHeight() {
  if (!m_pListBox || m_pListBox->GetCount() == 0) return 0;
  int total = 0;
  for (int i = 0; i < m_pListBox->GetCount(); ++i) total += m_pListBox->GetItemHeight(i);
  const CRect& nc = m_pListBox->GetDUIStyle().rcNcMargin;
  total += nc.top + nc.bottom;
  return total < m_nDropHeight ? total : m_nDropHeight;
}

int DUIComboBox::GetCurSel() { return m_pListBox ? m_pListBox->GetCurSel() : -1; }

std::wstring DUIComboBox::GetLBText(int nIndex) {
  return m_pListBox ? m_pListBox->GetText(nIndex) : L"";
}

// An index that the list refuses leaves the face and the edit untouched and fires no event.
bool DUIComboBox::SetCurSel(int nIndex) {
  if (!m_pListBox) return false;
  if (!m_pListBox->SetCurSel(nIndex)) return false;
  OnSelChanged();
  return true;
}

int DUIComboBox::InsertItem(int nIndex, LPCWSTR lpszText, LPARAM lParam) {
  if (!m_pListBox) return -1;
  return m_pListBox->InsertString(nIndex, lpszText, lParam);
}

bool DUIComboBox::DeleteItem(int nIndex) {
  if (!m_pListBox) return false;
  bool ok = m_pListBox->DeleteString(nIndex);
  // The face may be showing the text of the deleted item.
  DM_Invalidate();
  return ok;
}

void DUIComboBox::ResetContent() {
  if (!m_pListBox) return;
  m_pListBox->DeleteAll();
  if (m_pEdit) {
    // Emptying the list does not pass through OnSelChanged, so the edit is cleared here, muted so
    // that this is not announced as typing.
    m_pEdit->GetEventMgrPtr()->SetMuted(true);
    m_pEdit->SetWindowText(L"");
    m_pEdit->GetEventMgrPtr()->SetMuted(false);
  }
  DM_Invalidate();
}

LPARAM DUIComboBox::GetItemData(int nIndex) {
  return m_pListBox ? m_pListBox->GetItemData(nIndex) : 0;
}

bool DUIComboBox::SetItemData(int nIndex, LPARAM lParam) {
  return m_pListBox ? m_pListBox->SetItemData(nIndex, lParam) : false;
}

DMCode DUIComboBox::OnDropDown(DMDropWnd* pDropDown) {
  DMCode code = DUIComboBoxBase::OnDropDown(pDropDown);
  if (!m_pListBox || pDropDown == nullptr) return code;
  // Noted before the list is moved or can take a key, as the baseline that OnCloseUp compares
  // with.
  m_nSelAtOpen = m_pListBox->GetCurSel();
  if (!MoveListIntoDropDown(m_pListBox, pDropDown)) return code;
  // Scrolls to the present choice, which may lie below the visible part of a long list.
  m_pListBox->EnsureVisible(m_pListBox->GetCurSel());
  // The keyboard stays with the combo box, which hands the list its keys.
  return code;
}

// Suppose the list opened on item 2 and the arrows moved it to 5. Escape puts 2 back with the list
// muted and reports nothing; Enter keeps 5 and calls OnSelChanged. If the selection did not move,
// no change is reported. The list is taken back first, so it is home before OnSelChanged runs any
// handler, and keep holds the combo in case a handler releases it.
void DUIComboBox::OnCloseUp(DMDropWnd* pDropDown, UINT uCode) {
  DMSmartPtrT<DUIWindow> keep(this);
  TakeListBack(m_pListBox, pDropDown);
  DUIComboBoxBase::OnCloseUp(pDropDown, uCode);
  if (!m_pListBox) return;
  int now = m_pListBox->GetCurSel();
  if (uCode == IDCANCEL) {
    // Closed without a choice: the list goes back to what was chosen.
    if (now != m_nSelAtOpen) {
      m_pListBox->GetEventMgrPtr()->SetMuted(true);
      m_pListBox->SetCurSel(m_nSelAtOpen);
      m_pListBox->GetEventMgrPtr()->SetMuted(false);
    }
  } else if (now != m_nSelAtOpen) {
    OnSelChanged();
  }
  if (m_pEdit) m_pEdit->SetSel(static_cast<long>(-2), static_cast<long>(-1));
}

BOOL DUIComboBox::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  // Destruction takes its own route because the list has to be destroyed along with the combo.
  if (uMsg == WM_DESTROY) return DestroyWithList(m_pListBox, wParam, lParam, lResult);
  return DUIComboBoxBase::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

DM_BUILTIN_REG(DUIComboBox)

}  // namespace DM
