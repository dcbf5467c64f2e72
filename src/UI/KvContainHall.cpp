/*
 * Forwards a page proxy's requests to the services that hold the answers. Login questions go
 * straight to the LoginUserInfo singleton, one-off reports use a reporter made on the spot, and
 * the rest walk from the KvMain singleton to its implementation object and one of its members.
 * Each pointer on that walk is tested, so an absent hall or service gives an empty, null, false or
 * default answer, or no action. No service pointer is kept between calls, so a service that
 * appears later is picked up by the next call.
 */
#include "KvContainHall.h"

#include "CTrayIconWnd.h"
#include "HotKeyMgr.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "LoginUserInfo.h"
#include "MxrDataReport.h"
#include "QnWindowMgr.h"
#include "SimpleReport.h"
#include "TabReportMgr.h"

namespace {

KvContainHall* g_test_hall = nullptr;

// Null while there is no KvMain singleton; callers must test the result before they reach for a
// member.
KvMainImpl* Impl() {
  KvMain* main = KvMain::getSingletonPtr();
  return main ? main->GetImpl() : nullptr;
}

// The hall's defaults, index order: boss key Ctrl+Q, full screen F11,
// refresh F5, screenshot Ctrl+Alt+X, next tab Ctrl+Tab, close tab Ctrl+W,
// tool Ctrl+E. They stand in only while the hall has no hot-key manager
// (before its managers start); the manager holds the user's own table.
struct DefaultHotKey {
  int modifiers;
  int virtual_key;
};
constexpr DefaultHotKey kDefaultHotKeys[] = {
    {MOD_CONTROL, 0x51}, {0, VK_F11}, {0, VK_F5}, {MOD_CONTROL | MOD_ALT, 0x58},
    {MOD_CONTROL, VK_TAB}, {MOD_CONTROL, 0x57}, {MOD_CONTROL, 0x45},
};

}  // namespace

KvContainHall::~KvContainHall() = default;

HWND KvContainHall::GetMainWnd() {
  KvMainImpl* impl = Impl();
  if (!impl || !impl->m_pMainWnd) return nullptr;
  return impl->m_pMainWnd->GetSafeHwnd();
}

bool KvContainHall::IsLogined() { return LoginUserInfo::GetInstance()->IsLogined(); }
std::wstring KvContainHall::GetCookieString() {
  return LoginUserInfo::GetInstance()->GetCookieString();
}
std::wstring KvContainHall::GetUserName() { return LoginUserInfo::GetInstance()->GetUserName(); }
std::wstring KvContainHall::GetTzUid() { return LoginUserInfo::GetInstance()->GetTzUid(); }
std::wstring KvContainHall::GetNickName() { return LoginUserInfo::GetInstance()->GetNickName(); }
std::wstring KvContainHall::GetTzImId() { return LoginUserInfo::GetInstance()->GetTzImId(); }

std::wstring KvContainHall::GetSessionId() {
  KvMainImpl* impl = Impl();
  MxrDataReport* reporter = impl ? impl->GetDataReport() : nullptr;
  return reporter ? reporter->GetSessionData().session_id : std::wstring();
}

std::wstring KvContainHall::GetOemId() {
  KvMainImpl* impl = Impl();
  return impl ? impl->m_startParams.GetParam(L"-oemid") : std::wstring();
}

// The outputs are cleared first, so an early return leaves (0, 0). The size of the default table
// sets the valid range for the manager too: index 7 returns before the manager is asked. Without a
// manager, index 3 gives modifiers 3 (MOD_CONTROL 2 | MOD_ALT 1) and key 0x58.
void KvContainHall::GetHotKey(int index, int& modifiers, int& virtual_key) {
  modifiers = 0;
  virtual_key = 0;
  if (index < 0 || index >= static_cast<int>(sizeof(kDefaultHotKeys) / sizeof(kDefaultHotKeys[0]))) {
    return;
  }
  KvMainImpl* impl = Impl();
  // The manager's answer is final: even a (0, 0) from it is not replaced by the default.
  if (impl && impl->m_pHotKeyMgr) {
    modifiers = impl->m_pHotKeyMgr->GetModifiers(index);
    virtual_key = impl->m_pHotKeyMgr->GetVirtualKey(index);
    return;
  }
  modifiers = kDefaultHotKeys[index].modifiers;
  virtual_key = kDefaultHotKeys[index].virtual_key;
}

void KvContainHall::ReportTabOpen(KvContain* contain) {
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pTabReportMgr) impl->m_pTabReportMgr->ReportOpen(contain);
}

void KvContainHall::ReportTabClose(KvContain* contain) {
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pTabReportMgr) impl->m_pTabReportMgr->ReportClose(contain);
}

void KvContainHall::PostUsageEvent(const std::wstring& key, const std::wstring& label) {
  KvMainImpl* impl = Impl();
  if (MxrDataReport* reporter = impl ? impl->GetDataReport() : nullptr) {
    reporter->PostEvent(key, label);
  }
}

void KvContainHall::PostUsageEventValue(const std::wstring& key, const std::wstring& label,
                                        unsigned long long value) {
  KvMainImpl* impl = Impl();
  if (MxrDataReport* reporter = impl ? impl->GetDataReport() : nullptr) {
    reporter->PostEvent(key, label, value);
  }
}

// Also false when the tray icon exists but SetBalloonDetails reports failure.
bool KvContainHall::ShowTrayBalloon(const std::wstring& text, UINT timeout_ms) {
  KvMainImpl* impl = Impl();
  CTrayIconWnd* tray = impl ? impl->m_pTrayWnd.get() : nullptr;
  return tray && tray->SetBalloonDetails(text.c_str(), L"", timeout_ms, NIIF_INFO);
}

// Needs neither KvMain nor the hall's usage reporter, so it works before they exist. The version
// is set before the report is sent.
void KvContainHall::SendOneOffReport(const std::wstring& key, const std::wstring& label) {
  SimpleReport report;
  report.SetProductVer("5.0.2.24");
  report.ReportEventW(key, label);
}

void KvContainHall::ShowClearCacheWnd() {
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pWindowMgr) impl->m_pWindowMgr->ShowClearCacheWnd();
}

KvContainHall& KvContainHall::Get() {
  if (g_test_hall) return *g_test_hall;
  // Created on first use and never deleted, so the reference stays valid even for callers that run
  // during static destruction at exit.
  static KvContainHall* hall = new KvContainHall();
  return *hall;
}

void KvContainHall::SetForTesting(KvContainHall* hall) { g_test_hall = hall; }
