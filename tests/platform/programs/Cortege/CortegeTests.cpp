/*
 * Runs the player program Cortege.exe once per script and checks the ready message it sends to a
 * Linkwire server owned by the test. The command line gives the player the server's id, a user id
 * and a window handle. Where the ready message carries the id of the player's own endpoint, the
 * test connects back to it, sends the goodbye and expects exit code 0. The side log, shared by the
 * runs, is read once at the end.
 */
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Linkwire.h"
#include "LinkwireInbox.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"

namespace {

using linkwiretest::Inbox;

// The ready message for each script, and the player's end on the goodbye.
TEST(CortegeTest, ItReportsReadyAsScriptedAndEndsOnTheGoodbye) {
  struct Row {
    const wchar_t* script;
    const char* ready;  // null: no ready message; "#": the id of its endpoint
  };
  const Row rows[] = {{L"", "#"},
                      {L" -script emptyready", "{\"message_id\":196609}"},
                      {L" -script badready", "{\"message_id\":196609,\"content\":\"abc\"}"},
                      {L" -script noready", nullptr}};
  kvtest::TempDataRoot root;
  const std::wstring side_log = root.Sub(L"side.log");
  // Set before the first start, because a child process gets its copy of the environment when it
  // is created.
  SetEnvironmentVariableW(L"KV_SIDE_LOG", side_log.c_str());
  HWND wnd = CreateWindowExW(0, L"STATIC", L"hall", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, wnd);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    Inbox inbox;
    ILinkwire* server = CreateLinkwire();
    ASSERT_TRUE(server->Connect(1, &inbox, 0));
    kvtest::ChildProcess player;
    ASSERT_TRUE(player.Start(kvtest::BinDir() + L"player\\Cortege.exe",
                             L"-server " + std::to_wstring(server->GetId()) + L" -uid 9 -oemid  -handle " +
                                 std::to_wstring(reinterpret_cast<INT_PTR>(wnd)) + row.script));
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, player.pid());
    ASSERT_TRUE(server->AllowProcess(process));
    HANDLE mutex = nullptr;
    // Polls for up to 200 times 25 ms, about 5 s, since the player needs time to start; the 9 in
    // the mutex name is the -uid passed above.
    for (int i = 0; i < 200 && !mutex; ++i) {
      mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"QnPlayer-9-");
      if (!mutex) Sleep(25);
    }
    EXPECT_NE(nullptr, mutex) << "the player holds its mutex";
    if (mutex) CloseHandle(mutex);
    if (!row.ready) {
      EXPECT_FALSE(inbox.WaitFor(1, 1500));
    } else {
      ASSERT_TRUE(inbox.WaitFor(1, 15000));
      const std::string got = inbox.Messages()[0];
      if (std::string(row.ready) == "#") {
        EXPECT_EQ(got.rfind("{\"message_id\":196609,\"content\":\"", 0), 0u) << got;
        // The first colon followed by a quote is the one before the content, as message_id is
        // followed by a digit. Two characters on, atoi reads the id and stops at the closing
        // quote.
        const int id = atoi(got.c_str() + got.find(":\"") + 2);
        EXPECT_GT(id, 0);
        // The goodbye through the player's own endpoint ends it.
        ILinkwire* client = CreateLinkwire();
        ASSERT_TRUE(client->AllowProcess(process));
        ASSERT_TRUE(client->Connect(2, nullptr, id));
        const std::string bye = "{\"message_id\":262147}";
        ASSERT_TRUE(client->Send(bye.data(), static_cast<int>(bye.size())));
        // Starts at a value other than 0, so the check below needs a real exit code.
        DWORD code = 99;
        EXPECT_TRUE(player.Wait(15000, &code));
        EXPECT_EQ(code, 0u);
        FreeLinkwire(client);
      } else {
        EXPECT_EQ(got, row.ready);
      }
    }
    // Players in the other rows got no goodbye and have to be ended here.
    player.Kill();
    CloseHandle(process);
    FreeLinkwire(server);
  }
  DestroyWindow(wnd);
  SetEnvironmentVariableW(L"KV_SIDE_LOG", nullptr);
  std::string log = kvtest::ReadFileBytes(side_log);
  EXPECT_NE(log.find("Cortege\trecv\t{\"message_id\":262147}"), std::string::npos) << log;
  EXPECT_NE(log.find("Cortege\texit\tquit"), std::string::npos) << log;
}

}  // namespace
