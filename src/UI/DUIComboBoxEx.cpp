/*
 * Runs a combo whose list lives in a pop-up window only while that is open. CreateListBox builds
 * the list hidden and makes the combo its owner; a press on the face works out a rectangle,
 * creates the pop-up on first use and shows it. OnDropDown then moves the list into the pop-up and
 * OnCloseUp takes it back, so the same list object serves each opening. What the list reports
 * arrives in DV_FireEvent, which turns it into a selection change or a close. Selection, count and
 * text are read from the list, so the combo keeps no copy of them.
 */
#include "DUIComboBoxEx.h"

#include "DMApp.h"
#include "DMAttributeDispatch.h"
#include "DMDropWnd.h"
#include "DMLogDispatch.h"

namespace DMAttr {
DMAttrValueInit(DUIComboBoxExAttr, NODE_sublistbox)
}  // namespace DMAttr

namespace {
// A press on the face right after the drop-down closed because of that
// very press (outside the drop-down) must not open it again.
constexpr DWORD kReopenGuardMs = 300;
// The drop-down reaches past the face: 18 pixels on the left (the
// pictures of the items) and 6 on the right.
constexpr int kWidenLeft = 18;
constexpr int kWidenRight = 6;
}  // namespace

DUIComboBoxEx::DUIComboBoxEx() = default;

DUIComboBoxEx::~DUIComboBoxEx() {
  // The list is reference counted and may outlive the combo. With its owner cleared,
  // DUIPicListBox::DeleteItem finds no combo to call.
  if (m_pListBox) m_pListBox->DM_SetOwnerWnd(nullptr);
}

bool DUIComboBoxEx::CreateListBox(DM::DMXmlNode& XmlNode) {
  if (!XmlNode.IsValid() || g_pDMApp == nullptr) return false;
  void* obj = nullptr;
  if (g_pDMApp->CreateRegObj(&obj, DUIPicListBox::GetClassName(), DM::DMREG_Window) !=
          DM::DM_ECODE_OK ||
      obj == nullptr)
    return false;
  // Registered window classes have DUIWindow as their first base.
  auto* wnd = static_cast<DM::DUIWindow*>(obj);
  // Checked before the downcast below, since the object was created from a name. On a mismatch
  // nothing holds the new reference yet, so it is released by hand.
  if (!wnd->IsClass(DUIPicListBox::GetClassName())) {
    wnd->Release();
    return false;
  }
  // Attach takes over the reference from the creation, so no Release follows on this path.
  m_pListBox.Attach(static_cast<DUIPicListBox*>(wnd));
  m_pListBox->SetContainer(GetContainer());
  DM::DMXmlNode sub = XmlNode.FirstChild(DMAttr::DUIComboBoxExAttr::NODE_sublistbox);
  if (sub.IsValid()) m_pListBox->InitDMData(sub);
  // Read after InitDMData, because the child node may have set it. Without one the list fills its
  // parent.
  const std::wstring& pos = m_pListBox->GetListBoxPos();
  m_pListBox->SetAttribute(L"pos", pos.empty() ? L"0,0,-0,-0" : pos.c_str(), true);
  m_pListBox->SetAttribute(L"bhotTrack", L"1", true);
  m_pListBox->DM_SetOwnerWnd(this);
  // DV_FireEvent recognises the list's events by this ID.
  m_pListBox->SetID(DM::DMCB_LISTID);
  m_pListBox->SetAttribute(L"visible", L"0", true);
  // The layout's "cursel" is applied by the base once the list exists.
  return true;
}

int DUIComboBoxEx::GetCount() { return m_pListBox ? m_pListBox->GetCount() : 0; }

// With items of 150 in total, margins of 1 and 1 and a drop height of 200 this gives 152; with
// items of 300 it gives 200.
int DUIComboBoxEx::GetListBoxHeight() {
  if (!m_pListBox || m_pListBox->GetCount() == 0) return 0;
  const CRect& nc = m_pListBox->GetDUIStyle().rcNcMargin;
  const int total = m_pListBox->GetTotalHeight() + nc.top + nc.bottom;
  return total < m_nDropHeight ? total : m_nDropHeight;
}

int DUIComboBoxEx::GetCurSel() { return m_pListBox ? m_pListBox->GetCurSel() : -1; }

std::wstring DUIComboBoxEx::GetLBText(int nIndex) {
  std::wstring text;
  if (m_pListBox && !m_pListBox->GetItemText(nIndex, text)) text.clear();
  return text;
}

bool DUIComboBoxEx::SetCurSel(int nIndex) {
  // A refusal by the list ends here, so OnSelChanged runs only for a selection that was taken.
  if (!m_pListBox || !m_pListBox->SetCurSel(nIndex)) return false;
  OnSelChanged();
  return true;
}

void DUIComboBoxEx::OnSelChanged() {
  // Hiding the pop-up and the base's change handling can run code that lets go of the combo; the
  // reference keeps it alive until the end of the method.
  DM::DMSmartPtrT<DM::DUIWindow> keep(this);
  if (m_pDropDown) m_pDropDown->Hide(2);
  // The edit shows the item's text without its change events; 18000.
  DUIComboBoxBase::OnSelChanged();
}

bool DUIComboBoxEx::DropRect(CRect& rc, bool& below) {
  // A base rectangle from 100 to 300 comes out as 82 to 306. On a false return it has not been
  // widened.
  below = CalcPopupRect(GetListBoxHeight(), rc);
  if (rc.Height() <= 0) return false;
  rc.left -= kWidenLeft;
  rc.right += kWidenRight;
  return true;
}

void DUIComboBoxEx::OnLButtonDown() {
  DM::DMSmartPtrT<DM::DUIWindow> keep(this);
  DV_SetFocusWnd();
  if (m_dwBtnState == 2 || IsDropDown()) return;
  // A tick of 0 means no such close is on record. The unsigned difference also holds when the tick
  // count wraps: closed at 0xFFFFFFF0 and pressed at 0x10 gives 32 ms, still within the guard
  // time.
  DWORD closed = m_pDropDown ? m_pDropDown->GetDeactivateCloseTick() : 0;
  if (closed != 0 && ::GetTickCount() - closed < kReopenGuardMs) return;
  if (!m_pListBox) return;
  if (m_pListBox->GetCount() == 0) SetAttribute(L"dropHeight", L"80", true);
  CRect rc;
  bool below = true;
  if (!DropRect(rc, below)) return;
  // The pop-up object is kept for later presses. Its window is tested separately, as it can be
  // gone while the object remains.
  if (!m_pDropDown) {
    DM::DMDropWnd* drop = new (std::nothrow) DM::DMDropWnd(this);
    if (drop == nullptr) return;
    m_pDropDown.Attach(drop);
  }
  if (!m_pDropDown->IsWindow()) {
    if (!m_pDropDown->Create(rc, WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST)) return;
    m_pDropDown->SetAttribute(L"btranslucent", L"1", false);
  }
  HWND hwnd = m_pDropDown->GetSafeHwnd();
  // The slide needs a window that is already in place but hidden, since AnimateWindow is what
  // reveals it. It runs downwards when the pop-up lies below the face and upwards otherwise.
  if (m_uAnimateTime > 0) {
    ::SetWindowPos(hwnd, HWND_TOPMOST, rc.left, rc.top, rc.Width(), rc.Height(),
                   SWP_NOACTIVATE | SWP_HIDEWINDOW);
    ::AnimateWindow(hwnd, m_uAnimateTime, AW_SLIDE | (below ? AW_VER_POSITIVE : AW_VER_NEGATIVE));
  }
  m_pDropDown->Show(rc);
  ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void DUIComboBoxEx::OnListItemsChanged() {
  if (!m_pListBox) return;
  if (m_pListBox->GetCount() == 0) SetAttribute(L"dropHeight", L"80", true);
  if (!IsDropDown()) return;
  CRect rc;
  bool below = true;
  // The height is worked out again from the items that are left, so this also fails once the last
  // one is deleted.
  if (!DropRect(rc, below)) {
    CloseUp(IDCANCEL);  // nothing left to show
    return;
  }
  ::SetWindowPos(m_pDropDown->GetSafeHwnd(), nullptr, rc.left, rc.top, rc.Width(), rc.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  m_pDropDown->DV_UpdateChildLayout();
}

DM::DMCode DUIComboBoxEx::OnDropDown(DM::DMDropWnd* pDropDown) {
  DM::DMCode code = DUIComboBoxBase::OnDropDown(pDropDown);  // the pushed-down face
  if (!m_pListBox || pDropDown == nullptr) return code;
  if (!MoveListIntoDropDown(m_pListBox, pDropDown)) return code;
  const std::wstring& pos = m_pListBox->GetListBoxPos();
  // The position counts from the drop-down, the list's new parent, so it is applied again after
  // the move and laid out at once.
  if (!pos.empty()) {
    m_pListBox->SetAttribute(L"pos", pos.c_str(), false);
    pDropDown->DV_UpdateChildLayout();
  }
  m_pListBox->DV_SetFocusWnd();
  m_pListBox->EnsureVisible(GetCurSel());
  return code;
}

void DUIComboBoxEx::OnCloseUp(DM::DMDropWnd* pDropDown, UINT uCode) {
  DM::DMSmartPtrT<DM::DUIWindow> keep(this);
  // Undoes the move made in OnDropDown before the base finishes the close.
  TakeListBack(m_pListBox, pDropDown);
  DUIComboBoxBase::OnCloseUp(pDropDown, uCode);
}

DM::DMCode DUIComboBoxEx::DV_FireEvent(DM::DMEventArgs& Evt) {
  if (Evt.m_IdFrom == DM::DMCB_LISTID && m_pDropDown) {
    const UINT id = Evt.GetEventID();
    // The list has already selected the item when its close event arrives, so OnSelChanged reads
    // the new choice. A plain command only closes the pop-up.
    if (id == DMEVT_KVLISTCLOSE_CMD || id == DM::DMEVT_CMD) {
      DM::DMSmartPtrT<DM::DUIWindow> keep(this);
      if (id == DMEVT_KVLISTCLOSE_CMD)
        OnSelChanged();
      else
        CloseUp(IDOK);
      if (m_pEdit) m_pEdit->SetSel(static_cast<long>(0xFFFFFFFEu), static_cast<long>(0xFFFFFFFEu));
      Evt.m_bHandled = true;
      return DM::DM_ECODE_OK;
    }
    // Stopped here, because a choice is acted on when the list's close event comes.
    if (id == DM::DMEVT_LB_SELCHANGED) {
      Evt.m_bHandled = true;
      return DM::DM_ECODE_OK;
    }
  }
  return DUIComboBoxBase::DV_FireEvent(Evt);
}

BOOL DUIComboBoxEx::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  switch (uMsg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      lResult = 0;
      OnLButtonDown();
      return TRUE;
    case WM_CHAR:
      lResult = 0;
      return TRUE;
    case WM_DESTROY:
      return DestroyWithList(m_pListBox, wParam, lParam, lResult);
    default:
      break;
  }
  return DUIComboBoxBase::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}
