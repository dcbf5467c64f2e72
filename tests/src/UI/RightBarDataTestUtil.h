#pragma once
// The side bar's manager and configurations in a real main window: the page
// services fixture with the side-bar manager started, LobbyServices.exe
// serving a data folder of the test's own (the shipped side-bar files plus
// what a test writes), and the "[rightbar]", "[httpfile]" and "[httpreq]"
// log lines from every thread.
#include <mutex>
#include <string>
#include <vector>

#include "CacheFileName.h"
#include "DMLogDispatch.h"
#include "KvString.h"
#include "LobbyProcess.h"
#include "QnPath.h"
#include "RBConfig.h"
#include "RightBar.h"
#include "RightBarMgr.h"
#include "TabSvcTestUtil.h"
#include "TestFiles.h"

namespace rightbartest {

struct LogLines {
  static LogLines& Get() {
    static LogLines lines;
    return lines;
  }
  static void Sink(int, const std::wstring&, const std::wstring&, int, const std::wstring& text) {
    if (text.rfind(L"[rightbar]", 0) != 0 && text.rfind(L"[httpfile]", 0) != 0 &&
        text.rfind(L"[httpreq]", 0) != 0) {
      return;
    }
    std::lock_guard<std::mutex> hold(Get().lock);
    Get().lines.push_back(text);
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock);
    lines.clear();
  }
  std::vector<std::wstring> Starting(const std::wstring& prefix) {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<std::wstring> found;
    for (const std::wstring& l : lines) {
      if (l.rfind(prefix, 0) == 0) found.push_back(l);
    }
    return found;
  }
  int Count(const std::wstring& prefix) { return static_cast<int>(Starting(prefix).size()); }
  std::string All() {
    std::lock_guard<std::mutex> hold(lock);
    std::string all;
    for (const std::wstring& l : lines) all += KVBASE::w2a(l, KVBASE::kCodePageUtf8) + "\n";
    return all;
  }
  std::mutex lock;
  std::vector<std::wstring> lines;
};

class RightBarFixture : public tabsvctest::TabSvcFixture {
 protected:
  // Starts the service on a data folder of the test's own and the hall
  // with the side-bar manager. A test writes its game files first
  // (WriteGameConfig) or after: the service reads them per request.
  void StartAll() {
    LogLines::Get().Clear();
    DM::DMLogDispatch::SetSinkForTesting(&LogLines::Sink);
    data_ = root_.Sub(L"lobbydata\\");
    const std::string shipped =
        kvtest::ReadFileBytes(std::wstring(KV_LOBBY_DATA_DIR) + L"/rightbar/default.json");
    ASSERT_FALSE(shipped.empty());
    ASSERT_TRUE(kvtest::WriteFileBytes(data_ + L"rightbar\\default.json", shipped));
    // Without the trailing backslash, which would escape the closing quote.
    ASSERT_TRUE(lobby_.Start(root_.Sub(L"lobbydata"), root_.Sub(L"port.txt"), root_.Sub(L"lobby.txt")))
        << lobby_.Log();
    ASSERT_NO_FATAL_FAILURE(StartServices(lobby_.Url()));
    impl_->m_pRightBarMgr->Init();
    bars_ = impl_->m_pRightBarMgr.get();
  }
  void TearDown() override {
    tabsvctest::TabSvcFixture::TearDown();
    DM::DMLogDispatch::SetSinkForTesting(nullptr);
  }

  void WriteGameConfig(const std::string& game, const std::string& json) {
    ASSERT_TRUE(kvtest::WriteFileBytes(data_ + L"rightbar\\" + KVBASE::a2w(game, KVBASE::kCodePageUtf8) +
                                           L".json",
                                       json));
  }
  // Opens a game tab as a page would ask for it; its page, or null.
  KvContain* OpenGame(const std::wstring& game, const std::wstring& server,
                      const std::wstring& passport = L"") {
    Bundle request = Request({{XML_GAMEID, game}, {XML_SERVERID, server}});
    if (!passport.empty()) request.putStringW(XML_PASSPORT, passport);
    Fire("GSEVT_WEB_OPEN_GAME", request);
    const std::wstring account = passport.empty() ? LoginUserInfo::GetInstance()->GetUserName() : passport;
    DM::DMSmartPtrT<KvTabInfo> info = Find(UrlHelper::FormatUrlTags(game, server, account, L""));
    return info ? info->m_pContain : nullptr;
  }
  // Waits until the page has its bar (true) or the time is up.
  bool WaitForBar(KvContain* page, DWORD timeout_ms = 20000) {
    return kvtest::PumpUntil(
        [&] {
          EventGlobal::PumpUiEventsForTesting(20);
          return bars_->GetBar(page) != nullptr;
        },
        timeout_ms);
  }
  // Waits until the page's configuration is no longer waiting for its reply
  // or pictures (announced, refused or never sent), then lets the UI run.
  void SettleConfig(KvContain* page, DWORD timeout_ms = 20000) {
    kvtest::PumpUntil(
        [&] {
          EventGlobal::PumpUiEventsForTesting(20);
          RBConfig* config = bars_->GetPendingConfig(page);
          return !config || (!config->IsRequestPending() && config->GetPendingRes().empty() &&
                             bars_->GetRunningDownloads().empty());
        },
        timeout_ms);
    Pump();
  }
  // The service's requests for a path, from its request log.
  int Served(const std::string& line) {
    const std::string log = lobby_.Log();
    int n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }
  std::wstring PicFolder() { return KVBASE::QnPath::getTzGameAppDataPathEx(L"rightbar\\"); }
  std::wstring Pic(const char* name) {
    return lobby_.Url() + L"/rightbar/pic/" + KVBASE::a2w(name, KVBASE::kCodePageUtf8) + L".png";
  }

  kvtest::LobbyProcess lobby_;
  std::wstring data_;
  RightBarMgr* bars_ = nullptr;
};

}  // namespace rightbartest
