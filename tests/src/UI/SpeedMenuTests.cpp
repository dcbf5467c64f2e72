// The speed menu of a game tab in the real main window: placement beside a
// side-bar button of a real host window, a real click on a rate reaching
// the page host, and the menu going when the focus or the application goes.
#include "TabMgrTestUtil.h"

#include "DMXmlDocument.h"
#include "RightBarMgr.h"
#include "SpeedToolMenu.h"
#include "SpeedToolMgr.h"

namespace tabmgrtest {
namespace {

// A window standing in for a page's side bar, with its speed-tool button.
const wchar_t kBarXml[] =
    L"<dm><root name=\"bar\" size=\"60,60\" bdragwnd=\"0\" clrbg=\"rgb(24,2c,3a)\">"
    L"<button name=\"speed\" pos=\"20,10,@40,@30\" text=\"加速\" clrtext=\"rgb(ff,ff,ff)\""
    L" clrbg=\"rgb(1f,6f,e0)\" font=\"face:微软雅黑,size:12\" textalign=\"center|vcenter\"/>"
    L"</root></dm>";

class SpeedMenuTest : public TabMgrFixture {
 protected:
  void SetUp() override {
    StartHall(L"http://127.0.0.1:18125");
    log_.Listen(GSEVT_CONTAIN_SPEEDTOOL);
    impl_->m_pRightBarMgr.Attach(new RightBarMgr());
    impl_->m_pSpeedToolMgr.Attach(new SpeedToolMgr());
    speed_ = impl_->m_pSpeedToolMgr.get();
    for (const wchar_t* tag : {L"gamea", L"gameb"}) {
      Fire("GSEVT_WEB_OPEN_URL", Request({{XML_URL, std::wstring(L"http://127.0.0.1:18125/") + tag},
                                          {XML_TAGS, tag}, {XML_BSILENT, L"1"}}));
    }
    ASSERT_TRUE(Find(L"gamea", ITabMgr::kFindMainTabs));
    ASSERT_TRUE(Find(L"gameb", ITabMgr::kFindMainTabs));
    // The side bar's button: its left edge at 1200, from 400 to 430 on screen.
    DM::DMXmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(kBarXml));
    DM::DMXmlNode root = doc.Root();
    bar_.Attach(new DM::DMHWnd());
    ASSERT_NE(nullptr, bar_->DM_CreateWindowFromXml(root, L"DMWindow", WS_POPUP, WS_EX_TOOLWINDOW, 1180, 390,
                                                    60, 60, nullptr));
    bar_->SetWindowPos(HWND_TOPMOST, 1180, 390, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    button_ = bar_->FindChildByName(L"speed");
    ASSERT_NE(nullptr, button_);
    Pump();
  }
  void TearDown() override {
    if (impl_ && impl_->m_pSpeedToolMgr) impl_->m_pSpeedToolMgr->Uninit();
    if (bar_ && bar_->IsWindow()) bar_->DestroyWindow();
    bar_.Release();
    Pump();
    if (impl_) {
      impl_->m_pSpeedToolMgr.Release();
      impl_->m_pRightBarMgr.Release();
    }
    TabMgrFixture::TearDown();
  }
  KvContain* Contain(const wchar_t* tag) { return Find(tag, ITabMgr::kFindMainTabs)->m_pContain; }
  void GiveButton(const wchar_t* tag) { impl_->m_pRightBarMgr->SetSpeedToolButtonForTesting(Contain(tag), button_); }
  bool MenuVisible() {
    SpeedToolMenu* menu = speed_->GetMenuForTesting();
    return menu && menu->IsWindow() && ::IsWindowVisible(menu->m_hWnd);
  }
  // The rates the page host was handed, with the tags of their pages.
  std::vector<std::pair<std::wstring, int>> Speeds() {
    std::vector<std::pair<std::wstring, int>> out;
    for (size_t i = 0; i < log_.names.size(); ++i) {
      if (log_.names[i] != GSEVT_CONTAIN_SPEEDTOOL) continue;
      const Bundle& b = log_.bundles[i];
      out.emplace_back(b.getXml(XML_XML).attribute(XML_TAGS).value(), b.getInt(XML_SPEED));
    }
    return out;
  }

  SpeedToolMgr* speed_ = nullptr;
  DM::DMSmartPtrT<DM::DMHWnd> bar_;
  DM::DUIWindow* button_ = nullptr;
};

TEST_F(SpeedMenuTest, TheMenuOpensLeftOfTheButtonAndARealClickHandsTheRateToThePage) {
  GiveButton(L"gamea");
  speed_->ShowSpeedMenu(L"gamea");
  Pump();
  ASSERT_TRUE(MenuVisible());
  SpeedToolMenu* menu = speed_->GetMenuForTesting();
  RECT rc = {};
  ::GetWindowRect(menu->m_hWnd, &rc);
  EXPECT_EQ(rc.left, 1120);
  EXPECT_EQ(rc.top, 340);
  EXPECT_EQ(rc.right - rc.left, 80);
  EXPECT_EQ(rc.bottom - rc.top, 150);
  EXPECT_TRUE(GetWindowLongW(menu->m_hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);

  DM::DUIWindow* item = menu->FindChildByName(L"speed150");
  ASSERT_NE(nullptr, item);
  RECT item_rc = {};
  item->DV_GetWindowRect(&item_rc);
  POINT at = {rc.left + (item_rc.left + item_rc.right) / 2, rc.top + (item_rc.top + item_rc.bottom) / 2};
  ASSERT_TRUE(kvtest::ClickUntil(at, [&] { return !Speeds().empty(); }));
  ASSERT_EQ(Speeds().size(), 1u);
  EXPECT_EQ(Speeds()[0].second, 150);
  EXPECT_EQ(Speeds()[0].first, L"gamea");
  EXPECT_TRUE(MenuVisible()) << "a choice leaves the menu up";
  Pump();
  uitest::SaveScreenshot(*menu, L"speedmenu.png");  // the pointer still on the chosen rate
}

TEST_F(SpeedMenuTest, TheMenuGoesWhenAnotherWindowTakesTheFocusOrTheApplicationIsLeft) {
  GiveButton(L"gamea");
  HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(nullptr, other);
  speed_->ShowSpeedMenu(L"gamea");
  Pump();
  ASSERT_TRUE(MenuVisible());
  HWND menu = speed_->GetMenuForTesting()->m_hWnd;
  SetForegroundWindow(menu);
  SetFocus(menu);
  Pump();
  SetForegroundWindow(other);
  SetFocus(other);
  Pump();
  if (MenuVisible()) {
    // Where Wine's focus change does not reach the menu, the message it
    // would get does.
    SendMessageW(menu, WM_KILLFOCUS, reinterpret_cast<WPARAM>(other), 0);
  }
  EXPECT_FALSE(MenuVisible());

  struct Row {
    UINT msg;
    WPARAM wparam;
    bool hidden;
  };
  const Row rows[] = {{WM_KILLFOCUS, reinterpret_cast<WPARAM>(menu), false},
                      {WM_ACTIVATEAPP, TRUE, false},
                      {WM_KILLFOCUS, reinterpret_cast<WPARAM>(other), true},
                      {WM_ACTIVATEAPP, FALSE, true}};
  for (const Row& row : rows) {
    speed_->ShowSpeedMenu(L"gamea");
    Pump();
    ASSERT_TRUE(MenuVisible());
    SendMessageW(menu, row.msg, row.wparam, 0);
    EXPECT_EQ(MenuVisible(), !row.hidden) << row.msg << " " << row.wparam;
  }
  EXPECT_EQ(speed_->GetMenuForTesting()->m_hWnd, menu) << "one window, shown and hidden";
  DestroyWindow(other);
}

TEST_F(SpeedMenuTest, ChoicesGoToTheTabOfTheLatestRequest) {
  // Nothing for a tag that is no main tab, nor for a page without the item;
  // the tag is remembered all the same.
  speed_->ShowSpeedMenu(L"nosuchtab");
  EXPECT_EQ(nullptr, speed_->GetMenuForTesting());
  EXPECT_EQ(speed_->GetTabTagForTesting(), L"nosuchtab");
  speed_->ShowSpeedMenu(L"gameb");
  EXPECT_EQ(nullptr, speed_->GetMenuForTesting()) << "gameb's side bar has no speed-tool item";

  GiveButton(L"gamea");
  speed_->ShowSpeedMenu(L"gamea");
  ASSERT_NE(nullptr, speed_->GetMenuForTesting());
  speed_->OnSpeed(200);
  speed_->ShowSpeedMenu(L"gameb");  // no button: the menu stays where it was
  speed_->OnSpeed(300);
  speed_->ShowSpeedMenu(L"nosuchtab");
  speed_->OnSpeed(400);
  GiveButton(L"gamea");
  speed_->ShowSpeedMenu(L"GAMEA");
  speed_->OnSpeed(800);
  const std::vector<std::pair<std::wstring, int>> expected = {{L"gamea", 200}, {L"gameb", 300}, {L"gamea", 800}};
  EXPECT_EQ(Speeds(), expected);

  speed_->Uninit();
  EXPECT_EQ(nullptr, speed_->GetMenuForTesting());
}

TEST(SpeedMenuRules, RatesAndPlacement) {
  const std::pair<const wchar_t*, int> names[] = {{L"speed100", 100}, {L"speed150", 150}, {L"SPEED150", 150},
                                                  {L"Speed800", 800}, {L"speed999", 0},   {L"speed", 0},
                                                  {L"", 0}};
  for (const auto& n : names) EXPECT_EQ(SpeedToolMenu::RateOf(n.first), n.second) << n.first;
  EXPECT_EQ(SpeedToolMenu::RateOf(nullptr), 0);
  struct Row {
    RECT anchor;
    SIZE menu;
    POINT at;
  };
  const Row rows[] = {{{1200, 400, 1240, 430}, {80, 150}, {1120, 340}},
                      {{0, -5, 10, 0}, {20, 151}, {-20, -77}},  // truncated towards zero
                      {{100, 10, 120, 13}, {30, 3}, {70, 10}}};
  for (const Row& r : rows) {
    POINT pt = SpeedToolMenu::PlaceFor(r.anchor, r.menu);
    EXPECT_EQ(pt.x, r.at.x);
    EXPECT_EQ(pt.y, r.at.y);
  }
}

}  // namespace
}  // namespace tabmgrtest
