// The real page host, driven the way the hall drives it: named events on the
// event bus, a real parent window, and pages fetched from a real loopback
// server. A recorder subscribed to every event the page host sends stands
// in for the hall.
#include "RawListener.h"  // before <windows.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Bundle.h"
#include "EventGlobal.h"
#include "LoopbackServer.h"
#include "PageHost.h"
#include "PageHostTesting.h"
#include "UiPump.h"
#include "gtest/gtest.h"

namespace kvtest {
namespace {

// The fixture starts the page host on the test thread, records the events listed here and serves
// small pages from a loopback server. A test fires a named event with a Bundle, then checks the
// recorded events or the page's state. Loads finish later, so a test must pump messages until an
// expected event has arrived. Records add up through a test, which makes every expected count a
// total since its start. An event missing from this list is never recorded, and a check for zero
// of it would prove nothing.
const char* const kHostEvents[] = {
    "GSEVT_CONTAIN_EXCEPTION",      "GSEVT_CONTAIN_EXCEPTION_RESTORE", "GSEVT_RECV_RENDER_CRASH",
    "KVEVT_CONTAIN_ONMONITOR",      "GSEVT_CONTAIN_DOCCOMPLETE",       "GSEVT_PAGE_LOADSUCCESS",
    "GSEVT_WEB_NEWWINDOW3",         "GSEVT_IPC_TRIGGERHOTKEY",         "GSEVT_TAB_COMMANDSTATECHANGE",
    "GSEVT_TAB_UPDATA_TITLE",       "GSEVT_TAB_OPENGAMEFAIL",          "GSEVT_TAB_BINDACCOUNTWNDONCLOSE",
};

// One recorded event. The payload is a detached copy, so it can still be read after the sender has
// changed or dropped its own bundle.
struct Fired {
  std::string name;
  Bundle data;
};

// Sets an environment variable for one scope and puts the earlier value back at the end; a null
// value removes the variable for that time. Only the pointer to the name is kept, so the name must
// outlive the object, as a literal does.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t buf[1024];
    DWORD n = GetEnvironmentVariableW(name, buf, 1024);
    // The call returns 0 for an unset or empty variable, and the needed size when the buffer is
    // too small. In both cases there is no text to keep, and the destructor removes the variable.
    had_ = n > 0 && n < 1024;
    if (had_) old_.assign(buf, n);
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedEnv() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const wchar_t* name_;
  bool had_ = false;
  std::wstring old_;
};

// Several tests depend on this text: the paragraph below the heading is read as texts[1], links
// are found by their wording, and the game link's 7 and 3 come back as GAMEID and SERVERID.
const char kNewsPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>新闻中心</title></head><body>"
    "<h1>新闻中心</h1><p>今日推荐的游戏与活动。</p>"
    "<p><a href=\"/second.html\">下一页</a></p>"
    "<p><a href=\"/game.html?x=1\" target=\"_blank\" data-gameid=\"7\" data-serverid=\"3\">开始游戏</a></p>"
    "</body></html>";

class PageHostTest : public testing::Test {
 protected:
  // Runs on the thread that will own the page windows. The recorder is connected before any page
  // starts, and the routes are registered before the server accepts requests, so neither an early
  // event nor an early request is missed.
  void SetUp() override {
    PageHostTesting::SetMonitorDelay(600000);  // no monitor round unless a test asks
    ASSERT_TRUE(PageHostStart());
    parent_ = CreateWindowExW(0, L"STATIC", L"lobby", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 900, 700,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, parent_);
    ShowWindow(parent_, SW_SHOWNOACTIVATE);
    for (const char* name : kHostEvents) {
      std::string event = name;
      // The fixture pointer is the owner by which TearDown removes all these slots at once.
      // Synchronous delivery means an event is in fired_ by the time the sender's call returns, so
      // some tests can check without pumping.
      EventGlobal::connectSlot(name,
                               new EventFunctionSlot(this,
                                                     [this, event](EventSender*, Bundle& data) {
                                                       // The event is stored before on_fired_ runs, so a
                                                       // callback that fires further events finds the
                                                       // current one already counted.
                                                       fired_.push_back(Fired{event, data.detachedCopy()});
                                                       if (on_fired_) on_fired_(event);
                                                       return true;
                                                     }),
                               EVENT_DELIVERY_SYNC);
    }
    auto& s = server_.server();
    // Makes a handler that notes the Cookie header and returns a fixed body. A request without the
    // header is stored as an empty string, which CookieSeen can tell from no request at all. The
    // body is kept as a pointer, so it must be a literal.
    auto page = [this](const char* body) {
      return [this, body](const httplib::Request& req, httplib::Response& res) {
        {
          std::lock_guard<std::mutex> hold(mu_);
          cookies_[req.path] = req.get_header_value("Cookie");
        }
        res.set_content(body, "text/html; charset=utf-8");
      };
    };
    s.Get("/news.html", page(kNewsPage));
    s.Get("/second.html", page("<html><head><title>第二页</title></head><body><p>二</p></body></html>"));
    s.Get("/game.html", page("<html><head><title>游戏</title></head><body></body></html>"));
    s.Get("/bind.html", page("<html><head><title>绑定</title><meta name=\"bindaccountonclose\" content=\"1\">"
                             "</head><body></body></html>"));
    s.Get("/missing.html", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<title>not here</title>", "text/html");
    });
    // Redirects from whichever host name was asked to localhost. It is the same server and port,
    // but another host for the cookie rule.
    s.Get("/away", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> hold(mu_);
        cookies_[req.path] = req.get_header_value("Cookie");
      }
      res.status = 302;
      res.set_header("Location", "http://localhost:" + std::to_string(server_.port()) + "/second.html");
    });
    ASSERT_TRUE(server_.Start());
  }

  void TearDown() override {
    // The recorder goes first, so nothing sent during the stop reaches a fixture that is being
    // taken apart. The page host stops before its parent window is destroyed, and IsWindow covers
    // the test that has already destroyed that window.
    EventGlobal::removeEventIfThis(this);
    PageHostStop();
    if (IsWindow(parent_)) DestroyWindow(parent_);
    PageHostTesting::SetMonitorDelay(0);
  }

  // The page node the hall's page proxy sends: tag, address, the start
  // attributes.
  void MakeNode(pugi::xml_document& doc, const std::wstring& tag, const std::wstring& url) {
    // NodeOf relies on this shape, a Page inside one Contain root.
    pugi::xml_node node = doc.append_child(L"Contain").append_child(L"Page");
    node.append_attribute(L"TAGS").set_value(tag.c_str());
    node.append_attribute(L"URL").set_value(url.c_str());
    node.append_attribute(L"ISGAME").set_value(L"0");
    node.append_attribute(L"BRESTORE").set_value(L"0");
    // The window handle travels as a decimal number in text, which is why the refusal test can put
    // 0, 12345678 or x in its place.
    node.append_attribute(L"HWND").set_value(static_cast<long long>(reinterpret_cast<INT_PTR>(parent_)));
    node.append_attribute(L"COOKIE").set_value(L"sid=abc; uid=1");
    node.append_attribute(L"SESSIONID").set_value(L"0123456789abcdef");
  }

  pugi::xml_node NodeOf(pugi::xml_document& doc) { return doc.first_child().first_child(); }

  // DMCODE goes in as 1 and is read back from the same bundle. An accepted start sets it to 0; a
  // refused start, or one with no listener, leaves the 1.
  int FireStart(const pugi::xml_node& node, int create_new = 1) {
    Bundle b;
    b.putInt(L"DMCODE", 1);
    b.putInt(L"BCREATENEW", create_new);
    b.putXml(L"XML", node);
    EventGlobal::fireEvent("GSEVT_CONTAIN_RUNPARAMS", b);
    return b.getInt(L"DMCODE", 0);
  }

  // Starts a page, shows it over a rectangle and waits for its load.
  void StartShown(const std::wstring& tag, const std::wstring& url, pugi::xml_document& doc) {
    // The load is still under way when this returns, so a test that needs the document waits for
    // GSEVT_CONTAIN_DOCCOMPLETE itself. A failed assertion here leaves only this helper, not the
    // calling test.
    MakeNode(doc, tag, url);
    ASSERT_EQ(0, FireStart(NodeOf(doc)));
    Fire("GSEVT_CONTAIN_ONSHOW", tag, [](Bundle& b) { b.putInt(L"BSHOW", 1); });
    Fire("GSEVT_CONTAIN_SETWNDRECT", tag, [](Bundle& b) { b.putRect(L"RECT", RECT{10, 20, 810, 620}); });
  }

  // Builds the payload shared by the page events: an XML node with the tag, plus what fill adds.
  // The node is put in before fill runs, so fill can fetch it with getXml and append attributes.
  // The document lives until fireEvent has returned.
  template <class F>
  void Fire(const char* event, const std::wstring& tag, F fill) {
    pugi::xml_document doc;
    pugi::xml_node node = doc.append_child(L"Page");
    node.append_attribute(L"TAGS").set_value(tag.c_str());
    Bundle b;
    b.putXml(L"XML", node);
    fill(b);
    EventGlobal::fireEvent(event, b);
  }
  void Fire(const char* event, const std::wstring& tag) {
    Fire(event, tag, [](Bundle&) {});
  }

  int Count(const std::string& name) const {
    int n = 0;
    for (const auto& f : fired_) n += f.name == name;
    return n;
  }
  // Gives the newest record of that name, or null if there is none. The pointer leads into fired_
  // and may dangle once another event is recorded, so use it before pumping or firing again.
  const Fired* Last(const std::string& name) const {
    for (auto it = fired_.rbegin(); it != fired_.rend(); ++it) {
      if (it->name == name) return &*it;
    }
    return nullptr;
  }
  // The count is a total since the start of the test, not a number of further events: to wait for
  // a second load, pass 2. It returns at once if that many are already recorded.
  bool WaitFor(const std::string& name, int count = 1, DWORD ms = 10000) {
    return PumpUntil([&] { return Count(name) >= count; }, ms);
  }
  // Finds the first record, or gives the size of fired_ when there is none. In a "less than" check
  // a missing first event fails, but a missing second event passes, so the arrival of the later
  // one has to be asserted separately.
  size_t IndexOf(const std::string& name) const {
    for (size_t i = 0; i < fired_.size(); ++i) {
      if (fired_[i].name == name) return i;
    }
    return fired_.size();
  }

  // Takes a snapshot that does not follow later changes. A tag that names no page fails the test
  // and gives a default state.
  PageHostPageState State(const std::wstring& tag) {
    PageHostPageState s;
    EXPECT_TRUE(PageHostTesting::GetPageState(tag, &s)) << tag.size();
    return s;
  }
  // An empty result means the path was requested without a cookie; the text in brackets means it
  // was never requested.
  std::string CookieSeen(const std::string& path) {
    std::lock_guard<std::mutex> hold(mu_);
    auto it = cookies_.find(path);
    return it == cookies_.end() ? std::string("(no request)") : it->second;
  }

  HWND parent_ = nullptr;
  LoopbackServer server_;
  std::vector<Fired> fired_;
  // Called after each recorded event, while the sender is still inside its fireEvent call.
  std::function<void(const std::string&)> on_fired_;
  // Guards cookies_, which the server's handlers write while the test reads it.
  std::mutex mu_;
  std::map<std::string, std::string> cookies_;
};

TEST_F(PageHostTest, TheStartIsAnsweredInThePayloadAndThePageLoads) {
  // Removes a main domain that the surrounding environment may have set, since the cookie check
  // below depends on it. With none set, the loopback address receives the cookie.
  ScopedEnv domain(L"KV_MAIN_DOMAIN", nullptr);
  pugi::xml_document doc;
  MakeNode(doc, L"News", server_.UrlW("/news.html"));
  EXPECT_EQ(0, FireStart(NodeOf(doc)));
  // The page is listed as soon as the start returns, before its load has finished.
  EXPECT_EQ(std::vector<std::wstring>{L"News"}, PageHostTesting::GetPageTags());
  ASSERT_TRUE(WaitFor("GSEVT_PAGE_LOADSUCCESS"));

  // Title first, then the completed document, then the load time.
  EXPECT_LT(IndexOf("GSEVT_TAB_UPDATA_TITLE"), IndexOf("GSEVT_CONTAIN_DOCCOMPLETE"));
  EXPECT_LT(IndexOf("GSEVT_CONTAIN_DOCCOMPLETE"), IndexOf("GSEVT_PAGE_LOADSUCCESS"));
  const Fired* title = Last("GSEVT_TAB_UPDATA_TITLE");
  EXPECT_EQ(L"News", title->data.getStringW(L"TAGS"));
  EXPECT_EQ(L"新闻中心", title->data.getStringW(L"TITLE"));
  const Fired* done = Last("GSEVT_CONTAIN_DOCCOMPLETE");
  EXPECT_EQ(L"News", done->data.getStringW(L"TAGS"));
  pugi::xml_node node = done->data.getXml(L"XML");
  EXPECT_STREQ(L"News", node.attribute(L"SUBTAG").value());
  EXPECT_GT(node.attribute(L"TICK").as_ullong(), 0u);
  EXPECT_FALSE(node.attribute(L"COOKIE")) << "the cookie never goes back out";
  const Fired* time = Last("GSEVT_PAGE_LOADSUCCESS");
  // TIME arrives as text. _wtoi gives 0 for empty or non-numeric text, so this check catches those
  // as well.
  EXPECT_GT(_wtoi(time->data.getStringW(L"TIME").c_str()), 0);

  PageHostPageState s = State(L"news");  // letter case ignored
  // State 2 is a finished load; the failure test further down waits for 3.
  EXPECT_EQ(2, s.load_state);
  EXPECT_EQ(L"新闻中心", s.title);
  EXPECT_EQ(parent_, s.parent);
  EXPECT_EQ(parent_, GetParent(s.window));
  EXPECT_FALSE(s.visible) << "a page shows only when the hall says so";
  ASSERT_GE(s.texts.size(), 2u);
  EXPECT_EQ(L"今日推荐的游戏与活动。", s.texts[1]);
  // The cookie is used for the request but is kept out of the stored node, under its name and by
  // its value.
  EXPECT_EQ(std::wstring::npos, s.node_xml.find(L"COOKIE"));
  EXPECT_EQ(std::wstring::npos, s.node_xml.find(L"sid=abc"));
  EXPECT_TRUE(s.cookie_sent);
  EXPECT_EQ("sid=abc; uid=1", CookieSeen("/news.html"));
  // Nothing else: no failure, no history yet.
  EXPECT_EQ(0, Count("GSEVT_CONTAIN_EXCEPTION"));
  EXPECT_EQ(0, Count("GSEVT_TAB_COMMANDSTATECHANGE"));
  EXPECT_EQ(0, Count("GSEVT_TAB_OPENGAMEFAIL"));
}

TEST_F(PageHostTest, RefusedStartsLeaveTheCodeAndAskForMonitorRounds) {
  const struct {
    const char* what;
    const wchar_t* tag;
    const wchar_t* hwnd;  // null: the test's window
    bool with_node;
  } kRows[] = {
      {"no page node", L"a", nullptr, false},
      {"no tag", L"", nullptr, true},
      {"no window", L"a", L"0", true},
      {"not a window", L"a", L"12345678", true},
      {"not a number", L"a", L"x", true},
  };
  for (const auto& row : kRows) {
    pugi::xml_document doc;
    MakeNode(doc, row.tag, server_.UrlW("/news.html"));
    // A row without a handle of its own keeps the valid parent window, so each row has a single
    // reason to be refused.
    if (row.hwnd) NodeOf(doc).attribute(L"HWND").set_value(row.hwnd);
    Bundle b;
    b.putInt(L"DMCODE", 1);
    if (row.with_node) b.putXml(L"XML", NodeOf(doc));
    EventGlobal::fireEvent("GSEVT_CONTAIN_RUNPARAMS", b);
    EXPECT_EQ(1, b.getInt(L"DMCODE")) << row.what;
  }
  EXPECT_TRUE(PageHostTesting::GetPageTags().empty());

  // A hall that answers every monitor round with another refused start gets
  // a bounded number of rounds.
  PageHostTesting::SetMonitorDelay(10);
  // Answers a monitor round from within its own delivery with another refused start, which asks
  // for the next round. The name check matters because the callback runs for every recorded event.
  on_fired_ = [this](const std::string& event) {
    if (event != "KVEVT_CONTAIN_ONMONITOR") return;
    pugi::xml_document doc;
    MakeNode(doc, L"a", server_.UrlW("/news.html"));
    NodeOf(doc).attribute(L"HWND").set_value(L"0");
    FireStart(NodeOf(doc));
  };
  pugi::xml_document doc;
  MakeNode(doc, L"a", L"x");
  NodeOf(doc).attribute(L"HWND").set_value(L"0");
  FireStart(NodeOf(doc));
  ASSERT_TRUE(WaitFor("KVEVT_CONTAIN_ONMONITOR", 5, 15000));
  // The condition is never true, so this simply pumps for 150 ms. With a delay of 10 ms that is
  // room for about fifteen rounds, and a sixth one would show.
  PumpUntil([] { return false; }, 150);
  EXPECT_EQ(5, Count("KVEVT_CONTAIN_ONMONITOR"));
}

TEST_F(PageHostTest, ShowAndRectanglePlaceThePageInTheMainWindow) {
  pugi::xml_document doc;
  StartShown(L"news", server_.UrlW("/news.html"), doc);
  PageHostPageState s = State(L"NEWS");
  EXPECT_TRUE(s.visible);
  RECT r;
  GetWindowRect(s.window, &r);
  // GetWindowRect gives screen coordinates. Mapping both corners into the parent's client area
  // makes them comparable with the rectangle that was sent, 10, 20 to 810, 620.
  MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(10, r.left);
  EXPECT_EQ(20, r.top);
  EXPECT_EQ(810, r.right);
  EXPECT_EQ(620, r.bottom);

  Fire("GSEVT_CONTAIN_ONSHOW", L"News", [](Bundle& b) { b.putInt(L"BSHOW", 0); });
  EXPECT_FALSE(IsWindowVisible(s.window));
  // A rectangle event without a rectangle changes nothing.
  Fire("GSEVT_CONTAIN_SETWNDRECT", L"news");
  EXPECT_EQ(810, State(L"news").rect.right);
  // Events for pages this host does not hold are dropped.
  Fire("GSEVT_CONTAIN_ONSHOW", L"other", [](Bundle& b) { b.putInt(L"BSHOW", 1); });
  EXPECT_EQ(std::vector<std::wstring>{L"news"}, PageHostTesting::GetPageTags());
}

TEST_F(PageHostTest, TheCookieGoesOnlyToTheMainDomain) {
  ScopedEnv domain(L"KV_MAIN_DOMAIN", L"127.0.0.1");
  const std::string port = std::to_string(server_.port());
  // Each row ends on a path of its own, because cookies are recorded by path and a shared one
  // would be overwritten. The third row is on the main domain, but ISUSECOOKIE 0 turns the cookie
  // off.
  const struct {
    const wchar_t* tag;
    std::string url;
    const wchar_t* use_cookie;  // ISUSECOOKIE, null: absent
    std::string path;
    std::string want;
  } kRows[] = {
      {L"main", "http://127.0.0.1:" + port + "/news.html", nullptr, "/news.html", "sid=abc; uid=1"},
      {L"other", "http://localhost:" + port + "/bind.html", nullptr, "/bind.html", ""},
      {L"off", "http://127.0.0.1:" + port + "/game.html", L"0", "/game.html", ""},
      // Redirected away from the main domain: the second address gets none.
      {L"away", "http://127.0.0.1:" + port + "/away", L"1", "/second.html", ""},
  };
  int loads = 0;
  for (const auto& row : kRows) {
    pugi::xml_document doc;
    // Widening byte by byte is correct here because these addresses are plain ASCII.
    MakeNode(doc, row.tag, std::wstring(row.url.begin(), row.url.end()));
    if (row.use_cookie) NodeOf(doc).append_attribute(L"ISUSECOOKIE").set_value(row.use_cookie);
    ASSERT_EQ(0, FireStart(NodeOf(doc)));
    ASSERT_TRUE(WaitFor("GSEVT_PAGE_LOADSUCCESS", ++loads)) << row.path;
    EXPECT_EQ(row.want, CookieSeen(row.path)) << row.path;
  }
  // The first address of the redirect is on the main domain and did get the cookie, so the empty
  // one at /second.html is due to the change of host.
  EXPECT_EQ("sid=abc; uid=1", CookieSeen("/away"));
  // The page shows where the redirect led.
  EXPECT_EQ(L"http://localhost:" + std::wstring(port.begin(), port.end()) + L"/second.html", State(L"away").url);
}

TEST_F(PageHostTest, LinksNavigateAndTheHistoryStateIsReported) {
  pugi::xml_document doc;
  StartShown(L"news", server_.UrlW("/news.html"), doc);
  ASSERT_TRUE(WaitFor("GSEVT_CONTAIN_DOCCOMPLETE"));
  PageHostPageState s = State(L"news");
  // Forces the pending paint, after which the state is read again, so the link rectangles are
  // those of the drawn page.
  UpdateWindow(s.window);
  s = State(L"news");
  const PageHostLink* next = nullptr;
  for (const auto& link : s.links) {
    if (link.text == L"下一页") next = &link;
  }
  ASSERT_NE(nullptr, next) << s.links.size();
  // The middle of the link, in the client coordinates that a mouse message carries.
  LPARAM at = MAKELPARAM((next->rect.left + next->rect.right) / 2, (next->rect.top + next->rect.bottom) / 2);
  SendMessageW(s.window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ASSERT_TRUE(WaitFor("GSEVT_CONTAIN_DOCCOMPLETE", 2));
  EXPECT_EQ(server_.UrlW("/second.html"), State(L"news").url);
  // COMMAND 2 is back and COMMAND 1 is forward. Following a link makes back possible, which gives
  // one report, 2 with ENABLE 1. Forward was impossible before and stays so, and is not reported.
  ASSERT_EQ(1, Count("GSEVT_TAB_COMMANDSTATECHANGE"));
  const Fired* state = Last("GSEVT_TAB_COMMANDSTATECHANGE");
  EXPECT_EQ(L"news", state->data.getStringW(L"TAGS"));
  EXPECT_EQ(2, state->data.getInt(L"COMMAND"));
  EXPECT_EQ(1, state->data.getInt(L"ENABLE"));
  EXPECT_EQ(L"第二页", Last("GSEVT_TAB_UPDATA_TITLE")->data.getStringW(L"TITLE"));

  Fire("GSEVT_CONTAIN_BACKWARD", L"news");
  ASSERT_TRUE(WaitFor("GSEVT_CONTAIN_DOCCOMPLETE", 3));
  EXPECT_EQ(server_.UrlW("/news.html"), State(L"news").url);
  // Forward now possible, back no more.
  ASSERT_EQ(3, Count("GSEVT_TAB_COMMANDSTATECHANGE"));
  // Going back from the second page changes both directions, so the three reports in order are 2
  // on, 1 on, 2 off. The pointers stay valid because nothing is fired or pumped while they are
  // used.
  std::vector<const Fired*> states;
  for (const auto& f : fired_) {
    if (f.name == "GSEVT_TAB_COMMANDSTATECHANGE") states.push_back(&f);
  }
  EXPECT_EQ(1, states[1]->data.getInt(L"COMMAND"));
  EXPECT_EQ(1, states[1]->data.getInt(L"ENABLE"));
  EXPECT_EQ(2, Last("GSEVT_TAB_COMMANDSTATECHANGE")->data.getInt(L"COMMAND"));
  EXPECT_EQ(0, Last("GSEVT_TAB_COMMANDSTATECHANGE")->data.getInt(L"ENABLE"));
  EXPECT_TRUE(State(L"news").can_go_forward);

  Fire("GSEVT_CONTAIN_FORWARD", L"news");
  ASSERT_TRUE(WaitFor("GSEVT_CONTAIN_DOCCOMPLETE", 4));
  EXPECT_EQ(server_.UrlW("/second.html"), State(L"news").url);
  EXPECT_FALSE(State(L"news").can_go_forward);
  // Nothing further ahead: forward changes nothing.
  Fire("GSEVT_CONTAIN_FORWARD", L"news");
  // Leaves time for a fifth load to show itself before the count is checked.
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(4, Count("GSEVT_CONTAIN_DOCCOMPLETE"));
}

TEST_F(PageHostTest, ANewWindowLinkAsksTheHallWithTheGameFields) {
  pugi::xml_document doc;
  StartShown(L"news", server_.UrlW("/news.html"), doc);
  ASSERT_TRUE(WaitFor("GSEVT_CONTAIN_DOCCOMPLETE"));
  PageHostPageState s = State(L"news");
  UpdateWindow(s.window);
  s = State(L"news");
  // Points into s.links, so s must not be read again before the click is sent.
  const PageHostLink* play = nullptr;
  for (const auto& link : s.links) {
    if (link.text == L"开始游戏") play = &link;
  }
  ASSERT_NE(nullptr, play);
  SendMessageW(s.window, WM_LBUTTONDOWN, MK_LBUTTON,
               MAKELPARAM(play->rect.left + 2, (play->rect.top + play->rect.bottom) / 2));
  // No waiting is needed: SendMessageW returns after the window has handled the click, and the
  // event is delivered within that call.
  ASSERT_EQ(1, Count("GSEVT_WEB_NEWWINDOW3"));
  pugi::xml_node node = Last("GSEVT_WEB_NEWWINDOW3")->data.getXml(L"XML");
  // The link holds only /game.html?x=1; the event carries the full address, resolved against the
  // page's own.
  EXPECT_EQ(server_.UrlW("/game.html?x=1"), node.attribute(L"URL").value());
  EXPECT_STREQ(L"7", node.attribute(L"GAMEID").value());
  EXPECT_STREQ(L"3", node.attribute(L"SERVERID").value());
  // The page itself stays where it was.
  EXPECT_EQ(server_.UrlW("/news.html"), State(L"news").url);
}

// Every row is a load that fails, but only a page started with ISGAME 1 reports it to the hall.
// None of them may announce a completed document or a load time.
TEST_F(PageHostTest, AFailedLoadOfAGamePageReportsOpenGameFail) {
  // A 2xx reply that ends before its Content-Length is no page.
  RawListener cut("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100\r\n"
                  "Connection: close\r\n\r\n<html><title>cut</title>");
  ASSERT_TRUE(cut.Start());
  const std::string cut_url = cut.Url("/cut.html");
  // The status is 404 when a whole error reply arrived and 0 when there was no usable one: no
  // connection, a reply cut after 24 of its 100 announced bytes, or a scheme that is not fetched.
  const struct {
    const wchar_t* tag;
    std::wstring url;
    const wchar_t* is_game;
    int status;
    bool game_fail;
  } kRows[] = {
      {L"game:1", server_.UrlW("/missing.html"), L"1", 404, true},
      {L"page", server_.UrlW("/missing.html"), L"0", 404, false},
      {L"game:2", L"http://127.0.0.1:1/none.html", L"1", 0, true},
      {L"game:3", std::wstring(cut_url.begin(), cut_url.end()), L"1", 0, true},
      {L"bad", L"ftp://127.0.0.1/x", L"0", 0, false},
  };
  int fails = 0;
  for (const auto& row : kRows) {
    pugi::xml_document doc;
    MakeNode(doc, row.tag, row.url);
    NodeOf(doc).attribute(L"ISGAME").set_value(row.is_game);
    // Even the ftp address is accepted at the start. A bad address shows up as a failed load, not
    // as a refused start.
    ASSERT_EQ(0, FireStart(NodeOf(doc))) << row.tag;
    ASSERT_TRUE(PumpUntil([&] { return State(row.tag).load_state == 3; }, 10000)) << row.tag;
    EXPECT_EQ(row.status, State(row.tag).http_status) << row.tag;
    if (row.game_fail) ++fails;
    // A running total over the rows: 1, 1, 2, 3, 3.
    EXPECT_EQ(fails, Count("GSEVT_TAB_OPENGAMEFAIL")) << row.tag;
  }
  EXPECT_EQ(L"game:3", Last("GSEVT_TAB_OPENGAMEFAIL")->data.getStringW(L"TAGS"));
  EXPECT_EQ(0, Count("GSEVT_CONTAIN_DOCCOMPLETE"));
  EXPECT_EQ(0, Count("GSEVT_PAGE_LOADSUCCESS"));
}

TEST_F(PageHostTest, ALostWindowIsReportedAndARestoreStartReportsRecovery) {
  pugi::xml_document doc;
  StartShown(L"news", server_.UrlW("/news.html"), doc);
  ASSERT_TRUE(WaitFor("GSEVT_CONTAIN_DOCCOMPLETE"));
  // Destroying the window directly, without GSEVT_CONTAIN_EXIT, is what makes this a loss. The
  // page stays listed under its tag with a null window, so a later start can bring it back.
  DestroyWindow(State(L"news").window);
  ASSERT_TRUE(WaitFor("GSEVT_CONTAIN_EXCEPTION"));
  EXPECT_EQ(L"news", Last("GSEVT_CONTAIN_EXCEPTION")->data.getStringW(L"TAGS"));
  EXPECT_EQ(nullptr, State(L"news").window);
  EXPECT_EQ(0, Count("GSEVT_RECV_RENDER_CRASH"));

  NodeOf(doc).attribute(L"BRESTORE").set_value(L"1");
  ASSERT_EQ(0, FireStart(NodeOf(doc)));
  ASSERT_TRUE(WaitFor("GSEVT_CONTAIN_EXCEPTION_RESTORE"));
  EXPECT_EQ(L"news", Last("GSEVT_CONTAIN_EXCEPTION_RESTORE")->data.getStringW(L"TAGS"));
  EXPECT_TRUE(IsWindow(State(L"news").window));
  // A plain start afterwards reports no recovery.
  NodeOf(doc).attribute(L"BRESTORE").set_value(L"0");
  ASSERT_EQ(0, FireStart(NodeOf(doc)));
  // The three documents are the first load, the restore and the plain start, so the start has
  // finished before the recovery count is checked.
  ASSERT_TRUE(WaitFor("GSEVT_CONTAIN_DOCCOMPLETE", 3));
  EXPECT_EQ(1, Count("GSEVT_CONTAIN_EXCEPTION_RESTORE"));
}

TEST_F(PageHostTest, ARendererCrashIsReportedBeforeTheLoss) {
  pugi::xml_document doc;
  StartShown(L"news", server_.UrlW("/news.html"), doc);
  EXPECT_FALSE(PageHostTesting::SimulateRendererCrash(L"none"));
  // The crash comes right after the start, without waiting for the document, so that a load can
  // still be in flight.
  ASSERT_TRUE(PageHostTesting::SimulateRendererCrash(L"news"));
  ASSERT_TRUE(WaitFor("GSEVT_CONTAIN_EXCEPTION"));
  EXPECT_LT(IndexOf("GSEVT_RECV_RENDER_CRASH"), IndexOf("GSEVT_CONTAIN_EXCEPTION"));
  EXPECT_EQ(L"news", Last("GSEVT_RECV_RENDER_CRASH")->data.getStringW(L"TAGS"));
  // A load still in flight when the renderer went reports nothing.
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(0, Count("GSEVT_PAGE_LOADSUCCESS"));
}

TEST_F(PageHostTest, PagesGoQuietlyWithTheirMainWindow) {
  pugi::xml_document doc;
  StartShown(L"news", server_.UrlW("/news.html"), doc);
  // Windows destroys child windows along with their parent, so the page window goes too. That must
  // count as an ordinary end, not as a lost page.
  DestroyWindow(parent_);
  PumpUntil([] { return PageHostTesting::GetPageTags().empty(); }, 2000);
  EXPECT_TRUE(PageHostTesting::GetPageTags().empty());
  EXPECT_EQ(0, Count("GSEVT_CONTAIN_EXCEPTION"));
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(0, Count("GSEVT_PAGE_LOADSUCCESS"));
}

TEST_F(PageHostTest, ExitClosesThePageAndLaterEventsAreDropped) {
  pugi::xml_document doc;
  StartShown(L"news", server_.UrlW("/news.html"), doc);
  // The handle is taken before the exit, because State would fail for the tag afterwards.
  HWND window = State(L"news").window;
  Fire("GSEVT_CONTAIN_EXIT", L"news");
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(PageHostTesting::GetPageTags().empty());
  const char* const kLater[] = {"GSEVT_CONTAIN_REFRESH", "GSEVT_CONTAIN_FOCUS", "GSEVT_CONTAIN_FORWARD",
                                "GSEVT_CONTAIN_BACKWARD", "GSEVT_CONTAIN_EXIT", "GSEVT_CONTAIN_ONMUTE"};
  for (const char* event : kLater) Fire(event, L"news");
  PumpUntil([] { return false; }, 150);
  // Not even the load begun by StartShown may report after the exit. The message reads
  // fired_.front() only when the check fails, and then the list is not empty.
  EXPECT_TRUE(fired_.empty()) << fired_.front().name;
}

TEST_F(PageHostTest, PageFunctionsAreRecordedByNameOnly) {
  pugi::xml_document doc;
  StartShown(L"news", server_.UrlW("/news.html"), doc);
  auto call = [this](const wchar_t* name, int num) {
    // The loop sends at most three arguments whatever NUM claims, so a call with 100000 announces
    // far more than it carries and no large payload is built.
    Fire("GSEVT_CONTAIN_EXECSCRIPTFUN", L"news", [&](Bundle& b) {
      b.putStringW(L"FUNNAME", name);
      b.putInt(L"NUM", num);
      for (int i = 0; i < num && i < 3; ++i) b.putStringW(std::to_wstring(i), L"arg" + std::to_wstring(i));
    });
  };
  call(L"Lobby.onLogin", 2);
  call(L"alert(document.cookie)", 0);
  call(L"x;location='http://evil'", 1);
  call(L"", 0);
  call(L"onCount", -1);
  call(L"onCount", 100000);
  call(L"onEmpty", 0);
  PageHostPageState s = State(L"news");
  // Two of the seven calls remain. Names with brackets, quotes or other script text and the empty
  // name are dropped, and so are counts of -1 and 100000. A call with no arguments is valid.
  ASSERT_EQ(2u, s.script_calls.size());
  EXPECT_EQ(L"Lobby.onLogin", s.script_calls[0].function);
  EXPECT_EQ((std::vector<std::wstring>{L"arg0", L"arg1"}), s.script_calls[0].args);
  EXPECT_EQ(L"onEmpty", s.script_calls[1].function);
  EXPECT_TRUE(s.script_calls[1].args.empty());
}

TEST_F(PageHostTest, TagChangesRenameThePage) {
  pugi::xml_document doc;
  StartShown(L"game:1|2|a", server_.UrlW("/news.html"), doc);
  ASSERT_TRUE(WaitFor("GSEVT_CONTAIN_DOCCOMPLETE"));
  // Two tags travel here: Fire puts the new one into the XML node, and the bundle's own TAGS names
  // the page to rename. Further attributes of the node are merged into the stored one.
  Fire("GSEVT_CONTAIN_UPDATETAGS", L"game:1|3|a", [](Bundle& b) {
    b.putStringW(L"TAGS", L"GAME:1|2|A");  // the old tag, in other letter case
    b.getXml(L"XML").append_attribute(L"TITLE").set_value(L"新服");
    b.getXml(L"XML").append_attribute(L"SERVERID").set_value(L"3");
  });
  EXPECT_EQ(std::vector<std::wstring>{L"game:1|3|a"}, PageHostTesting::GetPageTags());
  PageHostPageState s = State(L"game:1|3|a");
  EXPECT_NE(std::wstring::npos, s.node_xml.find(L"SERVERID=\"3\"")) << s.node_xml;
  EXPECT_NE(std::wstring::npos, s.node_xml.find(L"TITLE=\"新服\"")) << s.node_xml;
  // A change to a tag that names nothing, or to an empty tag, does nothing.
  Fire("GSEVT_CONTAIN_UPDATETAGS", L"", [](Bundle& b) { b.putStringW(L"TAGS", L"game:1|3|a"); });
  Fire("GSEVT_CONTAIN_UPDATETAGS", L"x", [](Bundle& b) { b.putStringW(L"TAGS", L"unknown"); });
  EXPECT_EQ(std::vector<std::wstring>{L"game:1|3|a"}, PageHostTesting::GetPageTags());

  // The renamed page answers to its new tag in any letter case, but reports with the spelling it
  // was given at the rename.
  Fire("GSEVT_CONTAIN_REFRESH", L"GAME:1|3|A");
  ASSERT_TRUE(WaitFor("GSEVT_CONTAIN_DOCCOMPLETE", 2));
  EXPECT_EQ(L"game:1|3|a", Last("GSEVT_CONTAIN_DOCCOMPLETE")->data.getStringW(L"TAGS"));
}

TEST_F(PageHostTest, HallHotKeysPressedInAPageGoToTheHall) {
  pugi::xml_document doc;
  StartShown(L"news", server_.UrlW("/news.html"), doc);
  Fire("GSEVT_IPC_CHANGEHOTKEY", L"news", [](Bundle& b) {
    pugi::xml_node node = b.getXml(L"XML");
    // The columns are HOTKEY, MODIFIER and VIRTUALKEY. Only the first row is accepted; the others
    // each have one value out of range: the id 9, the modifier 8, and the key 0x1FF, which is 511
    // and does not fit in a byte.
    const int kRows[][3] = {{3, 0, VK_F2}, {9, 0, VK_F3}, {4, 8, VK_F4}, {5, 0, 0x1FF}};
    for (const auto& row : kRows) {
      pugi::xml_node key = node.append_child(L"HotKey");
      key.append_attribute(L"HOTKEY").set_value(row[0]);
      key.append_attribute(L"MODIFIER").set_value(row[1]);
      key.append_attribute(L"VIRTUALKEY").set_value(row[2]);
    }
  });
  HWND window = State(L"news").window;
  // Sent straight to the page window, as if it had the focus; the event carries the hot key's id
  // 3, not the key code.
  SendMessageW(window, WM_KEYDOWN, VK_F2, 0);
  ASSERT_EQ(1, Count("GSEVT_IPC_TRIGGERHOTKEY"));
  EXPECT_EQ(3, Last("GSEVT_IPC_TRIGGERHOTKEY")->data.getInt(L"HOTKEY"));
  // Keys out of range were not taken.
  SendMessageW(window, WM_KEYDOWN, VK_F3, 0);
  SendMessageW(window, WM_KEYDOWN, VK_F4, 0);
  EXPECT_EQ(1, Count("GSEVT_IPC_TRIGGERHOTKEY"));
}

TEST_F(PageHostTest, NewAddressesAndMonitorStartsKeepOrReplaceTheWindow) {
  pugi::xml_document doc;
  StartShown(L"news", server_.UrlW("/news.html"), doc);
  ASSERT_TRUE(WaitFor("GSEVT_CONTAIN_DOCCOMPLETE"));
  Fire("GSEVT_CONTAIN_SETURL", L"news",
       [this](Bundle& b) { b.getXml(L"XML").append_attribute(L"URL").set_value(server_.UrlW("/bind.html").c_str()); });
  ASSERT_TRUE(WaitFor("GSEVT_CONTAIN_DOCCOMPLETE", 2));
  EXPECT_EQ(server_.UrlW("/bind.html"), State(L"news").url);
  // The page asked for the bind-account prompt when its tab closes.
  ASSERT_EQ(1, Count("GSEVT_TAB_BINDACCOUNTWNDONCLOSE"));
  EXPECT_EQ(L"news", Last("GSEVT_TAB_BINDACCOUNTWNDONCLOSE")->data.getStringW(L"TAGS"));

  HWND first = State(L"news").window;
  // The second argument is BCREATENEW: with 0 the existing window is kept, with 1 it is destroyed
  // and another is made. The node still holds /news.html, so the start also replaces the address
  // set by GSEVT_CONTAIN_SETURL.
  ASSERT_EQ(0, FireStart(NodeOf(doc), 0));
  EXPECT_EQ(first, State(L"news").window) << "a monitor start keeps the window";
  ASSERT_EQ(0, FireStart(NodeOf(doc), 1));
  EXPECT_NE(first, State(L"news").window);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(server_.UrlW("/news.html"), State(L"news").url) << "a start loads the node's address";
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(0, Count("GSEVT_CONTAIN_EXCEPTION")) << "a replaced window is no loss";
}

TEST_F(PageHostTest, SoundSpeedAccountAndParametersAreKept) {
  pugi::xml_document doc;
  StartShown(L"news", server_.UrlW("/news.html"), doc);
  Fire("GSEVT_CONTAIN_ONMUTE", L"news", [](Bundle& b) { b.putInt(L"BMUTE", 1); });
  Fire("GSEVT_CONTAIN_SPEEDTOOL", L"news", [](Bundle& b) { b.putInt(L"SPEED", 3); });
  Fire("GSEVT_CONTAIN_UPDATEACCOUNT", L"news", [](Bundle& b) {
    b.getXml(L"XML").append_attribute(L"NICKNAME").set_value(L"小明");
    b.getXml(L"XML").append_attribute(L"PASSPORT").set_value(L"xm01");
  });
  // Parameters are stored under their index as text, so NUM 2 means the keys 0 and 1.
  Fire("GSEVT_CONTAIN_UPDATEPARAMS", L"news", [](Bundle& b) {
    b.putStringW(L"PARAMTYPE", L"gamelist");
    b.putInt(L"NUM", 2);
    b.putStringW(L"0", L"7");
    b.putStringW(L"1", L"8");
  });
  // A negative count drops the whole update: the type and the values of the one before must still
  // be there afterwards.
  Fire("GSEVT_CONTAIN_UPDATEPARAMS", L"news", [](Bundle& b) {
    b.putStringW(L"PARAMTYPE", L"broken");
    b.putInt(L"NUM", -3);
  });
  Fire("GSEVT_CONTAIN_FOCUS", L"news");
  PageHostPageState s = State(L"news");
  EXPECT_TRUE(s.muted);
  EXPECT_EQ(3, s.speed);
  EXPECT_NE(std::wstring::npos, s.node_xml.find(L"NICKNAME=\"小明\"")) << s.node_xml;
  EXPECT_NE(std::wstring::npos, s.node_xml.find(L"PASSPORT=\"xm01\""));
  EXPECT_EQ(L"gamelist", s.param_type);
  EXPECT_EQ((std::vector<std::wstring>{L"7", L"8"}), s.params);
  // GetFocus sees only windows of the calling thread, so this also needs the page window to belong
  // to the test's thread.
  EXPECT_EQ(s.window, GetFocus());
}

TEST_F(PageHostTest, StartIsPerThreadAndStopIsRepeatable) {
  EXPECT_TRUE(PageHostStart());  // again on this thread: no change
  // Begins as true, so that a false can only come from the call on the second thread. The join
  // makes the result ready to read.
  bool other = true;
  std::thread t([&] { other = PageHostStart(); });
  t.join();
  EXPECT_FALSE(other);
  PageHostStop();
  PageHostStop();
  // Without the page host nobody answers a start.
  pugi::xml_document doc;
  MakeNode(doc, L"news", server_.UrlW("/news.html"));
  // With the page host stopped nothing changes DMCODE, so the 1 that went in comes back.
  EXPECT_EQ(1, FireStart(NodeOf(doc)));
  ASSERT_TRUE(PageHostStart());
  EXPECT_EQ(0, FireStart(NodeOf(doc)));

  // A stop from another thread runs on this one, where the windows live.
  HWND window = State(L"news").window;
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    PageHostStop();
    stopped = true;
  });
  // This thread has to keep pumping until the stop is done, because the stop is carried out here.
  // Joining first would leave both threads waiting for each other.
  PumpUntil([&] { return stopped.load(); }, 10000);
  stopper.join();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(PageHostTesting::GetPageTags().empty());
  // The page host is stopped at this point, and TearDown stops it once more, which relies on a
  // repeated stop doing nothing.
  EXPECT_EQ(1, FireStart(NodeOf(doc)));
}

}  // namespace
}  // namespace kvtest
