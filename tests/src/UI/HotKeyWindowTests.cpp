// The hot keys with real registrations: a combination held by a second Wine
// process, the main window built from the shipped pack answering
// system-wide keys sent with SendInput (boss key hides and shows the hall
// and tells the other halls; the screenshot key fires its event), and the
// in-window keys matched by the window's message filter (their held
// modifiers injected: a key held for a whole test would be held for every
// other program on the desktop too).
//
// The combinations are ones no hall uses, so halls that other test binaries
// run at the same time keep theirs. The binary holds the desktop's input.
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Bundle.h"
#include "CTrayIconWnd.h"
#include "ChildProcess.h"
#include "ChildReport.h"
#include "CommonConfigMgr.h"
#include "DMApp.h"
#include "DMXmlDocument.h"
#include "EventGlobal.h"
#include "GPlugin.h"
#include "HotKeyMgr.h"
#include "KvContainHall.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvPageHostEvents.h"
#include "KvSettingWnd.h"
#include "KvHotKeyCtrl.h"
#include "KvTips.h"
#include "KvUtils.h"
#include "DUIHotKeyCtrl.h"
#include "DUIListBoxEx.h"
#include "FoldToolBarTestUtil.h"
#include "TestText.h"
#include "UserConfigMgr.h"
#include "KvStartMenuWnd.h"
#include "KvTabCtrl.h"
#include "KvTabMgr.h"
#include "KvXmlKeys.h"
#include "LoginUserInfo.h"
#include "QnWindowMgr.h"
#include "TempDataRoot.h"
#include "TestChild.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "gtest/gtest.h"

namespace {

constexpr int kAltShift = MOD_ALT | MOD_SHIFT;
constexpr int kAll = MOD_ALT | MOD_CONTROL | MOD_SHIFT;

using kvtest::ChildOption;

// Registers --keys (modifiers.vk,modifiers.vk...) on a window of its own,
// sets --ready and holds them until --stop is set. Exit 2 when one could
// not be registered.
KV_TEST_CHILD(HoldHotKeys) {
  HWND wnd = CreateWindowExW(0, L"STATIC", L"holder", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                             nullptr, nullptr);
  if (!wnd) return 3;
  std::wstring keys = ChildOption(L"keys");
  int id = 1;
  for (size_t at = 0; at < keys.size();) {
    size_t end = keys.find(L',', at);
    if (end == std::wstring::npos) end = keys.size();
    const std::wstring one = keys.substr(at, end - at);
    const size_t dot = one.find(L'.');
    if (dot == std::wstring::npos) return 4;
    const UINT modifiers = static_cast<UINT>(_wtoi(one.substr(0, dot).c_str()));
    const UINT vk = static_cast<UINT>(_wtoi(one.substr(dot + 1).c_str()));
    if (!RegisterHotKey(wnd, id++, modifiers, vk)) return 2;
    at = end + 1;
  }
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, ChildOption(L"ready").c_str());
  HANDLE stop = OpenEventW(SYNCHRONIZE, FALSE, ChildOption(L"stop").c_str());
  if (!ready || !stop) return 5;
  SetEvent(ready);
  const DWORD start = GetTickCount();
  int code = 6;  // never told to stop
  while (GetTickCount() - start < 30000) {
    if (MsgWaitForMultipleObjects(1, &stop, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0) {
      code = 0;
      break;
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  CloseHandle(ready);
  CloseHandle(stop);
  DestroyWindow(wnd);
  return code;
}

// An event handle that closes itself.
struct ScopedEvent {
  explicit ScopedEvent(const std::wstring& event_name)
      : name(event_name), handle(CreateEventW(nullptr, TRUE, FALSE, event_name.c_str())) {}
  ~ScopedEvent() {
    if (handle) CloseHandle(handle);
  }
  std::wstring name;
  HANDLE handle;
};

HWND MakePlainWindow(const wchar_t* title) {
  return CreateWindowExW(0, L"STATIC", title, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                         nullptr);
}

// True when a window of ours can't take the combination: somebody holds it.
bool IsHeld(UINT modifiers, UINT vk) {
  HWND probe = MakePlainWindow(L"probe");
  const bool free = RegisterHotKey(probe, 77, modifiers, vk) != FALSE;
  if (free) UnregisterHotKey(probe, 77);
  DestroyWindow(probe);
  return !free;
}

void StoreHotKey(const wchar_t* name, int modifiers, int vk) {
  CommonConfigMgr config;
  ASSERT_TRUE(config.WriteInt32(L"HotKey", name, HotKeyMgr::PackStored(modifiers, vk)));
}

TEST(HotKeyProcesses, ACombinationHeldByAnotherProcessIsAConflictUntilItIsFree) {
  kvtest::TempDataRoot root;
  StoreHotKey(L"hotkey_boss", kAltShift, VK_F7);
  StoreHotKey(L"hotkey_printscreen", kAltShift, VK_F8);
  StoreHotKey(L"hotkey_switchtab", kAltShift, VK_F6);
  const std::wstring tag = std::to_wstring(GetCurrentProcessId());
  ScopedEvent ready(L"kv_hotkey_ready_" + tag);
  ScopedEvent stop(L"kv_hotkey_stop_" + tag);
  ASSERT_TRUE(ready.handle && stop.handle);
  kvtest::ChildProcess child;
  ASSERT_TRUE(kvtest::StartTestChild(child, L"HoldHotKeys",
                                     L"--keys=5.118,5.117 --ready=" + ready.name +
                                         L" --stop=" + stop.name));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready.handle, 20000));

  HWND wnd = MakePlainWindow(L"hotkeys");
  ASSERT_NE(nullptr, wnd);
  HotKeyMgr mgr;
  mgr.Init(wnd);
  EXPECT_TRUE(mgr.IsConflict(0));   // Alt+Shift+F7, global
  EXPECT_FALSE(mgr.IsConflict(3));  // Alt+Shift+F8 is free and now ours
  EXPECT_TRUE(mgr.IsConflict(4));   // Alt+Shift+F6, local
  EXPECT_TRUE(IsHeld(kAltShift, VK_F8));
  // A local entry in conflict still works inside the hall.
  EXPECT_EQ(std::vector<int>{4}, mgr.MatchLocal(kAltShift, VK_F6));

  // Retrying the held combination fails; moving the screenshot key onto it
  // fails and keeps its own combination registered, without a conflict.
  EXPECT_FALSE(mgr.SetHotKey(wnd, 0, kAltShift, VK_F7));
  EXPECT_TRUE(mgr.IsConflict(0));
  EXPECT_FALSE(mgr.SetHotKey(wnd, 3, kAltShift, VK_F7));
  EXPECT_EQ(VK_F8, mgr.GetVirtualKey(3));
  EXPECT_FALSE(mgr.IsConflict(3));
  EXPECT_TRUE(IsHeld(kAltShift, VK_F8));

  // The other process lets go: the retry takes the combination.
  SetEvent(stop.handle);
  DWORD code = 99;
  ASSERT_TRUE(child.Wait(20000, &code));
  EXPECT_EQ(0u, code);
  EXPECT_TRUE(mgr.SetHotKey(wnd, 0, kAltShift, VK_F7));
  EXPECT_FALSE(mgr.IsConflict(0));
  EXPECT_TRUE(IsHeld(kAltShift, VK_F7));
  EXPECT_TRUE(mgr.SetHotKey(wnd, 4, kAltShift, VK_F6));
  EXPECT_FALSE(mgr.IsConflict(4));
  EXPECT_FALSE(IsHeld(kAltShift, VK_F6));  // a local key is never kept

  mgr.UnregisterAll(wnd);
  EXPECT_FALSE(IsHeld(kAltShift, VK_F7));
  EXPECT_FALSE(IsHeld(kAltShift, VK_F8));
  DestroyWindow(wnd);
}

// ---- the main window ------------------------------------------------------------------

// Another hall's main window, as far as the halls' messages go: a top-level
// window with the hall's title that records the boss-key message.
class OtherHall {
 public:
  OtherHall() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &OtherHall::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KvHotKeyOtherHall";
    RegisterClassW(&wc);
    wnd_ = CreateWindowExW(0, wc.lpszClassName, L"Tz游戏大厅-other", WS_POPUP, 0, 0, 1, 1, nullptr,
                           nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(wnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~OtherHall() {
    if (wnd_) DestroyWindow(wnd_);
  }
  std::vector<WPARAM> boss_messages;

 private:
  static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<OtherHall*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
    if (self && msg == KvMainWnd::kMsgOtherHallBossKey) {
      self->boss_messages.push_back(wp);
      return 1;
    }
    return DefWindowProcW(wnd, msg, wp, lp);
  }
  HWND wnd_ = nullptr;
};

using uitest::EventCounter;

// Real key presses for the whole desktop, sent in one piece so that the
// modifiers are down only for an instant (other programs read the same
// keyboard).
std::vector<INPUT> KeyInputs(const std::vector<WORD>& down_in_order) {
  std::vector<INPUT> inputs;
  for (WORD vk : down_in_order) {
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    inputs.push_back(in);
  }
  for (auto it = down_in_order.rbegin(); it != down_in_order.rend(); ++it) {
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = *it;
    in.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(in);
  }
  return inputs;
}
void SendKeys(const std::vector<WORD>& down_in_order) {
  std::vector<INPUT> inputs = KeyInputs(down_in_order);
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// The first input after the display server started can be lost while the
// desktop is still coming up: a probe combination is pressed until its
// WM_HOTKEY arrives, so the test's own keys are not.
bool WaitUntilKeysArrive() {
  HWND probe = MakePlainWindow(L"probe");
  if (!probe || !RegisterHotKey(probe, 78, kAll, VK_F12)) {
    if (probe) DestroyWindow(probe);
    return false;
  }
  bool arrived = false;
  for (int attempt = 0; attempt < 10 && !arrived; ++attempt) {
    SendKeys({VK_CONTROL, VK_MENU, VK_SHIFT, VK_F12});
    const DWORD start = GetTickCount();
    MSG msg;
    while (!arrived && GetTickCount() - start < 500) {
      arrived = PeekMessageW(&msg, probe, WM_HOTKEY, WM_HOTKEY, PM_REMOVE) != FALSE;
      if (!arrived) MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_HOTKEY);
    }
  }
  UnregisterHotKey(probe, 78);
  DestroyWindow(probe);
  return arrived;
}

class HotKeyWnd : public uitest::HallFixture {
 protected:
  void SetUp() override {
    StoreHotKey(L"hotkey_boss", kAll, VK_F9);
    StoreHotKey(L"hotkey_printscreen", kAll, VK_F10);
    DisconnectOnStop(&host_);
    DisconnectOnStop(&events_);
    ASSERT_NO_FATAL_FAILURE(StartHall());
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    host_.Connect();
    events_.Listen("GSEVT_DOCAMERA");
    events_.Listen("GSEVT_RIGHTBAR_HOTKEY");
    events_.Listen(KvPageHost::GSEVT_CONTAIN_REFRESH);
    impl_->m_pHotKeyMgr.Attach(new HotKeyMgr());
    impl_->m_pWindowMgr.Attach(new QnWindowMgr());
    ASSERT_NO_FATAL_FAILURE(AttachMainWindow());
    ASSERT_NO_FATAL_FAILURE(CreateMainWindow());
    wnd_->InitIcon();
    wnd_->SetWindowPos(nullptr, 0, 0, 1000, 650, SWP_NOMOVE);
    wnd_->ShowWindow(SW_SHOW);
    // Not FinishMainWindow: what the window posts at its start goes through
    // the message filters, as in the hall's loop.
    wnd_->OnWork();
    impl_->m_pHotKeyMgr->Init(hwnd_);
    Pump();
  }

  void TearDown() override {
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
    if (impl_ && impl_->m_pWindowMgr) impl_->m_pWindowMgr->CloseAllWnd();
    StopHall();
  }

  // The window manager and the key registrations go with the window, before
  // the tab manager.
  void OnMainWindowGone() override {
    if (impl_ == nullptr) return;
    impl_->m_pMainWnd.Release();
    impl_->m_pWindowMgr.Release();
    impl_->m_pHotKeyMgr.Release();
  }

  // The hall's own loop: the message filters see every message first.
  static void PumpFiltered() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (g_pDMApp->PreTranslateMessage(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    EventGlobal::PumpUiEventsForTesting(50);
  }
  static bool PumpUntil(const std::function<bool()>& done, DWORD ms = 15000) {
    const DWORD start = GetTickCount();
    for (;;) {
      PumpFiltered();
      if (done()) return true;
      if (GetTickCount() - start >= ms) return done();
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
  }
  static void Pump() { PumpUntil([] { return false; }, 30); }
  // Real keys whose effect done() shows, pressed again while a busy display
  // loses them (a hot key that arrived is not pressed twice).
  static bool PressUntil(const std::vector<WORD>& down_in_order, const std::function<bool()>& done) {
    const std::vector<INPUT> inputs = KeyInputs(down_in_order);
    return kvtest::KeysUntil(inputs.data(), static_cast<UINT>(inputs.size()), done, 15000,
                             [](const std::function<bool()>& d, DWORD ms) { return PumpUntil(d, ms); });
  }

  // A key-down as Windows queues it for the window (first press, not a
  // repeat unless asked).
  void KeyDown(WORD vk, bool repeat = false, UINT message = WM_KEYDOWN, HWND to = nullptr) {
    PostMessageW(to ? to : hwnd_, message, vk, repeat ? 0x40000001 : 0x00000001);
    Pump();
  }

  void LogIn() {
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"player",
                                                        L"424242");
  }

  void AddMainTabs(int n) {
    KvTabCtrl* tabs = wnd_->GetMainTab();
    ASSERT_NE(nullptr, tabs);
    for (int i = 0; i < n; ++i) {
      const std::wstring xml = L"<KvTabPage name=\"hk" + std::to_wstring(i) + L"\" title=\"g" +
                               std::to_wstring(i) + L"\"><window/></KvTabPage>";
      DM::DMXmlDocument doc;
      ASSERT_TRUE(doc.LoadFromString(xml.c_str()));
      DM::DMXmlNode node = doc.Root();
      ASSERT_GE(tabs->InsertItem(node), 0);
    }
  }

  uitest::AcceptingHost host_;
  EventCounter events_;
};

TEST_F(HotKeyWnd, TheBossKeyHidesAndShowsTheHallAndTellsTheOtherHalls) {
  OtherHall other;
  HotKeyMgr* keys = impl_->m_pHotKeyMgr.get();
  ASSERT_FALSE(keys->IsConflict(0));
  ASSERT_FALSE(keys->IsConflict(3));
  ASSERT_TRUE(IsWindowVisible(hwnd_));
  ASSERT_TRUE(WaitUntilKeysArrive());

  ASSERT_TRUE(PressUntil({VK_CONTROL, VK_MENU, VK_SHIFT, VK_F9},
                         [&] { return !IsWindowVisible(hwnd_) && !other.boss_messages.empty(); }));
  EXPECT_EQ(std::vector<WPARAM>{1}, other.boss_messages);

  ASSERT_TRUE(PressUntil({VK_CONTROL, VK_MENU, VK_SHIFT, VK_F9},
                         [&] { return IsWindowVisible(hwnd_) && other.boss_messages.size() == 2; }));
  EXPECT_EQ((std::vector<WPARAM>{1, 0}), other.boss_messages);
  EXPECT_FALSE(IsIconic(hwnd_));

  // The screenshot key fires its event and leaves the window alone.
  ASSERT_TRUE(PressUntil({VK_CONTROL, VK_MENU, VK_SHIFT, VK_F10},
                         [&] { return events_.Count("GSEVT_DOCAMERA") == 1; }));
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  EXPECT_EQ(2u, other.boss_messages.size());
}

TEST_F(HotKeyWnd, NoHotKeyActsWhileTheSettingsWindowIsShown) {
  OtherHall other;
  LogIn();
  impl_->m_pWindowMgr->ShowSettingWnd(1);
  KvSettingWnd* settings = impl_->m_pWindowMgr->GetSettingWnd();
  ASSERT_TRUE(settings && settings->IsWindowVisible());
  const LPARAM boss = MAKELPARAM(kAll, VK_F9);
  wnd_->SendMessageW(WM_HOTKEY, 0, boss);
  // The key goes where the keyboard is: the settings window.
  KeyDown(VK_F5, false, WM_KEYDOWN, settings->GetSafeHwnd());
  Pump();
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  EXPECT_TRUE(other.boss_messages.empty());
  EXPECT_EQ(0, events_.Count(KvPageHost::GSEVT_CONTAIN_REFRESH));

  settings->OnClose();
  ASSERT_FALSE(settings->IsWindowVisible());
  KeyDown(VK_F5);
  EXPECT_EQ(1, events_.Count(KvPageHost::GSEVT_CONTAIN_REFRESH));
  wnd_->SendMessageW(WM_HOTKEY, 0, boss);
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  // A combination that is no hall key does nothing.
  wnd_->SendMessageW(WM_HOTKEY, 0, MAKELPARAM(MOD_CONTROL, 'Q'));
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  ASSERT_TRUE(PumpUntil([&] { return other.boss_messages.size() == 1; }));
}

TEST_F(HotKeyWnd, InWindowKeysSwitchAndCloseTabsOncePerPressAndSkipTheHomeTab) {
  AddMainTabs(2);
  KvTabCtrl* tabs = wnd_->GetMainTab();
  ASSERT_EQ(3, tabs->GetItemCount());
  ASSERT_EQ(0, tabs->GetCurSel());

  int held = MOD_CONTROL;
  impl_->m_pHotKeyMgr->SetHeldModifiersForTesting([&held] { return held; });
  KeyDown(VK_TAB);
  EXPECT_EQ(1, tabs->GetCurSel());
  KeyDown(VK_TAB, true);  // held down: no second switch
  EXPECT_EQ(1, tabs->GetCurSel());
  KeyDown(VK_TAB);
  EXPECT_EQ(2, tabs->GetCurSel());
  KeyDown(VK_TAB);  // the last tab wraps to the home tab
  EXPECT_EQ(0, tabs->GetCurSel());

  KeyDown('W');  // the home tab stays
  EXPECT_EQ(3, tabs->GetItemCount());
  KeyDown(VK_TAB);
  KeyDown('W');
  EXPECT_EQ(2, tabs->GetItemCount());
  EXPECT_EQ(0, tabs->GetCurSel());

  KeyDown('E');
  EXPECT_EQ(1, events_.Count("GSEVT_RIGHTBAR_HOTKEY"));
  // Keys without their modifier, or reported as system keys, are no match.
  held = 0;
  KeyDown('E');
  KeyDown(VK_F11, false, WM_SYSKEYDOWN);
  EXPECT_EQ(1, events_.Count("GSEVT_RIGHTBAR_HOTKEY"));
  EXPECT_FALSE(wnd_->IsFullScreen());

  KeyDown(VK_F11);
  EXPECT_TRUE(wnd_->IsFullScreen());
  // A page's hot key goes the same way; an unknown index does nothing.
  Bundle page_key;
  page_key.putInt(XML_HOTKEY, HotKeyMgr::kFullScreen);
  EventGlobal::fireEvent(KvPageHost::GSEVT_IPC_TRIGGERHOTKEY, page_key);
  Pump();
  EXPECT_FALSE(wnd_->IsFullScreen());
  Bundle odd;
  odd.putInt(XML_HOTKEY, 99);
  EventGlobal::fireEvent(KvPageHost::GSEVT_IPC_TRIGGERHOTKEY, odd);
  Pump();
  EXPECT_FALSE(wnd_->IsFullScreen());
}

TEST_F(HotKeyWnd, RefreshGoesToTheStartMenuWhileItIsShown) {
  LogIn();
  impl_->m_pWindowMgr->ShowStartMenuWnd();
  KvStartMenuWnd* menu = impl_->m_pWindowMgr->GetStartMenuWnd();
  ASSERT_TRUE(menu && menu->IsWindowVisible());
  KeyDown(VK_F5);
  EXPECT_EQ(0, events_.Count(KvPageHost::GSEVT_CONTAIN_REFRESH));
  menu->ShowWindow(SW_HIDE);
  KeyDown(VK_F5);
  EXPECT_EQ(1, events_.Count(KvPageHost::GSEVT_CONTAIN_REFRESH));
}

TEST_F(HotKeyWnd, ThePageHostGetsTheUsersTable) {
  ASSERT_TRUE(impl_->m_pHotKeyMgr->SetHotKey(hwnd_, 4, MOD_SHIFT, VK_F3));
  int modifiers = -1, vk = -1;
  KvContainHall::Get().GetHotKey(4, modifiers, vk);
  EXPECT_EQ(MOD_SHIFT, modifiers);
  EXPECT_EQ(VK_F3, vk);
  KvContainHall::Get().GetHotKey(0, modifiers, vk);
  EXPECT_EQ(kAll, modifiers);
  EXPECT_EQ(VK_F9, vk);
  KvContainHall::Get().GetHotKey(7, modifiers, vk);
  EXPECT_EQ(0, modifiers);
  EXPECT_EQ(0, vk);
}


// The settings window over the same hall: the per-user settings, the
// configuration table and a logged-in user; the hot-key page is shown.
class SettingWndTest : public HotKeyWnd {
 protected:
  void SetUp() override {
    // What the hot-key table reads at its start: Alt+F7 for full screen and
    // Ctrl+Shift+F1 for the tool key (control bits Alt 4, Ctrl+Shift 3).
    StoreHotKey(L"hotkey_fullscreen", MOD_ALT, VK_F7);
    StoreHotKey(L"hotkey_tool", MOD_CONTROL | MOD_SHIFT, VK_F1);
    ASSERT_NO_FATAL_FAILURE(HotKeyWnd::SetUp());
    ASSERT_NO_FATAL_FAILURE(LoadConfig());
    impl_->m_pUserCfgMgr.Attach(new UserConfigMgr());
    LogIn();
    LoginUserInfo::GetInstance()->SetTzImIdForTesting(L"88001234");
    impl_->m_pWindowMgr->ShowSettingWnd(1);
    settings_ = impl_->m_pWindowMgr->GetSettingWnd();
    ASSERT_TRUE(settings_ && settings_->IsWindowVisible());
    keys_ = impl_->m_pHotKeyMgr.get();
  }
  void TearDown() override {
    SetShellOpenForTesting(nullptr);
    HotKeyWnd::TearDown();
  }

  DM::DUIHotKeyCtrl* Ctrl(int index) {
    return settings_->FindChildByNameT<DM::DUIHotKeyCtrl>(keys_->GetName(index).c_str());
  }
  // The key a user would enter in row index (registration modifier bits).
  void Enter(int index, int modifiers, WORD vk) {
    DM::DUIHotKeyCtrl* ctrl = Ctrl(index);
    ASSERT_NE(nullptr, ctrl);
    ctrl->SetHotKey(vk, static_cast<WORD>(KvSettingWnd::SwapModifiers(modifiers)));
  }
  static int Stored(const wchar_t* name) {
    CommonConfigMgr config;
    return config.ReadInt32(L"HotKey", name, -1);
  }
  // The INI file and the manager hold the same seven keys.
  void ExpectStoredMatchesRunning() {
    for (int i = 0; i < HotKeyMgr::kCount; ++i) {
      SCOPED_TRACE(i);
      const int stored = Stored(keys_->GetName(i).c_str());
      if (stored == -1) continue;  // never written: the table's default or start value
      EXPECT_EQ(HotKeyMgr::PackStored(keys_->GetModifiers(i), keys_->GetVirtualKey(i)), stored);
    }
  }
  DM::DUIWindow* Child(const wchar_t* name) { return settings_->FindChildByName(name); }
  void Click(const wchar_t* name) {
    ASSERT_TRUE(uitest::PostClick(settings_, name)) << kvtest::Utf8(name);
    Pump();
  }

  KvSettingWnd* settings_ = nullptr;
  HotKeyMgr* keys_ = nullptr;
};

TEST(SettingWndModifiers, TheSwapTurnsControlBitsIntoRegistrationBitsAndBack) {
  struct Row {
    int in, out;
  } rows[] = {
      {0, 0},
      {HOTKEYF_ALT, MOD_ALT},
      {HOTKEYF_SHIFT, MOD_SHIFT},
      {HOTKEYF_CONTROL, MOD_CONTROL},
      {HOTKEYF_CONTROL | HOTKEYF_SHIFT, MOD_CONTROL | MOD_SHIFT},
      {HOTKEYF_ALT | HOTKEYF_SHIFT | HOTKEYF_CONTROL, kAll},
      {HOTKEYF_EXT | HOTKEYF_ALT, HOTKEYF_EXT | MOD_ALT},  // other bits stay
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.out, KvSettingWnd::SwapModifiers(r.in)) << r.in;
    EXPECT_EQ(r.in, KvSettingWnd::SwapModifiers(r.out)) << r.out;
  }
}

TEST_F(SettingWndTest, TheHotKeysComeFromTheIniFileAndShowUnderTheirNames) {
  struct Row {
    int index;
    WORD vk;
    WORD control_modifiers;
  } rows[] = {
      {HotKeyMgr::kBoss, VK_F9, HOTKEYF_ALT | HOTKEYF_CONTROL | HOTKEYF_SHIFT},
      {HotKeyMgr::kFullScreen, VK_F7, HOTKEYF_ALT},
      {HotKeyMgr::kRefresh, VK_F5, 0},
      {HotKeyMgr::kTool, VK_F1, HOTKEYF_CONTROL | HOTKEYF_SHIFT},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    DM::DUIHotKeyCtrl* ctrl = Ctrl(r.index);
    ASSERT_NE(nullptr, ctrl);
    WORD vk = 0, modifiers = 0;
    ctrl->GetHotKey(vk, modifiers);
    EXPECT_EQ(r.vk, vk);
    EXPECT_EQ(r.control_modifiers, modifiers);
    EXPECT_NE(nullptr, Child(keys_->GetDesc(r.index).c_str()));
    EXPECT_NE(nullptr, Child(keys_->GetPrompt(r.index).c_str()));
  }
  EXPECT_EQ(L"Ctrl + Shift + F1", Ctrl(HotKeyMgr::kTool)->GetHotKeyText());
  // Loading is no edit; Apply writes all seven, Ctrl+Shift+F1 as 0x60070.
  EXPECT_FALSE(settings_->HasUnsavedEdits());
  EXPECT_EQ(0, settings_->Apply());
  EXPECT_EQ(0x60070, Stored(L"hotkey_tool"));
  EXPECT_EQ((MOD_ALT << 16) | VK_F7, Stored(L"hotkey_fullscreen"));
  ExpectStoredMatchesRunning();
}

TEST_F(SettingWndTest, ApplyRegistersANewKeySystemWideAndAConflictRollsBackWhatItChanged) {
  // Another Wine process holds Alt+Shift+F6.
  const std::wstring tag = std::to_wstring(GetCurrentProcessId());
  ScopedEvent ready(L"kv_setting_ready_" + tag);
  ScopedEvent stop(L"kv_setting_stop_" + tag);
  ASSERT_TRUE(ready.handle && stop.handle);
  kvtest::ChildProcess child;
  ASSERT_TRUE(kvtest::StartTestChild(child, L"HoldHotKeys",
                                     L"--keys=5.117 --ready=" + ready.name + L" --stop=" + stop.name));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready.handle, 20000));
  ASSERT_TRUE(IsHeld(kAltShift, VK_F6));
  ASSERT_FALSE(IsHeld(kAltShift, VK_F2));

  // A free combination for the boss key: registered for the whole desktop
  // and stored; the old one is let go.
  Enter(HotKeyMgr::kBoss, kAltShift, VK_F2);
  EXPECT_EQ(0, settings_->Apply());
  EXPECT_TRUE(IsHeld(kAltShift, VK_F2));
  EXPECT_FALSE(IsHeld(kAll, VK_F9));
  EXPECT_EQ((kAltShift << 16) | VK_F2, Stored(L"hotkey_boss"));
  ExpectStoredMatchesRunning();

  // The boss key moves again and the switch-tab key asks for the held one:
  // nothing of this Apply stays, on the desktop or in the file.
  Enter(HotKeyMgr::kBoss, kAltShift, VK_F3);
  Enter(HotKeyMgr::kSwitchTab, kAltShift, VK_F6);
  EXPECT_EQ(1, settings_->Apply());
  EXPECT_TRUE(IsHeld(kAltShift, VK_F2));
  EXPECT_FALSE(IsHeld(kAltShift, VK_F3));
  EXPECT_EQ(kAltShift, keys_->GetModifiers(HotKeyMgr::kBoss));
  EXPECT_EQ(VK_F2, keys_->GetVirtualKey(HotKeyMgr::kBoss));
  EXPECT_EQ(VK_TAB, keys_->GetVirtualKey(HotKeyMgr::kSwitchTab));
  EXPECT_EQ((kAltShift << 16) | VK_F2, Stored(L"hotkey_boss"));
  ExpectStoredMatchesRunning();
  // The warning on the settings window, the row selected, the window open.
  KvTips* tip = impl_->m_pWindowMgr->GetTipsWnd();
  ASSERT_NE(nullptr, tip);
  EXPECT_EQ(0, tip->GetKind());
  EXPECT_EQ(L"热键冲突，请重新设置", tip->GetText());
  EXPECT_EQ(settings_->GetSafeHwnd(), tip->GetCentreWnd());
  auto* list = settings_->FindChildByNameT<DM::DUIListBoxEx>(L"hotkey_list");
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(int{HotKeyMgr::kSwitchTab}, list->GetCurSel());
  EXPECT_TRUE(settings_->IsWindowVisible());

  // A system-wide key asking for the held combination is a conflict too.
  Enter(HotKeyMgr::kSwitchTab, MOD_CONTROL, VK_TAB);
  Enter(HotKeyMgr::kPrintScreen, kAltShift, VK_F6);
  EXPECT_EQ(1, settings_->Apply());
  EXPECT_EQ(int{HotKeyMgr::kPrintScreen}, list->GetCurSel());
  EXPECT_TRUE(IsHeld(kAll, VK_F10));
  ExpectStoredMatchesRunning();

  // Cancel shows what the manager holds again.
  settings_->OnClose();
  WORD vk = 0, modifiers = 0;
  Ctrl(HotKeyMgr::kPrintScreen)->GetHotKey(vk, modifiers);
  EXPECT_EQ(VK_F10, vk);

  // Once the other program lets go, the same key can be had.
  SetEvent(stop.handle);
  DWORD code = 99;
  ASSERT_TRUE(child.Wait(20000, &code));
  EXPECT_EQ(0u, code);
  impl_->m_pWindowMgr->ShowSettingWnd(1);
  Enter(HotKeyMgr::kPrintScreen, kAltShift, VK_F6);
  EXPECT_EQ(0, settings_->Apply());
  EXPECT_EQ((kAltShift << 16) | VK_F6, Stored(L"hotkey_printscreen"));
  EXPECT_FALSE(IsHeld(kAll, VK_F10));
  EXPECT_TRUE(IsHeld(kAltShift, VK_F6));
  ExpectStoredMatchesRunning();
}

TEST_F(SettingWndTest, TwoEqualKeysAreAConflictAndNeitherIsKept) {
  Enter(HotKeyMgr::kFullScreen, kAltShift, VK_F4);
  Enter(HotKeyMgr::kRefresh, kAltShift, VK_F4);
  EXPECT_EQ(1, settings_->Apply());
  EXPECT_EQ(VK_F7, keys_->GetVirtualKey(HotKeyMgr::kFullScreen));
  EXPECT_EQ(VK_F5, keys_->GetVirtualKey(HotKeyMgr::kRefresh));
  EXPECT_EQ(-1, keys_->FindDuplicate());
  auto* list = settings_->FindChildByNameT<DM::DUIListBoxEx>(L"hotkey_list");
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(int{HotKeyMgr::kFullScreen}, list->GetCurSel());
  // "ok" with the conflict keeps the window open.
  Click(L"ok_btn");
  EXPECT_TRUE(settings_->IsWindowVisible());
}

TEST_F(SettingWndTest, TheSelectedRowIsTheEditableOneAndAFinishedEntryEnablesApply) {
  auto* list = settings_->FindChildByNameT<DM::DUIListBoxEx>(L"hotkey_list");
  ASSERT_NE(nullptr, list);
  ASSERT_TRUE(list->SetCurSel(HotKeyMgr::kRefresh));
  for (int i = 0; i < HotKeyMgr::kCount; ++i) {
    SCOPED_TRACE(i);
    for (const std::wstring& name : {keys_->GetDesc(i), keys_->GetName(i), keys_->GetPrompt(i)}) {
      EXPECT_EQ(i != HotKeyMgr::kRefresh, Child(name.c_str())->DM_IsDisable()) << kvtest::Utf8(name);
    }
  }
  ASSERT_TRUE(list->SetCurSel(HotKeyMgr::kTool));
  EXPECT_TRUE(Ctrl(HotKeyMgr::kRefresh)->DM_IsDisable());
  EXPECT_FALSE(Ctrl(HotKeyMgr::kTool)->DM_IsDisable());
  EXPECT_FALSE(settings_->HasUnsavedEdits());
  KvHotKeyCtrlChangedArgs done(Ctrl(HotKeyMgr::kTool));
  Ctrl(HotKeyMgr::kTool)->DV_FireEvent(done);
  EXPECT_TRUE(settings_->HasUnsavedEdits());
  // Apply clears the selection and the edit.
  EXPECT_EQ(0, settings_->Apply());
  EXPECT_EQ(-1, list->GetCurSel());
  EXPECT_TRUE(Ctrl(HotKeyMgr::kTool)->DM_IsDisable());
  EXPECT_FALSE(settings_->HasUnsavedEdits());
}

TEST_F(SettingWndTest, TheClosePairMovesItsCheckAndWritesExitWhenCloseHall) {
  impl_->m_pWindowMgr->ShowSettingWnd(0);
  EXPECT_EQ(0, settings_->GetCurPage());
  DM::DUIWindow* hide = Child(L"radio_hide_hall");
  DM::DUIWindow* exit = Child(L"radio_exit_hall");
  ASSERT_TRUE(hide && exit);
  EXPECT_TRUE(hide->DM_IsChecked());
  EXPECT_FALSE(exit->DM_IsChecked());
  EXPECT_FALSE(settings_->HasUnsavedEdits());
  // The checked box stays checked when clicked.
  Click(L"radio_hide_hall");
  EXPECT_TRUE(hide->DM_IsChecked());
  EXPECT_FALSE(settings_->HasUnsavedEdits());
  // The other one takes the check and the edit can be applied.
  Click(L"radio_exit_hall");
  EXPECT_TRUE(exit->DM_IsChecked());
  EXPECT_FALSE(hide->DM_IsChecked());
  EXPECT_TRUE(settings_->HasUnsavedEdits());
  Click(L"apply_btn");
  EXPECT_FALSE(settings_->HasUnsavedEdits());
  EXPECT_TRUE(impl_->m_pUserCfgMgr->ReadBool(L"Setting", L"ExitWhenCloseHall", false));
  Click(L"radio_hide_hall");
  EXPECT_EQ(0, settings_->Apply());
  EXPECT_FALSE(impl_->m_pUserCfgMgr->ReadBool(L"Setting", L"ExitWhenCloseHall", true));
  // Shown again, the window reads what is stored.
  impl_->m_pUserCfgMgr->WriteBool(L"Setting", L"ExitWhenCloseHall", true);
  settings_->OnClose();
  impl_->m_pWindowMgr->ShowSettingWnd(5);
  EXPECT_EQ(1, settings_->GetCurPage());
  EXPECT_TRUE(exit->DM_IsChecked());
  EXPECT_FALSE(hide->DM_IsChecked());
}

TEST_F(SettingWndTest, ChangePasswordOpensOnlyAWebAddressInTheBrowser) {
  std::vector<std::wstring> opened;
  SetShellOpenForTesting([&](const std::wstring& file, const std::wstring&) {
    opened.push_back(file);
    return true;
  });
  impl_->m_pWindowMgr->ShowSettingWnd(0);
  const std::wstring page = impl_->m_pCfgMgr->GetUrl(L"vrn_changepasswd");
  ASSERT_EQ(0u, page.find(L"http://"));
  Click(L"changepassword");
  EXPECT_EQ(std::vector<std::wstring>{page}, opened);
  // Remote configuration naming a program or a file gets nowhere.
  for (const wchar_t* address : {L"calc.exe", L"file:///C:/windows/system32/calc.exe",
                                 L"C:\\windows\\notepad.exe", L"\\\\host\\share\\x.exe"}) {
    SCOPED_TRACE(kvtest::Utf8(address));
    opened.clear();
    impl_->m_pCfgMgr->SetUrlForTesting(L"vrn_changepasswd", address);
    Click(L"changepassword");
    EXPECT_TRUE(opened.empty());
  }
}

TEST_F(SettingWndTest, TheWindowLooksLikeAProduct) {
  for (int page : {0, 1}) {
    impl_->m_pWindowMgr->ShowSettingWnd(page);
    Pump();
    DM::DMSmartPtrT<DM::IDMCanvas> canvas = settings_->RenderToCanvas();
    ASSERT_TRUE(canvas.isValid());
    const std::wstring file = L"Korvane_settings_page" + std::to_wstring(page) + L".png";
    EXPECT_EQ(DM::DM_ECODE_OK, canvas->SaveToPng(foldbartest::ScreenshotPath(file.c_str()).c_str()));
  }
  EXPECT_EQ(L"player", uitest::TextOf(settings_, L"passport"));
}

}  // namespace
