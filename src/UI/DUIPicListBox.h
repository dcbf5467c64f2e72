#pragma once
#include <string>

#include "DMEventMgr.h"
#include "DUIListBoxEx.h"
#include "KvExport.h"

namespace DMAttr {
// XML names of the picture list's own attributes ("SKIN_itembgskin" is
// "itembgskin").
class KV_EXPORT DUIPicListBoxAttr {
 public:
  static LPCWSTR SKIN_itembgskin;
  static LPCWSTR STRING_listBoxPos;
};
}  // namespace DMAttr

// The picture list's choice: the left button was released on an item
// (not on its delete button) and that item is now the selection.
constexpr UINT DMEVT_KVLISTCLOSE_CMD = 24009;

class KV_EXPORT DMKvListCloseUpEventCmdArgs : public DM::DMEventArgs {
 public:
  explicit DMKvListCloseUpEventCmdArgs(DM::DUIWindow* pSender) : DM::DMEventArgs(pSender) {}
  DMEVT_DECLARE(DMEVT_KVLISTCLOSE_CMD, "DMEVT_KVLISTCLOSE_CMD")
};

// What the list posts to its notify window after a choice.
constexpr UINT WM_PICLIST_CHOSEN = 0x42F;

// The list of the picture combo box's drop-down ("PicListBox"): item
// panels, typically a picture, a static text "ItemText" and a delete
// button "DelListItemBtn". A release on an item selects it and fires
// DMEVT_KVLISTCLOSE_CMD, except on the item's delete button: that click is
// the panel's (the owner gets it as the panel's 17000 event and deletes
// the item itself), and it neither selects nor closes. The delete button
// shows on the selected and the hot item only; the hot item has a light
// blue background.
//
// Layout: "itembgskin" (a skin drawn under the selected item), "listBoxPos"
// (the list's place in the drop-down, default "0,0,-0,-0"); everything else
// is the item-panel list's.
//
// UI thread only.
class KV_EXPORT DUIPicListBox : public DM::DUIListBoxEx {
  DMDECLARE_CLASS_NAME(DM::DUIListBoxEx, L"PicListBox", DM::DMREG_Window)
 public:
  DUIPicListBox();
  ~DUIPicListBox() override;
  DUIPicListBox(const DUIPicListBox&) = delete;
  DUIPicListBox& operator=(const DUIPicListBox&) = delete;

  DM::DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  void DrawItem(DM::IDMCanvas* pCanvas, const CRect& rc, int nIndex) override;

  // Removes the item (nothing for an index out of range); the selection
  // and the hot item follow, and an open drop-down of the owner combo
  // shrinks to the rest.
  void DeleteItem(int nIndex);
  // The text of the item's "ItemText" static; false for an index out of
  // range or an item without one.
  bool GetItemText(int nIndex, std::wstring& text);

  const std::wstring& GetListBoxPos() const { return m_strListBoxPos; }
  DM::IDMSkin* GetItemBgSkin() const { return m_pItemBgSkin.get(); }
  void SetNotifyWnd(HWND hWnd) { m_hNotifyWnd = hWnd; }

 private:
  BOOL OnListMouse(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  // The release chose the item under pt (not its delete button).
  void OnLButtonUp(CPoint pt);
  // The delete button shows on the selected and the hot item, at once
  // (before the next paint), so a click finds it where the mouse is.
  void ShowDelButtons();

  DM::DMSmartPtrT<DM::IDMSkin> m_pItemBgSkin;
  std::wstring m_strListBoxPos;
  HWND m_hNotifyWnd;
};
