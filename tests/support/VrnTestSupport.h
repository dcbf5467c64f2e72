#pragma once
// What the tests of the account SDK, its wrappers and the account service
// share: the accounts file of a test data folder, LobbyServices.exe started
// over it, the service's scripted mode, tickets, a stand-in voice-chat client
// window, and the log files a test reads back for secrets.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "KvCodec.h"
#include "LobbyProcess.h"
#include "Log.h"
#include "TempDataRoot.h"
#include "TestFiles.h"
#include "gtest/gtest.h"
#include "httplib.h"

namespace kvtest {

// The lower-case SHA-1 digest text of a password: what the hall sends.
inline std::string Digest(const std::string& password) { return base::crypto::takeSha1(password); }
inline std::wstring DigestW(const std::string& password) {
  const std::string d = Digest(password);
  return std::wstring(d.begin(), d.end());
}

struct TestAccount {
  const char* account;
  const char* password;
  unsigned long long uid;
  unsigned long long tzid;
  const char* nick;  // UTF-8
  const char* cellphone;
  const char* extra = "";  // more JSON members, each followed by ","
};

// The accounts every account test knows.
inline std::vector<TestAccount> DefaultAccounts() {
  return {
      {"kvalice", "Alice#Pass1", 10001, 20001, "\xE7\x88\xB1\xE4\xB8\xBD\xE4\xB8\x9D", "13800000001",
       "\"phone_token\":\"P1234\",\"hardware_token\":\"H5678\",\"question\":\"pet\",\"answer\":\"cat\","},
      {"kvbob", "Bob#Pass2", 4294967298ull, 20002, "Bob", "13800000002"},
      {"kvlocked", "Locked#3", 10003, 20003, "Locked", "", "\"locked\":true,"},
  };
}

// <data>/account/accounts.json for the accounts.
inline bool WriteAccountsFile(const std::wstring& data_dir, const std::vector<TestAccount>& accounts,
                              int picture_after = 3) {
  std::string json = "{\"apps\":[\"0229\"],\"picture_after_failures\":" + std::to_string(picture_after) +
                     ",\"accounts\":[";
  for (size_t i = 0; i < accounts.size(); ++i) {
    const TestAccount& a = accounts[i];
    if (i) json += ",";
    json += std::string("{") + a.extra + "\"account\":\"" + a.account + "\",\"password\":\"" +
            Digest(a.password) + "\",\"uid\":" + std::to_string(a.uid) + ",\"tzid\":" + std::to_string(a.tzid) +
            ",\"nick\":\"" + a.nick + "\",\"cellphone\":\"" + a.cellphone + "\"}";
  }
  json += "]}";
  return WriteFileBytes(data_dir + L"account\\accounts.json", json);
}

// POSTs a JSON text; the reply body, or "" when no reply came.
inline std::string PostJson(int port, const std::string& path, const std::string& body, int* status = nullptr) {
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(5);
  c.set_read_timeout(10);
  auto res = c.Post(path.c_str(), body, "application/json");
  if (status) *status = res ? res->status : 0;
  return res ? res->body : std::string();
}

// Replaces the service's script: steps is a JSON array text such as
// [{"op":"login","mode":"silence"}]; piccode fixes every picture's code.
inline bool ScriptService(int port, const std::string& steps, const std::string& piccode = "") {
  return Contains(PostJson(port, "/vrn/test/script", "{\"steps\":" + steps + ",\"piccode\":\"" + piccode + "\"}"),
                  "\"code\":0");
}

// A login ticket of the account, as a logged-in voice-chat client gets it.
inline std::string IssueTicket(int port, const std::string& account, const std::string& password) {
  const std::string reply = PostJson(port, "/vrn/ticket",
                                     "{\"account\":\"" + account + "\",\"password\":\"" + Digest(password) + "\"}");
  const size_t at = reply.find("\"ticket\":\"");
  if (at == std::string::npos) return std::string();
  const size_t start = at + 10;
  return reply.substr(start, reply.find('"', start) - start);
}

// Logging into <root>\log\test.log for the test's life; Text() reads every
// log and report file back.
class TestLog {
 public:
  explicit TestLog(TempDataRoot& root) : root_(root) {
    Log::ResetForTesting();
    const std::wstring cfg = root.Sub(L"kvlog.cfg");
    WriteFileBytes(cfg, "[log]\r\nlevel=1\r\nfile=test.log\r\n");
    Log::InitLog(cfg.c_str());
  }
  ~TestLog() { Log::ResetForTesting(); }
  std::string Text() const {
    std::string all;
    for (const wchar_t* folder : {L"log\\", L"report\\"}) {
      for (const std::wstring& name : FindNames(root_.Sub(folder) + L"*", Entries::kFiles)) {
        all += ReadFileBytes(root_.Sub(folder) + name);
      }
    }
    return all;
  }

 private:
  TempDataRoot& root_;
};

// A stand-in voice-chat client: a top-level window of the client's class on
// a thread of its own. Asked for a ticket (the client's ticket message), it
// answers with the ticket it was given, or stays silent when that is empty.
class StubVoiceClient {
 public:
  static constexpr const wchar_t* kClass = L"MORVIK SPEAK MAIN FRAME | 4D1BB563-E5FC-4771-AD17-6442A4147044";
  static constexpr UINT kTicketMessage = 0x82BD;
  static constexpr UINT kReplyTag = 0x1404;

  explicit StubVoiceClient(const std::string& ticket) : ticket_(ticket) {
    thread_ = std::thread([this] { Run(); });
    for (int i = 0; i < 400 && !window_; ++i) Sleep(5);
  }
  ~StubVoiceClient() {
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  HWND window() const { return window_; }
  int asked() const { return asked_; }

 private:
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<StubVoiceClient*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (m == kTicketMessage && self && lp == kReplyTag) {
      ++self->asked_;
      if (self->ticket_.empty()) return 0;
      const std::wstring text = L"TICKET:" + std::wstring(self->ticket_.begin(), self->ticket_.end()) + L"\n";
      COPYDATASTRUCT cds = {kTicketMessage, static_cast<DWORD>(text.size() * sizeof(wchar_t)),
                            const_cast<wchar_t*>(text.data())};
      SendMessageW(reinterpret_cast<HWND>(wp), WM_COPYDATA, kReplyTag, reinterpret_cast<LPARAM>(&cds));
      return 0;
    }
    if (m == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(w, m, wp, lp);
  }
  void Run() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, kClass, L"stub voice client", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             wc.hInstance, nullptr);
    SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    window_ = w;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  }

  std::string ticket_;
  std::thread thread_;
  std::atomic<HWND> window_{nullptr};
  std::atomic<int> asked_{0};
};

// LobbyServices.exe over a data folder of the test's own with the default
// accounts, and logging into the test's root.
class AccountServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    data_ = root_.Sub(L"data\\");
    ASSERT_TRUE(WriteAccountsFile(data_, DefaultAccounts()));
    // No trailing backslash: it would escape the closing quote of the argument.
    ASSERT_TRUE(lobby_.Start(data_.substr(0, data_.size() - 1), root_.Sub(L"port.txt"), root_.Sub(L"lobby.txt")))
        << lobby_.Log();
    port_ = lobby_.port();
  }
  // No password digest of the accounts is in what the test wrote.
  void TearDown() override {
    const std::string written = WrittenText();
    for (const TestAccount& a : DefaultAccounts()) {
      EXPECT_FALSE(Contains(written, Digest(a.password))) << a.account << "'s digest was written";
    }
  }
  // Everything the test wrote that could hold a secret: its log and report
  // files and what the service printed.
  std::string WrittenText() const { return log_.Text() + lobby_.Log(); }

  TempDataRoot root_;
  TestLog log_{root_};
  std::wstring data_;
  LobbyProcess lobby_;
  int port_ = 0;
};

}  // namespace kvtest
