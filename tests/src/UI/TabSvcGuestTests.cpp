// The guest-mode prompts of the tab manager: closing a main tab, opening
// the login window and exiting, with scripted dialog answers; and one round
// with the real dialogs, clicked inside their modal loops.
#include <functional>

#include "BindAccountDlg.h"
#include "KvConfirmWnd.h"
#include "TabSvcTestUtil.h"

namespace tabsvctest {
namespace {

// Checks when a guest is warned that progress will be lost, and what each answer leads to, for
// closing a main tab, switching account and exiting. Each round opens tabs, scripts one answer in
// prompts_, makes the call, then compares the recorded prompt, the result, the usage keys and the
// number of register events. Answer 1 goes ahead, 0 means the dialog was closed and stops the
// action, and 2 stops it too; in the guest prompts 2 also fires GSEVT_POP_REGISTER. The last test
// swaps the scripted prompts for real modal dialogs.
constexpr const wchar_t* kGameText =
    L"您当前为游客模式，如需保存游戏进度请注册新账号进行绑定。选择退出，游戏进度将清除";
// Shown when a page that asks for binding is involved; on exit it wins over the game text if both
// kinds of tab are open.
constexpr const wchar_t* kRewardText =
    L"您当前为游客模式，如需领奖和保存游戏进度请注册新账号进行绑定。如选择退出不保存，活动奖励及游戏进度将清除";
constexpr const wchar_t* kLoginText =
    L"您当前为游客模式，如需保存游戏进度请注册新账号进行绑定。登录老账号游戏进度将清除";

// For a guest closing a tab, only kGame and kBindPage lead to a prompt. A failed game is let go
// like a plain page.
enum class TabKind { kGame, kFailedGame, kBindPage, kPlainPage };

class TabSvcGuest : public TabSvcFixture {
 protected:
  void SetUp() override {
    StartServices();
    log_.Listen("GSEVT_POP_REGISTER");
  }
  // Opens one main tab of that kind; its record.
  DM::DMSmartPtrT<KvTabInfo> Open(TabKind kind, const std::wstring& id) {
    if (kind == TabKind::kGame || kind == TabKind::kFailedGame) {
      DM::DMSmartPtrT<KvTabInfo> game = OpenGame(id, L"s1");
      // The failure is set by hand on the record after a normal opening, so no launch has to fail.
      // The same is done below for the bind flag.
      if (game && kind == TabKind::kFailedGame) game->m_pContain->m_bOpenGameFail = true;
      return game;
    }
    OpenPage(id);
    DM::DMSmartPtrT<KvTabInfo> page = Find(id);
    if (page && kind == TabKind::kBindPage) page->m_pContain->m_bBindAccountOnClose = true;
    return page;
  }
  // A round of one scripted answer: the recorded prompts, the register
  // events and the usage mark start afresh.
  void ScriptOneAnswer(int answer) {
    // Call it after opening the tabs, so that prompts, events and reports from the opening are not
    // counted in the round.
    prompts_.calls.clear();
    prompts_.answers = {answer};
    log_.Clear();
    Mark();
  }
  // Keeps just the guest prompt keys, in the order reported, so that other usage reports made in
  // the round cannot upset the comparison.
  std::vector<std::wstring> PromptKeys() {
    std::vector<std::wstring> keys;
    for (const UsageEvent& e : ReportsSinceMark(L"")) {
      if (e.key.find(L"/ykms/") != std::wstring::npos) keys.push_back(e.key);
    }
    return keys;
  }
};

TEST_F(TabSvcGuest, ClosingAMainTabAsksAGuestWhenProgressWouldBeLost) {
  const struct {
    const char* name;
    TabKind kind;
    bool logged_in;
    int answer;  // -2: no dialog expected
    const wchar_t* text;
    const wchar_t* font;
    bool closes;
    // The first key is reported when the prompt is due, the second names the button. With answer
    // -1 no dialog appeared, so there is no second key, and the tab closes anyway.
    std::vector<std::wstring> keys;
  } rows[] = {
      {"game, exit without saving", TabKind::kGame, false, 1, kGameText, L"face:微软雅黑,size:13", true,
       {L"login/lby_cb/ykms/gbyxts", L"click/lby_cb/ykms/gbyxts/tcbbc"}},
      {"game, dialog closed", TabKind::kGame, false, 0, kGameText, L"face:微软雅黑,size:13", false,
       {L"login/lby_cb/ykms/gbyxts", L"click/lby_cb/ykms/gbyxts/gb"}},
      {"game, bind a new account", TabKind::kGame, false, 2, kGameText, L"face:微软雅黑,size:13", false,
       {L"login/lby_cb/ykms/gbyxts", L"click/lby_cb/ykms/gbyxts/bdxzh"}},
      {"game, no dialog could be shown", TabKind::kGame, false, -1, kGameText, L"face:微软雅黑,size:13",
       true, {L"login/lby_cb/ykms/gbyxts"}},
      {"failed game", TabKind::kFailedGame, false, -2, nullptr, nullptr, true, {}},
      {"bind page, exit without saving", TabKind::kBindPage, false, 1, kRewardText,
       L"face:微软雅黑,size:15", true,
       {L"login/lby_cb/ykms/gbyxts", L"click/lby_cb/ykms/gbyxts/tcbbc"}},
      {"bind page, dialog closed", TabKind::kBindPage, false, 0, kRewardText, L"face:微软雅黑,size:15",
       false, {L"login/lby_cb/ykms/gbyxts", L"click/lby_cb/ykms/gbyxts/gb"}},
      {"plain page", TabKind::kPlainPage, false, -2, nullptr, nullptr, true, {}},
      {"logged in, game", TabKind::kGame, true, -2, nullptr, nullptr, true, {}},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.logged_in) LogIn();
    // A new id for each row, t0, t1 and so on, so that a row never meets the tab of an earlier
    // one.
    const std::wstring id = L"t" + std::to_wstring(n++);
    DM::DMSmartPtrT<KvTabInfo> info = Open(row.kind, id);
    ASSERT_TRUE(info);
    // Kept because it is needed after the deletion, when it serves only to look up whether the
    // strip still has the page.
    KvTabPage* page = info->m_pTabPage;
    ScriptOneAnswer(row.answer);
    const bool deleted = main_->DeleteItem(page, 0);
    // Pending messages are handled before the tab, the register events and the usage keys are
    // checked.
    Pump();
    EXPECT_EQ(row.closes, deleted);
    // Turns the lookup into 1 for still present and -1 for gone, so one comparison covers both
    // outcomes.
    EXPECT_EQ(row.closes ? -1 : 1, main_->GetItemIndex(page) >= 0 ? 1 : -1);
    // A null text marks the rows in which no prompt may appear; their scripted -2 is then never
    // asked for.
    if (row.text == nullptr) {
      EXPECT_TRUE(prompts_.calls.empty());
    } else {
      ASSERT_EQ(1u, prompts_.calls.size());
      const ScriptedPrompts::Call& call = prompts_.calls[0];
      EXPECT_EQ(L"bind", call.kind);
      EXPECT_EQ(row.text, call.text);
      EXPECT_EQ(row.font, call.font);
      // The bind page's longer text gets a wider box: its margins are 20 and 10 instead of 45 and
      // 35.
      EXPECT_EQ(row.kind == TabKind::kBindPage ? L"20,150,-10,@50" : L"45,150,-35,@50", call.pos);
      EXPECT_EQ(L"退出不保存", call.btn1);
      EXPECT_EQ(L"绑定新账号", call.btn2);
    }
    EXPECT_EQ(row.answer == 2 ? 1 : 0, log_.Count("GSEVT_POP_REGISTER"));
    EXPECT_EQ(row.keys, PromptKeys());
    if (!row.closes) main_->DeleteItem(page, 0);  // logged out: answered by the empty script
    // Back to guest, because a logged-in row would otherwise silence the prompts of any row after
    // it.
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
  }
}

TEST_F(TabSvcGuest, OpeningTheLoginWindowWhileGamesRunAsks) {
  bool allow = false;
  // No running game (a failed one does not count): no dialog.
  Open(TabKind::kPlainPage, L"pg");
  Open(TabKind::kFailedGame, L"gf");
  mgr_->ConfirmSwitchAccount(allow);
  EXPECT_TRUE(allow);
  EXPECT_TRUE(prompts_.calls.empty());

  Open(TabKind::kGame, L"g1");
  // A logged-in user gets the plain "confirm" prompt about running games, not the guest's "bind"
  // prompt.
  LogIn();
  const struct {
    int answer;
    bool allow;
  } confirm_rows[] = {{1, true}, {2, false}, {0, false}};
  // The same game serves all the rounds. The prompt comes again after an allowing answer, so the
  // call only decides and does not close the game itself.
  for (const auto& row : confirm_rows) {
    prompts_.calls.clear();
    prompts_.answers = {row.answer};
    // Starts as the opposite of the expected value, so the check passes only if the call really
    // writes its result.
    allow = !row.allow;
    mgr_->ConfirmSwitchAccount(allow);
    EXPECT_EQ(row.allow, allow) << row.answer;
    ASSERT_EQ(1u, prompts_.calls.size());
    EXPECT_EQ(L"confirm", prompts_.calls[0].kind);
    EXPECT_EQ(L"    您当前还有游戏进行中，切换账号会关闭所有游戏页面，确定切换账号？", prompts_.calls[0].text);
  }

  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
  // As a guest with the same game open, the text is about losing progress, and both the prompt and
  // the chosen button are reported under the "cfdlts" keys.
  const struct {
    int answer;
    bool allow;
    const wchar_t* key;
  } guest_rows[] = {{0, false, L"click/lby_cb/ykms/cfdlts/gb"},
                    {1, true, L"click/lby_cb/ykms/cfdlts/dllzh"},
                    {2, false, L"click/lby_cb/ykms/cfdlts/bdxzh"}};
  for (const auto& row : guest_rows) {
    ScriptOneAnswer(row.answer);
    allow = !row.allow;
    mgr_->ConfirmSwitchAccount(allow);
    Pump();
    EXPECT_EQ(row.allow, allow) << row.answer;
    ASSERT_EQ(1u, prompts_.calls.size());
    EXPECT_EQ(kLoginText, prompts_.calls[0].text);
    EXPECT_EQ(L"face:微软雅黑,size:15", prompts_.calls[0].font);
    EXPECT_EQ(L"45,150,-35,@50", prompts_.calls[0].pos);
    EXPECT_EQ(L"登录老账号", prompts_.calls[0].btn1);
    EXPECT_EQ(L"绑定新账号", prompts_.calls[0].btn2);
    // The extra parentheses are needed: the macro would otherwise split its arguments at the comma
    // inside the braces.
    EXPECT_EQ((std::vector<std::wstring>{L"login/lby_cb/ykms/cfdlts", row.key}), PromptKeys());
    EXPECT_EQ(row.answer == 2 ? 1 : 0, log_.Count("GSEVT_POP_REGISTER"));
  }
}

TEST_F(TabSvcGuest, ExitingAsksAGuestWithGamesOrBindPagesOpen) {
  bool allow = false;
  // With no tab open there is nothing to lose, so a guest may exit without being asked.
  mgr_->ConfirmExitHall(allow);
  EXPECT_TRUE(allow);
  EXPECT_TRUE(prompts_.calls.empty());

  Open(TabKind::kGame, L"g1");
  prompts_.answers = {1};
  allow = false;
  mgr_->ConfirmExitHall(allow);
  EXPECT_TRUE(allow);
  ASSERT_EQ(1u, prompts_.calls.size());
  EXPECT_EQ(kGameText, prompts_.calls[0].text);
  // Size 15 here, while closing a single game tab shows the same text at size 13.
  EXPECT_EQ(L"face:微软雅黑,size:15", prompts_.calls[0].font);

  // From here a game and a bind page are open together, and the reward text and its box position
  // are expected in every round.
  Open(TabKind::kBindPage, L"bp");
  const struct {
    int answer;
    bool allow;
    const wchar_t* key;
  } rows[] = {{0, false, L"click/lby_cb/ykms/gbyxts/gb"},
              {1, true, L"click/lby_cb/ykms/gbyxts/tcbbc"},
              {2, false, L"click/lby_cb/ykms/gbyxts/bdxzh"}};
  for (const auto& row : rows) {
    ScriptOneAnswer(row.answer);
    allow = !row.allow;
    mgr_->ConfirmExitHall(allow);
    Pump();
    EXPECT_EQ(row.allow, allow) << row.answer;
    ASSERT_EQ(1u, prompts_.calls.size());
    EXPECT_EQ(kRewardText, prompts_.calls[0].text);
    // The sizes are the other way round from closing a tab, where the reward text has size 15.
    // Keep the two cases apart when changing either.
    EXPECT_EQ(L"face:微软雅黑,size:13", prompts_.calls[0].font);
    EXPECT_EQ(L"20,150,-10,@50", prompts_.calls[0].pos);
    EXPECT_EQ((std::vector<std::wstring>{L"login/lby_cb/ykms/gbyxts", row.key}), PromptKeys());
    EXPECT_EQ(row.answer == 2 ? 1 : 0, log_.Count("GSEVT_POP_REGISTER"));
  }

  // Both tabs are still open, so the missing prompt is due to the login alone.
  LogIn();
  prompts_.calls.clear();
  allow = false;
  mgr_->ConfirmExitHall(allow);
  EXPECT_TRUE(allow);
  EXPECT_TRUE(prompts_.calls.empty());
}

// ---- the real dialogs -------------------------------------------------------------

using uitest::ModalDriver;
using uitest::TextOf;
using uitest::Windows;

TEST_F(TabSvcGuest, TheRealDialogsShowThePromptsAndAnswerTheirButtons) {
  // Without scripted prompts the manager shows its real dialogs, and the calls below block until
  // these are closed.
  mgr_->SetPromptsForTesting(nullptr);
  DM::DMSmartPtrT<KvTabInfo> game = Open(TabKind::kGame, L"g1");
  ASSERT_TRUE(game);
  // Declared outside the block because the driver's callback fills them by reference and they are
  // compared after the dialog has gone.
  std::wstring info, b1, b2;
  {
    // The driver must exist before DeleteItem, which does not return until the dialog closes. Its
    // callback returns false until exactly one dialog is up, then reads the texts before posting
    // the click that ends it.
    ModalDriver driver([&] {
      std::vector<BindAccountDlg*> dlgs = Windows<BindAccountDlg>();
      if (dlgs.size() != 1) return false;
      info = TextOf(dlgs[0], L"infotext");
      b1 = TextOf(dlgs[0], L"btn1");
      b2 = TextOf(dlgs[0], L"btn2");
      uitest::PostClick(dlgs[0], L"closebutton");
      return true;
    });
    // The close button counts as answer 0, so the deletion is refused and the tab stays in the
    // strip.
    EXPECT_FALSE(main_->DeleteItem(game->m_pTabPage, 0));
    EXPECT_TRUE(driver.Done());
  }
  EXPECT_EQ(kGameText, info);
  EXPECT_EQ(L"退出不保存", b1);
  EXPECT_EQ(L"绑定新账号", b2);
  EXPECT_GE(main_->GetItemIndex(game->m_pTabPage), 0);

  // Logged in with a game open: the confirm window, with each of its ends.
  LogIn();
  // Only "ok" allows the switch; cancelling and closing the window both refuse it.
  const struct {
    const wchar_t* button;
    bool allow;
  } rows[] = {{L"ok", true}, {L"cancel", false}, {L"closebutton", false}};
  for (const auto& row : rows) {
    std::wstring message;
    // Each row gets its own driver, set up before the blocking call, and it captures that row's
    // button and message.
    ModalDriver driver([&] {
      std::vector<KvConfirmWnd*> wnds = Windows<KvConfirmWnd>();
      if (wnds.size() != 1) return false;
      message = TextOf(wnds[0], L"message");
      uitest::PostClick(wnds[0], row.button);
      return true;
    });
    bool allow = !row.allow;
    mgr_->ConfirmSwitchAccount(allow);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(row.allow, allow) << kvtest::Utf8(row.button);
    EXPECT_EQ(L"    您当前还有游戏进行中，切换账号会关闭所有游戏页面，确定切换账号？", message);
  }
}

}  // namespace
}  // namespace tabsvctest
