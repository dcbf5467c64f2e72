// The password box in a real window, typed into with real keys
// (SendInput): the visible edit shows one substitute per typed character
// while GetText returns what was typed; keys that must not change it, the
// deletions, the placeholder, a full store, the mouse selections that are
// off, and the guard giving up when another window comes to the front.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DMLogDispatch.h"
#include "PwdBoxTestUtil.h"

namespace {

using pwdboxtest::PwdBoxTest;

std::vector<std::wstring>& GuardLog() {
  static std::vector<std::wstring> lines;
  return lines;
}

class SafeEditTest : public PwdBoxTest {
 protected:
  DUISafeRichEdit* OpenBox(const std::wstring& attrs = L"") {
    Open(L"<SafeRichEdit name=\"pwd\" pos=\"20,20,@200,@28\" bpassword=\"1\" " + attrs +
         L" clrbg=\"rgb(f4,f6,f9)\"/><edit name=\"other\" pos=\"20,80,@200,@28\"/>");
    box_ = wnd_ ? wnd_->FindChildByNameT<DUISafeRichEdit>(L"pwd") : nullptr;
    return box_;
  }
  // The box in front with the focus, its guard in.
  void Focus() {
    ASSERT_NO_FATAL_FAILURE(Front());
    box_->DV_SetFocusWnd();
    ASSERT_TRUE(box_->Guard().IsActive());
  }
  std::wstring Visible() { return box_->GetWindowText(); }
  std::wstring Stored() {
    std::wstring t;
    box_->GetText(t);
    return t;
  }
  // Waits until the visible text has n characters and nothing more comes.
  void SettleAt(size_t n) {
    kvtest::PumpUntil([&] { return Visible().size() == n; }, 5000);
    Idle(150);
  }
  DUISafeRichEdit* box_ = nullptr;
};

TEST_F(SafeEditTest, TypedKeysShowSubstitutesAndGetTextReturnsThem) {
  ASSERT_NE(nullptr, OpenBox());
  EXPECT_STREQ(L"SafeRichEdit", box_->V_GetClassName());
  EXPECT_TRUE(box_->IsClass(L"saferichedit"));
  EXPECT_TRUE(box_->IsClass(L"edit"));
  GuardLog().clear();
  DM::DMLogDispatch::SetSinkForTesting(
      [](int, const std::wstring&, const std::wstring&, int, const std::wstring& text) {
        if (text.find(L"SafeRichEdit") != std::wstring::npos) GuardLog().push_back(text);
      });
  SafeKeyGuard::ProbeDebugHookAgainForTesting();
  ASSERT_NO_FATAL_FAILURE(Front());
  box_->DV_SetFocusWnd();
  DM::DMLogDispatch::SetSinkForTesting(nullptr);
  ASSERT_TRUE(box_->Guard().IsActive());
  EXPECT_GT(box_->Guard().KeyboardHookCount(), 0);
  EXPECT_TRUE(box_->Guard().HasTimer());
  // Where the system never calls debug hooks (Wine) the guard goes on with
  // its keyboard hooks and decoys alone, and says so once.
  const bool debug = SafeKeyGuard::DebugHookWorks();
  EXPECT_EQ(debug, box_->Guard().HasDebugHook());
  ASSERT_EQ(debug ? 0u : 1u, GuardLog().size());
  if (!debug) {
    EXPECT_NE(std::wstring::npos, GuardLog()[0].find(L"WH_DEBUG"));
  }
  // The keys go to the window in front. A window of another program that
  // takes the front meanwhile ends the guard, as it must, and what is typed
  // then is lost: the typing starts again on an empty box with the focus.
  kvtest::SentMessageCount focus_losses({Hwnd()}, WM_KILLFOCUS);
  bool whole = false;
  for (int attempt = 0; attempt < 5 && !whole; ++attempt) {
    if (attempt > 0) {
      box_->Clear();
      ASSERT_NO_FATAL_FAILURE(Focus());
    }
    const int losses = focus_losses.Count();
    TypeText("aB3");
    SettleAt(3);
    const std::wstring typed_visible = Visible();
    const std::wstring typed = Stored();
    const bool has_text = box_->HasText();
    // Space, Tab, control combinations and other keys change nothing.
    Keys({VK_SPACE, VK_TAB, VK_F5, VK_HOME});
    Keys({'V', 'A', 'X'}, VK_CONTROL);
    Idle(400);
    const std::wstring unchanged_visible = Visible();
    const std::wstring unchanged = Stored();
    const bool focused = box_->DM_IsFocusWnd();
    // A burst typed faster than the substitutes come back lands in order.
    const unsigned decoys = SafeKeyGuard::DecoysSent();
    TypeText("xyz9Q");
    SettleAt(8);
    // The guard's timer sends a decoy on about every second tick while the
    // box is in front: one at least runs after the burst began.
    kvtest::PumpUntil([&] { return SafeKeyGuard::DecoysSent() > decoys || focus_losses.Count() != losses; },
                      5000);
    Idle(150);
    whole = focus_losses.Count() == losses;
    if (!whole) continue;
    EXPECT_EQ(L"***", typed_visible);
    EXPECT_EQ(L"aB3", typed);
    EXPECT_TRUE(has_text);
    EXPECT_EQ(L"***", unchanged_visible);
    EXPECT_EQ(L"aB3", unchanged);
    EXPECT_TRUE(focused);
    EXPECT_EQ(L"aB3xyz9Q", Stored());
    // The decoys ran meanwhile and none of them reached either text.
    EXPECT_GT(SafeKeyGuard::DecoysSent(), decoys);
    EXPECT_EQ(std::wstring(8, L'*'), Visible());
  }
  EXPECT_TRUE(whole) << "the window never kept the front for the whole typing";
  box_->Clear();
  EXPECT_EQ(L"", Stored());
  EXPECT_FALSE(box_->HasText());
}

TEST_F(SafeEditTest, DeletionsRemoveTheSameFromBothTexts) {
  struct Case {
    const char* name;
    std::vector<WORD> plain;   // after typing "abcde"
    std::vector<WORD> shifted; // then with Shift held
    std::vector<WORD> last;
    const wchar_t* after;
  } cases[] = {
      {"backspace at the end", {}, {}, {VK_BACK}, L"abcd"},
      {"backspace at the start changes nothing", {VK_LEFT, VK_LEFT, VK_LEFT, VK_LEFT, VK_LEFT}, {},
       {VK_BACK}, L"abcde"},
      {"everything selected, backspace", {}, {VK_LEFT, VK_LEFT, VK_LEFT, VK_LEFT, VK_LEFT},
       {VK_BACK}, L""},
      {"delete at the caret", {VK_LEFT, VK_LEFT}, {}, {VK_DELETE}, L"abce"},
      {"a part selection, delete", {VK_LEFT}, {VK_LEFT, VK_LEFT}, {VK_DELETE}, L"abe"},
      {"a part selection, backspace", {VK_LEFT}, {VK_LEFT, VK_LEFT}, {VK_BACK}, L"abe"},
      {"a part selection replaced by a key", {VK_LEFT}, {VK_LEFT, VK_LEFT}, {'Z'}, L"abze"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(nullptr, OpenBox());
    ASSERT_NO_FATAL_FAILURE(Focus());
    TypeText("abcde");
    SettleAt(5);
    Keys(c.plain);
    Keys(c.shifted, VK_SHIFT);
    Idle(100);
    Keys(c.last);
    const size_t n = wcslen(c.after);
    SettleAt(n);
    EXPECT_EQ(c.after, Stored());
    EXPECT_EQ(std::wstring(n, L'*'), Visible());
    wnd_->DestroyWindow();
    kvtest::PumpPending();
    wnd_.Release();
  }
}

TEST_F(SafeEditTest, TypingOverThePlaceholderLeavesOnlyTheTypedCharacter) {
  ASSERT_NE(nullptr, OpenBox());
  box_->SetWindowText(safekey::kPlaceholder);
  EXPECT_EQ(10u, wcslen(safekey::kPlaceholder));
  EXPECT_TRUE(box_->IsPlaceholderText());
  EXPECT_TRUE(box_->HasText());
  ASSERT_NO_FATAL_FAILURE(Focus());
  EXPECT_TRUE(box_->PlaceholderShown());
  TypeText("q");
  SettleAt(1);
  EXPECT_EQ(L"*", Visible());
  EXPECT_EQ(L"q", Stored());
  EXPECT_FALSE(box_->IsPlaceholderText());
  EXPECT_FALSE(box_->PlaceholderShown());
  // Backspace on a shown placeholder empties the box.
  box_->DV_KillFocusWnd();
  box_->Clear();
  box_->SetWindowText(safekey::kPlaceholder);
  ASSERT_NO_FATAL_FAILURE(Focus());
  Keys({VK_BACK});
  SettleAt(0);
  EXPECT_EQ(L"", Visible());
  EXPECT_EQ(L"", Stored());
}

// The store keeps 1,024 characters; keys beyond send no substitute, so the
// box shows exactly what it holds.
TEST_F(SafeEditTest, AFullStoreShowsNoMoreThanItHolds) {
  ASSERT_NE(nullptr, OpenBox());
  ASSERT_NO_FATAL_FAILURE(Focus());
  // Filled in chunks; a window of another program that takes the front
  // meanwhile ends the guard (and its keys), so each chunk starts in front
  // with the focus.
  const DWORD deadline = GetTickCount() + 90000;
  while (Stored().size() < 1024 && GetTickCount() < deadline) {
    if (GetForegroundWindow() != Hwnd() || !box_->Guard().IsActive()) {
      ASSERT_NO_FATAL_FAILURE(Focus());
    }
    const size_t had = Stored().size();
    TypeText(std::string(std::min<size_t>(64, 1024 - had), 'k'));
    kvtest::PumpUntil([&] { return Stored().size() == Visible().size() && Stored().size() > had; },
                      10000);
  }
  ASSERT_EQ(1024u, Stored().size());
  ASSERT_NO_FATAL_FAILURE(Focus());
  TypeText("mmmmm");
  Idle(500);
  EXPECT_EQ(1024u, Visible().size());
  EXPECT_EQ(1024u, Stored().size());
  EXPECT_EQ(std::wstring(1024, L'k'), Stored());
}

TEST_F(SafeEditTest, MouseSelectsNothing) {
  ASSERT_NE(nullptr, OpenBox());
  ASSERT_NO_FATAL_FAILURE(Focus());
  TypeText("abcdef");
  SettleAt(6);
  const CPoint left(24, 34);
  const CPoint right(200, 34);
  Send(WM_LBUTTONDBLCLK, left, MK_LBUTTON);
  Send(WM_LBUTTONUP, left, 0);
  long s = 0;
  long e = 0;
  box_->GetSel(s, e);
  EXPECT_EQ(s, e) << "double click";
  Send(WM_LBUTTONDOWN, left, MK_LBUTTON);
  Send(WM_MOUSEMOVE, right, MK_LBUTTON);
  Send(WM_LBUTTONUP, right, 0);
  box_->GetSel(s, e);
  EXPECT_EQ(s, e) << "drag";
  EXPECT_EQ(0, s);
  Send(WM_LBUTTONDOWN, right, MK_LBUTTON | MK_SHIFT);
  Send(WM_LBUTTONUP, right, MK_SHIFT);
  box_->GetSel(s, e);
  EXPECT_EQ(s, e) << "shift click";
  EXPECT_EQ(0, s);
  // The caret the click put at the start is where the next key goes.
  TypeText("Z");
  SettleAt(7);
  EXPECT_EQ(L"Zabcdef", Stored());
}

TEST_F(SafeEditTest, AnotherWindowInFrontEndsTheGuard) {
  ASSERT_NE(nullptr, OpenBox());
  ASSERT_NO_FATAL_FAILURE(Focus());
  TypeText("ab");
  SettleAt(2);
  HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 600, 600, 100, 60,
                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, other);
  SetForegroundWindow(other);
  EXPECT_TRUE(kvtest::PumpUntil(
      [&] { return !box_->DM_IsFocusWnd() && box_->Guard().KeyboardHookCount() == 0; }, 15000));
  EXPECT_FALSE(box_->Guard().IsActive());
  EXPECT_FALSE(box_->Guard().HasTimer());
  EXPECT_EQ(nullptr, SafeKeyGuard::ActiveGuard());
  // Keys typed into the other window never reach the store.
  TypeText("cd");
  Idle(300);
  EXPECT_EQ(L"ab", Stored());
  DestroyWindow(other);
}

TEST_F(SafeEditTest, FocusMovesTheGuardAndKeysGoToTheOtherEdit) {
  ASSERT_NE(nullptr, OpenBox());
  ASSERT_NO_FATAL_FAILURE(Focus());
  DM::DUIWindow* other = wnd_->FindChildByName(L"other");
  ASSERT_NE(nullptr, other);
  other->DV_SetFocusWnd();
  EXPECT_FALSE(box_->Guard().IsActive());
  EXPECT_EQ(0, box_->Guard().KeyboardHookCount());
  TypeText("hi");
  kvtest::PumpUntil([&] { return other->DV_GetWindowText().size() == 2; }, 3000);
  EXPECT_EQ(L"hi", other->DV_GetWindowText());
  EXPECT_EQ(L"", Stored());
  // A window that goes while its box has the focus takes the guard along,
  // though the control itself is still held.
  box_->DV_SetFocusWnd();
  ASSERT_TRUE(box_->Guard().IsActive());
  DM::DMSmartPtrT<DM::DUIWindow> held(box_);
  wnd_->DestroyWindow();
  kvtest::PumpPending();
  EXPECT_EQ(nullptr, SafeKeyGuard::ActiveGuard());
  EXPECT_EQ(0, box_->Guard().KeyboardHookCount());
  EXPECT_FALSE(box_->Guard().HasTimer());
  Idle(250);  // no timer reaches the control any more
}

// The box in a small log-in layout, typed into, saved with the build's
// screenshots.
TEST_F(SafeEditTest, ScreenshotOfTheBoxWithTypedCharacters) {
  Open(L"<static pos=\"20,0,@200,@20\" text=\"密码\" clrtext=\"rgb(40,40,40)\"/>"
       L"<SafeRichEdit name=\"pwd\" pos=\"20,20,@200,@30\" bpassword=\"1\" textmargin=\"6,0,6,0\" "
       L"clrbg=\"rgb(ff,ff,ff)\" ncmargin=\"1,1,1,1\" clrnc=\"rgb(9c,b8,d8)\" cuetext=\"请输入密码\"/>"
       L"<SafeRichEdit name=\"pwd2\" pos=\"20,70,@200,@30\" bpassword=\"1\" textmargin=\"6,0,6,0\" "
       L"clrbg=\"rgb(ff,ff,ff)\" ncmargin=\"1,1,1,1\" clrnc=\"rgb(c8,c8,c8)\" cuetext=\"请输入密码\"/>");
  box_ = wnd_->FindChildByNameT<DUISafeRichEdit>(L"pwd");
  ASSERT_NE(nullptr, box_);
  ASSERT_NO_FATAL_FAILURE(Focus());
  TypeText("Secret42");
  SettleAt(8);
  EXPECT_EQ(L"Secret42", Stored());
  ASSERT_EQ(DM::DM_ECODE_OK, wnd_->RedrawAll());
  Idle(100);
  RECT rc = {};
  GetWindowRect(Hwnd(), &rc);
  ASSERT_NO_FATAL_FAILURE(SaveScreen(CRect(rc.left, rc.top, rc.left + 240, rc.top + 110),
                                     L"SafeRichEdit_typed.png"));
}

}  // namespace
