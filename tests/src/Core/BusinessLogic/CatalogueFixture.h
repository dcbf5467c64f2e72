#pragma once
// The hall pieces of the catalogue, the game history and the icon cache,
// against the real LobbyServices.exe (its shipped data folder) or a loopback
// server for replies the service can't give.
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "EventGlobal.h"
#include "GameHistoryMgr.h"
#include "GameListMgr.h"
#include "KvMainImpl.h"
#include "LobbyProcess.h"
#include "LoginUserInfo.h"
#include "OnlineIconResMgr.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "UserConfigMgr.h"
#include "VrnTestSupport.h"
#include "gtest/gtest.h"

namespace cataloguetest {

// Events as they are fired, on any thread.
class EventLog {
 public:
  void Listen(std::initializer_list<const char*> names) {
    for (const char* name : names) EventGlobal::connectEvent(name, this, &EventLog::On);
  }
  bool On(EventSender* sender, Bundle& data) {
    std::lock_guard<std::mutex> hold(lock_);
    names_.push_back(sender->getEventName());
    ids_.push_back(data.getStringW(L"gameid"));
    return true;
  }
  int Count(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (const std::string& seen : names_) n += seen == name;
    return n;
  }
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> hold(lock_);
    return names_;
  }
  std::vector<std::wstring> GameIds() {
    std::lock_guard<std::mutex> hold(lock_);
    return ids_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    names_.clear();
    ids_.clear();
  }

 private:
  std::mutex lock_;
  std::vector<std::string> names_;
  std::vector<std::wstring> ids_;
};

class CatalogueFixture : public uitest::HallFixture {
 protected:
  // The hall with its URL table pointing at base, and a fresh catalogue.
  void StartHallAt(const std::wstring& base) {
    DisconnectOnStop(&events_);
    ASSERT_NO_FATAL_FAILURE(StartHall(base));
    ASSERT_NO_FATAL_FAILURE(LoadPack(false));
    ASSERT_NO_FATAL_FAILURE(LoadConfig());
    impl_->m_pUserCfgMgr.Attach(new UserConfigMgr());
    NewCatalogue();
  }
  void NewCatalogue() {
    if (impl_->m_pGameListMgr) impl_->m_pGameListMgr->Uninit();
    impl_->m_pGameListMgr.Release();
    impl_->m_pGameListMgr.Attach(new GameListMgr());
    list_ = impl_->m_pGameListMgr.get();
  }
  // The catalogue loaded from the service: the game list, then both
  // server lists.
  bool LoadCatalogue() {
    list_->Init();
    return kvtest::PumpUntil(
        [&] { return list_->GetState(GameListMgr::kAllServers) == 2 &&
                     list_->GetState(GameListMgr::kOnlineServers) == 2; },
        20000);
  }
  std::wstring StartLobby() {
    if (!lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby-port.txt"), root_.Sub(L"lobby.log"))) {
      return L"";
    }
    return lobby_.Url();
  }
  // The service's "catalog ..." lines, in order, without the prefix.
  std::vector<std::string> LobbyRequests() {
    std::vector<std::string> lines;
    const std::string log = lobby_.Log();
    size_t at = 0;
    while ((at = log.find("catalog ", at)) != std::string::npos) {
      const size_t end = log.find_first_of("\r\n", at);
      lines.push_back(log.substr(at + 8, end - at - 8));
      at = end;
    }
    return lines;
  }
  static void LogInAs(const std::wstring& tzuid, const std::wstring& name) {
    LoginUserInfo* login = LoginUserInfo::GetInstance();
    // The cookie carries "tzuid" and "username": the service's user.
    login->SetIdentityForTesting(LoginUserInfo::kTzAccount, name, tzuid);
  }
  void OnMainWindowGone() override {
    if (impl_ && impl_->m_pGameHistoryMgr) {
      impl_->m_pGameHistoryMgr->Uninit();
      impl_->m_pGameHistoryMgr.Release();
    }
    if (impl_ && impl_->m_pOnlineIconResMgr) {
      impl_->m_pOnlineIconResMgr->Uninit();
      impl_->m_pOnlineIconResMgr.Release();
    }
    if (impl_ && impl_->m_pGameListMgr) impl_->m_pGameListMgr->Uninit();
  }
  void TearDown() override {
    StopHall();
    LoginUserInfo::GetInstance()->Reset();
  }
  // Lets late replies arrive; fails nothing by itself.
  static void Settle(DWORD ms = 300) {
    kvtest::PumpUntil([] { return false; }, ms);
  }

  kvtest::TestLog log_{root_};
  kvtest::LobbyProcess lobby_;
  GameListMgr* list_ = nullptr;
  EventLog events_;
};

}  // namespace cataloguetest
