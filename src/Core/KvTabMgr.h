#pragma once
#include <map>
#include <string>
#include <vector>

#include "Bundle.h"
#include "CArray.h"
#include "DMLock.h"
#include "DMSmartPtrT.h"
#include "DMXmlDocument.h"
#include "DMXmlNode.h"
#include "EventGlobal.h"
#include "HttpReqEx.h"
#include "ITabMgr.h"
#include "KvExport.h"
#include "KvMapT.h"
#include "UncloseGameLogic.h"

class GameNavBar;
class KvContain;
class KvTabCtrl;
class KvTabInfo;
namespace DM {
class DMEventArgs;
class DUIWindow;
}

// The tab manager (type 104): owns the tabs of the main window's two strips
// and turns every "open a game" and "open an address" request into a tab,
// or sends it where it belongs.
//
// Strips: "tab_main" holds the home tab (index 0, from the layout) and the
// game and page tabs this manager inserts; "tab_sub", inside the home tab,
// holds the tabs of the sub-tab configuration. Each inserted tab has a tab
// page, a page proxy and a record (KvTabInfo), filed under the tab's
// lower-cased tag in one of two maps, so tags match without regard to case;
// the page carries the lower-cased tag as window data "TAGS". A tag is the
// requester's "TAGS" or, without one, the URL. A second request for an open
// tag selects that tab instead.
//
// Requests arrive as bus events: "GSEVT_WEB_OPEN_GAME" (games),
// "GSEVT_WEB_OPEN_URL" and "GSEVT_WEB_NEWWINDOW3" (addresses), plus the
// page-host answers and home-page scripts (see ConnectEvents).
//
// Values that requesters and configuration supply (titles, icons, skins)
// are XML-escaped before they go into a tab layout, and the source values
// added to a game URL are URL-encoded, so neither can add markup or query
// fields.
//
// The latest-server lookup (a game requested without a server) asks the
// web service once; a "QUORIN" lookup that finds nothing is retried once
// as "GENERAL", and then the request is dropped with a log line. Every
// reply frees its pending entry, whatever its status.
//
// Threads: everything runs on the UI thread except OnCompleted (a service
// thread of the base library), which only reads its own pending entry and
// fires bus events. FindTabInfo holds the tab lock and may be called from
// any thread; the maps change on the UI thread under the same lock. The
// pending lookups have a lock of their own.
class KV_EXPORT KvTabMgr : public ITabMgr, public HttpReqEx::CompleteCallback {
  DMDECLARE_CLASS_NAME(ITabMgr, L"KvTabMgr", 104)
 public:
  KvTabMgr();
  ~KvTabMgr() override;
  KvTabMgr(const KvTabMgr&) = delete;
  KvTabMgr& operator=(const KvTabMgr&) = delete;

  // Binds to the main window's strips and navigation bar, subscribes the
  // strip handlers, starts the sub-tab configuration, loads the sub tabs
  // and connects the bus events. Always true.
  bool Init();
  // Ends the sub-tab configuration, removes the bus connections, frees the
  // pending lookups and (while the window exists) unsubscribes from the
  // strips. Always true.
  bool Uninit();

  void FindTabInfo(DM::DMSmartPtrT<KvTabInfo>& out, std::wstring tag, int where) override;
  // Bit 1: every sub tab's page is told whether its proxy is on screen
  // (its parents included); bit 2: the same for the main tabs.
  void NotifyTabsVisibility(int which) override;

  // ---- page services -----------------------------------------------------------
  // The sub tab's page gets the login fields, then the cookie through its
  // script function "SetCookies". An empty cookie changes nothing.
  void SetCookies(std::wstring tag, const std::wstring& cookie);
  // A named list of values for the home page (the first configured sub tab).
  void UpdateHomeParams(std::wstring name, DM::CArray<const wchar_t*>& values);
  // The game shown by the current main tab (its catalogue name, empty for
  // a page) to the game-SDK host; nothing without a current main tab.
  void NotifyCurrentGameToSdk();
  // Deletes the selected main tab and selects the home tab. False (nothing
  // closed) with fewer than two main tabs, while the home tab itself is
  // selected, or when the deletion was cancelled.
  bool CloseCurrentMainTab();
  // Runs the home page's "openNewActivity" and remembers that the guide
  // was offered ("UserGuide"/"Show").
  void OpenNewUserGuide();

  // ---- guest-mode prompts ----------------------------------------------------------
  // Before the login window opens: false in allow vetoes it. Left as it
  // was when no dialog could be shown.
  void ConfirmSwitchAccount(bool& allow);
  // In the exit confirmation chain: false in allow vetoes the exit. Left
  // as it was when no dialog could be shown.
  void ConfirmExitHall(bool& allow);
  // The dialogs of those prompts. Each answers the dialog's end code: the
  // bind-account dialog 0 closed, 1 first button, 2 second button; the
  // confirm window 1 OK, 2 cancel, 0 closed; -1 when no dialog was shown.
  class Prompts {
   public:
    virtual ~Prompts() = default;
    virtual int BindAccount(const std::wstring& pos, const std::wstring& font,
                            const std::wstring& text, const std::wstring& btn1,
                            const std::wstring& btn2);
    virtual int Confirm(const std::wstring& text);
  };
  // Tests: scripted dialogs (null restores the real ones). The caller keeps
  // ownership.
  void SetPromptsForTesting(Prompts* prompts) { m_pPromptsForTesting = prompts; }

  // ---- exit --------------------------------------------------------------------------
  // The exit path's save of the game tabs left open (reopened after the
  // next login). False when the settings could not be written.
  bool SaveUncloseGames();

  // Rebuilds "tab_sub" from the sub-tab configuration; selects tab 0.
  void LoadSubTabs();
  // One sub tab from an item element ("TAGS", "URL", "ITEMSKIN", "ITEMSIZE")
  // at index (-1 appends). False when the item has neither tag nor URL, a
  // sub tab with the tag exists, or the strip refused it.
  bool _InsertSubTab(DM::DMXmlNode& item, int index);
  // One main tab from a "Game" or "Page" element: its index; -1 without tag
  // and URL or when the strip refused it; -2 when the tag is open already
  // (that tab is then selected). Never selects a new tab.
  int _InsertMainTab(DM::DMXmlNode& node);
  // The 22 bus connections. Always true.
  bool ConnectEvents();

  // ---- opening games ----------------------------------------------------------
  bool slotWebOpenGame(EventSender* sender, Bundle& request);
  // Asks the web service for the game's latest server; the reply opens the
  // game again with "SERVERID" set.
  void GetGameLatestServerId(Bundle request, bool retryGeneral);
  void OnCompleted(HttpReqEx* request) override;
  // The games named on the command line ("-gameid").
  void OpenCmdLineGame();
  // A page-redirect page for a game and server, as a page tab.
  void OpenRedirectPage(std::wstring gameId, std::wstring serverId, bool silent);

  // ---- opening pages ------------------------------------------------------------
  bool slotWebOpenUrl(EventSender* sender, Bundle& request);
  bool slotWebNewWindow3(EventSender* sender, Bundle& data);
  bool slotHomeExecJs(EventSender* sender, Bundle& data);
  bool slotContainDocComplete(EventSender* sender, Bundle& data);

  // ---- page services, catalogue and login reactions (UI thread) -------------
  bool slotTabUpdateTitle(EventSender* sender, Bundle& data);
  bool slotTabCommandStateChange(EventSender* sender, Bundle& data);
  bool slotGameListUpdate(EventSender* sender, Bundle& data);
  bool slotContainOnMonitor(EventSender* sender, Bundle& data);
  bool slotContainException(EventSender* sender, Bundle& data);
  bool slotContainExceptionRestore(EventSender* sender, Bundle& data);
  bool slotTabRefresh(EventSender* sender, Bundle& data);
  bool slotGameIconUpdated(EventSender* sender, Bundle& data);
  bool slotContainExit(EventSender* sender, Bundle& data);
  bool slotSubTabConfigUpdated(EventSender* sender, Bundle& data);
  bool slotSelMainTab(EventSender* sender, Bundle& data);
  bool slotSelSubTab(EventSender* sender, Bundle& data);
  bool slotLoginSuccess(EventSender* sender, Bundle& data);
  bool slotPageLoadSuccess(EventSender* sender, Bundle& data);
  bool slotNotifyTzCurrentGame(EventSender* sender, Bundle& data);
  bool slotRecvRenderCrash(EventSender* sender, Bundle& data);
  // The retry of a latest-server lookup, moved to the UI thread.
  bool slotLatestServerRetry(EventSender* sender, Bundle& data);

  // ---- strip handlers ------------------------------------------------------------
  DM::DMCode OnTabSubDel(DM::DMEventArgs* pEvt);
  DM::DMCode OnTabMainDel(DM::DMEventArgs* pEvt);
  DM::DMCode OnTabMainDeling(DM::DMEventArgs* pEvt);
  DM::DMCode OnTabMainSelChanged(DM::DMEventArgs* pEvt);
  DM::DMCode OnTabSubSelChanged(DM::DMEventArgs* pEvt);

  KvTabCtrl* GetMainTab() const { return m_pTabMain; }
  KvTabCtrl* GetSubTab() const { return m_pTabSub; }
  // The home page's tag (the first item of the sub-tab list).
  std::wstring GetHomeTag() const;
  bool IsHomePageReady() const { return m_bHomePageReady; }
  bool IsUserGuidePending() const { return m_bUserGuidePending; }
  // Home-page scripts wait (in order) until the home page has loaded; at
  // most this many, the oldest dropped first.
  static constexpr size_t kMaxPendingHomeScripts = 64;
  size_t GetPendingHomeScriptCount() const { return m_vecHomeScripts.size(); }
  size_t GetPendingLatestServerCount();
  // The games left open: saved through it at exit, reopened after a login.
  UncloseGameLogic& GetUncloseGameLogic() { return m_uncloseLogic; }
  // The records of the main tabs, in map order (lower-cased tag).
  std::vector<DM::DMSmartPtrT<KvTabInfo>> GetMainTabInfos();

 private:
  using TabMap = KVBASE::KvMapT<std::wstring, DM::DMSmartPtrT<KvTabInfo>>;

  void RemoveByPage(TabMap& map, DM::DUIWindow* page);
  void FreePendingRequests();
  // The tab page at index and its page proxy (its first child).
  static KvContain* ProxyOf(DM::DUIWindow* page);
  // The page proxy of the tab with that tag; null when none.
  KvContain* ProxyByTag(const std::wstring& tag, int where);
  Prompts& CurrentPrompts();
  // A main tab's record counts as a running game / a page that asked for
  // the bind prompt on close.
  static bool IsRunningGame(const DM::DMSmartPtrT<KvTabInfo>& info);
  static bool IsBindOnClosePage(const DM::DMSmartPtrT<KvTabInfo>& info);

  KvTabCtrl* m_pTabMain = nullptr;
  KvTabCtrl* m_pTabSub = nullptr;
  GameNavBar* m_pGameNavBar = nullptr;
  UncloseGameLogic m_uncloseLogic;
  TabMap m_mapSubTabs;
  TabMap m_mapMainTabs;
  DM::DMLock m_lock;
  std::map<HttpReqEx*, Bundle> m_mapLatestServerReqs;
  DM::DMLock m_reqLock;
  bool m_bUserGuidePending = false;
  std::vector<std::wstring> m_vecHomeScripts;
  bool m_bHomePageReady = false;
  bool m_bInit = false;
  Prompts* m_pPromptsForTesting = nullptr;
};
