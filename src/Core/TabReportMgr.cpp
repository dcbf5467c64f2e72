/*
 * Turns the start, first load and close of a tab page into usage events whose names end in a key
 * taken from the tab's record. An open stores a tick under the proxy pointer, and the close takes
 * that tick out and reports the difference; a separate set remembers which proxies have had their
 * load reported. All three paths go through GetReportKey, and an empty key means no event. The key
 * is worked out anew for each event, so one tab's open and close can carry different keys when its
 * address changed in between.
 */
#include "TabReportMgr.h"

#include <utility>

#include "KvCfgMgr.h"
#include "KvContain.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvTabInfo.h"
#include "MxrDataReport.h"

namespace {

std::function<DWORD()> g_tick_source;

KvMainImpl* Impl() {
  KvMain* main = KvMain::getSingletonPtr();
  return main ? main->GetImpl() : nullptr;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  // The compare clamps to the text's length, so a text shorter than the prefix is simply unequal.
  return text.compare(0, wcslen(prefix), prefix) == 0;
}

// The value after the first occurrence of marker, up to the next "&" or the
// end of the text. False when the marker is missing.
bool QueryValue(const std::wstring& url, const wchar_t* marker, std::wstring& value) {
  const size_t at = url.find(marker);
  if (at == std::wstring::npos) return false;
  // In "?game=12&server=3", "game=" gives "12", cut at the "&", and "server=" gives "3", which
  // runs to the end.
  const size_t begin = at + wcslen(marker);
  const size_t end = url.find(L'&', begin);
  value = url.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
  return true;
}

}  // namespace

TabReportMgr::TabReportMgr() = default;
TabReportMgr::~TabReportMgr() = default;

void TabReportMgr::Init() {}

void TabReportMgr::Uninit() {}

void TabReportMgr::ReportOpen(KvContain* contain) {
  const std::wstring key = GetReportKey(contain);
  if (key.empty()) return;
  if (MxrDataReport* reporter = Reporter()) {
    reporter->PostEvent(L"Tabbar/Open/" + key, L"标签栏/打开/" + key);
  }
  // Stored even without a reporter, so the measuring does not depend on whether the event could be
  // posted.
  m_mapOpenTicks[contain] = Now();
}

void TabReportMgr::ReportLoad(KvContain* contain, unsigned long long load_time) {
  if (m_setLoadReported.count(contain) != 0) return;
  const std::wstring key = GetReportKey(contain);
  if (key.empty()) return;
  // Marked only once a key exists: a load that arrives before the tab has a record does not use up
  // its single report.
  m_setLoadReported.insert(contain);
  if (MxrDataReport* reporter = Reporter()) {
    reporter->PostEvent(L"Tabbar/Load/" + key, L"标签栏/加载/" + key, load_time);
  }
}

void TabReportMgr::ReportClose(KvContain* contain) {
  // The load mark goes even for a proxy that never started: its address may
  // be reused by a later proxy, whose first load must still be reported.
  m_setLoadReported.erase(contain);
  auto it = m_mapOpenTicks.find(contain);
  if (it == m_mapOpenTicks.end()) return;
  const DWORD open_tick = it->second;
  // Erased before posting, so the proxy is forgotten even when PostClose finds no key and returns
  // early.
  m_mapOpenTicks.erase(it);
  PostClose(contain, open_tick);
}

void TabReportMgr::ReportCloseAll() {
  // Taken out first: posting must not meet a map that changes under it.
  std::map<KvContain*, DWORD> open;
  open.swap(m_mapOpenTicks);
  m_setLoadReported.clear();
  for (const auto& entry : open) PostClose(entry.first, entry.second);
}

void TabReportMgr::PostClose(KvContain* contain, DWORD open_tick) {
  const std::wstring key = GetReportKey(contain);
  if (key.empty()) return;
  // Unsigned 32-bit: a tick counter that wrapped since the start still
  // gives the right duration.
  const DWORD elapsed = Now() - open_tick;
  if (MxrDataReport* reporter = Reporter()) {
    // Widened only after the 32-bit subtraction: a start at 0xFFFFFFF0 and a close at 0x10 give 32
    // ms, where widened operands would give a huge number.
    reporter->PostEvent(L"Tabbar/Close/" + key, L"标签栏/关闭/" + key,
                        static_cast<unsigned long long>(elapsed));
  }
}

std::wstring TabReportMgr::GetReportKey(KvContain* contain) {
  if (!contain) return std::wstring();
  DM::DMSmartPtrT<KvTabInfo> info = contain->GetTabInfo();
  if (!info || !info->m_pWebData) return std::wstring();
  KvWebData* web = info->m_pWebData.get();
  if (web->m_bIsGame) {
    std::wstring game_id, server_id;
    // A game tab without game data still gets the non-empty key "openGame//" and is therefore
    // reported.
    if (web->m_pGameData) {
      game_id = web->m_pGameData->m_strGameId;
      server_id = web->m_pGameData->m_strServerId;
    }
    return L"openGame/" + game_id + L"/" + server_id;
  }
  const std::wstring url = web->m_pPageData ? web->m_pPageData->m_strUrl : std::wstring();
  std::wstring game, server;
  if (IsPageRedirectUrl(url) && ParseGameServer(url, game, server)) {
    return L"openActivity/" + game + L"/" + server;
  }
  return UrlToKey(url);
}

bool TabReportMgr::IsPageRedirectUrl(const std::wstring& url) {
  KvMainImpl* impl = Impl();
  if (!impl || !impl->m_pCfgMgr) return false;
  const std::wstring redirect = impl->m_pCfgMgr->GetUrl(L"page_redirect");
  // An empty template would be "contained" in every address.
  return !redirect.empty() && url.find(redirect) != std::wstring::npos;
}

bool TabReportMgr::ParseGameServer(const std::wstring& url, std::wstring& game, std::wstring& server) {
  std::wstring g, s;
  // Locals keep the caller's strings untouched when only the first marker is found. A marker with
  // an empty value counts as found.
  if (!QueryValue(url, L"game=", g) || !QueryValue(url, L"server=", s)) return false;
  game = std::move(g);
  server = std::move(s);
  return true;
}

std::wstring TabReportMgr::UrlToKey(const std::wstring& url) {
  std::wstring key = url;
  if (StartsWith(key, L"http://")) key.erase(0, 7);
  if (StartsWith(key, L"https://")) key.erase(0, 8);
  const size_t query = key.find(L'?');
  if (query != std::wstring::npos) key.erase(query);
  if (!key.empty() && key.back() == L'/') key.pop_back();
  for (wchar_t& c : key) {
    if (c == L'/') c = L'_';
  }
  return key;
}

void TabReportMgr::SetTickSourceForTesting(std::function<DWORD()> source) {
  g_tick_source = std::move(source);
}

MxrDataReport* TabReportMgr::Reporter() {
  KvMainImpl* impl = Impl();
  return impl ? impl->GetDataReport() : nullptr;
}

DWORD TabReportMgr::Now() { return g_tick_source ? g_tick_source() : GetTickCount(); }
