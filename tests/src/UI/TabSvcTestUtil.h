#pragma once
// The tab manager's page services, guest prompts and login reactions in a
// real main window: the tab-manager fixture plus the usage reporter, the
// per-user settings, the icon and side-bar managers, a page host that can
// refuse starts, and scripted dialogs.
#include <set>
#include <string>
#include <vector>

#include "GameSdkBridge.h"
#include "KeyToolMgr.h"
#include "OnlineIconResMgr.h"
#include "RightBarMgr.h"
#include "SubTabConfigMgr.h"
#include "TabMgrTestUtil.h"
#include "TabReportTestUtil.h"
#include "TestFiles.h"

namespace tabsvctest {

using tabmgrtest::HostEvent;
using tabreporttest::UsageEvent;

// An attribute of a page node by name without regard to case (sub-tab
// items name theirs in lower case).
inline std::wstring NodeAttr(const pugi::xml_node& node, const wchar_t* name) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (_wcsicmp(a.name(), name) == 0) return a.value();
  }
  return std::wstring();
}
inline std::wstring TagOf(const Bundle& b) { return NodeAttr(b.getXml(XML_XML), XML_TAGS); }
inline std::wstring UrlOf(const Bundle& b) { return NodeAttr(b.getXml(XML_XML), XML_URL); }

// Runs after the recording host on the start event: refuses the starts of
// the tags it holds, so those pages stay stopped.
class StartRefuser {
 public:
  void Connect() { EventGlobal::connectEvent(KvPageHost::GSEVT_CONTAIN_RUNPARAMS, this, &StartRefuser::OnRun); }
  bool OnRun(EventSender*, Bundle& data) {
    std::wstring tag = TagOf(data);
    for (wchar_t& ch : tag) ch = static_cast<wchar_t>(towlower(ch));
    if (refused.count(tag)) data.putInt(XML_DMCODE, KvPageHost::kDmCodeAsked);
    return true;
  }
  std::set<std::wstring> refused;
};

// The dialogs of the guest prompts, answered from a script; each call is
// recorded with what the dialog would show.
class ScriptedPrompts : public KvTabMgr::Prompts {
 public:
  struct Call {
    std::wstring kind;  // "bind" or "confirm"
    std::wstring pos, font, text, btn1, btn2;
  };
  int BindAccount(const std::wstring& pos, const std::wstring& font, const std::wstring& text,
                  const std::wstring& btn1, const std::wstring& btn2) override {
    calls.push_back({L"bind", pos, font, text, btn1, btn2});
    return Next();
  }
  int Confirm(const std::wstring& text) override {
    calls.push_back({L"confirm", L"", L"", text, L"", L""});
    return Next();
  }
  std::vector<int> answers;
  std::vector<Call> calls;

 private:
  int Next() {
    if (answers.empty()) return -1;
    const int answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
};

// A timer source the test fires by hand.
class ManualTimers : public UncloseGameLogic::TimerSource {
 public:
  unsigned int Start(unsigned int period_ms, ITimer* owner) override {
    period = period_ms;
    this->owner = owner;
    return id = ++last_id;
  }
  void Stop(unsigned int timer_id) override {
    if (timer_id == id) id = 0;
  }
  // The pending timer's expiry; false when none runs.
  bool Fire() {
    if (id == 0 || owner == nullptr) return false;
    const unsigned int fired = id;
    id = 0;
    owner->OnTimerExpired(fired);
    return true;
  }
  unsigned int period = 0;
  unsigned int id = 0;
  unsigned int last_id = 0;
  ITimer* owner = nullptr;
};

constexpr const wchar_t* kUid = L"1001";
constexpr const wchar_t* kUser = L"alice";

class TabSvcFixture : public tabmgrtest::TabMgrFixture {
 protected:
  void StartServices(const std::wstring& lobby = L"http://127.0.0.1:18131") {
    StartHall(lobby);
    if (HasFatalFailure()) return;
    impl_->m_pDateReport.Attach(new KvDateReport());
    impl_->m_pUserCfgMgr.Attach(new UserConfigMgr());
    impl_->m_pOnlineIconResMgr.Attach(new OnlineIconResMgr());
    impl_->m_pRightBarMgr.Attach(new RightBarMgr());
    impl_->m_pKeyToolMgr.Attach(new KeyToolMgr());
    refuser_.Connect();
    mgr_->SetPromptsForTesting(&prompts_);
    mgr_->GetUncloseGameLogic().SetTimerSourceForTesting(&timers_);
  }

  void TearDown() override {
    if (mgr_) {
      mgr_->SetPromptsForTesting(nullptr);
      mgr_->GetUncloseGameLogic().SetTimerSourceForTesting(nullptr);
    }
    if (wnd_ && wnd_->IsWindow()) wnd_->DestroyWindow();
    kvtest::PumpPending();
    EventGlobal::PumpUiEventsForTesting(50);
    EventGlobal::removeEventIfThis(&refuser_);
    if (impl_) {
      impl_->m_pKeyToolMgr.Release();
      impl_->m_pRightBarMgr.Release();
      impl_->m_pOnlineIconResMgr.Release();
      impl_->m_pUserCfgMgr.Release();
      impl_->m_pDateReport.Release();
    }
    LoginUserInfo::GetInstance()->SetLoginCountForTesting(0);
    tabmgrtest::TabMgrFixture::TearDown();
  }

  static void LogIn(int login_count = 1) {
    LoginUserInfo* login = LoginUserInfo::GetInstance();
    login->SetIdentityForTesting(LoginUserInfo::kTzAccount, kUser, kUid);
    login->SetLoginCountForTesting(login_count);
  }

  // A page tab and a game tab opened as their requesters do.
  void OpenPage(const std::wstring& tag, const std::wstring& title = L"", bool silent = false) {
    Fire("GSEVT_WEB_OPEN_URL", Request({{XML_URL, L"http://127.0.0.1:1/" + tag},
                                        {XML_TAGS, tag},
                                        {XML_TITLE, title},
                                        {XML_BSILENT, silent ? L"1" : L"0"}}));
  }
  // The game's tab, found by its game id; empty when none.
  DM::DMSmartPtrT<KvTabInfo> OpenGame(const std::wstring& game, const std::wstring& server,
                                      const std::wstring& passport = L"") {
    Fire("GSEVT_WEB_OPEN_GAME", Request({{XML_GAMEID, game},
                                         {XML_SERVERID, server},
                                         {XML_PASSPORT, passport},
                                         {XML_URL, L"http://127.0.0.1:1/game/" + game}}));
    return GameTab(game);
  }
  DM::DMSmartPtrT<KvTabInfo> GameTab(const std::wstring& game) {
    for (DM::DMSmartPtrT<KvTabInfo>& info : mgr_->GetMainTabInfos()) {
      if (info->m_pWebData->m_bIsGame && info->m_pWebData->m_pGameData->m_strGameId == game) {
        return info;
      }
    }
    return DM::DMSmartPtrT<KvTabInfo>();
  }
  int GameTabCount() {
    int n = 0;
    for (DM::DMSmartPtrT<KvTabInfo>& info : mgr_->GetMainTabInfos()) n += info->m_pWebData->m_bIsGame;
    return n;
  }
  // Events the page host got for a tag, by name.
  int HostCount(const char* name, const std::wstring& tag) {
    int n = 0;
    for (const HostEvent& e : host_.events) {
      auto t = e.attrs.find(XML_TAGS);
      if (e.name == name && t != e.attrs.end() && t->second == tag) ++n;
    }
    return n;
  }
  // Events of the local usage file under a key prefix, posted since Mark().
  void Mark() { mark_ = tabreporttest::ReadEvents(L"").size(); }
  std::vector<UsageEvent> ReportsSinceMark(const std::wstring& prefix) {
    std::vector<UsageEvent> all = tabreporttest::ReadEvents(L"");
    std::vector<UsageEvent> out;
    for (size_t i = mark_; i < all.size(); ++i) {
      if (all[i].key.compare(0, prefix.size(), prefix) == 0) out.push_back(all[i]);
    }
    return out;
  }

  StartRefuser refuser_;
  ScriptedPrompts prompts_;
  ManualTimers timers_;
  size_t mark_ = 0;
};

}  // namespace tabsvctest
