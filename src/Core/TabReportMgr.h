#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "DMBase.h"
#include "KvExport.h"

class KvContain;
class MxrDataReport;

// The tab usage reports (type 127): three events per tab page, so that the
// reports count games per game and server and pages per address.
//   "Tabbar/Open/<key>"   every time the page proxy starts its page;
//   "Tabbar/Load/<key>"   the first completed document of the tab, with the
//                         load time the page host measured;
//   "Tabbar/Close/<key>"  when the proxy goes, with the milliseconds since
//                         its last start.
// The key comes from the tab's record (GetReportKey). Reports go through
// the hall's usage reporter and are fire-and-forget; a proxy without a tab
// record gets none.
//
// The manager keeps raw proxy pointers as map keys and never calls through
// a pointer it was not handed in the same call, except in ReportCloseAll:
// every proxy that reported an open must therefore report its close (the
// proxy does so in WM_DESTROY) or still be alive when ReportCloseAll runs
// (the main window's final exit step, before the windows go).
//
// UI thread only: every caller is a page-proxy or tab-manager operation on
// the UI thread; the map and set carry no lock.
class KV_EXPORT TabReportMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"TabReportMgr", 127)
 public:
  TabReportMgr();
  ~TabReportMgr() override;
  TabReportMgr(const TabReportMgr&) = delete;
  TabReportMgr& operator=(const TabReportMgr&) = delete;

  // Nothing to set up or tear down (start-up and shut-down call them).
  void Init();
  void Uninit();

  // The proxy started (or restarted) its page: posts the open report and
  // measures from now on, replacing an earlier start.
  void ReportOpen(KvContain* contain);
  // The first completed document of the tab, load_time the page host's
  // TICK value. Later loads of the same tab post nothing.
  void ReportLoad(KvContain* contain, unsigned long long load_time);
  // The proxy goes: posts the close report with the time since its last
  // start and forgets the proxy. Nothing is posted for a proxy that never
  // started its page.
  void ReportClose(KvContain* contain);
  // Exit: the close report of every proxy still measured, in map order;
  // then nothing is measured any more.
  void ReportCloseAll();

  // The report key of the tab: "openGame/<game id>/<server id>" for a game,
  // "openActivity/<game>/<server>" for a page-redirect page whose query
  // names both, else UrlToKey of the page's address. Empty (no report) for
  // a proxy without a tab record or a page without an address.
  std::wstring GetReportKey(KvContain* contain);
  // Whether url contains the whole page-redirect template of the
  // configuration table ("page_redirect"). False while the table has no
  // such entry.
  bool IsPageRedirectUrl(const std::wstring& url);
  // The values of "game=" and "server=" (each the first occurrence, up to
  // the next "&" or the end of the URL). False when either marker is
  // missing; game and server are then left as they were.
  static bool ParseGameServer(const std::wstring& url, std::wstring& game, std::wstring& server);
  // A page URL as a report key: without a leading "http://" and then
  // "https://" (exact letters), without the query, without one trailing
  // "/", every other "/" turned into "_".
  static std::wstring UrlToKey(const std::wstring& url);

  // What is being measured (for tests and diagnostics).
  bool IsMeasuring(KvContain* contain) const { return m_mapOpenTicks.count(contain) != 0; }
  bool IsLoadReported(KvContain* contain) const { return m_setLoadReported.count(contain) != 0; }
  size_t GetMeasuredCount() const { return m_mapOpenTicks.size(); }

  // Tests: the tick counter the durations are measured with (null restores
  // GetTickCount).
  static void SetTickSourceForTesting(std::function<DWORD()> source);

 private:
  void PostClose(KvContain* contain, DWORD open_tick);
  static MxrDataReport* Reporter();
  static DWORD Now();

  // Ordered by address, which on this 32-bit module is the unsigned 32-bit
  // value of the pointer.
  std::map<KvContain*, DWORD> m_mapOpenTicks;
  std::set<KvContain*> m_setLoadReported;
};
