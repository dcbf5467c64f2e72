// The side bar of a game tab in a real main window built from the shipped
// pack: its layout in the tab's page, badges, the key tool's mark, menus,
// the split bar and hot-key tip, the hint bubble and its ban, and the
// commands its clicks fire. The configuration is a reply the test writes,
// read by the real configuration reader.
#include "RightBarTestUtil.h"

#include "DMEventMgr.h"
#include "KvTime.h"
#include "RBBubble.h"
#include "RBButton.h"
#include "RBConfig.h"
#include "RBExpandIE.h"
#include "RBMenuItem.h"
#include "RBMenuWindow.h"
#include "RBSplitBar.h"
#include "RightBar.h"

namespace rbtest {
namespace {

// A configuration: an expand picture (id 101), a hot item that is also new
// (201), a new item with a menu of two entries (202), a key-tool item that
// is new (203), a plain item (204); the bubble points at "客服".
std::string Reply(const std::string& expand_url = "http://pics.example/expand.png", int bubble_type = 1,
                  const std::string& bubble_pic = "客服") {
  // The expand record stays a JSON null unless a picture address is given, so an empty expand_url
  // makes a reply without an expand picture.
  std::string expand = "null";
  if (!expand_url.empty()) {
    expand = "{\"id\":101,\"picName\":\"精彩活动\",\"rightSidePicUrl\":\"" + expand_url +
             "\",\"linkUrl\":\"http://p.example/events\",\"picRole\":\"tab\",\"popSite\":\"\",\"popWidth\":0,"
             "\"popHeight\":0,\"forcePopConfVo\":null}";
  }
  // Tests rely on the order and the names here. Items are compared by position, and the hot and
  // bubble records are tied to an item by "picName", not by "id": the hot record 301 puts its
  // badge on item 201 because both are named "活动", and the bubble's "客服" leads to item 204.
  return "{\"status\":200,\"data\":{\"expandPicConfVo\":" + expand +
         ",\"functionPicConfVo\":["
         "{\"id\":201,\"picName\":\"活动\",\"linkUrl\":\"http://p.example/act\",\"newMark\":true,\"picRole\":\"popup\","
         "\"popSite\":\"downright\",\"showSecmenu\":false,\"popWidth\":300,\"popHeight\":200},"
         "{\"id\":202,\"picName\":\"礼包\",\"linkUrl\":\"http://p.example/gift\",\"newMark\":true,\"picRole\":\"popup\","
         "\"popSite\":\"upleft\",\"showSecmenu\":true,\"popWidth\":320,\"popHeight\":240,\"listSecMenu\":["
         "{\"id\":2021,\"secMenuName\":\"新手礼包\",\"linkUrl\":\"http://p.example/gift?new\"},"
         "{\"id\":2022,\"secMenuName\":\"每日礼包\",\"linkUrl\":\"http://p.example/gift?daily\"}]},"
         "{\"id\":203,\"picName\":\"辅助\",\"linkUrl\":\"keytool\",\"newMark\":true,\"picRole\":\"custom\"},"
         "{\"id\":204,\"picName\":\"客服\",\"linkUrl\":\"http://p.example/kf\",\"newMark\":false,\"picRole\":\"tab\"}],"
         "\"hotConfVo\":{\"id\":301,\"picName\":\"活动\"},"
         "\"bubbleConfVo\":{\"id\":401,\"picName\":\"" + bubble_pic +
         "\",\"timespan\":0,\"bubbleContent\":\"客服在这里\",\"buttonContent\":\"去看看\","
         "\"bubbleUrl\":\"http://p.example/bubble\",\"bubbleUrlType\":" + std::to_string(bubble_type) + "}}}";
}

// Each test runs on a fresh tab tagged "tab-g1" and calls Build for its bar. The helpers take the
// "id" of the reply (201 to 204) and turn it into the run id, from which the bar forms its control
// ids and badge names.
class RightBarTest : public BarFixture {
 protected:
  void SetUp() override {
    // The loopback server serves as the lobby here. This call also creates impl_, the managers and
    // the event log, so the lines after it depend on it having succeeded.
    ASSERT_NO_FATAL_FAILURE(StartBarHall(false));
    // A stored ban time of 0 means no ban, so a bubble can show unless the test writes another
    // value.
    impl_->m_pUserCfgMgr->WriteInt64(L"RightBar", L"BubbleBanTime", 0);
    // The tag is the tab's identity for the rest of the test: Find looks it up just below, and it
    // comes back as the tab id at the end of the commands fired by the item buttons.
    Fire("GSEVT_WEB_OPEN_URL", Request({{XML_URL, web_.UrlW("/game")}, {XML_TAGS, L"tab-g1"}, {XML_BSILENT, L"1"}}));
    DM::DMSmartPtrT<KvTabInfo> info = Find(L"tab-g1", ITabMgr::kFindMainTabs);
    ASSERT_TRUE(info);
    page_ = info->m_pContain;
    ASSERT_NE(nullptr, page_);
    // The tab selected in a shown main window, so clicks reach its controls.
    main_->SetCurSel(static_cast<DM::DUIWindow*>(info->m_pTabPage));
    wnd_->SetWindowPos(nullptr, 20, 20, 1200, 700, SWP_NOACTIVATE | SWP_NOZORDER | SWP_SHOWWINDOW);
    Pump();
  }
  // Reads reply as the tab's configuration and builds the bar in the page,
  // as the manager does: active, expanded.
  RightBar* Build(const std::string& reply, const std::wstring& game = L"g1") {
    // The test deletes neither object: the configuration is handed to the bar, and the bar is
    // built into page_. The configuration is set before Build because the buttons are made from
    // its items.
    RBConfig* config = new RBConfig();
    config->Init(game, L"s1", false);
    // EXPECT and not ASSERT, since a fatal assertion can only stand in a function that returns
    // void. A failed parse is therefore reported, but the build goes on.
    EXPECT_TRUE(config->ParseConfig(reply));
    RightBar* bar = new RightBar();
    bar->SetConfig(config);
    bar->Init(game, L"s1", L"", page_);
    EXPECT_TRUE(bar->Build(page_));
    bar->SetActive(true);
    bar->Expand();
    Pump();
    // Opening the tab and building the bar leave events and reports behind. Dropping them lets a
    // test read Commands()[0] or count reports as the result of its own actions.
    log_.Clear();
    hall_.reports.clear();
    return bar;
  }
  // The record with that "id" among the bar's items.
  const RBFunctionPicConf* Item(RightBar* bar, int id) {
    // Looks up by the "id" of the reply. The callers below use the returned record at once, so the
    // id they pass has to be one that the reply contains.
    for (const auto& item : bar->GetConfig()->GetItems()) {
      if (item->id == id) return item.get();
    }
    ADD_FAILURE() << "no item " << id;
    return nullptr;
  }
  DM::DUIWindow* ButtonWindow(RightBar* bar, int id) {
    // The item's window has the id run id + kControlIdBase; with the base of 10000, run id 3 would
    // be window 10003. This is the outer window, which holds the button and lies above it in the
    // tree.
    return bar->FindChildById(Item(bar, id)->runId + RightBar::kControlIdBase);
  }
  RBButton* Button(RightBar* bar, int id) {
    DM::DUIWindow* window = ButtonWindow(bar, id);
    // The button sits inside the item's window under a name that all items share, so the search
    // has to start from that window and not from the bar.
    return window ? static_cast<RBButton*>(window->FindChildByName(L"rbbutton")) : nullptr;
  }
  // The badge of an item: "hot", "new" or "" (none, or hidden).
  std::wstring Badge(RightBar* bar, int id) {
    // A badge that was never made and one that was made and then hidden both read as "". Tests
    // that need to tell them apart look up the "flag_" name themselves.
    DM::DUIWindow* flag = bar->FindChildByName((L"flag_" + std::to_wstring(Item(bar, id)->runId)).c_str());
    return flag && flag->DM_IsVisible() ? flag->GetData(L"badge") : L"";
  }
  // Posts a real click, so the control must have been laid out with some width. The window is
  // taken from the control itself, which lets the same helper click in the main window and in a
  // menu. A failed assertion only leaves this helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void Click(DM::DUIWindow* control) {
    RECT rc = {};
    control->DV_GetWindowRect(&rc);
    ASSERT_GT(rc.right - rc.left, 0);
    uitest::PostClickAtCentre(control->GetContainerHWnd(), rc);
    Pump();
  }
  // The bubble windows of this thread, shown or hidden.
  static BOOL CALLBACK CountBubble(HWND hwnd, LPARAM out) {
    auto* wnd = reinterpret_cast<DM::DMHWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (wnd && dynamic_cast<RBBubble*>(wnd)) ++*reinterpret_cast<int*>(out);
    // Returning TRUE after a match as well keeps the enumeration going, so a second bubble window
    // would be counted too.
    return TRUE;
  }
  static int BubbleWindows() {
    int n = 0;
    // The enumeration covers the thread's top-level windows whether visible or not, so the count
    // includes a bubble that is merely hidden.
    EnumThreadWindows(GetCurrentThreadId(), &CountBubble, reinterpret_cast<LPARAM>(&n));
    return n;
  }
  KvContain* page_ = nullptr;
};

// The bar takes its room from the page through padding: 70 wide when expanded, with its right edge
// on the page's right edge and the page's right padding set to the same 70.
TEST_F(RightBarTest, TheBarStandsOnThePagesRightEdgeWithItsButtonsInOrder) {
  RightBar* bar = Build(Reply());
  EXPECT_TRUE(bar->IsExpanded());
  EXPECT_EQ(page_, bar->DM_GetWindow(DM::GDW_PARENT));
  CRect rc, pageRc;
  bar->DV_GetWindowRect(&rc);
  page_->DV_GetWindowRect(&pageRc);
  EXPECT_EQ(70, rc.Width());
  EXPECT_EQ(pageRc.right, rc.right);
  EXPECT_EQ(70, page_->GetPadding().right);
  DM::DUIWindow* buttons = bar->FindChildByName(L"buttonlayout");
  ASSERT_NE(nullptr, buttons);
  // Four buttons for the four function items; the expand picture is not among them and has a
  // holder of its own.
  ASSERT_EQ(4, buttons->DM_GetChildCount());
  const wchar_t* names[] = {L"活动", L"礼包", L"辅助", L"客服"};
  for (int i = 0; i < 4; ++i) {
    DM::DUIWindow* window = buttons->DM_GetChild(i);
    RBButton* button = static_cast<RBButton*>(window->FindChildByName(L"rbbutton"));
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(names[i], button->DV_GetWindowText());
    EXPECT_EQ(bar->GetConfig()->GetItems()[i]->runId, button->GetRunId());
    EXPECT_EQ(button->GetRunId() + 10000, window->GetID());
  }
  // The expand holder carries the expand record's control id.
  DM::DUIWindow* expand = bar->FindChildByName(L"expand");
  ASSERT_NE(nullptr, expand);
  EXPECT_EQ(bar->GetConfig()->GetExpandConf().runId + 10000, expand->GetID());
  EXPECT_TRUE(expand->DM_IsVisible());
}

// A badge can be absent in two ways. Item 204 is neither hot nor new and gets no badge window at
// all, while item 201 has one that the click hides.
TEST_F(RightBarTest, HotBeatsNewAndTheBadgeGoesOnClick) {
  RightBar* bar = Build(Reply());
  EXPECT_EQ(L"hot", Badge(bar, 201)) << "hot and new: only the hot badge";
  EXPECT_EQ(L"new", Badge(bar, 202));
  EXPECT_EQ(L"", Badge(bar, 204));
  EXPECT_EQ(nullptr, bar->FindChildByName((L"flag_" + std::to_wstring(Item(bar, 204)->runId)).c_str()));
  // Key tool not supported for g1: no badge, no mark.
  EXPECT_EQ(nullptr, bar->FindChildByName((L"flag_" + std::to_wstring(Item(bar, 203)->runId)).c_str()));
  EXPECT_EQ(nullptr, bar->FindChildByName(L"keytool_flag"));
  EXPECT_EQ(nullptr, impl_->m_pRightBarMgr ? nullptr : bar->GetKeyToolFlag());

  ASSERT_NO_FATAL_FAILURE(Click(Button(bar, 201)));
  // The click is posted and not sent, so the command arrives some time later. The time given is an
  // upper limit; the wait ends as soon as a command is logged.
  ASSERT_TRUE(WaitFor([&] { return !Commands().empty(); }, 15000));
  EXPECT_EQ(L"", Badge(bar, 201));
  EXPECT_EQ(L"new", Badge(bar, 202));
  // The command carries the item's own role, size and position from the reply, followed by the
  // game and the tab the bar was built for.
  EXPECT_EQ((std::vector<std::wstring>{L"popup|http://p.example/act|活动|300|200|downright|g1|tab-g1"}), Commands());
  EXPECT_TRUE(bar->IsClickedForTesting(Item(bar, 201)->runId));
  // BarHall joins key and label with a bar. The key uses the reply's id 201, not the run id.
  EXPECT_EQ((std::vector<std::wstring>{L"click/sidebar/yltool/201/g1|点击/大厅右栏/右栏工具/活动/g1"}),
            hall_.With(L"click/"));
  // The command reached the hub: the pop-up at the lower right corner.
  GPopMgr::PopUpRequest popup;
  ASSERT_TRUE(Popup(popup));
  // The position "downright" reaches the hub as 3; a command with no position, such as the
  // bubble's own pop-up, arrives as 4.
  EXPECT_EQ(3, popup.refPos);
  EXPECT_EQ(74, popup.x);
  EXPECT_EQ(4, popup.y);
}

TEST_F(RightBarTest, TheKeyToolMarkFollowsTheToolsStateForASupportedGameOnly) {
  // This list is what makes g1 a supported game. It is read before Build because the mark is
  // expected to exist, still hidden, as soon as the bar is built.
  ASSERT_TRUE(impl_->m_pKeyToolMgr->ParseMarocGameList("{\"status\":200,\"data\":[{\"gameId\":\"g1\"}]}"));
  RightBar* bar = Build(Reply());
  DM::DUIWindow* mark = bar->FindChildByName(L"keytool_flag");
  ASSERT_NE(nullptr, mark);
  EXPECT_FALSE(mark->DM_IsVisible()) << "the tool runs no tasks";
  EXPECT_EQ(L"new", Badge(bar, 203));
  // Despite its name, GetKeyToolFlag gives the window of the key-tool item, not the mark inside
  // it.
  EXPECT_EQ(ButtonWindow(bar, 203), bar->GetKeyToolFlag());
  // State "1" comes twice so that both "0" and "2" are tried on a mark that is showing; only "1"
  // may show it.
  for (const wchar_t* state : {L"1", L"0", L"1", L"2"}) {
    Bundle update;
    update.putStringW(L"state", state);
    Fire("GSEVT_KEYTOOL_STATE_UPDATE", update);
    EXPECT_EQ(std::wstring(state) == L"1", mark->DM_IsVisible()) << state;
  }
  // Clicking the key-tool button asks for the tool with the game and the tab.
  ASSERT_NO_FATAL_FAILURE(Click(Button(bar, 203)));
  ASSERT_TRUE(WaitFor([&] { return !Commands().empty(); }, 15000));
  EXPECT_EQ(L"custom|keytool|辅助|0|0||g1|tab-g1", Commands()[0]);
}

TEST_F(RightBarTest, AGameWithoutKeyToolSupportIgnoresTheToolsState) {
  // No key-tool game list is read in this test, so g100 is not supported. The update to state "1"
  // must then neither find a mark nor create one.
  RightBar* bar = Build(Reply(), L"g100");
  EXPECT_EQ(nullptr, bar->FindChildByName(L"keytool_flag"));
  Bundle update;
  update.putStringW(L"state", L"1");
  Fire("GSEVT_KEYTOOL_STATE_UPDATE", update);
  EXPECT_EQ(nullptr, bar->FindChildByName(L"keytool_flag"));
  EXPECT_EQ(nullptr, bar->GetKeyToolFlag());
}

TEST_F(RightBarTest, AMenuItemFiresNothingOnClickAndBuildsItsMenuOnTheFirstHoverOnly) {
  RightBar* bar = Build(Reply());
  RBButton* button = Button(bar, 202);
  ASSERT_NE(nullptr, button);
  EXPECT_EQ(L"new", Badge(bar, 202));
  EXPECT_EQ(nullptr, bar->GetMenuWindowForTesting(button));
  // The hover message is sent straight to the button, so it is handled before the call returns and
  // the menu can be fetched on the next line without a wait.
  button->DM_SendMessage(WM_MOUSEHOVER, 0, MAKELPARAM(5, 5));
  RBMenuWindow* menu = bar->GetMenuWindowForTesting(button);
  ASSERT_NE(nullptr, menu);
  // For an item with a menu the hover removes the badge; for the others it takes a click.
  EXPECT_EQ(L"", Badge(bar, 202));
  EXPECT_TRUE(IsWindowVisible(menu->m_hWnd));
  DM::DUIWindow* panel = menu->GetPanel();
  ASSERT_EQ(2, panel->DM_GetChildCount());
  EXPECT_EQ(L"新手礼包", panel->DM_GetChild(0)->DV_GetWindowText());
  EXPECT_EQ(L"每日礼包", panel->DM_GetChild(1)->DV_GetWindowText());
  RECT rc = {};
  GetWindowRect(menu->m_hWnd, &rc);
  // Two entries of 28 each and 4 more for the frame around them: 60 in all.
  EXPECT_EQ(2 * 28 + 4, rc.bottom - rc.top);
  EXPECT_EQ(RBMenuWindow::ScreenRectOf(button).left, rc.right);

  // A second hover builds nothing new, and a click fires nothing.
  button->DM_SendMessage(WM_MOUSELEAVE);
  button->DM_SendMessage(WM_MOUSEHOVER, 0, MAKELPARAM(5, 5));
  // The same window pointer and still two entries show that the first menu is reused, not rebuilt
  // or filled a second time.
  EXPECT_EQ(menu, bar->GetMenuWindowForTesting(button));
  EXPECT_EQ(2, menu->GetPanel()->DM_GetChildCount());
  ASSERT_NO_FATAL_FAILURE(Click(button));
  // The condition is never true, so this just keeps messages running for 300 ms. Without it the
  // checks below could pass simply because a wrong command had not arrived yet.
  WaitFor([] { return false; }, 300);
  EXPECT_TRUE(Commands().empty());
  EXPECT_TRUE(hall_.With(L"click/").empty());
  EXPECT_EQ(menu, bar->GetMenuWindowForTesting(button));

  // An entry fires the item's role and size with its own link and name.
  ASSERT_NO_FATAL_FAILURE(Click(panel->DM_GetChild(1)));
  ASSERT_TRUE(WaitFor([&] { return !Commands().empty(); }, 15000));
  // Role and size come from item 202, link and title from entry 2022. Position, game and tab are
  // empty, unlike in a command from a direct click on an item.
  EXPECT_EQ(L"popup|http://p.example/gift?daily|每日礼包|320|240|||", Commands()[0]);
  EXPECT_EQ((std::vector<std::wstring>{L"click/sidebar/yltool/202/2022/g1|点击/大厅右栏/右栏工具/礼包/每日礼包/g1"}),
            hall_.With(L"click/"));
  EXPECT_FALSE(bar->IsClickedForTesting(Item(bar, 202)->runId)) << "menu entries are not marked";
}

TEST_F(RightBarTest, TheSplitBarTogglesWithReportsAndAUserCollapseOutlastsFullScreen) {
  RightBar* bar = Build(Reply());
  DM::DUIWindow* split = bar->FindChildByName(L"splitbar");
  DM::DUIWindow* tools = bar->FindChildByName(L"toolbar");
  ASSERT_TRUE(split && tools);
  auto* face = dynamic_cast<RBSplitBar*>(split);
  ASSERT_NE(nullptr, face);
  EXPECT_TRUE(face->IsShowingExpanded());
  // The skin's name with the bar open is kept as the reference: it must differ after folding and
  // be the same again after unfolding.
  const std::wstring folding = face->GetSkin() ? face->GetSkin()->GetName() : L"";
  ASSERT_NO_FATAL_FAILURE(Click(split));
  EXPECT_FALSE(bar->IsExpanded());
  EXPECT_FALSE(tools->DM_IsVisible());
  // Folded, the bar keeps a strip of 5 for the split bar, so there is still something to click to
  // open it again.
  EXPECT_EQ(5, page_->GetPadding().right);
  // The folded bar's split bar shows the arrow that opens it.
  EXPECT_FALSE(face->IsShowingExpanded());
  ASSERT_NE(nullptr, face->GetSkin());
  EXPECT_NE(folding, face->GetSkin()->GetName());
  CRect rc;
  bar->DV_GetWindowRect(&rc);
  EXPECT_EQ(5, rc.Width());
  ASSERT_NO_FATAL_FAILURE(Click(split));
  EXPECT_TRUE(bar->IsExpanded());
  EXPECT_TRUE(tools->DM_IsVisible());
  EXPECT_EQ(70, page_->GetPadding().right);
  EXPECT_EQ(folding, face->GetSkin()->GetName());
  // One report for each click, in order: hiding first, then showing.
  EXPECT_EQ((std::vector<std::wstring>{L"click/sidebar/yltool/hide|点击/大厅右栏/微端工具/隐藏",
                                       L"click/sidebar/yltool/show|点击/大厅右栏/微端工具/显示"}),
            hall_.With(L"click/"));

  // Full screen collapses without counting as the user's; leaving restores.
  bar->Collapse();
  bar->RestoreFromFullScreen();
  EXPECT_TRUE(bar->IsExpanded());
  // After a user collapse (the hot key acts as the split bar) it stays.
  bar->Toggle();
  // Toggle records the collapse as the user's own, which a plain Collapse does not do.
  // RestoreFromFullScreen goes by that record.
  EXPECT_TRUE(bar->IsCollapsedByUser());
  bar->Collapse();
  bar->RestoreFromFullScreen();
  EXPECT_FALSE(bar->IsExpanded());
  // Three reports: hide and show from the two clicks, and hide from Toggle. Collapse and
  // RestoreFromFullScreen, used for full screen, add none.
  EXPECT_EQ(3u, hall_.With(L"click/").size());
}

// Runs without the fixture, since the text depends only on the three arguments and needs no
// window.
TEST(RightBarTipTest, TheHotKeyTipNamesTheKeyAsTheBarShowsIt) {
  // In the combined rows 2 stands for Ctrl, 4 for Shift and 1 for Alt, written in that order
  // whatever their values: 2 | 4 | 1 with 'K' gives Ctrl+Shift+Alt+K. With no key at all the text
  // is empty.
  const struct {
    bool expanded;
    int modifiers;
    int key;
    const wchar_t* tip;
  } rows[] = {
      {false, 0, VK_F5, L"显示侧边 F5"},
      {true, 0, VK_F12, L"隐藏侧边 F12"},
      {false, 2 | 4, 'B', L"显示侧边 Ctrl+Shift+B"},
      {false, 2 | 1, 'B', L"显示侧边 Ctrl+Alt+B"},
      {true, 2 | 4 | 1, 'K', L"隐藏侧边 Ctrl+Shift+Alt+K"},
      {false, 4, 'B', L"显示侧边 Shift+B"},
      {false, 4 | 1, 'B', L"显示侧边 Shift+Alt+B"},
      {false, 1, 'B', L"显示侧边+B"},
      {false, 0, 0, L""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.tip, RightBar::HotKeyTipText(row.expanded, row.modifiers, row.key)) << row.tip;
  }
}

TEST_F(RightBarTest, TheSplitBarsTipFollowsTheHotKeyAndAClearedKeyKeepsIt) {
  // 6 is the index under which the bar asks the hall for its hot key. It is set before Build
  // because the tip is expected as soon as the bar is built.
  hall_.hot_keys[6] = {0, VK_F5};
  RightBar* bar = Build(Reply());
  DM::DUIWindow* split = bar->FindChildByName(L"splitbar");
  EXPECT_EQ(std::wstring(L"隐藏侧边 F5"), split->GetTipText());
  bar->Collapse();
  EXPECT_EQ(std::wstring(L"显示侧边 F5"), split->GetTipText());
  hall_.hot_keys[6] = {2 | 4, 'B'};
  // Changing the table alone does not reach the bar; this event makes it read the key again.
  Fire("GSEVT_HOTKEYCHANGE", Bundle());
  EXPECT_EQ(std::wstring(L"显示侧边 Ctrl+Shift+B"), split->GetTipText());
  hall_.hot_keys[6] = {0, 0};
  Fire("GSEVT_HOTKEYCHANGE", Bundle());
  bar->Expand();
  // With the key cleared there is no new text, so the last tip stays as it was, including the
  // wording for a folded bar although the bar is now expanded.
  EXPECT_EQ(std::wstring(L"显示侧边 Ctrl+Shift+B"), split->GetTipText());
}

TEST_F(RightBarTest, TheBubbleKeepsItsThreeDayBanAroundTheLimit) {
  RightBar* bar = Build(Reply());
  // The stored value is the time the ban began, not when it ends. The rows keep a minute's
  // distance from the limit so that the time the test itself takes cannot move a row to the other
  // side.
  const long long now = KVBASE::GetCurrentTimeMillis();
  const long long day3 = RightBar::kBubbleBanMs;
  const struct {
    long long ban;
    bool shows;
  } rows[] = {
      {0, true},
      {now - day3 + 60000, false},  // a minute short of three days
      {now - day3 - 60000, true},   // a minute past
      {now + 60000, false},         // in the future: the clock went back
      {now, false},
  };
  for (const auto& row : rows) {
    impl_->m_pUserCfgMgr->WriteInt64(L"RightBar", L"BubbleBanTime", row.ban);
    hall_.reports.clear();
    bar->ShowBubble();
    RBBubble* bubble = bar->GetBubbleForTesting();
    // The pointer alone proves nothing: a banned row may still find the bubble left by an earlier
    // row, so the window's visibility decides.
    const bool shown = bubble && IsWindowVisible(bubble->GetSafeHwnd());
    EXPECT_EQ(row.shows, shown) << row.ban - now;
    EXPECT_EQ(row.shows ? 1u : 0u, hall_.With(L"login/sidebarhint/bubble/").size());
    // Hidden again after each row; otherwise a bubble left open would make the next banned row
    // look as if it had shown one.
    if (bubble) bubble->ShowWindow(SW_HIDE);
  }
  // The last row left a ban in place. The comma expression lifts it and shows the bubble once more
  // before the newest report is read.
  EXPECT_EQ(L"login/sidebarhint/bubble/204/g1|登录/右栏提示/弹泡/客服/g1",
            (impl_->m_pUserCfgMgr->WriteInt64(L"RightBar", L"BubbleBanTime", 0), bar->ShowBubble(),
             hall_.With(L"login/sidebarhint/bubble/").back()));
  // Shown again and again, the bar keeps one bubble window, not one per show.
  EXPECT_EQ(1, BubbleWindows());
  // Beside its target: the right edge on the button window's left edge.
  RECT rc = {};
  GetWindowRect(bar->GetBubbleForTesting()->GetSafeHwnd(), &rc);
  EXPECT_EQ(RBMenuWindow::ScreenRectOf(ButtonWindow(bar, 204)).left, rc.right);
}

TEST_F(RightBarTest, ConfirmingTheBubbleBansOrLiftsAndOpensTheTargetWhichIsThenNoTargetAgain) {
  RightBar* bar = Build(Reply());
  bar->ShowBubble();
  RBBubble* bubble = bar->GetBubbleForTesting();
  ASSERT_NE(nullptr, bubble);
  // Confirm with the box set: banned from now, the target's own action.
  ASSERT_TRUE(uitest::PostClick(bubble, L"bubblecheck"));
  // The click on the box is posted, so the test waits until the box is really set; confirming
  // earlier could count as confirming without it.
  ASSERT_TRUE(WaitFor([&] { return bubble->FindChildByName(L"bubblecheck")->DM_IsChecked(); }, 15000));
  const long long before = KVBASE::GetCurrentTimeMillis();
  ASSERT_TRUE(uitest::PostClick(bubble, L"confirm"));
  ASSERT_TRUE(WaitFor([&] { return !Commands().empty(); }, 15000));
  EXPECT_FALSE(IsWindowVisible(bubble->GetSafeHwnd()));
  const long long ban = impl_->m_pUserCfgMgr->ReadInt64(L"RightBar", L"BubbleBanTime", 0);
  // The ban time must lie between a reading taken before the click and one taken now, which shows
  // that it is the moment of confirming.
  EXPECT_GE(ban, before);
  EXPECT_LE(ban, KVBASE::GetCurrentTimeMillis());
  EXPECT_EQ(L"tab|http://p.example/kf|客服|0|0||g1|tab-g1", Commands()[0]);
  EXPECT_EQ((std::vector<std::wstring>{L"click/sidebarhint/bubble/open/204/g1|点击/右栏提示/弹泡/打开/客服/g1"}),
            hall_.With(L"click/"));
  // Confirming without the box lifts the ban; the used target is no target.
  bar->OnBubbleConfirm(false);
  // The default of -1 tells a stored 0 apart from a value that is missing.
  EXPECT_EQ(0, impl_->m_pUserCfgMgr->ReadInt64(L"RightBar", L"BubbleBanTime", -1));
  hall_.reports.clear();
  bar->ShowBubble();
  EXPECT_TRUE(hall_.With(L"login/sidebarhint/bubble/").empty()) << "the target was clicked";
}

TEST_F(RightBarTest, ABubbleOfLinkType2OpensA900By600Popup) {
  RightBar* bar = Build(Reply("http://pics.example/expand.png", 2));
  // Calls the handler directly without showing the bubble first, as only the action for link type
  // 2 is of interest.
  bar->OnBubbleConfirm(false);
  Pump();
  ASSERT_EQ(1u, Commands().size());
  // The bubble's own address is opened, with no title, game or tab. Item 204 is not involved, so
  // it is not marked as clicked below.
  EXPECT_EQ(L"popup|http://p.example/bubble||900|600|||", Commands()[0]);
  GPopMgr::PopUpRequest popup;
  ASSERT_TRUE(Popup(popup));
  EXPECT_EQ(900, popup.width);
  EXPECT_EQ(600, popup.height);
  EXPECT_EQ(4, popup.refPos);
  EXPECT_FALSE(bar->IsClickedForTesting(Item(bar, 204)->runId));
}

TEST_F(RightBarTest, WithoutAnExpandPictureTheHolderHidesAndIsNeverTheBubblesTarget) {
  // The bubble names a picture that no item has, and there is no expand record either, so nothing
  // in the bar can be its target.
  RightBar* bar = Build(Reply("", 1, "无此图"));
  DM::DUIWindow* expand = bar->FindChildByName(L"expand");
  ASSERT_NE(nullptr, expand);
  EXPECT_FALSE(expand->DM_IsVisible());
  // Without an expand record the run id is 0, so the holder's id is the bare base. An unmatched
  // bubble target must not be taken for this holder.
  EXPECT_EQ(10000, expand->GetID());
  bar->ShowBubble();
  EXPECT_EQ(nullptr, bar->GetBubbleForTesting());
  EXPECT_TRUE(hall_.reports.empty());
}

TEST_F(RightBarTest, ThePanelsPageCallActsAsAClickOnTheExpandPicture) {
  RightBar* bar = Build(Reply());
  DM::DUIWindow* found = bar->FindChildByName(L"expandie");
  ASSERT_NE(nullptr, found);
  ASSERT_TRUE(found->IsClass(L"rbexpandie"));
  RBExpandIE* panel = static_cast<RBExpandIE*>(found);
  // Makes the call that the panel's page would make, without loading the page. It is handled as a
  // click: command, report and clicked mark.
  EXPECT_EQ(S_OK, panel->CallExternal(L"rightbarextendclicked", {}));
  Pump();
  EXPECT_EQ((std::vector<std::wstring>{L"tab|http://p.example/events|精彩活动|0|0|||"}), Commands());
  EXPECT_EQ((std::vector<std::wstring>{L"click/sidebar/yltool/101/g1|点击/大厅右栏/右栏工具/精彩活动/g1"}),
            hall_.With(L"click/"));
  EXPECT_TRUE(bar->IsClickedForTesting(bar->GetConfig()->GetExpandConf().runId));
}

TEST_F(RightBarTest, AFlashExpandPictureInCapitalsGoesToThePanelAsFlash) {
  const std::string swf = "http://pics.example/EXPAND.SWF";
  // Under this start parameter the panel gets the picture's address itself instead of a local
  // file. It has to be set before Build, which passes the source to the panel.
  ASSERT_TRUE(impl_->m_startParams.SetParam(L"custom", L"testflash"));
  RightBar* flash = Build(Reply(swf));
  RBExpandIE* panel = static_cast<RBExpandIE*>(flash->FindChildByName(L"expandie"));
  EXPECT_EQ(L"http://pics.example/EXPAND.SWF", panel->GetSwfSrc()) << "under testflash, the address itself";
  EXPECT_EQ(L"", panel->GetPngSrc());
  impl_->m_startParams.RemoveParam(L"custom");
  // The first bar is removed before the second is built, so that the page holds one bar at a time.
  page_->DM_DestroyChildWnd(flash);
  RightBar* png = Build(Reply());
  panel = static_cast<RBExpandIE*>(png->FindChildByName(L"expandie"));
  EXPECT_EQ(L"", panel->GetSwfSrc());
  // An ordinary picture goes to the panel as the local path held in the configuration, not as its
  // web address.
  EXPECT_EQ(png->GetConfig()->GetExpandConf().localPath, panel->GetPngSrc());
}

TEST_F(RightBarTest, ClosingTheTabDestroysTheBarsWindowsAndConnections) {
  RightBar* bar = Build(Reply());
  RBButton* button = Button(bar, 202);
  button->DM_SendMessage(WM_MOUSEHOVER, 0, MAKELPARAM(5, 5));
  RBMenuWindow* menu = bar->GetMenuWindowForTesting(button);
  ASSERT_NE(nullptr, menu);
  // The handles are copied while the windows exist. After the bar is destroyed the menu and bubble
  // objects must not be touched, but a handle can still be given to IsWindow.
  HWND hmenu = menu->m_hWnd;
  bar->ShowBubble();
  ASSERT_NE(nullptr, bar->GetBubbleForTesting());
  HWND hbubble = bar->GetBubbleForTesting()->GetSafeHwnd();
  page_->DM_DestroyChildWnd(bar);
  Pump();
  EXPECT_FALSE(IsWindow(hmenu));
  EXPECT_FALSE(IsWindow(hbubble));
  // Its bus connections went with it.
  Bundle update;
  update.putStringW(L"state", L"1");
  // No expectation follows: the test is that both events can be fired after the bar is gone
  // without reaching it.
  Fire("GSEVT_KEYTOOL_STATE_UPDATE", update);
  Fire("GSEVT_HOTKEYCHANGE", Bundle());
}

}  // namespace
}  // namespace rbtest
