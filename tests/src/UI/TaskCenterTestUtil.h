#pragma once
// The task center over a real main window: the manager polls a task
// service (LobbyProcess, or a loopback server of the test's own for the
// faults LobbyServices.exe can't give), the icon, its notice and its list
// are real windows built from the shipped pack. Usage reports are recorded
// through KvContainHall.
//
// UI thread only (the thread that runs the test).
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "BridgeTestUtil.h"
#include "EventGlobal.h"
#include "KvCfgMgr.h"
#include "KvContainHall.h"
#include "LobbyProcess.h"
#include "LoginUserInfo.h"
#include "LoopbackServer.h"
#include "TaskCenterListWnd.h"
#include "TaskCenterMgr.h"
#include "TaskCenterPopWnd.h"
#include "TaskCenterWnd.h"
#include "UiTestHall.h"
#include "UserConfigMgr.h"

namespace taskcentertest {

// alice of the lobby's users, as the account service's cookie names her.
constexpr const wchar_t* kAliceCookie = L"tzuid=1001; username=alice";

class TaskCenterFixture : public uitest::HallFixture {
 protected:
  // Starts the hall against url (the lobby services or a loopback server),
  // with a visible main window at main_rect and the manager initialised.
  void StartTaskCenter(const std::wstring& url, const RECT& main_rect = {100, 120, 1100, 760}) {
    ASSERT_NO_FATAL_FAILURE(StartHall(url));
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    ASSERT_NO_FATAL_FAILURE(LoadConfig());
    impl_->m_pUserCfgMgr.Attach(new UserConfigMgr());
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"alice",
                                                        L"1001");
    LoginUserInfo::GetInstance()->SetCookieStringForTesting(kAliceCookie);
    ASSERT_TRUE(impl_->m_pUserCfgMgr->WriteBool(L"Setting", L"ShowTaskCenter", true));
    ASSERT_NO_FATAL_FAILURE(AttachMainWindow());
    ASSERT_NO_FATAL_FAILURE(CreateMainWindow());
    wnd_->SetWindowPos(nullptr, main_rect.left, main_rect.top, main_rect.right - main_rect.left,
                       main_rect.bottom - main_rect.top, SWP_NOACTIVATE);
    wnd_->ShowWindow(SW_SHOW);
    FinishMainWindow();
    hall_rec_.main_ = hwnd_;
    KvContainHall::SetForTesting(&hall_rec_);
    for (const char* name : {"GSEVT_WEB_OPEN_URL", "GSEVT_SELSUBTAB", "GSEVT_SHOWHALLWINDOW"}) {
      events_.Listen(name);
    }
    DisconnectOnStop(&events_);
    impl_->m_pTaskCenterMgr.Attach(new TaskCenterMgr());
    mgr_ = impl_->m_pTaskCenterMgr.get();
    mgr_->Init();
  }

  void TearDown() override {
    TaskCenterMgr::SetPeriodsForTesting(0, 0);
    TaskCenterPopWnd::SetHideDelayForTesting(0);
    TaskCenterWnd::SetWorkAreaForTesting(nullptr);
    StopHall();
    KvContainHall::SetForTesting(nullptr);
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
    LoginUserInfo::GetInstance()->SetCookieStringForTesting(L"");
  }
  void OnMainWindowGone() override {
    if (!impl_ || !impl_->m_pTaskCenterMgr) return;
    impl_->m_pTaskCenterMgr->Uninit();
    impl_->m_pTaskCenterMgr.Release();
    mgr_ = nullptr;
  }

  static bool PumpUntil(const std::function<bool()>& done, DWORD ms = 10000) {
    const DWORD start = GetTickCount();
    for (;;) {
      kvtest::PumpPending();
      EventGlobal::PumpUiEventsForTesting(10);
      if (done()) return true;
      if (GetTickCount() - start >= ms) return done();
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  static void Pump(DWORD ms) { PumpUntil([] { return false; }, ms); }

  void Login() { EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS"); }
  TaskCenterWnd* Icon() const { return mgr_ ? mgr_->GetTaskCenterWnd() : nullptr; }
  bool IconVisible() const { return Icon() && Icon()->IsWindow() && Icon()->IsWindowVisible(); }
  TaskCenterPopWnd* Pop() const { return Icon() ? Icon()->GetPopWnd() : nullptr; }
  bool PopVisible() const { return Pop() && Pop()->IsWindow() && Pop()->IsWindowVisible(); }
  TaskCenterListWnd* List() const { return Icon() ? Icon()->GetListWnd() : nullptr; }
  bool ListVisible() const { return List() && List()->IsWindow() && List()->IsWindowVisible(); }
  // A login, then the icon with that many tasks.
  bool LoginAndWaitForTasks(size_t count) {
    Login();
    return PumpUntil([&] { return !mgr_->IsRequestPending() && mgr_->GetTasks().size() == count; });
  }
  int Reports(const std::wstring& key) const {
    int n = 0;
    for (const std::wstring& r : hall_rec_.reports) n += r.compare(0, key.size() + 1, key + L" ") == 0;
    return n;
  }
  // A click on the icon as the mouse gives it, without moving.
  void ClickIcon() {
    RECT rc = {};
    Icon()->GetClientRect(&rc);
    const LPARAM at = MAKELPARAM(20, 12);
    Icon()->PostMessageW(WM_LBUTTONDOWN, MK_LBUTTON, at);
    Icon()->PostMessageW(WM_LBUTTONUP, 0, at);
    Pump(100);
  }

  uitest::RecordingHall hall_rec_;
  uitest::EventCounter events_;
  TaskCenterMgr* mgr_ = nullptr;
};

// The task list of a reply.
inline std::string TaskJson(int id, const std::string& title, const std::string& status,
                            const std::string& source = "http://127.0.0.1:1/goldstore/tasks.html") {
  return "{\"taskId\":" + std::to_string(id) + ",\"title\":\"" + title +
         "\",\"prizeInfo\":\"金豆 x10\",\"source\":\"" + source +
         "\",\"gameId\":\"xhzt\",\"serverId\":\"s1\",\"pid\":\"1\",\"status\":\"" + status + "\"}";
}
inline std::string Reply(const std::vector<std::string>& tasks) {
  std::string data;
  for (const std::string& t : tasks) data += (data.empty() ? "" : ",") + t;
  return "{\"status\":200,\"data\":[" + data + "]}";
}

// A task service of the test's own (or, with another path, any service
// the hall asks with a GET): each request takes the next scripted answer
// (the last one repeats); an answer may be held until released.
class ScriptedTaskService {
 public:
  struct Answer {
    int http_status;
    std::string body;
    bool held;
  };
  explicit ScriptedTaskService(const std::string& path = "/api/hallTaskRemind") : path_(path) {
    server_.server().Get(path_, [this](const httplib::Request& req, httplib::Response& res) {
      Answer answer;
      {
        std::unique_lock<std::mutex> lock(mu_);
        const size_t n = requests_++;
        cookies_.push_back(req.get_header_value("Cookie"));
        answer = answers_.empty() ? Answer{200, Reply({}), false}
                                  : answers_[n < answers_.size() ? n : answers_.size() - 1];
        if (answer.held) {
          ++held_;
          cv_.wait_for(lock, std::chrono::seconds(20), [&] { return released_ > 0; });
          if (released_ > 0) --released_;
          --held_;
        }
      }
      res.status = answer.http_status;
      res.set_content(answer.body, "application/json");
    });
  }
  ~ScriptedTaskService() {
    Release(100);
    server_.Stop();
  }
  bool Start() { return server_.Start(); }
  std::wstring Url() const { return server_.UrlW(path_); }
  void Script(std::vector<Answer> answers) {
    std::lock_guard<std::mutex> lock(mu_);
    answers_ = std::move(answers);
  }
  int Requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<int>(requests_);
  }
  int Held() {
    std::lock_guard<std::mutex> lock(mu_);
    return held_;
  }
  std::vector<std::string> Cookies() {
    std::lock_guard<std::mutex> lock(mu_);
    return cookies_;
  }
  void Release(int count = 1) {
    std::lock_guard<std::mutex> lock(mu_);
    released_ += count;
    cv_.notify_all();
  }

 private:
  std::string path_;
  kvtest::LoopbackServer server_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Answer> answers_;
  size_t requests_ = 0;
  int held_ = 0;
  int released_ = 0;
  std::vector<std::string> cookies_;
};

}  // namespace taskcentertest
