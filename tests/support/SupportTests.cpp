#include <windows.h>

#include "ChildProcess.h"
#include "LoopbackServer.h"
#include "TempDataRoot.h"
#include "TestText.h"
#include "TestChild.h"
#include "gtest/gtest.h"

namespace kvtest {
namespace {

KV_TEST_CHILD(ExitWithArg) { return _wtoi(GetChildArgs().c_str()); }

KV_TEST_CHILD(SpawnGrandchildAndWait) {
  // Starts another copy of itself that sleeps; neither may outlive the job.
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring cmd = std::wstring(L"\"") + self + L"\" --kv-child=Sleep";
  STARTUPINFOW si = {sizeof(si)};
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(self, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return 2;
  printf("grandchild %lu\n", pi.dwProcessId);
  fflush(stdout);
  WaitForSingleObject(pi.hProcess, INFINITE);
  return 0;
}

KV_TEST_CHILD(Sleep) {
  Sleep(INFINITE);
  return 0;
}

TEST(ChildProcessTest, ReportsTheChildsExitCode) {
  for (int code : {0, 7, 42}) {
    ChildProcess p;
    ASSERT_TRUE(StartTestChild(p, L"ExitWithArg", std::to_wstring(code)));
    DWORD exit_code = 1234;
    ASSERT_TRUE(p.Wait(20000, &exit_code));
    EXPECT_EQ(static_cast<DWORD>(code), exit_code);
  }
}

TEST(ChildProcessTest, KillEndsTheWholeJobTree) {
  TempDataRoot root;
  std::wstring out = root.Sub(L"child.txt");
  ChildProcess p;
  ASSERT_TRUE(StartTestChild(p, L"SpawnGrandchildAndWait", L"", out));
  DWORD grandchild = 0;
  for (int i = 0; i < 400 && grandchild == 0; ++i) {
    Sleep(25);
    sscanf(ReadFileBytes(out).c_str(), "grandchild %lu", &grandchild);
  }
  ASSERT_NE(0u, grandchild);
  HANDLE g = OpenProcess(SYNCHRONIZE, FALSE, grandchild);
  ASSERT_NE(nullptr, g);
  p.Kill();
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g, 10000));
  CloseHandle(g);
}

// Probes for the test below, which runs them in a copy of this binary; being
// disabled, an ordinary run skips them. SCOPED_TRACE gives the main thread
// GoogleTest's per-thread state and so a watcher thread that waits for it.
void PrintThreadsAtExit() {
  printf("program threads at exit: %d\n", LiveProgramThreads());
  fflush(stdout);
}

TEST(ExitProbe, DISABLED_PassesWithATrace) {
  SCOPED_TRACE("probe");
  ASSERT_EQ(0, atexit(&PrintThreadsAtExit));
}

TEST(ExitProbe, DISABLED_FailsWithATrace) {
  SCOPED_TRACE("probe");
  ASSERT_EQ(0, atexit(&PrintThreadsAtExit));
  ADD_FAILURE() << "failing on purpose";
}

// A process killed with a thread still blocked sometimes dies of a signal
// under Wine, so a run ends only after its other threads did, and still
// answers the run's result.
TEST(TestBinaryExitTest, EndsWithTheRunsResultAfterItsOtherThreads) {
  struct Row {
    const wchar_t* test;
    DWORD code;
  };
  const Row rows[] = {{L"ExitProbe.DISABLED_PassesWithATrace", 0}, {L"ExitProbe.DISABLED_FailsWithATrace", 1}};
  TempDataRoot root;
  wchar_t self[MAX_PATH];
  ASSERT_NE(0u, GetModuleFileNameW(nullptr, self, MAX_PATH));
  for (const Row& row : rows) {
    SCOPED_TRACE(Utf8(row.test));
    const std::wstring out = root.Sub(std::wstring(row.test) + L".txt");
    ChildProcess p;
    ASSERT_TRUE(p.Start(self, std::wstring(L"--gtest_also_run_disabled_tests --gtest_filter=") + row.test, out));
    DWORD exit_code = 1234;
    ASSERT_TRUE(p.Wait(60000, &exit_code));
    EXPECT_EQ(row.code, exit_code);
    const std::string text = ReadFileBytes(out);
    EXPECT_NE(std::string::npos, text.find("program threads at exit: 0")) << text;
  }
}

TEST(TempDataRootTest, MovesTheDataRootAndCleansUp) {
  std::wstring folder;
  {
    TempDataRoot root;
    folder = root.path();
    wchar_t value[MAX_PATH] = L"";
    GetEnvironmentVariableW(kDataRootVar, value, MAX_PATH);
    EXPECT_EQ(folder, value);
    ASSERT_TRUE(WriteFileBytes(root.Sub(L"a/b/c.txt"), "abc"));
    EXPECT_EQ("abc", ReadFileBytes(root.Sub(L"a\\b\\c.txt")));
  }
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(folder.c_str()));
}

TEST(LoopbackServerTest, ServesOnAFreeLoopbackPort) {
  LoopbackServer s;
  s.server().Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("hi " + req.get_header_value("X-Probe"), "text/plain");
  });
  ASSERT_TRUE(s.Start());
  ASSERT_GT(s.port(), 0);
  httplib::Client c("127.0.0.1", s.port());
  auto res = c.Get("/hello", {{"X-Probe", "42"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(200, res->status);
  EXPECT_EQ("hi 42", res->body);
  EXPECT_EQ(404, c.Get("/missing")->status);
}

}  // namespace
}  // namespace kvtest
