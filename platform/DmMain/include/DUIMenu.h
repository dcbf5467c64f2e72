#pragma once
#include <windows.h>

#include <string>

#include "DMXmlNode.h"
#include "DmMainDef.h"

namespace DM {

// A pop-up menu described in a layout, shown as a real Win32 menu (so it
// paints, follows the keyboard and the mouse and closes as every menu of
// the system does). The chosen item's id reaches the owner window as
// WM_COMMAND (LOWORD(wParam) = id), as with TrackPopupMenu.
//
// Layout (a resource of type "layout", any letter case of the type):
//
//   <menu>                                    <!-- or the root's first <menu> -->
//     <item id="1001" text="打开主面板" bold="1"/>
//     <item id="1002" text="静音" check="1"/>
//     <sep/>                                  <!-- also "separator" -->
//     <item text="更多">                       <!-- an item with items is a sub-menu -->
//       <item id="1003" text="关于" disable="1"/>
//     </item>
//   </menu>
//
// "id" 1..65535 (an item without a usable id is skipped with a log line),
// "text" (a "&" marks the access key), "check", "disable", "bold" (the
// default item), "radio" (drawn with a bullet when checked), "shortcut" (a
// text shown right-aligned, such as "Ctrl+W"). Unknown elements are logged
// and skipped.
//
// UI thread only. The object owns its menu and destroys it with itself.
class DM_EXPORT DUIMenu {
 public:
  DUIMenu();
  ~DUIMenu();
  DUIMenu(const DUIMenu&) = delete;
  DUIMenu& operator=(const DUIMenu&) = delete;

  // The layout resource (type, name) of the current pack. A menu loaded
  // before is replaced. False (and a log line) when the resource is missing,
  // is no XML or holds no menu; items that are wrong are skipped.
  BOOL LoadMenuW(LPCWSTR pszType, LPCWSTR pszName);
  // A menu element of a document the caller holds.
  BOOL LoadMenuW(const DMXmlNode& menuNode);

  // Shows the menu (TrackPopupMenuEx). With TPM_RETURNCMD the answer is the
  // chosen id (0 for none) and no WM_COMMAND is sent; otherwise it is
  // nonzero when the menu was shown. The owner window is made the
  // foreground window first, so that a click elsewhere closes the menu, and
  // gets a WM_NULL afterwards (the system's rule for menus of tray icons).
  BOOL TrackPopupMenu(UINT uFlags, int x, int y, HWND hWnd, LPCRECT prcRect = nullptr);

  HMENU GetHMenu() const { return m_hMenu; }
  bool IsValid() const { return m_hMenu != nullptr; }
  int GetItemCount() const;
  // State changes by command id (searched in the sub-menus too).
  BOOL CheckMenuItem(UINT id, bool check);
  BOOL EnableMenuItem(UINT id, bool enable);
  // The text of an item by command id; "" when there is none.
  std::wstring GetMenuItemText(UINT id) const;
  void DestroyMenu();

  // Closes the menu that is shown on this thread, if any.
  static void EndMenu();

 private:
  HMENU m_hMenu = nullptr;
};

}  // namespace DM
