// The login dialog entry in a real main window from the shipped pack: the
// mask over the main window, the updater's start on the first opening,
// "GSEVT_LOGINDLG_CLOSED" after every run, the logged-in answer, and the
// end from outside. Then the updater's notices as the main window answers
// them: its update window with the download's progress (a screenshot), and
// the whole chain from a real update check of the lobby services.
#include <windows.h>

#include <string>
#include <vector>

#include "Bundle.h"
#include "DMHWnd.h"
#include "DUIProgress.h"
#include "DoLoginKv.h"
#include "EventGlobal.h"
#include "FoldToolBarTestUtil.h"
#include "KvCodec.h"
#include "KvLoginMainWnd.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvXmlKeys.h"
#include "LobbyProcess.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "UpdateController.h"
#include "gtest/gtest.h"

namespace {

void IgnoreNotice(int, int, void*) {}

bool SameRect(HWND a, HWND b) {
  RECT ra = {}, rb = {};
  return GetWindowRect(a, &ra) && GetWindowRect(b, &rb) && EqualRect(&ra, &rb);
}

class DoLoginKvTest : public uitest::HallFixture {
 protected:
  void SetUp() override {
    ResetLoginDlgForTesting();
    ASSERT_NO_FATAL_FAILURE(StartHall());
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    closed_.Listen("GSEVT_LOGINDLG_CLOSED");
    DisconnectOnStop(&closed_);
    // Nothing answers at the fixture's lobby address: the check that the
    // first opening starts ends quietly.
    ASSERT_TRUE(updater_.init(&IgnoreNotice, nullptr, 2, L"", L"TzGameLobby"));
  }

  void ShowMainWindow() {
    ASSERT_NO_FATAL_FAILURE(AttachMainWindow());
    ASSERT_NO_FATAL_FAILURE(CreateMainWindow());
    wnd_->SetWindowPos(nullptr, 40, 30, 1100, 720, 0);
    wnd_->ShowWindow(SW_SHOW);
    FinishMainWindow();
  }

  void TearDown() override {
    updater_.uninit();
    ResetLoginDlgForTesting();
    StopHall();
  }

  UpdateController updater_;
  uitest::EventCounter closed_;
};

TEST_F(DoLoginKvTest, EndLoginDlgWithNoDialogAnswersTrueAndDoesNothing) {
  EXPECT_TRUE(EndLoginDlg());
  EXPECT_FALSE(IsLoginDlgOpen());
  EXPECT_EQ(0, closed_.Count("GSEVT_LOGINDLG_CLOSED"));
}

TEST_F(DoLoginKvTest, AFirstOpeningMasksTheMainWindowStartsTheUpdateAndAnswersTheLogin) {
  ASSERT_NO_FATAL_FAILURE(ShowMainWindow());
  HWND mask = nullptr;
  HWND dlg = nullptr;
  bool second_answer = true;
  int closed_while_open = -1;
  HoldLoginDlgOpenForTesting(true, [&] {
    KvLoginMainWnd* open = GetOpenLoginDlgForTesting();
    ASSERT_NE(nullptr, open);
    mask = open->GetMaskWnd();
    dlg = open->GetSafeHwnd();
    EXPECT_TRUE(IsLoginDlgOpen());
    EXPECT_EQ(1, updater_.GetStartUpdateCount());
    closed_while_open = closed_.Count("GSEVT_LOGINDLG_CLOSED");
    // A second request while one runs changes nothing.
    bool untouched = true;
    second_answer = DoLoginKv(&updater_, untouched, hwnd_, true);
    EXPECT_TRUE(untouched);
    EXPECT_EQ(1, GetLoginDlgRunCountForTesting());
    // The mask lies exactly over the main window, owned by it; the login
    // window is owned by the mask, which waits disabled beneath it.
    ASSERT_TRUE(IsWindow(mask));
    EXPECT_TRUE(IsWindowVisible(mask));
    EXPECT_TRUE(SameRect(mask, hwnd_));
    EXPECT_EQ(hwnd_, GetWindow(mask, GW_OWNER));
    EXPECT_EQ(mask, GetWindow(dlg, GW_OWNER));
    EXPECT_TRUE(IsWindowVisible(dlg));
    EXPECT_FALSE(IsWindowEnabled(mask));
    // The login result handler announces a login on the UI thread.
    EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
  });
  bool update_done = true;
  const bool logged_in = DoLoginKv(&updater_, update_done, hwnd_, true);

  EXPECT_TRUE(logged_in);
  EXPECT_FALSE(second_answer);
  EXPECT_EQ(0, closed_while_open);
  EXPECT_EQ(1, closed_.Count("GSEVT_LOGINDLG_CLOSED"));
  // A first opening copies the window's flag: no update finished here.
  EXPECT_FALSE(update_done);
  EXPECT_FALSE(IsLoginDlgOpen());
  EXPECT_NE(nullptr, mask);
  EXPECT_FALSE(IsWindow(mask));
  EXPECT_FALSE(IsWindow(dlg));
  EXPECT_TRUE(IsWindowEnabled(hwnd_));
}

// The ways a dialog ends without a login, on a later opening: the update
// flag stays as the caller had it and the updater is not started.
enum class Ending { kEndLoginDlg, kCloseButton, kCloseEvent, kEscape };

class DoLoginKvEndingTest : public DoLoginKvTest, public testing::WithParamInterface<Ending> {};

TEST_P(DoLoginKvEndingTest, ALaterOpeningEndsWithoutALoginAndLeavesTheUpdateFlag) {
  ASSERT_NO_FATAL_FAILURE(ShowMainWindow());
  const Ending ending = GetParam();
  bool end_answer = true;
  HoldLoginDlgOpenForTesting(true, [&] {
    KvLoginMainWnd* open = GetOpenLoginDlgForTesting();
    ASSERT_NE(nullptr, open);
    switch (ending) {
      case Ending::kEndLoginDlg:
        end_answer = EndLoginDlg();
        break;
      case Ending::kCloseButton:
        EXPECT_TRUE(uitest::PostClick(open, L"CloseBtn"));
        break;
      case Ending::kCloseEvent:
        EventGlobal::fireEvent("GSEVT_CLOSE_LOGINWND");
        break;
      case Ending::kEscape:
        open->PostMessageW(WM_KEYDOWN, VK_ESCAPE, 0);
        break;
    }
  });
  for (bool preset : {true, false}) {
    bool update_done = preset;
    EXPECT_FALSE(DoLoginKv(&updater_, update_done, hwnd_, false));
    EXPECT_EQ(preset, update_done);
  }
  if (ending == Ending::kEndLoginDlg) {
    EXPECT_FALSE(end_answer);
  }
  EXPECT_EQ(2, closed_.Count("GSEVT_LOGINDLG_CLOSED"));
  EXPECT_EQ(2, GetLoginDlgRunCountForTesting());
  EXPECT_EQ(0, updater_.GetStartUpdateCount());
  EXPECT_FALSE(IsLoginDlgOpen());
}

INSTANTIATE_TEST_SUITE_P(Endings, DoLoginKvEndingTest,
                         testing::Values(Ending::kEndLoginDlg, Ending::kCloseButton,
                                         Ending::kCloseEvent, Ending::kEscape));

TEST_F(DoLoginKvTest, WithNothingToLogInWithTheWindowStaysOpenForTheUser) {
  ASSERT_NO_FATAL_FAILURE(ShowMainWindow());
  bool shown = false, automatic = true, still_open = false;
  HoldLoginDlgOpenForTesting(true, [&] {
    KvLoginMainWnd* open = GetOpenLoginDlgForTesting();
    shown = open->IsWindowVisible() != FALSE;
    automatic = open->IsAutomatic();
    EventGlobal::PumpUiEventsForTesting(200);
    kvtest::PumpPending();
    still_open = IsLoginDlgOpen();
    EndLoginDlg();
  });
  bool update_done = true;
  EXPECT_FALSE(DoLoginKv(&updater_, update_done, hwnd_, true));
  EXPECT_TRUE(shown);
  EXPECT_FALSE(automatic);
  EXPECT_TRUE(still_open);
  EXPECT_FALSE(update_done);
  EXPECT_EQ(1, updater_.GetStartUpdateCount());
  EXPECT_EQ(1, closed_.Count("GSEVT_LOGINDLG_CLOSED"));
  EXPECT_TRUE(uitest::Windows<KvLoginMainWnd>().empty());
}

TEST_F(DoLoginKvTest, TheReadyNoticeOfAFirstOpeningSetsTheUpdateFlag) {
  // No main window here: its own answer to the ready state ends the hall.
  HoldLoginDlgOpenForTesting(true, [] {
    Bundle data;
    data.putInt(XML_UPDATAINFOID, UpdateController::kNoticeProgress);
    EventGlobal::fireEvent("GSEVT_UPDATE_INFO", data);  // no end: stays open
    data.putInt(XML_UPDATAINFOID, UpdateController::kNoticeReady);
    EventGlobal::fireEvent("GSEVT_UPDATE_INFO", data);
  });
  bool update_done = false;
  EXPECT_FALSE(DoLoginKv(&updater_, update_done, nullptr, true));
  EXPECT_TRUE(update_done);
  EXPECT_EQ(1, closed_.Count("GSEVT_LOGINDLG_CLOSED"));
  // A later opening does not listen to the updater.
  HoldLoginDlgOpenForTesting(true, [] {
    Bundle data;
    data.putInt(XML_UPDATAINFOID, UpdateController::kNoticeReady);
    EventGlobal::fireEvent("GSEVT_UPDATE_INFO", data);
    EventGlobal::PumpUiEventsForTesting(50);
    EXPECT_TRUE(IsLoginDlgOpen());
    EndLoginDlg();
  });
  update_done = false;
  EXPECT_FALSE(DoLoginKv(&updater_, update_done, nullptr, false));
  EXPECT_FALSE(update_done);
}

TEST_F(DoLoginKvTest, TheUpdateWindowShowsTheDownloadsProgress) {
  ASSERT_NO_FATAL_FAILURE(ShowMainWindow());
  for (int percent : {0, 35, 60}) {
    Bundle data;
    data.putInt(XML_UPDATAINFOID, UpdateController::kNoticeProgress);
    data.putInt(XML_PERCENTAGE, percent);
    EventGlobal::fireEvent("GSEVT_UPDATE_INFO", data);
    EventGlobal::PumpUiEventsForTesting(50);
  }
  DM::DMHWnd* update = wnd_->GetUpdateWnd();
  ASSERT_NE(nullptr, update);
  ASSERT_TRUE(update->IsWindow());
  EXPECT_TRUE(update->IsWindowVisible());
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  auto* bar = dynamic_cast<DM::DUIProgress*>(update->FindChildByName(L"updateprogress"));
  ASSERT_NE(nullptr, bar);
  EXPECT_EQ(60, bar->GetPos());
  kvtest::PumpPending();
  DM::DMSmartPtrT<DM::IDMCanvas> shot = update->RenderToCanvas();
  ASSERT_TRUE(shot.isValid());
  EXPECT_EQ(DM::DM_ECODE_OK,
            shot->SaveToPng(foldbartest::ScreenshotPath(L"UpdateWnd_progress.png").c_str()));
  // The update called off: the window goes and the hall comes back.
  Bundle cancelled;
  cancelled.putInt(XML_UPDATAINFOID, UpdateController::kNoticeCancelled);
  EventGlobal::fireEvent("GSEVT_UPDATE_INFO", cancelled);
  EventGlobal::PumpUiEventsForTesting(50);
  EXPECT_EQ(nullptr, wnd_->GetUpdateWnd());
  EXPECT_TRUE(IsWindowVisible(hwnd_));
}

// The hall's own updater against the lobby services: a newer manifest whose
// package fails its MD5. The first opening starts the check; the found
// notice closes the login window, the progress opens the update window, and
// the failed check takes it down again, so the hall is back on screen and
// never told to exit.
TEST_F(DoLoginKvTest, ARealCheckClosesTheLoginWindowAndBringsTheHallBackAfterABadPackage) {
  ASSERT_NO_FATAL_FAILURE(ShowMainWindow());
  const std::wstring data = root_.Sub(L"lobby");
  const std::string package(2 * 1024 * 1024, 'p');
  ASSERT_TRUE(kvtest::WriteFileBytes(data + L"\\update\\TzGameLobby.pkg", package));
  ASSERT_TRUE(kvtest::WriteFileBytes(
      data + L"\\update\\TzGameLobby.json",
      "{\"version\":\"99.0.0.0\",\"package\":\"/update/TzGameLobby.pkg\",\"md5\":\"" +
          KVBASE::MD5String(package + "changed") + "\"}"));
  kvtest::LobbyProcess lobby;
  ASSERT_TRUE(lobby.Start(data, root_.Sub(L"lobby.port"), root_.Sub(L"lobby.log")));
  SetEnvironmentVariableW(L"KV_LOBBY_URL", lobby.Url().c_str());
  uitest::EventCounter notices;
  notices.Listen("GSEVT_UPDATE_INFO");
  DisconnectOnStop(&notices);
  UpdateController& hall_updater = impl_->m_updater;
  ASSERT_TRUE(hall_updater.init(&KvMainImpl::OnUpdateNotify, impl_, 2, L"", L"TzGameLobby"));

  HoldLoginDlgOpenForTesting(true);  // only the updater's notice ends it
  bool update_done = true;
  EXPECT_FALSE(DoLoginKv(&hall_updater, update_done, hwnd_, true));
  EXPECT_FALSE(update_done);
  EXPECT_EQ(1, closed_.Count("GSEVT_LOGINDLG_CLOSED"));
  ASSERT_TRUE(hall_updater.WaitForCheckForTesting(60000));
  EventGlobal::PumpUiEventsForTesting(200);
  kvtest::PumpPending();
  hall_updater.uninit();
  EXPECT_EQ(UpdateController::kOutcomeBadMd5, hall_updater.GetLastOutcome());

  std::vector<int> ids;
  for (const Bundle& b : notices.bundles) {
    const int id = b.getInt(XML_UPDATAINFOID, 0);
    if (ids.empty() || ids.back() != id) ids.push_back(id);
  }
  EXPECT_EQ((std::vector<int>{2, 3, 5}), ids);
  EXPECT_EQ(nullptr, wnd_->GetUpdateWnd());
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  EXPECT_FALSE(impl_->GetExitState());
}

}  // namespace
