/*
 * Fills two lookup tables, addresses and texts, from layouts of the resource pack and answers
 * lookups from them by key. Both loaders and both getters are thin wrappers that pass their table
 * to one shared routine. One lock guards both tables, and it is released while a layout is parsed,
 * so lookups on other threads are not held up by a load.
 */
#include "KvCfgMgr.h"

#include "DMApp.h"
#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "KvUtils.h"

namespace {

const wchar_t kRootElement[] = L"root";

}  // namespace

KvCfgMgr::KvCfgMgr() = default;
KvCfgMgr::~KvCfgMgr() = default;

// A failed address load stops here and leaves the text table as it was; a failed text load keeps
// the addresses already read.
bool KvCfgMgr::Load() {
  if (!LoadUrls(L"urls")) return false;
  return LoadStrings(L"tzgame");
}

bool KvCfgMgr::LoadUrls(const std::wstring& layout_name) {
  return LoadTable(layout_name, L"URL", L"NAME", L"ADDR", urls_);
}

bool KvCfgMgr::LoadStrings(const std::wstring& layout_name) {
  return LoadTable(layout_name, L"STR", L"ID", L"CONTENT", strings_);
}

bool KvCfgMgr::LoadTable(const std::wstring& layout_name, const wchar_t* element,
                         const wchar_t* key_attr, const wchar_t* value_attr, Table& table) {
  {
    // Emptied before the layout is opened, so both failure returns below leave an empty table
    // instead of stale entries.
    DM::DMAutoLock hold(lock_);
    table.clear();
  }
  DM::DMXmlDocument doc;
  if (g_pDMApp->InitDMXmlDocument(doc, L"layout", layout_name.c_str()) != DM::DM_ECODE_OK) {
    DMLOG(4, L"[cfgmgr] configuration %s could not be loaded", layout_name.c_str());
    return false;
  }
  DM::DMXmlNode root = doc.Root(kRootElement);
  if (!root.IsValid()) {
    DMLOG(4, L"[cfgmgr] configuration %s has no root element", layout_name.c_str());
    return false;
  }
  // Built aside and swapped in, so a lookup never sees a half-filled table.
  Table loaded;
  for (DM::DMXmlNode item = root.FirstChild(element); item.IsValid();
       item = item.NextSibling(element)) {
    // emplace keeps an existing entry, which is what makes the first of two equal keys win.
    loaded.emplace(XmlAttrText(item, key_attr), XmlAttrText(item, value_attr));
  }
  DM::DMAutoLock hold(lock_);
  table.swap(loaded);
  return true;
}

std::wstring KvCfgMgr::Lookup(const Table& table, const std::wstring& key) {
  DM::DMAutoLock hold(lock_);
  auto it = table.find(key);
  return it == table.end() ? std::wstring() : it->second;
}

std::wstring KvCfgMgr::GetUrl(const std::wstring& key) { return Lookup(urls_, key); }

std::wstring KvCfgMgr::GetString(const std::wstring& id) { return Lookup(strings_, id); }

void KvCfgMgr::Clear() {
  // One hold covers both tables, so no lookup can run between the two clears.
  DM::DMAutoLock hold(lock_);
  urls_.clear();
  strings_.clear();
}

void KvCfgMgr::SetUrlForTesting(const std::wstring& key, const std::wstring& value) {
  DM::DMAutoLock hold(lock_);
  // Overwrites an existing entry, unlike loading; the next LoadUrls discards it.
  urls_[key] = value;
}
