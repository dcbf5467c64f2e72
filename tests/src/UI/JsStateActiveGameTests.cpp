// GetActiveGameInfo against the lobby's main window, built from the shipped
// pack in this process: the home tab as the tab manager binds it, and game
// and page tabs put into the main strip as records of the tab manager's
// kind, each selected as a user's click selects it.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "BridgeTestUtil.h"
#include "CTrayIconWnd.h"
#include "DMXmlDocument.h"
#include "EventGlobal.h"
#include "GPlugin.h"
#include "KvContain.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvPageHostEvents.h"
#include "KvTabCtrl.h"
#include "KvTabInfo.h"
#include "KvTabMgr.h"
#include "KvTabPage.h"
#include "KvXmlKeys.h"
#include "TempDataRoot.h"
#include "TestText.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "gtest/gtest.h"

namespace {

class JsStateActiveGame : public uitest::HallFixture {
 protected:
  void SetUp() override {
    DisconnectOnStop(&host_);
    ASSERT_NO_FATAL_FAILURE(StartHall());
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    host_.Connect();
    ASSERT_NO_FATAL_FAILURE(StartHiddenMainWindow());

    ie_.Attach(new DM::DUIIE());
    sink_.SetWebCtrl(ie_.get());
  }

  void TearDown() override {
    sink_.SetWebCtrl(nullptr);
    StopHall();
  }

  // Puts a tab for the request element xml into the main strip and selects
  // it; the tab's proxy holds the record, as the tab manager leaves it.
  KvContain* OpenMainTab(const wchar_t* xml) {
    DM::DMXmlDocument request;
    EXPECT_TRUE(request.LoadFromString(xml));
    DM::DMXmlNode node = request.Root();
    DM::DMXmlDocument page_doc;
    EXPECT_TRUE(page_doc.LoadFromString(
        L"<KvTabPage title=\"game\"><KvContain pos=\"0,40,-0,-0\"/></KvTabPage>"));
    DM::DMXmlNode page_node = page_doc.Root();
    KvTabCtrl* strip = wnd_->GetMainTab();
    const int at = strip->InsertItem(page_node, -1, false);
    EXPECT_GE(at, 1);
    KvTabPage* page = strip->GetItem(at);
    if (page == nullptr) return nullptr;
    DM::DUIWindow* first = page->DM_GetWindow(DM::GDW_FIRSTCHILD);
    if (first == nullptr || !first->IsClass(KvContain::GetClassName())) return nullptr;
    KvContain* proxy = static_cast<KvContain*>(first);
    DM::DMSmartPtrT<KvTabInfo> info;
    info.Attach(new KvTabInfo(node, strip, page, proxy));
    proxy->InitXmlAndTabInfo(node, info, true);
    strip->SetCurSel(at);
    kvtest::PumpPending();
    return proxy;
  }

  std::wstring ActiveGameInfo() {
    bridgetest::CallResult r = bridgetest::CallPage(sink_, L"GetActiveGameInfo", {});
    EXPECT_EQ(S_OK, r.hr);
    EXPECT_EQ(VT_BSTR, r.vt);
    return r.text;
  }

  uitest::AcceptingHost host_;
  DM::DMSmartPtrT<DM::DUIIE> ie_;
  KvWebEvent sink_;
};

TEST_F(JsStateActiveGame, TheHomePageShowsNoGame) {
  ASSERT_TRUE(wnd_->IsHomeSelected());
  ASSERT_NE(nullptr, wnd_->GetCurContain());
  EXPECT_EQ(L"", ActiveGameInfo());
}

TEST_F(JsStateActiveGame, AGameTabAnswersItsGameServerAndAccountKind) {
  struct Row {
    const wchar_t* label;
    const wchar_t* xml;
    const wchar_t* answer;
  } rows[] = {
      {L"sub-account game",
       L"<Game ISGAME=\"1\" GAMEID=\"g100\" SERVERID=\"s5\" FROM=\"from_subaccount\" "
       L"URL=\"http://127.0.0.1:18123/g100\" TAGS=\"\"/>",
       L"g100; s5; 1"},
      {L"managed game",
       L"<Game ISGAME=\"1\" GAMEID=\"g200\" SERVERID=\"s7\" FROM=\"from_managed\" "
       L"URL=\"http://127.0.0.1:18123/g200\"/>",
       L"g200; s7; 1"},
      {L"own game", L"<Game ISGAME=\"1\" GAMEID=\"g300\" SERVERID=\"s9\" FROM=\"from_tzgame\"/>",
       L"g300; s9; 0"},
      {L"source in other letter case",
       L"<Game ISGAME=\"1\" GAMEID=\"g400\" SERVERID=\"\" FROM=\"FROM_SUBACCOUNT\"/>",
       L"g400; ; 0"},
      {L"page tab", L"<Page ISGAME=\"0\" URL=\"http://127.0.0.1:18123/news\" FROM=\"from_managed\"/>",
       L""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(kvtest::Utf8(r.label));
    KvContain* proxy = OpenMainTab(r.xml);
    ASSERT_NE(nullptr, proxy);
    ASSERT_EQ(proxy, wnd_->GetCurContain());
    EXPECT_EQ(r.answer, ActiveGameInfo());
  }
  // Back on the home tab: no game again.
  wnd_->GetMainTab()->SetCurSel(0);
  kvtest::PumpPending();
  EXPECT_EQ(L"", ActiveGameInfo());
}

TEST_F(JsStateActiveGame, ASelectedPageWithoutARecordShowsNoGame) {
  KvContain* proxy = OpenMainTab(L"<Game ISGAME=\"1\" GAMEID=\"g1\" SERVERID=\"s1\"/>");
  ASSERT_NE(nullptr, proxy);
  EXPECT_EQ(L"g1; s1; 0", ActiveGameInfo());
  DM::DMXmlDocument empty;
  ASSERT_TRUE(empty.LoadFromString(L"<Game/>"));
  DM::DMXmlNode node = empty.Root();
  proxy->InitXmlAndTabInfo(node, DM::DMSmartPtrT<KvTabInfo>(), true);
  EXPECT_EQ(L"", ActiveGameInfo());
}

}  // namespace
