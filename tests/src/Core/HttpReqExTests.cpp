// The request wrapper against real loopback servers: cpp-httplib for replies,
// and a bare TCP listener where the test must see the request's header lines
// in the order they went out.
#include "HttpReqEx.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DMLogDispatch.h"
#include "HttpWrapperFixture.h"
#include "LoopbackServer.h"
#include "RawListener.h"
#include "TempDataRoot.h"
#include "UiPump.h"
#include "gtest/gtest.h"

namespace {

using coretest::Gate;

// Collects what a completion delivers so the test thread can read it later. OnCompleted may run on
// a service thread, so the counters are atomic and the two strings sit behind mu. A Recorder must
// outlive the wrapper that points at it, which is why the tests declare it first.
class Recorder : public HttpReqEx::CompleteCallback {
 public:
  // Runs last inside OnCompleted, on the completing thread. Set it before Send, since nothing
  // guards it against a completion that is already running.
  std::function<void(HttpReqEx*)> then;
  std::atomic<int> calls{0};
  // -1 means no completion has stored a status yet, which keeps it apart from the 0 that GetStatus
  // gives when there is no request object.
  std::atomic<int> status{-1};
  std::atomic<DWORD> thread{0};
  std::mutex mu;
  std::string body;
  std::string url;

  // Copies all it needs out of the request before the hook runs, because the hook may free or
  // delete that request. Nothing touches request after then returns.
  void OnCompleted(HttpReqEx* request) override {
    {
      std::lock_guard<std::mutex> lock(mu);
      body = request->GetResponse();
      url = request->GetUrl();
    }
    status = request->GetStatus();
    thread = GetCurrentThreadId();
    // Raised after the other fields are stored, so a test that sees the count also sees the
    // matching status, thread, body and url. It goes up before the hook runs, so a test that
    // depends on the hook's effect has to wait on a flag of its own.
    ++calls;
    if (then) then(request);
  }
  // The count runs over the Recorder's whole life and is not reset between sends: after a second
  // Send on the same owner, wait for 2. Returns false when ms pass first.
  bool WaitCalls(int n, DWORD ms = 10000) {
    return kvtest::PumpUntil([&] { return calls.load() >= n; }, ms);
  }
};

std::string Lower(std::string s) {
  // The cast to unsigned char matters because tolower is undefined for negative values, which a
  // plain char can hold for bytes above 0x7F.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// The header lines of a raw head whose names are among names (lower case),
// in the order they came.
std::vector<std::string> LinesNamed(const std::string& head, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  // Starts at the end of the request line, so "GET /a HTTP/1.1" is never taken for a header. Each
  // round then reads from one line break to the next.
  size_t pos = head.find("\r\n");
  while (pos != std::string::npos) {
    size_t start = pos + 2;
    size_t end = head.find("\r\n", start);
    // A last line without a line break is taken to the end of the text. The blank line that closes
    // a head gives an empty name, which matches nothing, and the search after it finds no further
    // break and ends the loop.
    std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string name = Lower(line.substr(0, line.find(':')));
    for (const std::string& n : names) {
      // Keeps the line as it was sent, with its original letter case, so the tests compare exact
      // spelling and spacing as well as order. A header sent twice shows up twice.
      if (n == name) out.push_back(line);
    }
    pos = end;
  }
  return out;
}

// DMLOG lines while a test runs.
std::mutex g_log_mu;
// Shared by the sink and the tests, and touched only under g_log_mu, since service threads may log
// while a test reads.
std::vector<std::wstring> g_log;
// Keeps only the text and drops the other arguments, so a search through AllLog can't match on
// them.
void LogSink(int, const std::wstring&, const std::wstring&, int, const std::wstring& text) {
  std::lock_guard<std::mutex> lock(g_log_mu);
  g_log.push_back(text);
}
std::wstring AllLog() {
  std::lock_guard<std::mutex> lock(g_log_mu);
  std::wstring all;
  // The line break keeps a search text from matching across the end of one entry and the start of
  // the next.
  for (const std::wstring& line : g_log) all += line + L"\n";
  return all;
}

// Adds log capture to the loopback fixture and undoes the process-wide hooks after each test, so a
// test that swaps the request factory can't affect the next one.
class HttpReqExTest : public coretest::HttpWrapperTest {
 protected:
  void SetUp() override {
    coretest::HttpWrapperTest::SetUp();
    {
      std::lock_guard<std::mutex> lock(g_log_mu);
      // Emptied before the sink goes in, so lines left by an earlier test can't satisfy or break a
      // search in this one.
      g_log.clear();
    }
    DM::DMLogDispatch::SetSinkForTesting(&LogSink);
  }
  void TearDown() override {
    // The base class opens the gate and stops the server first, while the sink is still in place,
    // so lines logged during the stop still have somewhere to go.
    coretest::HttpWrapperTest::TearDown();
    DM::DMLogDispatch::SetSinkForTesting(nullptr);
    HttpReqEx::SetCreateHttpReqForTesting(nullptr);
  }
};

TEST_F(HttpReqExTest, SetHeaderKeepsTheLastValueAndMergeLetsExtraHeadersWin) {
  HttpReqEx req(nullptr, false);
  req.SetHeader("Cookie", "a=1");
  req.SetHeader("Cookie", "a=2");
  req.SetHeader("Accept-Charset", "utf-8");
  EXPECT_EQ(req.GetHeaders(), (HttpReqEx::HeaderMap{{"Accept-Charset", "utf-8"}, {"Cookie", "a=2"}}));

  // Cookie is in both maps and ends as b=3, the extra value. Accept-Charset comes only from the
  // first map and Connection only from the second, and both survive, so the result has three
  // entries.
  const HttpReqEx::HeaderMap merged = HttpReqEx::MergeHeaders(
      req.GetHeaders(), {{"Cookie", "b=3"}, {"Connection", "Keep-Alive"}});
  EXPECT_EQ(merged, (HttpReqEx::HeaderMap{
                        {"Accept-Charset", "utf-8"}, {"Connection", "Keep-Alive"}, {"Cookie", "b=3"}}));
}

// One case of the table below: set prepares a fresh wrapper, and expected is compared in full, so
// a missing, additional or misplaced line among the filtered names fails the row.
struct ProfileRow {
  const char* name;
  std::function<void(HttpReqEx&)> set;
  std::vector<std::string> expected;  // header lines in the order they must arrive
};

TEST_F(HttpReqExTest, HeadersArriveInAscendingByteOrderForBothProfiles) {
  kvtest::RawListener raw(kvtest::kRawOkReply);
  ASSERT_TRUE(raw.Start());
  const std::string cookie = "sid=abc123; tzuid=42";
  const std::vector<ProfileRow> rows = {
      {"page profile",
       [&](HttpReqEx& r) { r.SetHeaderProfile(HttpReqEx::HeaderProfile::kPage, cookie); },
       {"Accept-Charset: utf-8,gb2312", "Connection: Keep-Alive", "Cookie: " + cookie}},
      {"json profile",
       [&](HttpReqEx& r) { r.SetHeaderProfile(HttpReqEx::HeaderProfile::kJson, cookie); },
       {"Accept-Charset: utf-8", "Content-Type: application/json", "Cookie: " + cookie}},
      {"json profile without cookie",
       [&](HttpReqEx& r) { r.SetHeaderProfile(HttpReqEx::HeaderProfile::kJsonNoCookie, cookie); },
       {"Accept-Charset: utf-8", "Content-Type: application/json"}},
      {"page profile, nobody logged in",
       [&](HttpReqEx& r) { r.SetHeaderProfile(HttpReqEx::HeaderProfile::kPage, ""); },
       {"Accept-Charset: utf-8,gb2312", "Connection: Keep-Alive"}},
      {"all four, set in reverse order",
       [&](HttpReqEx& r) {
         // Set from last to first, yet the lines must arrive sorted. "Connection" precedes
         // "Content-Type" because the fourth letters are n and t, and both precede "Cookie"
         // because n comes before o in the third.
         r.SetHeader("Cookie", cookie);
         r.SetHeader("Content-Type", "application/json");
         r.SetHeader("Connection", "Keep-Alive");
         r.SetHeader("Accept-Charset", "utf-8");
       },
       {"Accept-Charset: utf-8", "Connection: Keep-Alive", "Content-Type: application/json",
        "Cookie: " + cookie}},
  };
  for (const ProfileRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A new Recorder for each row lets WaitCalls(1) mean this row's reply. Declared before req, it
    // is destroyed after it.
    Recorder owner;
    HttpReqEx req(nullptr, false);
    // Sets the adapter's field directly, where the other tests use SetOwner or the constructor, so
    // this route to the owner is exercised too.
    req.adapter.owner = &owner;
    row.set(req);
    ASSERT_EQ(1, req.Send("GET", raw.Url("/profile"), 1));
    ASSERT_TRUE(owner.WaitCalls(1));
    EXPECT_EQ(200, owner.status.load());
    // Content-Type and Cookie are looked for in every row, so a profile that should leave one out
    // fails if it is sent.
    std::vector<std::string> names = {"accept-charset", "content-type", "cookie"};
    for (const std::string& line : row.expected) {
      // Connection joins the filter only when the row expects it. In the other rows such a line is
      // ignored, so one added below the wrapper doesn't fail them.
      if (Lower(line.substr(0, line.find(':'))) == "connection") names.push_back("connection");
    }
    EXPECT_EQ(row.expected, LinesNamed(raw.Head(), names)) << raw.Head();
  }
  // The cookie is a credential: neither the wrapper nor the service logs it.
  EXPECT_EQ(std::wstring::npos, AllLog().find(L"abc123"));
}

TEST_F(HttpReqExTest, AnExtraHeaderReplacesAPersistentOneForThatSendOnly) {
  kvtest::RawListener raw(kvtest::kRawOkReply);
  ASSERT_TRUE(raw.Start());
  Recorder owner;
  HttpReqEx req(nullptr, false);
  req.SetOwner(&owner);
  req.SetHeader("Accept-Charset", "utf-8");
  // The extra map holds for this one call. The wrapper keeps utf-8, and the second send below must
  // go out with it again.
  ASSERT_EQ(1, req.Send("GET", raw.Url("/a"), 1, {{"Accept-Charset", "iso-8859-1"}}));
  ASSERT_TRUE(owner.WaitCalls(1));
  EXPECT_EQ(std::vector<std::string>{"Accept-Charset: iso-8859-1"},
            LinesNamed(raw.Head(), {"accept-charset"}));

  // Sent without extra headers on the same wrapper, to show that the first call did not overwrite
  // the stored value.
  ASSERT_EQ(1, req.Send("GET", raw.Url("/b"), 1));
  ASSERT_TRUE(owner.WaitCalls(2));
  EXPECT_EQ(std::vector<std::string>{"Accept-Charset: utf-8"},
            LinesNamed(raw.Head(), {"accept-charset"}));
  // Proves the head just examined belongs to the second request, so the utf-8 line can't come from
  // a stale capture.
  EXPECT_EQ(0u, raw.Head().find("GET /b "));
}

TEST_F(HttpReqExTest, CompletionReachesTheOwnerOnAServiceThreadWithStatusAndReply) {
  server_.server().Get("/reply", [](const httplib::Request&, httplib::Response& res) {
    // The three escaped bytes are one UTF-8 character. Comparing them unchanged below shows that
    // the reply reaches the owner as raw bytes, without conversion to another code page.
    res.set_content("{\"status\":200,\"text\":\"\xE4\xBD\xA0\"}", "application/json");
  });
  server_.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("gone", "text/plain");
  });
  ASSERT_TRUE(server_.Start());

  Recorder owner;
  HttpReqEx req(nullptr, false);
  req.SetOwner(&owner);
  EXPECT_EQ(&owner, req.GetOwner());
  ASSERT_EQ(1, req.Send("GET", server_.Url("/reply?ticket=SECRET77"), 1));
  ASSERT_TRUE(owner.WaitCalls(1));
  EXPECT_EQ(200, owner.status.load());
  // The callback must not run on the thread that called Send, so owners have to guard whatever
  // they share with it.
  EXPECT_NE(GetCurrentThreadId(), owner.thread.load());
  {
    std::lock_guard<std::mutex> lock(owner.mu);
    EXPECT_EQ("{\"status\":200,\"text\":\"\xE4\xBD\xA0\"}", owner.body);
    EXPECT_EQ(server_.Url("/reply?ticket=SECRET77"), owner.url);
  }
  const std::wstring log = AllLog();
  // The address is logged up to "ticket=", while the value after it must not appear. The owner
  // still gets the full address from GetUrl, as checked above.
  EXPECT_NE(std::wstring::npos, log.find(L"[httpreq] " + server_.UrlW("/reply?ticket="))) << log;
  EXPECT_EQ(std::wstring::npos, log.find(L"SECRET77")) << log;

  // Any status is handed over unchanged; the owner decides.
  ASSERT_EQ(1, req.Send("GET", server_.Url("/missing"), 1));
  ASSERT_TRUE(owner.WaitCalls(2));
  EXPECT_EQ(404, owner.status.load());
  // Leaves time for a surplus completion to arrive; without the pause the count could be read too
  // early to notice one.
  Sleep(50);
  EXPECT_EQ(2, owner.calls.load());  // one completion per exchange
}

TEST_F(HttpReqExTest, ARequestWithoutOwnerCompletesSilently) {
  std::atomic<int> hits{0};
  server_.server().Get("/quiet", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("ok", "text/plain");
  });
  ASSERT_TRUE(server_.Start());
  HttpReqEx req(nullptr, false);
  ASSERT_EQ(1, req.Send("GET", server_.Url("/quiet"), 1));
  // With no owner there is no callback to wait for, so the test polls the state of the request
  // object itself.
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] { return req.GetHttpReq()->GetState() == HTTPREQ_STATE_DONE; }, 10000));
  EXPECT_EQ(1, hits.load());
  EXPECT_EQ(200, req.GetStatus());
  EXPECT_EQ("ok", req.GetResponse());
}

TEST_F(HttpReqExTest, WithoutARequestObjectNothingIsSentAndNothingCompletes) {
  // Makes each wrapper built from here on start without a request object. TearDown puts the normal
  // factory back.
  HttpReqEx::SetCreateHttpReqForTesting([](bool) -> IHttpReq* { return nullptr; });
  Recorder owner;
  {
    // The owner goes in through the constructor here. The inner scope destroys the wrapper before
    // the count is checked, so its destruction is covered as well.
    HttpReqEx req(&owner, false);
    EXPECT_EQ(nullptr, req.GetHttpReq());
    // Send reports 0 instead of 1, and the getters fall back to 0 and empty strings rather than
    // using the null object.
    EXPECT_EQ(0, req.Send("GET", "http://127.0.0.1:1/x", 1));
    EXPECT_EQ(0, req.GetStatus());
    EXPECT_EQ("", req.GetResponse());
    EXPECT_EQ("", req.GetUrl());
  }
  EXPECT_EQ(0, owner.calls.load());
  EXPECT_NE(std::wstring::npos, AllLog().find(L"no request object"));
}

TEST_F(HttpReqExTest, TheOwnerMayDeleteTheWrapperInsideItsCompletion) {
  server_.server().Get("/once", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("done", "text/plain");
  });
  ASSERT_TRUE(server_.Start());
  Recorder owner;
  std::atomic<bool> deleted{false};
  // Deletes the wrapper from within its own callback, so the code that called OnCompleted must not
  // use the wrapper once it returns.
  owner.then = [&](HttpReqEx* request) {
    delete request;
    deleted = true;
  };
  HttpReqEx* req = new HttpReqEx(nullptr, false);
  req->SetOwner(&owner);
  ASSERT_EQ(1, req->Send("GET", server_.Url("/once"), 1));
  // Waits for the flag and not for the call count, which rises before the hook has deleted
  // anything.
  ASSERT_TRUE(kvtest::PumpUntil([&] { return deleted.load(); }, 10000));
  EXPECT_EQ(1, owner.calls.load());
}

// An owner frees the request (FreeRequest), then deletes the wrapper, after
// the completion or inside it. The request is freed once: the delete leaves
// alone a new request that took the freed one's address.
TEST_F(HttpReqExTest, FreeRequestFreesOnceAndTheDeleteLeavesANewRequestAlone) {
  server_.server().Get("/once", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("done", "text/plain");
  });
  ASSERT_TRUE(server_.Start());
  for (bool in_completion : {false, true}) {
    SCOPED_TRACE(in_completion ? "inside the completion" : "after the completion");
    // Taken before the wrapper exists, so returning to this number proves that its request object
    // is gone.
    const int baseline = HttpReqLiveCountForTesting();
    Recorder owner;
    auto* req = new HttpReqEx(nullptr, false);
    req->SetOwner(&owner);
    // Kept only to compare addresses after the free; it is never dereferenced from then on.
    IHttpReq* freed = req->GetHttpReq();
    ASSERT_NE(nullptr, freed);
    std::atomic<bool> freed_by_owner{false};
    if (in_completion) {
      // Installed before Send because the reply can arrive on another thread at once.
      owner.then = [&](HttpReqEx* r) {
        r->FreeRequest();
        freed_by_owner = true;
      };
    }
    ASSERT_EQ(1, req->Send("GET", server_.Url("/once"), 1));
    ASSERT_TRUE(owner.WaitCalls(1));
    if (!in_completion) {
      req->FreeRequest();
      freed_by_owner = true;
    }
    // Needed for the case inside the completion, where WaitCalls can return before the hook has
    // called FreeRequest. In the other case the flag is already set.
    ASSERT_TRUE(kvtest::PumpUntil([&] { return freed_by_owner.load(); }, 15000));
    EXPECT_EQ(nullptr, req->GetHttpReq());
    // Polled rather than checked once, because a request freed inside its own completion may go
    // away only after the callback has returned.
    ASSERT_TRUE(kvtest::PumpUntil([&] { return HttpReqLiveCountForTesting() == baseline; }, 15000));
    // Creates up to 16 new requests until one lands on the old address, then runs the lambda. A
    // wrapper that still held the old pointer would free that new object, and the live count would
    // be one short.
    coretest::ExpectDeleteLeavesNewObjectsAlone<IHttpReq>(
        freed, [] { return CreateHttpReq(false); }, &FreeHttpReq, &HttpReqLiveCountForTesting,
        [&] {
          EXPECT_EQ(0, req->Send("GET", server_.Url("/once"), 1)) << "nothing to send with";
          delete req;
        });
  }
}

// Shut-down: owners delete their pending wrappers while replies are on their
// way. The delete must be prompt, and no completion may follow it.
TEST_F(HttpReqExTest, DeletingAWrapperWhileASlowReplyIsInFlightCancelsIt) {
  server_.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    gate_.Wait();
    res.set_content("late", "text/plain");
  });
  ASSERT_TRUE(server_.Start());
  Recorder owner;
  auto* req = new HttpReqEx(nullptr, false);
  req->SetOwner(&owner);
  ASSERT_EQ(1, req->Send("GET", server_.Url("/slow"), 1));
  // Returns once the handler is blocked at the gate, so the delete is sure to meet a request that
  // has reached the server.
  ASSERT_TRUE(gate_.WaitForWaiter());

  const ULONGLONG start = GetTickCount64();
  delete req;
  // The handler may stay blocked for up to 30 seconds, so finishing within 2 seconds shows that
  // the delete did not wait for the reply.
  EXPECT_LT(GetTickCount64() - start, 2000u);

  // Opened only after the delete, so the late reply has no wrapper to report to. The pause and the
  // pumping give a stray completion the chance to show itself.
  gate_.Open();
  Sleep(150);
  kvtest::PumpPending();
  EXPECT_EQ(0, owner.calls.load());
}

// Shut-down while the owner's completion is still running on a service
// thread: the delete waits for it, so the owner may go right after.
TEST_F(HttpReqExTest, DeletingAWrapperWaitsForACompletionThatIsRunning) {
  server_.server().Get("/fast", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("fast", "text/plain");
  });
  ASSERT_TRUE(server_.Start());
  Gate held;
  std::atomic<bool> entered{false};
  std::atomic<bool> left{false};
  Recorder owner;
  // Holds the completion open at a known point: entered says it has begun, held keeps it there,
  // and left marks its end.
  owner.then = [&](HttpReqEx*) {
    entered = true;
    held.Wait();
    // Widens the gap between the gate opening and left being set, so a delete that did not wait
    // for the callback's end would read false.
    Sleep(20);
    left = true;
  };
  auto* req = new HttpReqEx(nullptr, false);
  req->SetOwner(&owner);
  ASSERT_EQ(1, req->Send("GET", server_.Url("/fast"), 1));
  ASSERT_TRUE(kvtest::PumpUntil([&] { return entered.load(); }, 10000));

  std::atomic<bool> freed{false};
  bool left_when_freed = false;
  // The delete blocks, so it needs a thread of its own; on the test thread it would never get to
  // held.Open().
  std::thread shutdown([&] {
    delete req;
    // A plain bool is enough, since the test reads it only after join.
    left_when_freed = left.load();
    freed = true;
  });
  Sleep(100);
  // After 100 ms with the callback still held, a delete that had already returned would have set
  // this flag.
  EXPECT_FALSE(freed.load());
  held.Open();
  shutdown.join();
  EXPECT_TRUE(left_when_freed);
  EXPECT_EQ(1, owner.calls.load());
}

}  // namespace
