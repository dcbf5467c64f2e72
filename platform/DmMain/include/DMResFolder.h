#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "DMLock.h"
#include "DMXmlNode.h"
#include "DmMainDef.h"
#include "IDMRes.h"

namespace DM {

// The framework's own resource object ("DMResFolder", DMREG_Res, the type's
// default until a plug-in sets another): one resource pack read from a
// folder, in the pack format of README.md:
//
//   <pack>\layout\dmindex.xml   index of layouts, configuration XML and
//                               global styles (types "layout" and "global")
//   <pack>\themes\dmindex.xml   theme list: groups of <file name path>
//
// Lookups of "layout" and "global" use the layout index only; other types
// use the named or current theme and, with "bloop" on (the default), every
// theme in load order after that. Types and names match without regard to
// case; the first entry of a type and name in an index counts. Index paths
// are relative to the pack folder. A pack that fails to open (no layout
// index, no readable theme list) leaves the pack loaded before in place.
//
// Callable from any thread: every operation holds the object's lock.
class DM_EXPORT DMResFolder : public IDMRes {
  DMDECLARE_CLASS_NAME(IDMRes, L"DMResFolder", DMREG_Res)
 public:
  DMResFolder();
  ~DMResFolder() override;

  // wp: folder (LPCWSTR; relative paths are taken against the application
  // folder), lp: name (LPCWSTR, may be null). Reopening replaces the pack.
  DMCode OpenPack(WPARAM wp, LPARAM lp) override;
  DMCode HasItem(LPCWSTR type, LPCWSTR name, LPCWSTR theme = nullptr) override;
  DMCode ItemSize(LPCWSTR type, LPCWSTR name, ULONG& size, LPCWSTR theme = nullptr) override;
  DMCode ReadItem(LPCWSTR type, LPCWSTR name, void* buf, DWORD size,
                  LPCWSTR theme = nullptr) override;
  DMCode ReadWholeItem(LPCWSTR type, LPCWSTR name, std::string& out, ULONG maxSize,
                       LPCWSTR theme = nullptr) override;
  DMCode AddTheme(WPARAM wp, LPARAM lp) override;
  DMCode SwitchTheme(LPCWSTR name, std::wstring* oldName) override;
  // wp: buffer, lp: its size in bytes. The theme names, each followed by ";".
  // With size 0 the byte count needed (terminating zero included) is written
  // into wp as a 32-bit value; with room enough the text is copied.
  DMCode SendExpandInfo(WPARAM wp, LPARAM lp) override;
  // "name" (current theme), "bloop", "boutstyle", "bassert".
  DMCode SetAttribute(LPCWSTR name, LPCWSTR value, bool loading) override;

  // The full path of an entry's file ("" when none), for diagnostics and
  // tests.
  std::wstring GetItemPath(LPCWSTR type, LPCWSTR name, LPCWSTR theme = nullptr);
  std::wstring GetCurThemeName();
  std::wstring GetPackName();

 private:
  struct Item {
    std::wstring type;  // lower case
    std::wstring name;  // lower case
    std::wstring path;  // full path
  };
  struct ItemSet {
    std::wstring name;  // theme name; empty for the layout index
    std::vector<Item> items;
  };

  bool ParseIndex(LPCWSTR indexPath, ItemSet& set);
  bool CombineInPack(LPCWSTR relative, std::wstring& full);
  const Item* FindItem(LPCWSTR type, LPCWSTR name, LPCWSTR theme);
  int FindTheme(LPCWSTR name);
  static const Item* FindInSet(const ItemSet& set, const std::wstring& type,
                               const std::wstring& name);

  DMLock m_lock;
  std::wstring m_rootPath;
  std::wstring m_packName;
  std::wstring m_curThemeName;
  int m_curTheme = -1;
  bool m_bLoop = true;
  bool m_bOutStyle = false;
  bool m_bAssert = false;
  ItemSet m_layout;
  std::vector<ItemSet> m_themes;
};

}  // namespace DM
