// The real-input helpers of UiPump: a click whose effect is slow is sent
// once, and a click that a closing window took is sent again.
#include <windows.h>

#include "UiPump.h"
#include "gtest/gtest.h"

namespace {

// A plain window at a place of the screen that counts the button releases
// it takes; one made to vanish hides itself on its first release, as a
// dialog that is going away takes a click and does nothing with it.
struct Target {
  HWND hwnd = nullptr;
  int releases = 0;
  bool vanish = false;
};

LRESULT CALLBACK TargetProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* t = reinterpret_cast<Target*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (t && msg == WM_LBUTTONUP) {
    ++t->releases;
    if (t->vanish) ShowWindow(hwnd, SW_HIDE);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

class ClickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &TargetProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = L"KvUiPumpTarget";
    RegisterClassW(&wc);
  }
  void TearDown() override {
    for (Target* t : {&below_, &above_}) {
      if (t->hwnd) DestroyWindow(t->hwnd);
    }
    kvtest::PumpPending();
    kvtest::MoveCursorAndHold(POINT{1279, 1023});
  }
  void Show(Target& t, int x, int y) {
    t.hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"KvUiPumpTarget", L"", WS_POPUP, x, y,
                             200, 120, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, t.hwnd);
    SetWindowLongPtrW(t.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&t));
    ShowWindow(t.hwnd, SW_SHOWNOACTIVATE);
    UpdateWindow(t.hwnd);
  }
  // True once pt is over that window.
  static bool Over(HWND hwnd, POINT pt) {
    return kvtest::PumpUntil([&] { return GetAncestor(WindowFromPoint(pt), GA_ROOT) == hwnd; }, 15000);
  }
  Target below_;
  Target above_;
};

TEST_F(ClickTest, AClickThatArrivedIsNotSentAgainWhileItsEffectIsSlow) {
  ASSERT_NO_FATAL_FAILURE(Show(below_, 300, 300));
  const POINT pt = {400, 360};
  ASSERT_TRUE(Over(below_.hwnd, pt));
  // The effect shows 3 s after the release, later than a lost click is
  // given before it is sent again.
  DWORD released_at = 0;
  const bool done = kvtest::ClickUntil(pt, [&] {
    if (below_.releases > 0 && released_at == 0) released_at = GetTickCount();
    return released_at != 0 && GetTickCount() - released_at >= 3000;
  });
  EXPECT_TRUE(done);
  EXPECT_EQ(1, below_.releases);
}

TEST_F(ClickTest, AClickTakenByAWindowThatWentAwayIsSentAgain) {
  ASSERT_NO_FATAL_FAILURE(Show(below_, 300, 300));
  ASSERT_NO_FATAL_FAILURE(Show(above_, 300, 300));
  above_.vanish = true;
  const POINT pt = {400, 360};
  ASSERT_TRUE(Over(above_.hwnd, pt));
  EXPECT_TRUE(kvtest::ClickUntil(pt, [&] { return below_.releases > 0; }));
  EXPECT_EQ(1, above_.releases);
  EXPECT_EQ(1, below_.releases);
}

TEST_F(ClickTest, KeysWithoutAnEffectAreDoneOnceTheyArrive) {
  ASSERT_NO_FATAL_FAILURE(Show(below_, 300, 300));
  SetForegroundWindow(below_.hwnd);
  SetFocus(below_.hwnd);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return GetFocus() == below_.hwnd; }, 15000));
  INPUT keys[2] = {};
  keys[0].type = keys[1].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = keys[1].ki.wVk = VK_SHIFT;
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  EXPECT_TRUE(kvtest::KeysUntil(keys, 2, nullptr));
}

}  // namespace
