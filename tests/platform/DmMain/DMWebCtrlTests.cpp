// The web control against a real loopback server: loads, titles, the
// sink's events, page calls into window.external, script calls from the
// hall, failures, cookies and history.
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DUIIE.h"
#include "EventGlobal.h"
#include "DmCtlTestUtil.h"
#include "LoopbackServer.h"
#include "TempDataRoot.h"
#include "TestText.h"
#include "UiPump.h"
#include "UrlHelper.h"
#include "gmock/gmock.h"

namespace {

using dmtest::CtlPackTest;
using dmtest::OpenWnd;
using ::testing::ElementsAre;

// The two ids only have to differ from each other. GetIDsOfNames hands them out and Invoke records
// the one that comes back, so a test can tell which name a call was resolved from.
constexpr DISPID kOpenGameId = 770;
constexpr DISPID kNotifyId = 777;
// NavigateError's code of an address that is not taken (urlmon's
// INET_E_INVALID_URL).
constexpr long kInetInvalidUrl = static_cast<long>(0x800C0002L);

// The threads a load's report is fired on (the loader's bus event): a page
// is read off the UI thread, and its report is handed back from there.
class ReportThreads {
 public:
  // The lambda records the thread it runs on, so the slot is connected with synchronous delivery:
  // it then runs on the thread that fires the event. Delivered through the UI thread's queue, it
  // would record the UI thread for every load.
  ReportThreads() {
    EventGlobal::connectSlot("DMEVT_WEBCTRL_LOADED",
                             new EventFunctionSlot(this,
                                                   [this](EventSender*, Bundle&) {
                                                     // The slot may run on a loader's thread while the
                                                     // test thread is inside Last(), so both take the
                                                     // lock.
                                                     std::lock_guard<std::mutex> g(mu_);
                                                     ids_.push_back(GetCurrentThreadId());
                                                     return true;
                                                   }),
                             EVENT_DELIVERY_SYNC);
  }
  // The lambda holds this object's address. The slot is removed here, in the destructor's body,
  // because mu_ and ids_ are destroyed right after it.
  ~ReportThreads() { EventGlobal::removeEventIfThis(this); }
  // The thread of the last report; 0 before one.
  DWORD Last() {
    std::lock_guard<std::mutex> g(mu_);
    return ids_.empty() ? 0 : ids_.back();
  }

 private:
  std::mutex mu_;
  std::vector<DWORD> ids_;
};

// A sink that records what the page and the control tell it.
class RecordingSink : public DM::IDMWebEvent {
 public:
  // The cancel answer works once: cancelNext is cleared as it is used, so the navigation after the
  // cancelled one goes through. Without it *cancel stays as the control set it.
  HRESULT BeforeNavigate2(DM::DUIWND, IDispatch*, LPCWSTR url, DWORD, LPCWSTR, LPCSTR, LPCWSTR,
                          VARIANT_BOOL* cancel) override {
    seen.push_back(L"before:" + std::wstring(url ? url : L""));
    if (cancelNext) {
      *cancel = VARIANT_TRUE;
      cancelNext = false;
    }
    return S_OK;
  }
  HRESULT DownloadBegin(DM::DUIWND) override {
    seen.push_back(L"begin");
    return S_OK;
  }
  HRESULT NavigateComplete2(DM::DUIWND, IDispatch*, LPCWSTR url) override {
    seen.push_back(L"navigated:" + std::wstring(url));
    return S_OK;
  }
  HRESULT TitleChange(DM::DUIWND, LPCWSTR title) override {
    seen.push_back(L"title:" + std::wstring(title));
    return S_OK;
  }
  HRESULT CommandStateChange(DM::DUIWND, long cmd, VARIANT_BOOL enable) override {
    // Gives for example "command:2-" for command 2 (back) switched off and "command:1+" for
    // command 1 (forward) switched on.
    seen.push_back(L"command:" + std::to_wstring(cmd) + (enable ? L"+" : L"-"));
    return S_OK;
  }
  HRESULT DownloadComplete(DM::DUIWND) override {
    seen.push_back(L"end");
    return S_OK;
  }
  // completes and errors are running totals since the sink was made and are not reset between
  // loads. Waits therefore name the total they expect, such as 2 after a second page.
  HRESULT DocumentComplete(DM::DUIWND hWnd, IDispatch*, LPCWSTR url) override {
    seen.push_back(L"complete:" + std::wstring(url));
    ++completes;
    completeWnd = hWnd;
    return S_OK;
  }
  HRESULT NavigateError(DM::DUIWND, IDispatch*, LPCWSTR url, LPCWSTR, long status,
                        VARIANT_BOOL*) override {
    seen.push_back(L"error:" + std::wstring(url));
    errorStatus = status;
    ++errors;
    return S_OK;
  }
  HRESULT GetIDsOfNames(DM::DUIWND, REFIID, LPOLESTR* names, UINT count, LCID,
                        DISPID* ids) override {
    HRESULT hr = DISP_E_UNKNOWNNAME;
    for (UINT i = 0; i < count; ++i) {
      // The name is noted before it is compared, so a name the sink doesn't know shows up in
      // lookups although no call follows it.
      lookups.push_back(names[i]);
      if (_wcsicmp(names[i], L"OpenGame") == 0) {
        ids[i] = kOpenGameId;
        hr = S_OK;
      } else if (_wcsicmp(names[i], L"loadSuccessNotify") == 0) {
        ids[i] = kNotifyId;
        hr = S_OK;
      }
    }
    return hr;
  }
  // Copies the arguments into a Call in the order the page wrote them, because the block belongs
  // to the caller and can't be relied on after the return. The type is kept beside the text, since
  // null and an empty string both give an empty text.
  HRESULT Invoke(DM::DUIWND, DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO*, UINT*) override {
    Call c;
    c.id = id;
    c.flags = flags;
    // The block holds the arguments last first.
    for (UINT i = params ? params->cArgs : 0; i-- > 0;) {
      const VARIANT& v = params->rgvarg[i];
      c.types.push_back(v.vt);
      if (v.vt == VT_BSTR)
        c.args.push_back(v.bstrVal ? v.bstrVal : L"");
      else if (v.vt == VT_I4)
        c.args.push_back(std::to_wstring(v.lVal));
      else
        c.args.push_back(L"");
    }
    calls.push_back(c);
    // The result pointer may be null when the caller wants no answer. The string allocated here
    // passes to the caller, who frees it with VariantClear.
    if (result) {
      VariantClear(result);
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocString(L"ok");
    }
    return S_OK;
  }

  // args and types run in parallel: entry i of both describes the same argument, counted from the
  // page's first.
  struct Call {
    DISPID id = 0;
    WORD flags = 0;
    std::vector<std::wstring> args;
    std::vector<VARTYPE> types;
  };
  std::vector<std::wstring> seen;
  std::vector<std::wstring> lookups;
  std::vector<Call> calls;
  int completes = 0;
  int errors = 0;
  long errorStatus = 0;
  DM::DUIWND completeWnd = 0;
  bool cancelNext = false;
};

// The control of the "iewnd" layout with a recording sink set, and unset
// before the sink goes.
struct IeUnderTest {
  // Members are initialised in the order they are declared, so wnd already has its controls when
  // ie is looked up in it. ie is null if the layout has no such control, which each test asserts
  // before using it.
  IeUnderTest() : wnd(L"iewnd"), ie(wnd.Find<DM::DUIIE>(L"ie")) {
    if (ie) ie->SetEvtHandler(&sink);
  }
  // Members go in reverse order, so the sink is destroyed before the window. Unsetting it here,
  // while both are alive, keeps the window's teardown from calling a sink that has gone.
  ~IeUnderTest() {
    if (ie) ie->SetEvtHandler(nullptr);
  }
  OpenWnd wnd;
  RecordingSink sink;
  DM::DUIIE* ie;
};

class DMWebCtrlTest : public CtlPackTest {
 protected:
  // The routes are added before the server starts, so no request can meet a half-filled table.
  // Their handlers run on the server's threads, which is why what they store is atomic or guarded
  // by mu_.
  void SetUp() override {
    CtlPackTest::SetUp();
    server_.server().Get("/page.html", [this](const httplib::Request& req, httplib::Response& res) {
      ++pageHits_;
      std::lock_guard<std::mutex> g(mu_);
      cookie_ = req.get_header_value("Cookie");
      extra_ = req.get_header_value("X-Test");
      // The entity in the title and the script in the body are there for the parser: the title has
      // to come out with a plain "&", and the page text without "var x = 1;".
      res.set_content(
          "<html><head><title>游戏 &amp; 大厅</title></head><body><p>欢迎来到大厅</p>"
          "<script>var x = 1;</script></body></html>",
          "text/html; charset=utf-8");
    });
    server_.server().Get("/gbk.html", [](const httplib::Request&, httplib::Response& res) {
      // "中文" in GBK.
      std::string body =
          "<html><head><meta charset=\"gbk\"><title>\xD6\xD0\xCE\xC4</title></head></html>";
      // The header names no charset, so the meta tag is the page's one hint to its encoding.
      res.set_content(body, "text/html");
    });
    server_.server().Get("/calls.html", [](const httplib::Request&, httplib::Response& res) {
      // The block has a call with a string, a number and a null, a call the sink doesn't know, a
      // call without arguments, and a line that is no call. The last good call stands after the
      // unknown one, which shows that a failed lookup doesn't end the block.
      res.set_content(
          "<html><head><title>calls</title></head><body>"
          "<script type=\"text/x-dm-external\">\n"
          "  window.external.OpenGame(\"g1\", 5, null);\n"
          "  unknownFn(1);\n"
          "  loadSuccessNotify();\n"
          "  this is not a call\n"
          "</script></body></html>",
          "text/html");
    });
    server_.server().Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> g(mu_);
      posted_ = req.body;
      res.set_content("<title>posted</title>", "text/html");
    });
    // A fatal failure in SetUp makes the test framework skip the test's body, so no test runs
    // against a server that isn't there.
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override {
    // server_ is declared before mu_ and the strings and so is destroyed after them. Stopping it
    // here keeps its handlers from writing to members that have already gone.
    server_.Stop();
    CtlPackTest::TearDown();
  }

  DM::DUIIE* Ie(OpenWnd& wnd) { return wnd.Find<DM::DUIIE>(L"ie"); }
  // Pumps messages while it waits, because the loader's reports are handed to this thread; a plain
  // sleep would hold them back. Both totals are lower limits, so passing 0 for errors doesn't
  // prove that none came.
  static bool WaitDone(RecordingSink& sink, int completes, int errors) {
    return kvtest::PumpUntil([&] { return sink.completes >= completes && sink.errors >= errors; },
                             10000);
  }

  kvtest::LoopbackServer server_;
  // Read by the tests without the lock, hence atomic; the strings below need mu_ on both sides.
  std::atomic<int> pageHits_{0};
  std::mutex mu_;
  std::string cookie_;
  std::string extra_;
  std::string posted_;
};

TEST_F(DMWebCtrlTest, PageLoadsWithItsTitleShownAndDocumentCompleteLast) {
  IeUnderTest t;
  ASSERT_NE(t.ie, nullptr);
  DM::DUIIE* ie = t.ie;
  RecordingSink& sink = t.sink;
  OpenWnd& wnd = t.wnd;
  std::wstring url = server_.UrlW("/page.html");
  DM::DMSmartPtrT<DM::IDMCanvas> blank = wnd->RenderToCanvas();
  ASSERT_EQ(ie->OpenUrl(url.c_str(), 0, nullptr, nullptr, nullptr, 0), S_OK);
  // Nothing arrives before OpenUrl has returned.
  EXPECT_THAT(sink.seen, ElementsAre(L"before:" + url, L"begin"));
  // The load can't have finished yet: its result needs the message pump, which first runs in
  // WaitDone.
  EXPECT_TRUE(ie->IsLoading());
  ASSERT_TRUE(WaitDone(sink, 1, 0));
  EXPECT_THAT(sink.seen,
              ElementsAre(L"before:" + url, L"begin", L"navigated:" + url, L"title:游戏 & 大厅",
                          L"command:2-", L"command:1-", L"end", L"complete:" + url));
  EXPECT_EQ(sink.completeWnd, ie->GetDUIWnd());
  EXPECT_EQ(ie->GetTitle(), L"游戏 & 大厅");
  EXPECT_EQ(ie->GetUrl(), url);
  EXPECT_EQ(ie->GetPageText(), L"欢迎来到大厅");  // tags and scripts dropped
  EXPECT_EQ(ie->GetLastStatus(), 200);
  EXPECT_FALSE(ie->IsLoading());
  // The title now shows in the window: there is text where the page was
  // blank before.
  DM::DMSmartPtrT<DM::IDMCanvas> shown = wnd->RenderToCanvas();
  // Compares the top left 200 by 40 pixels. The canvas is 400 wide, so pixel (10, 3) is at 3 * 400
  // + 10 = 1210. The limit is a low count and not an exact one, since the glyphs' shapes depend on
  // the font.
  int changed = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 200; ++x) {
      if (blank->GetPixelBits()[y * 400 + x] != shown->GetPixelBits()[y * 400 + x]) ++changed;
    }
  }
  EXPECT_GT(changed, 20);

  // A GBK page is read in its own code page.
  std::wstring gbk = server_.UrlW("/gbk.html");
  ie->OpenUrl(gbk.c_str());
  ASSERT_TRUE(WaitDone(sink, 2, 0));
  EXPECT_EQ(ie->GetTitle(), L"中文");
  EXPECT_TRUE(ie->CanGoBack());
  ASSERT_EQ(ie->GoBack(), S_OK);
  ASSERT_TRUE(WaitDone(sink, 3, 0));
  EXPECT_EQ(ie->GetUrl(), url);
  EXPECT_TRUE(ie->CanGoForward());
  // Refresh fetches the page again.
  int hits = pageHits_;
  ASSERT_EQ(ie->Refresh2(3), S_OK);
  ASSERT_TRUE(WaitDone(sink, 4, 0));
  EXPECT_EQ(pageHits_, hits + 1);
}

TEST_F(DMWebCtrlTest, PageCallsGoThroughTheSinksLookupAndInvoke) {
  IeUnderTest t;
  ASSERT_NE(t.ie, nullptr);
  DM::DUIIE* ie = t.ie;
  RecordingSink& sink = t.sink;
  // Made before the load, so the line about the unreadable statement falls within its life.
  dmtest::LogCapture log;
  ie->OpenUrl(server_.UrlW("/calls.html").c_str());
  ASSERT_TRUE(WaitDone(sink, 1, 0));
  // The page's block made three lookups and two calls; the statement that
  // is no call was logged and skipped.
  EXPECT_THAT(sink.lookups, ElementsAre(L"OpenGame", L"unknownFn", L"loadSuccessNotify"));
  ASSERT_EQ(sink.calls.size(), 2u);
  EXPECT_EQ(sink.calls[0].id, kOpenGameId);
  EXPECT_EQ(sink.calls[0].flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  EXPECT_THAT(sink.calls[0].args, ElementsAre(L"g1", L"5", L""));
  // The types tell the null apart from an empty string; the texts alone can't.
  EXPECT_THAT(sink.calls[0].types, ElementsAre(VT_BSTR, VT_I4, VT_NULL));
  EXPECT_EQ(sink.calls[1].id, kNotifyId);
  EXPECT_TRUE(sink.calls[1].args.empty());
  EXPECT_TRUE(log.Has(3, L"could not be read"));

  // The same path by hand, as a page's script would call.
  std::wstring result;
  // The lower-case name is found because the sink compares without regard to case. Arguments given
  // by hand arrive as strings.
  EXPECT_EQ(ie->CallExternal(L"opengame", {L"g2", L"s9"}, &result), S_OK);
  EXPECT_EQ(result, L"ok");
  EXPECT_THAT(sink.calls.back().args, ElementsAre(L"g2", L"s9"));
  EXPECT_EQ(ie->CallExternal(L"nothere", {}, &result), DISP_E_UNKNOWNNAME);
  // A read of a property carries DISPATCH_PROPERTYGET alone.
  VARIANT out;
  EXPECT_EQ(ie->InvokeExternal(L"OpenGame", DISPATCH_PROPERTYGET, {}, &out), S_OK);
  EXPECT_EQ(sink.calls.back().flags, DISPATCH_PROPERTYGET);
  // Frees the "ok" string that the sink allocated for the result.
  VariantClear(&out);
  // Without a sink the page has no external object.
  ie->SetEvtHandler(nullptr);
  // The code differs from the one for an unknown name: here there is nobody to ask, above the sink
  // was asked and said no.
  EXPECT_EQ(ie->CallExternal(L"OpenGame", {}, &result), E_FAIL);
}

TEST_F(DMWebCtrlTest, ScriptCallsAreRecordedAndAnsweredByTheHandler) {
  IeUnderTest t;
  ASSERT_NE(t.ie, nullptr);
  DM::DUIIE* ie = t.ie;
  RecordingSink& sink = t.sink;
  // The array holds pointers, not copies; string literals outlive each call made with it.
  DM::CArray<LPCWSTR> args;
  args.Add(L"1");
  args.Add(L"排序");
  wchar_t buf[8] = {L'?'};
  // No page yet: nothing runs.
  EXPECT_EQ(ie->ExecuteScriptFuntion(L"ChangeSort", args, buf, 8), E_FAIL);
  // A call refused for want of a page leaves no record either, so the list counted below starts
  // with the first call after the load.
  EXPECT_TRUE(ie->GetScriptCalls().empty());
  ie->OpenUrl(server_.UrlW("/page.html").c_str());
  ASSERT_TRUE(WaitDone(sink, 1, 0));
  // Without a handler a call succeeds with an empty answer.
  EXPECT_EQ(ie->ExecuteScriptFuntion(L"KFClockList", args), S_OK);
  // The handler gets the arguments in the order they were added, so a[1] is the second one. What
  // it returns becomes the result of ExecuteScriptFuntion, as the call to "Other" shows.
  ie->SetScriptHandler(
      [](const std::wstring& fn, const std::vector<std::wstring>& a, std::wstring& res) {
        if (fn != L"ChangeSort") return DISP_E_UNKNOWNNAME;
        res = L"sorted:" + a[1];
        return S_OK;
      });
  EXPECT_EQ(ie->ExecuteScriptFuntion(L"ChangeSort", args, buf, 8), S_OK);
  EXPECT_STREQ(buf, L"sorted:");  // cut to the buffer (7 characters and the end)
  wchar_t big[64];
  EXPECT_EQ(ie->ExecuteScriptFuntion(L"ChangeSort", args, big, 64), S_OK);
  EXPECT_STREQ(big, L"sorted:排序");
  EXPECT_EQ(ie->ExecuteScriptFuntion(L"Other", args, nullptr, -1), DISP_E_UNKNOWNNAME);
  const auto& calls = ie->GetScriptCalls();
  // The four are KFClockList, ChangeSort twice and Other. A call the handler turned down is
  // recorded too.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].strFunction, L"KFClockList");
  EXPECT_THAT(calls[1].vecArgs, ElementsAre(L"1", L"排序"));
  EXPECT_EQ(calls[1].strUrl, server_.UrlW("/page.html"));
  ie->ClearScriptCalls();
  EXPECT_TRUE(ie->GetScriptCalls().empty());
}

TEST_F(DMWebCtrlTest, MissingPagesAndRefusedConnectionsAreLoggedAndReported) {
  IeUnderTest t;
  ASSERT_NE(t.ie, nullptr);
  DM::DUIIE* ie = t.ie;
  RecordingSink& sink = t.sink;
  OpenWnd& wnd = t.wnd;
  dmtest::LogCapture log;

  ie->OpenUrl(server_.UrlW("/missing.html").c_str());
  ASSERT_TRUE(WaitDone(sink, 0, 1));
  // The server did answer, with its own page for the error. The status makes it a failed load, so
  // no document is kept and DocumentComplete doesn't come.
  EXPECT_EQ(sink.errorStatus, 404);
  EXPECT_EQ(sink.completes, 0);
  EXPECT_FALSE(ie->HasDocument());
  EXPECT_TRUE(log.Has(3, L"could not be loaded"));

  // A port nobody listens on.
  kvtest::LoopbackServer closed;
  // Starting and stopping a second server yields a port that was free a moment ago, so the
  // connection is turned away and not answered.
  ASSERT_TRUE(closed.Start());
  std::wstring refused = closed.UrlW("/x.html");
  closed.Stop();
  // Half of what WaitDone allows, so a connection that hangs still ends as a reported error before
  // the wait gives up.
  ie->SetLoadTimeoutForTesting(5000);
  ie->OpenUrl(refused.c_str());
  ASSERT_TRUE(WaitDone(sink, 0, 2));
  EXPECT_LT(sink.errorStatus, 0);  // a transport error, not a status
  EXPECT_EQ(sink.completes, 0);
  // The address stays current although its load failed.
  EXPECT_EQ(ie->GetUrl(), refused);

  // A local file that is not there, and an address of no known kind.
  ie->OpenUrl(L"file:///C:/no/such/page.html");
  ASSERT_TRUE(WaitDone(sink, 0, 3));
  ie->OpenUrl(L"ftp://example.invalid/");
  ASSERT_TRUE(WaitDone(sink, 0, 4));
  // An empty address is turned down by the return code alone, so there is no event to wait for.
  EXPECT_EQ(ie->OpenUrl(L""), E_INVALIDARG);
  // The window is still there and paints.
  DM::DMSmartPtrT<DM::IDMCanvas> shown = wnd->RenderToCanvas();
  EXPECT_TRUE(shown.isValid());
}

TEST_F(DMWebCtrlTest, CookiesHeadersAndPostDataGoOutAndTheSinkMayCancel) {
  IeUnderTest t;
  ASSERT_NE(t.ie, nullptr);
  DM::DUIIE* ie = t.ie;
  RecordingSink& sink = t.sink;
  std::wstring url = server_.UrlW("/page.html");
  ASSERT_TRUE(UrlHelper::SetCookieForUrl(url, L"sid=abc123"));
  ie->OpenUrl(url.c_str(), 0, nullptr, L"X-Test: yes\r\n");
  ASSERT_TRUE(WaitDone(sink, 1, 0));
  {
    // The lock is held for this block alone. The form's handler takes the same mutex, and holding
    // it across the next wait would block the server until the time ran out.
    std::lock_guard<std::mutex> g(mu_);
    EXPECT_NE(cookie_.find("sid=abc123"), std::string::npos);
    EXPECT_EQ(extra_, "yes");
  }
  // As an array it has 8 bytes with the closing zero, so sizeof(body) - 1 passes the 7 that are to
  // be sent.
  const char body[] = "a=1&b=2";
  // This header comes without a line end and the earlier one with it; both forms have to work.
  ie->OpenUrl(server_.UrlW("/form").c_str(), 0, nullptr,
              L"Content-Type: application/x-www-form-urlencoded", body,
              static_cast<int>(sizeof(body) - 1));
  ASSERT_TRUE(WaitDone(sink, 2, 0));
  {
    std::lock_guard<std::mutex> g(mu_);
    EXPECT_EQ(posted_, "a=1&b=2");
  }
  EXPECT_EQ(ie->GetTitle(), L"posted");

  int hits = pageHits_;
  sink.cancelNext = true;
  // S_OK doesn't mean that a load has begun: a sink's cancel gives it too, and IsLoading tells the
  // difference.
  EXPECT_EQ(ie->OpenUrl(url.c_str()), S_OK);
  EXPECT_FALSE(ie->IsLoading());
  // No event marks a load that doesn't happen, so the test pumps for a fixed time to let a stray
  // request show itself.
  kvtest::PumpUntil([] { return false; }, 100);
  EXPECT_EQ(pageHits_, hits);
  EXPECT_EQ(sink.completes, 2);
}

TEST_F(DMWebCtrlTest, LocalPagesLoadAndAControlThatGoesDropsItsLoad) {
  kvtest::TempDataRoot root;
  std::wstring path = root.Sub(L"local.html");
  ASSERT_TRUE(kvtest::WriteFileBytes(path, "<html><title>本地页</title><body>local</body></html>"));
  // Declared before the block so that it outlives the window: the handler isn't unset here, and
  // the last load is dropped with the sink still set.
  RecordingSink sink;
  ReportThreads reports;
  {
    OpenWnd wnd(L"iewnd");
    DM::DUIIE* ie = Ie(wnd);
    ASSERT_NE(ie, nullptr);
    ie->SetEvtHandler(&sink);
    ie->OpenUrl(path.c_str());
    ASSERT_TRUE(WaitDone(sink, 1, 0));
    EXPECT_EQ(ie->GetTitle(), L"本地页");
    // The file was read on another thread than the UI thread.
    EXPECT_NE(reports.Last(), 0u);
    EXPECT_NE(reports.Last(), GetCurrentThreadId());
    std::wstring fileUrl = L"file:///" + path;
    for (wchar_t& c : fileUrl) {
      if (c == L'\\') c = L'/';
    }
    ie->OpenUrl(fileUrl.c_str());
    ASSERT_TRUE(WaitDone(sink, 2, 0));
    EXPECT_EQ(ie->GetPageText(), L"local");
    EXPECT_NE(reports.Last(), GetCurrentThreadId());
    // about:blank empties the page and completes too.
    ie->OpenUrl(L"about:blank");
    ASSERT_TRUE(WaitDone(sink, 3, 0));
    EXPECT_EQ(ie->GetTitle(), L"");
    // A load still running when the window goes reports nothing later.
    ie->OpenUrl(server_.UrlW("/page.html").c_str());
  }
  // A late report would be delivered during this pump and raise completes to 4.
  kvtest::PumpUntil([] { return false; }, 300);
  EXPECT_EQ(sink.completes, 3);
}

TEST_F(DMWebCtrlTest, ALocalReadUnderWayEndsWithItsControl) {
  kvtest::TempDataRoot root;
  const std::wstring path = root.Sub(L"big.html");
  // About 48 MiB, so that the read is very likely still running when the block ends right after
  // OpenUrl.
  ASSERT_TRUE(kvtest::WriteFileBytes(path, "<html><body>" + std::string(48u << 20, 'x') + "</body></html>"));
  RecordingSink sink;
  std::set<DWORD> before;
  {
    OpenWnd wnd(L"iewnd");
    DM::DUIIE* ie = Ie(wnd);
    ASSERT_NE(ie, nullptr);
    ie->SetEvtHandler(&sink);
    // Taken once the window exists, so that threads started for the window aren't taken for
    // readers.
    before = kvtest::ThreadsOfThisProcess();
    ie->OpenUrl(path.c_str());
  }
  // No reader is left once the control has gone.
  std::set<DWORD> after = kvtest::ThreadsOfThisProcess();
  // The threads are listed right after the block, with no pump between, so the control itself has
  // to wait for its reader. Threads that have ended since the first list don't matter; a new one
  // does.
  for (DWORD id : after) EXPECT_TRUE(before.count(id)) << "thread " << id << " still runs";
  kvtest::PumpUntil([] { return false; }, 200);
  EXPECT_EQ(sink.completes, 0);
}

TEST_F(DMWebCtrlTest, NetworkAndDevicePathsAreRefusedAndNeverRead) {
  kvtest::TempDataRoot root;
  const std::wstring path = root.Sub(L"far.html");
  // The file exists, so the refusal of its device path can't be put down to a missing file. The
  // call in the page serves as a trace: a page that was read after all would show up in
  // sink.calls.
  ASSERT_TRUE(kvtest::WriteFileBytes(
      path, "<html><title>far</title><script type=\"text/x-dm-external\">OpenGame(\"far\");</script></html>"));
  std::wstring slashed = path;
  for (wchar_t& c : slashed) {
    if (c == L'\\') c = L'/';
  }
  const struct {
    std::wstring url;
    bool read;
  } kRows[] = {
      {L"\\\\127.0.0.1\\share\\far.html", false},
      {L"//127.0.0.1/share/far.html", false},
      {L"\\\\?\\" + path, false},  // the device form reaches "\\?\UNC\host" too
      {L"file://127.0.0.1/share/far.html", false},
      {L"file:////127.0.0.1/share/far.html", false},
      {L"file:///%5C%5C127.0.0.1%5Cshare%5Cfar.html", false},
      {L"file:relative.html", false},
      {L"file://localhost/" + slashed, true},
      {slashed, true},
  };
  IeUnderTest t;
  ASSERT_NE(t.ie, nullptr);
  DM::DUIIE* ie = t.ie;
  RecordingSink& sink = t.sink;
  for (const auto& row : kRows) {
    SCOPED_TRACE(kvtest::Utf8(row.url));
    dmtest::LogCapture log;
    // Earlier rows have already raised the totals, so each row measures from its own start. The
    // wait ends on either outcome, and a wrong one then fails at the checks and not by timeout.
    const int completes = sink.completes;
    const int errors = sink.errors;
    // A refused path still gives S_OK here; the refusal arrives later as NavigateError.
    ASSERT_EQ(ie->OpenUrl(row.url.c_str()), S_OK);
    ASSERT_TRUE(kvtest::PumpUntil(
        [&] { return sink.completes > completes || sink.errors > errors; }, 10000));
    if (row.read) {
      EXPECT_EQ(ie->GetTitle(), L"far");
      continue;
    }
    EXPECT_EQ(sink.completes, completes);
    EXPECT_EQ(sink.errorStatus, kInetInvalidUrl);
    EXPECT_TRUE(log.Has(3, L"only local paths with a drive letter are read"));
  }
  // Only the two pages that were read ran their page call.
  EXPECT_EQ(sink.calls.size(), 2u);
}

TEST_F(DMWebCtrlTest, ScriptCallsAndTheHistoryKeepTheirLastFifty) {
  IeUnderTest t;
  ASSERT_NE(t.ie, nullptr);
  DM::DUIIE* ie = t.ie;
  RecordingSink& sink = t.sink;
  // The query makes each address different for the history while the same route serves them.
  auto page = [this](int n) { return server_.UrlW("/page.html?n=" + std::to_string(n)); };
  constexpr int kPages = 55;
  for (int n = 0; n < kPages; ++n) {
    ie->OpenUrl(page(n).c_str());
    ASSERT_TRUE(WaitDone(sink, n + 1, 0)) << n;
  }
  for (int i = 0; i < 60; ++i) {
    ASSERT_EQ(ie->ExecuteScriptFuntion((L"Fn" + std::to_wstring(i)).c_str(), DM::CArray<LPCWSTR>()), S_OK);
  }
  const auto& calls = ie->GetScriptCalls();
  ASSERT_EQ(calls.size(), 50u);
  EXPECT_EQ(calls.front().strFunction, L"Fn10");
  EXPECT_EQ(calls.back().strFunction, L"Fn59");
  // Back as far as it goes: 49 steps, to the oldest page kept.
  int backs = 0;
  // The second condition ends the loop even if CanGoBack stays true, so a broken history fails the
  // count below and doesn't hang the test.
  while (ie->CanGoBack() && backs < kPages) {
    ASSERT_EQ(ie->GoBack(), S_OK);
    ++backs;
    // Each step back is a load of its own and adds to the total: the first one is waited for as 55
    // + 1.
    ASSERT_TRUE(WaitDone(sink, kPages + backs, 0)) << backs;
  }
  EXPECT_EQ(backs, 49);
  // Of the pages 0 to 54 the last fifty are kept, 5 to 54. From 54 it takes 49 steps to reach 5,
  // which is 55 - 50.
  EXPECT_EQ(ie->GetUrl(), page(kPages - 50));
}

TEST_F(DMWebCtrlTest, ALoadBeforeTheBusIsBoundFailsAndBindsNothing) {
  OpenWnd wnd(L"iewnd");
  DM::DUIIE* ie = Ie(wnd);
  ASSERT_NE(ie, nullptr);
  dmtest::LogCapture log;
  // The results are collected while the bus is unbound and judged after initEvent. The bound
  // thread has to be read before that call, because it binds the bus again and would hide what the
  // load did.
  ASSERT_TRUE(EventGlobal::uninitEvent());
  const HRESULT hr = ie->OpenUrl(server_.UrlW("/page.html").c_str());
  const DWORD bound = EventGlobal::getUiThreadId();
  ASSERT_TRUE(EventGlobal::initEvent());  // for the rest of the fixture
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(bound, 0u) << "a loader bound the bus to its thread";
  EXPECT_TRUE(log.Has(4, L"no UI thread is bound"));
  EXPECT_FALSE(ie->IsLoading());
}

}  // namespace
