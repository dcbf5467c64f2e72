/*
 * Turns XML menu layouts into Win32 popup menus and shows them. Loading by name finds the menu
 * node in the document and hands it to the node overload, which builds a complete HMENU
 * recursively before it replaces the one in m_hMenu. That handle is the only state shown here: the
 * query, check and enable calls act on it by command id and return a failure or empty value until
 * a load succeeds.
 */
#include "DUIMenu.h"

#include "DMApp.h"
#include "DMAttributeDispatch.h"
#include "DMLogDispatch.h"
#include "DMStringUtil.h"
#include "DMXmlDocument.h"

namespace DM {
namespace {

bool AttrBool(const DMXmlNode& n, LPCWSTR name) {
  LPCWSTR v = n.Attribute(name);
  if (v == nullptr) return false;
  bool out = false;
  return DMAttributeDispatch::ParseBool(v, out) && out;
}

// Appends the children of node to menu; depth guards against a layout that
// nests without end (XML can't loop, but a huge depth would still exhaust
// the stack).
void Build(HMENU menu, const DMXmlNode& node, int depth) {
  for (DMXmlNode c = node.FirstChild(); c.IsValid(); c = c.NextSibling()) {
    LPCWSTR name = c.GetName();
    if (str::IEquals(name, L"sep") || str::IEquals(name, L"separator")) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    if (!str::IEquals(name, L"item")) {
      DMLOG(3, L"[dmmenu] unknown menu element <%s> skipped", name);
      continue;
    }
    std::wstring text = c.Attribute(L"text") ? c.Attribute(L"text") : L"";
    LPCWSTR shortcut = c.Attribute(L"shortcut");
    // Win32 draws the text after the tab in the menu's shortcut column; it is a label only, and no
    // accelerator is registered here.
    if (!str::IsEmpty(shortcut)) text += std::wstring(L"\t") + shortcut;
    UINT flags = MF_STRING;
    if (AttrBool(c, L"disable")) flags |= MF_GRAYED;
    if (AttrBool(c, L"check")) flags |= MF_CHECKED;
    // An item with children becomes a sub-menu, so its own id is not read.
    if (c.FirstChild(L"item").IsValid() || c.FirstChild(L"sep").IsValid()) {
      // The top menu has depth 0, so an item at depth 15 can still open a sub-menu, while one at
      // depth 16 is skipped with its children.
      if (depth >= 16) {
        DMLOG(3, L"[dmmenu] sub-menu \"%s\" nested too deep; skipped", text.c_str());
        continue;
      }
      HMENU sub = CreatePopupMenu();
      if (sub == nullptr) continue;
      Build(sub, c, depth + 1);
      // Once attached, sub belongs to menu, and destroying the parent destroys it too.
      AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text.c_str());
      continue;
    }
    int id = c.AttributeInt(L"id", 0);
    // WM_COMMAND carries the id in 16 bits, and 0 would look like "nothing chosen" under
    // TPM_RETURNCMD.
    if (id <= 0 || id > 0xFFFF) {
      DMLOG(3, L"[dmmenu] item \"%s\" has no usable id; skipped", text.c_str());
      continue;
    }
    AppendMenuW(menu, flags, static_cast<UINT_PTR>(id), text.c_str());
    // The item just appended is the last one, so a count of 3 gives position 2. Addressing by
    // position stays correct even if two items share an id.
    UINT pos = static_cast<UINT>(GetMenuItemCount(menu) - 1);
    if (AttrBool(c, L"radio")) {
      MENUITEMINFOW mii = {};
      mii.cbSize = sizeof(mii);
      // Changes the type only, leaving the text and the checked state set by AppendMenuW.
      mii.fMask = MIIM_FTYPE;
      mii.fType = MFT_STRING | MFT_RADIOCHECK;
      SetMenuItemInfoW(menu, pos, TRUE, &mii);
    }
    // A menu has one default item, so the last bold item wins.
    if (AttrBool(c, L"bold")) SetMenuDefaultItem(menu, pos, TRUE);
  }
}

}  // namespace

DUIMenu::DUIMenu() = default;

DUIMenu::~DUIMenu() { DestroyMenu(); }

void DUIMenu::DestroyMenu() {
  if (m_hMenu) ::DestroyMenu(m_hMenu);
  m_hMenu = nullptr;
}

BOOL DUIMenu::LoadMenuW(LPCWSTR pszType, LPCWSTR pszName) {
  DMXmlDocument doc;
  if (!DMSUCCEEDED(
          g_pDMApp->InitDMXmlDocument(doc, str::IsEmpty(pszType) ? L"layout" : pszType, pszName))) {
    DMLOG(4, L"[dmmenu] menu layout \"%s\" not loaded", pszName ? pszName : L"");
    return FALSE;
  }
  DMXmlNode root = doc.Root();
  // Takes the root itself if it is a menu, then its first menu child, then its first child of
  // whatever name.
  DMXmlNode menu = str::IEquals(root.GetName(), L"menu") ? root : root.FirstChild(L"menu");
  if (!menu.IsValid()) menu = root.FirstChild();
  if (!menu.IsValid()) {
    DMLOG(4, L"[dmmenu] layout \"%s\" holds no menu", pszName ? pszName : L"");
    return FALSE;
  }
  return LoadMenuW(menu);
}

BOOL DUIMenu::LoadMenuW(const DMXmlNode& menuNode) {
  if (!menuNode.IsValid()) return FALSE;
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) {
    DMLOG(4, L"[dmmenu] CreatePopupMenu failed (%u)", GetLastError());
    return FALSE;
  }
  // The old menu is dropped only after the new one is built, so a failed creation leaves the
  // previous menu usable.
  Build(menu, menuNode, 0);
  DestroyMenu();
  m_hMenu = menu;
  return TRUE;
}

BOOL DUIMenu::TrackPopupMenu(UINT uFlags, int x, int y, HWND hWnd, LPCRECT prcRect) {
  if (m_hMenu == nullptr || !::IsWindow(hWnd)) return FALSE;
  // Without a foreground owner the popup may not close on a click outside it; the WM_NULL posted
  // afterwards belongs to the same Win32 requirement.
  SetForegroundWindow(hWnd);
  TPMPARAMS params = {};
  params.cbSize = sizeof(params);
  if (prcRect) params.rcExclude = *prcRect;
  BOOL ret = TrackPopupMenuEx(m_hMenu, uFlags, x, y, hWnd, prcRect ? &params : nullptr);
  // The menu runs its own message loop, during which hWnd may have been destroyed.
  if (::IsWindow(hWnd)) PostMessageW(hWnd, WM_NULL, 0, 0);
  return ret;
}

int DUIMenu::GetItemCount() const { return m_hMenu ? GetMenuItemCount(m_hMenu) : 0; }

BOOL DUIMenu::CheckMenuItem(UINT id, bool check) {
  if (m_hMenu == nullptr) return FALSE;
  // The call returns the previous state, which may be 0, so only -1 (no such id) means failure.
  return ::CheckMenuItem(m_hMenu, id, MF_BYCOMMAND | (check ? MF_CHECKED : MF_UNCHECKED)) !=
         static_cast<DWORD>(-1);
}

BOOL DUIMenu::EnableMenuItem(UINT id, bool enable) {
  if (m_hMenu == nullptr) return FALSE;
  return ::EnableMenuItem(m_hMenu, id, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED)) != -1;
}

std::wstring DUIMenu::GetMenuItemText(UINT id) const {
  if (m_hMenu == nullptr) return L"";
  wchar_t buf[512] = {};
  // The result includes the tab and shortcut that Build appended, and is cut at 511 characters.
  int n = GetMenuStringW(m_hMenu, id, buf, 512, MF_BYCOMMAND);
  return n > 0 ? std::wstring(buf, static_cast<size_t>(n)) : L"";
}

void DUIMenu::EndMenu() { ::EndMenu(); }

}  // namespace DM
