/*
 * Checks that reported events reach both a local file of JSON lines and a report URL, with a
 * loopback HTTP server standing at the other end. A test sets up a reporter, posts events and
 * calls StopSync, which waits a bounded time for delivery; then it compares LocalEvents with what
 * the Collector received. Server handlers run on their own threads, so they hand events over
 * through the Collector's lock. Other cases cover refused calls, many threads at once, a dead port
 * and a stalled server, and SimpleReport, which works without a session or a stop.
 */
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>


#include "JSObject.h"
#include "Log.h"
#include "LoopbackServer.h"
#include "MxrDataReport.h"
#include "SimpleReport.h"
#include "TempDataRoot.h"
#include "TestText.h"
#include "gtest/gtest.h"

namespace {

using kvtest::ExeBaseName;
using kvtest::Utf8;



// Parses one JSON object per line and skips empty lines. A line that doesn't parse fails the test
// and is left out, so later count checks also come up short.
std::vector<JSObject> JsonLines(const std::string& text) {
  std::vector<JSObject> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    JSObject j;
    const bool ok = j.jsonParse(line);
    EXPECT_TRUE(ok) << line;
    if (ok) out.push_back(j);
  }
  return out;
}

// Reads the whole local file in the order it was written. The tests compare exact counts, so they
// rely on that file starting out empty.
std::vector<JSObject> LocalEvents() { return JsonLines(kvtest::ReadFileBytes(MxrDataReport::GetLocalReportFile())); }

// Collects what the report URL receives.
class Collector {
 public:
  void Add(const JSObject& j) {
    // Called from the server's handler threads while the test thread may be waiting or reading, so
    // each access to events_ goes through this lock.
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(j);
    changed_.notify_all();
  }
  // Waits until at least n events are in, or ms milliseconds have passed, and returns whether the
  // count was reached. The condition is tested before the first wait, so events that came earlier
  // count at once, and a stray wake-up does no harm.
  bool WaitFor(size_t n, int ms) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return events_.size() >= n; });
  }
  // Hands out a copy made under the lock, so the caller can index it while more requests arrive.
  std::vector<JSObject> events() {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<JSObject> events_;
};

class MxrDataReportTest : public ::testing::Test {
 protected:
  void SetUp() override { Log::ResetForTesting(); }
  void TearDown() override {
    Log::ResetForTesting();
    // Must happen before the members go. The handlers capture this, and received_ and
    // content_type_ are declared after server_, so they are destroyed before it; a late request
    // would write into dead objects.
    server_.Stop();
  }

  // A report URL on the loopback server: POST bodies are JSON lines, GET
  // requests carry the fields in the query.
  void StartServer() {
    // Both routes are registered before Start, so the first request already finds them. A body
    // line that doesn't parse is dropped silently here, and only the tests' count checks reveal
    // it.
    server_.server().Post("/report", [this](const httplib::Request& req, httplib::Response& res) {
      std::istringstream in(req.body);
      std::string line;
      while (std::getline(in, line)) {
        JSObject j;
        if (!line.empty() && j.jsonParse(line)) received_.Add(j);
      }
      // Written on a server thread without a lock. Tests should read it only after StopSync has
      // reported success, when the request has been answered.
      content_type_ = req.get_header_value("Content-Type");
      res.set_content("ok", "text/plain");
    });
    server_.server().Get("/report", [this](const httplib::Request& req, httplib::Response& res) {
      JSObject j;
      // Query fields have no types, so all of them are stored as strings: a value of 7 is compared
      // as "7" in the GET test.
      for (const auto& p : req.params) j[p.first].setString(p.second);
      received_.Add(j);
      res.set_content("ok", "text/plain");
    });
    // An ASSERT in a helper returns from the helper only. The test goes on, but is already marked
    // as failed.
    ASSERT_TRUE(server_.Start());
  }

  // Appends the given lines to a [report] section, so each must bring its own line end. Tests call
  // this before they create the reporter.
  void UseConfig(const std::string& report_section) {
    std::wstring cfg = root_.Sub(L"kvlog.cfg");
    ASSERT_TRUE(kvtest::WriteFileBytes(cfg, "[log]\r\nfile=test.log\r\n[report]\r\n" + report_section));
    ASSERT_TRUE(Log::InitLog(cfg.c_str()));
  }

  static void InitHallReporter(MxrDataReport& r) {
    // These arguments come back in the events: tzgame as product, pas as app, oem7 as cha. The
    // version is found in the session data as ive.
    ASSERT_TRUE(r.Init(L"tzgame", L"5.0.2.24", L"pas", L"oem7", nullptr));
    // 0xFFFF sets the low 16 channel bits. Tests that leave it so get their events in the local
    // file and, once a URL is set, on the network too.
    r.SetReportChannel(0xFFFF);
  }

  kvtest::TempDataRoot root_;
  kvtest::LoopbackServer server_;
  Collector received_;
  std::string content_type_;
};

TEST_F(MxrDataReportTest, EventsAreJsonLinesInTheLocalFile) {
  MxrDataReport r;
  InitHallReporter(r);
  // The first four arguments surface as pas, tzuid, rso and sco.
  ASSERT_TRUE(r.InitSession(L"bob", L"123456", L"from_tzgame", L"sub", nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr));
  ASSERT_TRUE(r.Start());
  EXPECT_TRUE(r.PostEvent(L"click/lby_cb/a", L"点击/客户端"));
  EXPECT_TRUE(r.PostEvent(std::wstring(L"time/ClientInit/UILoad"), std::wstring(L"耗时"), 1234ULL));

  MxrSessionData s = r.GetSessionData();
  // The session id is 32 lower-case hex digits with no dashes or braces.
  EXPECT_TRUE(std::regex_match(Utf8(s.session_id), std::regex("^[0-9a-f]{32}$"))) << Utf8(s.session_id);
  EXPECT_EQ(s.pas, L"bob");
  EXPECT_EQ(s.tzuid, L"123456");
  EXPECT_EQ(s.rso, L"from_tzgame");
  EXPECT_EQ(s.sco, L"sub");
  // These two were given to Init, not to InitSession; the session data joins both sources.
  EXPECT_EQ(s.cha, L"oem7");
  EXPECT_EQ(s.ive, L"5.0.2.24");
  EXPECT_FALSE(s.os.empty());
  EXPECT_TRUE(std::regex_match(Utf8(s.sre), std::regex("^\\d+x\\d+$")));
  EXPECT_TRUE(r.StopSync());

  std::vector<JSObject> events = LocalEvents();
  // Two posts make four events, because Start and StopSync add session/start and session/stop
  // around them.
  ASSERT_EQ(events.size(), 4u);
  const char* keys[] = {"session/start", "click/lby_cb/a", "time/ClientInit/UILoad", "session/stop"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i]["key"].toString(), keys[i]);
    EXPECT_EQ(events[i]["session"].toString(), Utf8(s.session_id));
    // Numbering starts at 1 and includes the session events, so index 0 carries seq 1 and the stop
    // carries 4.
    EXPECT_EQ(events[i]["seq"].toUInt64(), i + 1);
    // Easy to mix up: the field pas holds the first argument of InitSession, while app holds the
    // third argument of Init, whose text here happens to be "pas".
    EXPECT_EQ(events[i]["pas"].toString(), "bob");
    EXPECT_EQ(events[i]["product"].toString(), "tzgame");
    EXPECT_EQ(events[i]["app"].toString(), "pas");
    EXPECT_EQ(events[i]["pid"].toUInt64(), GetCurrentProcessId());
    EXPECT_TRUE(std::regex_match(events[i]["time"].toString(),
                                 std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$)")));
  }
  EXPECT_EQ(events[1]["label"].toString(), Utf8(L"点击/客户端"));
  // An event posted without a number has no value member at all, rather than a 0.
  EXPECT_FALSE(events[1].hasMember("value"));
  EXPECT_EQ(events[2]["value"].toUInt64(), 1234u);
}

TEST_F(MxrDataReportTest, SessionsAndBadCalls) {
  MxrDataReport r;
  // Order matters: before a successful Init neither InitSession nor Start works, and Init itself
  // needs a product name.
  EXPECT_FALSE(r.InitSession(L"a", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr));
  EXPECT_FALSE(r.Start());
  EXPECT_FALSE(r.Init(nullptr, L"1", nullptr, nullptr, nullptr));
  EXPECT_FALSE(r.GetSessionData().session_id.empty());  // there is always an id to hand out
  InitHallReporter(r);
  std::wstring first = r.GetSessionData().session_id;
  ASSERT_TRUE(r.InitSession(L"u", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr));
  // InitSession begins a new session, so the id handed out before it is replaced.
  EXPECT_NE(r.GetSessionData().session_id, first);
  EXPECT_FALSE(r.PostEvent(L"", L"no key"));
  // The cast picks the pointer overload; a bare nullptr would fit the std::wstring one as well.
  EXPECT_FALSE(r.PostEvent(static_cast<const wchar_t*>(nullptr), L"null key"));
  EXPECT_TRUE(r.PostEvent(L"click/x", nullptr));
  EXPECT_TRUE(r.PostEvent(L"click/secret", L"url=http://a/?ticket=abc&x=1"));
  // No network channel: nothing is written anywhere, so the post fails.
  r.SetReportChannel(0);
  EXPECT_FALSE(r.PostEvent(L"click/none", L""));
  EXPECT_TRUE(r.StopSync());

  std::vector<JSObject> events = LocalEvents();
  // Only the two accepted posts are there. Start never succeeded, so StopSync adds no
  // session/stop.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["label"].toString(), "");
  // Labels pass through the same masking as log lines, in the local file too.
  EXPECT_EQ(events[1]["label"].toString(), "url=http://a/?ticket=***&x=1");
}

TEST_F(MxrDataReportTest, ManyThreadsWriteEveryEvent) {
  MxrDataReport r;
  InitHallReporter(r);
  constexpr int kThreads = 8;
  constexpr int kEvents = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&r, t] {
      for (int n = 0; n < kEvents; ++n) {
        // The key names the thread and the value is the loop counter, so each of the 8 x 250
        // events has a pair of its own.
        r.PostEvent(L"click/thread/" + std::to_wstring(t), std::to_wstring(n), static_cast<unsigned long long>(n));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_TRUE(r.StopSync());

  std::vector<JSObject> events = LocalEvents();
  ASSERT_EQ(events.size(), static_cast<size_t>(kThreads * kEvents));
  std::set<uint64_t> seqs;
  std::set<std::pair<std::string, uint64_t>> seen;
  for (const auto& e : events) {
    seqs.insert(e["seq"].toUInt64());
    seen.insert({e["key"].toString(), e["value"].toUInt64()});
  }
  // 2000 different numbers whose highest is 2000 leave no gap when counting starts at 1. rbegin
  // can be read because the ASSERT above ruled out an empty list.
  EXPECT_EQ(seqs.size(), events.size());
  EXPECT_EQ(*seqs.rbegin(), static_cast<uint64_t>(kThreads * kEvents));
  EXPECT_EQ(seen.size(), events.size());
}

TEST_F(MxrDataReportTest, ReportUrlReceivesTheEventsAsJsonLines) {
  StartServer();
  UseConfig("url=" + server_.Url("/report") + "\r\n");
  MxrDataReport r;
  InitHallReporter(r);
  ASSERT_TRUE(r.InitSession(L"bob", L"9", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr));
  ASSERT_TRUE(r.Start());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(r.PostEvent(L"click/n/" + std::to_wstring(i), L"标签"));
  EXPECT_TRUE(r.PostEvent(L"time/ClientInit/SDKStart", L"耗时", 42ULL));
  // True means everything was delivered, so the collector can be read at once without WaitFor.
  EXPECT_TRUE(r.StopSync());

  std::vector<JSObject> got = received_.events();
  ASSERT_EQ(got.size(), 8u);  // start, 5 clicks, 1 timing, stop
  EXPECT_EQ(got.front()["key"].toString(), "session/start");
  EXPECT_EQ(got[1]["key"].toString(), "click/n/0");
  EXPECT_EQ(got[1]["label"].toString(), Utf8(L"标签"));
  // The start is at 0 and the clicks at 1 to 5, which puts the timing at 6 and the stop at 7.
  // Delivery keeps the order of posting.
  EXPECT_EQ(got[6]["value"].toUInt64(), 42u);
  EXPECT_EQ(got.back()["key"].toString(), "session/stop");
  EXPECT_EQ(content_type_, "application/x-ndjson; charset=utf-8");
  EXPECT_EQ(LocalEvents().size(), 8u);  // and the local copy
}

TEST_F(MxrDataReportTest, GetSendsTheFieldsInTheQuery) {
  StartServer();
  MxrDataReport r;
  InitHallReporter(r);
  // The second argument selects GET. The URL already has a query, so the fields must be added to
  // src=test rather than replace it.
  r.SetReportUrl(server_.UrlW("/report?src=test"), true);
  // The & in the key and the + and = in the label would be torn apart or turned into blanks by the
  // server unless they are percent-encoded.
  EXPECT_TRUE(r.PostEvent(L"click/a&b", L"点击 1+1=2"));
  EXPECT_TRUE(r.PostEvent(L"time/x", L"t", 7ULL));
  EXPECT_TRUE(r.StopSync());
  std::vector<JSObject> got = received_.events();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["src"].toString(), "test");
  EXPECT_EQ(got[0]["key"].toString(), "click/a&b");
  EXPECT_EQ(got[0]["label"].toString(), Utf8(L"点击 1+1=2"));
  EXPECT_EQ(got[0]["cha"].toString(), "oem7");
  EXPECT_EQ(got[1]["value"].toString(), "7");
}

std::mutex g_log_lock;
std::vector<std::wstring> g_log_lines;
// The hook is a plain function pointer and can't capture anything, hence the globals. Null becomes
// an empty string, since building a std::wstring from null is undefined.
void CaptureLog(const wchar_t* text) {
  std::lock_guard<std::mutex> hold(g_log_lock);
  g_log_lines.push_back(text ? text : L"");
}

TEST_F(MxrDataReportTest, RefusedUrlNeverBlocksPostingAndIsLogged) {
  // A port nobody listens on: bind one, then let it go.
  int port;
  {
    kvtest::LoopbackServer gone;
    ASSERT_TRUE(gone.Start());
    port = gone.port();
  }
  g_log_lines.clear();
  MxrDataReport r;
  r.SetLogImplFunc(&CaptureLog);
  InitHallReporter(r);
  r.SetReportUrl(L"http://127.0.0.1:" + std::to_wstring(port) + L"/report?ticket=SECRET");
  auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(r.PostEvent(L"click/r", L""));
  // Posting may only queue the event. If it waited for the connection, twenty refused attempts
  // could exceed the half second.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(500));
  EXPECT_FALSE(r.StopSync());  // not everything got there
  // The local copy doesn't depend on the network: all 20 events are there although the URL refused
  // them.
  EXPECT_EQ(LocalEvents().size(), 20u);

  std::lock_guard<std::mutex> hold(g_log_lock);
  bool failure_logged = false;
  // The loop doesn't stop at the first match, because each captured line has to be checked for the
  // ticket as well.
  for (const auto& line : g_log_lines) {
    if (line.find(L"[datareport] report to") != std::wstring::npos) failure_logged = true;
    EXPECT_EQ(line.find(L"SECRET"), std::wstring::npos) << Utf8(line);
  }
  EXPECT_TRUE(failure_logged);
}

TEST_F(MxrDataReportTest, StopSyncIsBoundedWhenTheServerStalls) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  server_.server().Post("/slow", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock<std::mutex> hold(m);
    // Holds the answer back until release is set. The five-second cap lets the handler end even if
    // the test leaves early.
    cv.wait_for(hold, std::chrono::seconds(5), [&] { return release; });
    res.set_content("late", "text/plain");
  });
  ASSERT_TRUE(server_.Start());
  // A request's own time-out, short or far longer than the stop's: the stop
  // cancels the request in flight once its time is up.
  for (const char* timeout : {"300", "60000"}) {
    SCOPED_TRACE(timeout);
    // The stop gets 100 ms. With a request time-out of 60000 ms, the bound of 1500 ms below can
    // hold only if StopSync gives up on the running request.
    UseConfig("url=" + server_.Url("/slow") + "\r\ntimeout_ms=" + timeout + "\r\nstop_timeout_ms=100\r\n");
    MxrDataReport r;
    InitHallReporter(r);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(r.PostEvent(L"click/slow", L""));
    auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(r.StopSync());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1500));
  }
  {
    std::lock_guard<std::mutex> hold(m);
    release = true;
  }
  // Wakes the stalled handlers so that they finish now. The server is stopped inside the test
  // because the handler refers to m, cv and release, which die at its end.
  cv.notify_all();
  server_.Stop();
}

TEST_F(MxrDataReportTest, ChannelBitsChooseWhereEventsGo) {
  StartServer();
  MxrDataReport r;
  InitHallReporter(r);
  r.SetReportUrl(server_.UrlW("/report"));
  r.SetReportChannel(MxrDataReport::CHANNEL_NETWORK);
  // The channels are those set at the time of the post: switching to the local file right
  // afterwards must not keep this event from the network.
  EXPECT_TRUE(r.PostEvent(L"click/net-only", L""));
  r.SetReportChannel(MxrDataReport::CHANNEL_LOCAL_FILE);
  EXPECT_TRUE(r.PostEvent(L"click/file-only", L""));
  EXPECT_TRUE(r.StopSync());
  std::vector<JSObject> local = LocalEvents();
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0]["key"].toString(), "click/file-only");
  std::vector<JSObject> got = received_.events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["key"].toString(), "click/net-only");

  // After StopSync the reporter still works and starts sending again.
  r.SetReportChannel(MxrDataReport::CHANNEL_ALL);
  EXPECT_TRUE(r.PostEvent(L"click/after-stop", L""));
  EXPECT_TRUE(r.StopSync());
  // net-only from before and after-stop from now; file-only never went out.
  EXPECT_EQ(received_.events().size(), 2u);
}

TEST_F(MxrDataReportTest, SimpleReportWritesAtOnceAndReachesTheUrl) {
  StartServer();
  UseConfig("url=" + server_.Url("/report") + "\r\n");
  SimpleReport report;
  report.SetProductVer("5.0.2.24");
  EXPECT_TRUE(report.ReportEventW(L"crash/tzgame/self", L""));
  EXPECT_FALSE(report.ReportEventW(L"", L"no key"));
  // No stop and no wait come first: the local line has to be written by the time ReportEventW
  // returns.
  std::vector<JSObject> local = LocalEvents();
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0]["key"].toString(), "crash/tzgame/self");
  EXPECT_EQ(local[0]["version"].toString(), "5.0.2.24");
  EXPECT_EQ(local[0]["via"].toString(), "simple");
  // The sending happens in the background and nothing here waits for it, so the test gives it up
  // to 15 seconds.
  ASSERT_TRUE(received_.WaitFor(1, 15000));
  EXPECT_EQ(received_.events()[0]["key"].toString(), "crash/tzgame/self");
}

}  // namespace
