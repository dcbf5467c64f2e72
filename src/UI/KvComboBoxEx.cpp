/*
 * Implements a combo box whose list is a separate control, moved into the drop-down window on
 * opening and taken back on closing. DV_CreateChildWnds builds the face and then the list;
 * CreateListBox ties the list to the combo box by owner and id, which is how DV_FireEvent
 * recognises its events. The list may be missing, so the methods that use it check first.
 */
#include "KvComboBoxEx.h"

#include "DMApp.h"
#include "DMAttributeDispatch.h"
#include "DMDropWnd.h"
#include "DMLogDispatch.h"

namespace DMAttr {
DMAttrValueInit(KvComboBoxExAttr, ITEM_sublistboxex) DMAttrValueInit(KvComboBoxExAttr, ITEM_subshow)
}  // namespace DMAttr

namespace DM {

KvComboBoxEx::KvComboBoxEx() = default;

KvComboBoxEx::~KvComboBoxEx() {
  // The list may outlive the combo box through another reference, so its pointer back is cleared.
  if (m_pListBox) m_pListBox->DM_SetOwnerWnd(nullptr);
}

DMCode KvComboBoxEx::DV_CreateChildWnds(DMXmlNode& XmlNode) {
  DMXmlNode show =
      XmlNode.IsValid() ? XmlNode.FirstChild(DMAttr::KvComboBoxExAttr::ITEM_subshow) : DMXmlNode();
  // Passes on just the "subshow" node, so the list's node is not created as a face control.
  if (show.IsValid()) DUIWindow::DV_CreateChildWnds(show);
  // A failed list is logged but not fatal: the face still works and creation reports success.
  if (!CreateListBox(XmlNode))
    DMLOG(3, L"[control] kvcomboxex \"%s\" has no list; it will not drop down", GetName());
  m_bCreated = true;
  return DM_ECODE_OK;
}

bool KvComboBoxEx::CreateListBox(DMXmlNode& XmlNode) {
  if (!XmlNode.IsValid() || g_pDMApp == nullptr) return false;
  void* obj = nullptr;
  if (g_pDMApp->CreateRegObj(&obj, KvListBoxEx::GetClassName(), DMREG_Window) != DM_ECODE_OK ||
      obj == nullptr)
    return false;
  // Registered window classes have DUIWindow as their first base.
  auto* wnd = static_cast<DUIWindow*>(obj);
  // Confirms the class before the downcast below, which does no check of its own. On a mismatch
  // the new object is released here because nothing owns it yet.
  if (!wnd->IsClass(KvListBoxEx::GetClassName())) {
    wnd->Release();
    return false;
  }
  m_pListBox.Attach(static_cast<KvListBoxEx*>(wnd));
  m_pListBox->SetContainer(GetContainer());
  DMXmlNode sub = XmlNode.FirstChild(DMAttr::KvComboBoxExAttr::ITEM_sublistboxex);
  // Comes before the attributes below, so the position and visibility set there override what the
  // layout says. The list stays hidden until it is dropped down.
  if (sub.IsValid()) m_pListBox->InitDMData(sub);
  m_pListBox->SetAttribute(L"pos", L"0,0,-0,-0", true);
  m_pListBox->DM_SetOwnerWnd(this);
  m_pListBox->SetID(DMCB_LISTID);
  m_pListBox->SetAttribute(L"visible", L"0", true);
  // Needs the rows that InitDMData has created; -1 means no initial selection.
  if (m_iInitSel != -1) m_pListBox->SetCurSel(m_iInitSel);
  return true;
}

int KvComboBoxEx::InsertItem(int nIndex, DMXmlNode& XmlNode) {
  return m_pListBox ? m_pListBox->InsertItem(nIndex, XmlNode) : -1;
}

int KvComboBoxEx::GetCount() { return m_pListBox ? m_pListBox->GetCount() : -1; }

int KvComboBoxEx::GetListBoxHeight() {
  if (!m_pListBox) return -1;
  int total = m_pListBox->GetTotalHeight();
  // With a drop height of 200, nine rows of 24 make 216 and are cut to 200, while five rows need
  // just 120.
  return total < m_nDropHeight ? total : m_nDropHeight;
}

int KvComboBoxEx::GetCurSel() { return m_pListBox ? m_pListBox->GetCurSel() : -1; }

std::wstring KvComboBoxEx::GetLBText(int) { return std::wstring(); }

bool KvComboBoxEx::SetCurSel(int nIndex) {
  return m_pListBox ? m_pListBox->SetCurSel(nIndex) : false;
}

bool KvComboBoxEx::CalcPopupRect(int nHeight, CRect& rcPopup) {
  return DUIComboBoxBase::CalcPopupRect(nHeight, rcPopup);
}

void KvComboBoxEx::OnSelChanged() {}

DMCode KvComboBoxEx::OnDropDown(DMDropWnd* pDropDown) {
  DMCode code = DUIComboBoxBase::OnDropDown(pDropDown);  // the pushed-down face
  if (!m_pListBox || pDropDown == nullptr) return code;
  // Focus and scrolling make sense once the list is inside the drop-down window, so a failed move
  // ends here with the base's result.
  if (!MoveListIntoDropDown(m_pListBox, pDropDown)) return code;
  m_pListBox->DV_SetFocusWnd();
  m_pListBox->EnsureVisible(GetCurSel());
  return code;
}

void KvComboBoxEx::OnCloseUp(DMDropWnd* pDropDown, UINT uCode) {
  // Holds a reference so that the combo box survives until the base call, even if closing makes
  // others let go of it.
  DMSmartPtrT<DUIWindow> keep(this);
  TakeListBack(m_pListBox, pDropDown);
  DUIComboBoxBase::OnCloseUp(pDropDown, uCode);
}

DMCode KvComboBoxEx::DV_FireEvent(DMEventArgs& Evt) {
  // List events matter here while the drop-down exists; in each case the event goes on to the base
  // afterwards.
  if (Evt.m_IdFrom == DMCB_LISTID && m_pDropDown) {
    if (Evt.GetEventID() == DMEVT_LB_SELCHANGED) OnSelChanged();
    // The release on the open list is the choice: close before the
    // selection that follows it.
    if (Evt.GetEventID() == DMEVT_LISTCLOSE_CMD && IsDropDown()) CloseUp(IDOK);
  }
  return DUIComboBoxBase::DV_FireEvent(Evt);
}

DUIWND KvComboBoxEx::HitTestPoint(CPoint pt, bool bFindNoMsg) {
  DUIWND hit = DUIComboBoxBase::HitTestPoint(pt, bFindNoMsg);
  // A miss stays 0; any hit, including one on a face control, becomes the combo box itself.
  return hit != 0 ? GetDUIWnd() : hit;
}

BOOL KvComboBoxEx::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  // The list is held by m_pListBox and not created with the face controls, so destruction has to
  // include it explicitly.
  if (uMsg == WM_DESTROY) return DestroyWithList(m_pListBox, wParam, lParam, lResult);
  return DUIComboBoxBase::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

}  // namespace DM
