#pragma once
#include <map>
#include <string>

#include "DMBase.h"
#include "DMLock.h"
#include "KvExport.h"

// The hall's table of web-service addresses and texts. The URL table maps a
// key ("urlGamelist", "game_redirect", ...) to a URL template; the text
// table maps a text id to a text. Both are read from two configuration
// layouts of the resource pack at start-up:
//
//   "urls":   <root><URL NAME="key" ADDR="template"/>...</root>
//   "tzgame": <root><STR ID="id" CONTENT="text"/>...</root>
//
// The first element with a key wins; later duplicates are ignored. Lookups
// are exact and case-sensitive; a missing key gives an empty text.
//
// Threads: Load runs on the UI thread before any worker exists; GetUrl,
// GetString and Clear are callable from any thread (the remote configuration
// refresh reads "urlConfigFile" on its own thread while shut-down may clear
// the tables). Lookups therefore hand back a copy taken under the lock,
// never a reference into the tables.
class KV_EXPORT KvCfgMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"KvCfgMgr", 100)

 public:
  KvCfgMgr();
  ~KvCfgMgr() override;
  KvCfgMgr(const KvCfgMgr&) = delete;
  KvCfgMgr& operator=(const KvCfgMgr&) = delete;

  // LoadUrls("urls"), then LoadStrings("tzgame") when that succeeded.
  bool Load();
  // Each replaces its table with the content of one layout of the current
  // resource pack. False (the table left empty) when the layout is missing,
  // is not XML or has no "root" element.
  bool LoadUrls(const std::wstring& layout_name);
  bool LoadStrings(const std::wstring& layout_name);

  std::wstring GetUrl(const std::wstring& key);
  std::wstring GetString(const std::wstring& id);

  // Empties both tables (shut-down).
  void Clear();
  // Sets one address as remote configuration could.
  void SetUrlForTesting(const std::wstring& key, const std::wstring& value);

 private:
  using Table = std::map<std::wstring, std::wstring>;

  bool LoadTable(const std::wstring& layout_name, const wchar_t* element, const wchar_t* key_attr,
                 const wchar_t* value_attr, Table& table);
  std::wstring Lookup(const Table& table, const std::wstring& key);

  Table urls_;
  Table strings_;
  DM::DMLock lock_;
};
