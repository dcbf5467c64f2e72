/*
 * Drives one tab's web page in the page host by firing events, and decides when that page is
 * started, reloaded, restarted or given up. InitXmlAndTabInfo comes first: it fills the page node
 * that payloads carry and the tab record that reports read. Fire_RunParams starts the page, and
 * its answer sets m_bRunning, which gates what is sent on show, resize and destroy. OnRefresh,
 * OnMonitor and OnException bring a page back; they share m_bRunning and m_bGivenUp, so a change
 * to one must be checked against the others.
 */
#include "KvContain.h"

#include <string>

#include "DMLogDispatch.h"
#include "DUIStatic.h"
#include "DebugHelper.h"
#include "EventGlobal.h"
#include "KvContainHall.h"
#include "KvFormat.h"
#include "KvPageHostEvents.h"
#include "KvString.h"
#include "KvTabInfo.h"
#include "KvTickClock.h"
#include "KvXmlKeys.h"
#include "KvXmlMsg.h"

using namespace KvPageHost;

namespace {

const wchar_t kLogFile[] = L"..\\..\\..\\Plugins\\Korvane\\src\\UI\\KvContain";

// Restart rules.
constexpr int64_t kRefreshIntervalMs = 3000;
constexpr int64_t kFailureWindowMs = 120000;
constexpr int kMaxRestartsInWindow = 3;

const wchar_t kTipsRecovering[] = L"检测到异常,努力恢复中,马上就好...";
// Only sub-tabs register F5, so only this text names the key; the main-tab text asks for a manual
// refresh.
const wchar_t kTipsGiveUpSubTab[] = L"检测到短时间内多次异常,按F5刷新...";
const wchar_t kTipsGiveUpMainTab[] = L"检测到短时间内多次异常,请手动刷新...";
const wchar_t kTipsLoading[] = L"加载中，请稍候";

// Writes an attribute, replacing its value when the node has it already in
// any letter case (a game node carries its own "PASSPORT", for instance).
void SetAttr(pugi::xml_node node, const wchar_t* name, const std::wstring& value) {
  DM::DMXmlNode(node).SetAttribute(name, value.c_str());
}

void SetAttrInt(pugi::xml_node node, const wchar_t* name, long long value) {
  DM::DMXmlNode(node).SetAttributeInt64(name, value);
}

// Addresses and tags go into log lines and reports without their query or
// fragment: a page's address may carry a login ticket there.
std::wstring WithoutQuery(const std::wstring& text) {
  // Cuts at whichever mark comes first: "a/b?t=1#x" and "a/b#x?t=1" both give "a/b".
  size_t cut = text.find_first_of(L"?#");
  return cut == std::wstring::npos ? text : text.substr(0, cut);
}

// A page function is named, never written out: letters, digits, "_" and
// "." (for members such as "app.onShow"). Names can come from lobby links,
// so anything else is refused here as well as by the page host.
bool IsScriptFunctionName(const wchar_t* name) {
  if (!name || !*name) return false;
  size_t length = 0;
  for (const wchar_t* p = name; *p; ++p, ++length) {
    const wchar_t c = *p;
    const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                    c == L'_' || c == L'.';
    // length counts the characters already accepted, so the 256th passes (length 255) and a 257th
    // is refused.
    if (!ok || length >= 256) return false;
  }
  return true;
}

}  // namespace

KvContain::KvContain(const std::wstring& name)
    : m_pMsg(new KvXmlMsg(name)),
      m_dwRefreshAccel(DM::DUIAccel::TranslateAccelKey(L"F5")),
      m_pClock(KvTickClock::System()) {}

KvContain::~KvContain() {
  // A proxy released without WM_DESTROY must not leave its handler in the
  // host's accelerator table.
  UnregisterAccel();
}

// ---- set-up ----------------------------------------------------------------

bool KvContain::InitXmlAndTabInfo(DM::DMXmlNode& node, DM::DMSmartPtrT<KvTabInfo> info,
                                  bool silent) {
  // Clearing first keeps the new node the first child, which is the one GetPageNode and the
  // payloads use.
  m_pMsg->Clear();
  if (node.IsValid()) {
    m_pMsg->AppendCopy(node.GetPugiNode());
  } else {
    DM::DMLogDispatch::LogW(4, L"KvContain::InitXmlAndTabInfo", kLogFile, __LINE__,
                            L"[contain] no page node: the page is sent without one");
  }
  m_pTabInfo = info;
  // Must precede the start below, which sends m_bMuted to the host.
  m_bMuted = GetPageNode().AttributeInt(XML_BMUTE) != 0;
  m_bPendingFirstShow = silent;
  // A page that is already running is not started a second time when the tab is set up again.
  if (!silent && !m_bRunning) m_bRunning = Fire_RunParams(false, true);

  // m_hAccelHost is set only after a successful registration, so a later set-up call tries again
  // after a failure but never registers twice.
  if (IsSubTab() && !m_hAccelHost) {
    HWND host = GetContainerHWnd();
    DM::DMAccelMgr* accels = host ? DM::DMAccelMgr::FromHost(host) : nullptr;
    if (accels && accels->RegisterAccel(DM::DUIAccel(m_dwRefreshAccel), this)) {
      m_hAccelHost = host;
    } else {
      DM::DMLogDispatch::LogW(2, L"KvContain::InitXmlAndTabInfo", kLogFile, __LINE__,
                              L"[contain] no host window yet: F5 is not registered");
    }
  }
  return true;
}

void KvContain::UpdateXml(DM::DMSmartPtrT<KvTabInfo>& info) {
  DM::DMXmlNode node = GetPageNode();
  if (!node.IsValid() || !info) return;
  LPCWSTR old = node.Attribute(XML_TAGS);
  // Copied because the pointer refers to the attribute that is overwritten below, while the host
  // still has to be told the old tag.
  std::wstring old_tag = old ? old : L"";
  KvWebData* web = info->m_pWebData.get();
  // Missing web or game data writes empty values, so nothing from the earlier record stays in the
  // node.
  SetAttr(node.GetPugiNode(), XML_SERVERID, (web && web->m_pGameData) ? web->m_pGameData->m_strServerId : L"");
  SetAttr(node.GetPugiNode(), XML_TAGS, web ? web->m_strTags : L"");
  SetAttr(node.GetPugiNode(), XML_TITLE, info->m_strTitle);
  // Sent after the writes: the payload then has the new tag in its page node and the old one
  // beside it.
  Fire_UpdateTags(old_tag);
}

DM::DMCode KvContain::DV_CreateChildWnds(DM::DMXmlNode& XmlNode) {
  DM::DMCode code = DM::DUIWindow::DV_CreateChildWnds(XmlNode);
  // The lookup works only after the base call above has created the children.
  if (DM::DUIWindow* clear = FindChildByName(L"clearcache")) {
    clear->GetEventMgrPtr()->SubscribeEvent(
        DM::DMEventCmdArgs::EventID,
        DM::DMMemberFunctionSlot<KvContain>(&KvContain::OnClickClearCache, this));
  }
  return code;
}

DM::DMCode KvContain::OnClickClearCache(DM::DMEventArgs* pEvt) {
  (void)pEvt;
  KvContainHall::Get().ShowClearCacheWnd();
  return DM::DM_ECODE_OK;
}

// ---- events to the page host ----------------------------------------------------

Bundle KvContain::NewPayload() const {
  Bundle payload;
  payload.putXml(XML_XML, m_pMsg->FirstChild());
  return payload;
}

void KvContain::Send(const char* event, Bundle& payload) { EventGlobal::fireEvent(event, payload); }

void KvContain::SendPlain(const char* event) {
  Bundle payload = NewPayload();
  Send(event, payload);
}

bool KvContain::Fire_RunParams(bool restore, bool createNew) {
  KvContainHall& hall = KvContainHall::Get();
  Bundle payload;
  // Preset to "asked" so that an event nobody answers reads as not accepted after fireEvent
  // returns.
  payload.putInt(XML_DMCODE, kDmCodeAsked);
  payload.putInt(XML_BCREATENEW, createNew ? 1 : 0);
  payload.putXml(XML_XML, m_pMsg->FirstChild());

  // The start attributes go into the node the payload holds: the proxy's
  // own page node stays free of the cookie and the account fields.
  pugi::xml_node node = payload.getXml(XML_XML);
  if (node) {
    const bool logined = hall.IsLogined();
    SetAttr(node, XML_BRESTORE, restore ? L"1" : L"0");
    SetAttrInt(node, XML_HWND, static_cast<long long>(reinterpret_cast<INT_PTR>(hall.GetMainWnd())));
    SetAttr(node, XML_COOKIE, hall.GetCookieString());
    SetAttr(node, XML_SESSIONID, hall.GetSessionId());
    // Taken from the live flag, because OnMute does not update the page node. If the node says 0
    // and the user has muted since, a restart still sends 1.
    SetAttrInt(node, XML_BMUTE, m_bMuted ? 1 : 0);
    SetAttrInt(node, XML_ISLOGINED, logined ? 1 : 0);
    SetAttr(node, XML_OEMID, hall.GetOemId());
    if (logined) {
      SetAttr(node, XML_PASSPORT, hall.GetUserName());
      SetAttr(node, XML_TZUID, hall.GetTzUid());
      SetAttr(node, XML_NICKNAME, hall.GetNickName());
      SetAttr(node, XML_TZIMID, hall.GetTzImId());
    }
  }

  EventGlobal::fireEvent(GSEVT_CONTAIN_RUNPARAMS, payload);
  hall.ReportTabOpen(this);
  // Untouched (nobody took the event synchronously) it is still 1.
  return payload.getInt(XML_DMCODE, 0) == kDmCodeAccepted;
}

void KvContain::Fire_OnShow(bool show) {
  Bundle payload = NewPayload();
  payload.putInt(XML_BSHOW, show ? 1 : 0);
  Send(GSEVT_CONTAIN_ONSHOW, payload);
}

void KvContain::Fire_Exit() { SendPlain(GSEVT_CONTAIN_EXIT); }
void KvContain::Fire_Refresh() { SendPlain(GSEVT_CONTAIN_REFRESH); }
void KvContain::Fire_Foucs() { SendPlain(GSEVT_CONTAIN_FOCUS); }
void KvContain::Forward() { SendPlain(GSEVT_CONTAIN_FORWARD); }
void KvContain::Backward() { SendPlain(GSEVT_CONTAIN_BACKWARD); }

void KvContain::Fire_SetWndRect(CRect rect, bool applyPadding) {
  if (applyPadding) {
    // A rectangle of (0,0,800,600) with padding (10,20,10,0) becomes (10,20,790,600). The
    // rectangle is passed by value, so the caller's copy is unchanged.
    rect.left += m_rcPadding.left;
    rect.top += m_rcPadding.top;
    rect.right -= m_rcPadding.right;
    rect.bottom -= m_rcPadding.bottom;
  }
  Bundle payload = NewPayload();
  payload.putRect(XML_RECT, rect);
  Send(GSEVT_CONTAIN_SETWNDRECT, payload);
}

void KvContain::Fire_HotKey() {
  Bundle payload = NewPayload();
  pugi::xml_node node = payload.getXml(XML_XML);
  if (node) {
    for (int i = 0; i < kHotKeyCount; ++i) {
      int modifiers = 0;
      int virtual_key = 0;
      KvContainHall::Get().GetHotKey(i, modifiers, virtual_key);
      pugi::xml_node key = node.append_child(kHotKeyElement);
      SetAttrInt(key, XML_HOTKEY, i);
      SetAttrInt(key, XML_MODIFIER, modifiers);
      SetAttrInt(key, XML_VIRTUALKEY, virtual_key);
    }
  }
  Send(GSEVT_IPC_CHANGEHOTKEY, payload);
}

void KvContain::Fire_HotKey(int index, WORD virtualKey, WORD modifiers) {
  Bundle payload = NewPayload();
  pugi::xml_node node = payload.getXml(XML_XML);
  if (node) {
    pugi::xml_node key = node.append_child(kHotKeyElement);
    SetAttrInt(key, XML_HOTKEY, index);
    SetAttrInt(key, XML_MODIFIER, modifiers);
    SetAttrInt(key, XML_VIRTUALKEY, virtualKey);
  }
  Send(GSEVT_IPC_CHANGEHOTKEY, payload);
}

void KvContain::Fire_UpdateTags(std::wstring oldTag) {
  Bundle payload = NewPayload();
  payload.putStringW(XML_TAGS, oldTag);
  Send(GSEVT_CONTAIN_UPDATETAGS, payload);
}

bool KvContain::Fire_ExecScriptFun(const wchar_t* function, DM::CArray<const wchar_t*>& args) {
  if (!IsScriptFunctionName(function)) {
    DM::DMLogDispatch::LogW(4, L"KvContain::Fire_ExecScriptFun", kLogFile, __LINE__,
                            L"[contain] not a function name: nothing sent");
    return false;
  }
  Bundle payload = NewPayload();
  payload.putInt(XML_NUM, args.GetCount());
  // Arguments travel under their index as key: two arguments give the count 2 and the keys "0" and
  // "1". The true returned below means the event was sent, not that the page function ran.
  for (int i = 0; i < args.GetCount(); ++i) payload.putStringW(std::to_wstring(i), args[i]);
  payload.putStringW(XML_FUNNAME, function);
  Send(GSEVT_CONTAIN_EXECSCRIPTFUN, payload);
  return true;
}

bool KvContain::OnExecuteScriptFuntion(const wchar_t* function, DM::CArray<const wchar_t*>& args,
                                       wchar_t* result, int resultLength) {
  (void)result;
  (void)resultLength;
  return Fire_ExecScriptFun(function, args);
}

void KvContain::UpdateParams(const wchar_t* paramType, DM::CArray<const wchar_t*>& values) {
  Bundle payload = NewPayload();
  payload.putInt(XML_NUM, values.GetCount());
  for (int i = 0; i < values.GetCount(); ++i) payload.putStringW(std::to_wstring(i), values[i]);
  payload.putStringW(XML_PARAMTYPE, paramType);
  Send(GSEVT_CONTAIN_UPDATEPARAMS, payload);
}

void KvContain::UpdateAccount() {
  KvContainHall& hall = KvContainHall::Get();
  if (!hall.IsLogined()) return;
  Bundle payload = NewPayload();
  pugi::xml_node node = payload.getXml(XML_XML);
  if (node) {
    SetAttr(node, XML_PASSPORT, hall.GetUserName());
    SetAttr(node, XML_TZUID, hall.GetTzUid());
    SetAttr(node, XML_NICKNAME, hall.GetNickName());
    SetAttr(node, XML_TZIMID, hall.GetTzImId());
  }
  Send(GSEVT_CONTAIN_UPDATEACCOUNT, payload);
}

void KvContain::SetUrl(const wchar_t* url) {
  if (!url) return;
  DM::DMXmlNode node = GetPageNode();
  if (!node.IsValid()) {
    DM::DMLogDispatch::LogW(4, L"KvContain::SetUrl", kLogFile, __LINE__,
                            L"[contain] no page node: the address is not changed");
    return;
  }
  LPCWSTR current = node.Attribute(XML_URL);
  // Addresses that differ only in letter case count as equal, so such a change does not navigate.
  if (KVBASE::CompareNoCase(std::wstring(current ? current : L""), std::wstring(url)) == 0) return;
  // Stored in the page node before sending because the payload is built from that node. Later
  // restarts use the new address too, while log lines keep taking theirs from the tab record.
  SetAttr(node.GetPugiNode(), XML_URL, url);
  SendPlain(GSEVT_CONTAIN_SETURL);
}

void KvContain::OnMute() {
  m_bMuted = !m_bMuted;
  Bundle payload = NewPayload();
  payload.putInt(XML_BMUTE, m_bMuted ? 1 : 0);
  Send(GSEVT_CONTAIN_ONMUTE, payload);
}

void KvContain::OnSpeedTool(int speed) {
  Bundle payload = NewPayload();
  payload.putInt(XML_SPEED, speed);
  Send(GSEVT_CONTAIN_SPEEDTOOL, payload);
}

// ---- window side ---------------------------------------------------------------------

void KvContain::SetTips(const wchar_t* text) {
  if (!text) return;
  DM::DUIWindow* tips = FindChildByName(L"tips");
  // A child of another class that happens to be named "tips" keeps its text.
  if (!tips || !tips->IsClass(DM::DUIStatic::GetClassName())) return;
  tips->DV_SetWindowText(text);
}

void KvContain::SetPadding(CRect& padding) {
  if (EqualRect(&padding, &m_rcPadding)) return;
  m_rcPadding = padding;
  Fire_SetWndRect(OwnRect(), true);
}

void KvContain::SetFullScreen(bool full) {
  if (!m_bRunning) return;
  if (full) {
    // The work area leaves out the taskbar, and the padding is not applied to it. Leaving full
    // screen needs no saved rectangle, since the proxy's own one is read again.
    RECT work = {0, 0, 0, 0};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    Fire_SetWndRect(CRect(work), false);
  } else {
    Fire_SetWndRect(OwnRect(), true);
  }
}

bool KvContain::OnAccelPressed(const DM::DUIAccel& accel) {
  if (accel.GetAccel() != m_dwRefreshAccel) return false;
  // Every sub-tab proxy registers the same key, so this check keeps F5 from reloading pages in
  // hidden or disabled tabs.
  if (DM_IsDisable(true) || !DM_IsVisible(true)) return false;
  if (IsSubTab()) OnRefresh();
  return true;
}

void KvContain::OnShowWindow(BOOL bShow, UINT nStatus) {
  (void)nStatus;
  SetMsgHandled(FALSE);
  if (bShow && !m_bRunning && m_bPendingFirstShow) {
    // Cleared before the attempt: if the host does not take the start, OnMonitor may retry, which
    // it refuses to do while a first show is pending.
    m_bPendingFirstShow = false;
    m_bRunning = Fire_RunParams(false, true);
  }
  if (m_bRunning) {
    Fire_HotKey();
    Fire_OnShow(bShow == 1);
    Fire_SetWndRect(OwnRect(), true);
  }
}

void KvContain::OnSize(UINT nType, CSize size) {
  (void)nType;
  (void)size;
  SetMsgHandled(FALSE);
  if (m_bRunning) Fire_SetWndRect(OwnRect(), true);
}

void KvContain::OnDestroy() {
  SetMsgHandled(FALSE);
  // The host is told to hide and end the page while it still counts as running; clearing the flag
  // keeps later size or show messages from reaching a closed page.
  if (m_bRunning) {
    Fire_OnShow(false);
    Fire_Exit();
    m_bRunning = false;
  }
  UnregisterAccel();
  KvContainHall::Get().ReportTabClose(this);
}

// ---- answers of the page host ---------------------------------------------------------

bool KvContain::OnRefresh() {
  // Plain pages, sub-tabs and games that failed to open are only reloaded. After a give-up every
  // kind of page takes the restart path below, since that is what clears m_bGivenUp.
  if (!m_bGivenUp && (IsSubTab() || !IsGameTab() || m_bOpenGameFail)) {
    Fire_Refresh();
    return true;
  }
  const uint64_t now = Now();
  const int64_t elapsed = static_cast<int64_t>(now - m_ullLastRestartTick);
  // A second restart exactly 3000 ms after the last is refused; at 3001 ms it goes through.
  if (elapsed <= kRefreshIntervalMs) return false;

  // Recorded before the start, so an attempt the host does not take uses up the interval as well.
  m_ullLastRestartTick = now;
  SetTips(kTipsLoading);
  // The old page is hidden and ended before the new one is requested.
  Fire_OnShow(false);
  Fire_Exit();
  m_bGivenUp = false;
  m_bRunning = Fire_RunParams(false, true);
  if (!m_bRunning) return false;
  AfterRestart();
  return true;
}

bool KvContain::OnMonitor() {
  // A silent tab waits for its first show and a given-up page for a refresh, so the sweep leaves
  // both alone.
  if (m_bRunning || m_bPendingFirstShow || m_bGivenUp) return false;
  // Unlike the other restarts, the sweep does not ask the host to create a new page.
  m_bRunning = Fire_RunParams(false, false);
  if (!m_bRunning) return false;
  Fire_HotKey();
  Fire_SetWndRect(OwnRect(), true);
  Fire_OnShow(DM_IsVisible(true));
  return true;
}

bool KvContain::OnException() {
  SetTips(kTipsRecovering);
  const uint64_t now = Now();
  // Signed on purpose: during a hold-off the window start lies in the future. With 50 s of the
  // hold-off gone, elapsed is -70000; unsigned it would be huge and would open a new window
  // instead of giving up.
  const int64_t elapsed = static_cast<int64_t>(now - m_ullFailureWindowStart);
  bool give_up = false;
  if (elapsed > kFailureWindowMs) {
    // With failures at 0, 10, 20 and 30 s, the first opens the window, the next two raise the
    // count to 3, and the fourth makes it 4 and gives up. A failure more than 120 s after the
    // first opens a new window with count 1.
    m_ullFailureWindowStart = now;
    m_nFailureCount = 1;
  } else {
    ++m_nFailureCount;
    if (m_nFailureCount > kMaxRestartsInWindow) {
      // The hold-off: until 120 s after this give-up every failure gives up.
      m_ullFailureWindowStart = now + kFailureWindowMs;
      give_up = true;
    } else if (elapsed <= 0) {
      // A failure inside the hold-off lands here with count 1. It gives up without moving the
      // window start, so repeated failures do not prolong the hold-off.
      give_up = true;
    }
  }

  if (give_up) {
    m_nFailureCount = 0;
    m_bRunning = false;
    // Keeps OnMonitor from restarting the page. A refresh clears this flag but not the hold-off,
    // so another failure before its end gives up again at once.
    m_bGivenUp = true;
    m_bRenderCrashSeen = false;
    SetTips(IsSubTab() ? kTipsGiveUpSubTab : kTipsGiveUpMainTab);
    const std::wstring id = ReportId();
    KvContainHall::Get().PostUsageEvent(
        KVBASE::Format(L"crash/tzgame5/multirendercrash/%s", id),
        KVBASE::Format(L"崩溃/新版游戏大厅/浏览器进程连续崩溃/%s", id));
    return false;
  }

  m_bGivenUp = false;
  // Both flags are set: the host is told that this is a restore and that a new page is wanted.
  m_bRunning = Fire_RunParams(true, true);
  // Still true, because the proxy has not given up: the page is merely stopped, and OnMonitor can
  // start it again.
  if (!m_bRunning) return true;
  // One report covers a run of failures; the flag stays set until OnExceptionRestore, so further
  // restarts in between add no reports.
  if (!m_bFailureReported) {
    m_bFailureReported = true;
    // OnRenderCrash must have come before this failure for it to count as a renderer crash;
    // otherwise it is reported as a communication error.
    if (m_bRenderCrashSeen) {
      Report(L"crash/tzgame/render/%s", L"崩溃/游戏大厅/浏览器进程/%s");
      LogCrash(L"[tzgame5_crash]CRASH %s", L"[tzgame5_crash]CRASH tag=%s;url=%s");
    } else {
      Report(L"crash/render_ipc/error/%s", L"崩溃/浏览器进程通讯/错误/%s");
      LogCrash(L"[tzgame5_crash]IPCERR %s", L"[tzgame5_crash]IPCERR tag=%s;url=%s");
    }
  }
  AfterRestart();
  return true;
}

bool KvContain::OnExceptionRestore() {
  // Without a reported failure there is no recovery to report, so repeated calls send nothing.
  if (!m_bFailureReported) return true;
  m_bFailureReported = false;
  if (m_bRenderCrashSeen) {
    // Cleared so that a later failure is not taken for a renderer crash unless a new crash is
    // announced.
    m_bRenderCrashSeen = false;
    Report(L"crash/restore/success/%s", L"崩溃/恢复/成功/%s");
    LogCrash(L"[tzgame5_crash]CRASH_restore %s", L"[tzgame5_crash]CRASH_restore %s");
  } else {
    Report(L"crash/render_ipc/restore/%s", L"崩溃/浏览器进程通讯/恢复/%s");
    LogCrash(L"[tzgame5_crash]IPCERR_restore %s", L"[tzgame5_crash]IPCERR_restore tag=%s;url=%s");
  }
  return true;
}

bool KvContain::OnRenderCrash() {
  // Logs the first crash only and restarts nothing; the restart is left to OnException. The flag
  // is cleared by a recovery or a give-up.
  if (m_bRenderCrashSeen) return true;
  m_bRenderCrashSeen = true;
  LogCrash(L"[tzgame5_crash]rendercrash %s", L"[tzgame5_crash]rendercrash tag=%s;url=%s");
  return true;
}

// ---- state and helpers ------------------------------------------------------------------

DM::DMSmartPtrT<KvTabInfo> KvContain::GetTabInfo() const { return m_pTabInfo; }

DM::DMXmlNode KvContain::GetPageNode() const { return DM::DMXmlNode(m_pMsg->FirstChild()); }

bool KvContain::IsSubTab() const { return GetPageNode().AttributeInt(XML_BSUBTAB) != 0; }

void KvContain::SetTickClockForTesting(KvTickClock* clock) {
  // Only the pointer is kept, so a test clock must outlive its use here or be replaced by passing
  // null.
  m_pClock = clock ? clock : KvTickClock::System();
}

CRect KvContain::OwnRect() {
  CRect rc;
  DV_GetWindowRect(&rc);
  return rc;
}

void KvContain::AfterRestart() {
  // The host receives these again because they were sent to the page that the restart replaced.
  // Callers come here only after the host has accepted the start.
  Fire_HotKey();
  Fire_OnShow(DM_IsVisible(true));
  Fire_SetWndRect(OwnRect(), true);
}

uint64_t KvContain::Now() const { return m_pClock->NowMs(); }

void KvContain::UnregisterAccel() {
  // Makes a second call harmless: OnDestroy normally unregisters first, and the destructor calls
  // this again.
  if (!m_hAccelHost) return;
  // The host window may be gone already; its manager went with it.
  if (DM::DMAccelMgr* accels = DM::DMAccelMgr::FindHost(m_hAccelHost)) {
    accels->UnregisterAccel(DM::DUIAccel(m_dwRefreshAccel), this);
  }
  m_hAccelHost = nullptr;
}

bool KvContain::IsGameTab() const {
  return m_pTabInfo && m_pTabInfo->m_pWebData && m_pTabInfo->m_pWebData->m_bIsGame;
}

std::wstring KvContain::RecordTag() const {
  return (m_pTabInfo && m_pTabInfo->m_pWebData) ? m_pTabInfo->m_pWebData->m_strTags : L"";
}

std::wstring KvContain::RecordUrl() const {
  // Each level of the record may be absent; the log then shows an empty address.
  if (!m_pTabInfo || !m_pTabInfo->m_pWebData || !m_pTabInfo->m_pWebData->m_pPageData) return L"";
  return m_pTabInfo->m_pWebData->m_pPageData->m_strUrl;
}

std::wstring KvContain::ReportId() const {
  if (IsGameTab()) {
    GameWebData* game = m_pTabInfo->m_pWebData->m_pGameData.get();
    // A game tab without game data gives an empty id and does not fall back to the tag.
    return game ? WithoutQuery(game->m_strGameId) : L"";
  }
  return WithoutQuery(RecordTag());
}

void KvContain::LogCrash(const wchar_t* game_form, const wchar_t* page_form) {
  std::wstring line;
  if (IsGameTab()) {
    // The game form takes one value, the id; the page form takes the tag and the address, in that
    // order.
    line = KVBASE::Format(game_form, ReportId());
  } else {
    line = KVBASE::Format(page_form, WithoutQuery(RecordTag()), WithoutQuery(RecordUrl()));
  }
  // The text goes in as an argument, not as the format, since an address may contain percent signs
  // such as "%20". The log names OnException for every caller, so the prefix in the text tells the
  // events apart.
  DM::DMLogDispatch::LogW(4, L"KvContain::OnException", kLogFile, __LINE__, L"%s", line.c_str());
  DebugHelper::FmtDebugOut(L"%s", line);
}

void KvContain::Report(const wchar_t* key_form, const wchar_t* label_form) {
  const std::wstring id = ReportId();
  KvContainHall::Get().SendOneOffReport(KVBASE::Format(key_form, id), KVBASE::Format(label_form, id));
}
