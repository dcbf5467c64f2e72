// The hall messages and the game recommendation against the real
// LobbyServices.exe and the real pop-up hub, beside a shown main window
// from the shipped pack; the loopback server gives the replies the service
// doesn't (held, 500, broken). Ticks are injected for the bubble gap.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Bundle.h"
#include "EventGlobal.h"
#include "GPopMgr.h"
#include "GPopTipWnd.h"
#include "GameListMgr.h"
#include "HallNotifyMsgMgr.h"
#include "KvCodec.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvXmlKeys.h"
#include "LobbyProcess.h"
#include "LoginUserInfo.h"
#include "LoopbackServer.h"
#include "PopHubTestUtil.h"
#include "TestText.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "gtest/gtest.h"

namespace {

using kvtest::CountOf;
using poptest::EventRecorder;

std::atomic<DWORD> g_tick{1000};
DWORD FakeTick() { return g_tick.load(); }

// A "notify" element of a reply: its message document in Base64.
struct Note {
  int id;
  int type;
  std::string attrs;  // the "msg" element's attributes, as XML text
};

std::string NotifyXml(const Note& n) {
  const std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?><msg " + n.attrs + "/>";
  return "<notify id=\"" + std::to_string(n.id) + "\" type=\"" + std::to_string(n.type) + "\">" +
         KVBASE::Base64Encode(doc) + "</notify>";
}

std::string Reply(const std::vector<Note>& notes, const std::string& rootAttrs = "result=\"0\" time=\"77\"") {
  std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><root " + rootAttrs + ">";
  for (const Note& n : notes) body += NotifyXml(n);
  return body + "</root>";
}

constexpr int kHall = 3 << 24;  // a hall-message type
std::string Msg(const std::string& summary, int weight, const char* limit = nullptr) {
  std::string attrs = "title=\"t-" + summary + "\" summary=\"" + summary + "\" btnname=\"看看\" btnurl=\"http://127.0.0.1:1/" +
                      summary + "\" weight=\"" + std::to_string(weight) + "\"";
  if (limit) attrs += std::string(" limitdisplay=\"") + limit + "\"";
  return attrs;
}

class HallMsgTest : public uitest::HallFixture {
 protected:
  void SetUp() override {
    HallNotifyMsgMgr::SetTickSourceForTesting(&FakeTick);
    HallNotifyMsgMgr::ResetRefreshFlagForTesting();
    g_tick = 1000;
  }
  void TearDown() override {
    StopHall();
    KvContainHall::SetForTesting(nullptr);
    LoginUserInfo::GetInstance()->Reset();
    HallNotifyMsgMgr::SetTickSourceForTesting(nullptr);
    HallNotifyMsgMgr::ResetRefreshFlagForTesting();
  }
  void OnMainWindowGone() override {
    if (!impl_) return;
    if (impl_->m_pHallNotifyMsgMgr) impl_->m_pHallNotifyMsgMgr->Uninit();
    impl_->m_pHallNotifyMsgMgr.Release();
    if (hub_) hub_->Uninit();
    hub_ = nullptr;
    impl_->m_pPopMgr.Release();
  }

  // The hall against base, with the main window shown, the hub, the
  // catalogue's one game and the manager.
  void StartHallAt(const std::wstring& base) {
    DisconnectOnStop(&host_);
    DisconnectOnStop(&counts_);
    ASSERT_NO_FATAL_FAILURE(StartHall(base));
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    ASSERT_NO_FATAL_FAILURE(LoadConfig());
    host_.Connect();
    impl_->m_pGameListMgr.Attach(new GameListMgr());
    impl_->m_pGameListMgr->SetGameListForTesting({GameInfo{L"xhzt", L"星海征途", L"xhzt"}});
    impl_->m_pGameListMgr->SetAllServerListForTesting(L"xhzt", {ServerInfo{L"s12", L"十二区"}});
    ASSERT_NO_FATAL_FAILURE(AttachMainWindow());
    ASSERT_NO_FATAL_FAILURE(CreateMainWindow());
    wnd_->SetWindowPos(nullptr, 40, 30, 1000, 640, SWP_NOZORDER);
    wnd_->ShowWindow(SW_SHOW);
    FinishMainWindow();
    hall_rec_.main_ = hwnd_;
    KvContainHall::SetForTesting(&hall_rec_);
    impl_->m_pPopMgr.Attach(new GPopMgr());
    hub_ = impl_->m_pPopMgr.get();
    hub_->Init();
    impl_->m_pHallNotifyMsgMgr.Attach(new HallNotifyMsgMgr());
    mgr_ = impl_->m_pHallNotifyMsgMgr.get();
    EventGlobal::connectEvent("GSEVT_HALLMSGCOUNTUPDATE", &counts_, &CountEvents::On);
  }
  std::wstring StartLobby() {
    if (!lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby-port.txt"), root_.Sub(L"lobby.log"))) return L"";
    return lobby_.Url();
  }
  void LogIn(const std::wstring& user = L"alice") {
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, user, L"1001");
    Bundle none;
    mgr_->OnLoginSuccess(nullptr, none);
  }
  bool WaitIdle() {
    return kvtest::PumpUntil(
        [&] {
          EventGlobal::PumpUiEventsForTesting(10);
          return mgr_->GetPendingCountForTesting() == 0;
        },
        15000);
  }
  // One fetch, its reply handled.
  bool Fetch() {
    mgr_->OnTimerFetchHallMsg();
    return WaitIdle();
  }
  int Lobby(const std::string& line) { return CountOf(lobby_.Log(), line); }
  bool Visible(const wchar_t* name) {
    DM::DUIWindow* control = wnd_->FindChildByName(name);
    return control && control->DM_IsVisible(true);
  }
  int Reported(const std::wstring& key) {
    int n = 0;
    for (const std::wstring& r : hall_rec_.reports) n += r.compare(0, key.size() + 1, key + L" ") == 0;
    return n;
  }
  // The tip on show (the hub keeps the object of a closed tip until the
  // next one, but no window).
  GPopTipWnd* Tip() { return hub_ && hub_->GetCurrentTipHwnd() ? hub_->GetCurrentTip() : nullptr; }
  // Clicks a part of the tip on show and waits until the tip is gone.
  bool ClickTip(const wchar_t* part) {
    GPopTipWnd* tip = Tip();
    if (tip == nullptr || !uitest::PostClick(tip, part)) return false;
    const HWND hwnd = tip->GetSafeHwnd();
    // Gone, and the hub has taken its closing notice.
    return kvtest::PumpUntil(
        [&] {
          EventGlobal::PumpUiEventsForTesting(10);
          return !IsWindow(hwnd) && hub_->GetCurrentTipHwnd() != hwnd;
        },
        10000);
  }

  struct CountEvents {
    bool On(EventSender*, Bundle& data) {
      counts.push_back(data.getInt(XML_MSGCOUNT, -1));
      return true;
    }
    std::vector<int> counts;
  };

  kvtest::LobbyProcess lobby_;
  uitest::AcceptingHost host_;
  uitest::RecordingHall hall_rec_;
  CountEvents counts_;
  GPopMgr* hub_ = nullptr;
  HallNotifyMsgMgr* mgr_ = nullptr;
};

// The service's messages raise the count; the heaviest one bubbles as tip 1
// with the head animation once bubbles are allowed; its link opens its page,
// lowers the count and tells the service; the next fetch asks from the
// reply's time; the count's click opens the message window.
TEST_F(HallMsgTest, ServiceMessagesCountBubbleAndTheLinkMarksThemRead) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  ASSERT_NO_FATAL_FAILURE(StartHallAt(base));
  EXPECT_TRUE(mgr_->IsBubbleTimerRunning());
  EXPECT_FALSE(mgr_->IsBubbleAllowedForTesting());
  LogIn(L"玩家 a&b");
  EXPECT_EQ(std::vector<int>{0}, counts_.counts);
  EXPECT_TRUE(mgr_->IsFetchTimerRunning());
  EXPECT_FALSE(mgr_->IsRecommendTimerRunning());
  ASSERT_TRUE(Fetch());
  // The user name went URL-encoded: the service read it back whole.
  EXPECT_EQ(1, Lobby("hallmsg fetch username=玩家 a&b time=0 count=3")) << lobby_.Log();
  // 503's type has 4 in its top byte: not a hall message.
  EXPECT_EQ(2, mgr_->GetMsgCount());
  EXPECT_EQ((std::vector<int>{0, 2}), counts_.counts);
  EXPECT_EQ((std::vector<int>{501, 502}), mgr_->GetQueuedIdsForTesting());
  EXPECT_EQ(20261228093000LL, mgr_->GetLastUpdateTimeForTesting());
  EXPECT_EQ(L"2", uitest::TextOf(wnd_, L"MsgCount"));
  EXPECT_TRUE(Visible(L"MsgHead"));
  // Bubbles are not allowed yet (180000 ms after start).
  EXPECT_EQ(nullptr, Tip());
  EXPECT_FALSE(mgr_->IsHeadAnimationVisible());

  mgr_->OnTimerBubble();
  ASSERT_NE(nullptr, Tip());
  EXPECT_EQ(HallNotifyMsgMgr::kHallTipId, Tip()->GetTipId());
  EXPECT_EQ(L"星海征途十二区今日开服，首充双倍！", uitest::TextOf(Tip(), L"content"));
  EXPECT_EQ(L"进入新服", uitest::TextOf(Tip(), L"summary"));
  EXPECT_TRUE(mgr_->IsHeadAnimationVisible());
  EXPECT_TRUE(Visible(L"HeadAnimation"));
  EXPECT_EQ(std::vector<int>{501}, mgr_->GetQueuedIdsForTesting());
  EXPECT_EQ(1, Reported(L"login/lby_cb/cb_xxtp/cb_xxtp_notify_getin/notify"));
  poptest::Settle(300);
  RECT main = poptest::WindowRect(hwnd_);
  RECT tip = poptest::WindowRect(Tip()->GetSafeHwnd());
  RECT shot = {main.left, main.top, main.right, tip.bottom + 10};
  poptest::SaveScreenRect(shot, L"hallmsg-tip.png");

  EventRecorder opened({"GSEVT_WEB_OPEN_URL"});
  ASSERT_TRUE(ClickTip(L"summary"));
  ASSERT_EQ(1u, opened.fired.size());
  EXPECT_EQ(base + L"/home/games.html", opened.fired[0].data.getStringW(XML_URL));
  EXPECT_EQ(L"星海征途新服", opened.fired[0].data.getStringW(XML_TAGS));
  EXPECT_EQ(1, mgr_->GetMsgCount());
  EXPECT_EQ(1, Reported(L"click/lby_cb/cb_xxtp/cb_xxtp_notify_intogame/notify"));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(1, Lobby("hallmsg read uname=玩家 a&b id=502")) << lobby_.Log();
  // The tip's end (event 4) ends the bubble.
  EXPECT_EQ(nullptr, mgr_->GetCurrentMsgForTesting());
  EXPECT_FALSE(mgr_->IsHeadAnimationVisible());

  ASSERT_TRUE(Fetch());
  EXPECT_EQ(1, Lobby("hallmsg fetch username=玩家 a&b time=20261228093000 count=0")) << lobby_.Log();
  EXPECT_EQ(1, mgr_->GetMsgCount());

  EXPECT_EQ(DM::DM_ECODE_OK, wnd_->OnClickMsgCount());
  EXPECT_EQ(0, mgr_->GetMsgCount());
  EXPECT_EQ(0u, mgr_->GetQueueSizeForTesting());
  EXPECT_TRUE(Visible(L"UserHead"));
  GPopMgr::PopUpRequest req;
  ASSERT_TRUE(hub_->GetPopUpRequest(L"POPKEY_HALLMSG", req));
  EXPECT_EQ(base + L"/api/urlHallNotifyMsg?username=%E7%8E%A9%E5%AE%B6%20a%26b&newsId=0", req.url);
  EXPECT_EQ(L"大厅消息", req.title);
  EXPECT_EQ(555, req.width);
  EXPECT_EQ(413, req.height);
  EXPECT_EQ(324, req.style);
  EXPECT_EQ(L"hallmsgwindowico", req.skin);
  EXPECT_NE(nullptr, g_pDMApp->GetSkin(req.skin.c_str()).get()) << "the pack has the window's icon";
  EXPECT_TRUE(kvtest::PumpUntil([&] { return Lobby("hallmsg page username=玩家 a&b newsId=0") == 1; }, 15000))
      << lobby_.Log();
  EXPECT_EQ(0, Lobby("refused"));
}

// The tip's content opens the message window on the message of the bubble.
TEST_F(HallMsgTest, TheBubblesContentOpensTheWindowWithItsNewsId) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  ASSERT_NO_FATAL_FAILURE(StartHallAt(base));
  LogIn();
  mgr_->OnTimerBubble();
  ASSERT_TRUE(Fetch());
  // Bubbles allowed and none up: the first message bubbles as it is
  // queued; the heavier one behind it waits.
  ASSERT_NE(nullptr, mgr_->GetCurrentMsgForTesting());
  const int shown = mgr_->GetCurrentMsgForTesting()->id;
  EXPECT_EQ(501, shown);
  EXPECT_EQ(std::vector<int>{502}, mgr_->GetQueuedIdsForTesting());
  ASSERT_TRUE(ClickTip(L"content"));
  EXPECT_EQ(1, Reported(L"click/lby_cb/cb_xxtp/cb_xxtp_notify_view/notify"));
  GPopMgr::PopUpRequest req;
  ASSERT_TRUE(hub_->GetPopUpRequest(L"POPKEY_HALLMSG", req));
  EXPECT_EQ(base + L"/api/urlHallNotifyMsg?username=alice&newsId=501", req.url);
  EXPECT_EQ(0, mgr_->GetMsgCount());
  EXPECT_EQ(0u, mgr_->GetQueueSizeForTesting());
  EXPECT_EQ(nullptr, mgr_->GetCurrentMsgForTesting());
  EXPECT_FALSE(mgr_->IsHeadAnimationVisible());
  EXPECT_EQ(nullptr, Tip());
  EXPECT_TRUE(kvtest::PumpUntil([&] { return Lobby("hallmsg page username=alice newsId=501") == 1; }, 15000))
      << lobby_.Log();
  // The message was not followed: no read mark.
  EXPECT_EQ(0, Lobby("hallmsg read"));
}

// "-gameid" with qn0 (but not the service's own id) asks for a
// recommendation 5000 ms after the login; its tip's link opens the game
// with "name[server]" and its pop-up.
TEST_F(HallMsgTest, AHallGameGetsTheRecommendationAndItsLinkOpensTheGame) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  ASSERT_NO_FATAL_FAILURE(StartHallAt(base));
  const struct {
    const wchar_t* gameid;  // null: absent
    bool asks;
  } kRows[] = {{L"qn0x", true},
               {L"abcqn0def", true},
               {L"qn0tzgame-service-tq", false},
               {L"xhzt", false},
               {L"QN0X", false},
               {nullptr, false}};
  for (const auto& row : kRows) {
    impl_->m_startParams.RemoveParam(L"-gameid");
    if (row.gameid) impl_->m_startParams.SetParam(L"-gameid", row.gameid);
    LogIn();
    EXPECT_EQ(row.asks, mgr_->IsRecommendTimerRunning()) << (row.gameid ? row.gameid : L"(absent)");
  }
  impl_->m_startParams.RemoveParam(L"-gameid");
  impl_->m_startParams.SetParam(L"-gameid", L"qn0x");
  LogIn();
  // The timer's own run, 5000 ms after the login; it is not started again.
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] {
        EventGlobal::PumpUiEventsForTesting(10);
        return Tip() != nullptr;
      },
      20000));
  EXPECT_FALSE(mgr_->IsRecommendTimerRunning());
  EXPECT_EQ(0, mgr_->GetPendingCountForTesting());
  ASSERT_NE(nullptr, Tip());
  EXPECT_EQ(HallNotifyMsgMgr::kRecommendTipId, Tip()->GetTipId());
  EXPECT_EQ(L"星海征途十二区火爆开启，送你新手礼包！", uitest::TextOf(Tip(), L"content"));
  EXPECT_EQ(L"马上去玩", uitest::TextOf(Tip(), L"summary"));
  EXPECT_EQ(1, Reported(L"login/lby_cb/cb_xxtp/cb_xxtp_notify_getin/clientbubble"));
  EventRecorder opened({"GSEVT_WEB_OPEN_GAME"});
  ASSERT_TRUE(ClickTip(L"summary"));
  ASSERT_EQ(1u, opened.fired.size());
  EXPECT_EQ(L"xhzt", opened.fired[0].data.getStringW(XML_GAMEID));
  EXPECT_EQ(L"s12", opened.fired[0].data.getStringW(XML_SERVERID));
  EXPECT_EQ(L"星海征途[十二区]", opened.fired[0].data.getStringW(XML_TITLE));
  GPopMgr::PopUpRequest req;
  ASSERT_TRUE(hub_->GetPopUpRequest(L"POPKEY_GAMERECOMMEND", req));
  EXPECT_EQ(base + L"/home/games.html", req.url);
  EXPECT_EQ(L"星海征途 · 新服推荐", req.title);
  EXPECT_EQ(600, req.width);
  EXPECT_EQ(400, req.height);
  EXPECT_EQ(68, req.style);
  EXPECT_EQ(1, Reported(L"click/lby_cb/cb_xxtp/cb_xxtp_notify_intogame/clientbubble"));
  EXPECT_EQ(nullptr, mgr_->GetRecommendForTesting());
  EXPECT_EQ(1, Lobby("hallmsg recommend"));
}

// The queue, the weights and the bubble gap, on the parse step of the
// replies (the UI thread's part), with the real hub showing the tips.
class HallMsgQueueTest : public HallMsgTest {
 protected:
  void SetUp() override {
    HallMsgTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartHallAt(uitest::kUnusedLobby));
    LogIn();
  }
  // The message window empties the queue and the count.
  void ShowAndEmpty() { mgr_->ShowHallMsgWnd(); }
  int ShownId() { return mgr_->GetCurrentMsgForTesting() ? mgr_->GetCurrentMsgForTesting()->id : 0; }
  // Ends the bubble on show as its tip's timeout would.
  void EndBubble() {
    ASSERT_NE(nullptr, Tip());
    hub_->CloseTip(HallNotifyMsgMgr::kHallTipId);
    Bundle end;
    end.putInt(L"tipId", HallNotifyMsgMgr::kHallTipId);
    end.putInt(L"evtType", 4);
    EventGlobal::fireEvent("GSEVT_POP_TIP_EVT", end);
    ASSERT_EQ(0, ShownId());
  }
};

TEST_F(HallMsgQueueTest, AFullQueueDropsItsLastAndTheHeaviestBubblesFirst) {
  // Three queued and none up: a fourth replaces the last queued.
  mgr_->ParseHallMsgReply(Reply({{1, kHall, Msg("a", 1)}, {2, kHall, Msg("b", 1)}, {3, kHall, Msg("c", 1)}}));
  mgr_->ParseHallMsgReply(Reply({{4, kHall, Msg("d", 1)}}));
  EXPECT_EQ((std::vector<int>{1, 2, 4}), mgr_->GetQueuedIdsForTesting());
  EXPECT_EQ(4, mgr_->GetMsgCount());
  // Equal weights: the first queued.
  mgr_->OnTimerBubble();
  EXPECT_EQ(1, ShownId());
  // A bubble up and two queued: a new one replaces the last queued. 3 was
  // dropped but stays known: it is not taken again.
  mgr_->ParseHallMsgReply(Reply({{5, kHall, Msg("e", 1)}, {3, kHall, Msg("c", 9)}}));
  EXPECT_EQ((std::vector<int>{2, 5}), mgr_->GetQueuedIdsForTesting());
  EXPECT_EQ(5, mgr_->GetMsgCount());
  ASSERT_NO_FATAL_FAILURE(EndBubble());

  // Weights 1 and 7: the 7 first although it came second.
  LogIn();
  mgr_->ParseHallMsgReply(Reply({{11, kHall, Msg("light", 1)}, {12, kHall, Msg("heavy", 7)}}));
  EXPECT_EQ(11, ShownId());  // bubbles allowed: the first bubbled when it came
  ASSERT_NO_FATAL_FAILURE(EndBubble());
  LogIn();
  mgr_->ParseHallMsgReply(Reply({{11, kHall, Msg("light", 1, "0")}}, "result=\"0\""));
  ASSERT_NO_FATAL_FAILURE(EndBubble());
  // Held back by the gap, both queue up; the timer picks the heavier.
  mgr_->ParseHallMsgReply(Reply({{21, kHall, Msg("light", 1)}, {22, kHall, Msg("heavy", 7)}}));
  EXPECT_EQ(0, ShownId());
  g_tick += HallNotifyMsgMgr::kBubbleGapMs;
  mgr_->OnTimerBubble();
  EXPECT_EQ(22, ShownId());
  ASSERT_NE(nullptr, Tip());
  EXPECT_EQ(L"heavy", uitest::TextOf(Tip(), L"content"));
}

// Within 1800000 ms of the last bubble only a message whose limitdisplay is
// "0" bubbles; the gap is an unsigned tick difference, so the wrap of the
// tick counter keeps it.
TEST_F(HallMsgQueueTest, TheBubbleGapHoldsLimitedMessagesAcrossTheTickWrap) {
  g_tick = 0xFFFFFFFFu - 60000;  // a minute before the wrap
  mgr_->OnTimerBubble();
  mgr_->ParseHallMsgReply(Reply({{1, kHall, Msg("first", 1)}}));
  EXPECT_EQ(1, ShownId());
  ASSERT_NO_FATAL_FAILURE(EndBubble());
  g_tick += 10 * 60000;  // ten minutes later, past the wrap
  const struct {
    int id;
    const char* limit;  // null: absent
    bool bubbles;
  } kRows[] = {{2, "1", false}, {3, nullptr, false}, {4, "0", true}};
  for (const auto& row : kRows) {
    mgr_->ParseHallMsgReply(Reply({{row.id, kHall, Msg("m" + std::to_string(row.id), 1, row.limit)}}));
    EXPECT_EQ(row.bubbles ? row.id : 0, ShownId()) << row.id;
    EXPECT_EQ(row.bubbles, mgr_->IsHeadAnimationVisible()) << row.id;
    if (row.bubbles) {
      ASSERT_NO_FATAL_FAILURE(EndBubble());
    } else {
      EXPECT_EQ(std::vector<int>{row.id}, mgr_->GetQueuedIdsForTesting());
      ShowAndEmpty();
    }
  }
  // A held-back message waits for the timer's run 1800000 ms after the
  // last bubble (4's).
  mgr_->ParseHallMsgReply(Reply({{5, kHall, Msg("m5", 1, "1")}}));
  EXPECT_EQ(0, ShownId());
  g_tick += HallNotifyMsgMgr::kBubbleGapMs - 1;
  mgr_->OnTimerBubble();
  EXPECT_EQ(0, ShownId()) << "still within the gap of 4's bubble";
  g_tick += 1;
  mgr_->OnTimerBubble();
  EXPECT_EQ(5, ShownId());
  EXPECT_TRUE(mgr_->IsHeadAnimationVisible());
}

TEST_F(HallMsgQueueTest, OnlyTypesWithThreeOrFiveInTheTopByteAndNewIdsAreTaken) {
  const struct {
    int type;
    bool taken;
  } kRows[] = {{3 << 24, true},        {(5 << 24) | 0xABCDEF, true}, {(3 << 24) | 1, true}, {3, false},
               {5, false},             {4 << 24, false},             {0, false},            {(6 << 24) | 3, false}};
  int id = 100;
  int expected = 0;
  for (const auto& row : kRows) {
    mgr_->ParseHallMsgReply(Reply({{++id, row.type, Msg("x", 1)}}));
    expected += row.taken;
    EXPECT_EQ(expected, mgr_->GetMsgCount()) << std::hex << row.type;
    if (!mgr_->GetQueuedIdsForTesting().empty()) {
      // Keep the queue from filling: the window empties it.
      mgr_->ShowHallMsgWnd();
      expected = 0;
    }
  }
  // An id received since the login is skipped; a new login forgets it.
  mgr_->ParseHallMsgReply(Reply({{101, kHall, Msg("again", 1)}}));
  EXPECT_EQ(0, mgr_->GetMsgCount());
  LogIn();
  mgr_->ParseHallMsgReply(Reply({{101, kHall, Msg("again", 1)}}));
  EXPECT_EQ(1, mgr_->GetMsgCount());
}

// The first good reply's "refresh" sets the period, once per process.
TEST_F(HallMsgQueueTest, TheFirstRefreshOfTheProcessSetsThePeriodLaterOnesAreIgnored) {
  EXPECT_EQ(HallNotifyMsgMgr::kDefaultRefreshMs, mgr_->GetRefreshPeriodForTesting());
  // A period that would wrap (negative, or past 2^31 ms) keeps the default.
  for (const char* refresh : {"-600", "3000000"}) {
    HallNotifyMsgMgr::ResetRefreshFlagForTesting();
    poptest::LogLines log;
    mgr_->ParseHallMsgReply(std::string("<root result=\"0\" refresh=\"") + refresh + "\"/>");
    EXPECT_EQ(HallNotifyMsgMgr::kDefaultRefreshMs, mgr_->GetRefreshPeriodForTesting()) << refresh;
    EXPECT_TRUE(log.Has(L"is out of range")) << refresh;
  }
  HallNotifyMsgMgr::ResetRefreshFlagForTesting();
  // A bad reply doesn't use the one chance.
  mgr_->ParseHallMsgReply("<root result=\"1\" refresh=\"5\"/>");
  EXPECT_EQ(HallNotifyMsgMgr::kDefaultRefreshMs, mgr_->GetRefreshPeriodForTesting());
  mgr_->ParseHallMsgReply("<root result=\"0\" refresh=\"600\" time=\"5\"/>");
  EXPECT_EQ(600000u, mgr_->GetRefreshPeriodForTesting());
  EXPECT_TRUE(mgr_->IsFetchTimerRunning());
  EXPECT_EQ(5, mgr_->GetLastUpdateTimeForTesting());
  mgr_->ParseHallMsgReply("<root result=\"0\" refresh=\"60\" time=\"6\"/>");
  LogIn();
  mgr_->ParseHallMsgReply("<root result=\"0\" refresh=\"30\"/>");
  EXPECT_EQ(600000u, mgr_->GetRefreshPeriodForTesting());
  // A reply without "time" sets it to 0.
  EXPECT_EQ(0, mgr_->GetLastUpdateTimeForTesting());
}

// Bad replies get a log line each and change nothing.
TEST_F(HallMsgQueueTest, BadRepliesGetALogLineAndChangeNothing) {
  mgr_->ParseHallMsgReply(Reply({{1, kHall, Msg("kept", 1)}}, "result=\"0\" time=\"42\""));
  ASSERT_EQ(1, mgr_->GetMsgCount());
  const std::vector<int> counts = counts_.counts;
  const struct {
    std::string body;
    const wchar_t* line;
  } kHallRows[] = {
      {"", L"no XML with a \"root\""},
      {"not xml at all", L"no XML with a \"root\""},
      {"<other result=\"0\"/>", L"no XML with a \"root\""},
      {"<root result=\"2\" time=\"9\"/>", L"result is 2"},
      {"<root time=\"9\"/>", L"result is"},
      {"<root result=\"x\" time=\"9\"/>", L"result is x"},
  };
  for (const auto& row : kHallRows) {
    poptest::LogLines log;
    mgr_->ParseHallMsgReply(row.body);
    EXPECT_TRUE(log.Has(row.line)) << row.body;
    EXPECT_EQ(42, mgr_->GetLastUpdateTimeForTesting()) << row.body;
    EXPECT_EQ(counts, counts_.counts) << row.body;
  }
  // A "notify" that gives no "msg" document is dropped uncounted; the
  // others of the reply are taken.
  const struct {
    std::string text;
    const wchar_t* line;
  } kNoteRows[] = {
      {"!!!not base64***", L"message 50 does not decode"},
      {KVBASE::Base64Encode("<note title=\"x\"/>"), L"message 50 does not decode"},
      {KVBASE::Base64Encode("<msg title=\"x\""), L"message 50 does not decode"},
      {"", L"message 50 does not decode"},
  };
  for (const auto& row : kNoteRows) {
    poptest::LogLines log;
    ShowAndEmpty();
    mgr_->ParseHallMsgReply("<root result=\"0\" time=\"43\"><notify id=\"50\" type=\"50331648\">" + row.text +
                            "</notify>" + NotifyXml({51, kHall, Msg("good", 1)}) + "</root>");
    EXPECT_TRUE(log.Has(row.line)) << row.text;
    EXPECT_EQ(1, mgr_->GetMsgCount()) << row.text;
    EXPECT_EQ(std::vector<int>{51}, mgr_->GetQueuedIdsForTesting()) << row.text;
    LogIn();
  }
  // Missing attributes read as empty, a missing weight as 0.
  ShowAndEmpty();
  mgr_->ParseHallMsgReply(Reply({{60, kHall, "weight=\"w\""}}));
  ASSERT_EQ(1u, mgr_->GetQueueSizeForTesting());

  const struct {
    std::string body;
    const wchar_t* line;
  } kRecommendRows[] = {
      {"{broken", L"reply is no JSON"},
      {"", L"reply is no JSON"},
      {"{\"status\":500,\"data\":{}}", L"no status 200"},
      {"{\"status\":\"200\",\"data\":{}}", L"no status 200"},
      {"{\"status\":200}", L"no \"data\" object"},
      {"{\"status\":200,\"data\":\"xhzt\"}", L"no \"data\" object"},
  };
  mgr_->ParseRecommendReply("{\"status\":200,\"data\":{\"gameId\":\"xhzt\",\"message\":\"m\",\"width\":3}}");
  ASSERT_NE(nullptr, mgr_->GetRecommendForTesting());
  for (const auto& row : kRecommendRows) {
    poptest::LogLines log;
    mgr_->ParseRecommendReply(row.body);
    EXPECT_TRUE(log.Has(row.line)) << row.body;
    ASSERT_NE(nullptr, mgr_->GetRecommendForTesting()) << row.body;
    EXPECT_EQ(L"xhzt", mgr_->GetRecommendForTesting()->gameId) << row.body;
  }
  // Wrong member types: a line, the member read as empty or 0.
  poptest::LogLines log;
  mgr_->ParseRecommendReply(
      "{\"status\":200,\"data\":{\"gameId\":[1],\"latestServerId\":12,\"message\":\"m2\",\"width\":\"600\","
      "\"height\":400}}");
  ASSERT_NE(nullptr, mgr_->GetRecommendForTesting());
  EXPECT_EQ(L"", mgr_->GetRecommendForTesting()->gameId);
  EXPECT_EQ(L"12", mgr_->GetRecommendForTesting()->latestServerId);
  EXPECT_EQ(0, mgr_->GetRecommendForTesting()->width);
  EXPECT_EQ(400, mgr_->GetRecommendForTesting()->height);
  EXPECT_TRUE(log.Has(L"\"gameId\" is no text"));
  EXPECT_TRUE(log.Has(L"\"width\" is no integer"));
}

// The loopback server stands for the message service with replies of its
// own: held, 500, or bodies the test gives.
class HallMsgReplyTest : public HallMsgTest {
 protected:
  void SetUp() override {
    HallMsgTest::SetUp();
    server_.server().Get("/api/urlGetHallNotifyMsg", [this](const httplib::Request& req, httplib::Response& res) {
      int status;
      std::string body;
      {
        std::lock_guard<std::mutex> hold(lock_);
        ++requests_;
        status = status_;
        body = body_;
        if (req.get_param_value("time") == "0" && !first_body_.empty()) body = first_body_;
      }
      for (int i = 0; i < 1500 && held_.load() && req.get_param_value("time") == "0"; ++i) Sleep(10);
      res.status = status;
      res.set_content(body, "text/xml");
    });
    server_.server().set_keep_alive_max_count(1);
    ASSERT_TRUE(server_.Start());
    ASSERT_NO_FATAL_FAILURE(StartHallAt(server_.UrlW("")));
  }
  void TearDown() override {
    held_ = false;
    HallMsgTest::TearDown();
    server_.Stop();
  }
  void Answer(int status, const std::string& body) {
    std::lock_guard<std::mutex> hold(lock_);
    status_ = status;
    body_ = body;
  }
  int Requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }

  kvtest::LoopbackServer server_;
  std::mutex lock_;
  int status_ = 200;
  std::string body_;
  std::string first_body_;
  int requests_ = 0;
  std::atomic<bool> held_{false};
};

// A fetch replaced while its reply is held: the old reply is dropped, the
// new one taken, each request freed once.
TEST_F(HallMsgReplyTest, AReplacedFetchsReplyIsDroppedAndANewLoginDropsThePending) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    first_body_ = Reply({{1, kHall, Msg("stale", 1)}}, "result=\"0\" time=\"10\"");
  }
  Answer(200, Reply({{2, kHall, Msg("fresh", 1)}}, "result=\"0\" time=\"20\""));
  LogIn();
  held_ = true;
  mgr_->OnTimerFetchHallMsg();  // time=0: held
  ASSERT_TRUE(kvtest::PumpUntil([&] { return Requests() == 1; }, 10000));
  // A reply of the old exchange that arrives after this point matches no
  // slot; the test moves the mark so the next fetch asks from 5.
  mgr_->ParseHallMsgReply("<root result=\"0\" time=\"5\"/>");
  mgr_->OnTimerFetchHallMsg();  // time=5: answered at once
  held_ = false;
  ASSERT_TRUE(WaitIdle());
  poptest::Settle(300);
  EXPECT_EQ(std::vector<int>{2}, mgr_->GetQueuedIdsForTesting());
  EXPECT_EQ(20, mgr_->GetLastUpdateTimeForTesting());

  // A login drops the pending fetch: its held reply changes nothing.
  held_ = true;
  LogIn();
  mgr_->OnTimerFetchHallMsg();
  ASSERT_TRUE(kvtest::PumpUntil([&] { return Requests() == 3; }, 10000));
  // A re-fired reply is matched by its request's serial number alone: one
  // for no pending request is dropped with a line whatever it holds, and
  // the pending fetch stays pending.
  {
    poptest::LogLines log;
    Bundle stale;
    stale.putInt64(L"httpreq", 0x7FFFFFF0);
    stale.putInt(L"status", 200);
    stale.putString(L"response", Reply({{3, kHall, Msg("forged", 1)}}, "result=\"0\" time=\"30\""));
    EventGlobal::fireEvent("GSEVT_HTTPREQCOMPLETED_HALLMSG", stale);
    poptest::Settle(200);
    EXPECT_TRUE(log.Has(L"fetch reply 2147483632 is for no pending request; dropped"));
    EXPECT_EQ(0u, mgr_->GetQueueSizeForTesting());
    EXPECT_EQ(0, mgr_->GetLastUpdateTimeForTesting());
    EXPECT_EQ(1, mgr_->GetPendingCountForTesting());
  }
  LogIn();
  EXPECT_EQ(0, mgr_->GetPendingCountForTesting());
  held_ = false;
  poptest::Settle(500);
  EXPECT_EQ(0, mgr_->GetMsgCount());
  EXPECT_EQ(0u, mgr_->GetQueueSizeForTesting());
}

TEST_F(HallMsgReplyTest, AFailedFetchFiresNothingAndTheNextComesWithTheTimer) {
  LogIn();
  const std::vector<int> counts = counts_.counts;
  for (int status : {500, 404}) {
    poptest::LogLines log;
    Answer(status, Reply({{1, kHall, Msg("lost", 1)}}));
    ASSERT_TRUE(Fetch());
    EXPECT_TRUE(log.Has(L"answered with HTTP " + std::to_wstring(status)));
    EXPECT_EQ(counts, counts_.counts);
    EXPECT_TRUE(mgr_->IsFetchTimerRunning());
  }
  // Not XML through the whole path.
  poptest::LogLines log;
  Answer(200, "{\"status\":200}");
  ASSERT_TRUE(Fetch());
  EXPECT_TRUE(log.Has(L"no XML with a \"root\""));
  EXPECT_EQ(counts, counts_.counts);
  Answer(200, Reply({{1, kHall, Msg("now", 1)}}));
  ASSERT_TRUE(Fetch());
  EXPECT_EQ(1, mgr_->GetMsgCount());
}

// Shut-down while a reply is held: the request is cancelled and freed,
// nothing fires afterwards and nothing crashes.
TEST_F(HallMsgReplyTest, UninitDuringAHeldReplyFreesItAndNothingFiresAfter) {
  Answer(200, Reply({{1, kHall, Msg("late", 1)}}));
  LogIn();
  held_ = true;
  mgr_->OnTimerFetchHallMsg();
  ASSERT_TRUE(kvtest::PumpUntil([&] { return Requests() == 1; }, 10000));
  const size_t fired = counts_.counts.size();
  mgr_->Uninit();
  EXPECT_EQ(0, mgr_->GetPendingCountForTesting());
  EXPECT_FALSE(mgr_->IsFetchTimerRunning());
  EXPECT_FALSE(mgr_->IsBubbleTimerRunning());
  held_ = false;
  poptest::Settle(500);
  EXPECT_EQ(fired, counts_.counts.size());
  EXPECT_EQ(0, mgr_->GetMsgCount());
}

}  // namespace
