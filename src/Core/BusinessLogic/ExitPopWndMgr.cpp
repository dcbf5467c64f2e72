/*
 * Decides after a login whether the shortcut guide or the web reminder is due, and shows it when
 * the hall is about to exit. OnLoginSuccess clears the decision and starts the check timer;
 * CheckExitPop sets at most one due flag; ExitHallConfirm shows that prompt and holds the exit
 * back. A guide button or the exit timer then leads to ExitHall, which fires the real exit. The
 * day each prompt was last shown is kept in the user's configuration, so it carries over to later
 * runs.
 */
#include "ExitPopWndMgr.h"

#include <cwchar>

#include "AdWnd.h"
#include "CTrayIconWnd.h"
#include "DMLogDispatch.h"
#include "KvContainHall.h"
#include "KvInstall.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvTime.h"
#include "LoginUserInfo.h"
#include "ShortCutGuideWnd.h"
#include "ShortCutHelper.h"
#include "UserConfigMgr.h"

namespace {

const wchar_t kSection[] = L"ExitPop";
const wchar_t kGuideDayKey[] = L"ShortCutWnd";
const wchar_t kWebDayKey[] = L"AdWnd";

std::wstring EditionId() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl ? impl->m_startParams.GetParam(L"-oemid") : std::wstring();
}

// Day 0 stands for a prompt never shown, and is also the answer while there is no hall or user
// configuration.
int ReadDay(const wchar_t* key) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl && impl->m_pUserCfgMgr ? impl->m_pUserCfgMgr->ReadInt32(kSection, key, 0) : 0;
}

void WriteDay(const wchar_t* key, int day) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  if (!impl || !impl->m_pUserCfgMgr || !impl->m_pUserCfgMgr->WriteInt32(kSection, key, day)) {
    // Only logged: the exit goes on, but the prompt may be due again sooner than its interval.
    DMLOG(4, L"[exitpop] the day of the prompt could not be stored");
  }
}

template <class W>
void DestroyAndDrop(DM::DMSmartPtrT<W>& wnd) {
  if (wnd && wnd->IsWindow()) wnd->DestroyWindow();
  wnd.Release();
}

template <class W>
void HideIfOpen(const DM::DMSmartPtrT<W>& wnd) {
  if (wnd && wnd->IsWindow()) wnd->ShowWindow(SW_HIDE);
}

}  // namespace

ExitPopWndMgr::ExitPopWndMgr() {
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &ExitPopWndMgr::OnLoginSuccess);
}

ExitPopWndMgr::~ExitPopWndMgr() {
  // A manager that never saw Uninit (a failed start) leaves nothing behind.
  EventGlobal::removeEventIfThis(this);
  // Both timers call members of this object, so neither may fire once it is gone.
  m_exitTimer.Stop();
  m_checkTimer.Stop();
  DestroyAndDrop(m_pAdWnd);
  DestroyAndDrop(m_pGuideWnd);
}

void ExitPopWndMgr::Init() {}

void ExitPopWndMgr::Uninit() {
  EventGlobal::removeEventIfThis(this);
  DestroyAndDrop(m_pAdWnd);
  DestroyAndDrop(m_pGuideWnd);
  m_exitTimer.Stop();
  m_checkTimer.Stop();
}

bool ExitPopWndMgr::OnLoginSuccess(EventSender*, Bundle&) {
  // m_bPrompted is left alone here: once a prompt has been shown, a further login in the same run
  // can't bring a second one.
  m_bDecided = false;
  m_bWebPromptDue = false;
  // Decided afresh for the user who has just logged in: a guide that was
  // due for the one before is not shown unless it is due again.
  m_bGuideDue = false;
  m_checkTimer.Start(kCheckDelayMs);
  return true;
}

void ExitPopWndMgr::CheckExitPop() {
  const int today = KVBASE::GetCurDay();
  const std::wstring edition = EditionId();
  // The guide goes first, and the return below leaves the web reminder out. With a last guide on
  // day 100, day 107 is too early and day 108 is due. The shortcut is looked for only when the
  // days suffice.
  if (KVBASE::GetDayDiff(today, ReadDay(kGuideDayKey)) > kGuideDays &&
      !ShortCutHelper::IsShortCutExist(edition)) {
    m_bGuideDue = true;
    m_bDecided = true;
    DMLOG(2, L"[exitpop] the shortcut guide is due at exit");
    return;
  }
  // Strictly later, so the reminder comes at most once a day. Compared as unsigned, a negative
  // stored day counts as later than today and keeps the reminder away.
  if (edition == L"0" && static_cast<unsigned>(today) > static_cast<unsigned>(ReadDay(kWebDayKey)) &&
      KVBASE::IsTzInstalled() && LoginUserInfo::GetInstance()->IsLogined()) {
    m_bWebPromptDue = true;
    DMLOG(2, L"[exitpop] the exit reminder is due at exit");
    // A window from an earlier check is used again.
    if (!m_pAdWnd) {
      m_pAdWnd.Attach(new AdWnd());
      m_pAdWnd->Create();
    }
  }
  m_bDecided = true;
}

void ExitPopWndMgr::ExitHallConfirm(bool& canClose) {
  // The exit came before the timer's check, so the decision is made now. The timer is stopped so
  // that it can't decide again while a prompt is showing.
  if (!m_bDecided) {
    CheckExitPop();
    m_checkTimer.Stop();
  }
  if (m_bPrompted || (!m_bGuideDue && !m_bWebPromptDue)) {
    canClose = true;
    return;
  }
  canClose = false;
  const int today = KVBASE::GetCurDay();
  const bool guide = m_bGuideDue;
  if (guide) {
    KvContainHall::Get().PostUsageEvent(L"login/lby_cb/cjzmtbtx", L"登录/客户端/创建桌面图标提醒");
    DestroyAndDrop(m_pGuideWnd);
    m_pGuideWnd.Attach(new ShortCutGuideWnd());
    m_pGuideWnd->Create();
    // Stored when the guide is shown, not when it is answered, so "no" and "close" also put the
    // next one off.
    WriteDay(kGuideDayKey, today);
  } else {
    // A reminder window that failed to open shows nothing; the timer below
    // still ends the hall.
    if (m_pAdWnd && m_pAdWnd->IsWindow()) {
      m_pAdWnd->CenterWindow(nullptr);
      m_pAdWnd->ShowWindow(SW_SHOW);
    }
    WriteDay(kWebDayKey, today);
  }
  // Set before the events below are fired, so any confirmation that comes in from here on lets the
  // hall close.
  m_bPrompted = true;
  DMLOG(2, L"[exitpop] the %s takes the exit over", guide ? L"shortcut guide" : L"exit reminder");
  EventGlobal::fireEvent("GSEVT_HIDEHALLWINDOW");
  KvMainImpl* impl = KvMain::CurrentImpl();
  if (impl && impl->m_pTrayWnd) impl->m_pTrayWnd->UnInstallTrayIcon();
  // Only the reminder ends on its own: the guide waits for its answer.
  if (!guide) m_exitTimer.Start(kExitDelayMs);
}

void ExitPopWndMgr::ExitHall() {
  // A button can lead here as well as the timer; once stopped, the timer can't fire the exit a
  // second time.
  m_exitTimer.Stop();
  // Hidden rather than destroyed, since a click in the guide leads here and its window may still
  // be handling it. Uninit or the destructor destroys the windows.
  HideIfOpen(m_pAdWnd);
  HideIfOpen(m_pGuideWnd);
  EventGlobal::fireEvent("GSEVT_EXITHALL");
}

bool ExitPopWndMgr::OnGuideButton(const wchar_t* name) {
  if (name == nullptr) return false;
  struct Button {
    const wchar_t* name;
    const wchar_t* key;
    const wchar_t* label;
  };
  // "btn_yes" must stay first: the loop below creates the shortcut for entry 0 alone.
  static const Button kButtons[] = {
      {L"btn_yes", L"click/lby_cb/cjzmtbtx/s", L"点击/客户端/创建桌面图标提醒/是"},
      {L"btn_no", L"click/lby_cb/cjzmtbtx/f", L"点击/客户端/创建桌面图标提醒/否"},
      {L"btn_close", L"click/lby_cb/cjzmtbtx/gb", L"点击/客户端/创建桌面图标提醒/关闭"},
  };
  for (const Button& button : kButtons) {
    if (wcscmp(name, button.name) != 0) continue;
    KvContainHall::Get().PostUsageEvent(button.key, button.label);
    // Compares the key pointers, which is enough to recognise the entry within this one table. A
    // shortcut that can't be created does not hold up the exit.
    if (button.key == kButtons[0].key && !ShortCutHelper::DoCreateShortCut(EditionId())) {
      DMLOG(4, L"[exitpop] the desktop shortcut could not be created");
    }
    ExitHall();
    return true;
  }
  return false;
}
