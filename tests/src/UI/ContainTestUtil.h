#pragma once
// Helpers of the page-proxy tests: a recording page host on the event bus,
// a recording hall, a hand-set clock, and a real window that holds a proxy.
#include <windows.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Bundle.h"
#include "DMApp.h"
#include "DMHWnd.h"
#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "DebugHelper.h"
#include "EventGlobal.h"
#include "KvContain.h"
#include "KvContainHall.h"
#include "KvPageHostEvents.h"
#include "KvTabInfo.h"
#include "KvTickClock.h"
#include "KvXmlKeys.h"
#include "ManualClock.h"
#include "TempDataRoot.h"
#include "UiPump.h"
#include "gtest/gtest.h"

// Readable rectangles in failure messages.
inline void PrintTo(const CRect& rc, std::ostream* os) {
  *os << "(" << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom << ")";
}

namespace containtest {

// The events the proxy sends to the page host.
inline const std::vector<const char*>& HostEvents() {
  using namespace KvPageHost;
  static const std::vector<const char*> names = {
      GSEVT_CONTAIN_RUNPARAMS,     GSEVT_CONTAIN_ONSHOW,        GSEVT_CONTAIN_SETWNDRECT,
      GSEVT_CONTAIN_EXIT,          GSEVT_CONTAIN_REFRESH,       GSEVT_CONTAIN_FORWARD,
      GSEVT_CONTAIN_BACKWARD,      GSEVT_CONTAIN_FOCUS,         GSEVT_CONTAIN_ONMUTE,
      GSEVT_CONTAIN_SPEEDTOOL,     GSEVT_CONTAIN_UPDATEACCOUNT, GSEVT_CONTAIN_UPDATEPARAMS,
      GSEVT_CONTAIN_EXECSCRIPTFUN, GSEVT_CONTAIN_SETURL,        GSEVT_CONTAIN_UPDATETAGS,
      GSEVT_IPC_CHANGEHOTKEY,
  };
  return names;
}

// A page host that records what it is sent, in order, and answers the start
// handshake synchronously while accept is set.
class FakePageHost {
 public:
  struct Seen {
    std::string event;
    Bundle data;  // a detached copy, as the host saw it
  };

  FakePageHost() {
    for (const char* name : HostEvents()) {
      std::string event = name;
      EventGlobal::connectSlot(
          name,
          new EventFunctionSlot(this, [this, event](EventSender*, Bundle& data) {
            seen.push_back(Seen{event, data.detachedCopy()});
            if (event == KvPageHost::GSEVT_CONTAIN_RUNPARAMS && accept) {
              data.putInt(XML_DMCODE, KvPageHost::kDmCodeAccepted);
            }
            return true;
          }),
          EVENT_DELIVERY_SYNC);
    }
  }
  ~FakePageHost() { EventGlobal::removeEventIfThis(this); }
  FakePageHost(const FakePageHost&) = delete;
  FakePageHost& operator=(const FakePageHost&) = delete;

  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const Seen& s : seen) out.push_back(s.event);
    return out;
  }
  int Count(const char* event) const {
    int n = 0;
    for (const Seen& s : seen) n += s.event == event ? 1 : 0;
    return n;
  }
  const Seen* Last(const char* event) const {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
      if (it->event == event) return &*it;
    }
    return nullptr;
  }
  // The node of the last event of that name (empty when none).
  pugi::xml_node LastNode(const char* event) const {
    const Seen* s = Last(event);
    return s ? s->data.getXml(XML_XML) : pugi::xml_node();
  }
  void Clear() { seen.clear(); }

  bool accept = true;
  std::vector<Seen> seen;
};

struct Report {
  std::wstring key;
  std::wstring label;
};

// The hall as the proxy sees it, with a login identity the test sets and
// every report recorded.
class RecordingHall : public KvContainHall {
 public:
  HWND GetMainWnd() override { return main_wnd; }
  bool IsLogined() override { return logined; }
  std::wstring GetCookieString() override { return cookie; }
  std::wstring GetUserName() override { return logined ? L"player1" : L"guest"; }
  std::wstring GetTzUid() override { return logined ? L"10086" : L"0"; }
  std::wstring GetNickName() override { return logined ? L"小明" : L"guest"; }
  std::wstring GetTzImId() override { return logined ? L"5550001" : L""; }
  std::wstring GetSessionId() override { return L"0123456789abcdef0123456789abcdef"; }
  std::wstring GetOemId() override { return L"oem7"; }
  void ReportTabOpen(KvContain* contain) override { opens.push_back(contain); }
  void ReportTabClose(KvContain* contain) override { closes.push_back(contain); }
  void PostUsageEvent(const std::wstring& key, const std::wstring& label) override {
    usage.push_back(Report{key, label});
  }
  void SendOneOffReport(const std::wstring& key, const std::wstring& label) override {
    oneoff.push_back(Report{key, label});
  }
  void ShowClearCacheWnd() override { ++clear_cache_shown; }

  HWND main_wnd = nullptr;
  bool logined = false;
  std::wstring cookie;
  std::vector<KvContain*> opens;
  std::vector<KvContain*> closes;
  std::vector<Report> usage;
  std::vector<Report> oneoff;
  int clear_cache_shown = 0;
};

using ManualClock = uitest::ManualClock;

// Log lines and debug output of the code under test.
struct Lines {
  static std::vector<std::wstring>& Log() {
    static std::vector<std::wstring> lines;
    return lines;
  }
  static std::vector<std::wstring>& Debug() {
    static std::vector<std::wstring> lines;
    return lines;
  }
  static void LogSink(int, const std::wstring&, const std::wstring&, int, const std::wstring& text) {
    Log().push_back(text);
  }
  static void DebugSink(const std::wstring& line) { Debug().push_back(line); }
  static int CountLog(const std::wstring& part) {
    int n = 0;
    for (const std::wstring& l : Log()) n += l.find(part) != std::wstring::npos ? 1 : 0;
    return n;
  }
};

// Page nodes as the tab manager builds them.
inline const wchar_t* kGameNode =
    L"<Game TAGS=\"g100_s7\" URL=\"http://127.0.0.1:1/play?game=g100&amp;ticket=T0PSECRET\" "
    L"ISGAME=\"1\" GAMEID=\"g100\" SERVERID=\"s7\" TITLE=\"Game 100\" BMUTE=\"0\"/>";
inline const wchar_t* kPageNode = L"<Page TAGS=\"news\" URL=\"http://127.0.0.1:1/news\"/>";
inline const wchar_t* kSubTabNode =
    L"<Page TAGS=\"default\" URL=\"http://127.0.0.1:1/home\" BSUBTAB=\"1\" BMUTE=\"1\"/>";

// A real window (hidden pop-up under Xvfb) whose layout holds one proxy,
// with the proxy's "tips" static and "clearcache" button; the recording
// hall and the clock are put in place for the proxy.
class ContainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EventGlobal::initEvent(0));
    KvContainHall::SetForTesting(&hall_);
    DM::DMRegHelperT<KvContain> helper;
    g_pDMApp->Register(helper, true);
    DM::DMLogDispatch::SetSinkForTesting(&Lines::LogSink);
    DebugHelper::SetOutputHookForTesting(&Lines::DebugSink);
    Lines::Log().clear();
    Lines::Debug().clear();

    DM::DMXmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(
        L"<dm><root size=\"800,600\">"
        L"<KvContain name=\"page\" pos=\"10,40,-10,-10\">"
        L"<static name=\"tips\" pos=\"0,0,-0,@20\"/>"
        L"<button name=\"clearcache\" pos=\"0,30,@60,@24\"/>"
        L"</KvContain></root></dm>"));
    wnd_.Attach(new DM::DMHWnd());
    DM::DMXmlNode root = doc.Root();
    ASSERT_NE(wnd_->DM_CreateWindowFromXml(root, L"DMWindow", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0,
                                           800, 600, nullptr),
              nullptr);
    contain_ = wnd_->FindChildByNameT<KvContain>(L"page");
    ASSERT_NE(contain_, nullptr);
    clock_.now = 50000000;  // an uptime of some 14 hours
    contain_->SetTickClockForTesting(&clock_);
    hall_.main_wnd = wnd_->GetSafeHwnd();
    host_.reset(new FakePageHost());
  }

  void TearDown() override {
    if (wnd_ && wnd_->IsWindow()) wnd_->DestroyWindow();
    kvtest::PumpPending();
    wnd_.Release();
    DebugHelper::SetOutputHookForTesting(nullptr);
    DM::DMLogDispatch::SetSinkForTesting(nullptr);
    g_pDMApp->UnRegister(L"KvContain", DM::DMREG_Window);
    KvContainHall::SetForTesting(nullptr);
    EventGlobal::uninitEvent(0);
  }

  // Builds the tab's record from xml and hands both to the proxy.
  void Init(const wchar_t* xml, bool silent) {
    DM::DMXmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(xml));
    DM::DMXmlNode node = doc.Root();
    DM::DMSmartPtrT<KvTabInfo> info;
    info.Attach(new KvTabInfo(node, nullptr, nullptr, contain_));
    info_ = info;
    ASSERT_TRUE(contain_->InitXmlAndTabInfo(node, info, silent));
  }

  CRect ContainRect() {
    CRect rc;
    contain_->DV_GetWindowRect(&rc);
    return rc;
  }

  std::wstring Tips() {
    DM::DUIWindow* tips = contain_->FindChildByName(L"tips");
    return tips ? tips->DV_GetWindowText() : L"";
  }

  kvtest::TempDataRoot root_;
  RecordingHall hall_;
  ManualClock clock_;
  DM::DMSmartPtrT<DM::DMHWnd> wnd_;
  KvContain* contain_ = nullptr;
  DM::DMSmartPtrT<KvTabInfo> info_;
  // Connected for every test; a test without a page host resets it.
  std::unique_ptr<FakePageHost> host_;
};

inline std::wstring Attr(const pugi::xml_node& node, const wchar_t* name) {
  pugi::xml_attribute a = node.attribute(name);
  return a ? a.value() : L"<absent>";
}

}  // namespace containtest
