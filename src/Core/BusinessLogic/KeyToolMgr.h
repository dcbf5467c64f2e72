#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DMBase.h"
#include "DMLock.h"
#include "DMSmartPtrT.h"
#include "HttpReqEx.h"
#include "KeyToolGuideLogic.h"
#include "KvExport.h"
#include "Linkwire.h"
#include "SidePackageUpdater.h"

class Bundle;
class EventSender;
class KeyToolExitDlg;
class KeyToolLoadingWindow;

// The key-macro tool rirerarev.exe and its IPC link (type 124).
//
// The manager keeps the list of games that support the tool (fetched once
// per run from "urlMarocGameList" after the first login), installs the
// tool's package on demand (SidePackageUpdater with keytool.xml and
// keytoolconfig.xml), starts the program with "-server -uid -oemid -handle"
// and talks to it over Linkwire with JSON frames {"message_id","content"}:
// 0x10001..0x10006 from the tool, 0x20001..0x20008 to it. It owns the
// guide logic, the loading window and the exit dialog.
//
// Contents. The JSON texts that travel inside "content" (0x20001, 0x20002,
// 0x20008) are built by the JSON writer, so a quote or a backslash in a
// cookie, a game name or a code stays inside its string; plain values come
// out as the compact formats give them.
//
// Peers. The link takes messages from, and sends to, only the tool process
// this manager started (its handle is kept, so its pid can't be reused).
// A frame that is no JSON object with an integer "message_id" is logged
// without content and ignored.
//
// Package. A download that can't start (keytool.xml names no package, or a
// file name that is no plain name) ends at once with the finish event and
// "success" 0: the loading window hides, "KeyTool/ToolDownload/fail" is
// posted, and the next StartKeyTool tries again.
//
// Threads. The operations of the public interface, the event handlers, the
// loading window and the exit dialog run on the UI thread. OnRecv and the
// handlers of the tool's messages run on the link's receive thread (the
// code request of 0x10006 asks the account service there); the package's
// completion on the download thread; the game list's completion on a
// request thread, which fills the list under the lock. The tool id and the
// macros-running flag are atomics; the pending game and tab, the list and
// every send are under the one lock.
class KV_EXPORT KeyToolMgr : public DM::DMBase, public ILinkwireCallBack, public HttpReqEx::CompleteCallback {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"KeyToolMgr", 124)
 public:
  KeyToolMgr();
  ~KeyToolMgr() override;
  KeyToolMgr(const KeyToolMgr&) = delete;
  KeyToolMgr& operator=(const KeyToolMgr&) = delete;

  // Opens the tool for a game tab: false within 1000 ms of the last call
  // that passed (an empty id still takes that window) or with an empty id;
  // else the package is installed behind the loading window, or the running
  // tool is told (0x20002), or the program is started; true.
  bool StartKeyTool(const std::wstring& gameId, const std::wstring& tabId);
  bool IsMarocGame(const std::wstring& gameId);
  bool IsMarocRunning() const { return m_bMacrosRunning.load(); }
  bool IsKeyToolRunning();
  void HideKeyTool(const wchar_t* tabId);
  void NotifyTabClosed(const std::wstring& tabId);
  // The first link of the exit confirmation. With macro tasks running the
  // exit dialog decides what the tool is told, and the hall stays open
  // whatever the answer (bExit false); else the tool is closed and bExit
  // stays as it was.
  void QueryExit(bool& bExit);
  bool InitWithUid(const std::wstring& uid);
  void Uninit();

  // The package update rule, and the download of the package (one at a
  // time); the completion event is "GSEVT_KEYTOOL_DOWNLOAD_FINISH".
  bool NeedUpdate() { return m_package.NeedUpdate(); }
  bool DownLoadKeyTool();
  bool CreateKeyToolProcess();
  std::wstring BuildCmdLine();
  bool InitIPCServer();
  void StopIPCServer();
  void StopIPCClient();
  bool SendMsgToKeyTool(int id, const std::wstring& content);
  void CloseKeyTool();
  void FetchMarocGameList();
  void ShowLoadingWindow();
  void HideLoadingWindow();

  // ILinkwireCallBack: one frame of the tool.
  void OnRecv(const char* data, int length) override;
  // HttpReqEx::CompleteCallback: the supported-game list.
  void OnCompleted(HttpReqEx* request) override;

  // The list from a reply body: "status" 200 and "data" an array of
  // {"gameId": string}; ids lower-cased and appended. False (list
  // unchanged) for anything else.
  bool ParseMarocGameList(const std::string& body);

  KeyToolGuideLogic& GetGuideLogic() { return m_guide; }
  KeyToolLoadingWindow* GetLoadingWindowForTesting() { return m_pLoadingWnd.get(); }
  SidePackageUpdater& GetPackageForTesting() { return m_package; }
  int GetToolIdForTesting() const { return m_nToolId.load(); }
  const std::wstring& GetServerIdForTesting() const { return m_strServerId; }
  std::vector<std::wstring> GetSupportedGamesForTesting();
  std::wstring GetPendingGameForTesting();
  // The exit dialog while it runs modally; null otherwise.
  KeyToolExitDlg* GetExitDialogForTesting() const { return m_pExitDlg; }
  // The process of the last tool started; null before the first.
  HANDLE GetToolProcessForTesting() const { return m_hTool; }
  // Tests: the millisecond tick the debounce reads (null: GetTickCount).
  void SetTickForTesting(std::function<DWORD()> tick) { m_tick = std::move(tick); }
  // Tests: runs in place of the modal exit dialog and answers its result
  // (null: the real dialog).
  void SetExitDialogForTesting(std::function<int()> dialog) { m_exitDialog = std::move(dialog); }
  // Tests of the exit chain: answer false (macro tasks running, the dialog
  // closed) or true (none running); and how often QueryExit was asked.
  void SetQueryExitAnswerForTesting(bool answer);
  int GetQueryExitCountForTesting() const { return m_nQueryExit; }

 private:
  bool slotDownLoadComplete(EventSender* sender, Bundle& data);
  bool slotLoginSuccess(EventSender* sender, Bundle& data);
  bool slotKeyToolShow(EventSender* sender, Bundle& data);
  bool slotGameListReturn(EventSender* sender, Bundle& data);
  void OnIPCMessage(int id, const std::wstring& content);
  void OnMsgKeyToolToTzGameStartReady(const std::wstring& content);
  void OnMsgKeyToolToTzGameStateChange(const std::wstring& content);
  void OnMsgKeyToolToTzGameReport(const std::wstring& content);
  void OnMsgKeyToolToTzGameRequireCode();
  // {"gid","gname","tabid"} of the pending game, "cookie" first when asked.
  std::wstring PendingGameContent(bool withCookie);
  int RunExitDialog();
  DWORD Now() const { return m_tick ? m_tick() : GetTickCount(); }
  static std::wstring OemId();
  static void Report(const std::wstring& key, const std::wstring& label);
  static void Report(const std::wstring& key, const std::wstring& label, unsigned long long value);

  KeyToolGuideLogic m_guide;
  DM::DMSmartPtrT<KeyToolLoadingWindow> m_pLoadingWnd;
  std::wstring m_strUid;
  std::wstring m_strPendingGameId;
  std::wstring m_strPendingTabId;
  ILinkwire* m_pServer = nullptr;
  ILinkwire* m_pClient = nullptr;
  std::wstring m_strServerId;
  std::atomic<int> m_nToolId{0};
  DWORD m_dwDownloadStart = 0;
  DWORD m_dwLastStart = 0;
  bool m_bStartTaken = false;  // a call has passed the debounce
  std::atomic<bool> m_bMacrosRunning{false};
  DM::DMLock m_lock;
  SidePackageUpdater m_package{kKeyToolPackage};
  PendingRequest m_request;  // the game-list request
  bool m_bListFetched = false;
  std::vector<std::wstring> m_vecGames;
  HANDLE m_hTool = nullptr;
  std::function<DWORD()> m_tick;
  std::function<int()> m_exitDialog;
  int m_nQueryExit = 0;
  KeyToolExitDlg* m_pExitDlg = nullptr;
};
