/*
 * Shows the user's start menu over the left edge of the main window and runs the command behind
 * each of its buttons. ShowWnd makes the window once and afterwards just moves and shows it, so
 * the head, name, VIP border and message count are filled in OnInitDialog and then kept current by
 * global events. Clicks go through a name table to an action and a usage report. The menu hides
 * when the activation leaves it, unless it goes to a window that belongs to the menu, such as the
 * invite strip. ReleaseParts cuts the ties to the embedded page and the strip before the window or
 * the object goes.
 */
#include "KvStartMenuWnd.h"

#include "DMEventMgr.h"
#include "DMLogDispatch.h"
#include "DUIIE.h"
#include "HallCommand.h"
#include "HallNotifyMsgMgr.h"
#include "KvCountBadge.h"
#include "KvContainHall.h"
#include "KvIERealWnd.h"
#include "KvInviteFriendWnd.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvXmlKeys.h"
#include "LoginUserInfo.h"
#include "QnWindowMgr.h"
#include "UserInfoMgr.h"
#include "VipHeadBorder.h"
#include "VipRemindMgr.h"

namespace {

KvMainImpl* Impl() {
  KvMain* hall = KvMain::getSingletonPtr();
  return hall ? hall->GetImpl() : nullptr;
}

QnWindowMgr* WindowMgr() {
  KvMainImpl* impl = Impl();
  return impl ? impl->m_pWindowMgr.get() : nullptr;
}

// Where the invite strip sits, from the menu's top-left corner: under the
// menu's "invite_friends_btn".
constexpr int kInviteLeft = 51;
// Offsets in pixels from the menu's window rectangle, to be changed along with the button's place
// in the layout.
constexpr int kInviteTop = 288;
constexpr int kInviteWidth = 124;
constexpr int kInviteHeight = 34;

enum class MenuAction {
  kHide,
  kSubAccounts,
  kClock,
  kGameRepair,
  kInvite,
  kAbout,
  kFeedback,
  kForum,
  kSettings,
  kTrustee,
  kMessages,
  kRegister,
  kOtherAccount,
};

// Ties a control name to its action and to the usage event sent for it. Several controls may lead
// to one action, as the settings button and the nick name do.
struct MenuButton {
  const wchar_t* name;
  MenuAction action;
  const wchar_t* report_key;  // null: no usage report
  const wchar_t* report_label;
};

// Searched from the top, ignoring case, and the first match wins. The register button has no
// report here because its report depends on whether a user is logged in; DMHandleEvent picks it.
constexpr MenuButton kButtons[] = {
    {L"head_bg", MenuAction::kHide, nullptr, nullptr},
    {L"vipheadborder", MenuAction::kHide, nullptr, nullptr},
    {L"sub_account_btn", MenuAction::kSubAccounts, L"click/lby_cb/cb_a_group/cb_a_mpp/profile",
     L"点击/客户端/功能按钮/小号/个人头像"},
    {L"alarm_btn", MenuAction::kClock, L"click/lby_cb/cb_a_group/cb_a_clock/profile",
     L"点击/客户端/功能按钮/闹钟/个人头像"},
    {L"game_repair_btn", MenuAction::kGameRepair,
     L"click/lby_cb/cb_a_group/cb_gmresotre_allqb/profile", L"点击/客户端/功能按钮/修复/个人头像"},
    {L"invite_friends_btn", MenuAction::kInvite, L"click/lby_cb/cb_a_group/cb_invitefriend_all",
     L"点击/客户端/功能按钮/邀请"},
    {L"about_btn", MenuAction::kAbout, L"click/lby_cb/cb_a_group/cb_aboutus",
     L"点击/客户端/功能按钮/关于我们"},
    {L"feedback_btn", MenuAction::kFeedback, L"click/lby_cb/cb_a_group/cb_question",
     L"点击/客户端/功能按钮/反馈"},
    {L"bbs_btn", MenuAction::kForum, L"click/lby_cb/cb_a_group/cb_qinnaobbs",
     L"点击/客户端/功能按钮/论坛"},
    {L"setting_btn", MenuAction::kSettings, L"click/lby_cb/cb_a_group/cb_setting",
     L"点击/客户端/功能按钮/设置"},
    {L"nick_name", MenuAction::kSettings, L"click/lby_cb/cb_a_group/cb_setting",
     L"点击/客户端/功能按钮/设置"},
    {L"manage_account_btn", MenuAction::kTrustee, L"click/lby_cb/cb_a_group/cb_a_trust/profile",
     L"点击/客户端/功能按钮/托管/个人头像"},
    {L"message_btn", MenuAction::kMessages, L"click/lby_cb/cb_a_group/cb_notify",
     L"点击/客户端/功能按钮/信息推送"},
    {L"message_count", MenuAction::kMessages, L"click/lby_cb/cb_a_group/cb_notify",
     L"点击/客户端/功能按钮/信息推送"},
    {L"register_btn", MenuAction::kRegister, nullptr, nullptr},
    {L"other_account_btn", MenuAction::kOtherAccount, L"click/lby_cb/cb_a_group/changeuser/profile",
     L"点击/客户端/功能按钮/切换账号/个人头像"},
};

void Report(const wchar_t* key, const wchar_t* label) {
  // Lets DMHandleEvent report every table entry alike, including those without a key.
  if (key) KvContainHall::Get().PostUsageEvent(key, label);
}

bool IsCurrentUser(Bundle& data) {
  const std::wstring uid = data.getStringW(L"tzuid");
  // The test for an empty id matters when nobody is logged in: an event without an id would
  // otherwise equal an empty current id and count as the user's own.
  return !uid.empty() &&
         _wcsicmp(uid.c_str(), LoginUserInfo::GetInstance()->GetTzUid().c_str()) == 0;
}

}  // namespace

KvStartMenuWnd::KvStartMenuWnd() = default;

// ReleaseParts may already have run from OnDestroy; a second run finds the pointers cleared and
// does nothing.
KvStartMenuWnd::~KvStartMenuWnd() {
  EventGlobal::removeEventIfThis(this);
  ReleaseParts();
}

void KvStartMenuWnd::ReleaseParts() {
  // The page must not call into a sink that is going.
  if (DM::DUIIE* page = PageCtrl()) page->SetEvtHandler(nullptr);
  SetWebCtrl(nullptr);
  m_pIE = nullptr;
  // The strip's window is destroyed before the reference is given up; releasing alone might leave
  // the window standing while someone else holds the object.
  if (m_pInviteWnd && m_pInviteWnd->IsWindow()) m_pInviteWnd->DestroyWindow();
  m_pInviteWnd.Release();
}

void KvStartMenuWnd::OnDestroy() {
  // The placeholder is part of the control tree that goes now; a menu made
  // again subscribes again.
  EventGlobal::removeEventIfThis(this);
  ReleaseParts();
  SetMsgHandled(FALSE);
}

// Takes the main window's top-left corner and full height, with a fixed width. A main window from
// y 100 to y 800 gives a menu 700 high.
void KvStartMenuWnd::ShowWnd() {
  HWND main = KvContainHall::Get().GetMainWnd();
  RECT rc = {};
  if (!main || !::GetWindowRect(main, &rc)) {
    DMLOG(3, L"[startmenu] no main window to drop from");
    return;
  }
  const int height = rc.bottom - rc.top;
  if (IsWindow()) {
    // Placed afresh at each showing, since the main window may have moved or been resized while
    // the menu was hidden.
    SetWindowPos(nullptr, rc.left, rc.top, kWidth, height, SWP_NOZORDER | SWP_NOACTIVATE);
    Invalidate();
  } else {
    if (!DM_CreateWindow(L"startmenuwnd", rc.left, rc.top, kWidth, height, main)) {
      DMLOG(3, L"[startmenu] the layout \"startmenuwnd\" made no window");
      return;
    }
    // Handled before the call returns, so the menu is filled before it first appears.
    SendMessageW(WM_INITDIALOG, 0, 0);
  }
  // SW_SHOW also activates the menu. That matters for hiding it: OnActivate can notice the
  // activation leaving only after the menu has had it.
  ShowWindow(SW_SHOW);
}

// Looked up anew on each call, as both the placeholder and its real window can be missing. Callers
// treat null as no page.
DM::DUIIE* KvStartMenuWnd::PageCtrl() const {
  if (!m_pIE || !m_pIE->GetRealWnd()) return nullptr;
  return m_pIE->GetRealWnd()->GetIE();
}

// Calls a script function in the embedded page. Without a page or a function name it returns
// E_FAIL and leaves result untouched; a negative length is passed on as 0.
HRESULT KvStartMenuWnd::ExecScript(const wchar_t* function, DM::CArray<const wchar_t*>& args,
                                   wchar_t* result, int resultLength) {
  DM::DUIIE* page = PageCtrl();
  if (!page || !function) return E_FAIL;
  return page->ExecuteScriptFuntion(function, args, result, resultLength > 0 ? resultLength : 0);
}

void KvStartMenuWnd::RefreshPage() {
  if (DM::DUIIE* page = PageCtrl()) page->Refresh2(0);
}

BOOL KvStartMenuWnd::OnInitDialog(HWND /*wndFocus*/, LPARAM /*lInitParam*/) {
  m_pIE = FindChildByNameT<KvIERealWnd>(L"ie");
  if (DM::DUIIE* page = PageCtrl()) {
    // The page now holds a pointer to this object, which ReleaseParts must take back before the
    // object goes.
    page->SetEvtHandler(this);
    SetWebCtrl(page);
  }
  EventGlobal::connectEvent("GSEVT_HALLMSGCOUNTUPDATE", this,
                            &KvStartMenuWnd::OnHallMsgCountUpdate);
  EventGlobal::connectEvent("GSEVT_USERHEADUPDATED", this, &KvStartMenuWnd::OnUserHeadUpdated);
  EventGlobal::connectEvent("GSEVT_USERINFOUPDATED", this, &KvStartMenuWnd::OnUserInfoUpdated);
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &KvStartMenuWnd::OnLoginSuccess);
  EventGlobal::connectUiEvent("GSEVT_VIPLEVEL_UPDATED", this, &KvStartMenuWnd::OnVipLevelUpdated);
  KvMainImpl* impl = Impl();
  // Events fired before the window existed were missed, so the present state is read once here;
  // later changes arrive through the subscriptions above.
  UpdateMsgCount(impl && impl->m_pHallNotifyMsgMgr ? impl->m_pHallNotifyMsgMgr->GetMsgCount() : 0);
  UpdateHead();
  UpdateNickName();
  UpdateVipBorder();
  return TRUE;
}

void KvStartMenuWnd::UpdateMsgCount(int count) {
  KvCountBadge::Show(FindChildByName(L"message_count"), count, {L"unreadmsg_bg1", L"-40,20,@16,@16"},
                     {L"unreadmsg_bg2", L"-36,20,@24,@16"});
}

// Chooses among three pictures: the guest one when nobody is logged in, the user's own when there
// is one, and otherwise the log-in portrait. A missing user info manager ends in the last case
// too.
void KvStartMenuWnd::UpdateHead() {
  DM::DUIWindow* head = FindChildByName(L"head");
  if (!head) return;
  std::wstring skin;
  LoginUserInfo* login = LoginUserInfo::GetInstance();
  if (login->IsLogined()) {
    KvMainImpl* impl = Impl();
    if (impl && impl->m_pUserInfoMgr) skin = impl->m_pUserInfoMgr->GetHeadSkin(login->GetTzUid());
  } else {
    skin = L"guest_header";
  }
  // No head image downloaded yet: the log-in portrait until it comes.
  if (skin.empty()) skin = L"hall_head_login";
  head->SetAttribute(L"skin", skin.c_str(), false);
  head->DM_Invalidate();
}

void KvStartMenuWnd::UpdateNickName() {
  DM::DUIWindow* nick = FindChildByName(L"nick_name");
  if (!nick) return;
  nick->SetAttribute(L"text", LoginUserInfo::GetInstance()->GetNickName().c_str(), false);
  nick->DM_Invalidate();
}

void KvStartMenuWnd::UpdateVipBorder() {
  VipHeadBorder* border = FindChildByNameT<VipHeadBorder>(L"vipheadborder");
  if (!border) return;
  KvMainImpl* impl = Impl();
  const int level = impl && impl->m_pVipRemindMgr ? impl->m_pVipRemindMgr->GetVipLevel() : 0;
  border->SetVipLevel(level);
  // The border shows for levels 1 to 9; level 0, which also stands for a missing manager, and
  // level 10 or more hide it.
  border->DM_SetVisible(level >= 1 && level <= 9, true);
  border->DM_Invalidate();
}

bool KvStartMenuWnd::OnHallMsgCountUpdate(EventSender* /*sender*/, Bundle& data) {
  // An event without a count is taken as 0.
  UpdateMsgCount(data.getInt(XML_MSGCOUNT, 0));
  return true;
}

bool KvStartMenuWnd::OnUserHeadUpdated(EventSender* /*sender*/, Bundle& data) {
  // The event can concern any user, and the menu shows just the current one.
  if (IsCurrentUser(data)) UpdateHead();
  return true;
}

bool KvStartMenuWnd::OnUserInfoUpdated(EventSender* /*sender*/, Bundle& data) {
  if (IsCurrentUser(data)) UpdateNickName();
  return true;
}

// Brings everything tied to the user up to date, including the embedded page. The message count is
// left alone; it has its own event.
bool KvStartMenuWnd::OnLoginSuccess(EventSender* /*sender*/, Bundle& /*data*/) {
  UpdateHead();
  UpdateNickName();
  UpdateVipBorder();
  RefreshPage();
  return true;
}

bool KvStartMenuWnd::OnVipLevelUpdated(EventSender* /*sender*/, Bundle& /*data*/) {
  UpdateVipBorder();
  return true;
}

// Places the strip by the menu's present position: with the menu at (100, 50) it goes to (151,
// 338). The object is kept between uses and its window is made again when missing.
void KvStartMenuWnd::ShowInviteWnd() {
  RECT rc = {};
  GetWindowRect(&rc);
  const int x = rc.left + kInviteLeft;
  const int y = rc.top + kInviteTop;
  if (m_pInviteWnd && m_pInviteWnd->IsWindow()) {
    m_pInviteWnd->SetWindowPos(nullptr, x, y, kInviteWidth, kInviteHeight, SWP_NOZORDER);
    m_pInviteWnd->BringWindowToTop();
  } else {
    // After a failed creation the object stays without a window, and the next click tries again
    // with the same object.
    if (!m_pInviteWnd) m_pInviteWnd.Attach(new KvInviteFriendWnd());
    // The menu is passed as the strip's owner, so OnActivateTest finds the menu when it climbs
    // from the strip and leaves it open.
    if (!m_pInviteWnd->DM_CreateWindow(L"invitefriendwnd", x, y, kInviteWidth, kInviteHeight,
                                       GetSafeHwnd())) {
      DMLOG(3, L"[startmenu] the layout \"invitefriendwnd\" made no window");
      return;
    }
    m_pInviteWnd->SendMessageW(WM_INITDIALOG, 0, 0);
  }
  m_pInviteWnd->ShowWindow(SW_SHOW);
  // Reached only with the strip on screen; a failed creation returns earlier and counts no click.
  Report(L"click/lby_cb/cb_a_group/cb_invitefriend_all", L"点击/客户端/功能按钮/邀请");
}

DM::DMCode KvStartMenuWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  // Anything but a named command event keeps the framework's own handling.
  if (!pEvt || pEvt->GetEventID() != DM::DMEventCmdArgs::EventID || !pEvt->m_szNameFrom) {
    return DM::DMHWnd::DMHandleEvent(pEvt);
  }
  const MenuButton* button = nullptr;
  for (const MenuButton& b : kButtons) {
    if (_wcsicmp(pEvt->m_szNameFrom, b.name) == 0) {
      button = &b;
      break;
    }
  }
  if (!button) return DM::DMHWnd::DMHandleEvent(pEvt);
  QnWindowMgr* windows = WindowMgr();
  KvMainImpl* impl = Impl();
  // Cases that break share the report after the switch. Those that return have reported
  // themselves, and a break there would send a second report.
  switch (button->action) {
    case MenuAction::kHide:
      ShowWindow(SW_HIDE);
      break;
    case MenuAction::kSubAccounts:
      // Without a window manager the command does nothing, yet the click is still reported below.
      if (windows) windows->ShowXiaoHaoWnd(0);
      break;
    case MenuAction::kClock:
      if (windows) windows->ShowClockWnd();
      break;
    case MenuAction::kGameRepair:
      if (windows) windows->ShowGameRepairWnd();
      break;
    case MenuAction::kInvite:
      // Reports itself, and only once the strip is there.
      ShowInviteWnd();
      return DM::DM_ECODE_OK;
    case MenuAction::kAbout:
      if (windows) windows->ShowAboutWnd();
      break;
    case MenuAction::kFeedback:
      OpenTicketUrl(L"tz://yxdt-[key=qn0vi201-default&from=from_link]");
      break;
    case MenuAction::kForum:
      OpenTicketUrl(L"tz://yxdt-[key=qn0vi7-s1&from=from_gamehall]");
      break;
    case MenuAction::kSettings:
      if (windows) windows->ShowSettingWnd(0);
      break;
    case MenuAction::kTrustee:
      if (windows) windows->ShowTuoGuanWnd(0);
      break;
    case MenuAction::kMessages:
      // Reported ahead of the command, unlike the shared path, which reports afterwards.
      Report(button->report_key, button->report_label);
      if (impl && impl->m_pHallNotifyMsgMgr) impl->m_pHallNotifyMsgMgr->ShowHallMsgWnd();
      return DM::DM_ECODE_OK;
    case MenuAction::kRegister:
      EventGlobal::fireEvent("GSEVT_POP_REGISTER");
      // The same button counts under different keys for a logged-in user and for a guest.
      if (LoginUserInfo::GetInstance()->IsLogined()) {
        Report(L"click/lby_cb/cb_a_group/regist/profile", L"点击/客户端/功能按钮/注册账号/个人头像");
      } else {
        Report(L"login/lby_cb/ykms/zcxzh", L"登录/客户端/游客模式/注册新账号");
      }
      return DM::DM_ECODE_OK;
    case MenuAction::kOtherAccount:
      Report(button->report_key, button->report_label);
      EventGlobal::fireEvent("GSEVT_POP_LOGINWND");
      return DM::DM_ECODE_OK;
  }
  Report(button->report_key, button->report_label);
  return DM::DM_ECODE_OK;
}

void KvStartMenuWnd::OnShowWindow(BOOL bShow, UINT /*nStatus*/) {
  if (m_pIE) {
    // The page control follows the menu's visibility, so it is hidden and shown together with it.
    m_pIE->DM_SetVisible(bShow != FALSE, true);
  }
  // Marks the message as not handled, so it goes on to the base class.
  SetMsgHandled(FALSE);
}

void KvStartMenuWnd::OnActivateApp(BOOL bActive, DWORD /*dwThreadID*/) {
  // Covers a switch to another program, where the menu should not stay open over the main window.
  if (!bActive && IsWindowVisible()) ShowWindow(SW_HIDE);
  SetMsgHandled(FALSE);
}

void KvStartMenuWnd::OnActivate(UINT nState, BOOL /*bMinimized*/, HWND wndOther) {
  // The test runs once the activation change is complete.
  PostMessageW(kMsgActivateTest, LOWORD(nState), reinterpret_cast<LPARAM>(wndOther));
  SetMsgHandled(FALSE);
}

LRESULT KvStartMenuWnd::OnActivateTest(UINT /*uMsg*/, WPARAM wParam, LPARAM lParam) {
  // Becoming active is no reason to hide, and OnActivateApp may have hidden the menu while the
  // message was waiting.
  if (LOWORD(wParam) != WA_INACTIVE || !IsWindowVisible()) return 0;
  const HWND self = GetSafeHwnd();
  // Climbs from the newly active window through its parents or owners. From the invite strip the
  // first step up is the menu, so it stays; from the main window the climb ends at null and the
  // menu hides. A null window skips the loop and hides it as well.
  for (HWND w = reinterpret_cast<HWND>(lParam); w; w = ::GetParent(w)) {
    if (w == self) return 0;
  }
  ShowWindow(SW_HIDE);
  return 0;
}
