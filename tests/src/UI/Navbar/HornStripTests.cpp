// The horn strip in the navigation bar of the real main window over a game
// tab: the slide, the stay and the end, waiting while the bar is hidden,
// the 300 s expiry (also across the tick count's wrap), the text colour,
// the width clamp and the bar's hide request.
#include <windows.h>

#include <string>

#include "NavBarTestUtil.h"

namespace {

using navbartest::GameNavBarTest;

class HornStripTest : public GameNavBarTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GameNavBarTest::SetUp());
    events_.Listen("GSEVT_HIDE_NOTICE");
    horn_ = impl_->m_pHornLogic.get();
  }

  // A notice arriving now, as the poller queues it.
  HornItem Item(const wchar_t* nick, const wchar_t* text, DWORD stay, const wchar_t* colour = L"") {
    HornItem item;
    item.nickName = nick;
    item.content = text;
    item.colour = colour;
    item.stateTime = stay;
    item.endTick = static_cast<DWORD>(clock_.now) + 300000;
    return item;
  }

  // One tick of the strip at now, its events delivered.
  void TickAt(uint64_t now) {
    clock_.now = now;
    horn_->OnTick();
    EventGlobal::PumpUiEventsForTesting(20);
    kvtest::PumpPending();
  }

  DM::DUIWindow* HornBox() { return Child(L"hornlayout"); }
  bool Shown() { return HornBox()->DM_IsVisible(true); }
  CRect RectOf(DM::DUIWindow* w) {
    CRect rc;
    w->DV_GetWindowRect(&rc);
    return rc;
  }
  int StripLeft() { return RectOf(HornBox()).left; }
  size_t Queued() { return horn_->GetQueueForTesting().size(); }

  HornLogic* horn_ = nullptr;
};

TEST_F(HornStripTest, SlidesSixSecondsStaysAndLeaves) {
  ASSERT_NE(nullptr, OpenGameTab(L"g1", L"s2", L"player01"));
  // The bar spans the main window from x 0; the page buttons' container is
  // the strip's left reference, the tool bar's drop-down button its right.
  ASSERT_EQ(0, RectOf(bar_).left);
  ASSERT_EQ(bar_, HornBox()->DM_GetWindow(DM::GDW_PARENT));
  const CRect l = RectOf(Child(L"hlayout_left"));
  ASSERT_NE(nullptr, wnd_->FindChildByName(L"showhidebutton"));
  const CRect s = RectOf(wnd_->FindChildByName(L"showhidebutton"));
  ASSERT_EQ(0, l.left);
  ASSERT_EQ(114, l.right);
  const int d = s.left - l.right - 360;
  ASSERT_GT(d, 0) << "the strip comes in from the right at 1200 pixels";

  const uint64_t t0 = 50000;
  clock_.now = t0;
  horn_->AddHorn(Item(L"小龙女", L"恭喜玩家在天龙八部中获得神器【倚天剑】！", 10000, L"FF0000"));
  EXPECT_TRUE(horn_->HasHorn());
  const struct {
    uint64_t at;
    bool shown;
    int x;
  } rows[] = {
      {0, true, d},                       // starts at L.left + D
      {3000, true, d - d * 3000 / 6000},  // half way
      {5999, true, d - d * 5999 / 6000},
      {6000, true, 124},  // one step to rest: L's width + 10
      {9000, true, 124},
      {16000, true, 124},  // the last millisecond of the stay
      {16001, false, 0},   // finished: removed, strip hidden
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.at);
    TickAt(t0 + r.at);
    EXPECT_EQ(r.shown, Shown());
    if (r.shown) {
      EXPECT_EQ(r.x, StripLeft());
    }
    if (r.at == 9000) {
      ASSERT_NO_FATAL_FAILURE(Shot(L"horn-strip.png"));
    }
  }
  EXPECT_EQ(L"【小龙女】", Child(L"hornnick")->DV_GetWindowText());
  EXPECT_EQ(L"恭喜玩家在天龙八部中获得神器【倚天剑】！", Child(L"horntext")->DV_GetWindowText());
  EXPECT_FALSE(horn_->HasHorn());
  EXPECT_EQ(1, events_.Count("GSEVT_HIDE_NOTICE"));
  EXPECT_TRUE(horn_->IsNoticeHiddenForTesting());

  // The first empty tick ends the stretch; the next notice starts another.
  TickAt(t0 + 16100);
  EXPECT_FALSE(horn_->IsNoticeHiddenForTesting());
  horn_->AddHorn(Item(L"a", L"b", 0));
  horn_->AddHorn(Item(L"c", L"d", 0));
  TickAt(t0 + 20000);
  TickAt(t0 + 26000);  // stay 0: drawn at rest exactly at 6000 only
  EXPECT_TRUE(Shown());
  EXPECT_EQ(124, StripLeft());
  TickAt(t0 + 26001);
  EXPECT_FALSE(Shown());
  EXPECT_EQ(1u, Queued());
  TickAt(t0 + 26100);  // the next one starts a tick later
  EXPECT_TRUE(Shown());
  EXPECT_EQ(d, StripLeft());
  EXPECT_EQ(2, events_.Count("GSEVT_HIDE_NOTICE"));
}

TEST_F(HornStripTest, WaitsWhileTheBarIsHiddenAndExpiresAfterFiveMinutes) {
  int tab = 0;
  ASSERT_NE(nullptr, OpenGameTab(L"g1", L"s2", L"player01", &tab));
  Strip(L"tab_main")->SetCurSel(0);
  kvtest::PumpPending();
  ASSERT_FALSE(bar_->DM_IsVisible(true));

  clock_.now = 10000;
  horn_->AddHorn(Item(L"甲", L"先到的", 5000));
  clock_.now = 20000;
  horn_->AddHorn(Item(L"乙", L"后到的", 5000));
  // On the home tab the front item waits without starting, however long.
  for (uint64_t t = 10000; t <= 310000; t += 100000) TickAt(t);
  ASSERT_EQ(2u, Queued());
  EXPECT_EQ(0u, horn_->GetQueueForTesting()[0].startTick);
  EXPECT_EQ(1, events_.Count("GSEVT_HIDE_NOTICE"));

  // Shown on a game tab after its 300 s: removed unshown; the second, 1 ms
  // before its end, starts and then runs to its end though the bar hides.
  Strip(L"tab_main")->SetCurSel(tab);
  kvtest::PumpPending();
  TickAt(310001);
  EXPECT_FALSE(Shown());
  ASSERT_EQ(1u, Queued());
  TickAt(319999);
  EXPECT_TRUE(Shown());
  EXPECT_EQ(L"后到的", Child(L"horntext")->DV_GetWindowText());
  Strip(L"tab_main")->SetCurSel(0);
  kvtest::PumpPending();
  TickAt(320000);
  EXPECT_EQ(1u, Queued()) << "started, it goes on while the bar is hidden";
  TickAt(320001);
  EXPECT_EQ(0u, Queued()) << "its 300 s are over";

  // Ten stale items go one per tick.
  Strip(L"tab_main")->SetCurSel(tab);
  kvtest::PumpPending();
  for (int i = 0; i < 10; ++i) horn_->AddHorn(Item(L"x", L"y", 0));
  const uint64_t stale = clock_.now + 300001;
  for (size_t left = 10; left > 0; --left) {
    ASSERT_EQ(left, Queued());
    TickAt(stale);
    EXPECT_FALSE(Shown());
  }
  EXPECT_EQ(0u, Queued());
}

TEST_F(HornStripTest, AnItemCrossingTheTickWrapLivesItsFiveMinutes) {
  ASSERT_NE(nullptr, OpenGameTab(L"g1", L"s2", L"player01"));
  const uint64_t arrival = 0xFFFFFFFFull - 1000;  // 1 s before the wrap
  clock_.now = arrival;
  HornItem item = Item(L"跨越", L"零点之后", 400000);
  ASSERT_LT(item.endTick, 300000u) << "the end tick wrapped";
  horn_->AddHorn(item);
  TickAt(arrival);
  EXPECT_TRUE(Shown());
  TickAt(arrival + 2000);  // the 32-bit tick count is now small
  EXPECT_TRUE(Shown());
  EXPECT_EQ(1u, Queued());
  TickAt(arrival + 300000);
  EXPECT_EQ(1u, Queued());
  TickAt(arrival + 300001);
  EXPECT_EQ(0u, Queued());
  EXPECT_FALSE(Shown());
}

TEST_F(HornStripTest, TheColourRuleAndTheWidthClamp) {
  const struct {
    const wchar_t* colour;
    const wchar_t* attr;
  } rows[] = {{L"FF0000", L"pbgra(00,00,FF,ff)"},
              {L"12ab9C", L"pbgra(9C,ab,12,ff)"},
              {L"F00", L""},
              {L"FF00000", L""},
              {L"GG0000", L""},
              {L"", L""}};
  for (const auto& r : rows) EXPECT_EQ(r.attr, HornLogic::ColourAttr(r.colour)) << r.colour;

  ASSERT_NE(nullptr, OpenGameTab(L"g1", L"s2", L"player01"));
  DM::DUIWindow* nick = Child(L"hornnick");
  DM::DUIWindow* text = Child(L"horntext");
  const DM::DMColor before = text->GetDUIStyle().crText[0];
  clock_.now = 1000;
  horn_->AddHorn(Item(L"红", L"短", 0, L"FF0000"));
  TickAt(1000);
  const DM::DMColor red = text->GetDUIStyle().crText[0];
  EXPECT_EQ(0xFF, red.r);
  EXPECT_EQ(0x00, red.g);
  EXPECT_EQ(0x00, red.b);
  EXPECT_EQ(0xFF, red.a);
  EXPECT_FALSE(before.r == red.r && before.g == red.g && before.b == red.b);
  const int wN = RectOf(nick).Width();
  EXPECT_GT(wN, 0);
  EXPECT_EQ(nick->DV_GetDesiredSize(nullptr).cx, wN);
  EXPECT_EQ(text->DV_GetDesiredSize(nullptr).cx, RectOf(text).Width())
      << "a short text keeps its width";
  EXPECT_EQ(360, RectOf(HornBox()).Width());
  EXPECT_EQ(28, RectOf(HornBox()).Height());

  // A text too long for the strip gets what the nick name leaves; a colour
  // that is not six hex digits leaves the red.
  horn_->AddHorn(Item(L"红", std::wstring(60, L'长').c_str(), 0, L"00FF0"));
  TickAt(7001);  // the first leaves
  TickAt(7100);
  EXPECT_EQ(std::wstring(60, L'长'), text->DV_GetWindowText());
  EXPECT_GT(text->DV_GetDesiredSize(nullptr).cx + wN, 360);
  EXPECT_EQ(360 - wN, RectOf(text).Width());
  EXPECT_EQ(0xFF, text->GetDUIStyle().crText[0].r);
  EXPECT_EQ(0x00, text->GetDUIStyle().crText[0].g);
}

TEST_F(HornStripTest, MissingControlsDropOrHideButNeverStall) {
  ASSERT_NE(nullptr, OpenGameTab(L"g1", L"s2", L"player01"));
  DM::DUIWindow* box = HornBox();
  const struct {
    const wchar_t* control;
    bool kept;  // the first tick keeps the item (it runs, undrawn)
  } rows[] = {{L"hlayout_left", false}, {L"hornlayout", true}, {L"horntext", true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.control);
    DM::DUIWindow* control = Child(r.control);
    ASSERT_NE(nullptr, control);
    control->SetAttribute(L"name", L"renamed");
    horn_->AddHorn(Item(L"n", L"t", 0));
    horn_->AddHorn(Item(L"n", L"t", 0));
    TickAt(clock_.now + 100);
    EXPECT_EQ(r.kept ? 2u : 1u, Queued());
    EXPECT_FALSE(box->DM_IsVisible(true)) << "nothing drawn without its controls";
    TickAt(clock_.now + 100);
    TickAt(clock_.now + 6000);  // past the slide of a stay-0 item
    TickAt(clock_.now + 100);
    TickAt(clock_.now + 6001);
    EXPECT_EQ(0u, Queued());
    control->SetAttribute(L"name", r.control);
  }
}

}  // namespace
