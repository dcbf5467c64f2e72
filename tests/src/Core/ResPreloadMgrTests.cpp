#include "ResPreloadMgr.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CoreFixtures.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "QnPath.h"
#include "TempDataRoot.h"
#include "UiPump.h"
#include "gtest/gtest.h"

namespace {

// Prepends the declaration that makes a body a complete UTF-8 document. The "not xml" and "empty"
// rows below leave it out on purpose.
std::string Xml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + body;
}

using coretest::LogLines;

// A temporary data root with the two places the list is read from, the
// side-program log the stand-in downloader writes to, and a bound UI thread
// for the timers.
class ResPreloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EventGlobal::initEvent(0));
    side_log_ = root_.Sub(L"side.log");
    // The child inherits this process's environment, so the variable has to be set before the
    // first launch.
    ASSERT_TRUE(SetEnvironmentVariableW(L"KV_SIDE_LOG", side_log_.c_str()));
  }
  void TearDown() override {
    ResPreloadMgr::SetStartPeriodForTesting(0);
    ResPreloadMgr::SetProgramForTesting(L"");
    SetEnvironmentVariableW(L"KV_SIDE_LOG", nullptr);
    EXPECT_TRUE(EventGlobal::uninitEvent(0));
  }

  // An ASSERT in this helper leaves only the helper: the test is marked as failed but its body
  // goes on.
  static void PutConfig(const std::string& body) {
    ASSERT_TRUE(
        kvtest::WriteFileBytes(KVBASE::QnPath::getTzGameConfigPathEx(L"respreload.xml"), body));
  }
  static void PutRes(const std::string& body) {
    ASSERT_TRUE(kvtest::WriteFileBytes(
        KVBASE::QnPath::getTzGameResPathEx(L"layout\\config\\respreload.xml"), body));
  }
  std::string SideLog() const { return kvtest::ReadFileBytes(side_log_); }
  // Waits for the downloader's line and answers its command line.
  std::string WaitForLaunch() {
    // Waiting for the line end, not just for some text, keeps a half-written line from being read.
    // The result is ignored, because a timeout shows up in the tag check below.
    kvtest::PumpUntil([&] { return SideLog().find('\n') != std::string::npos; }, 10000);
    std::string log = SideLog();
    const std::string tag = "ZeVeruvudaru\t";
    if (log.rfind(tag, 0) != 0) return "(no launch) " + log;
    // The leading blank stays, so the answer compares directly with BuildCommandLine: a log of
    // tag, " --id=a" and a line end answers " --id=a". Without a line end, npos minus the tag
    // length is still huge and substr takes the rest.
    return log.substr(tag.size(), log.find('\n') - tag.size());
  }

  kvtest::TempDataRoot root_;
  std::wstring side_log_;
};

TEST(ResPreloadMgrClass, AnswersItsClassInformationAndStartsIdle) {
  ResPreloadMgr mgr;
  EXPECT_STREQ(L"ResPreloadMgr", mgr.V_GetClassName());
  EXPECT_EQ(136, mgr.V_GetClassType());
  // IsClass disregards case and also answers for the base name in the next check.
  EXPECT_TRUE(mgr.IsClass(L"respreloadmgr"));
  EXPECT_TRUE(mgr.IsClass(L"DMBase"));
  EXPECT_FALSE(mgr.IsLoaded());
  EXPECT_EQ(0, mgr.GetDelay());
  EXPECT_EQ(L"20000", mgr.GetMaxIdle());
  EXPECT_TRUE(mgr.GetIds().empty());
  // The idle argument is there even without ids, and the text starts with a blank so that it can
  // follow a program path.
  EXPECT_EQ(L" --maxidle=20000", mgr.BuildCommandLine());
}

// Refusing the blank is what keeps "a --id=b" from turning into a second argument. Letters outside
// ASCII are refused as well, so being a letter is not enough.
TEST(ResPreloadMgrClass, OnlyPlainTextsMayGoOntoTheCommandLine) {
  struct Row {
    const wchar_t* text;
    bool safe;
  } rows[] = {
      {L"a", true},          {L"Res_01-x.y", true},  {L"5000", true},       {L"", false},
      {L"a b", false},       {L"a\"b", false},       {L"a --id=b", false},  {L"a&b", false},
      {L"a|b", false},       {L"a\tb", false},       {L"a\nb", false},      {L"..\\x", false},
      {L"a/b", false},       {L"\u00e9t\u00e9", false}, {L"\u7f51", false}, {L"a;b", false},
  };
  for (const Row& r : rows) EXPECT_EQ(r.safe, ResPreloadMgr::IsSafeArgument(r.text)) << r.text;
}

TEST_F(ResPreloadTest, LoadReadsTheListAndSkipsUnsafeOrEmptyIds) {
  LogLines log;
  // Of the first block only "a" and "b" survive: the others have no id, an empty id, a blank or
  // quotes in it, or a different element name. The single-quoted attribute lets the id carry
  // double quotes. The second resources element is not read.
  PutRes(Xml("<root><resources Downloader_idle=\"5000\" delay=\"250\">"
             "<item id=\"a\"/><item/><item id=\"\"/><item id=\"b c\"/>"
             "<item id='x\" --evil=\"1'/><item id=\"b\"/><other id=\"z\"/>"
             "</resources><resources><item id=\"second\"/></resources></root>"));
  ResPreloadMgr mgr;
  ASSERT_TRUE(mgr.Load());
  EXPECT_EQ((std::vector<std::wstring>{L"a", L"b"}), mgr.GetIds());
  EXPECT_EQ(250, mgr.GetDelay());
  EXPECT_EQ(L"5000", mgr.GetMaxIdle());
  EXPECT_EQ(L" --id=a --id=b --maxidle=5000", mgr.BuildCommandLine());
  EXPECT_TRUE(log.Has(L"skipped the id \"b c\""));
  EXPECT_TRUE(log.Has(L"--evil"));
  EXPECT_FALSE(mgr.IsLoaded());  // Load reads; Start marks the list as loaded
}

// Both files exist here, and the result holds one id, so the lists are not merged.
TEST_F(ResPreloadTest, TheConfigurationFolderCopyComesFirst) {
  PutRes(Xml("<root><resources><item id=\"from_res\"/></resources></root>"));
  PutConfig(Xml("<root><resources><item id=\"from_config\"/></resources></root>"));
  ResPreloadMgr mgr;
  ASSERT_TRUE(mgr.Load());
  EXPECT_EQ((std::vector<std::wstring>{L"from_config"}), mgr.GetIds());
}

TEST_F(ResPreloadTest, BrokenListsLoadNothing) {
  struct Row {
    const char* name;
    std::string body;
  } rows[] = {
      {"not xml", "<root><resources>"},
      {"no root", Xml("<top><resources/></top>")},
      {"no resources", Xml("<root><item id=\"a\"/></root>")},
      {"empty", ""},
  };
  {
    // Has to run before the loop, whose first PutRes creates the file.
    ResPreloadMgr mgr;
    EXPECT_FALSE(mgr.Load()) << "no file at all";
  }
  for (const Row& r : rows) {
    PutRes(r.body);
    ResPreloadMgr mgr;
    EXPECT_FALSE(mgr.Load()) << r.name;
    EXPECT_TRUE(mgr.GetIds().empty()) << r.name;
    EXPECT_FALSE(mgr.Start()) << r.name;
    EXPECT_FALSE(mgr.IsLoaded()) << r.name;
  }
  EXPECT_EQ("", SideLog());
}

// A refused attribute doesn't make Load fail: the idle value stays at 20000, and both "x" and "-5"
// give a delay of 0.
TEST_F(ResPreloadTest, UnsafeOrEmptyIdleValuesKeepTheDefaultAndBadDelaysReadAsZero) {
  LogLines log;
  struct Row {
    const char* attrs;
    const wchar_t* idle;
    int delay;
  } rows[] = {
      {"Downloader_idle=\"\" delay=\"x\"", L"20000", 0},
      {"Downloader_idle=\"1 --id=x\"", L"20000", 0},
      {"delay=\"-5\"", L"20000", 0},
      {"Downloader_idle=\"30000\" delay=\"10000\"", L"30000", 10000},
  };
  for (const Row& r : rows) {
    PutRes(Xml(std::string("<root><resources ") + r.attrs + "/></root>"));
    ResPreloadMgr mgr;
    ASSERT_TRUE(mgr.Load()) << r.attrs;
    EXPECT_EQ(r.idle, mgr.GetMaxIdle()) << r.attrs;
    EXPECT_EQ(r.delay, mgr.GetDelay()) << r.attrs;
  }
  EXPECT_TRUE(log.Has(L"Downloader_idle \"1 --id=x\" ignored"));
}

TEST_F(ResPreloadTest, LaunchStartsTheDownloaderOnceWithItsCommandLine) {
  PutRes(Xml("<root><resources Downloader_idle=\"5000\"><item id=\"a\"/><item id=\"b\"/>"
             "</resources></root>"));
  ResPreloadMgr mgr;
  ASSERT_TRUE(mgr.Load());
  ASSERT_TRUE(mgr.Launch());
  EXPECT_EQ(" --id=a --id=b --maxidle=5000", WaitForLaunch());
  EXPECT_TRUE(mgr.IsLaunched());
  // One start per run, also when called again directly.
  EXPECT_FALSE(mgr.Launch());
  // A predicate that is never true makes this a fixed wait of 100 ms, time for an unwanted second
  // process to write its line.
  kvtest::PumpUntil([] { return false; }, 100);
  std::string log = SideLog();
  EXPECT_EQ(1u, static_cast<size_t>(std::count(log.begin(), log.end(), '\n'))) << log;
}

TEST_F(ResPreloadTest, ResourcesWithoutItemsStillStartTheDownloader) {
  PutRes(Xml("<root><resources/></root>"));
  // With a 10 ms period the start timer fires during WaitForLaunch. It runs the load and, as the
  // list has no delay, the launch follows without a second timer.
  ResPreloadMgr::SetStartPeriodForTesting(10);
  ResPreloadMgr mgr;
  EXPECT_TRUE(mgr.StartDelayed());
  EXPECT_TRUE(mgr.IsStartTimerRunning());
  EXPECT_EQ(" --maxidle=20000", WaitForLaunch());
  EXPECT_TRUE(mgr.IsLoaded());
  EXPECT_TRUE(mgr.IsLaunched());
  EXPECT_FALSE(mgr.IsStartTimerRunning());
  // Loaded: a second start answers true and starts nothing more.
  EXPECT_TRUE(mgr.Start());
  kvtest::PumpUntil([] { return false; }, 100);
  std::string log = SideLog();
  EXPECT_EQ(1u, static_cast<size_t>(std::count(log.begin(), log.end(), '\n'))) << log;
}

TEST_F(ResPreloadTest, ADelayArmsTheLaunchTimerAfterTheStartTimer) {
  PutRes(Xml("<root><resources delay=\"300\"><item id=\"late\"/></resources></root>"));
  ResPreloadMgr::SetStartPeriodForTesting(10);
  ResPreloadMgr mgr;
  mgr.StartDelayed();
  ASSERT_TRUE(kvtest::PumpUntil([&] { return mgr.IsLoaded(); }, 15000));
  // Taken once the pump has noticed the load, slightly after the 300 ms timer was armed. The check
  // below therefore asks for only 250 ms. The unsigned subtraction stays right when the tick count
  // wraps.
  DWORD loaded_at = GetTickCount();
  EXPECT_TRUE(mgr.IsLaunchTimerRunning());
  EXPECT_FALSE(mgr.IsLaunched());
  EXPECT_EQ(" --id=late --maxidle=20000", WaitForLaunch());
  EXPECT_GE(GetTickCount() - loaded_at, 250u);
  EXPECT_FALSE(mgr.IsLaunchTimerRunning());
}

TEST_F(ResPreloadTest, StoppingTheTimersBeforeTheyFireStartsNothing) {
  PutRes(Xml("<root><resources delay=\"50\"><item id=\"a\"/></resources></root>"));
  ResPreloadMgr::SetStartPeriodForTesting(30);
  {
    // Shut down while the start timer runs.
    ResPreloadMgr mgr;
    mgr.StartDelayed();
    mgr.StartDelayed();  // restarting keeps a single pending start
    EXPECT_TRUE(mgr.StopTimers());
    EXPECT_FALSE(mgr.IsStartTimerRunning());
    // Four times the 30 ms period, so a start timer that survived StopTimers would have fired by
    // now.
    kvtest::PumpUntil([] { return false; }, 120);
    EXPECT_FALSE(mgr.IsLoaded());
  }
  {
    // Shut down while the launch timer runs.
    ResPreloadMgr mgr;
    // Start loads at once, and the delay of 50 makes it arm the launch timer instead of launching.
    // The wait of 150 ms below is three times that delay.
    ASSERT_TRUE(mgr.Start());
    EXPECT_TRUE(mgr.IsLaunchTimerRunning());
    EXPECT_TRUE(mgr.StopTimers());
    kvtest::PumpUntil([] { return false; }, 150);
    EXPECT_FALSE(mgr.IsLaunched());
  }
  {
    // A manager that goes away with its timers pending is never called.
    ResPreloadMgr mgr;
    mgr.StartDelayed();
  }
  kvtest::PumpUntil([] { return false; }, 120);
  EXPECT_EQ("", SideLog());
}

TEST_F(ResPreloadTest, ADownloaderThatDoesNotStartIsNotRetried) {
  PutRes(Xml("<root><resources><item id=\"a\"/></resources></root>"));
  LogLines log;
  ResPreloadMgr::SetProgramForTesting(root_.Sub(L"player\\missing.exe"));
  ResPreloadMgr mgr;
  bool started = mgr.Start();
  ResPreloadMgr::SetProgramForTesting(L"");
  EXPECT_TRUE(started);  // the list was loaded
  EXPECT_FALSE(mgr.IsLaunched());
  EXPECT_TRUE(log.Has(L"did not start"));
  EXPECT_TRUE(mgr.Start());  // loaded already: nothing is tried again
  kvtest::PumpUntil([] { return false; }, 100);
  EXPECT_EQ("", SideLog());
}

TEST_F(ResPreloadTest, TheShippedListIsSafeAndReadable) {
  const std::string shipped =
      kvtest::ReadFileBytes(kvtest::BinDir() + L"KvRes\\layout\\config\\respreload.xml");
  ASSERT_FALSE(shipped.empty());
  // No configuration copy is written, so Load reads exactly these bytes.
  PutRes(shipped);
  LogLines log;
  ResPreloadMgr mgr;
  ASSERT_TRUE(mgr.Load());
  EXPECT_FALSE(mgr.GetIds().empty());
  // A skipped id would only shorten the list, so the log is the place where it shows.
  EXPECT_FALSE(log.Has(L"skipped"));
  for (const std::wstring& id : mgr.GetIds()) EXPECT_TRUE(ResPreloadMgr::IsSafeArgument(id));
}

}  // namespace
