#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "DMBase.h"
#include "DMLock.h"
#include "KvExport.h"
#include "Linkwire.h"
#include "SidePackageUpdater.h"

class Bundle;
class EventSender;

// One micro-client game the hall started, as the toolbar hears of it.
struct McGameInfo {
  std::wstring exePath;
  std::wstring gameId;
  std::wstring gameName;
  std::wstring serverId;
  std::wstring passport;
  DWORD processId = 0;
};

// The game toolbar hoverdeck.exe that floats over micro-client games, and
// its IPC link (type 122).
//
// The manager keeps the toolbar's package installed (checked at the first
// login, SidePackageUpdater with hoverdeck.xml and hoverdeckconfig.xml),
// starts the program from the package folder with "-server -uid -oemid
// -handle" at every login with a ready package and after a successful
// download (whether or not a toolbar runs already: the program itself ends
// when its mutex "qnhoverdeck-<uid>-<edition>" is held), and talks to it over
// Linkwire with JSON frames {"message_id","content"}: 0x30001..0x3000c from
// the toolbar, 0x40001..0x4000c to it.
//
// Games. OnNewMCGame sends a game (0x40002) at once when the toolbar runs;
// one that runs but has not reported its endpoint yet gets nothing (the
// send is dropped and the game is not queued). While no toolbar runs the
// game waits in the pending list (locked) and goes out, in start order,
// after 0x40001 once the toolbar reports ready. A ready message whose
// content is no endpoint id (empty, or no number) sends nothing and leaves
// the list as it is, so no game is lost to it.
//
// Contents. The contents are the toolbar's formats, spacing included; every
// text inserted into them (cookie, game id and name, server id, tab id,
// state, process tree) is JSON-escaped (JsonEscape), so a quote or a
// backslash stays inside its string and can't add members.
//
// Peers. The link takes messages from, and sends to, only the toolbar
// processes this manager started (their handles are kept by the endpoints,
// so a pid can't be reused). A frame that is no JSON object with an integer
// "message_id" is logged without content and ignored.
//
// Threads. The public operations, the event handlers and Uninit run on the
// UI thread. OnRecv and the handlers of the toolbar's requests run on the
// link's receive thread, where they only fire events, post usage reports
// and record the endpoint id; the answer to a ready message (0x40001 and
// the pending games, which ask the micro-client and key-tool managers) is
// handed to the UI thread through "GSEVT_HOVERDECK_STARTREADY". Lock order:
// the pending-list lock before the send lock; no event is fired under
// either.
class KV_EXPORT HoverdeckMgr : public DM::DMBase, public ILinkwireCallBack {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"HoverdeckMgr", 122)
 public:
  HoverdeckMgr();
  ~HoverdeckMgr() override;
  HoverdeckMgr(const HoverdeckMgr&) = delete;
  HoverdeckMgr& operator=(const HoverdeckMgr&) = delete;

  // Login: the package check (first login only), goodbye (0x40007) to the
  // previous login's toolbar when it runs, the new user id, the server
  // opened (false when it can't be: nothing is started), then the program
  // started when the package is ready.
  bool InitWithTzUid(const std::wstring& uid);
  // A micro-client game was started (suspended, hooked, not yet resumed).
  void OnNewMCGame(const std::wstring& exePath, const std::wstring& gameId, const std::wstring& gameName,
                   const std::wstring& serverId, const std::wstring& passport, DWORD processId);
  // A game to open already runs: 0x4000c {"dwPid"} to the toolbar.
  void NotifyGameRunning(DWORD processId);
  // Starts the program when the package is ready.
  void RunProcessIfMcGameOpened();
  // Shut-down: the pending list emptied, events removed, both endpoints
  // closed and freed, a pending package download stopped. Nothing is sent.
  void Uninit();

  // Applies the package update rule and starts the download when needed;
  // a current package is ready at once. The completion event is
  // "GSEVT_HOVERDECK_DOWNLOAD_FINISH".
  void CheckAndDownloadPackage();
  bool IsPackageReady() const { return m_bPackageReady; }

  bool InitIPCServer();
  void StopIPCServer();
  void StopIPCClient();
  // Drops the message silently while the toolbar has not reported.
  void SendMsgToHoverdeck(int messageId, const std::wstring& content);
  bool CreateHoverdeckProcess();
  bool IsHoverdeckRunning();

  void OnRecv(const char* data, int length) override;

  // Tests.
  SidePackageUpdater& GetPackageForTesting() { return m_package; }
  int GetPeerIdForTesting() const { return m_nPeerId.load(); }
  const std::wstring& GetServerIdForTesting() const { return m_strServerId; }
  std::vector<McGameInfo> GetPendingGamesForTesting();
  // The process of the last toolbar started; null before the first.
  HANDLE GetToolbarProcessForTesting() const { return m_hToolbar; }
  // Tests: what the key tool answers for a game and for its macros (null:
  // the key-tool manager's answer).
  void SetKeyToolForTesting(std::function<bool(const std::wstring&)> isMarocGame,
                            std::function<bool()> isMarocRunning) {
    m_isMarocGame = std::move(isMarocGame);
    m_isMarocRunning = std::move(isMarocRunning);
  }

 private:
  void IPCHandler(int messageId, const std::wstring& content);
  void OnMsgHoverdeckToTzGameStartReady(const std::wstring& content);
  void OnMsgHoverdeckToTzGameNewTab(const std::wstring& content);
  void OnMsgHoverdeckToTzGameCustom(const std::wstring& content);
  void OnMsgHoverdeckToTzGamePayPage(const std::wstring& content);
  void SendMsg_NewMCGame(const McGameInfo& info);
  bool IsMarocGame(const std::wstring& gameId);
  bool IsMarocRunning();

  bool slotDownLoadComplete(EventSender* sender, Bundle& data);
  bool slotKeyToolStateUpdate(EventSender* sender, Bundle& data);
  bool slotSetMute(EventSender* sender, Bundle& data);
  bool slotMcGameExit(EventSender* sender, Bundle& data);
  bool slotProcessTreeChange(EventSender* sender, Bundle& data);
  bool slotLoginSuccess(EventSender* sender, Bundle& data);
  bool slotStartReady(EventSender* sender, Bundle& data);
  static std::wstring OemId();

  DM::DMLock m_pendingLock;  // the pending list and the ready answers due
  std::vector<McGameInfo> m_pending;
  int m_nReadyDue = 0;
  bool m_bPackageReady = false;
  bool m_bPackageChecked = false;
  std::wstring m_strUid;
  ILinkwire* m_pServer = nullptr;
  ILinkwire* m_pClient = nullptr;
  std::wstring m_strServerId;
  std::atomic<int> m_nPeerId{0};
  DM::DMLock m_sendLock;
  SidePackageUpdater m_package{kHoverdeckPackage};
  HANDLE m_hToolbar = nullptr;
  std::function<bool(const std::wstring&)> m_isMarocGame;
  std::function<bool()> m_isMarocRunning;
};
