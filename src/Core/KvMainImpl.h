#pragma once
#include <memory>
#include <string>

#include "DMRefNum.h"
#include "DMSmartPtrT.h"
#include "GPlugin.h"
#include "KvExport.h"
#include "StartParams.h"
#include "UpdateController.h"

class AccountBigMgr;
class AccountManagedMgr;
class AccountSubMgr;
class AccountTrusteeMgr;
class CTrayIconWnd;
class CefResourceMgr;
class CommonConfigMgr;
class DumpReport;
class ExitPopWndMgr;
class GPopMgr;
class GameHistoryMgr;
class GameListMgr;
class GameNotifyMsgMgr;
class GamePluginMgr;
class HallNotifyMsgMgr;
class HornLogic;
class HornMountDataMgr;
class HotKeyMgr;
class HoverdeckMgr;
class KFClockMgr;
class KeyToolMgr;
class KvCfgMgr;
class KvDateReport;
class KvMainWnd;
class KvRegMgr;
class KvTabMgr;
class KvWork;
class MxrDataReport;
class MicroClientMgr;
class MountLogic;
class OnlineIconResMgr;
class QnWindowMgr;
class RealNameDetector;
class RemoteConfigMgr;
class ResPreloadMgr;
class RightBarMgr;
class SlotCenter;
class SpeedToolMgr;
class TabReportMgr;
class TaskCenterMgr;
class TaskClockMgr;
class TopAdMgr;
class UserConfigMgr;
class UserInfoMgr;
class VipRemindMgr;

// The implementation object behind KvMain. It holds every long-lived object
// of the module: one manager per type number, created through the
// object-type registry; the main window object, the pop-up hub, the tray
// window, the crash reporter, the task worker and the remote-configuration
// loader; the start parameters and the plug-in object.
//
// The rest of the module reads the members directly through
// KvMain::getSingletonPtr()->GetImpl(). Each manager member holds one
// reference to an object of the class it names (the registry's untyped
// object is taken as that class; a class the host registers for a type must
// therefore be that class or derive from it first). A member is empty while
// its object does not exist: before CreateManagers, for a type that has no
// class, and after ReleaseManagers.
//
// Threads: members are written only on the UI thread, in the start-up and
// shut-down phases (CreateManagers, ReleaseManagers, the destructor); worker
// threads of other subsystems may read them without a lock in between.
//
// Start-up (host's UI thread): InitPrepare binds the event bus, starts the
// log, creates every manager, parses the command line and refuses the start
// (false) when five halls run on the machine, when there is no "-uid" (the
// launcher is started with the same command line instead), or when a hall of
// the same edition and user runs. InitMain loads the resource pack "KvRes",
// creates and shows the main window, starts the managers and queues the four
// start-up tasks. Shut-down: UnInitMain stops the event bus, the task worker
// and the remote-configuration refresh (joining its thread) and shuts the
// managers down; UnInitPrepare releases everything and stops the base
// library's HTTP and download services. A refused start still goes through
// both shut-down phases.
class KV_EXPORT KvMainImpl : public DM::DMRefNum {
 public:
  KvMainImpl();
  ~KvMainImpl() override;
  KvMainImpl(const KvMainImpl&) = delete;
  KvMainImpl& operator=(const KvMainImpl&) = delete;

  bool InitPrepare();
  bool InitMain();
  bool UnInitMain();
  bool UnInitPrepare();

  // The start-up's steps (InitPrepare and InitMain run them in order).
  // Flash is not available on this platform, and no control is ever loaded
  // from a folder the user can write to: the crash report notes the missing
  // Flash and the start goes on. Always true.
  bool LoadFlashOcx();
  // True (after the refusal box was closed) when five or more halls run.
  bool IsInstanceLimitReached();
  // HKCU "Software\\morvik\\TzGame5" "szLastOemId" = oem_id, "0" when empty.
  void SaveLastOemId(std::wstring oem_id);
  // Loads "KvRes" and "global", creates the main window from "main",
  // initialises and centres it. False when any of it fails.
  bool LoadUI();
  // Title and window icons, size (by screen width, or as saved at the last
  // run), show, activate, the first paint, then "GSEVT_POP_LOGINWND". The
  // tray icon follows in InitMain, once the window is on screen. Always true.
  bool RunMainUI();
  // Starts the managers and queues the four start-up tasks. Always true.
  bool StartManagers();
  // The main window's own last set-up. False without a main window.
  bool StartMainWndWork();
  // Posts the eight start-up timings as usage reports.
  void ReportInitTimes();

  // Crash-report callback (the reporter's thread): a one-off report.
  static void OnCrash();
  // Updater callback: fires "GSEVT_UPDATE_INFO" with the id and progress.
  static void OnUpdateNotify(int id, int progress, void* context);

  // The hall's usage reporter, the one the usage-report facade (type 103)
  // owns; null before CreateManagers and after ReleaseManagers.
  MxrDataReport* GetDataReport() const;

  // The default main-window size for a screen width (1010x700 below 1280,
  // 1200x700 up to 1499, 1500x870 from 1500).
  static SIZE DefaultWindowSize(int screen_width);

  // Installs the plug-in (which registers the classes), then creates one
  // object per type through the registry with the type's default class, in
  // a fixed order of type numbers (99, 104, 103, 101, 102, 100, 107, 108,
  // 109, 114, 110 to 113, 115 to 122, 124, 128, 125 to 127, 129 to 131,
  // 123, 132 to 138), and then the pop-up hub, the main window object, the
  // tray window, the crash reporter, the task worker and the
  // remote-configuration loader. Each constructor runs here, so a manager's
  // constructor may rely only on managers created before it. A type without
  // a class leaves its member empty. Always true.
  bool CreateManagers();
  // Stops the remote-configuration refresh (joining its thread: it reads the
  // configuration table and fires events into the managers, so it must end
  // before any of them goes), destroys a main window that is still there,
  // uninstalls the plug-in (which removes the module's classes from both
  // registries) and releases every member in the fixed shut-down order, each
  // emptied before its reference is dropped. Empty members are skipped.
  // Always true.
  bool ReleaseManagers();

  // The object held for a type, with one reference added for the caller.
  // Null out: 1. Types 99, 100, 101, 103, 104 and 105 (the main window): *out
  // receives the object (null when it does not exist; then no reference is
  // taken), 0. Any other type: *out is left as it is, 0.
  int GetDefRegObj(void** out, int RegType);

  bool GetExitState() const { return m_bExitState; }
  // The first call sets the exit flag and tells the crash reporter that the
  // process is exiting; later calls do nothing.
  void SetExitState();

  // Starts ".\\launcher.exe" from the module's root folder (after an update
  // was installed) and lets it run on its own. The caller ignores the
  // result, which is always false.
  bool RunLauncher(bool bForce);

  // The object-type registry, created on first use; destroyed with this
  // object, with every class helper still in it.
  KvRegMgr* GetRegMgr();

  // Members, in declaration order (destroyed in reverse).
  DM::DMSmartPtrT<DM::DMRefNum> m_pHostObj;           // 99, the host's own class
  DM::DMSmartPtrT<KvCfgMgr> m_pCfgMgr;                // 100
  DM::DMSmartPtrT<GameHistoryMgr> m_pGameHistoryMgr;  // 101
  DM::DMSmartPtrT<KFClockMgr> m_pKFClockMgr;          // 102
  DM::DMSmartPtrT<KvDateReport> m_pDateReport;        // 103
  DM::DMSmartPtrT<KvTabMgr> m_pTabMgr;                // 104
  DM::DMSmartPtrT<KvMainWnd> m_pMainWnd;              // 105 for GetDefRegObj
 private:
  std::unique_ptr<KvRegMgr> m_pRegMgr;

 public:
  DM::DMSmartPtrT<KvWork> m_pWork;
  DM::DMSmartPtrT<GPopMgr> m_pPopMgr;
  std::unique_ptr<CTrayIconWnd> m_pTrayWnd;
  DM::DMSmartPtrT<UserConfigMgr> m_pUserCfgMgr;      // 107
  DM::DMSmartPtrT<CommonConfigMgr> m_pCommonCfgMgr;  // 108
  DM::DMSmartPtrT<RemoteConfigMgr> m_pRemoteCfgMgr;
  DM::DMSmartPtrT<GameListMgr> m_pGameListMgr;              // 109
  DM::DMSmartPtrT<TaskClockMgr> m_pTaskClockMgr;            // 114
  DM::DMSmartPtrT<AccountSubMgr> m_pAccountSubMgr;          // 110
  DM::DMSmartPtrT<AccountBigMgr> m_pAccountBigMgr;          // 111
  DM::DMSmartPtrT<AccountTrusteeMgr> m_pAccountTrusteeMgr;  // 112
  DM::DMSmartPtrT<AccountManagedMgr> m_pAccountManagedMgr;  // 113
  std::unique_ptr<DumpReport> m_pDumpReport;
  DM::DMSmartPtrT<GamePluginMgr> m_pGamePluginMgr;        // 115
  DM::DMSmartPtrT<MicroClientMgr> m_pMicroClientMgr;      // 116
  DM::DMSmartPtrT<GameNotifyMsgMgr> m_pGameNotifyMsgMgr;  // 117
  DM::DMSmartPtrT<OnlineIconResMgr> m_pOnlineIconResMgr;  // 118
  DM::DMSmartPtrT<HallNotifyMsgMgr> m_pHallNotifyMsgMgr;  // 119
  DM::DMSmartPtrT<QnWindowMgr> m_pWindowMgr;              // 120
  DM::DMSmartPtrT<UserInfoMgr> m_pUserInfoMgr;            // 121
  DM::DMSmartPtrT<HoverdeckMgr> m_pHoverdeckMgr;          // 122
  DM::DMSmartPtrT<KeyToolMgr> m_pKeyToolMgr;              // 124
  DM::DMSmartPtrT<VipRemindMgr> m_pVipRemindMgr;          // 125
  DM::DMSmartPtrT<TopAdMgr> m_pTopAdMgr;                  // 126
  DM::DMSmartPtrT<TabReportMgr> m_pTabReportMgr;          // 127
  DM::DMSmartPtrT<TaskCenterMgr> m_pTaskCenterMgr;        // 128
  DM::DMSmartPtrT<RightBarMgr> m_pRightBarMgr;            // 129
  DM::DMSmartPtrT<SpeedToolMgr> m_pSpeedToolMgr;          // 130
  DM::DMSmartPtrT<HotKeyMgr> m_pHotKeyMgr;                // 123
  DM::DMSmartPtrT<SlotCenter> m_pSlotCenter;              // 131
  DM::DMSmartPtrT<RealNameDetector> m_pRealNameDetector;  // 132
  DM::DMSmartPtrT<HornMountDataMgr> m_pHornMountDataMgr;  // 133
  DM::DMSmartPtrT<HornLogic> m_pHornLogic;                // 134
  DM::DMSmartPtrT<MountLogic> m_pMountLogic;              // 135
  DM::DMSmartPtrT<ResPreloadMgr> m_pResPreloadMgr;        // 136
  DM::DMSmartPtrT<CefResourceMgr> m_pCefResourceMgr;      // 137
  DM::DMSmartPtrT<ExitPopWndMgr> m_pExitPopWndMgr;        // 138
  GPlugin m_plugin;
  StartParams m_startParams;
  UpdateController m_updater;

 private:
  bool m_bExitState = false;
  bool m_bPluginInstalled = false;

 public:
  // Passed to the usage reporter at start-up.
  std::wstring m_strReportProduct = L"tzgame";
  // The source of "-from" and its description, read when games are opened.
  std::wstring m_strFrom = L"from_tzgame";
  std::wstring m_strFromDesc;

 private:
  template <class T>
  void CreateRegMember(DM::DMSmartPtrT<T>& member, int RegType);
};
