#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "Bundle.h"
#include "CArray.h"
#include "DMSmartPtrT.h"
#include "DMXmlNode.h"
#include "DUIAccel.h"
#include "DUIWindow.h"
#include "IDMReg.h"
#include "KvExport.h"

class KvTabInfo;
class KvTickClock;
class KvXmlMsg;

// The page proxy of one tab: the control that stands for the tab's web page
// inside its tab page. It draws nothing of the page; the page host (a
// separate module) renders it, and the proxy drives the host with the
// events of KvPageHostEvents.h, each carrying the tab's page node under
// "XML". The proxy owns that node (the first child of its own XML message)
// and a reference to the tab's record.
//
// Lifecycle of the page in the host, as the proxy sees it:
// - not started: a silent tab waits for its first show to start;
// - running: the host took the last start ("DMCODE" answered 0);
// - stopped: a start was not taken; the monitor sweep, a refresh, the first
//   show or a later failure start it again;
// - given up: too many failures in a short time; only a refresh (or a
//   failure after the hold-off) starts it again;
// - closed: WM_DESTROY ended the page in the host.
//
// Failure recovery: a failure report from the host restarts the page, at
// most three times in a window of 120 s counted from the first failure; the
// fourth gives up and holds off until 120 s after the give-up, during which
// every failure gives up at once. A refresh of a game page restarts it at
// most once per 3 s. Times come from a 64-bit millisecond clock
// (KvTickClock), so the rules keep working after 49.7 days of uptime.
//
// The start handshake relies on the page host taking "GSEVT_CONTAIN_RUNPARAMS"
// synchronously (EventGlobal::connectEvent) and answering in the same
// payload. Nothing the proxy logs or reports carries the cookie or a URL's
// query (where tickets travel).
//
// UI thread only. The page host's answers reach it through the tab
// manager's UI-thread handlers; it has no lock.
class KV_EXPORT KvContain : public DM::DUIWindow, public DM::IDMAccelHandler {
  DMDECLARE_CLASS_NAME(DM::DUIWindow, L"KvContain", DM::DMREG_Window)
 public:
  // name is the root name of the proxy's XML message ("Contain" when the
  // framework creates it).
  explicit KvContain(const std::wstring& name);
  ~KvContain() override;
  KvContain(const KvContain&) = delete;
  KvContain& operator=(const KvContain&) = delete;

  // ---- set-up --------------------------------------------------------------
  // Copies node as the page node (replacing an earlier one), keeps info, takes
  // the node's "BMUTE" as the sound state, and either waits for the first
  // show (silent) or starts the page now. A sub-tab page ("BSUBTAB" non-zero)
  // registers for F5 with its host window's accelerators. Always true.
  bool InitXmlAndTabInfo(DM::DMXmlNode& node, DM::DMSmartPtrT<KvTabInfo> info, bool silent);
  // After the game list changed the tab's record: writes the record's
  // "SERVERID", "TAGS" and "TITLE" into the page node and tells the host the
  // previous tag (GSEVT_CONTAIN_UPDATETAGS). Nothing without a page node or
  // with an empty info.
  void UpdateXml(DM::DMSmartPtrT<KvTabInfo>& info);
  // The base's children; a child "clearcache" opens the cache-clearing
  // window when clicked.
  DM::DMCode DV_CreateChildWnds(DM::DMXmlNode& XmlNode) override;
  DM::DMCode OnClickClearCache(DM::DMEventArgs* pEvt);

  // ---- events to the page host ------------------------------------------------
  // Starts the page: true when the host took it. Posts the tab-open usage
  // report after every attempt.
  bool Fire_RunParams(bool restore, bool createNew);
  void Fire_OnShow(bool show);
  void Fire_Exit();
  void Fire_Refresh();
  void Fire_Foucs();
  void Forward();
  void Backward();
  // rect in the host window's client coordinates; applyPadding takes the
  // padding off it first.
  void Fire_SetWndRect(CRect rect, bool applyPadding);
  // The seven hot keys, or one (note the order: virtual key, then modifiers).
  void Fire_HotKey();
  void Fire_HotKey(int index, WORD virtualKey, WORD modifiers);
  void Fire_UpdateTags(std::wstring oldTag);
  // The host calls the page's function of that name; the text is never run
  // as script. False (nothing sent, a log line) unless function is a name:
  // letters, digits, "_" and ".", at most 256 characters.
  bool Fire_ExecScriptFun(const wchar_t* function, DM::CArray<const wchar_t*>& args);
  // Fire_ExecScriptFun's answer; result is left untouched (no value comes
  // back from the host).
  bool OnExecuteScriptFuntion(const wchar_t* function, DM::CArray<const wchar_t*>& args,
                              wchar_t* result, int resultLength);
  void UpdateParams(const wchar_t* paramType, DM::CArray<const wchar_t*>& values);
  // Only while a user is logged in.
  void UpdateAccount();
  // Navigates when url differs from the page's "URL" other than in letter
  // case; null does nothing.
  void SetUrl(const wchar_t* url);
  void OnMute();
  void OnSpeedTool(int speed);

  // ---- window side ---------------------------------------------------------------
  // The text of the child static "tips", when there is one.
  void SetTips(const wchar_t* text);
  // Insets taken off the proxy's rectangle for the page; a change sends the
  // rectangle again.
  void SetPadding(CRect& padding);
  // While running: the page covers the screen's work area, or goes back to
  // the proxy's rectangle.
  void SetFullScreen(bool full);
  bool OnAccelPressed(const DM::DUIAccel& accel) override;

  // ---- answers of the page host (through the tab manager) ---------------------------
  // Refresh command (main window, side bar, F5, tab manager): a page is
  // reloaded; a game page, or any page after a give-up, is restarted (at
  // most once per 3 s). True when something was sent.
  bool OnRefresh();
  // Monitor sweep: restarts the page when it is stopped. True when it
  // restarted it.
  bool OnMonitor();
  // The host lost the page: restart, or give up (false).
  bool OnException();
  // The host has the page back: the recovery report when a failure was
  // reported.
  bool OnExceptionRestore();
  // The page's renderer crashed: the next failure is reported as a crash.
  bool OnRenderCrash();

  DM_BEGIN_MSG_MAP()
    MSG_WM_SHOWWINDOW(OnShowWindow)
    MSG_WM_SIZE(OnSize)
    MSG_WM_DESTROY(OnDestroy)
    DM_CHAIN_MSG_MAP(DM::DUIWindow)
  DM_END_MSG_MAP()

  // ---- state -----------------------------------------------------------------------
  DM::DMXmlNode GetPageNode() const;
  DM::DMSmartPtrT<KvTabInfo> GetTabInfo() const;
  bool IsRunning() const { return m_bRunning; }
  bool IsPendingFirstShow() const { return m_bPendingFirstShow; }
  bool IsGivenUp() const { return m_bGivenUp; }
  bool IsFailureReported() const { return m_bFailureReported; }
  bool IsRenderCrashSeen() const { return m_bRenderCrashSeen; }
  bool IsMuted() const { return m_bMuted; }
  bool IsSubTab() const;
  int GetFailureCount() const { return m_nFailureCount; }
  CRect GetPadding() const { return m_rcPadding; }
  DWORD GetRefreshAccel() const { return m_dwRefreshAccel; }

  // Set by the tab manager from GSEVT_TAB_COMMANDSTATECHANGE (COMMAND 1 and 2).
  bool m_bCanGoForward = false;
  bool m_bCanGoBack = false;
  // Set by the central event hub (GSEVT_TAB_BINDACCOUNTWNDONCLOSE); read by
  // the tab manager's closing prompts.
  bool m_bBindAccountOnClose = false;
  // Set by the central event hub (GSEVT_TAB_OPENGAMEFAIL): a refresh of this
  // game page reloads it instead of restarting it.
  bool m_bOpenGameFail = false;

  // Tests: the clock the time rules read (null restores the system clock).
  void SetTickClockForTesting(KvTickClock* clock);

  // GetTickCount() when the proxy was made: the key tool's guide waits for
  // a page that has been open long enough.
  DWORD GetCreateTick() const { return m_dwCreateTick; }

 protected:
  // Handlers leave the messages unhandled: the base shows, lays out and
  // destroys as usual.
  void OnShowWindow(BOOL bShow, UINT nStatus);
  void OnSize(UINT nType, CSize size);
  void OnDestroy();

 private:
  // A payload holding the page node under "XML".
  Bundle NewPayload() const;
  void Send(const char* event, Bundle& payload);
  void SendPlain(const char* event);
  CRect OwnRect();
  // After an accepted restart: the hot keys, visibility and rectangle.
  void AfterRestart();
  uint64_t Now() const;
  void UnregisterAccel();

  // The tab record's fields that reports and log lines use.
  bool IsGameTab() const;
  // The game id of a game page, else the tab's tag.
  std::wstring ReportId() const;
  std::wstring RecordTag() const;
  std::wstring RecordUrl() const;
  // One crash-family line to the log (level 4) and the debug output.
  void LogCrash(const wchar_t* game_form, const wchar_t* page_form);
  void Report(const wchar_t* key_form, const wchar_t* label_form);

  std::unique_ptr<KvXmlMsg> m_pMsg;
  DM::DMSmartPtrT<KvTabInfo> m_pTabInfo;
  bool m_bRunning = false;
  bool m_bPendingFirstShow = false;
  bool m_bGivenUp = false;
  bool m_bFailureReported = false;
  uint64_t m_ullLastRestartTick = 0;
  uint64_t m_ullFailureWindowStart = 0;
  int m_nFailureCount = 0;
  DWORD m_dwRefreshAccel = 0;
  bool m_bMuted = false;
  CRect m_rcPadding;
  bool m_bRenderCrashSeen = false;

  KvTickClock* m_pClock;
  const DWORD m_dwCreateTick = GetTickCount();
  // The host window whose accelerators hold the F5 registration, if any.
  HWND m_hAccelHost = nullptr;
};

// The page proxy is made with its name, not with a default constructor.
template <>
inline void* DM::DMRegHelperT<KvContain>::CreateObject() const {
  return static_cast<void*>(new (std::nothrow) KvContain(L"Contain"));
}
