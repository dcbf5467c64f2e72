// The game and server chooser in a real window built from the shipped pack:
// the order and letter headers of the game list, the preselection from the
// history, the reversed server list, the read-back, and real clicks through
// both drop-downs.
#include <windows.h>

#include <string>
#include <vector>

#include "DMDropWnd.h"
#include "IDMCanvas.h"
#include "DMXmlDocument.h"
#include "DUIComboBox.h"
#include "FoldToolBarTestUtil.h"
#include "GameHistoryMgr.h"
#include "GameListMgr.h"
#include "KvComboBoxEx.h"
#include "KvListBoxEx.h"
#include "KvPinyin.h"
#include "SelectGameAndServer.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "gmock/gmock.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A row as the list shows it: "#X" for the letter header X, else the name.
std::vector<std::wstring> Rows(DM::KvListBoxEx* list) {
  std::vector<std::wstring> rows;
  for (int i = 0; i < list->GetCount(); ++i) {
    DM::DUIItemPanel* panel = list->GetItemPanel(i);
    const std::wstring text = panel ? panel->DV_GetWindowText() : L"(no panel)";
    rows.push_back(list->GetItemData(i) == SelectGameAndServer::kHeaderData ? L"#" + text : text);
  }
  return rows;
}

std::vector<std::wstring> Entries(DM::DUIComboBox* combo) {
  std::vector<std::wstring> entries;
  for (int i = 0; i < combo->GetCount(); ++i) entries.push_back(combo->GetLBText(i));
  return entries;
}

class ChooserTest : public uitest::HallFixture {
 protected:
  void SetUp() override {
    SetCursorPos(1279, 1023);
    ASSERT_NO_FATAL_FAILURE(StartHall());
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    impl_->m_pGameListMgr.Attach(new GameListMgr());
    impl_->m_pGameHistoryMgr.Attach(new GameHistoryMgr());
    // Connected as at start-up: adds made before the catalogue wait for it.
    impl_->m_pGameHistoryMgr->Init();
  }
  void OnMainWindowGone() override {
    if (host_ && host_->IsWindow()) host_->DestroyWindow();
    kvtest::PumpPending();
    host_.Release();
  }
  void TearDown() override {
    if (impl_ && impl_->m_pGameHistoryMgr) EventGlobal::removeEventIfThis(impl_->m_pGameHistoryMgr.get());
    uitest::HallFixture::TearDown();
  }

  GameListMgr* Catalogue() { return impl_->m_pGameListMgr.get(); }

  // Games with their pinyins; each game has the servers "<id>-1".."<id>-3".
  void FillCatalogue(const std::vector<GameInfo>& games) {
    for (const GameInfo& g : games) {
      std::vector<ServerInfo> servers;
      for (int i = 1; i <= 3; ++i) {
        const std::wstring n = std::to_wstring(i);
        servers.push_back(ServerInfo{g.id + L"-" + n, g.name + L" " + n + L"区"});
      }
      Catalogue()->SetOnlineServerListForTesting(g.id, servers);
    }
    Catalogue()->SetGameListForTesting(games);
    // The history's adds made before wait for the server list: they land
    // when its update event is delivered.
    EventGlobal::PumpUiEventsForTesting(50);
  }

  // A 380x60 window at (100,100) with the chooser across it.
  void Open() {
    const std::wstring xml =
        L"<dm><root size=\"380,60\" clrbg=\"rgb(f4,f6,fa)\">"
        L"<SelectGameAndServer name=\"chooser\" pos=\"12,16,-12,@28\"/></root></dm>";
    DM::DMXmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(xml.c_str()));
    host_.Attach(new DM::DMHWnd());
    DM::DMXmlNode root = doc.Root();
    ASSERT_NE(host_->DM_CreateWindowFromXml(root, L"DMWindow", WS_POPUP | WS_CLIPCHILDREN, 0, 100,
                                            100, 380, 60, nullptr),
              nullptr);
    host_->ShowWindow(SW_SHOWNOACTIVATE);
    EventGlobal::PumpUiEventsForTesting(50);
    kvtest::PumpPending();
    chooser_ = host_->FindChildByNameT<SelectGameAndServer>(L"chooser");
    ASSERT_NE(chooser_, nullptr);
    game_ = chooser_->FindChildByNameT<DM::KvComboBoxEx>(L"combo-game");
    server_ = chooser_->FindChildByNameT<DM::DUIComboBox>(L"combo-server");
    ASSERT_NE(game_, nullptr);
    ASSERT_NE(server_, nullptr);
    ASSERT_NE(game_->GetListBox(), nullptr);
  }
  DM::KvListBoxEx* GameList() { return game_->GetListBox(); }
  std::wstring Label() { return chooser_->FindChildByName(L"gameselect")->DV_GetWindowText(); }

  POINT FaceCentre(DM::DUIWindow* control) {
    CRect rc;
    control->DV_GetWindowRect(&rc);
    POINT pt = {rc.CenterPoint().x, rc.CenterPoint().y};
    ClientToScreen(host_->GetSafeHwnd(), &pt);
    return pt;
  }
  static POINT InDropDown(DM::DMDropWnd* drop, CRect row) {
    POINT pt = {row.left + 30, row.CenterPoint().y};
    ClientToScreen(drop->GetSafeHwnd(), &pt);
    return pt;
  }

  DM::DMSmartPtrT<DM::DMHWnd> host_;
  SelectGameAndServer* chooser_ = nullptr;
  DM::KvComboBoxEx* game_ = nullptr;
  DM::DUIComboBox* server_ = nullptr;
};

TEST(ChooserOrderTest, EmptyPinyinsComeFirstByNameThenPinyinWithoutCase) {
  const std::vector<GameInfo> games = {
      {L"a", L"阿里", L"ali"},  {L"b", L"暗黑", L"Anhei"}, {L"c", L"布布", L"bubu"},
      {L"d", L"九人", L"9ren"}, {L"e", L"zeta", L""},      {L"f", L"alpha", L""},
      {L"g", L"ALI2", L"ALI"},
  };
  // A strict weak order: irreflexive, asymmetric, and the empty pinyins
  // before every other.
  for (const GameInfo& x : games) {
    EXPECT_FALSE(SelectGameAndServer::GameBefore(x, x)) << x.id;
    for (const GameInfo& y : games) {
      if (SelectGameAndServer::GameBefore(x, y)) {
        EXPECT_FALSE(SelectGameAndServer::GameBefore(y, x)) << x.id << " " << y.id;
      }
      if (x.pinyin.empty() && !y.pinyin.empty()) {
        EXPECT_TRUE(SelectGameAndServer::GameBefore(x, y)) << x.id << " " << y.id;
      }
    }
  }
  // "ali" and "ALI" are equal: neither goes first.
  EXPECT_FALSE(SelectGameAndServer::GameBefore(games[0], games[6]));
  EXPECT_FALSE(SelectGameAndServer::GameBefore(games[6], games[0]));
  EXPECT_TRUE(SelectGameAndServer::GameBefore(games[5], games[4]));  // alpha < zeta
}

// The rows of the game list: letter headers in upper case, games under
// them; the history's game is preselected and its server with it.
TEST_F(ChooserTest, GamesSortUnderLetterHeadersAndTheLatestGameIsPreselected) {
  struct Case {
    const char* what;
    std::vector<GameInfo> games;
    std::vector<std::wstring> rows;
  };
  const Case cases[] = {
      {"the four names",
       {{L"ali", L"阿里", L"ali"},
        {L"anhei", L"暗黑", L"Anhei"},
        {L"bubu", L"布布", L"bubu"},
        {L"9ren", L"九人", L"9ren"}},
       {L"#9", L"九人", L"#A", L"阿里", L"暗黑", L"#B", L"布布"}},
      {"empty pinyins first, by name, without a header",
       {{L"ali", L"阿里", L"ali"},
        {L"z1", L"zeta", L""},
        {L"bubu", L"布布", L"bubu"},
        {L"z2", L"alpha", L""},
        {L"z3", L"mid", L""}},
       {L"alpha", L"mid", L"zeta", L"#A", L"阿里", L"#B", L"布布"}},
      {"a leading 0 gets no header of its own",
       {{L"zero", L"零号", L"0hao"}, {L"ali", L"阿里", L"ali"}},
       {L"零号", L"#A", L"阿里"}},
      {"the catalogue's own pinyin of Chinese names",
       {{L"tlbb", L"天龙八部", KVBASE::ChineseConvertPy(L"天龙八部")},
        {L"ali", L"阿里", L"ali"},
        {L"mark", L"<b>&\"名\"", L"mark"}},
       {L"#A", L"阿里", L"#M", L"<b>&\"名\"", L"#T", L"天龙八部"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OnMainWindowGone();
    impl_->m_pGameListMgr.Attach(new GameListMgr());
    FillCatalogue(c.games);
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_THAT(Rows(GameList()), ElementsAreArray(c.rows));
    // No history: the first row is selected, whatever it is.
    EXPECT_EQ(game_->GetCurSel(), 0);
  }
}

TEST_F(ChooserTest, LatestGameAndServerArePreselectedAndServersShowReversed) {
  impl_->m_pGameHistoryMgr->Add(1, L"BUBU", L"BUBU-1", L"player", 0);
  FillCatalogue({{L"ali", L"阿里", L"ali"}, {L"bubu", L"布布", L"bubu"}, {L"9ren", L"九人", L"9ren"}});
  ASSERT_NO_FATAL_FAILURE(Open());
  // Rows: #9 九人 #A 阿里 #B 布布.
  EXPECT_EQ(game_->GetCurSel(), 5);
  EXPECT_EQ(Label(), L"布布");
  EXPECT_THAT(Entries(server_), ElementsAre(L"布布 3区", L"布布 2区", L"布布 1区"));
  // The history's server, bubu-1, is last in the reversed list.
  EXPECT_EQ(server_->GetCurSel(), 2);
  std::wstring gid, gname, sid, sname;
  ASSERT_TRUE(chooser_->GetSelected(gid, gname, sid, sname));
  EXPECT_EQ(gid, L"bubu");
  EXPECT_EQ(gname, L"布布");
  EXPECT_EQ(sid, L"bubu-1");
  EXPECT_EQ(sname, L"布布 1区");
  // The first entry is the catalogue's last server.
  server_->SetCurSel(0);
  ASSERT_TRUE(chooser_->GetSelected(gid, gname, sid, sname));
  EXPECT_EQ(sid, L"bubu-3");

  // Another game: its servers, the first entry selected (the history's
  // server is another game's).
  ASSERT_TRUE(game_->SetCurSel(3));
  EXPECT_EQ(Label(), L"阿里");
  EXPECT_THAT(Entries(server_), ElementsAre(L"阿里 3区", L"阿里 2区", L"阿里 1区"));
  EXPECT_EQ(server_->GetCurSel(), 0);
  ASSERT_TRUE(chooser_->GetSelected(gid, gname, sid, sname));
  EXPECT_EQ(gid, L"ali");
  EXPECT_EQ(sid, L"ali-3");
  // A header changes nothing.
  ASSERT_TRUE(game_->SetCurSel(2));
  EXPECT_EQ(Label(), L"阿里");
  ASSERT_TRUE(chooser_->GetSelected(gid, gname, sid, sname));
  EXPECT_EQ(gid, L"ali");
}

TEST_F(ChooserTest, GetSelectedFailsWithoutAGameOrAServer) {
  std::wstring gid = L"keep", gname, sid, sname;
  // Nothing loaded yet: the chooser asks, stays empty and answers false.
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(GameList()->GetCount(), 0);
  EXPECT_FALSE(chooser_->GetSelected(gid, gname, sid, sname));
  EXPECT_EQ(gid, L"keep");
  // The catalogue's update fills it; a game without online servers leaves
  // the server combo empty and the read-back false.
  Catalogue()->SetGameListForTesting({{L"solo", L"独行", L"duxing"}, {L"ali", L"阿里", L"ali"}});
  Catalogue()->SetOnlineServerListForTesting(L"ali", {{L"s1", L"一区"}});
  EventGlobal::PumpUiEventsForTesting(50);
  EXPECT_THAT(Rows(GameList()), ElementsAre(L"#A", L"阿里", L"#D", L"独行"));
  ASSERT_TRUE(game_->SetCurSel(3));
  EXPECT_EQ(Label(), L"独行");
  EXPECT_EQ(server_->GetCount(), 0);
  EXPECT_FALSE(chooser_->GetSelected(gid, gname, sid, sname));
  ASSERT_TRUE(game_->SetCurSel(1));
  ASSERT_TRUE(chooser_->GetSelected(gid, gname, sid, sname));
  EXPECT_EQ(sid, L"s1");
}

// The chooser listens to the catalogue's two updates from its creation to
// its window's end.
TEST_F(ChooserTest, BusConnectionsLastAsLongAsTheWindow) {
  const char* names[] = {"GSEVT_GAMELIST_UPDATE", "GSEVT_ONLINESERVERLIST_UPDATE"};
  int before[2];
  for (int i = 0; i < 2; ++i) before[i] = EventGlobal::getConnectionCount(names[i]);
  ASSERT_NO_FATAL_FAILURE(Open());
  for (int i = 0; i < 2; ++i) EXPECT_EQ(EventGlobal::getConnectionCount(names[i]), before[i] + 1);
  OnMainWindowGone();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(EventGlobal::getConnectionCount(names[i]), before[i]);
}

// A refill that selects a letter header keeps the game the user chose, by
// its id: the read-back never pairs a game with another game's servers.
TEST_F(ChooserTest, ARefillKeepsTheChosenGameByItsId) {
  FillCatalogue({{L"ali", L"阿里", L"ali"}, {L"bubu", L"布布", L"bubu"}});
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(game_->SetCurSel(3));  // #A 阿里 #B 布布
  std::wstring gid, gname, sid, sname;
  ASSERT_TRUE(chooser_->GetSelected(gid, gname, sid, sname));
  ASSERT_EQ(sid, L"bubu-3");
  // A game that sorts first moves bubu down; the refill selects row 0.
  FillCatalogue({{L"aaa", L"三A", L"aaa"}, {L"ali", L"阿里", L"ali"}, {L"bubu", L"布布", L"bubu"}});
  EventGlobal::PumpUiEventsForTesting(50);
  EXPECT_EQ(game_->GetCurSel(), 0);
  ASSERT_TRUE(chooser_->GetSelected(gid, gname, sid, sname));
  EXPECT_EQ(gid, L"bubu");
  EXPECT_EQ(gname, L"布布");
  EXPECT_EQ(sid, L"bubu-3");
  // Gone from the catalogue: nothing is chosen any more.
  Catalogue()->SetGameListForTesting({{L"ali", L"阿里", L"ali"}});
  EventGlobal::PumpUiEventsForTesting(50);
  EXPECT_FALSE(chooser_->GetSelected(gid, gname, sid, sname));
  EXPECT_EQ(server_->GetCount(), 0);
}

// The user's way: a real click on the game combo's face opens its list, a
// click on a game chooses it and closes the list, then the server combo the
// same way; the chooser open is saved with the build's screenshots.
TEST_F(ChooserTest, RealClicksChooseAGameAndAServer) {
  impl_->m_pGameHistoryMgr->Add(1, L"ali", L"ali-2", L"player", 0);
  FillCatalogue({{L"ali", L"阿里巴巴", L"alibaba"},
                 {L"anhei", L"暗黑破坏神", L"anheipohuaishen"},
                 {L"bubu", L"布布消消乐", L"bubuxiaoxiaole"},
                 {L"9ren", L"九人战棋", L"9renzhanqi"},
                 {L"cq", L"传奇世界", L"chuanqishijie"},
                 {L"tlbb", L"天龙八部", KVBASE::ChineseConvertPy(L"天龙八部")}});
  ASSERT_NO_FATAL_FAILURE(Open());
  SetForegroundWindow(host_->GetSafeHwnd());
  kvtest::PumpPending();
  EXPECT_EQ(Label(), L"阿里巴巴");

  ASSERT_TRUE(kvtest::ClickUntil(FaceCentre(chooser_->FindChildByName(L"gameselect")),
                                 [&] { return game_->IsDropDown(); }));
  DM::DMDropWnd* drop = game_->GetDropDownWnd();
  ASSERT_NE(drop, nullptr);
  // Hover a game, then take the screenshot of the chooser open.
  CRect row;
  GameList()->GetItemRect(6, &row);  // #9 九人 #A 阿里 暗黑 #B 布布
  POINT hover = InDropDown(drop, row);
  SetCursorPos(hover.x, hover.y);
  kvtest::PumpUntil([&] { return GameList()->GetHotItem() == 6; }, 2000);
  GameList()->DM_Invalidate();
  kvtest::PumpPending();
  {
    RECT hostRc, dropRc;
    GetWindowRect(host_->GetSafeHwnd(), &hostRc);
    GetWindowRect(drop->GetSafeHwnd(), &dropRc);
    const int w = 380;
    const int h = dropRc.bottom - hostRc.top + 12;
    DM::DMSmartPtrT<DM::IDMCanvas> shot = DM::DMRender::CreateCanvas(w, h);
    ASSERT_TRUE(shot.isValid());
    DWORD* bits = shot->GetPixelBits();
    for (int i = 0; i < w * h; ++i) bits[i] = 0xFFF4F6FAu;
    foldbartest::CopyWindow(host_->GetSafeHwnd(), shot, 0, 0);
    foldbartest::CopyWindow(drop->GetSafeHwnd(), shot, dropRc.left - hostRc.left,
                            dropRc.top - hostRc.top);
    foldbartest::MakeOpaque(shot);
    EXPECT_EQ(shot->SaveToPng(foldbartest::ScreenshotPath(L"SelectGameAndServer_open.png").c_str()),
              DM::DM_ECODE_OK);
  }
  ASSERT_TRUE(kvtest::ClickUntil(hover, [&] { return !game_->IsDropDown(); }));
  kvtest::PumpPending();
  EXPECT_EQ(game_->GetCurSel(), 6);
  EXPECT_EQ(Label(), L"布布消消乐");
  EXPECT_THAT(Entries(server_),
              ElementsAre(L"布布消消乐 3区", L"布布消消乐 2区", L"布布消消乐 1区"));

  ASSERT_TRUE(kvtest::ClickUntil(FaceCentre(server_), [&] { return server_->IsDropDown(); }));
  DM::DMDropWnd* serverDrop = server_->GetDropDownWnd();
  ASSERT_NE(serverDrop, nullptr);
  CRect entry;
  ASSERT_TRUE(server_->GetListBox()->GetItemRect(1, &entry));
  ASSERT_TRUE(kvtest::ClickUntil(InDropDown(serverDrop, entry), [&] { return !server_->IsDropDown(); }));
  SetCursorPos(1279, 1023);
  std::wstring gid, gname, sid, sname;
  ASSERT_TRUE(chooser_->GetSelected(gid, gname, sid, sname));
  EXPECT_EQ(gid, L"bubu");
  EXPECT_EQ(sid, L"bubu-2");
  EXPECT_EQ(sname, L"布布消消乐 2区");
}

}  // namespace
