#pragma once
// Helpers of the tab-report and reopen tests: a hall with the managers the
// two need (put in place by hand, as the start-up would), the usage events
// read back from the reporter's real local file, and page proxies with
// their tab records.
#include <windows.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DMApp.h"
#include "DMSmartPtrT.h"
#include "DMXmlDocument.h"
#include "EventGlobal.h"
#include "GPlugin.h"
#include "JSObject.h"
#include "KvCfgMgr.h"
#include "KvContain.h"
#include "KvDateReport.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvTabInfo.h"
#include "LoginUserInfo.h"
#include "MxrDataReport.h"
#include "TabReportMgr.h"
#include "TempDataRoot.h"
#include "TestText.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "UserConfigMgr.h"
#include "gtest/gtest.h"

namespace tabreporttest {

// One usage event as the reporter wrote it.
struct UsageEvent {
  std::wstring key;
  std::wstring label;
  bool has_value = false;
  unsigned long long value = 0;
};

inline std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

// The events of this process's local report file whose key starts with
// prefix, in file order.
inline std::vector<UsageEvent> ReadEvents(const std::wstring& prefix = L"Tabbar/") {
  std::vector<UsageEvent> out;
  std::istringstream lines(kvtest::ReadFileBytes(MxrDataReport::GetLocalReportFile()));
  std::string line;
  while (std::getline(lines, line)) {
    JSObject j;
    if (!j.jsonParse(line) || !j["key"].isString()) continue;
    UsageEvent e;
    e.key = Wide(j["key"].toString());
    if (e.key.compare(0, prefix.size(), prefix) != 0) continue;
    e.label = Wide(j["label"].toString());
    if (j.hasMember("value")) {
      e.has_value = true;
      e.value = j["value"].toUInt64();
    }
    out.push_back(e);
  }
  return out;
}

inline std::vector<std::wstring> Keys(const std::vector<UsageEvent>& events) {
  std::vector<std::wstring> out;
  for (const UsageEvent& e : events) out.push_back(e.key);
  return out;
}

// The hall object with the managers these areas read through it. The pack
// is loaded only when a test needs the configuration table.
class HallTest : public uitest::HallFixture {
 protected:
  void SetUpHall(bool with_config) {
    ASSERT_NO_FATAL_FAILURE(StartHall());
    if (with_config) {
      ASSERT_NO_FATAL_FAILURE(LoadPack(false));
      ASSERT_NO_FATAL_FAILURE(LoadConfig());
    }
    impl_->m_pDateReport.Attach(new KvDateReport());
    impl_->m_pTabReportMgr.Attach(new TabReportMgr());
    impl_->m_pUserCfgMgr.Attach(new UserConfigMgr());
  }

  void TearDown() override {
    kvtest::PumpPending();
    EventGlobal::PumpUiEventsForTesting(50);
    TabReportMgr::SetTickSourceForTesting(nullptr);
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
    StopHall();
  }

  TabReportMgr* Reports() { return impl_->m_pTabReportMgr.get(); }

  // A page proxy (no window) holding the record of xml; it waits for its
  // first show, so nothing is started or reported.
  DM::DMSmartPtrT<KvContain> Proxy(const std::wstring& xml) {
    DM::DMSmartPtrT<KvContain> proxy;
    proxy.Attach(new KvContain(L"Contain"));
    DM::DMXmlDocument doc;
    EXPECT_TRUE(doc.LoadFromString(xml.c_str())) << kvtest::Utf8(xml);
    DM::DMXmlNode node = doc.Root();
    DM::DMSmartPtrT<KvTabInfo> info;
    info.Attach(new KvTabInfo(node, nullptr, nullptr, proxy.get()));
    proxy->InitXmlAndTabInfo(node, info, true);
    return proxy;
  }

};

// text as an XML attribute value.
inline std::wstring XmlAttr(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'"': out += L"&quot;"; break;
      case L'\r': out += L"&#13;"; break;
      case L'\n': out += L"&#10;"; break;
      default: out += c; break;
    }
  }
  return out;
}

// An element of a game tab, as the tab manager builds it.
inline std::wstring GameXml(const std::wstring& game, const std::wstring& server, const std::wstring& title,
                            bool muted) {
  return L"<Game TAGS=\"" + XmlAttr(game + L"_" + server) + L"\" URL=\"http://127.0.0.1:1/play?game=" +
         XmlAttr(game) + L"\" ISGAME=\"1\" GAMEID=\"" + XmlAttr(game) + L"\" SERVERID=\"" + XmlAttr(server) +
         L"\" TITLE=\"" + XmlAttr(title) + L"\" BMUTE=\"" + (muted ? L"1" : L"0") + L"\"/>";
}

inline std::wstring PageXml(const std::wstring& url) {
  return L"<Page TAGS=\"" + XmlAttr(url) + L"\" URL=\"" + XmlAttr(url) + L"\"/>";
}

}  // namespace tabreporttest
