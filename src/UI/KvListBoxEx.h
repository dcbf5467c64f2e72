#pragma once
#include "DMEventMgr.h"
#include "DUIListBoxEx.h"
#include "KvExport.h"

namespace DMAttr {
// XML names of the list's attributes and nodes ("INT_itemheight" is
// "itemheight").
class KV_EXPORT KvListBoxExAttr {
 public:
  static LPCWSTR INT_itemheight;
  static LPCWSTR INT_cursel;
  static LPCWSTR NODE_item;
  static LPCWSTR ITEM_height;
  static LPCWSTR ITEM_data;
};
}  // namespace DMAttr

namespace DM {

// The list's close-up command: the left button was released on the list,
// so a drop-down that shows it may close. It comes before the selection
// change that the same release makes.
constexpr UINT DMEVT_LISTCLOSE_CMD = 24001;

class KV_EXPORT KvListCloseUpEventCmdArgs : public DMEventArgs {
 public:
  explicit KvListCloseUpEventCmdArgs(DUIWindow* pSender) : DMEventArgs(pSender) {}
  DMEVT_DECLARE(DMEVT_LISTCLOSE_CMD, "DMEVT_LISTCLOSE_CMD")
};

// The list box whose items are panels of controls ("KvListBoxEx"), each
// with its own height and an integer of user data. The items, their
// geometry, the scrolling and the painting are the framework's item-panel
// list; what this list does its own way is the input:
// - a left press captures the mouse and gives the list the focus, but does
//   not select; the release fires DMEVT_LISTCLOSE_CMD and then selects the
//   item under the mouse (none when the mouse was moved off the list), so a
//   press dragged off the list and released there clears the selection;
// - Down and Up move the selection by one after the selected panel had the
//   key; Escape goes to the owner (a combo box), Return re-selects the
//   current item only with an owner; the list wants every key;
// - the selected panel is told when the list gains and loses the focus,
//   and when the list scrolls while focused (it loses and regains it).
// The layout's "cursel" is applied after the items exist, through
// SetCurSel, so its events fire.
//
// Every lookup by index answers "none" for an index out of range or an
// empty list (-1, 0, false or an empty rectangle) and never reads outside
// the items.
//
// UI thread only.
class KV_EXPORT KvListBoxEx : public DM::DUIListBoxEx {
  DMDECLARE_CLASS_NAME_EX(DM::DUIListBoxEx, L"KvListBoxEx", DM::DUIScrollBase::GetClassName(),
                          DM::DMREG_Window)
 public:
  KvListBoxEx();
  ~KvListBoxEx() override;
  KvListBoxEx(const KvListBoxEx&) = delete;
  KvListBoxEx& operator=(const KvListBoxEx&) = delete;

  DMCode DV_CreateChildWnds(DMXmlNode& XmlNode) override;
  UINT DV_OnGetDlgCode() override { return DMDLGC_WANTALLKEYS; }
  bool DV_IsFocusable() override { return true; }
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  void OnRangeCurPosChanged(CPoint ptOld, CPoint ptNew) override;

 private:
  BOOL OnListMouse(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  BOOL OnListKeyDown(WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  // Hands a key message to the captured panel, else to the selected one;
  // TRUE when that panel handled it.
  BOOL ToKeyPanel(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  void TellSelected(UINT uMsg);
};

}  // namespace DM
