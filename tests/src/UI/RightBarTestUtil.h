#pragma once
// The side bar's pieces in a real main window built from the shipped pack:
// the command helper connected, the pop-up hub, the user settings, the key
// tool and speed managers, a hall facade that keeps the usage reports and
// answers a hot-key table of the test's own, and either LobbyServices.exe
// or a loopback server of the test as the lobby.
#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "GPopMgr.h"
#include "KeyToolMgr.h"
#include "KvContainHall.h"
#include "LobbyProcess.h"
#include "LoopbackServer.h"
#include "RightBarCmdHelper.h"
#include "SpeedToolMgr.h"
#include "TabMgrTestUtil.h"
#include "TestFiles.h"
#include "UserConfigMgr.h"

namespace rbtest {

using tabmgrtest::TabMgrFixture;

// The hall as the side bar sees it: the real main window, the usage
// reports, the test's hot keys.
class BarHall : public KvContainHall {
 public:
  HWND GetMainWnd() override { return main ? main : KvContainHall::GetMainWnd(); }
  void PostUsageEvent(const std::wstring& key, const std::wstring& label) override {
    reports.push_back(key + L"|" + label);
  }
  void GetHotKey(int index, int& modifiers, int& virtual_key) override {
    auto it = hot_keys.find(index);
    if (it == hot_keys.end()) return KvContainHall::GetHotKey(index, modifiers, virtual_key);
    modifiers = it->second.first;
    virtual_key = it->second.second;
  }
  // The reports whose key begins with prefix.
  std::vector<std::wstring> With(const std::wstring& prefix) const {
    std::vector<std::wstring> out;
    for (const std::wstring& r : reports) {
      if (r.compare(0, prefix.size(), prefix) == 0) out.push_back(r);
    }
    return out;
  }
  HWND main = nullptr;
  std::vector<std::wstring> reports;
  std::map<int, std::pair<int, int>> hot_keys;
};

// A web answer of the loopback lobby: status, body and how long it waits.
struct Answer {
  int status = 200;
  std::string body;
  int delay_ms = 0;
};

class BarFixture : public TabMgrFixture {
 protected:
  // The hall with LobbyServices.exe (real) or the loopback server (the
  // answers the test sets) as its lobby.
  void StartBarHall(bool real_lobby) {
    if (real_lobby) {
      ASSERT_TRUE(lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby-port.txt"), root_.Sub(L"lobby.log")));
      lobby_url_ = lobby_.Url();
    } else {
      for (const char* path : {"/api/urlGameHome", "/api/urlGameForum"}) {
        web_.server().Get(path, [this, path](const httplib::Request& req, httplib::Response& res) {
          Answer answer;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            asked_.push_back(std::string(path) + "?" + req.get_param_value("name"));
            answer = answers_[path];
          }
          if (answer.delay_ms > 0) Sleep(answer.delay_ms);
          res.status = answer.status;
          res.set_content(answer.body, "text/plain; charset=utf-8");
        });
      }
      ASSERT_TRUE(web_.Start());
      lobby_url_ = web_.UrlW("");
    }
    KvContainHall::SetForTesting(&hall_);
    ASSERT_NO_FATAL_FAILURE(StartHall(lobby_url_));
    hall_.main = hwnd_;
    impl_->m_pGameListMgr->SetGameListForTesting(
        {{L"xhzt", L"星海征途", L"xhzt"}, {L"g1", L"g1", L"g1"}, {L"g100", L"龙城霸业", L"lcby"}});
    impl_->m_pUserCfgMgr.Attach(new UserConfigMgr());
    impl_->m_pPopMgr.Attach(new GPopMgr());
    impl_->m_pPopMgr->Init();
    impl_->m_pKeyToolMgr.Attach(new KeyToolMgr());
    impl_->m_pSpeedToolMgr.Attach(new SpeedToolMgr());
    RightBarCmdHelper::GetInstance().Init();
    log_.Listen("GSEVT_WEB_OPEN_URL");
    log_.Listen("GSEVT_RIGHTBAR_DOCMD");
  }
  void OnMainWindowGone() override {
    RightBarCmdHelper::GetInstance().Uninit();
    if (!impl_) return;
    if (impl_->m_pPopMgr) impl_->m_pPopMgr->Uninit();
    if (impl_->m_pSpeedToolMgr) impl_->m_pSpeedToolMgr->Uninit();
    if (impl_->m_pKeyToolMgr) impl_->m_pKeyToolMgr->Uninit();
    impl_->m_pPopMgr.Release();
    impl_->m_pSpeedToolMgr.Release();
    impl_->m_pKeyToolMgr.Release();
  }
  void TearDown() override {
    TabMgrFixture::TearDown();
    KvContainHall::SetForTesting(nullptr);
    web_.Stop();
  }

  void SetAnswer(const std::string& path, Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path] = std::move(answer);
  }
  std::vector<std::string> Asked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
  }
  bool WaitFor(const std::function<bool()>& done, DWORD ms = 20000) {
    return kvtest::PumpUntil([&] {
      if (done()) return true;
      Sleep(10);
      return false;
    }, ms);
  }
  // The URLs opened in tabs ("GSEVT_WEB_OPEN_URL"), in order.
  std::vector<std::wstring> OpenedUrls() const {
    std::vector<std::wstring> out;
    for (size_t i = 0; i < log_.names.size(); ++i) {
      if (log_.names[i] == "GSEVT_WEB_OPEN_URL") out.push_back(log_.bundles[i].getStringW(XML_URL));
    }
    return out;
  }
  // The side-bar commands fired, as "role|url|title|width|height|align|gameid|tabid".
  std::vector<std::wstring> Commands() const {
    std::vector<std::wstring> out;
    for (size_t i = 0; i < log_.names.size(); ++i) {
      if (log_.names[i] != "GSEVT_RIGHTBAR_DOCMD") continue;
      const Bundle& b = log_.bundles[i];
      out.push_back(b.getStringW(L"role") + L"|" + b.getStringW(L"url") + L"|" + b.getStringW(L"title") + L"|" +
                    std::to_wstring(b.getInt(L"width", -1)) + L"|" + std::to_wstring(b.getInt(L"height", -1)) +
                    L"|" + b.getStringW(L"align") + L"|" + b.getStringW(L"gameid") + L"|" +
                    b.getStringW(L"tabid"));
    }
    return out;
  }
  // What the side-bar pop-up was last asked to show; false when none.
  bool Popup(GPopMgr::PopUpRequest& out) { return impl_->m_pPopMgr->GetPopUpRequest(L"POPKEY_RIGHTBAR", out); }

  kvtest::LobbyProcess lobby_;
  kvtest::LoopbackServer web_;
  std::wstring lobby_url_;
  BarHall hall_;
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> asked_;
};

}  // namespace rbtest
