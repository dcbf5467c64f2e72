#pragma once
#include <string>

#include "DUIComboBox.h"
#include "KvExport.h"
#include "KvListBoxEx.h"

namespace DMAttr {
// XML names of the combo box's child nodes ("ITEM_subshow" is "subshow").
class KV_EXPORT KvComboBoxExAttr {
 public:
  static LPCWSTR ITEM_sublistboxex;
  static LPCWSTR ITEM_subshow;
};
}  // namespace DMAttr

namespace DM {

// The combo box whose drop-down is a KvListBoxEx ("kvcomboxex").
//
// Layout: the child node "subshow" holds the controls drawn on the face
// (created as the combo box's children); "sublistboxex" initialises the
// drop-down list (its "itemheight", "cursel" and <item> rows); the base's
// "dropheight", "cursel" and the rest apply as usual.
//
// The face takes the mouse as one piece: its controls never take a press
// away from the combo box (see HitTestPoint).
//
// The combo box copies no text anywhere: GetLBText answers empty and a
// selection change fires no 18000 of its own. The owner reads the list
// (GetListBox) and takes the list's events (16001, 24001), which reach it
// with the list as sender (id DMCB_LISTID). A release on the open list
// (its close-up command) closes the drop-down before the selection moves.
//
// UI thread only.
class KV_EXPORT KvComboBoxEx : public DM::DUIComboBoxBase {
  DMDECLARE_CLASS_NAME_EX(DM::DUIComboBoxBase, L"kvcomboxex", DM::DUIWindow::GetClassName(),
                          DM::DMREG_Window)
 public:
  KvComboBoxEx();
  ~KvComboBoxEx() override;
  KvComboBoxEx(const KvComboBoxEx&) = delete;
  KvComboBoxEx& operator=(const KvComboBoxEx&) = delete;

  DMCode DV_CreateChildWnds(DMXmlNode& XmlNode) override;
  DMCode DV_FireEvent(DMEventArgs& Evt) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  // The face's controls are drawn, not pressed: a point on any of them is
  // the combo box's own, so a click anywhere on the face opens the list.
  DUIWND HitTestPoint(CPoint pt, bool bFindNoMsg = false) override;

  // The list's, -1 (false) without a list.
  int GetCount() override;
  // The smaller of the drop height and the items' total height.
  int GetListBoxHeight() override;
  int GetCurSel() override;
  std::wstring GetLBText(int nIndex) override;
  bool SetCurSel(int nIndex) override;
  bool CreateListBox(DMXmlNode& XmlNode) override;
  bool CalcPopupRect(int nHeight, CRect& rcPopup) override;
  void OnSelChanged() override;

  DMCode OnDropDown(DMDropWnd* pDropDown) override;
  void OnCloseUp(DMDropWnd* pDropDown, UINT uCode) override;

  // The drop-down list, null before it was created.
  KvListBoxEx* GetListBox() const { return m_pListBox.get(); }
  int InsertItem(int nIndex, DMXmlNode& XmlNode);

 private:
  DMSmartPtrT<KvListBoxEx> m_pListBox;
};

}  // namespace DM
