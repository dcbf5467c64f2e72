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
#include "gtest/gtest.h"

namespace {

constexpr DWORD kMainWndStyle = 0x820B0000;

// A page host that takes every page the proxies start.
class AcceptingHost {
 public:
  void Connect() {
    EventGlobal::connectEvent(KvPageHost::GSEVT_CONTAIN_RUNPARAMS, this, &AcceptingHost::OnRun);
  }
  bool OnRun(EventSender*, Bundle& data) {
    data.putInt(XML_DMCODE, KvPageHost::kDmCodeAccepted);
    return true;
  }
};

class JsStateActiveGame : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EventGlobal::initEvent());
    SetEnvironmentVariableW(L"KV_LOBBY_URL", L"http://127.0.0.1:18123");
    hall_.reset(new KvMain());
    impl_ = hall_->GetImpl();
    ASSERT_EQ(0, app_.InstallPlugin(&plugin_));
    ASSERT_EQ(DM::DM_ECODE_OK, app_.LoadResPack(reinterpret_cast<WPARAM>(L"KvRes"),
                                                reinterpret_cast<LPARAM>(L"KvRes"), nullptr));
    ASSERT_EQ(DM::DM_ECODE_OK, app_.InitGlobal(L"global"));
    host_.Connect();
    impl_->m_pTrayWnd.reset(new CTrayIconWnd());
    impl_->m_pTabMgr.Attach(new KvTabMgr());
    impl_->m_pMainWnd.Attach(new KvMainWnd());
    wnd_ = impl_->m_pMainWnd.get();
    ASSERT_NE(nullptr, wnd_->DM_CreateWindowEx(L"main", L"DMWindow", kMainWndStyle, 0, 0, 0, 0, 0,
                                               nullptr, nullptr, false));
    wnd_->SendMessageW(WM_INITDIALOG, 0, 0);
    wnd_->SetWindowPos(nullptr, 0, 0, 1200, 700, SWP_NOMOVE | SWP_NOACTIVATE);
    wnd_->OnWork();
    kvtest::PumpPending();

    ie_.Attach(new DM::DUIIE());
    sink_.SetWebCtrl(ie_.get());
  }

  void TearDown() override {
    sink_.SetWebCtrl(nullptr);
    if (wnd_ && wnd_->IsWindow()) wnd_->DestroyWindow();
    kvtest::PumpPending();
    EventGlobal::PumpUiEventsForTesting(50);
    if (impl_) {
      impl_->m_pMainWnd.Release();
      impl_->m_pTabMgr.Release();
      impl_->m_pTrayWnd.reset();
    }
    app_.UninstallPlugin(&plugin_);
    EventGlobal::removeEventIfThis(&host_);
    hall_.reset();
    SetEnvironmentVariableW(L"KV_LOBBY_URL", nullptr);
    EventGlobal::uninitEvent();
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

  kvtest::TempDataRoot root_;
  DM::DMApp app_;
  GPlugin plugin_;
  std::unique_ptr<KvMain> hall_;
  KvMainImpl* impl_ = nullptr;
  KvMainWnd* wnd_ = nullptr;
  AcceptingHost host_;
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
