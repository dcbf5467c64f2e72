// The micro-client game's whole road with the real hall pieces and the real
// LobbyServices.exe: the home page's new-window request for the game, the
// loading window, the package download, MD5 check and unpacking, the start
// request answered with 302, the game's own window with the hall hidden, and
// the hall back once the game has ended. Screenshots go to the build's
// screenshots folder.
#include <windows.h>

#include <string>
#include <vector>

#include "CHookMgr.h"
#include "DMApp.h"
#include "EventGlobal.h"
#include "KvString.h"
#include "KvXmlKeys.h"
#include "LobbyProcess.h"
#include "McLoadingWindow.h"
#include "MicroClientMgr.h"
#include "PopHubTestUtil.h"
#include "QnPath.h"
#include "TabMgrTestUtil.h"
#include "UiPump.h"
#include "gtest/gtest.h"

namespace {

using tabmgrtest::TabMgrFixture;

struct FindShown {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK FindShownWindow(HWND hwnd, LPARAM param) {
  FindShown* f = reinterpret_cast<FindShown*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner != f->pid || !IsWindowVisible(hwnd)) return TRUE;
  f->found = hwnd;
  return FALSE;
}

// A top-level window of the process, shown.
HWND ShownWindowOf(DWORD pid) {
  FindShown find = {pid, nullptr};
  EnumWindows(&FindShownWindow, reinterpret_cast<LPARAM>(&find));
  return find.found;
}

class McMainRoadTest : public TabMgrFixture {
 protected:
  void TearDown() override {
    if (impl_ && impl_->m_pMicroClientMgr) impl_->m_pMicroClientMgr->Uninit();
    CHookMgr::Shutdown();
    TabMgrFixture::TearDown();
    SetEnvironmentVariableW(L"KV_SIDE_LOG", nullptr);
  }
};

TEST_F(McMainRoadTest, TheHomePageLinkDownloadsStartsAndWatchesTheGame) {
  kvtest::LobbyProcess lobby;
  ASSERT_TRUE(lobby.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby.port"), root_.Sub(L"lobby.log")));
  const std::wstring side_log = root_.Sub(L"side.log");
  SetEnvironmentVariableW(L"KV_SIDE_LOG", side_log.c_str());
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"player", L"1001");
  ASSERT_NO_FATAL_FAILURE(StartHall(lobby.Url()));
  impl_->m_startParams.SetParam(L"-oemid", L"1001");
  MicroClientMgr* mc = impl_->m_pMicroClientMgr.get();
  ASSERT_TRUE(mc->LoadConfig());
  McGameConfig config;
  ASSERT_TRUE(mc->GetGameConfig(L"mcgame", config));
  EXPECT_FALSE(MicroClientMgr::IsGameInstalled(config));
  wnd_->SetWindowPos(nullptr, 20, 20, 1200, 700, SWP_NOACTIVATE);
  wnd_->ShowWindow(SW_SHOWNOACTIVATE);
  Pump();
  ASSERT_TRUE(IsWindowVisible(hwnd_));
  log_.Listen("GSEVT_WEB_OPEN_GAME");
  log_.Listen("GSEVT_WEB_OPEN_URL");
  const int tabs = main_->GetItemCount();

  // The page host's request for the home page's micro-client link.
  pugi::xml_document doc;
  pugi::xml_node page = doc.append_child(L"Page");
  const std::wstring link = lobby.Url() + L"/game_redirect?game=mcgame&server=s1";
  page.append_attribute(XML_URL).set_value(link.c_str());
  page.append_attribute(XML_GAMEID).set_value(L"mcgame");
  page.append_attribute(XML_SERVERID).set_value(L"s1");
  Bundle request;
  request.putXml(XML_XML, page);
  EventGlobal::fireEvent("GSEVT_WEB_NEWWINDOW3", &request);
  Pump();
  McLoadingWindow* loading = mc->GetWindowKeeper().GetLoadingWindowForTesting(L"mcgame");
  ASSERT_NE(nullptr, loading) << lobby.Log();
  uitest::SaveScreenshot(*loading, L"mc_road_loading.png");

  // Downloaded, checked, unpacked; the waiting request opens the game.
  ASSERT_TRUE(kvtest::PumpUntil([&] { return mc->GetProcessCount() == 1; }, 90000))
      << lobby.Log() << kvtest::ReadFileBytes(side_log);
  EXPECT_TRUE(MicroClientMgr::IsGameInstalled(config));
  EXPECT_EQ(nullptr, mc->GetWindowKeeper().GetLoadingWindowForTesting(L"mcgame"));
  const McProcessRecord record = mc->GetProcessRecordsForTesting().at(0);
  EXPECT_EQ(L"mcgame", record.gameId);
  EXPECT_EQ(L"s1", record.serverId);
  EXPECT_EQ(L"player", record.passport);
  EXPECT_NE(std::string::npos, lobby.Log().find("mcstart mcgame s1")) << lobby.Log();
  ASSERT_TRUE(kvtest::PumpUntil([&] { return !IsWindowVisible(hwnd_); }, 10000)) << "the hall hides";
  HWND game = nullptr;
  ASSERT_TRUE(kvtest::PumpUntil([&] { return (game = ShownWindowOf(record.dwPid)) != nullptr; }, 20000));
  kvtest::PumpUntil([] { return false; }, 300);
  RECT game_rect = {};
  GetWindowRect(game, &game_rect);
  poptest::SaveScreenRect(game_rect, L"mc_road_game.png");
  const std::string side = kvtest::ReadFileBytes(side_log);
  EXPECT_NE(std::string::npos, side.find("-game=mcgame -server=s1 -ticket=mct")) << side;
  EXPECT_NE(std::string::npos, side.find("--show --life=8000")) << side;
  // The game is no page: no tab was added for it, and no page was opened.
  EXPECT_EQ(tabs, main_->GetItemCount());
  EXPECT_EQ(0, log_.Count("GSEVT_WEB_OPEN_URL"));

  // The game ends by itself; the hall is back within one check of the hook
  // owner (4 s) and a watcher step.
  ASSERT_TRUE(kvtest::PumpUntil([&] { return kvtest::ReadFileBytes(side_log).find("end " + std::to_string(record.dwPid)) != std::string::npos; }, 30000));
  const DWORD ended = GetTickCount();
  ASSERT_TRUE(kvtest::PumpUntil([&] { return IsWindowVisible(hwnd_) != FALSE; }, 20000));
  EXPECT_LT(GetTickCount() - ended, 8000u) << "one check, with room for a loaded machine";
  EXPECT_EQ(0u, mc->GetProcessCount());
  kvtest::PumpUntil([] { return false; }, 300);
  uitest::SaveScreenshot(*wnd_, L"mc_road_back.png");
}

}  // namespace
