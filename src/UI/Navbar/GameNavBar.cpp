/*
 * Serves the page on show: clicks and bus events end in small handlers that look up the page,
 * managers and windows afresh through KvMain::CurrentImpl(), so no page or manager pointer is kept
 * between calls. The notice is a loop: RefreshNotice takes the next notice for the page's game,
 * server and account, and RestartTimer arms the timer whose expiry does both again. SetHidden
 * starts and stops this loop, and a non-zero m_nTimerId means it is running. The buttons respond
 * once DV_CreateChildWnds has loaded the layout, and OnDestroy takes those subscriptions back.
 */
#include "GameNavBar.h"

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "FoldLayout.h"
#include "GPopMgr.h"
#include "GameNotifyMsgMgr.h"
#include "GuestFunctionTipDlg.h"
#include "HornLogic.h"
#include "KvCfgMgr.h"
#include "KvContain.h"
#include "KvLayoutRes.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvString.h"
#include "KvUtils.h"
#include "KvXmlKeys.h"
#include "LoginUserInfo.h"
#include "MxrDataReport.h"
#include "QnWindowMgr.h"

namespace {

const wchar_t kBackward[] = L"gamebar_backward";
const wchar_t kForward[] = L"gamebar_forward";
const wchar_t kRefresh[] = L"gamebar_refresh";
const wchar_t kNotice[] = L"notice";
const wchar_t kNoticeLayout[] = L"noticelayout";
const wchar_t kToolBar[] = L"gametoolbar";
const wchar_t kMuteItem[] = L"gamebar_mute";

// May be null, so the helpers and handlers below test it before they reach for a manager or
// window.
KvMainImpl* Impl() { return KvMain::CurrentImpl(); }

KvMainWnd* MainWnd() {
  KvMainImpl* impl = Impl();
  return impl ? impl->m_pMainWnd.get() : nullptr;
}

// Null when the implementation, its main window or a current page is missing; callers need just
// this one test.
KvContain* CurrentPage() {
  KvMainWnd* wnd = MainWnd();
  return wnd ? wnd->GetCurContain() : nullptr;
}

void Report(const wchar_t* key, const wchar_t* label) {
  KvMainImpl* impl = Impl();
  if (MxrDataReport* reporter = impl ? impl->GetDataReport() : nullptr) reporter->PostEvent(key, label);
}

// The game, server and account of a page, as its description names them.
struct PageTriple {
  std::wstring game;
  std::wstring server;
  std::wstring passport;
};

// A null page gives three empty strings, so callers can compare or look up the result without a
// test of their own.
PageTriple TripleOf(KvContain* page) {
  PageTriple t;
  if (!page) return t;
  DM::DMXmlNode node = page->GetPageNode();
  t.game = XmlAttrText(node, XML_GAMEID);
  t.server = XmlAttrText(node, XML_SERVERID);
  t.passport = XmlAttrText(node, XML_PASSPORT);
  return t;
}

// The guest notice of the three items that need an account.
struct GuestTip {
  int item;
  const wchar_t* title;
  const wchar_t* shownKey;
  const wchar_t* shownLabel;
  const wchar_t* closeKey;
  const wchar_t* closeLabel;
  const wchar_t* registerKey;
  const wchar_t* registerLabel;
};

// ShowGuestTip searches this table by the item field, so the order of the rows does not matter. An
// item without a row gets no notice at all.
const GuestTip kGuestTips[] = {
    {GameNavBar::kSubAccount, L"我的小号", L"login/lby_cb/ykms/xhtx", L"登录/客户端/游客模式/小号提醒",
     L"click/lby_cb/ykms/xhtx/gb", L"点击/客户端/游客模式/小号提醒/关闭", L"click/lby_cb/ykms/xhtx/zwzszh",
     L"点击/客户端/游客模式/小号提醒/转为正式账号"},
    {GameNavBar::kTrustee, L"托管给我", L"login/lby_cb/ykms/tgtx", L"登录/客户端/游客模式/托管提醒",
     L"click/lby_cb/ykms/tgtx/gb", L"点击/客户端/游客模式/托管提醒/关闭", L"click/lby_cb/ykms/tgtx/zwzszh",
     L"点击/客户端/游客模式/托管提醒/转为正式账号"},
    {GameNavBar::kClock, L"添加闹钟", L"login/lby_cb/ykms/nztx", L"登录/客户端/游客模式/闹钟提醒",
     L"click/lby_cb/ykms/nztx/gb", L"点击/客户端/游客模式/闹钟提醒/关闭", L"click/lby_cb/ykms/nztx/zwzszh",
     L"点击/客户端/游客模式/闹钟提醒/转为正式账号"},
};

QnWindowMgr* WindowMgr() {
  KvMainImpl* impl = Impl();
  return impl ? impl->m_pWindowMgr.get() : nullptr;
}

}  // namespace

GameNavBar::GameNavBar() {
  // The && chain stops at the first connection that fails, so the events after it stay unconnected
  // as well. The bar is still built and its own buttons do not depend on these four.
  const bool connected =
      EventGlobal::connectUiEvent("GSEVT_GAMENOTIFYUPDATE", this, &GameNavBar::slotGameNotifyUpdate) &&
      EventGlobal::connectUiEvent("GSEVT_HIDE_NOTICE", this, &GameNavBar::slotHideNotice) &&
      EventGlobal::connectEvent("GSEVT_TZURL_MUTE", this, &GameNavBar::slotHallCmdMute) &&
      EventGlobal::connectEvent("GSEVT_TZURL_REFRESH", this, &GameNavBar::slotHallCmdRefresh);
  if (!connected) DMLOG(3, L"[gamenavbar] the hall's events are not connected (no event bus)");
}

GameNavBar::~GameNavBar() {
  // The timer was started with this object as its target, so it must not outlive it. The call does
  // nothing when OnDestroy has already stopped the timer.
  StopNoticeTimer();
  EventGlobal::removeEventIfThis(this);
}

// ---- children -----------------------------------------------------------------

DM::DMCode GameNavBar::DV_CreateChildWnds(DM::DMXmlNode& XmlNode) {
  (void)XmlNode;
  // A failed load still returns DM_ECODE_OK. m_pToolBar then stays null and the lookups by name
  // find nothing, cases that the other methods test for.
  if (!CreateChildrenFromLayoutRes(this, L"gamenavbar")) {
    DMLOG(4, L"[gamenavbar] the layout gamenavbar does not load; the bar stays empty");
    return DM::DM_ECODE_OK;
  }
  struct Click {
    const wchar_t* name;
    DM::DMCode (GameNavBar::*handler)(DM::DMEventArgs*);
  };
  const Click clicks[] = {{kBackward, &GameNavBar::OnBackward},
                          {kForward, &GameNavBar::OnForward},
                          {kRefresh, &GameNavBar::OnRefreshClick},
                          {kNotice, &GameNavBar::OnNoticeClick},
                          {kToolBar, &GameNavBar::OnToolBarCmd}};
  // A control that the layout does not have is skipped, and the others still work. Each name
  // subscribed here must also stand in the list in OnDestroy, which removes the slots again.
  for (const Click& c : clicks) {
    if (DM::DUIWindow* control = FindChildByName(c.name))
      control->GetEventMgrPtr()->SubscribeEvent(DM::DMEVT_CMD, DM::DMMemberFunctionSlot<GameNavBar>(c.handler, this));
  }
  m_pToolBar = FindChildByNameT<FoldLayout>(kToolBar);
  return DM::DM_ECODE_OK;
}

BOOL GameNavBar::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  // Our own cleanup runs before the base class sees WM_DESTROY, because OnDestroy still looks the
  // children up by name.
  if (uMsg == WM_DESTROY) OnDestroy();
  return DM::DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

void GameNavBar::OnDestroy() {
  EventGlobal::removeEventIfThis(this);
  for (const wchar_t* name : {kBackward, kForward, kRefresh, kNotice, kToolBar}) {
    if (DM::DUIWindow* control = FindChildByName(name)) control->GetEventMgrPtr()->UnSubscribeEventIfThis(this);
  }
  // The tool bar is a child held by the window tree, so the pointer must not be used after the
  // destruction. UpdateMuteSkin tests it for null.
  m_pToolBar = nullptr;
  StopNoticeTimer();
}

// ---- shown state ----------------------------------------------------------------

void GameNavBar::SetHidden(bool hide) {
  DM_SetVisible(!hide, true);
  if (hide) {
    StopNoticeTimer();
    return;
  }
  // The state is read from the page here because SetForwardEnabled and SetBackwardEnabled drop
  // changes of pages that are not current; what changed while another page was on show would
  // otherwise be missed.
  if (KvContain* page = CurrentPage()) {
    UpdateMuteSkin(page->IsMuted());
    SetButtonEnabled(kForward, page->m_bCanGoForward);
    SetButtonEnabled(kBackward, page->m_bCanGoBack);
  }
  // This moves the rotation on at once, so a bar that appears again shows the next notice without
  // waiting, and that notice then gets a full period.
  RefreshNotice();
  RestartTimer();
}

void GameNavBar::SetForwardEnabled(KvContain* pContain, bool enabled) {
  // The null test matters when no page is open: CurrentPage() is then null too, and a null
  // pContain would count as a match.
  if (pContain && pContain == CurrentPage()) SetButtonEnabled(kForward, enabled);
}

void GameNavBar::SetBackwardEnabled(KvContain* pContain, bool enabled) {
  if (pContain && pContain == CurrentPage()) SetButtonEnabled(kBackward, enabled);
}

void GameNavBar::SetButtonEnabled(const wchar_t* name, bool enabled) {
  DM::DUIWindow* button = FindChildByName(name);
  if (!button) return;
  button->DM_EnableWindow(enabled);
  button->DM_Invalidate();
}

void GameNavBar::UpdateMuteSkin(bool muted) {
  if (!m_pToolBar) return;
  // The skin shows what the next click will do, so a muted page gets the "unmute" pair.
  if (muted)
    m_pToolBar->SetItemSkin(kMuteItem, L"hall_gamebar_unmute", L"hall_gamebar_menu_unmute");
  else
    m_pToolBar->SetItemSkin(kMuteItem, L"hall_gamebar_mute", L"hall_gamebar_menu_mute");
}

// ---- notices --------------------------------------------------------------------

void GameNavBar::RestartTimer() {
  // Stopping first keeps at most one timer per bar. A restart in mid-period also begins a new full
  // 5000 ms instead of using up the rest of the old one.
  StopNoticeTimer();
  m_nTimerId = KVBASE::StartTimer(kNoticePeriodMs, this);
}

void GameNavBar::StopNoticeTimer() {
  if (m_nTimerId != 0) KVBASE::StopTimer(m_nTimerId);
  m_nTimerId = 0;
}

void GameNavBar::OnTimerExpired(unsigned int timerId) {
  // An expiry that carries another id, such as one of a timer that RestartTimer has since
  // replaced, must not move the rotation on.
  if (timerId != m_nTimerId) return;
  // Cleared first, so that the StopNoticeTimer inside RestartTimer does not stop a timer that has
  // just fired.
  m_nTimerId = 0;
  RefreshNotice();
  RestartTimer();
}

void GameNavBar::RefreshNotice() {
  // Without a page the lookup runs with three empty strings.
  const PageTriple t = TripleOf(CurrentPage());
  KvMainImpl* impl = Impl();
  const QnGameNotice* notice =
      (impl && impl->m_pGameNotifyMsgMgr)
          ? impl->m_pGameNotifyMsgMgr->GetNextNotice(t.game.c_str(), t.server.c_str(), t.passport.c_str())
          : nullptr;
  // The horn is asked only after the notice was taken, so it affects what is visible and not which
  // notice comes next.
  const bool horn = impl && impl->m_pHornLogic && impl->m_pHornLogic->HasHorn();
  if (DM::DUIWindow* layout = FindChildByName(kNoticeLayout)) layout->DM_SetVisible(notice && !horn, false);
  // With no notice the old text and id stay as they were; the layout around them is hidden, so the
  // user has no text to click.
  if (notice) {
    if (DM::DUIWindow* text = FindChildByName(kNotice)) text->DV_SetWindowText(notice->text.c_str());
    m_nCurNoticeId = notice->id;
  }
  DM_Invalidate();
}

bool GameNavBar::slotGameNotifyUpdate(EventSender* sender, Bundle& data) {
  (void)sender;
  // The event names one game, server and account, and all three must match the current page. An
  // update for the same game and server under another account is ignored and leaves the running
  // timer alone.
  const PageTriple t = TripleOf(CurrentPage());
  // Compared as they stand: another letter case is another list.
  if (data.getStringW(L"szGameId", L"") != t.game || data.getStringW(L"szServerId", L"") != t.server ||
      data.getStringW(L"szPassport", L"") != t.passport) {
    return true;
  }
  RefreshNotice();
  RestartTimer();
  return true;
}

bool GameNavBar::slotHideNotice(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  // This hides the present notice only. The timer runs on, so the next RefreshNotice can show the
  // layout again, at the latest after one period.
  if (DM::DUIWindow* layout = FindChildByName(kNoticeLayout)) layout->DM_SetVisible(false, true);
  return true;
}

std::wstring GameNavBar::BuildNoticeUrl(const std::wstring& form, const std::wstring& gameId,
                                        const std::wstring& serverId, int noticeId) {
  std::wstring url = form;
  // A template that has a query already goes on with "&".
  if (url.find(L'?') == std::wstring::npos)
    url += L'?';
  else if (url.back() != L'?' && url.back() != L'&')
    url += L'&';
  // For the form "list?a=1", game "7", server "12" and notice 3 the result is
  // "list?a=1&game=7&serverId=12&noticeId=3". A form that ends in "?" or "&" gets no second
  // separator.
  url += L"game=" + KVBASE::URLEncode(gameId) + L"&serverId=" + KVBASE::URLEncode(serverId) +
         L"&noticeId=" + std::to_wstring(noticeId);
  return url;
}

DM::DMCode GameNavBar::OnNoticeClick(DM::DMEventArgs* pEvt) {
  (void)pEvt;
  KvMainImpl* impl = Impl();
  const std::wstring form = (impl && impl->m_pCfgMgr) ? impl->m_pCfgMgr->GetUrl(L"urlGameNotifyList") : std::wstring();
  // Without a configured address the click has no effect, and it is not reported either.
  if (form.empty()) return DM::DM_ECODE_OK;
  const PageTriple t = TripleOf(CurrentPage());
  const std::wstring url = BuildNoticeUrl(form, t.game, t.server, m_nCurNoticeId);
  KvMainWnd* wnd = MainWnd();
  // impl needs no test here: form is empty whenever impl is null, and that case has returned
  // above.
  if (impl->m_pPopMgr) {
    impl->m_pPopMgr->ShowPopUpWnd(L"POPKEY_GAMEMSG", L"公告详情", 0, 0, 754, 436, L"notice_wnd_ico", url,
                                  wnd ? wnd->GetSafeHwnd() : nullptr, 68, 4);
  }
  Report(L"click/lby_cb/cb_a_group/cb_gamenotify/gametop", L"点击/客户端/功能按钮/游戏公告/游戏顶部");
  return DM::DM_ECODE_OK;
}

// ---- page buttons ---------------------------------------------------------------

DM::DMCode GameNavBar::OnBackward(DM::DMEventArgs* pEvt) {
  (void)pEvt;
  // The click is reported even when there is no page to act on; forward and refresh do the same.
  if (KvContain* page = CurrentPage()) page->Backward();
  Report(L"click/lby_cb/cb_a_group/cb_ntp_backoff", L"点击/客户端/功能按钮/新标签页_后退");
  return DM::DM_ECODE_OK;
}

DM::DMCode GameNavBar::OnForward(DM::DMEventArgs* pEvt) {
  (void)pEvt;
  if (KvContain* page = CurrentPage()) page->Forward();
  Report(L"click/lby_cb/cb_a_group/cb_ntp_forward", L"点击/客户端/功能按钮/新标签页_前进");
  return DM::DM_ECODE_OK;
}

DM::DMCode GameNavBar::OnRefreshClick(DM::DMEventArgs* pEvt) {
  (void)pEvt;
  if (KvContain* page = CurrentPage()) page->OnRefresh();
  Report(L"click/lby_cb/cb_a_group/cb_refresh", L"点击/客户端/功能按钮/刷新");
  return DM::DM_ECODE_OK;
}

// ---- tool bar -------------------------------------------------------------------

DM::DMCode GameNavBar::OnToolBarCmd(DM::DMEventArgs* pEvt) {
  // A missing event counts as id 0, which no item has, so it falls to the default branch.
  switch (pEvt ? pEvt->m_IdFrom : 0) {
    case kMute: OnMuteClick(); break;
    case kCapture: OnCapture(); break;
    case kSubAccount: OnSubAccount(); break;
    case kTrustee: OnTrustee(); break;
    case kClock: OnClock(); break;
    case kRepair: OnRepair(); break;
    default: break;
  }
  return DM::DM_ECODE_OK;
}

void GameNavBar::OnMuteClick() {
  Report(L"click/lby_cb/cb_a_group/cb_mute", L"点击/客户端/功能按钮/静音");
  KvContain* page = CurrentPage();
  if (!page) return;
  page->OnMute();
  // The new state is read back from the page instead of being flipped here, so the skin follows
  // what OnMute really did.
  UpdateMuteSkin(page->IsMuted());
}

void GameNavBar::OnCapture() {
  Report(L"click/lby_cb/cb_a_group/cb_capture", L"点击/客户端/功能按钮/截图");
  EventGlobal::fireEvent("GSEVT_DOCAMERA");
}

void GameNavBar::OnSubAccount() {
  // For a guest the notice replaces both the window and the click report below; ShowGuestTip sends
  // reports of its own. The trustee and clock items follow the same pattern.
  if (!LoginUserInfo::GetInstance()->IsLogined()) return ShowGuestTip(kSubAccount);
  if (QnWindowMgr* windows = WindowMgr()) windows->ShowXiaoHaoWnd(0);
  Report(L"click/lby_cb/cb_a_group/cb_a_mpp/gametop", L"点击/客户端/功能按钮/小号/游戏顶部");
}

void GameNavBar::OnTrustee() {
  if (!LoginUserInfo::GetInstance()->IsLogined()) return ShowGuestTip(kTrustee);
  if (QnWindowMgr* windows = WindowMgr()) windows->ShowTuoGuanWnd(0);
  Report(L"click/lby_cb/cb_a_group/cb_a_trust/gametop", L"点击/客户端/功能按钮/托管/游戏顶部");
}

void GameNavBar::OnClock() {
  if (!LoginUserInfo::GetInstance()->IsLogined()) return ShowGuestTip(kClock);
  if (QnWindowMgr* windows = WindowMgr()) windows->ShowClockWnd();
  Report(L"click/lby_cb/cb_a_group/cb_a_clock/gametop", L"点击/客户端/功能按钮/闹钟/游戏顶部");
}

void GameNavBar::OnRepair() {
  // There is no login test on this path, so guests can open the repair window as well.
  Report(L"click/lby_cb/cb_a_group/cb_gmresotre_allqb/gametop", L"点击/客户端/功能按钮/修复/游戏顶部");
  if (QnWindowMgr* windows = WindowMgr()) windows->ShowGameRepairWnd();
}

void GameNavBar::ShowGuestTip(int item) {
  for (const GuestTip& tip : kGuestTips) {
    if (tip.item != item) continue;
    Report(tip.shownKey, tip.shownLabel);
    DM::DMSmartPtrT<GuestFunctionTipDlg> dlg;
    // Attach takes over the reference that comes with the new object, so the smart pointer keeps
    // the dialog alive through DoModal and lets go of it on return.
    dlg.Attach(new GuestFunctionTipDlg());
    dlg->SetTitle(tip.title);
    // The call blocks until the user answers. 0 is reported as closed and 1 as the wish to
    // register; another result is not reported.
    const INT_PTR result = dlg->DoModal();
    if (result == 0) {
      Report(tip.closeKey, tip.closeLabel);
    } else if (result == 1) {
      Report(tip.registerKey, tip.registerLabel);
      EventGlobal::fireEvent("GSEVT_POP_REGISTER");
    }
    return;
  }
}

// ---- the hall's commands ----------------------------------------------------------

bool GameNavBar::slotHallCmdMute(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  // The command takes the same path as a click, so it also sends the click report and updates the
  // skin.
  OnMuteClick();
  return true;
}

bool GameNavBar::slotHallCmdRefresh(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  // OnRefreshClick does not read its event, so null is allowed here.
  OnRefreshClick(nullptr);
  return true;
}
