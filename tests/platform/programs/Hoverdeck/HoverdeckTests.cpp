// The stand-in toolbar hoverdeck.exe, started by this test as its hall would
// start it: it ends when its mutex is held, carries out its script, and
// records what it receives with every secret as its MD5 only.
#include <windows.h>

#include <string>

#include "ChildProcess.h"
#include "JSObject.h"
#include "KvCodec.h"
#include "Linkwire.h"
#include "LinkwireInbox.h"
#include "SideRecord.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"

namespace {

using linkwiretest::Inbox;

class HoverdeckProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    side_log_ = root_.Sub(L"side.log");
    script_ = root_.Sub(L"script.txt");
    ASSERT_TRUE(kvtest::WriteFileBytes(script_, ""));
    SetEnvironmentVariableW(L"KV_SIDE_LOG", side_log_.c_str());
    wnd_ = CreateWindowExW(0, L"STATIC", L"hall", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, wnd_);
    server_ = CreateLinkwire();
    ASSERT_TRUE(server_->Connect(1, &inbox_, 0));
    uid_ = std::to_wstring(GetCurrentProcessId()) + L"5";
  }
  void TearDown() override {
    FreeLinkwire(server_);
    DestroyWindow(wnd_);
    SetEnvironmentVariableW(L"KV_SIDE_LOG", nullptr);
  }
  // Starts a toolbar with the hall's switches and lets this test's server
  // take its messages.
  bool Start(kvtest::ChildProcess& toolbar, HANDLE& process) {
    if (!toolbar.Start(kvtest::BinDir() + L"hoverdeck.exe",
                       L"-server " + std::to_wstring(server_->GetId()) + L" -uid " + uid_ + L" -oemid  -handle " +
                           std::to_wstring(reinterpret_cast<INT_PTR>(wnd_)) + L" -script \"" + script_ + L"\"")) {
      return false;
    }
    process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, toolbar.pid());
    return process && server_->AllowProcess(process);
  }
  void Script(const std::string& lines) {
    std::string text = kvtest::ReadFileBytes(script_) + lines;
    ASSERT_TRUE(kvtest::WriteFileBytes(script_, text));
  }
  std::vector<kvtest::SideLine> Lines(const std::string& kind) {
    return kvtest::ReadSideLines(side_log_, "Hoverdeck", {"sent", "recv", "log", "exit"}, kind);
  }
  static bool Wait(const std::function<bool()>& done) {
    for (int i = 0; i < 600; ++i) {
      if (done()) return true;
      Sleep(25);
    }
    return false;
  }

  kvtest::TempDataRoot root_;
  std::wstring side_log_;
  std::wstring script_;
  HWND wnd_ = nullptr;
  Inbox inbox_;
  ILinkwire* server_ = nullptr;
  std::wstring uid_;
};

TEST_F(HoverdeckProgramTest, ItRecordsSecretsAsMd5AndEndsWhenItsMutexIsHeld) {
  kvtest::ChildProcess toolbar;
  HANDLE process = nullptr;
  ASSERT_TRUE(Start(toolbar, process));
  // With a script it waits for the script's ready line.
  ASSERT_TRUE(Wait([&] { return !Lines("cmd").empty(); }));
  EXPECT_FALSE(inbox_.WaitFor(1, 300));
  // Written after its start: only lines appended from then on count.
  Script("ready\nsend\t0x30005\t{\"id\":\"k\",\"desc\":\"d\"}\n");
  ASSERT_TRUE(inbox_.WaitFor(2, 15000));
  const std::string ready = inbox_.Messages()[0];
  EXPECT_EQ(ready.rfind("{\"message_id\":196609,\"content\":\"", 0), 0u) << ready;
  EXPECT_EQ(inbox_.Messages()[1], "{\"message_id\":196613,\"content\":\"{\\\"id\\\":\\\"k\\\",\\\"desc\\\":\\\"d\\\"}\"}");
  const int id = atoi(ready.c_str() + ready.find(":\"") + 2);
  ASSERT_GT(id, 0);

  // A second toolbar of the same user and edition ends at once.
  kvtest::ChildProcess second;
  HANDLE second_process = nullptr;
  ASSERT_TRUE(Start(second, second_process));
  DWORD code = 99;
  EXPECT_TRUE(second.Wait(15000, &code));
  EXPECT_EQ(code, 0u);
  ASSERT_EQ(Lines("exit").size(), 1u);
  EXPECT_EQ(Lines("exit")[0].text, "mutex held");

  // What it receives: each secret member's text as its MD5, the rest as it
  // came; a frame that is no JSON object by its length only.
  ILinkwire* client = CreateLinkwire();
  ASSERT_TRUE(client->AllowProcess(process));
  ASSERT_TRUE(client->Connect(2, nullptr, id));
  const std::string secret = "c=1; t=\xe4\xb8\x80\"q\\";
  JSObject frame;
  frame["message_id"].setInt(0x40001);
  frame["content"].setString("{\"cookie\":\"c=1; t=\\u4e00\\\"q\\\\\", \"keytool\":\"0\", \"code\" : \"C0DE\","
                             "\"ticket\":\"TK-9\",\"token\":\"\",\"name\":\"plain\"}");
  const std::string sent = frame.jsonWrite();
  ASSERT_TRUE(client->Send(sent.data(), static_cast<int>(sent.size())));
  const std::string broken = "not a frame {\"cookie\":\"LEAK\"}";
  ASSERT_TRUE(client->Send(broken.data(), static_cast<int>(broken.size())));
  const std::string bye = "{\"message_id\":262151}";
  ASSERT_TRUE(client->Send(bye.data(), static_cast<int>(bye.size())));
  EXPECT_TRUE(toolbar.Wait(15000, &code));
  FreeLinkwire(client);

  const std::vector<JSObject> got = kvtest::ParseSideFrames(Lines("recv"));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]["message_id"].toInt(), 0x40001);
  EXPECT_EQ(got[0]["content"].toString(),
            "{\"cookie\":\"md5:" + KVBASE::MD5String(secret) + "\", \"keytool\":\"0\", \"code\" : \"md5:" +
                KVBASE::MD5String("C0DE") + "\",\"ticket\":\"md5:" + KVBASE::MD5String("TK-9") +
                "\",\"token\":\"md5:" + KVBASE::MD5String("") + "\",\"name\":\"plain\"}");
  EXPECT_EQ(got[1].jsonWrite(), "{\"broken\":" + std::to_string(broken.size()) + "}");
  EXPECT_EQ(got[2].jsonWrite(), bye) << "no content member when none came";
  ASSERT_FALSE(Lines("exit").empty());
  EXPECT_EQ(Lines("exit").back().text, "quit");
  const std::string log = kvtest::ReadFileBytes(side_log_);
  for (const char* leak : {"C0DE", "TK-9", "LEAK", "t=\\u4e00"}) EXPECT_EQ(log.find(leak), std::string::npos) << leak;
  CloseHandle(process);
  CloseHandle(second_process);
}

}  // namespace
