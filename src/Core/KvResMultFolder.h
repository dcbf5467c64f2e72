#pragma once
#include <functional>
#include <string>
#include <vector>

#include "DMLock.h"
#include "DMSmartPtrT.h"
#include "IDMRes.h"
#include "KvExport.h"

// One resource pack: a folder with "layout\dmindex.xml" (layouts and global
// styles) and "themes\dmindex.xml" (a theme list naming one index per theme),
// in the framework's pack format. Types, names and theme names are matched
// without regard to case and kept in growable strings, so long names are
// neither truncated nor confused with one another.
//
// One call at a time: the framework serialises calls to resource objects,
// and the multi-pack object below holds its own lock around every call.
class KV_EXPORT KvResFolder : public DM::IDMRes {
  DMDECLARE_CLASS_NAME(DM::IDMRes, L"KvResFolder", DM::DMREG_Res)
 public:
  KvResFolder();
  ~KvResFolder() override;
  KvResFolder(const KvResFolder&) = delete;
  KvResFolder& operator=(const KvResFolder&) = delete;

  // wp: the pack folder (LPCWSTR; relative: against the application folder).
  // Failure for a null, empty or unusable path, a missing layout index or an
  // unreadable theme list; the pack is empty then.
  DM::DMCode OpenPack(WPARAM wp, LPARAM lp) override;
  DM::DMCode HasItem(LPCWSTR type, LPCWSTR name, LPCWSTR theme = nullptr) override;
  DM::DMCode ItemSize(LPCWSTR type, LPCWSTR name, ULONG& size, LPCWSTR theme = nullptr) override;
  DM::DMCode ReadItem(LPCWSTR type, LPCWSTR name, void* buf, DWORD size,
                      LPCWSTR theme = nullptr) override;
  // wp: the theme index (LPCWSTR, relative: against the application folder),
  // lp: the theme name. The current theme does not change; failure before a
  // pack is loaded.
  DM::DMCode AddTheme(WPARAM wp, LPARAM lp) override;
  // oldName (may be null) receives the previous name whole.
  DM::DMCode SwitchTheme(LPCWSTR name, std::wstring* oldName) override;
  // wp: buffer, lp: its size in bytes: the theme names each followed by ";".
  // Size 0 writes the byte count needed (a 32-bit value) instead.
  DM::DMCode SendExpandInfo(WPARAM wp, LPARAM lp) override;
  // "name", "bloop", "boutstyle", "bassert"; others go to the base.
  DM::DMCode SetAttribute(LPCWSTR name, LPCWSTR value, bool loading) override;

  const std::wstring& GetPackName() const { return m_packName; }
  void SetPackName(const std::wstring& name) { m_packName = name; }
  const std::wstring& GetCurThemeName() const { return m_curThemeName; }
  // The full path of the pack folder ("" before a load).
  const std::wstring& GetRootPath() const { return m_rootPath; }
  bool GetLoop() const { return m_bLoop; }
  bool GetOutStyle() const { return m_bOutStyle; }
  bool GetAssert() const { return m_bAssert; }
  // The full path of an entry's file ("" when none).
  std::wstring GetItemPath(LPCWSTR type, LPCWSTR name, LPCWSTR theme = nullptr) const;

  // Tests: receives the changed-resource list of a switch instead of the
  // framework's DMApp::UpdateSkin; empty restores the framework.
  static void SetSkinUpdateForTesting(std::function<void(const std::wstring&)> sink);

 private:
  struct Item {
    std::wstring type;  // lower case
    std::wstring name;  // lower case
    std::wstring path;  // full path
  };
  struct ItemSet {
    std::wstring name;  // the theme's name; empty for the layout set
    std::vector<Item> items;
  };

  bool ParseIndex(LPCWSTR indexPath, ItemSet& set) const;
  bool ParseThemeList(LPCWSTR listPath);
  bool CombineInPack(LPCWSTR relative, std::wstring& full) const;
  int FindTheme(LPCWSTR name) const;
  const Item* FindItem(LPCWSTR type, LPCWSTR name, LPCWSTR theme) const;
  static const Item* FindInSet(const ItemSet& set, const std::wstring& type,
                               const std::wstring& name);
  void Clear();

  std::vector<ItemSet> m_themes;
  std::wstring m_rootPath;
  std::wstring m_curThemeName;
  int m_curTheme = -1;
  bool m_bLoop = true;
  bool m_bOutStyle = false;
  bool m_bAssert = false;
  ItemSet m_layout;
  std::wstring m_packName;
};

// The hall's resource class and the framework's default resource class once
// the plug-in is installed: any number of packs (KvResFolder), asked in load
// order. Start-up loads "KvRes".
//
// Packs ship beside the hall: a relative pack path is taken against the
// folder of Korvane.dll (the build copies src/Modules/KvRes there), not
// against the current folder or the program's.
//
// The configuration files of the pack name the lobby's web services with the
// prefix "{lobby}" ("{lobby}/gamelist"), since the services' address is only
// known when the hall starts. Every "{lobby}" in a UTF-8 "layout" resource is
// replaced, as it is read, by the environment variable KV_LOBBY_URL (which
// scripts/run sets to the local lobby services, "http://127.0.0.1:<port>"),
// without a trailing "/". A value that is not a plain http or https address
// (letters, digits and ".:/_-" only) is refused with a log line, and so is a
// missing one; the default "http://127.0.0.1:18080" is used then.
//
// Callable from any thread: every operation holds the object's lock.
class KV_EXPORT KvResMultFolder : public DM::IDMRes {
  DMDECLARE_CLASS_NAME(DM::IDMRes, L"KvResMultFolder", DM::DMREG_Res)
 public:
  KvResMultFolder();
  ~KvResMultFolder() override;
  KvResMultFolder(const KvResMultFolder&) = delete;
  KvResMultFolder& operator=(const KvResMultFolder&) = delete;

  // wp: the pack folder (LPCWSTR; relative: beside Korvane.dll), lp: its name
  // (LPCWSTR). Failure when the pack does not load, or the name is empty or
  // taken (without regard to case) by a pack of another folder; the same
  // folder under its own name is read anew in place.
  DM::DMCode OpenPack(WPARAM wp, LPARAM lp) override;
  DM::DMCode HasItem(LPCWSTR type, LPCWSTR name, LPCWSTR theme = nullptr) override;
  DM::DMCode ItemSize(LPCWSTR type, LPCWSTR name, ULONG& size, LPCWSTR theme = nullptr) override;
  DM::DMCode ReadItem(LPCWSTR type, LPCWSTR name, void* buf, DWORD size,
                      LPCWSTR theme = nullptr) override;
  // Under the lock, so a pack read anew meanwhile can't split the size from
  // the bytes; a layout is read and resolved once.
  DM::DMCode ReadWholeItem(LPCWSTR type, LPCWSTR name, std::string& out, ULONG maxSize,
                           LPCWSTR theme = nullptr) override;
  // Themes belong to one pack: both answer DM_ECODE_NOTIMPL.
  DM::DMCode AddTheme(WPARAM wp, LPARAM lp) override;
  DM::DMCode SwitchTheme(LPCWSTR name, std::wstring* oldName) override;
  // lp: a pack name (LPCWSTR): that pack is removed. Always success.
  DM::DMCode SendExpandInfo(WPARAM wp, LPARAM lp) override;

  // The loaded pack of that name (no reference added), or null.
  KvResFolder* FindPack(LPCWSTR name);
  size_t GetPackCount();

  // The text "{lobby}" stands for (see the class comment); read anew on each
  // call.
  static std::string GetLobbyBase();
  // Every "{lobby}" of text replaced by base.
  static std::string ReplaceLobby(const std::string& text, const std::string& base);

  // Tests: the folder relative pack paths are taken against (a trailing
  // backslash); empty restores the folder of Korvane.dll.
  static void SetBaseFolderForTesting(const std::wstring& folder);

 private:
  // The layout resource with "{lobby}" replaced, from the first pack that
  // has it; false when none can read it.
  bool ReadResolved(LPCWSTR type, LPCWSTR name, LPCWSTR theme, std::string& out);

  DM::DMLock m_lock;
  std::vector<DM::DMSmartPtrT<KvResFolder>> m_packs;
};
