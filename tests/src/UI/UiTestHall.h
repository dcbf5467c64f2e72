#pragma once
// The hall in a test process, put together by hand the way the start-up
// does it: the event bus, the hall object, the framework plug-in, the
// shipped pack, and on request the main window with its tray and tab
// manager. The steps are separate because the areas under test put their
// own managers in between; StopHall takes it all down in the one order that
// is safe for every combination.
//
// UI thread only (the thread that runs the test).
#include <windows.h>

#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Bundle.h"
#include "CTrayIconWnd.h"
#include "DoLoginKv.h"
#include "DMHWnd.h"
#include "DMApp.h"
#include "EventGlobal.h"
#include "ChildProcess.h"
#include "IDMCanvas.h"
#include "GPlugin.h"
#include "GameHistoryMgr.h"
#include "GameListMgr.h"
#include "KvCfgMgr.h"
#include "KvContainHall.h"
#include "KvDateReport.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvPageHostEvents.h"
#include "KvTabMgr.h"
#include "KvXmlKeys.h"
#include "MicroClientMgr.h"
#include "MxrDataReport.h"
#include "SlotCenter.h"
#include "TabReportMgr.h"
#include "TempDataRoot.h"
#include "UiPump.h"
#include "UserConfigMgr.h"
#include "gtest/gtest-spi.h"
#include "gtest/gtest.h"

namespace uitest {

// One run of a step under RunWhileActive: the record of the activation and
// the focus since the run began (a step may Clear it where its premise
// starts), `again`, which a step sets when it sees for itself that its
// premise broke (the focus taken from where it put it), and `until_hidden`,
// a pop-up whose hiding by the step's own action ends the premise (what
// that action then does with the activation is part of the step).
struct ActiveRun {
  kvtest::FocusWatch watch;
  bool again = false;
  HWND until_hidden = nullptr;
};

// Runs step, a part of a test whose premise is that this program keeps the
// activation all through it: a pop-up that hides when the program loses it,
// a check of where the focus is. On the shared test display a window of a
// parallel test can take the activation at any moment (several programs
// can even pass it to and fro for a while); what a step found then says
// nothing about the hall. So each run waits until front has been in front
// for a quiet moment, and a run during which the activation moved to
// another program or back has its results dropped; the step runs again
// from its start until one run keeps the activation, for at most
// budget_ms. The results of that run are reported as they came (a fatal
// one too: wrap the call in ASSERT_NO_FATAL_FAILURE); when no run kept it,
// those of the last run are, with a failure that shows the record.
inline void RunWhileActive(HWND front, const std::function<void(ActiveRun&)>& step, DWORD budget_ms = 60000) {
  const DWORD kQuietMs = 250;
  const DWORD start = GetTickCount();
  std::unique_ptr<::testing::TestPartResultArray> results;
  std::string record;
  bool kept = false;
  int runs = 0;
  while (!kept && (runs == 0 || GetTickCount() - start < budget_ms)) {
    ActiveRun run;
    // A quiet moment with front in front.
    for (;;) {
      if (GetForegroundWindow() != front) SetForegroundWindow(front);
      kvtest::PumpUntil([&] { return GetForegroundWindow() == front; }, 3000);
      run.watch.Clear();
      kvtest::PumpUntil([&] { return run.watch.ActivationMoved(); }, kQuietMs);
      if (!run.watch.ActivationMoved() && GetForegroundWindow() == front) break;
      if (GetTickCount() - start >= budget_ms) break;
    }
    run.watch.Clear();
    results.reset(new ::testing::TestPartResultArray());
    {
      ::testing::ScopedFakeTestPartResultReporter intercept(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, results.get());
      step(run);
    }
    ++runs;
    kept = !run.again && !(run.until_hidden ? run.watch.ActivationMovedWhileShown(run.until_hidden)
                                            : run.watch.ActivationMoved());
    record = run.watch.Text();
    if (!kept) std::fprintf(stderr, "[ again   ] the activation or the focus moved during the step:\n%s", record.c_str());
  }
  if (!kept) {
    ADD_FAILURE() << "the activation or the focus was taken during each of " << runs << " runs in "
                  << budget_ms << " ms; the last one's activation and focus messages:\n"
                  << record;
  }
  for (int i = 0; i < results->size(); ++i) {
    const ::testing::TestPartResult& r = results->GetTestPartResult(i);
    GTEST_MESSAGE_AT_(r.file_name(), r.line_number(), r.message(), r.type());
  }
}
inline void RunWhileActive(HWND front, const std::function<void()>& step, DWORD budget_ms = 60000) {
  RunWhileActive(front, [&](ActiveRun&) { step(); }, budget_ms);
}

// The style the start-up creates the main window with.
constexpr DWORD kMainWndStyle = 0x820B0000;

// The lobby address of tests that never reach the lobby.
constexpr const wchar_t* kUnusedLobby = L"http://127.0.0.1:18123";

// A page host that takes every page the proxies start and records nothing.
class AcceptingHost {
 public:
  AcceptingHost() = default;
  ~AcceptingHost() { EventGlobal::removeEventIfThis(this); }
  AcceptingHost(const AcceptingHost&) = delete;
  AcceptingHost& operator=(const AcceptingHost&) = delete;

  void Connect() {
    EventGlobal::connectEvent(KvPageHost::GSEVT_CONTAIN_RUNPARAMS, this, &AcceptingHost::OnRun);
  }
  bool OnRun(EventSender*, Bundle& data) {
    data.putInt(XML_DMCODE, KvPageHost::kDmCodeAccepted);
    return true;
  }
};

// The hall's facade keeping every usage report ("key label"); main_ is
// the main window it answers (none by default).
class RecordingHall : public KvContainHall {
 public:
  HWND GetMainWnd() override { return main_; }
  void PostUsageEvent(const std::wstring& key, const std::wstring& label) override {
    reports.push_back(key + L" " + label);
  }
  // How many reports have that key.
  int CountKey(const std::wstring& key) const {
    int n = 0;
    for (const std::wstring& r : reports) n += r.compare(0, key.size() + 1, key + L" ") == 0;
    return n;
  }
  std::vector<std::wstring> reports;
  HWND main_ = nullptr;
};

// Guest prompts whose every dialog gets the same answer, without a window.
class FixedPrompts : public KvTabMgr::Prompts {
 public:
  explicit FixedPrompts(int answer) : answer_(answer) {}
  int BindAccount(const std::wstring&, const std::wstring&, const std::wstring&,
                  const std::wstring&, const std::wstring&) override {
    return answer_;
  }
  int Confirm(const std::wstring&) override { return answer_; }

 private:
  int answer_;
};

// The base of the test-side recorders of bus events, whose lists belong to
// the test thread. Listen records an event fired on the UI thread as it is
// fired, and one fired by a worker, request, download or watcher thread
// when the UI thread takes it: the lists are never written by another
// thread, and the UI slots of the hall that were connected before Listen
// have run by then, so a test that sees the event also sees what they did.
// ListenOnUi records every firing when the UI thread takes it.
class BusRecorder {
 public:
  virtual ~BusRecorder() = default;
  void Listen(const char* name) {
    EventGlobal::connectEvent(name, this, &BusRecorder::OnFired);
    EventGlobal::connectUiEvent(name, this, &BusRecorder::OnHopped);
  }
  void ListenOnUi(const char* name) { EventGlobal::connectUiEvent(name, this, &BusRecorder::OnTaken); }

 protected:
  virtual void Record(EventSender* sender, Bundle& data) = 0;

 private:
  // The UI delivery's copy of a payload is made after the synchronous slots
  // ran: a mark of this recorder and event, put in by the synchronous slot
  // on another thread, tells the UI slot which firing to record. A payload
  // the hall passes on keeps the mark of its first event only.
  std::wstring HopKey(EventSender* sender) const {
    const std::string name = sender ? sender->getEventName() : std::string();
    return L"kvtest.hop." + std::to_wstring(reinterpret_cast<uintptr_t>(this)) + L"." +
           std::wstring(name.begin(), name.end());
  }
  bool OnFired(EventSender* sender, Bundle& data) {
    const DWORD ui = EventGlobal::getUiThreadId();
    if (ui == 0 || ui == GetCurrentThreadId()) {
      data.remove(HopKey(sender));
      Record(sender, data);
    } else {
      data.putInt(HopKey(sender), 1);
    }
    return true;
  }
  bool OnHopped(EventSender* sender, Bundle& data) {
    const std::wstring key = HopKey(sender);
    if (!data.hasKey(key)) return true;
    Bundle copy = data.detachedCopy();
    copy.remove(key);
    Record(sender, copy);
    return true;
  }
  bool OnTaken(EventSender* sender, Bundle& data) {
    Record(sender, data);
    return true;
  }
};

// Events fired on the bus, by name, with their data; hand to
// DisconnectOnStop.
class EventCounter : public BusRecorder {
 public:
  int Count(const std::string& name) const {
    int n = 0;
    for (const std::string& s : names) n += s == name ? 1 : 0;
    return n;
  }
  std::vector<std::string> names;
  std::vector<Bundle> bundles;

 protected:
  void Record(EventSender* sender, Bundle& data) override {
    names.push_back(sender ? sender->getEventName() : std::string());
    bundles.push_back(data);
  }
};

// The visible framework windows of this thread of class T (the dialogs a
// test waits for while their modal loops run).
template <class T>
BOOL CALLBACK CollectWnd(HWND hwnd, LPARAM out) {
  auto* wnd = reinterpret_cast<DM::DMHWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (IsWindowVisible(hwnd) && wnd) {
    if (T* t = dynamic_cast<T*>(wnd)) reinterpret_cast<std::vector<T*>*>(out)->push_back(t);
  }
  return TRUE;
}

template <class T>
std::vector<T*> Windows() {
  std::vector<T*> found;
  EnumThreadWindows(GetCurrentThreadId(), &CollectWnd<T>, reinterpret_cast<LPARAM>(&found));
  return found;
}

// The text of a control of a framework window; "(none)" when it has none
// of that name.
inline std::wstring TextOf(DM::DMHWnd* wnd, const wchar_t* name) {
  DM::DUIWindow* control = wnd->FindChildByName(name);
  return control ? control->DV_GetWindowText() : L"(none)";
}

// Clicks the centre of a rectangle of a window's client area with mouse
// messages.
inline void PostClickAtCentre(HWND hwnd, const RECT& rc) {
  const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  PostMessageW(hwnd, WM_MOUSEMOVE, 0, at);
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(hwnd, WM_LBUTTONUP, 0, at);
}

// Clicks a control of a framework window with mouse messages at its centre;
// false when the window has no control of that name.
inline bool PostClick(DM::DMHWnd* wnd, const wchar_t* name) {
  DM::DUIWindow* control = wnd->FindChildByName(name);
  if (control == nullptr) return false;
  RECT rc = {};
  control->DV_GetWindowRect(&rc);
  PostClickAtCentre(wnd->GetSafeHwnd(), rc);
  return true;
}

// Renders a framework window's whole tree and saves it as a PNG in the
// build's screenshots folder (<bin>\..\screenshots\).
inline void SaveScreenshot(DM::DMHWnd& wnd, const wchar_t* file) {
  DM::DMSmartPtrT<DM::IDMCanvas> canvas = wnd.RenderToCanvas();
  ASSERT_TRUE(canvas.isValid());
  std::wstring dir = kvtest::BinDir();
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  dir += L"..\\screenshots\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  EXPECT_EQ(DM::DM_ECODE_OK, canvas->SaveToPng((dir + file).c_str()));
}

// Runs step from a thread timer until it answers true: the way a test acts
// inside the nested loop of a modal window. One at a time per process.
class ModalDriver {
 public:
  explicit ModalDriver(std::function<bool()> step) {
    Step() = std::move(step);
    timer_ = SetTimer(nullptr, 0, 15, &Tick);
  }
  ~ModalDriver() {
    KillTimer(nullptr, timer_);
    Step() = nullptr;
  }
  ModalDriver(const ModalDriver&) = delete;
  ModalDriver& operator=(const ModalDriver&) = delete;
  bool Done() const { return !Step(); }

 private:
  static std::function<bool()>& Step() {
    static std::function<bool()> step;
    return step;
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (Step() && Step()()) Step() = nullptr;
  }
  UINT_PTR timer_ = 0;
};

class HallFixture : public ::testing::Test {
 protected:
  // The bus, the lobby address, the hall object and the plug-in.
  // A login prompt that the hall opens is closed as soon as it opens, as a
  // guest would close it, unless the test holds it open itself.
  void StartHall(const std::wstring& lobby_url = kUnusedLobby) {
    HoldLoginDlgOpenForTesting(true, [] { EndLoginDlg(); });
    ASSERT_TRUE(EventGlobal::initEvent());
    event_bus_ = true;
    SetEnvironmentVariableW(L"KV_LOBBY_URL", lobby_url.c_str());
    hall_.reset(new KvMain());
    impl_ = hall_->GetImpl();
    ASSERT_EQ(0, app_.InstallPlugin(&plugin_));
    plugin_installed_ = true;
  }

  // The shipped pack; the global styles only where windows are built.
  void LoadPack(bool with_global = true) {
    ASSERT_EQ(DM::DM_ECODE_OK, app_.LoadResPack(reinterpret_cast<WPARAM>(L"KvRes"),
                                                reinterpret_cast<LPARAM>(L"KvRes"), nullptr));
    if (with_global) {
      ASSERT_EQ(DM::DM_ECODE_OK, app_.InitGlobal(L"global"));
    }
  }

  // The configuration table of the pack.
  void LoadConfig() {
    impl_->m_pCfgMgr.Attach(new KvCfgMgr());
    ASSERT_TRUE(impl_->m_pCfgMgr->Load());
  }

  // The objects the main window finds through the hall when it is created.
  void AttachMainWindow() {
    impl_->m_pTrayWnd.reset(new CTrayIconWnd());
    impl_->m_pTabMgr.Attach(new KvTabMgr());
    impl_->m_pMainWnd.Attach(new KvMainWnd());
    wnd_ = impl_->m_pMainWnd.get();
  }

  // The main window from the pack, as LoadUI and RunMainUI make it; the
  // caller places it and then lets it start its work (FinishMainWindow).
  void CreateMainWindow() {
    ASSERT_NE(nullptr, wnd_);
    hwnd_ = wnd_->DM_CreateWindowEx(L"main", L"DMWindow", kMainWndStyle, 0, 0, 0, 0, 0, nullptr,
                                    nullptr, false);
    ASSERT_NE(nullptr, hwnd_);
    wnd_->SendMessageW(WM_INITDIALOG, 0, 0);
  }

  void FinishMainWindow() {
    wnd_->OnWork();
    kvtest::PumpPending();
  }

  // The main window kept hidden: tests that move the real cursor over their
  // own windows run beside these.
  void StartHiddenMainWindow() {
    ASSERT_NO_FATAL_FAILURE(AttachMainWindow());
    ASSERT_NO_FATAL_FAILURE(CreateMainWindow());
    wnd_->SetWindowPos(nullptr, 0, 0, 1200, 700, SWP_NOMOVE | SWP_NOACTIVATE);
    FinishMainWindow();
  }

  // The main window shown at (20, 20), 1200x700, with its work started.
  void StartShownMainWindow() {
    ASSERT_NO_FATAL_FAILURE(AttachMainWindow());
    ASSERT_NO_FATAL_FAILURE(CreateMainWindow());
    wnd_->SetWindowPos(nullptr, 20, 20, 1200, 700, 0);
    wnd_->ShowWindow(SW_SHOW);
    FinishMainWindow();
    EventGlobal::PumpUiEventsForTesting(50);
  }

  // Usage reports into the local report file, where LocalReportCount
  // counts them by key.
  void StartLocalReports() {
    impl_->m_pDateReport.Attach(new KvDateReport());
    ASSERT_TRUE(impl_->GetDataReport()->Init(L"tzgame", L"5.0.2.24", L"pas", L"1001", nullptr));
    impl_->GetDataReport()->SetReportChannel(MxrDataReport::CHANNEL_LOCAL_FILE);
  }
  static int LocalReportCount(const std::string& key) {
    const std::string file = kvtest::ReadFileBytes(MxrDataReport::GetLocalReportFile());
    int n = 0;
    for (size_t at = file.find(key + "\""); at != std::string::npos; at = file.find(key + "\"", at + 1)) ++n;
    return n;
  }

  // Objects whose bus connections go before the bus does.
  void DisconnectOnStop(void* owner) { listeners_.push_back(owner); }

  // Runs in StopHall once the main window is gone and its messages are
  // pumped, before the hall's managers go: for what a fixture has to end
  // while the managers it added are still there. Safe when a step failed.
  virtual void OnMainWindowGone() {}

  // Safe after any failed step and more than once.
  void StopHall() {
    if (wnd_ && wnd_->IsWindow()) wnd_->DestroyWindow();
    kvtest::PumpPending();
    if (event_bus_) EventGlobal::PumpUiEventsForTesting(50);
    OnMainWindowGone();
    if (impl_) {
      // The users first, then what they use: the hub and the window hold
      // the tab manager and the list managers.
      impl_->m_pSlotCenter.Release();
      impl_->m_pMainWnd.Release();
      impl_->m_pTabMgr.Release();
      impl_->m_pTrayWnd.reset();
      impl_->m_pMicroClientMgr.Release();
      impl_->m_pGameListMgr.Release();
      impl_->m_pGameHistoryMgr.Release();
      impl_->m_pUserCfgMgr.Release();
      impl_->m_pTabReportMgr.Release();
      impl_->m_pDateReport.Release();
      impl_->m_pCfgMgr.Release();
    }
    wnd_ = nullptr;
    hwnd_ = nullptr;
    if (plugin_installed_) app_.UninstallPlugin(&plugin_);
    plugin_installed_ = false;
    if (event_bus_) {
      EventGlobal::removeEventIfThis(this);
      for (void* owner : listeners_) EventGlobal::removeEventIfThis(owner);
    }
    listeners_.clear();
    hall_.reset();
    impl_ = nullptr;
    SetEnvironmentVariableW(L"KV_LOBBY_URL", nullptr);
    ResetLoginDlgForTesting();
    if (event_bus_) EventGlobal::uninitEvent();
    event_bus_ = false;
  }

  void TearDown() override { StopHall(); }

  kvtest::TempDataRoot root_;
  DM::DMApp app_;
  GPlugin plugin_;
  std::unique_ptr<KvMain> hall_;
  KvMainImpl* impl_ = nullptr;
  KvMainWnd* wnd_ = nullptr;
  HWND hwnd_ = nullptr;

 private:
  bool event_bus_ = false;
  bool plugin_installed_ = false;
  std::vector<void*> listeners_;
};

}  // namespace uitest
