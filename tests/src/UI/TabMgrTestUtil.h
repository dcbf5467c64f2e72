#pragma once
// The tab manager in a real main window built from the shipped pack, with
// the managers it calls, a recording page host on the bus and a lobby
// address the test chooses (a loopback server or LobbyServices.exe).
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Bundle.h"
#include "CTrayIconWnd.h"
#include "DMApp.h"
#include "EventGlobal.h"
#include "GPlugin.h"
#include "GameHistoryMgr.h"
#include "GameListMgr.h"
#include "KvCfgMgr.h"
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
#include "LoginUserInfo.h"
#include "MicroClientMgr.h"
#include "TempDataRoot.h"
#include "TestText.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "UrlHelper.h"
#include "gtest/gtest.h"

namespace tabmgrtest {

using namespace KvPageHost;

// What the page host received: the event, the page node's element name and
// attributes, and for scripts the function name.
struct HostEvent {
  std::string name;
  std::wstring element;
  std::map<std::wstring, std::wstring> attrs;
  std::wstring function;
};

class RecordingHost {
 public:
  void Connect() {
    EventGlobal::connectEvent(GSEVT_CONTAIN_RUNPARAMS, this, &RecordingHost::OnRun);
    EventGlobal::connectEvent(GSEVT_CONTAIN_EXECSCRIPTFUN, this, &RecordingHost::OnScript);
  }
  bool OnRun(EventSender*, Bundle& data) {
    data.putInt(XML_DMCODE, kDmCodeAccepted);
    Record(GSEVT_CONTAIN_RUNPARAMS, data);
    return true;
  }
  bool OnScript(EventSender*, Bundle& data) {
    Record(GSEVT_CONTAIN_EXECSCRIPTFUN, data);
    return true;
  }
  std::vector<const HostEvent*> Runs() const {
    std::vector<const HostEvent*> out;
    for (const HostEvent& e : events) {
      if (e.name == GSEVT_CONTAIN_RUNPARAMS) out.push_back(&e);
    }
    return out;
  }
  // The last start whose page node has that attribute value.
  const HostEvent* RunWith(const wchar_t* key, const std::wstring& value) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      auto a = it->attrs.find(key);
      if (it->name == GSEVT_CONTAIN_RUNPARAMS && a != it->attrs.end() && a->second == value) {
        return &*it;
      }
    }
    return nullptr;
  }
  std::vector<HostEvent> events;

 private:
  void Record(const char* name, Bundle& data) {
    HostEvent e;
    e.name = name;
    pugi::xml_node node = data.getXml(XML_XML);
    e.element = node.name();
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      // Sub-tab items name their attributes in lower case; the hall reads
      // attribute names without regard to case.
      std::wstring key = a.name();
      for (wchar_t& ch : key) ch = static_cast<wchar_t>(towupper(ch));
      e.attrs[key] = a.value();
    }
    e.function = data.getStringW(XML_FUNNAME);
    events.push_back(e);
  }
};

// Bus events by name, with detached copies of their payloads
// (uitest::BusRecorder says which thread records them).
class EventLog : public uitest::EventCounter {
 public:
  const Bundle* Last(const std::string& name) const {
    for (size_t i = names.size(); i-- > 0;) {
      if (names[i] == name) return &bundles[i];
    }
    return nullptr;
  }
  void Clear() {
    names.clear();
    bundles.clear();
  }

 protected:
  void Record(EventSender* sender, Bundle& data) override {
    names.push_back(sender ? sender->getEventName() : std::string());
    bundles.push_back(data.detachedCopy());
  }
};

class TabMgrFixture : public uitest::HallFixture {
 protected:
  // Builds the hall objects and the window with the lobby at lobby_url.
  void StartHall(const std::wstring& lobby_url) {
    DisconnectOnStop(&host_);
    DisconnectOnStop(&log_);
    ASSERT_NO_FATAL_FAILURE(uitest::HallFixture::StartHall(lobby_url));
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    ASSERT_NO_FATAL_FAILURE(LoadConfig());
    impl_->m_pGameHistoryMgr.Attach(new GameHistoryMgr());
    impl_->m_pGameListMgr.Attach(new GameListMgr());
    // The games the tests open, named by their ids: the history takes them
    // and the titles show the ids.
    impl_->m_pGameListMgr->SetCatalogueForTesting(
        {L"g1", L"g2", L"g3", L"g4", L"g5", L"g6", L"g7", L"g8", L"g9", L"g100", L"mc1"},
        {L"s1", L"s2", L"s3", L"s4", L"s5", L"s6", L"s7", L"s8", L"s9"});
    impl_->m_pMicroClientMgr.Attach(new MicroClientMgr());
    host_.Connect();
    ASSERT_NO_FATAL_FAILURE(StartHiddenMainWindow());
    mgr_ = impl_->m_pTabMgr.get();
    main_ = mgr_->GetMainTab();
    sub_ = mgr_->GetSubTab();
    ASSERT_NE(nullptr, main_);
    ASSERT_NE(nullptr, sub_);
  }

  void TearDown() override {
    StopHall();
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
    UrlHelper::SetBrowserLauncherForTesting(nullptr);
  }

  // Fires an event as its requesters do and lets the UI deliveries run.
  void Fire(const char* name, Bundle request) {
    EventGlobal::fireEvent(name, &request);
    Pump();
  }
  void Pump() {
    for (int i = 0; i < 3; ++i) {
      EventGlobal::PumpUiEventsForTesting(50);
      kvtest::PumpPending();
    }
  }
  static Bundle Request(std::initializer_list<std::pair<const wchar_t*, std::wstring>> fields) {
    Bundle b;
    for (const auto& f : fields) b.putStringW(f.first, f.second);
    return b;
  }
  DM::DMSmartPtrT<KvTabInfo> Find(const std::wstring& tag, int where = 3) {
    DM::DMSmartPtrT<KvTabInfo> info;
    mgr_->FindTabInfo(info, tag, where);
    return info;
  }

  KvTabMgr* mgr_ = nullptr;
  KvTabCtrl* main_ = nullptr;
  KvTabCtrl* sub_ = nullptr;
  RecordingHost host_;
  EventLog log_;
};

}  // namespace tabmgrtest
