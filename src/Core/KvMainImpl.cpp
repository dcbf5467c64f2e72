#include "KvMainImpl.h"

#include <windows.h>

#include <cerrno>
#include <cwchar>

#include "Bundle.h"
#include "CTrayIconWnd.h"
#include "DMApp.h"
#include "DMFileHelper.h"
#include "DMImage.h"
#include "DMLogDispatch.h"
#include "DumpReport.h"
#include "EventGlobal.h"
#include "FlashConfig.h"
#include "HttpFileService.h"
#include "HttpReq.h"
#include "KvRegMgr.h"
#include "KvTime.h"
#include "KvXmlKeys.h"
#include "Log.h"
#include "MxrDataReport.h"
#include "QnQueryDirObj.h"
#include "SimpleReport.h"
#include "TimeByKey.h"

#include "GameSdkBridge.h"
#include "LoginResultHandler.h"
#include "QnUserHistory.h"
#include "TzAccountLoginer.h"
#include "TzMonitor.h"

#include "AccountMgr.h"
#include "CefResourceMgr.h"
#include "CommonConfigMgr.h"
#include "ExitPopWndMgr.h"
#include "GPopMgr.h"
#include "GameHistoryMgr.h"
#include "GameListMgr.h"
#include "GameNotifyMsgMgr.h"
#include "GamePluginMgr.h"
#include "HallNotifyMsgMgr.h"
#include "HornLogic.h"
#include "HornMountDataMgr.h"
#include "HotKeyMgr.h"
#include "HoverdeckMgr.h"
#include "KFClockMgr.h"
#include "KeyToolMgr.h"
#include "KvCfgMgr.h"
#include "KvDateReport.h"
#include "KvMainWnd.h"
#include "KvTabMgr.h"
#include "KvWork.h"
#include "MicroClientMgr.h"
#include "CHookMgr.h"
#include "GameMute.h"
#include "MountLogic.h"
#include "OnlineIconResMgr.h"
#include "QnWindowMgr.h"
#include "RealNameDetector.h"
#include "RemoteConfigMgr.h"
#include "RepairWorker.h"
#include "ResPreloadMgr.h"
#include "RightBarMgr.h"
#include "SlotCenter.h"
#include "SpeedToolMgr.h"
#include "TabReportMgr.h"
#include "TaskCenterMgr.h"
#include "TaskClockMgr.h"
#include "TopAdMgr.h"
#include "UserConfigMgr.h"
#include "UserInfoMgr.h"
#include "VipRemindMgr.h"

KvMainImpl::KvMainImpl() = default;

// The members go in reverse declaration order after this body. The plug-in
// object is one of them: when the host destroys the facade without the
// shut-down phases, the framework must not keep a pointer to it (nor refuse
// the next installation of a plug-in with the same name).
KvMainImpl::~KvMainImpl() {
  if (m_bPluginInstalled) {
    g_pDMApp->UninstallPlugin(&m_plugin);
    m_bPluginInstalled = false;
  }
}

namespace {

const wchar_t kLogFile[] = L"..\\..\\..\\Plugins\\Korvane\\src\\Core\\KvMainImpl";
const wchar_t kProductVersion[] = L"5.0.2.24";
const char kProductVersionA[] = "5.0.2.24";
const wchar_t kHostName[] = L"TzGame.exe";
const wchar_t kModuleName[] = L"Korvane";
const wchar_t kUpdaterProduct[] = L"TzGameLobby";
const wchar_t kRegKey[] = L"Software\\morvik\\TzGame5";
const wchar_t kRegLastOemId[] = L"szLastOemId";
const wchar_t kInstanceLimitCaption[] = L"游戏大厅";
const wchar_t kInstanceLimitText[] = L"登录限制:每台机器只能登录五个游戏大厅";
const unsigned kMaxHalls = 5;
const int kReportChannel = 0xFFFF;
const DWORD kMainWndStyle = 0x820B0000;  // popup, clip children, system menu, min and max boxes

// The start-up timings, in report order: timer, usage-report key, text.
struct InitTiming {
  const char* timer;
  const wchar_t* key;
  const wchar_t* label;
};
const InitTiming kInitTimings[] = {
    {"SDK", L"time/ClientInit/SDKStart", L"耗时/客户端初始化/SDK耗时"},
    {"Launcher", L"time/ClientInit/LauncherStart", L"耗时/客户端初始化/启动器耗时"},
    {"ProcessLoad", L"time/ClientInit/ProcessLoad", L"耗时/客户端初始化/进程加载"},
    {"UILoad", L"time/ClientInit/UILoad", L"耗时/客户端初始化/界面加载"},
    {"LoadResPack", L"time/ClientInit/LoadResPack", L"耗时/客户端初始化/加载界面资源"},
    {"InitGlobal", L"time/ClientInit/InitGlobal", L"耗时/客户端初始化/初始化全局界面资源配置"},
    {"CreateMainWindow", L"time/ClientInit/CreateMainWindow", L"耗时/客户端初始化/创建主窗口"},
    {"RunMainUI", L"time/ClientInit/RunMainUI", L"耗时/客户端初始化/运行主界面"},
};

// Where the start-up's time goes: the framework sums its layout parsing,
// skin decoding, font making and painting as spans; two readings around a
// measure give its split, logged as "[start] <measure> split (ms): ...".
const char* const kSplitSpans[] = {"DmLayoutParse", "DmSkinDecode", "DmFont", "DmPaint"};
const size_t kSplitCount = sizeof(kSplitSpans) / sizeof(kSplitSpans[0]);

struct SpanReading {
  long long at = 0;
  long long spans[kSplitCount] = {};
};

SpanReading ReadSpans() {
  SpanReading r;
  r.at = KVBASE::TimeSpanNow();
  for (size_t i = 0; i < kSplitCount; ++i) r.spans[i] = KVBASE::GetTimeSpanTotal(kSplitSpans[i]);
  return r;
}

void LogSplit(const wchar_t* measure, const SpanReading& begin) {
  const SpanReading end = ReadSpans();
  double part[kSplitCount];
  double rest = static_cast<double>(end.at - begin.at) / 1000.0;
  for (size_t i = 0; i < kSplitCount; ++i) {
    part[i] = static_cast<double>(end.spans[i] - begin.spans[i]) / 1000.0;
    rest -= part[i];
  }
  DMLOG(2, L"[start] %s split (ms): layout %.1f, skins %.1f, fonts %.1f, paint %.1f, other %.1f",
        measure, part[0], part[1], part[2], part[3], rest > 0 ? rest : 0.0);
}

// A decimal unsigned 64-bit stamp of the command line; 0 when absent or not
// a number.
unsigned long long ParseStamp(const std::wstring& text) {
  if (text.empty()) return 0;
  wchar_t* end = nullptr;
  errno = 0;
  unsigned long long value = wcstoull(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != L'\0' || text[0] == L'-') return 0;
  return value;
}

}  // namespace

bool KvMainImpl::InitPrepare() {
  // The launcher's measure ends now. The entry's stamp is kept because the
  // "Launcher" measure is begun again below with the launcher's own stamp,
  // which clears its end.
  const unsigned long long entry = static_cast<unsigned long long>(KVBASE::GetCurrentTimeMillis());
  KVBASE::SetTimeEnd("Launcher", entry);
  KVBASE::SetTimeBegin("ProcessLoad", 0);

  EventGlobal::initEvent(GetCurrentThreadId());

  wchar_t log_config[MAX_PATH] = L"";
  if (DM::GetRootFullPath(L".\\kvlog.cfg", log_config, MAX_PATH)) {
    KVBASE::Log::InitLog(log_config);
  } else {
    DMLOG(4, L"[start] the log configuration's path does not fit");
  }

  CreateManagers();

  if (m_pDumpReport) {
    m_pDumpReport->InitDumpReport(kProductVersion, 1);
    m_pDumpReport->SetLog(kModuleName);
    m_pDumpReport->SetProperty(kHostName, kProductVersion);
    m_pDumpReport->SetCallback(&KvMainImpl::OnCrash);
  }

  LoadFlashOcx();

  const wchar_t* cmd_line = GetCommandLineW();
  m_startParams.Parse(cmd_line);

  const unsigned long long sdk_start = ParseStamp(m_startParams.GetParam(L"-sdkstart"));
  const unsigned long long launcher_start = ParseStamp(m_startParams.GetParam(L"-launcherstart"));
  KVBASE::SetTimeBegin("SDK", sdk_start);
  KVBASE::SetTimeEnd("SDK", launcher_start);
  KVBASE::SetTimeBegin("Launcher", launcher_start);
  KVBASE::SetTimeEnd("Launcher", entry);

  if (IsInstanceLimitReached()) {
    DMLOG(2, L"[start] refused: five halls run on this machine");
    return false;
  }

  GameSdkBridge& bridge = GameSdkBridge::Instance();
  if (!m_startParams.HasParam(L"-uid")) {
    DMLOG(2, L"[start] no -uid: handing the start to the launcher");
    bridge.StartLauncher((cmd_line && *cmd_line) ? cmd_line : L"");
    return false;
  }

  const std::wstring uid = m_startParams.GetParam(L"-uid");
  const std::wstring oem_id = m_startParams.GetParam(L"-oemid");
  bridge.Init(oem_id, !uid.empty());

  const std::wstring from = m_startParams.GetParam(L"-from");
  if (from.empty()) {
    m_strFrom = L"from_tzgame";
  } else {
    std::wstring source, source_desc, ref, ref_desc, trace_id;
    StartParams::ParseFromParts(from, source, source_desc, ref, ref_desc, trace_id);
    m_strFrom = source;
    m_strFromDesc = source_desc;
  }

  if (MxrDataReport* reporter = GetDataReport()) {
    reporter->Init(m_strReportProduct.c_str(), kProductVersion, L"pas", oem_id.c_str(), nullptr);
    reporter->SetReportChannel(kReportChannel);
    reporter->PostEvent(L"run/" + oem_id, std::wstring());
  }

  if (bridge.IsAccountHallRunning(uid)) {
    DMLOG(2, L"[start] refused: this user's hall of this edition runs already");
    return false;
  }
  if (uid == L"guest") bridge.SetUid(uid);

  SaveLastOemId(oem_id);

  QnQueryDirObj* halls = QnQueryDirObj::instance();
  halls->setOEMFlag(oem_id);
  halls->createTzGameExistObj();

  QnUserHistory::GetInstance()->Load();

  m_updater.init(&KvMainImpl::OnUpdateNotify, this, 2, oem_id.c_str(), kUpdaterProduct);

  LoginResultHandler::GetInstance()->ConnectEvents();
  TzAccountLoginer::GetInstance()->Init();

  KVBASE::SetTimeEnd("ProcessLoad", 0);
  return true;
}

bool KvMainImpl::LoadFlashOcx() {
  // The Flash control would come from the user's application-data folder,
  // which the user (and anything the user runs) can write to: code from
  // there is never loaded. This platform has no Flash either, so the step
  // only notes that in the crash report.
  FlashConfig* flash = FlashConfig::GetIns();
  if (!flash->IsFlashAvailable()) {
    DM::DMLogDispatch::LogW(2, L"KvMainImpl::LoadFlashOcx", kLogFile, __LINE__,
                            L"[flash] not available");
    if (m_pDumpReport) m_pDumpReport->SetProperty(L"flash", flash->GetLocalFlashVersion());
  }
  return true;
}

bool KvMainImpl::IsInstanceLimitReached() {
  // Counted before this hall makes its own marker, so four others may run.
  if (QnQueryDirObj::instance()->existTzGameCount() < kMaxHalls) return false;
  MessageBoxW(nullptr, kInstanceLimitText, kInstanceLimitCaption, MB_OK);
  return true;
}

void KvMainImpl::SaveLastOemId(std::wstring oem_id) {
  if (oem_id.empty()) oem_id = L"0";
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kRegKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    DMLOG(4, L"[start] the edition id could not be recorded");
    return;
  }
  RegSetValueExW(key, kRegLastOemId, 0, REG_SZ, reinterpret_cast<const BYTE*>(oem_id.c_str()),
                 static_cast<DWORD>((oem_id.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

void KvMainImpl::OnCrash() {
  SimpleReport report;
  report.SetProductVer(kProductVersionA);
  report.ReportEventW(L"crash/tzgame/self", L"");
}

void KvMainImpl::OnUpdateNotify(int id, int progress, void* context) {
  (void)context;
  Bundle data;
  data.putInt(XML_UPDATAINFOID, id);
  data.putInt(XML_PERCENTAGE, progress);
  EventGlobal::fireEvent("GSEVT_UPDATE_INFO", data);
}

bool KvMainImpl::InitMain() {
  // The hall is among the first processes asked to end when Windows shuts
  // down, and a crash shows no system box (the crash reporter handles it).
  SetProcessShutdownParameters(0x3FF, 0);
  SetErrorMode(SEM_NOGPFAULTERRORBOX);

  KVBASE::SetTimeBegin("UILoad", 0);
  if (!LoadUI()) {
    if (m_pMainWnd && m_pMainWnd->IsWindow()) m_pMainWnd->DestroyWindow();
    DMLOG(4, L"[start] the main window could not be made");
    return false;
  }
  KVBASE::SetTimeBegin("RunMainUI", 0);
  const SpanReading run_begin = ReadSpans();
  RunMainUI();
  KVBASE::SetTimeEnd("RunMainUI", 0);
  LogSplit(L"RunMainUI", run_begin);
  KVBASE::SetTimeEnd("UILoad", 0);
  if (m_pMainWnd && m_pMainWnd->IsWindow()) m_pMainWnd->InitTrayIcon();

  StartManagers();
  StartMainWndWork();
  ReportInitTimes();
  return true;
}

bool KvMainImpl::LoadUI() {
  KVBASE::SetTimeBegin("LoadResPack", 0);
  DM::DMCode code = g_pDMApp->LoadResPack(reinterpret_cast<WPARAM>(L"KvRes"),
                                      reinterpret_cast<LPARAM>(L"KvRes"), nullptr);
  KVBASE::SetTimeEnd("LoadResPack", 0);
  if (code != DM::DM_ECODE_OK) {
    DMLOG(4, L"[start] the resource pack KvRes did not load (%d)", code);
    return false;
  }

  KVBASE::SetTimeBegin("InitGlobal", 0);
  code = g_pDMApp->InitGlobal(L"global");
  KVBASE::SetTimeEnd("InitGlobal", 0);
  if (code != DM::DM_ECODE_OK) {
    DMLOG(4, L"[start] the global resources did not load (%d)", code);
    return false;
  }

  KVBASE::SetTimeBegin("CreateMainWindow", 0);
  // The first paint follows the window; the decoder loads meanwhile.
  DM::DMImage::PrepareDecoderAsync();
  const SpanReading create_begin = ReadSpans();
  if (!m_pMainWnd) {
    KVBASE::SetTimeEnd("CreateMainWindow", 0);
    return false;
  }
  HWND hwnd = m_pMainWnd->DM_CreateWindowEx(L"main", L"DMWindow", kMainWndStyle, 0, 0, 0, 0, 0,
                                            nullptr, nullptr, false);
  if (hwnd == nullptr) {
    KVBASE::SetTimeEnd("CreateMainWindow", 0);
    return false;
  }
  m_pMainWnd->SendMessageW(WM_INITDIALOG, 0, 0);
  m_pMainWnd->CenterWindow(nullptr);
  KVBASE::SetTimeEnd("CreateMainWindow", 0);
  LogSplit(L"CreateMainWindow", create_begin);
  return m_pMainWnd->IsWindow() != FALSE;
}

SIZE KvMainImpl::DefaultWindowSize(int screen_width) {
  if (screen_width < 1280) return SIZE{1010, 700};
  if (screen_width < 1500) return SIZE{1200, 700};
  return SIZE{1500, 870};
}

bool KvMainImpl::RunMainUI() {
  if (!m_pMainWnd) return true;
  if (!m_pMainWnd->IsWindow()) LoadUI();
  KvMainWnd& wnd = *m_pMainWnd;
  wnd.InitWindowIcons();

  const SIZE def = DefaultWindowSize(GetSystemMetrics(SM_CXSCREEN));
  int width = 0;
  int height = 0;
  bool zoomed = true;
  if (m_pCommonCfgMgr) {
    width = m_pCommonCfgMgr->ReadInt32(L"HallWnd", L"HallWidthLastRun", 0);
    height = m_pCommonCfgMgr->ReadInt32(L"HallWnd", L"HallHeightLastRun", 0);
    zoomed = m_pCommonCfgMgr->ReadBool(L"HallWnd", L"Zoomed", true);
  }
  // Placed while hidden, without taking the activation: the show below
  // activates the window once.
  if (zoomed) {
    wnd.SetWindowPos(nullptr, 0, 0, def.cx, def.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    wnd.CenterWindow(nullptr);
    wnd.ShowWindow(SW_MAXIMIZE);
  } else {
    bool saved = width > 0 && height > 0;
    wnd.SetWindowPos(nullptr, 0, 0, saved ? width : def.cx, saved ? height : def.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    wnd.CenterWindow(nullptr);
    wnd.ShowWindow(SW_SHOW);
  }
  wnd.SetActiveWindow();
  // The first paint belongs to the start: the window is on screen whole
  // when this returns.
  wnd.UpdateWindow();

  Bundle data;
  data.putInt(XML_FIRST_OPENLOGIN, 1);
  EventGlobal::fireEvent("GSEVT_POP_LOGINWND", data);
  return true;
}

bool KvMainImpl::StartManagers() {
  if (m_pCfgMgr) m_pCfgMgr->Load();
  if (m_pPopMgr) m_pPopMgr->Init();
  if (m_pUserCfgMgr) m_pUserCfgMgr->Init();
  if (m_pRemoteCfgMgr) m_pRemoteCfgMgr->Start();
  if (m_pGameListMgr) m_pGameListMgr->Init();
  if (m_pGameHistoryMgr) m_pGameHistoryMgr->Init();
  if (m_pKFClockMgr) m_pKFClockMgr->Init();
  if (m_pTaskClockMgr) m_pTaskClockMgr->Init();
  if (m_pRightBarMgr) m_pRightBarMgr->Init();
  if (m_pAccountSubMgr) m_pAccountSubMgr->ConnectEvents();
  if (m_pAccountBigMgr) m_pAccountBigMgr->ConnectEvents();
  if (m_pAccountTrusteeMgr) m_pAccountTrusteeMgr->ConnectEvents();
  if (m_pAccountManagedMgr) m_pAccountManagedMgr->ConnectEvents();
  if (m_pVipRemindMgr) m_pVipRemindMgr->Init();
  if (m_pTopAdMgr) m_pTopAdMgr->Init();
  if (m_pTabReportMgr) m_pTabReportMgr->Init();
  if (m_pTaskCenterMgr) m_pTaskCenterMgr->Init();
  if (m_pSlotCenter) m_pSlotCenter->Init();

  // The slow start-up loads run on the worker, in this order, while the UI
  // thread goes on; each task keeps its manager alive until it has run.
  if (m_pWork) {
    if (m_pGamePluginMgr) {
      m_pWork->AddTask(NewRunnableMethod(m_pGamePluginMgr.get(), &GamePluginMgr::InitLoad,
                                         L"GamePluginMgr::InitLoad"),
                       true);
    }
    if (m_pMicroClientMgr) {
      m_pWork->AddTask(NewRunnableMethod(m_pMicroClientMgr.get(), &MicroClientMgr::LoadConfig,
                                         L"MicroClientMgr::LoadConfig"),
                       true);
    }
    if (m_pOnlineIconResMgr) {
      m_pWork->AddTask(NewRunnableMethod(m_pOnlineIconResMgr.get(), &OnlineIconResMgr::Init,
                                         L"OnlineIconResMgr::Init"),
                       true);
    }
    if (m_pUserInfoMgr) {
      m_pWork->AddTask(NewRunnableMethod(m_pUserInfoMgr.get(), &UserInfoMgr::Init,
                                         L"UserInfoMgr::Init"),
                       true);
    }
  }

  if (m_pHotKeyMgr) m_pHotKeyMgr->Init(m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr);
  if (m_pHornMountDataMgr) m_pHornMountDataMgr->Init();
  if (m_pHornLogic) m_pHornLogic->Init();
  if (m_pResPreloadMgr) m_pResPreloadMgr->StartDelayed();
  if (m_pCefResourceMgr) m_pCefResourceMgr->Init();
  if (m_pExitPopWndMgr) m_pExitPopWndMgr->Init();
  return true;
}

bool KvMainImpl::StartMainWndWork() {
  if (!m_pMainWnd || !m_pMainWnd->IsWindow()) return false;
  m_pMainWnd->OnWork();
  return true;
}

MxrDataReport* KvMainImpl::GetDataReport() const {
  KvDateReport* facade = m_pDateReport.get();
  return facade ? facade->GetDataReport() : nullptr;
}

void KvMainImpl::ReportInitTimes() {
  MxrDataReport* reporter = GetDataReport();
  if (reporter == nullptr) return;
  for (const InitTiming& t : kInitTimings) {
    long long ms = KVBASE::GetTimeByKey(t.timer);
    reporter->PostEvent(t.key, t.label, static_cast<unsigned long long>(ms < 0 ? 0 : ms));
  }
}

bool KvMainImpl::UnInitMain() {
  SetExitState();
  EventGlobal::uninitEvent(GetCurrentThreadId());
  // Nothing the game SDK sends may reach managers on their way down: its
  // sender is joined, its listener and channel go. The user mutex stays
  // held until the process ends, since other halls test it.
  GameSdkBridge::Instance().Shutdown();
  // A repair worker whose exit request the bus had not served yet ends here.
  RepairWorker::StopAll();
  if (m_pWork) m_pWork->StopTaskSvc();
  // The refresh reads the configuration table and fires events into the
  // managers shut down below; it ends (and its thread is joined) first.
  if (m_pRemoteCfgMgr) m_pRemoteCfgMgr->Stop();

  if (m_pPopMgr) m_pPopMgr->Uninit();
  if (m_pKFClockMgr) m_pKFClockMgr->Uninit();
  if (m_pGameListMgr) m_pGameListMgr->Uninit();
  if (m_pTaskClockMgr) m_pTaskClockMgr->Uninit();
  if (m_pAccountSubMgr) m_pAccountSubMgr->Uninit();
  if (m_pAccountBigMgr) m_pAccountBigMgr->Uninit();
  if (m_pAccountTrusteeMgr) m_pAccountTrusteeMgr->Uninit();
  if (m_pAccountManagedMgr) m_pAccountManagedMgr->Uninit();
  if (m_pGameHistoryMgr) m_pGameHistoryMgr->Uninit();

  if (MxrDataReport* reporter = GetDataReport()) reporter->StopSync();
  m_updater.uninit();

  if (m_pGamePluginMgr) m_pGamePluginMgr->Uninit();
  if (m_pMicroClientMgr) m_pMicroClientMgr->Uninit();
  // The game supervision's timer, connections and receiver thread, and the
  // mute object's COM references, end here on the UI thread, not at exit.
  CHookMgr::Shutdown();
  ReleaseMuteObject();
  if (m_pGameNotifyMsgMgr) m_pGameNotifyMsgMgr->Clear();
  if (m_pOnlineIconResMgr) m_pOnlineIconResMgr->Uninit();
  if (m_pHallNotifyMsgMgr) m_pHallNotifyMsgMgr->Uninit();
  if (m_pUserInfoMgr) m_pUserInfoMgr->Uninit();
  if (m_pHoverdeckMgr) m_pHoverdeckMgr->Uninit();
  if (m_pKeyToolMgr) m_pKeyToolMgr->Uninit();
  if (m_pVipRemindMgr) m_pVipRemindMgr->Uninit();
  if (m_pTopAdMgr) m_pTopAdMgr->Uninit();
  if (m_pTabReportMgr) m_pTabReportMgr->Uninit();
  if (m_pTaskCenterMgr) m_pTaskCenterMgr->Uninit();
  if (m_pRightBarMgr) m_pRightBarMgr->Uninit();
  if (m_pSpeedToolMgr) m_pSpeedToolMgr->Uninit();
  if (m_pSlotCenter) m_pSlotCenter->Uninit();
  if (m_pHornMountDataMgr) m_pHornMountDataMgr->Uninit();
  if (m_pHornLogic) m_pHornLogic->Uninit();
  if (m_pMountLogic) m_pMountLogic->Uninit();
  if (m_pResPreloadMgr) m_pResPreloadMgr->StopTimers();
  if (m_pCefResourceMgr) m_pCefResourceMgr->Uninit();
  if (m_pExitPopWndMgr) m_pExitPopWndMgr->Uninit();
  if (m_pRealNameDetector) m_pRealNameDetector->Uninit();
  // Every manager is down and has removed its own connections. From here
  // on no event may reach any handler, whatever else is still connected.
  EventGlobal::removeAllEvents();

  if (m_pCfgMgr) m_pCfgMgr->Clear();
  return true;
}

bool KvMainImpl::UnInitPrepare() {
  ReleaseManagers();
  StopHttpReq(true);
  StopHttpFileService(true);
  FlashHook::instance()->UnInit();
  FlashConfig::GetIns()->UnInit();
  TzAccountLoginer::GetInstance()->Uninit();
  TzMonitor::ShutdownIfBuilt();
  return true;
}

KvRegMgr* KvMainImpl::GetRegMgr() {
  if (!m_pRegMgr) m_pRegMgr.reset(new KvRegMgr());
  return m_pRegMgr.get();
}

namespace {

// The held object as an untyped pointer to its own class, with a reference
// added for the receiver; null (and no reference) when the member is empty.
template <class T>
void* HandOut(const DM::DMSmartPtrT<T>& member) {
  T* obj = member.get();
  if (obj) obj->AddRef();
  return static_cast<void*>(obj);
}

}  // namespace

template <class T>
void KvMainImpl::CreateRegMember(DM::DMSmartPtrT<T>& member, int RegType) {
  void* obj = nullptr;
  if (GetRegMgr()->CreateRegObj(&obj, nullptr, RegType) != 0) obj = nullptr;
  // Attach: the new object's single reference becomes the member's; what
  // the member held before is released.
  member.Attach(static_cast<T*>(obj));
}

bool KvMainImpl::CreateManagers() {
  // Install calls GPlugin::Install at once, so the classes are registered
  // before the first object is created below.
  if (!m_bPluginInstalled) {
    m_bPluginInstalled = g_pDMApp->InstallPlugin(&m_plugin) == DM::DM_ECODE_OK;
  }
  GetRegMgr();

  // The fixed order of type numbers; each constructor runs here.
  CreateRegMember(m_pHostObj, 99);
  CreateRegMember(m_pTabMgr, 104);
  CreateRegMember(m_pDateReport, 103);
  CreateRegMember(m_pGameHistoryMgr, 101);
  CreateRegMember(m_pKFClockMgr, 102);
  CreateRegMember(m_pCfgMgr, 100);
  CreateRegMember(m_pUserCfgMgr, 107);
  CreateRegMember(m_pCommonCfgMgr, 108);
  CreateRegMember(m_pGameListMgr, 109);
  CreateRegMember(m_pTaskClockMgr, 114);
  CreateRegMember(m_pAccountSubMgr, 110);
  CreateRegMember(m_pAccountBigMgr, 111);
  CreateRegMember(m_pAccountTrusteeMgr, 112);
  CreateRegMember(m_pAccountManagedMgr, 113);
  CreateRegMember(m_pGamePluginMgr, 115);
  CreateRegMember(m_pMicroClientMgr, 116);
  CreateRegMember(m_pGameNotifyMsgMgr, 117);
  CreateRegMember(m_pOnlineIconResMgr, 118);
  CreateRegMember(m_pHallNotifyMsgMgr, 119);
  CreateRegMember(m_pWindowMgr, 120);
  CreateRegMember(m_pUserInfoMgr, 121);
  CreateRegMember(m_pHoverdeckMgr, 122);
  CreateRegMember(m_pKeyToolMgr, 124);
  CreateRegMember(m_pTaskCenterMgr, 128);
  CreateRegMember(m_pVipRemindMgr, 125);
  CreateRegMember(m_pTopAdMgr, 126);
  CreateRegMember(m_pTabReportMgr, 127);
  CreateRegMember(m_pRightBarMgr, 129);
  CreateRegMember(m_pSpeedToolMgr, 130);
  CreateRegMember(m_pSlotCenter, 131);
  CreateRegMember(m_pHotKeyMgr, 123);
  CreateRegMember(m_pRealNameDetector, 132);
  CreateRegMember(m_pHornMountDataMgr, 133);
  CreateRegMember(m_pHornLogic, 134);
  CreateRegMember(m_pMountLogic, 135);
  CreateRegMember(m_pResPreloadMgr, 136);
  CreateRegMember(m_pCefResourceMgr, 137);
  CreateRegMember(m_pExitPopWndMgr, 138);

  m_pPopMgr.Attach(new GPopMgr());
  m_pMainWnd.Attach(new KvMainWnd());
  m_pTrayWnd.reset(new CTrayIconWnd());
  m_pDumpReport.reset(new DumpReport());
  m_pWork.Attach(new KvWork());
  m_pRemoteCfgMgr.Attach(new RemoteConfigMgr(m_pCfgMgr.get()));
  return true;
}

bool KvMainImpl::ReleaseManagers() {
  // The refresh thread reads the configuration table and the resource pack;
  // it must have ended before any of them goes, and before the module can be
  // unloaded under it.
  if (m_pRemoteCfgMgr) m_pRemoteCfgMgr->Stop();

  // Normally the exit path has destroyed the main window already. One that
  // is left (a host that shuts down without closing it) goes now, while the
  // managers its clean-up touches still exist; its window procedure must not
  // run on after them.
  if (m_pMainWnd && m_pMainWnd->IsWindow()) m_pMainWnd->DestroyWindow();

  if (m_bPluginInstalled) {
    g_pDMApp->UninstallPlugin(&m_plugin);
    m_bPluginInstalled = false;
  }

  // DMSmartPtrT::Release empties the member before it drops the reference,
  // so a destructor that looks at the member sees it empty.
  m_pHostObj.Release();
  m_pCfgMgr.Release();
  m_pUserCfgMgr.Release();
  m_pCommonCfgMgr.Release();
  m_pGameListMgr.Release();
  m_pGameHistoryMgr.Release();
  m_pKFClockMgr.Release();
  m_pTaskClockMgr.Release();
  m_pAccountSubMgr.Release();
  m_pAccountBigMgr.Release();
  m_pAccountTrusteeMgr.Release();
  m_pAccountManagedMgr.Release();
  m_pTabMgr.Release();
  m_pDateReport.Release();
  m_pGamePluginMgr.Release();
  m_pMicroClientMgr.Release();
  m_pGameNotifyMsgMgr.Release();
  m_pOnlineIconResMgr.Release();
  m_pHallNotifyMsgMgr.Release();
  m_pWindowMgr.Release();
  m_pUserInfoMgr.Release();
  m_pHoverdeckMgr.Release();
  m_pKeyToolMgr.Release();
  m_pVipRemindMgr.Release();
  m_pTopAdMgr.Release();
  m_pTabReportMgr.Release();
  m_pTaskCenterMgr.Release();
  m_pRightBarMgr.Release();
  m_pSpeedToolMgr.Release();
  m_pSlotCenter.Release();
  m_pHotKeyMgr.Release();
  m_pPopMgr.Release();
  m_pMainWnd.Release();
  { std::unique_ptr<CTrayIconWnd> tray(std::move(m_pTrayWnd)); }
  { std::unique_ptr<DumpReport> dump(std::move(m_pDumpReport)); }
  m_pWork.Release();
  m_pRealNameDetector.Release();
  m_pRemoteCfgMgr.Release();
  m_pHornLogic.Release();
  m_pMountLogic.Release();
  m_pHornMountDataMgr.Release();
  m_pResPreloadMgr.Release();
  m_pCefResourceMgr.Release();
  m_pExitPopWndMgr.Release();
  return true;
}

int KvMainImpl::GetDefRegObj(void** out, int RegType) {
  if (out == nullptr) return 1;
  void* obj = nullptr;
  if (RegType == 99) {
    obj = HandOut(m_pHostObj);
  } else if (RegType == 100) {
    obj = HandOut(m_pCfgMgr);
  } else if (RegType == 101) {
    obj = HandOut(m_pGameHistoryMgr);
  } else if (RegType == 103) {
    obj = HandOut(m_pDateReport);
  } else if (RegType == 104) {
    obj = HandOut(m_pTabMgr);
  } else if (RegType == 105) {
    obj = HandOut(m_pMainWnd);
  } else {
    return 0;
  }
  *out = obj;
  return 0;
}

void KvMainImpl::SetExitState() {
  if (m_bExitState) return;
  m_bExitState = true;
  if (m_pDumpReport) {
    m_pDumpReport->AddExitExceptionHandle();
    DMLOG(2, L"[exit] the hall is exiting; the crash reporter is told");
  }
}

bool KvMainImpl::RunLauncher(bool bForce) {
  (void)bForce;
  wchar_t path[MAX_PATH] = L"";
  if (!DM::GetRootFullPath(L".\\launcher.exe", path, MAX_PATH)) {
    DMLOG(4, L"[launcher] the launcher's path does not fit");
    return false;
  }
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (CreateProcessW(path, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  } else {
    DMLOG(4, L"[launcher] start failed: %u", static_cast<unsigned>(GetLastError()));
  }
  return false;
}
