// The HTTP request service against a real loopback server.
#include "LoopbackServer.h"
#include "HttpTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpReq.h"
#include "HttpTesting.h"

namespace {

using httptest::WaitFor;

// Exercises the HTTP request service end to end and checks what an owner can see: state, status,
// error, body, callbacks and log lines. An asynchronous test hooks a Completion to a request,
// sends it, waits for the call count to rise, then reads the results and frees the request. A
// Completion has to outlive the callbacks of its request, so the free comes before it leaves
// scope. The fixture's server records what arrives under a lock and can hold replies back at a
// gate, while raw listeners supply replies an ordinary server would not send. Teardown demands
// that the live counts are back where they started.
class Completion : public IHttpReqCallback {
 public:
  std::function<void()> on_done;
  std::atomic<int> calls{0};
  std::atomic<int> state_seen{-1};
  std::atomic<DWORD> thread{0};
  // Has to be set before Send, because the completion reads it on a service thread and may run
  // before the sending function returns. Left null, state_seen simply stays at -1.
  IHttpReq* request = nullptr;

  void OnStateChanged() override {
    thread = GetCurrentThreadId();
    if (request) state_seen = request->GetState();
    // The thread and state are stored before the count rises, so a test that has seen the count
    // can read both. The count also rises before on_done runs: inside the first completion calls
    // is already 1. The request is not touched after on_done, which may have freed it.
    ++calls;
    if (on_done) on_done();
  }
  // Success means that n completions have begun, not that on_done has returned. Tests that depend
  // on the end of on_done wait on a flag of their own instead.
  bool WaitCalls(int n, DWORD ms = 15000) {
    return WaitFor([&] { return calls.load() >= n; }, ms);
  }
};

struct Seen {
  std::string path;
  httplib::Headers headers;
  std::string query;  // the "q" parameter, decoded
};

class HttpReqTest : public ::testing::Test {
 protected:
  // The routes are registered before the server starts. Their handlers run on server threads,
  // which is why they store requests through Record and its lock.
  void SetUp() override {
    auto& s = server_.server();
    // WinHTTP keeps idle connections; one request per connection lets the
    // server stop at once instead of waiting out its keep-alive time.
    s.set_keep_alive_max_count(1);
    s.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      res.set_header("X-Reply", "yes");
      res.set_content("hello", "text/plain");
    });
    // The digits in the path choose the reply: /status/404 gives status 404 with the body "status
    // 404", so one route serves all the status tests.
    s.Get(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      res.status = std::stoi(req.matches[1]);
      res.set_content("status " + std::string(req.matches[1]), "text/plain");
    });
    // The 302 carries a body of its own, so a test with redirects switched off can tell this reply
    // from the one at /final.
    s.Get("/redirect", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      res.status = 302;
      res.set_header("Location", "/final");
      res.set_content("\"start-param-42\"", "text/plain");
    });
    s.Get("/final", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      res.set_content("final", "text/plain");
    });
    s.Get("/slow", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      Sleep(200);
      res.set_content("slow", "text/plain");
    });
    // The request is recorded before the handler blocks, and no reply leaves until the gate opens.
    // This keeps an exchange in flight for as long as a test needs it.
    s.Get("/hang", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      gate_.Wait();
      res.set_content("late", "text/plain");
    });
    s.Get("/search", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      res.set_content("found", "text/plain");
    });
    s.Get("/big", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(big_, "application/octet-stream");
    });
    ASSERT_TRUE(server_.Start());
    // Live objects are compared with this starting count rather than with zero, so requests that
    // exist before the test don't upset the check.
    baseline_live_ = HttpReqLiveCountForTesting();
  }

  // The gate opens first, since a handler still blocked in /hang could hold up the server's stop.
  // The service is restarted because some tests leave it stopped, and the next test needs it to
  // accept work.
  void TearDown() override {
    gate_.Open();
    server_.Stop();
    RestartHttpReqForTesting();
    EXPECT_EQ(baseline_live_, HttpReqLiveCountForTesting());
    // Cancelled exchanges let go of WinHTTP once their connection ends.
    EXPECT_TRUE(WaitFor([] { return HttpLiveExchangesForTesting() == 0; }, 15000));
  }

  void Record(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mu_);
    seen_.push_back(Seen{req.path, req.headers, req.get_param_value("q")});
  }
  // Returns a copy, so callers can walk the list without holding the lock while server threads go
  // on recording.
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }
  int SeenPath(const std::string& path) {
    int n = 0;
    for (const Seen& s : seen()) n += s.path == path ? 1 : 0;
    return n;
  }

  // The hall's way: Reset, Open, headers in order, Send.
  IHttpReq* SendAsync(Completion* cb, const std::string& url,
                      const std::vector<std::pair<std::string, std::string>>& headers = {},
                      const char* body = nullptr) {
    // The callback and its request pointer are in place before Send, as the completion may come at
    // once. The result of Open is not checked here: an asynchronous Send still returns 1 for a bad
    // URL and reports it through the completion. The caller owns the returned request and must
    // free it.
    IHttpReq* req = CreateHttpReq(false);
    cb->request = req;
    req->SetCallback(cb);
    req->Reset();
    req->Open("GET", url.c_str(), 1);
    for (const auto& h : headers) req->SetHeader(h.first.c_str(), h.second.c_str());
    EXPECT_EQ(1, req->Send(body));
    return req;
  }

  kvtest::LoopbackServer server_;
  httptest::Gate gate_;
  std::mutex mu_;
  std::vector<Seen> seen_;
  // 1 << 20 is 1,048,576 bytes, enough that the body has to be gathered from several reads.
  std::string big_ = httptest::PseudoRandomBytes(1 << 20, 7);
  int baseline_live_ = 0;
};

TEST_F(HttpReqTest, HeadersArriveAsSentAndReplyIsReadable) {
  const std::string cookie = "uid=42; nick=\xe4\xb8\xad\xe6\x96\x87; ticket=T-1";
  Completion cb;
  IHttpReq* req = SendAsync(&cb, server_.Url("/echo"),
                            {{"Accept-Charset", "utf-8,gb2312"},
                             {"Connection", "Keep-Alive"},
                             {"Content-Type", "application/json"},
                             {"Cookie", cookie}});
  ASSERT_TRUE(cb.WaitCalls(1));
  EXPECT_NE(GetCurrentThreadId(), cb.thread.load()) << "completions run on a service thread";
  EXPECT_EQ(HTTPREQ_STATE_DONE, cb.state_seen.load());
  EXPECT_EQ(HTTPREQ_STATE_DONE, req->GetState());
  EXPECT_EQ(200, req->GetStatus());
  EXPECT_EQ(HTTPREQ_ERR_NONE, req->GetError());
  EXPECT_STREQ("hello", req->GetResponse());
  EXPECT_EQ(server_.Url("/echo"), req->GetUrl());
  // The server sent the name as X-Reply, so finding it as x-reply shows that the lookup ignores
  // case. A header that is absent gives null, not an empty string.
  ASSERT_NE(nullptr, req->GetResponseHeader("x-reply"));
  EXPECT_STREQ("yes", req->GetResponseHeader("X-Reply"));
  EXPECT_EQ(nullptr, req->GetResponseHeader("X-Missing"));

  auto requests = seen();
  ASSERT_EQ(1u, requests.size());
  const httplib::Headers& h = requests[0].headers;
  // A count of exactly one shows that the header was neither dropped nor sent twice.
  EXPECT_EQ(1u, h.count("Accept-Charset"));
  EXPECT_EQ("utf-8,gb2312", h.find("Accept-Charset")->second);
  EXPECT_EQ("application/json", h.find("Content-Type")->second);
  EXPECT_EQ(1u, h.count("Cookie"));
  // The cookie holds raw UTF-8 bytes, so equality here means that they passed through without a
  // change of code page.
  EXPECT_EQ(cookie, h.find("Cookie")->second);
  EXPECT_EQ("Keep-Alive", h.find("Connection")->second);
  FreeHttpReq(req);
}

TEST_F(HttpReqTest, Utf8UrlReachesTheServer) {
  Completion cb;
  IHttpReq* req = SendAsync(&cb, server_.Url("/search?q=\xe4\xb8\xad\xe6\x96\x87&n=1"));
  ASSERT_TRUE(cb.WaitCalls(1));
  EXPECT_EQ(200, req->GetStatus());
  auto requests = seen();
  ASSERT_EQ(1u, requests.size());
  // The server decodes the parameter before recording it. The test therefore accepts any valid
  // escaping on the wire, as long as the same six bytes come out.
  EXPECT_EQ("\xe4\xb8\xad\xe6\x96\x87", requests[0].query);
  FreeHttpReq(req);
}

TEST_F(HttpReqTest, StatusCodesReachTheOwner) {
  // A 404 or 500 is still a complete reply, so only the status tells it from a 200. Status 0 is
  // kept for exchanges that ended without a usable reply.
  for (int status : {200, 404, 500}) {
    Completion cb;
    IHttpReq* req = SendAsync(&cb, server_.Url("/status/" + std::to_string(status)));
    ASSERT_TRUE(cb.WaitCalls(1)) << status;
    EXPECT_EQ(status, req->GetStatus());
    EXPECT_EQ(HTTPREQ_ERR_NONE, req->GetError()) << "a reply with any status is no error";
    EXPECT_EQ("status " + std::to_string(status), req->GetResponseBody());
    FreeHttpReq(req);
  }
}

TEST_F(HttpReqTest, RedirectIsFollowedByDefault) {
  Completion cb;
  IHttpReq* req = SendAsync(&cb, server_.Url("/redirect"));
  ASSERT_TRUE(cb.WaitCalls(1));
  EXPECT_EQ(200, req->GetStatus());
  EXPECT_STREQ("final", req->GetResponse());
  EXPECT_EQ(1, SeenPath("/final"));
  FreeHttpReq(req);
}

TEST_F(HttpReqTest, RedirectOffGivesTheRaw302AndSurvivesReset) {
  // The micro-client start: the switch is set before the wrapper's Reset and
  // Open, so Reset must keep it.
  Completion cb;
  IHttpReq* req = CreateHttpReq(false);
  cb.request = req;
  req->SetCallback(&cb);
  req->SetAutoRedirect(0);
  req->Reset();
  ASSERT_EQ(1, req->Open("GET", server_.Url("/redirect").c_str(), 1));
  req->SetHeader("Accept-Charset", "utf-8");
  ASSERT_EQ(1, req->Send(nullptr));
  ASSERT_TRUE(cb.WaitCalls(1));
  EXPECT_EQ(302, req->GetStatus());
  EXPECT_STREQ("\"start-param-42\"", req->GetResponse());
  ASSERT_NE(nullptr, req->GetResponseHeader("Location"));
  EXPECT_STREQ("/final", req->GetResponseHeader("Location"));
  EXPECT_EQ(0, SeenPath("/final"));
  FreeHttpReq(req);
}

// The last argument of Open, 0 here, selects the blocking mode. Send then returns with the result
// ready, and the callback stays silent even though one is set.
TEST_F(HttpReqTest, SynchronousSendReturnsWhenDoneWithoutCallback) {
  Completion cb;
  IHttpReq* req = CreateHttpReq(false);
  req->SetCallback(&cb);
  ASSERT_EQ(1, req->Open("GET", server_.Url("/echo").c_str(), 0));
  req->SetHeader("Accept-Charset", "utf-8,gb2312");
  EXPECT_EQ(1, req->Send(nullptr));
  EXPECT_EQ(HTTPREQ_STATE_DONE, req->GetState());
  EXPECT_EQ(200, req->GetStatus());
  EXPECT_STREQ("hello", req->GetResponse());
  // Gives a stray callback time to show itself before the count is checked.
  Sleep(50);
  EXPECT_EQ(0, cb.calls.load());
  FreeHttpReq(req);
}

TEST_F(HttpReqTest, GetWithBodyReachesTheServer) {
  // A raw listener keeps the request exactly as it came over the wire, so the request line, the
  // length and the body can be compared as bytes.
  httptest::RawListener raw(kvtest::kRawOkReply);
  ASSERT_TRUE(raw.Start());
  const std::string body = "{\"adId\":1,\"x\":\"\xe4\xb8\xad\"}";
  Completion cb;
  IHttpReq* req = SendAsync(&cb, raw.Url("/topad"), {{"Accept-Charset", "utf-8,gb2312"}}, body.c_str());
  ASSERT_TRUE(cb.WaitCalls(1));
  EXPECT_EQ(200, req->GetStatus());
  EXPECT_STREQ("ok", req->GetResponse());
  const std::string got = raw.Received();
  EXPECT_EQ(0u, got.find("GET /topad HTTP/1.1\r\n")) << got;
  // The length counts bytes, not characters: this body has 18 characters but 20 bytes, as the
  // Chinese one takes three. The line breaks on both sides keep 20 from matching the start of a
  // longer number.
  EXPECT_NE(std::string::npos, got.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n")) << got;
  // Must hold before the next line, where the unsigned subtraction would wrap and substr would
  // throw on a reply shorter than the body.
  ASSERT_GE(got.size(), body.size());
  EXPECT_EQ(body, got.substr(got.size() - body.size()));
  FreeHttpReq(req);
}

TEST_F(HttpReqTest, SlowReplyWithinTheTimeOutSucceeds) {
  Completion cb;
  IHttpReq* req = CreateHttpReq(false);
  cb.request = req;
  req->SetCallback(&cb);
  // Far above the 200 ms that /slow takes, so a slow but timely reply must not be cut off.
  req->SetTimeout(3000);
  req->Open("GET", server_.Url("/slow").c_str(), 1);
  req->Send(nullptr);
  ASSERT_TRUE(cb.WaitCalls(1));
  EXPECT_EQ(200, req->GetStatus());
  EXPECT_STREQ("slow", req->GetResponse());
  FreeHttpReq(req);
}

TEST_F(HttpReqTest, StalledReplyEndsAtTheTimeOut) {
  Completion cb;
  IHttpReq* req = CreateHttpReq(false);
  cb.request = req;
  req->SetCallback(&cb);
  req->SetTimeout(300);
  req->Open("GET", server_.Url("/hang").c_str(), 1);
  const ULONGLONG begin = GetTickCount64();
  req->Send(nullptr);
  ASSERT_TRUE(cb.WaitCalls(1));
  const ULONGLONG elapsed = GetTickCount64() - begin;
  // The lower bound sits a little under the 300 ms limit because the tick count moves in coarse
  // steps. The upper bound shows that the request's own limit ended the wait.
  EXPECT_GE(elapsed, 250u);
  EXPECT_LT(elapsed, 2000u);
  EXPECT_EQ(HTTPREQ_STATE_DONE, req->GetState());
  EXPECT_EQ(0, req->GetStatus());
  EXPECT_EQ(HTTPREQ_ERR_TIMEOUT, req->GetError());
  EXPECT_STREQ("", req->GetResponse());
  FreeHttpReq(req);
}

TEST_F(HttpReqTest, RefusedConnectionCompletesWithAnError) {
  httptest::LogCapture log;
  const std::string url = "http://127.0.0.1:" + std::to_string(httptest::FreePort()) + "/x";
  Completion cb;
  IHttpReq* req = SendAsync(&cb, url);
  ASSERT_TRUE(cb.WaitCalls(1));
  EXPECT_EQ(0, req->GetStatus());
  EXPECT_EQ(HTTPREQ_ERR_CONNECT, req->GetError());
  EXPECT_TRUE(log.Has(4, L"[httpreq] failed")) << log.all();
  FreeHttpReq(req);

  IHttpReq* sync = CreateHttpReq(false);
  sync->Open("GET", url.c_str(), 0);
  // A blocking Send reports the failure in its return value. The asynchronous one above returned 1
  // for the same address and left the failure to the completion.
  EXPECT_EQ(0, sync->Send(nullptr));
  EXPECT_EQ(HTTPREQ_STATE_DONE, sync->GetState());
  EXPECT_EQ(HTTPREQ_ERR_CONNECT, sync->GetError());
  FreeHttpReq(sync);
}

TEST_F(HttpReqTest, MalformedUrlsCompleteWithBadUrl) {
  // The addresses UrlHelper refuses, user names included: the requests
  // connect with its parts.
  const char* urls[] = {"", "not a url", "ftp://127.0.0.1/x", "http://", "http://127.0.0.1/a\r\nX-Injected: 1",
                        "http://127.0.0.1:99999/", "http://user:pw@127.0.0.1:1/"};
  for (const char* url : urls) {
    Completion cb;
    IHttpReq* req = CreateHttpReq(false);
    cb.request = req;
    req->SetCallback(&cb);
    EXPECT_EQ(0, req->Open("GET", url, 1)) << url;
    // Open has already refused the URL, yet Send accepts the request and delivers the error
    // through the callback. An asynchronous owner thus has one place to handle failures.
    EXPECT_EQ(1, req->Send(nullptr)) << url;
    ASSERT_TRUE(cb.WaitCalls(1)) << url;
    EXPECT_EQ(HTTPREQ_ERR_BAD_URL, req->GetError()) << url;
    EXPECT_EQ(0, req->GetStatus()) << url;
    FreeHttpReq(req);
  }
  IHttpReq* req = CreateHttpReq(false);
  EXPECT_EQ(0, req->Open("GET", nullptr, 0));
  EXPECT_EQ(0, req->Send(nullptr));
  // After a null URL the getter gives an empty string, so the owner can use the result without a
  // null check.
  EXPECT_STREQ("", req->GetUrl());
  FreeHttpReq(req);
  EXPECT_TRUE(seen().empty());
}

TEST_F(HttpReqTest, BrokenRepliesFailCleanly) {
  struct Case {
    const char* name;
    std::string reply;
    int error;  // -1: any failure
  };
  const Case cases[] = {
      {"body shorter than Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort",
       HTTPREQ_ERR_TRUNCATED},
      {"closed before any reply", "", -1},
  };
  for (const Case& c : cases) {
    httptest::RawListener raw(c.reply);
    ASSERT_TRUE(raw.Start());
    Completion cb;
    IHttpReq* req = SendAsync(&cb, raw.Url("/broken"));
    ASSERT_TRUE(cb.WaitCalls(1)) << c.name;
    EXPECT_EQ(HTTPREQ_STATE_DONE, req->GetState()) << c.name;
    // In the first case a 200 line and five of the promised 100 bytes did arrive. The exchange
    // still counts as failed as a whole: neither the status nor the partial body is shown to the
    // owner.
    EXPECT_EQ(0, req->GetStatus()) << c.name;
    EXPECT_STREQ("", req->GetResponse()) << c.name;
    if (c.error >= 0) {
      EXPECT_EQ(c.error, req->GetError()) << c.name;
    } else {
      EXPECT_NE(HTTPREQ_ERR_NONE, req->GetError()) << c.name;
    }
    FreeHttpReq(req);
  }
  // Replies WinHTTP may read one way or another (an old-style reply, a
  // header block taken as complete): whatever it makes of them, the exchange
  // ends and nothing crashes.
  for (const char* reply : {"this is not http at all\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Len",
                            "HTTP/1.1 abc\r\n\r\n", "\x01\x02\x03\xff\xfe"}) {
    httptest::RawListener raw(reply);
    ASSERT_TRUE(raw.Start());
    Completion cb;
    IHttpReq* req = SendAsync(&cb, raw.Url("/garbage"));
    ASSERT_TRUE(cb.WaitCalls(1)) << reply;
    EXPECT_EQ(HTTPREQ_STATE_DONE, req->GetState()) << reply;
    FreeHttpReq(req);
  }
}

TEST_F(HttpReqTest, HugeAndBrokenHeadersNeverCrash) {
  // A value with CR/LF or beyond 64 KiB is refused and the exchange fails
  // without sending anything.
  const std::string huge(70 * 1024, 'a');
  const std::pair<std::string, std::string> refused[] = {
      {"X-Test", "a\r\nX-Injected: 1"}, {"X-Test", huge}, {"Bad Name", "v"}, {"", "v"}};
  for (const auto& h : refused) {
    Completion cb;
    IHttpReq* req = CreateHttpReq(false);
    cb.request = req;
    req->SetCallback(&cb);
    req->Open("GET", server_.Url("/echo").c_str(), 1);
    // The refusal sticks to the request. Even if the owner ignores this 0, the later Send ends in
    // a completion with the bad input error instead of going out without the header.
    EXPECT_EQ(0, req->SetHeader(h.first.c_str(), h.second.c_str())) << h.first;
    EXPECT_EQ(1, req->Send(nullptr));
    ASSERT_TRUE(cb.WaitCalls(1));
    EXPECT_EQ(HTTPREQ_ERR_BAD_INPUT, req->GetError());
    FreeHttpReq(req);
  }
  EXPECT_EQ(0, SeenPath("/echo"));

  // A large header the server won't take: a status or an error, no crash.
  Completion cb;
  IHttpReq* req = SendAsync(&cb, server_.Url("/echo"), {{"X-Large", std::string(20 * 1024, 'b')}});
  ASSERT_TRUE(cb.WaitCalls(1));
  EXPECT_EQ(HTTPREQ_STATE_DONE, req->GetState());
  EXPECT_TRUE(req->GetStatus() >= 400 || req->GetError() != HTTPREQ_ERR_NONE) << req->GetStatus();
  FreeHttpReq(req);

  // Huge response headers.
  for (size_t size : {size_t(20 * 1024), size_t(300 * 1024)}) {
    httptest::RawListener raw("HTTP/1.1 200 OK\r\nX-Big: " + std::string(size, 'c') +
                              "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    ASSERT_TRUE(raw.Start());
    Completion big_cb;
    IHttpReq* r = SendAsync(&big_cb, raw.Url("/bighead"));
    ASSERT_TRUE(big_cb.WaitCalls(1)) << size;
    EXPECT_EQ(HTTPREQ_STATE_DONE, r->GetState());
    if (r->GetError() == HTTPREQ_ERR_NONE) {
      // WinHTTP may cut a long header line (Wine does, at about 1.4 KB).
      EXPECT_STREQ("ok", r->GetResponse());
      const char* value = r->GetResponseHeader("X-Big");
      ASSERT_NE(nullptr, value);
      EXPECT_LE(strlen(value), size);
      // Compares with a run of the same length as the value received, so a shortened value passes
      // but a damaged one does not.
      EXPECT_EQ(std::string(strlen(value), 'c'), value);
    } else {
      EXPECT_EQ(0, r->GetStatus());
    }
    FreeHttpReq(r);
  }
}

TEST_F(HttpReqTest, BinaryBodyIsKeptByteForByte) {
  Completion cb;
  IHttpReq* req = SendAsync(&cb, server_.Url("/big"));
  ASSERT_TRUE(cb.WaitCalls(1));
  EXPECT_EQ(200, req->GetStatus());
  EXPECT_EQ(big_, req->GetResponseBody());
  // The C string view ends at the first zero byte, so it may be shorter than the body. Binary data
  // has to be read through GetResponseBody, which keeps the full length.
  EXPECT_LE(strlen(req->GetResponse()), big_.size());
  FreeHttpReq(req);
}

TEST_F(HttpReqTest, OwnerMayFreeTheRequestInsideItsCompletion) {
  constexpr int kCount = 24;
  std::vector<std::unique_ptr<Completion>> cbs;
  std::atomic<int> freed{0};
  std::atomic<int> statuses{0};
  for (int i = 0; i < kCount; ++i) {
    // Held by pointer so that the callbacks' addresses stay put while the vector grows, as
    // requests already sent refer to them.
    cbs.push_back(std::make_unique<Completion>());
    Completion* cb = cbs.back().get();
    cb->on_done = [cb, &freed, &statuses] {
      // The reply is read before the free, after which the request must not be used.
      if (cb->request->GetStatus() == 200 && std::string(cb->request->GetResponse()) == "hello") ++statuses;
      FreeHttpReq(cb->request);
      ++freed;
    };
    SendAsync(cb, server_.Url("/echo"));
  }
  ASSERT_TRUE(WaitFor([&] { return freed.load() == kCount; }, 10000));
  EXPECT_EQ(kCount, statuses.load());
  // The live count is polled, since a request freed inside its completion lives on until that
  // completion returns.
  EXPECT_TRUE(WaitFor([&] { return HttpReqLiveCountForTesting() == baseline_live_; }, 15000));
  for (auto& cb : cbs) EXPECT_EQ(1, cb->calls.load());
}

TEST_F(HttpReqTest, CompletionMaySendTheRequestAgain) {
  Completion cb;
  IHttpReq* req = nullptr;
  std::string first;
  cb.on_done = [&] {
    // Limits the resend to the first completion. The second one finds calls at 2 and does nothing,
    // otherwise the request would send itself without end.
    if (cb.calls.load() == 1) {
      first = req->GetResponse();
      req->Reset();
      req->Open("GET", server_.Url("/final").c_str(), 1);
      req->Send(nullptr);
    }
  };
  req = SendAsync(&cb, server_.Url("/echo"));
  ASSERT_TRUE(cb.WaitCalls(2));
  EXPECT_EQ("hello", first);
  EXPECT_STREQ("final", req->GetResponse());
  FreeHttpReq(req);
}

TEST_F(HttpReqTest, FreeWaitsForACallbackThatIsRunning) {
  httptest::HeldCallback held;
  Completion cb;
  cb.on_done = [&] { held.Hold(); };
  IHttpReq* req = SendAsync(&cb, server_.Url("/echo"));
  // The free must meet a callback that is already running. Issued earlier, it could cancel the
  // exchange and prove nothing about waiting.
  ASSERT_TRUE(held.WaitEntered());
  held.ExpectFreeWaits([&] { FreeHttpReq(req); });
}

TEST_F(HttpReqTest, NoCallbackRunsAfterFreeReturns) {
  // Free lands at any point of the exchange: queued, in flight, or with the
  // callback about to run.
  std::atomic<int> after_free{0};
  std::atomic<bool> freed{false};
  for (int i = 0; i < 40; ++i) {
    freed = false;
    Completion cb;
    cb.on_done = [&] {
      if (freed.load()) ++after_free;
    };
    IHttpReq* req = SendAsync(&cb, server_.Url("/echo"));
    // Even rounds free at once, odd ones after 0 to 6 ms: round 7 sleeps 0, round 9 sleeps 2 and
    // round 13 sleeps 6.
    if (i % 2) Sleep(static_cast<DWORD>(i % 7));
    FreeHttpReq(req);
    // Set only once the free has returned, because a callback that runs while the free is still
    // waiting is allowed.
    freed = true;
  }
  Sleep(100);
  EXPECT_EQ(0, after_free.load());
}

TEST_F(HttpReqTest, FreeCancelsAnExchangeInFlight) {
  Completion cb;
  IHttpReq* req = SendAsync(&cb, server_.Url("/hang"));
  // Once the handler waits at the gate, the request has reached the server and is truly in flight
  // rather than queued.
  ASSERT_TRUE(gate_.WaitForWaiters(1));
  const ULONGLONG begin = GetTickCount64();
  FreeHttpReq(req);
  EXPECT_LT(GetTickCount64() - begin, 1000u);
  // Lets the server send its late reply, so the check below also covers a reply that turns up
  // after the free.
  gate_.Open();
  Sleep(100);
  EXPECT_EQ(0, cb.calls.load());
}

TEST_F(HttpReqTest, AbortEndsTheExchangeWithoutCallback) {
  Completion cb;
  IHttpReq* req = SendAsync(&cb, server_.Url("/hang"));
  ASSERT_TRUE(gate_.WaitForWaiters(1));
  EXPECT_EQ(0, req->Open("GET", server_.Url("/echo").c_str(), 1)) << "busy";
  // Takes effect before it returns: the state and error can be read on the next lines without
  // waiting. The request stays owned and usable, unlike after a free.
  req->Abort();
  EXPECT_EQ(HTTPREQ_STATE_DONE, req->GetState());
  EXPECT_EQ(HTTPREQ_ERR_CANCELLED, req->GetError());
  gate_.Open();
  Sleep(100);
  EXPECT_EQ(0, cb.calls.load());
  // The request can be used again.
  req->Reset();
  req->Open("GET", server_.Url("/echo").c_str(), 1);
  req->Send(nullptr);
  ASSERT_TRUE(cb.WaitCalls(1));
  EXPECT_EQ(200, req->GetStatus());
  FreeHttpReq(req);
}

TEST_F(HttpReqTest, StopCancelsWhatIsInFlightAndRefusesNewWork) {
  std::vector<std::unique_ptr<Completion>> cbs;
  std::vector<IHttpReq*> reqs;
  for (int i = 0; i < 3; ++i) {
    cbs.push_back(std::make_unique<Completion>());
    reqs.push_back(SendAsync(cbs.back().get(), server_.Url("/hang")));
  }
  // Queued behind them? The pool has four threads; add more than it has.
  for (int i = 0; i < 3; ++i) {
    cbs.push_back(std::make_unique<Completion>());
    reqs.push_back(SendAsync(cbs.back().get(), server_.Url("/hang")));
  }
  IHttpReq* sync = CreateHttpReq(false);
  sync->Open("GET", server_.Url("/hang").c_str(), 0);
  int sync_result = -1;
  std::thread sync_thread([&] { sync_result = sync->Send(nullptr); });
  // Seven requests are out, but only five can reach the server: four on the pool's threads and the
  // blocking one on its own thread. The other two are still queued when the stop comes.
  ASSERT_TRUE(gate_.WaitForWaiters(5));

  const ULONGLONG begin = GetTickCount64();
  StopHttpReq(true);
  EXPECT_LT(GetTickCount64() - begin, 2000u);
  // The join makes the plain sync_result readable here, as the other thread has finished writing
  // it.
  sync_thread.join();
  EXPECT_EQ(0, sync_result);
  EXPECT_EQ(HTTPREQ_ERR_CANCELLED, sync->GetError());
  for (IHttpReq* r : reqs) {
    EXPECT_EQ(HTTPREQ_STATE_DONE, r->GetState());
    // Either error is accepted, since the stop finds some requests in flight and others that never
    // started.
    EXPECT_TRUE(r->GetError() == HTTPREQ_ERR_CANCELLED || r->GetError() == HTTPREQ_ERR_STOPPED) << r->GetError();
  }
  gate_.Open();
  Sleep(100);
  for (auto& cb : cbs) EXPECT_EQ(0, cb->calls.load());

  Completion late;
  IHttpReq* after = CreateHttpReq(false);
  ASSERT_NE(nullptr, after);
  after->SetCallback(&late);
  after->Open("GET", server_.Url("/echo").c_str(), 1);
  // After a stop Send itself returns 0 and no completion follows, unlike a bad URL, where it
  // returns 1 and calls back. An owner that waits for the callback must check this result.
  EXPECT_EQ(0, after->Send(nullptr));
  EXPECT_EQ(HTTPREQ_ERR_STOPPED, after->GetError());
  EXPECT_EQ(HTTPREQ_STATE_DONE, after->GetState());
  Sleep(50);
  EXPECT_EQ(0, late.calls.load());

  for (IHttpReq* r : reqs) FreeHttpReq(r);
  FreeHttpReq(sync);
  FreeHttpReq(after);

  // The test seam lets the service take work again.
  RestartHttpReqForTesting();
  Completion again;
  IHttpReq* req = SendAsync(&again, server_.Url("/echo"));
  ASSERT_TRUE(again.WaitCalls(1));
  EXPECT_EQ(200, req->GetStatus());
  FreeHttpReq(req);
}

TEST_F(HttpReqTest, StopFromInsideACallbackDoesNotDeadlock) {
  Completion cb;
  std::atomic<bool> stopped{false};
  cb.on_done = [&] {
    // Runs on the service thread that is delivering the completion. A stop that waited for all
    // callbacks to finish would here wait for itself.
    StopHttpReq(true);
    stopped = true;
  };
  IHttpReq* req = SendAsync(&cb, server_.Url("/echo"));
  // Waits on the flag, not on the call count, which rises before the stop has even begun.
  ASSERT_TRUE(WaitFor([&] { return stopped.load(); }, 15000));
  FreeHttpReq(req);
}

TEST_F(HttpReqTest, LogLinesCarryNoSecret) {
  httptest::LogCapture log;
  // The values that must stay hidden share one marker word, so a single search of the log covers
  // the query, the fragment, the cookie and the header. The user and x parameters are harmless and
  // must remain readable.
  const std::string url = server_.Url(
      "/echo?user=bob&ticket=SECRET1&access_token=SECRET2&appkey=SECRET3&password=SECRET4&sign=SECRET5&x=1"
      "#SECRET6");
  Completion cb;
  IHttpReq* req = SendAsync(&cb, url, {{"Cookie", "sid=SECRET7"}, {"X-Api-Key", "SECRET8"}});
  ASSERT_TRUE(cb.WaitCalls(1));
  EXPECT_EQ(200, req->GetStatus());
  FreeHttpReq(req);

  Completion cb404;
  IHttpReq* missing = SendAsync(&cb404, server_.Url("/status/404?token=SECRET9"));
  ASSERT_TRUE(cb404.WaitCalls(1));
  FreeHttpReq(missing);

  const std::wstring all = log.all();
  EXPECT_TRUE(log.Has(2, L"[httpreq] send GET")) << all;
  EXPECT_TRUE(log.Has(2, L"[httpreq] done 200")) << all;
  // A 404 is logged at level 4, where a 200 is logged at level 2, although neither counts as an
  // error on the request.
  EXPECT_TRUE(log.Has(4, L"[httpreq] done 404")) << all;
  EXPECT_NE(std::wstring::npos, all.find(L"user=bob")) << all;
  EXPECT_NE(std::wstring::npos, all.find(L"x=1")) << all;
  EXPECT_NE(std::wstring::npos, all.find(L"ticket=***")) << all;
  EXPECT_EQ(std::wstring::npos, all.find(L"SECRET")) << all;
}

TEST_F(HttpReqTest, ManyRequestsAtOnceAllComplete) {
  // Ten times the four pool threads, so most of the requests have to wait in the queue.
  constexpr int kCount = 40;
  std::vector<std::unique_ptr<Completion>> cbs;
  std::vector<IHttpReq*> reqs;
  for (int i = 0; i < kCount; ++i) {
    cbs.push_back(std::make_unique<Completion>());
    reqs.push_back(SendAsync(cbs.back().get(), server_.Url("/echo")));
  }
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(cbs[i]->WaitCalls(1, 10000)) << i;
    EXPECT_EQ(200, reqs[i]->GetStatus());
    FreeHttpReq(reqs[i]);
  }
  // An exact count shows that no request was lost in the queue and none was sent twice.
  EXPECT_EQ(kCount, SeenPath("/echo"));
}

}  // namespace
