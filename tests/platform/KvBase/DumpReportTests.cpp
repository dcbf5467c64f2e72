/*
 * Crashes child processes on purpose and checks what the crash reporter leaves behind. Each child
 * arms a DumpReport through ArmLikeTheHall and then fails in its own way; the parent starts it
 * with RunCrashingChild, which gathers exit code, output and report folder, and ExpectDump checks
 * what the crashes have in common. The TempDataRoot must exist before the child starts, because
 * the reports are looked for under it. The last test crashes nothing and follows the process's
 * exception filter.
 */
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DumpReport.h"
#include "Log.h"
#include "SimpleReport.h"
#include "TempDataRoot.h"
#include "TestChild.h"
#include "TestFiles.h"
#include "gtest/gtest.h"

namespace {

// Runs inside the crashing child and leaves two traces for the parent: an event in the report
// files and a line in the child's output.
void OnChildCrash() {
  // What the hall does from its crash callback.
  SimpleReport report;
  report.SetProductVer("5.0.2.24");
  report.ReportEventW(L"crash/tzgame/self", L"");
  std::printf("crash callback ran\n");
  // The process is about to die without the normal exit that flushes stdio, so the line could be
  // lost in the buffer.
  std::fflush(stdout);
}

// Arms a reporter the way the hall's start-up does; args name a file to attach.
void ArmLikeTheHall(DumpReport& reporter) {
  // The log is opened first because its tail is part of the report; the line written at the end of
  // this function is what ExpectDump looks for in the copy.
  Log::InitLog(nullptr);
  reporter.InitDumpReport(L"5.0.2.24", 1);
  reporter.SetLog(L"Korvane");
  reporter.SetProperty(L"TzGame.exe", L"5.0.2.24");
  reporter.SetProperty(L"tzuid", L"1");
  // The same key again, through the string overload: the later value must win, so the report shows
  // tzuid=123456 and not 1.
  reporter.SetProperty(std::wstring(L"tzuid"), std::wstring(L"123456"));
  reporter.SetProperty(L"token", L"must-not-show");
  if (!kvtest::GetChildArgs().empty()) {
    reporter.AddReportFile(kvtest::GetChildArgs());
    // The same file through the other overload. The report must hold it once.
    reporter.AddReportFile(kvtest::GetChildArgs().c_str());
  }
  reporter.SetCallback(&OnChildCrash);
  KVLOG(Log::LEVEL_INFO, L"child armed");
}

// Read through a volatile, so the compiler can't see the null and drop the write.
int* volatile g_null_target = nullptr;
void WriteThroughNull() { *g_null_target = 1; }

KV_TEST_CHILD(DumpCrash) {
  DumpReport reporter;
  ArmLikeTheHall(reporter);
  WriteThroughNull();
  // Reached only if the write did not crash; the exit code 0 then fails the parent's check.
  return 0;
}

KV_TEST_CHILD(DumpCrashAtExit) {
  DumpReport reporter;
  ArmLikeTheHall(reporter);
  // From here on a crash counts as one during shutdown: the report says phase=exit, its folder
  // ends in _exit and the callback stays out.
  reporter.AddExitExceptionHandle();
  WriteThroughNull();
  return 0;
}

// Kept out of line so that the exception has a frame of its own to leave before it meets the
// noexcept caller.
[[noreturn]] __attribute__((noinline)) void Throw() { throw std::runtime_error("nobody catches this"); }
// A throw that leaves a noexcept function goes to std::terminate, as any
// throw nothing catches does.
void NothingCatches() noexcept { Throw(); }

KV_TEST_CHILD(DumpUncaughtThrow) {
  DumpReport reporter;
  ArmLikeTheHall(reporter);
  NothingCatches();
  return 0;
}

// Deep enough to run out of stack; the volatile end keeps the compiler from
// seeing that it never returns.
volatile int g_never = -1;
// Each level takes at least 2048 bytes, so a stack of 1 MB, for example, is used up after at most
// 512 levels.
__attribute__((noinline)) int Deep(int n) {
  volatile char frame[2048];
  frame[0] = static_cast<char>(n);
  if (n == g_never) return 0;
  // Adding frame[0] after the call keeps this from being a tail call, which could be turned into a
  // loop that uses no more stack.
  return Deep(n + 1) + frame[0];
}

KV_TEST_CHILD(DumpStackOverflow) {
  DumpReport reporter;
  ArmLikeTheHall(reporter);
  return Deep(0);
}

using kvtest::Contains;

// Joins the text of the report files found under root. FindNames is given a pattern with the
// folder, but its results need the folder put in front again before they can be read.
std::string AllReportLines(const std::wstring& root) {
  std::string all;
  for (const std::wstring& name : kvtest::FindNames(root + L"report\\*.jsonl")) {
    all += kvtest::ReadFileBytes(root + L"report\\" + name);
  }
  return all;
}

struct CrashRun {
  DWORD exit_code = 0;
  std::string output;
  std::wstring folder;  // the report folder, trailing backslash
  std::wstring folder_name;
  std::string report;   // report.txt
};

// Results go out through run because the ASSERT macros need a function returning void. They leave
// only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
void RunCrashingChild(kvtest::TempDataRoot& root, const wchar_t* child, CrashRun* run) {
  const std::wstring attachment = root.Sub(L"attach.txt");
  ASSERT_TRUE(kvtest::WriteFileBytes(attachment, "attached text"));
  const std::wstring output = root.Sub(L"child.txt");
  kvtest::ChildProcess process;
  // The attachment path travels as the child's argument, where ArmLikeTheHall picks it up; the
  // child's output goes to a file that is read once it has ended.
  ASSERT_TRUE(kvtest::StartTestChild(process, child, attachment, output));
  ASSERT_TRUE(process.Wait(60000, &run->exit_code));
  run->output = kvtest::ReadFileBytes(output);
  std::vector<std::wstring> folders =
      kvtest::FindNames(DumpReport::GetDumpFolder() + L"*", kvtest::Entries::kFolders);
  // Each test has its own data root, so exactly one folder must be there, and it is the one from
  // this crash.
  ASSERT_EQ(folders.size(), 1u) << run->output;
  run->folder_name = folders[0];
  run->folder = DumpReport::GetDumpFolder() + folders[0] + L"\\";
  run->report = kvtest::ReadFileBytes(run->folder + L"report.txt");
}

void ExpectDump(const CrashRun& run) {
  std::string dump = kvtest::ReadFileBytes(run.folder + L"Korvane.dmp");
  ASSERT_GT(dump.size(), 32u);
  // A minidump file opens with these four letters.
  EXPECT_EQ(dump.substr(0, 4), "MDMP");
  EXPECT_TRUE(Contains(run.report, "name=Korvane\r\n")) << run.report;
  EXPECT_TRUE(Contains(run.report, "version=5.0.2.24\r\n"));
  EXPECT_TRUE(Contains(run.report, "TzGame.exe=5.0.2.24\r\n"));
  EXPECT_TRUE(Contains(run.report, "tzuid=123456\r\n"));
  EXPECT_TRUE(Contains(run.report, "token=***\r\n"));
  EXPECT_FALSE(Contains(run.report, "must-not-show"));
  EXPECT_TRUE(Contains(run.report, "files\\attach.txt\r\n"));
  EXPECT_FALSE(Contains(run.report, "files\\2_attach.txt"));  // added twice, copied once
  EXPECT_EQ(kvtest::ReadFileBytes(run.folder + L"files\\attach.txt"), "attached text");
  // The log's tail goes with the report.
  const std::vector<std::wstring> logs = kvtest::FindNames(run.folder + L"files\\kvlog_*.log");
  // Must stop the function here, since logs[0] is used next.
  ASSERT_FALSE(logs.empty());
  const std::string log_copy = kvtest::ReadFileBytes(run.folder + L"files\\" + logs[0]);
  EXPECT_TRUE(Contains(log_copy, "child armed"));
}

TEST(DumpReportTest, CrashWritesTheDumpAndRunsTheCallback) {
  kvtest::TempDataRoot root;
  CrashRun run;
  ASSERT_NO_FATAL_FAILURE(RunCrashingChild(root, L"DumpCrash", &run));
  EXPECT_EQ(run.exit_code & 0xFF, 0x05u);  // the low byte of C0000005 under Wine
  ASSERT_NO_FATAL_FAILURE(ExpectDump(run));
  EXPECT_EQ(run.folder_name.compare(0, 8, L"Korvane_"), 0);
  EXPECT_TRUE(Contains(run.report, "code=0xC0000005\r\n")) << run.report;
  EXPECT_TRUE(Contains(run.report, "phase=running\r\n"));
  EXPECT_TRUE(Contains(run.report, "callback=done\r\n"));
  EXPECT_TRUE(Contains(run.output, "crash callback ran")) << run.output;
  // The event was reported from inside the callback, so finding it shows that it reached the disk
  // before the process died.
  EXPECT_TRUE(Contains(AllReportLines(root.path()), "\"key\":\"crash/tzgame/self\""));
}

TEST(DumpReportTest, CrashDuringShutdownSkipsTheCallback) {
  kvtest::TempDataRoot root;
  CrashRun run;
  ASSERT_NO_FATAL_FAILURE(RunCrashingChild(root, L"DumpCrashAtExit", &run));
  EXPECT_EQ(run.exit_code & 0xFF, 0x05u);
  ASSERT_NO_FATAL_FAILURE(ExpectDump(run));
  EXPECT_EQ(run.folder_name.substr(run.folder_name.size() - 5), L"_exit");
  EXPECT_TRUE(Contains(run.report, "phase=exit\r\n")) << run.report;
  // Looks for the start of the line only, so that no callback state at all may be reported.
  EXPECT_FALSE(Contains(run.report, "callback="));
  EXPECT_FALSE(Contains(run.output, "crash callback ran"));
}

TEST(DumpReportTest, UncaughtThrowIsReported) {
  kvtest::TempDataRoot root;
  CrashRun run;
  ASSERT_NO_FATAL_FAILURE(RunCrashingChild(root, L"DumpUncaughtThrow", &run));
  EXPECT_EQ(run.exit_code & 0xFF, 3u);  // the low byte of E0000003 under Wine
  ASSERT_NO_FATAL_FAILURE(ExpectDump(run));
  EXPECT_TRUE(Contains(run.report, "code=0xE0000003\r\n")) << run.report;
  EXPECT_TRUE(Contains(run.output, "crash callback ran"));
}

// A thread that has run out of stack has little left to run a handler on, yet this case demands
// the same dump, attachments and callback as the plain crash.
TEST(DumpReportTest, StackOverflowIsReportedFromTheReportingThread) {
  kvtest::TempDataRoot root;
  CrashRun run;
  ASSERT_NO_FATAL_FAILURE(RunCrashingChild(root, L"DumpStackOverflow", &run));
  EXPECT_EQ(run.exit_code & 0xFF, 0xFDu);  // the low byte of C00000FD
  ASSERT_NO_FATAL_FAILURE(ExpectDump(run));
  EXPECT_TRUE(Contains(run.report, "code=0xC00000FD\r\n")) << run.report;
  EXPECT_TRUE(Contains(run.output, "crash callback ran"));
}

// Serves as a recognisable address in the filter slot; it is compared, and would pass an exception
// on if it were ever called.
LONG WINAPI MarkerFilter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

TEST(DumpReportTest, DestroyingTheReporterRestoresThePreviousFilter) {
  kvtest::TempDataRoot root;
  // Setting a filter returns the one before it, and that is how the test reads the current one.
  // The original is kept to be put back at the end.
  LPTOP_LEVEL_EXCEPTION_FILTER original = SetUnhandledExceptionFilter(&MarkerFilter);
  {
    DumpReport reporter;
    ASSERT_TRUE(reporter.InitDumpReport(L"1.0", 0));
    // A second call that saved the previous filter again would save the reporter's own, and the
    // last filter check below would fail.
    ASSERT_TRUE(reporter.InitDumpReport(L"1.1", 5));  // again: settings only
    LPTOP_LEVEL_EXCEPTION_FILTER armed = SetUnhandledExceptionFilter(&MarkerFilter);
    EXPECT_NE(armed, &MarkerFilter);
    // Puts the reporter's filter back at once, so the destructor runs with the state it would
    // normally find.
    SetUnhandledExceptionFilter(armed);
  }
  // Does two things: it restores the filter from before the test and shows that the destructor had
  // put MarkerFilter back.
  EXPECT_EQ(SetUnhandledExceptionFilter(original), &MarkerFilter);
  EXPECT_EQ(DumpReport::GetDumpFolder(), root.Sub(L"dump\\"));
}

}  // namespace
