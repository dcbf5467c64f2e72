#pragma once
#include <string>

#include "DUIComboBox.h"
#include "DUIPicListBox.h"
#include "KvExport.h"

namespace DMAttr {
// XML names of the picture combo's child nodes ("NODE_sublistbox" is
// "sublistbox").
class KV_EXPORT DUIComboBoxExAttr {
 public:
  static LPCWSTR NODE_sublistbox;
};
}  // namespace DMAttr

// The picture combo box ("ComboBoxEx"): a combo with an edit whose
// drop-down is a translucent top-most window that slides open and shows a
// DUIPicListBox. Choosing an item (a release on it) writes its "ItemText"
// into the edit without the edit's change events, closes the drop-down and
// fires 18000; a click on an item's delete button reaches the owner as the
// panel's 17000 event and changes nothing here. An empty list opens
// nothing (the drop height is then 80).
//
// Layout: the base's "dropheight", "animatetime", "cursel", "subedit", and
// the child node "sublistbox" with the list's attributes and items.
//
// UI thread only.
class KV_EXPORT DUIComboBoxEx : public DM::DUIComboBoxBase {
  DMDECLARE_CLASS_NAME_EX(DM::DUIComboBoxBase, L"ComboBoxEx", DM::DUIWindow::GetClassName(),
                          DM::DMREG_Window)
 public:
  DUIComboBoxEx();
  ~DUIComboBoxEx() override;
  DUIComboBoxEx(const DUIComboBoxEx&) = delete;
  DUIComboBoxEx& operator=(const DUIComboBoxEx&) = delete;

  DM::DMCode DV_FireEvent(DM::DMEventArgs& Evt) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  int GetCount() override;
  // 0 without items, else the smaller of the drop height and the items'
  // heights with the list's margins.
  int GetListBoxHeight() override;
  int GetCurSel() override;
  std::wstring GetLBText(int nIndex) override;
  bool SetCurSel(int nIndex) override;
  bool CreateListBox(DM::DMXmlNode& XmlNode) override;
  void OnSelChanged() override;

  DM::DMCode OnDropDown(DM::DMDropWnd* pDropDown) override;
  void OnCloseUp(DM::DMDropWnd* pDropDown, UINT uCode) override;

  DM::DUIRichEdit* GetEdit() const { return m_pEdit; }
  DUIPicListBox* GetListBox() const { return m_pListBox.get(); }
  // The list's items changed: an open drop-down takes the new height.
  void OnListItemsChanged();

 private:
  void OnLButtonDown();
  // The drop-down's place for the current items: the base's rectangle
  // widened 18 pixels to the left and 6 to the right. False when it has
  // no height.
  bool DropRect(CRect& rc, bool& below);

  DM::DMSmartPtrT<DUIPicListBox> m_pListBox;
};
