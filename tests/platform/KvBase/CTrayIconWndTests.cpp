/*
 * Drives a tray icon object against two message-only windows and checks what comes out. A test
 * hands the object's hidden window a callback message with an icon id and a mouse message; button
 * releases for the installed id are turned into notify messages for the current notify window,
 * where NotifyProc adds them to g_received. The fixture empties that shared list around each test.
 * All of it runs on one thread, so the result of a sent message can be checked as soon as the send
 * returns.
 */
#include "CTrayIconWnd.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "UiPump.h"

namespace {

// No tray icon shows under Xvfb, but the calls succeed; the shell's side is
// played by sending the hidden window the callback message the shell would.
struct Received {
  HWND hwnd;
  UINT msg;
  // The id of the icon that was clicked, for example 103.
  WPARAM wp;
};
// A window procedure gets no pointer to the fixture, so the list is global. Only the test thread
// touches it, hence no lock.
std::vector<Received> g_received;

LRESULT CALLBACK NotifyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == CTrayIconWnd::kNotifyLButtonUp || msg == CTrayIconWnd::kNotifyRButtonUp) {
    g_received.push_back({hwnd, msg, wp});
    return 1;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

class CTrayIconWndTest : public testing::Test {
 protected:
  void SetUp() override {
    g_received.clear();
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = NotifyProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KvTrayTestNotify";
    // The result is left unchecked: the class stays registered for the life of the process, so
    // from the second test on this call fails while the windows below still find the class.
    RegisterClassExW(&wc);
    main_ = CreateWindowExW(0, wc.lpszClassName, L"main", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            wc.hInstance, nullptr);
    other_ = CreateWindowExW(0, wc.lpszClassName, L"other", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             wc.hInstance, nullptr);
    ASSERT_TRUE(main_ && other_);
    // A shared system icon, which must not be destroyed, so TearDown leaves it alone.
    icon_ = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  }
  void TearDown() override {
    // A test may have destroyed one of the windows itself, as NewNotifyWindowTakesOver does with
    // other_.
    if (IsWindow(main_)) DestroyWindow(main_);
    if (IsWindow(other_)) DestroyWindow(other_);
    g_received.clear();
  }
  // Plays the shell: the icon id goes in wParam and the mouse message in lParam. A send to a
  // window of the same thread calls its procedure directly, so no pumping is needed.
  static void ShellSays(const CTrayIconWnd& tray, UINT id, UINT mouse) {
    SendMessageW(tray.GetSafeHwnd(), CTrayIconWnd::kCallbackMessage, id, mouse);
  }

  HWND main_ = nullptr;
  HWND other_ = nullptr;
  HICON icon_ = nullptr;
};

TEST_F(CTrayIconWndTest, ButtonReleasesReachTheNotifyWindow) {
  CTrayIconWnd tray;
  EXPECT_FALSE(tray.IsInstalled());
  EXPECT_EQ(nullptr, tray.GetSafeHwnd());
  ASSERT_TRUE(tray.InstallTrayIcon(L"Tz游戏大厅-未登录", main_, icon_, 103));
  EXPECT_TRUE(tray.IsInstalled());
  ASSERT_NE(nullptr, tray.GetSafeHwnd());
  EXPECT_EQ(main_, tray.GetNotifyHWnd());

  ShellSays(tray, 103, WM_LBUTTONUP);
  ShellSays(tray, 103, WM_RBUTTONUP);
  // Presses, moves, double clicks and other icons' events are not passed on.
  for (UINT m : {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONDBLCLK, WM_MBUTTONUP}) {
    ShellSays(tray, 103, m);
  }
  ShellSays(tray, 104, WM_LBUTTONUP);
  // Of the eight messages sent, the five other mouse messages and the release for id 104 must
  // leave no trace.
  ASSERT_EQ(2u, g_received.size());
  EXPECT_EQ(main_, g_received[0].hwnd);
  // Written as a number rather than through the constant, so that changing the constant's value
  // fails the test. A left release gives 0x8DD, a right one 0x8DC.
  EXPECT_EQ(0x8DDu, g_received[0].msg);
  EXPECT_EQ(103u, g_received[0].wp);
  EXPECT_EQ(0x8DCu, g_received[1].msg);

  // The shell posts its callbacks; they arrive once the thread pumps.
  g_received.clear();
  PostMessageW(tray.GetSafeHwnd(), CTrayIconWnd::kCallbackMessage, 103, WM_LBUTTONUP);
  EXPECT_TRUE(kvtest::PumpUntil([] { return !g_received.empty(); }, 15000));
  ASSERT_EQ(1u, g_received.size());
  EXPECT_EQ(0x8DDu, g_received[0].msg);
}

TEST_F(CTrayIconWndTest, NewNotifyWindowTakesOver) {
  CTrayIconWnd tray;
  ASSERT_TRUE(tray.InstallTrayIcon(L"tip", main_, icon_, 103));
  tray.SetNewNotifyHWnd(other_);
  ShellSays(tray, 103, WM_RBUTTONUP);
  ASSERT_EQ(1u, g_received.size());
  EXPECT_EQ(other_, g_received[0].hwnd);

  // A notify window that is gone is skipped, not called.
  DestroyWindow(other_);
  ShellSays(tray, 103, WM_LBUTTONUP);
  // The list was not cleared, so the 1 is still the right click from before.
  EXPECT_EQ(1u, g_received.size());
}

TEST_F(CTrayIconWndTest, IconTipAndBalloonNeedAnInstalledIcon) {
  CTrayIconWnd tray;
  EXPECT_FALSE(tray.ModifyTrayIcon(icon_));
  EXPECT_FALSE(tray.SetBalloonDetails(L"text", L"", 1000, NIIF_INFO));
  EXPECT_FALSE(tray.SetTipText(L"tip"));
  EXPECT_TRUE(tray.UnInstallTrayIcon());  // nothing to remove

  ASSERT_TRUE(tray.InstallTrayIcon(L"Tz游戏大厅", main_, icon_, 103));
  EXPECT_TRUE(tray.ModifyTrayIcon(icon_));
  EXPECT_TRUE(tray.SetTipText(L"Tz游戏大厅-玩家"));
  // The tip field of NOTIFYICONDATAW has room for 128 characters with the closing null, so 500
  // can't fit and the call must still succeed.
  EXPECT_TRUE(tray.SetTipText(std::wstring(500, L'x').c_str()));  // cut to fit
  EXPECT_TRUE(tray.SetBalloonDetails(L"正在后台清理缓存...", L"", 1000, NIIF_INFO));
  // The balloon text field holds 256 characters with its null, so this text is too long as well;
  // the null title must be accepted too.
  EXPECT_TRUE(tray.SetBalloonDetails(std::wstring(1000, L'y').c_str(), nullptr, 3000, NIIF_USER,
                                     icon_, true));
  // A shell restart puts the icon back.
  SendMessageW(tray.GetSafeHwnd(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(tray.IsInstalled());
  // Installing again, under another id, replaces the icon.
  ASSERT_TRUE(tray.InstallTrayIcon(L"again", main_, icon_, 7));
  EXPECT_EQ(7u, tray.GetIconId());
  // After the second install 103 is a foreign id, so of these two releases only the one for 7
  // arrives.
  ShellSays(tray, 103, WM_LBUTTONUP);
  ShellSays(tray, 7, WM_LBUTTONUP);
  ASSERT_EQ(1u, g_received.size());
  EXPECT_EQ(7u, g_received[0].wp);

  EXPECT_TRUE(tray.UnInstallTrayIcon());
  EXPECT_FALSE(tray.IsInstalled());
  ShellSays(tray, 7, WM_LBUTTONUP);  // ignored once removed
  EXPECT_EQ(1u, g_received.size());
  EXPECT_FALSE(tray.ModifyTrayIcon(icon_));
  EXPECT_FALSE(tray.SetBalloonDetails(L"late", L"", 1000, NIIF_INFO));
}

TEST_F(CTrayIconWndTest, DestructionRemovesTheWindow) {
  // Kept outside the block, so the handle can still be tested when the object is gone.
  HWND hidden = nullptr;
  {
    CTrayIconWnd tray;
    ASSERT_TRUE(tray.InstallTrayIcon(L"tip", main_, icon_, 103));
    hidden = tray.GetSafeHwnd();
    EXPECT_TRUE(IsWindow(hidden));
    EXPECT_FALSE(IsWindowVisible(hidden));
  }
  EXPECT_FALSE(IsWindow(hidden));
  // Two objects at once keep their own windows.
  CTrayIconWnd a, b;
  ASSERT_TRUE(a.InstallTrayIcon(L"a", main_, icon_, 1));
  ASSERT_TRUE(b.InstallTrayIcon(L"b", other_, icon_, 2));
  EXPECT_NE(a.GetSafeHwnd(), b.GetSafeHwnd());
  // The click must come out at b's notify window only; a, which reports to main_, must not react.
  ShellSays(b, 2, WM_RBUTTONUP);
  ASSERT_EQ(1u, g_received.size());
  EXPECT_EQ(other_, g_received[0].hwnd);
}

}  // namespace
