/*
 * Runs the modal login dialog of the game lobby: password login, quick login through a running
 * voice client, automatic login from the command line, and the pages for registration, QQ login
 * and forgotten passwords. Requests go to TzAccountLoginer; outcomes arrive as global events that
 * end the dialog, show an error or ask for a picture code. OnInitDialog fills the account list and
 * connects the events before it tries an automatic login. The voice-client list is shared with the
 * monitor's callback and guarded by m_lock. Close and CloseLoggedIn both end in End, which acts
 * once per run.
 */
#include "KvLoginMainWnd.h"

#include <utility>

#include "CommonConfigMgr.h"
#include "DMEventMgr.h"
#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "DUICheckBox.h"
#include "DUIComboBoxEx.h"
#include "DUIListBoxEx.h"
#include "DUIPicListBox.h"
#include "DUISafeRichEdit.h"
#include "ForgetPasswordWnd.h"
#include "KvCodec.h"
#include "KvContainHall.h"
#include "KvFormat.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvTabMgr.h"
#include "KvTabTemplate.h"
#include "KvUtils.h"
#include "KvXmlKeys.h"
#include "LoginErrorDlg.h"
#include "LoginResultHandler.h"
#include "LoginUserInfo.h"
#include "PicCodeVerifyDlg.h"
#include "QQLoginMainWnd.h"
#include "QnQueryDirObj.h"
#include "QnUserHistory.h"
#include "RegisterAccountWnd.h"
#include "SafeKeyLogic.h"
#include "TzAccountLoginer.h"
#include "UserInfoMgr.h"

namespace {

constexpr wchar_t kDefaultHead[] = L"kvlogin_head";

bool NameIs(LPCWSTR name, LPCWSTR want) { return name && _wcsicmp(name, want) == 0; }

void Report(const wchar_t* key, const wchar_t* label) { KvContainHall::Get().PostUsageEvent(key, label); }

void ReportChange() {
  Report(L"click/lby_cb/userlogin/log-change", L"点击/客户端/用户登录/切换登录方式");
}

// An empty answer means no picture is known. The code that builds list rows then puts
// kDefaultHead, while the code that updates a shown picture leaves it as it is.
std::wstring HeadSkinOf(const std::wstring& uid) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  std::wstring skin;
  if (impl && impl->m_pUserInfoMgr && !uid.empty()) skin = impl->m_pUserInfoMgr->GetHeadSkin(uid);
  return skin;
}

// A parameter that was not given and a module that is not running both give an empty string, so
// callers need to test for nothing else.
std::wstring CmdLineValue(const wchar_t* name) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl ? impl->m_startParams.GetParam(name) : std::wstring();
}

// Appends an item built from its text to a list; the index, -1 when it
// did not parse.
int AppendItem(DM::DUIListBoxEx* list, const std::wstring& xml) {
  DM::DMXmlDocument doc;
  if (!doc.LoadFromString(xml.c_str())) return -1;
  DM::DMXmlNode node = doc.Root();
  return list->InsertItem(list->GetCount(), node);
}

std::wstring TextOfChild(DM::DUIWindow* parent, const wchar_t* name) {
  DM::DUIWindow* child = parent ? parent->FindChildByName(name, true) : nullptr;
  return child ? child->DV_GetWindowText() : std::wstring();
}

// The index of an item panel in its list, -1 when it is not one of its items.
int IndexOfPanel(DM::DUIListBoxEx* list, DM::DUIItemPanel* panel) {
  // The index is looked up at the time of the event, because deletions shift the rows: once row 1
  // of three is gone, the former row 2 is row 1. A null list or panel ends the loop at once and
  // gives -1.
  for (int i = 0; list && panel && i < list->GetCount(); ++i) {
    if (list->GetItemPanel(i) == panel) return i;
  }
  return -1;
}

}  // namespace

const wchar_t KvLoginMainWnd::kDefaultServiceDomain[] = L"127.0.0.1";

KvLoginMainWnd::KvLoginMainWnd() = default;

KvLoginMainWnd::~KvLoginMainWnd() {
  // The callback and the events are dropped first, so that no notice reaches members that are
  // being taken down. After a normal DoModal the monitor part has nothing left to do.
  Unregister();
  EventGlobal::removeEventIfThis(this);
  {
    DM::DMAutoLock hold(m_lock);
    m_tzList.Clear();
  }
  // The window is destroyed while its object is still referenced; the reference goes afterwards.
  if (m_pUpdateWnd && m_pUpdateWnd->IsWindow()) m_pUpdateWnd->DestroyWindow();
  m_pUpdateWnd.Release();
  m_pPicDlg.Release();
}

void KvLoginMainWnd::SetFirstOpen(bool first) { m_bFirstOpen = first; }

void KvLoginMainWnd::SetOnOpenForTesting(std::function<void()> on_open) { m_fnOnOpen = std::move(on_open); }

INT_PTR KvLoginMainWnd::DoModal(LPCWSTR lpszXmlId, HWND hParent, bool bShadow, RECT rc) {
  // The parent doubles as the mask window that is hidden and shown together with the dialog.
  // Clearing m_bClosing lets the same object run again after an earlier End.
  m_hMaskWnd = hParent;
  m_bClosing = false;
  const INT_PTR result = DM::DMHDialog::DoModal(lpszXmlId, hParent, bShadow, rc);
  Unregister();
  EventGlobal::removeEventIfThis(this);
  return result;
}

void KvLoginMainWnd::Unregister() {
  // The flag pairs one DropCallBack with one SetCallBack. OnDestroy, DoModal and the destructor
  // may each call this, and only the first call after a registration acts.
  if (!m_bMonitored) return;
  m_bMonitored = false;
  TzMonitor::DropCallBack(this);
}

// ---- opening -----------------------------------------------------------------------------

BOOL KvLoginMainWnd::OnInitDialog(HWND, LPARAM) {
  // Reset for each run, and before TryAutoLogin, which may set m_bAutomatic and m_bHidden again
  // through HideForLogin.
  m_bAutomatic = false;
  m_bLoggedIn = false;
  m_bHidden = false;
  SetWindowTextW(L"Tz游戏大厅登陆");

  m_pRemember = FindChildByNameT<DM::DUICheckBox>(L"RemenberPwdChk");
  m_pAuto = FindChildByNameT<DM::DUICheckBox>(L"AutoLoginChk");
  m_pCombo = FindChildByNameT<DUIComboBoxEx>(L"passport_combobox");
  m_pPwd = FindChildByNameT<DUISafeRichEdit>(L"LoginPwdEdt");
  // The drop-down button starts without a picture; OnHover gives it one when the account edit
  // gains the focus.
  if (m_pCombo) m_pCombo->SetAttribute(L"btnSkin", L"", false);

  FillAccountList();
  // With a voice client running the dialog opens on the quick page, whose rows come later from
  // OnRunningInstancesChanged. Without one, the button that leads there is hidden until a client
  // appears.
  if (CountTzInstances() > 0) {
    ShowQuickPage(true);
  } else if (DM::DUIWindow* btn = FindChildByName(L"ChangeToQuickLoginBtn")) {
    btn->DM_SetVisible(false, true);
  }

  // The updater's notices reach the module as "GSEVT_UPDATE_INFO" (nothing
  // fires a login-window form of the name).
  if (m_bFirstOpen) {
    EventGlobal::connectUiEvent("GSEVT_UPDATE_INFO", this, &KvLoginMainWnd::OnUpdateInfo);
    EventGlobal::connectUiEvent("GSEVT_HIDE_LOGINWND", this, &KvLoginMainWnd::OnHideLoginWnd);
  }
  EventGlobal::connectUiEvent("GSEVT_CLOSE_LOGINWND", this, &KvLoginMainWnd::OnCloseLoginWnd);
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &KvLoginMainWnd::OnLoginSuccess);
  EventGlobal::connectUiEvent("GSEVT_LOGIN_FAIL", this, &KvLoginMainWnd::OnLoginFail);
  EventGlobal::connectUiEvent("GSEVT_LOGIN_VERIFY", this, &KvLoginMainWnd::OnLoginVerify);
  EventGlobal::connectUiEvent("GSEVT_TZ_RUNNING_INSTANCES_CHANGED", this,
                              &KvLoginMainWnd::OnRunningInstancesChanged);
  // By now the handler for the changed list is connected and the flag is set, so a list reported
  // as soon as the callback is registered is shown, and the registration is sure to be undone.
  m_bMonitored = true;
  TzMonitor::GetInstance()->SetCallBack(this);
  EventGlobal::connectUiEvent("GSEVT_USERHEADUPDATED", this, &KvLoginMainWnd::OnUserHeadUpdated);

  // Comes after all the connections: the cookie login fires its result from inside this call, and
  // an outcome that follows at once must find the handlers in place.
  if (!TryAutoLogin()) {
    // The hall goes on as a guest for now: its usage reports belong to a
    // guest session.
    if (m_bFirstOpen) LoginResultHandler::StartReportSession(L"", L"");
    OpenCmdLineGameAsGuest();
  }
  PostMessageW(kMsgOpened, 0, 0);
  return TRUE;
}

LRESULT KvLoginMainWnd::OnOpened(UINT, WPARAM, LPARAM) {
  // The modal loop shows the window after WM_INITDIALOG; a login of its own
  // keeps it out of sight.
  if (m_bHidden && !m_bClosing) {
    ShowWindow(SW_HIDE);
    if (m_hMaskWnd && ::IsWindow(m_hMaskWnd)) ::ShowWindow(m_hMaskWnd, SW_HIDE);
  }
  if (m_fnOnOpen) {
    // The function is moved out and the member emptied before the call, so it runs once, and a
    // function set from inside it is kept for the next opening.
    std::function<void()> on_open = std::move(m_fnOnOpen);
    m_fnOnOpen = nullptr;
    on_open();
  }
  return 0;
}

void KvLoginMainWnd::OnDestroy() {
  Unregister();
  EventGlobal::removeEventIfThis(this);
  // Marks the message as not handled, so the base class still does its own work on destruction.
  SetMsgHandled(FALSE);
}

void KvLoginMainWnd::FillAccountList() {
  DUIPicListBox* list = m_pCombo ? m_pCombo->GetListBox() : nullptr;
  if (list == nullptr) return;
  QnUserHistory* users = QnUserHistory::GetInstance();
  // Rows go in by the order of the history, because OnAccountSelChanged uses the index of the
  // selected row as the index of the record.
  for (int i = 0; i < users->GetCount(); ++i) {
    const LoginUserRecord user = users->GetAt(i);
    std::wstring skin = HeadSkinOf(user.uid);
    if (skin.empty()) skin = kDefaultHead;
    const int index = AppendItem(list, AccountItemXml(skin, user.name));
    if (index < 0) continue;
    if (DM::DUIWindow* uid = list->GetItemPanel(index)->FindChildByName(L"UidText")) {
      // This hidden text identifies the row later: OnListItemEvent reads it to remove the record
      // and OnUserHeadUpdated to find the row whose picture changed.
      uid->SetAttribute(L"text", user.uid.c_str(), false);
    }
  }
  // The rows were added directly to the inner list, so the combo box has to be told. The selection
  // is then cleared, and no account is chosen in advance.
  m_pCombo->OnListItemsChanged();
  m_pCombo->SetCurSel(-1);
}

void KvLoginMainWnd::ShowQuickPage(bool quick) {
  DM::DUIWindow* account = FindChildByName(L"userpassword_loginwnd");
  DM::DUIWindow* page = FindChildByName(L"quick_loginwnd");
  // If either page is missing nothing changes; otherwise one page could be hidden with none to
  // take its place.
  if (account == nullptr || page == nullptr) return;
  account->DM_SetVisible(!quick, true);
  page->DM_SetVisible(quick, true);
}

void KvLoginMainWnd::HideForLogin() {
  // m_bAutomatic keeps OnLoginSuccess from storing an account nobody typed in. m_bHidden is for
  // OnOpened, which hides the window once more after the modal loop has shown it.
  m_bAutomatic = true;
  m_bHidden = true;
  if (IsWindow()) ShowWindow(SW_HIDE);
  if (m_hMaskWnd && ::IsWindow(m_hMaskWnd)) ::ShowWindow(m_hMaskWnd, SW_HIDE);
}

void KvLoginMainWnd::ShowAgain() {
  m_bHidden = false;
  // The mask returns without being activated, so it does not take the activation from the dialog.
  if (m_hMaskWnd && ::IsWindow(m_hMaskWnd)) ::ShowWindow(m_hMaskWnd, SW_SHOWNOACTIVATE);
  if (IsWindow() && !IsWindowVisible()) ShowWindow(SW_SHOW);
}

void KvLoginMainWnd::SendLogin(const Request& request) { TzAccountLoginer::GetInstance()->Login(request); }

void KvLoginMainWnd::SendWhenIdle(const Request& request) {
  // The worker ends a request a moment after its result (it still
  // disconnects), and drops a request that comes meanwhile: a password
  // typed again after an error, or the typed picture code, would be lost
  // with it. It waits here, on a timer, until the worker is free.
  if (!TzAccountLoginer::GetInstance()->IsBusy()) {
    SendLogin(request);
    return;
  }
  // There is room for one waiting request. A later one replaces it and starts the wait anew, as
  // SetTimer with the same id resets the running timer.
  m_pending = request;
  m_dwPendingSince = GetTickCount();
  SetTimer(kPendingTimer, kPendingPollMs, nullptr);
}

void KvLoginMainWnd::OnTimer(UINT_PTR id) {
  if (id != kPendingTimer) {
    SetMsgHandled(FALSE);
    return;
  }
  // With nothing to send, or with the dialog on its way out, the timer has to stop; clearing the
  // request also keeps its credentials from being sent after the end.
  if (m_pending.empty() || m_bClosing) {
    KillTimer(kPendingTimer);
    m_pending.clear();
    return;
  }
  if (TzAccountLoginer::GetInstance()->IsBusy()) {
    // The unsigned difference holds when the tick count wraps: from 0xFFFFFFF0 to 0x10 it is 0x20,
    // that is 32 ms.
    if (GetTickCount() - m_dwPendingSince < kPendingMaxMs) return;
    DMLOG(3, L"[loginwnd] the login worker stayed busy; the login is dropped");
    KillTimer(kPendingTimer);
    m_pending.clear();
    ShowAgain();
    return;
  }
  // The timer is stopped and the member emptied by the swap before the send, so the request goes
  // out once and m_pending is free for a new one.
  KillTimer(kPendingTimer);
  Request request;
  request.swap(m_pending);
  SendLogin(request);
}

// Tries the sources in order: the remembered password, the ticket, the cookie, then a single
// running voice client. True means a login is under way with the window hidden; false leaves the
// window to the user. A uid with a cookie alone means the remembered password. The same two with a
// token but no ticket skip that branch and take the cookie branch, and a ticket goes before both.
bool KvLoginMainWnd::TryAutoLogin() {
  const std::wstring uid = CmdLineValue(L"-uid");
  const std::wstring ticket = CmdLineValue(L"-ticket");
  const std::wstring token = CmdLineValue(L"-token");
  const std::wstring cookie = CmdLineValue(L"-cookie");
  if (!m_bFirstOpen || uid == L"guest") return false;
  {
    if (!uid.empty() && !cookie.empty() && ticket.empty() && token.empty()) {
      // Remembered credentials. An entry that keeps no password is no
      // credential: the window simply shows.
      LoginUserRecord user;
      if (!QnUserHistory::GetInstance()->FindByUid(uid, user) || !user.rempsw || user.psw.empty()) {
        DMLOG(2, L"[loginwnd] no remembered password for the command line's user");
        return false;
      }
      HideForLogin();
      DMLOG(2, L"[loginwnd] logging the remembered user %s in", user.name.c_str());
      SendLogin({{L"username", user.name}, {L"password", user.psw}});
      return true;
    }
    if (!uid.empty() && !ticket.empty()) {
      HideForLogin();
      DMLOG(2, L"[loginwnd] logging the command line's user in with its ticket");
      SendLogin({{L"username", uid}, {L"ticket", ticket}});
      return true;
    }
    if (!uid.empty() && !cookie.empty()) {
      HideForLogin();
      // The attributes have to be stripped before the parsing, and the same stripped text is what
      // goes on in the result.
      const std::wstring cleaned = CleanCookie(cookie, CookieDomainSetting(), LoginHostSetting());
      std::wstring name, tzuid;
      ParseUserNameAndTzUid(cleaned, name, tzuid);
      if (name.empty() || tzuid.empty()) {
        DMLOG(3, L"[loginwnd] the command line's cookie names no user or no user id");
        Report(L"login/autologin/cookielogin/exception/nousernameortzuid",
               L"登录/自动登录/cookie登录/异常/cookie中没有username或tzuid");
      }
      // No request goes to the login worker here: the cookie is handed on at once as a finished,
      // successful result.
      Bundle result;
      result.putInt(L"success", 1);
      result.putStringW(L"cookie", cleaned);
      result.putStringW(L"tzuid", tzuid);
      EventGlobal::fireEvent("GSEVT_TZACCOUNT_LOGIN_RESULT", result);
      return true;
    }
    // With two clients running it would be unclear whose account is meant, so the window shows and
    // the user picks a row on the quick page.
    if (CountTzInstances() == 1 && !QnQueryDirObj::instance()->isExistOtherTzGame()) {
      // The only running voice client. Its waits (2 s for the list, 10 s for
      // the ticket) run without the window's lock.
      TzUserInfoList list;
      ITzVoiceInternal* voice = ITzVoiceInternal::GetInstance();
      if (voice->GetUserList(list) == ITzVoiceInternal::kDone && list.Count() > 0) {
        const uint64_t tz_uid = list.Items()[0].Uid;
        std::wstring buffer(4096, L'\0');
        if (voice->GetTicket(static_cast<uint32_t>(tz_uid), &buffer[0], 4096) == ITzVoiceInternal::kDone) {
          // Cuts the buffer at the terminator, so a ticket of 100 characters is sent as 100 and
          // not as 4096 with zeros behind it. wcsnlen stops at the buffer's size should no
          // terminator be found.
          buffer.resize(wcsnlen(buffer.c_str(), 4096));
          HideForLogin();
          DMLOG(2, L"[loginwnd] logging the running voice client's user in");
          SendLogin({{L"username", std::to_wstring(tz_uid)}, {L"ticket", buffer}});
          return true;
        }
        DMLOG(3, L"[loginwnd] the running voice client gave no ticket");
      }
    }
  }
  return false;
}

// Ends the dialog in favour of the game named on the command line, and answers whether it did. It
// needs a guest session; an empty name and "default" both count as no game.
bool KvLoginMainWnd::OpenCmdLineGameAsGuest() {
  const std::wstring game = CmdLineValue(L"-gameid");
  if (LoginUserInfo::GetInstance()->GetLoginType() != LoginUserInfo::kGuest) return false;
  if (game.empty() || game == L"default") return false;
  m_bHidden = true;
  if (IsWindow()) ShowWindow(SW_HIDE);
  if (m_hMaskWnd && ::IsWindow(m_hMaskWnd)) ::ShowWindow(m_hMaskWnd, SW_HIDE);
  KvMainImpl* impl = KvMain::CurrentImpl();
  if (impl && impl->m_pTabMgr) impl->m_pTabMgr->OpenCmdLineGame();
  // The parameter is used up here, so a login window opened later does not start the same game
  // again.
  if (impl) impl->m_startParams.RemoveParam(L"-gameid");
  Close();
  return true;
}

// Strips cookie attributes and leaves the name and value pairs. With the cookie domain "abc",
// "uid=5; domain=.abc; path=/; httponly; k=2" loses its spaces, then the path, the domain and the
// httponly mark, which leaves "uid=5;;k=2". The doubled semicolon is folded and the result is
// "uid=5; k=2".
std::wstring KvLoginMainWnd::CleanCookie(std::wstring cookie, const std::wstring& cookie_domain,
                                         const std::wstring& login_host) {
  // Spaces go first because the patterns below are written without them; the last replacement puts
  // one back after each semicolon.
  KVBASE::replaceString(cookie, L" ", L"");
  KVBASE::replaceString(cookie, L"path=/", L"");
  KVBASE::replaceString(cookie, L"path=/;", L"");
  if (!cookie_domain.empty()) KVBASE::replaceString(cookie, L"domain=." + cookie_domain + L";", L"");
  if (!login_host.empty()) KVBASE::replaceString(cookie, L"domain=" + login_host + L";", L"");
  KVBASE::replaceString(cookie, L"httponly;", L"");
  // Removing "path=/" leaves its semicolon behind, so two can stand side by side; they are folded
  // before the string is taken apart by keys.
  KVBASE::replaceString(cookie, L";;", L";");
  cookie = KVBASE::removeKeyValueFromCookieString(cookie, L"expires");
  KVBASE::replaceString(cookie, L";", L"; ");
  return cookie;
}

std::wstring KvLoginMainWnd::CookieDomainSetting() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  // The default also serves while there is no module or no configuration manager, so callers need
  // no check of their own.
  if (impl == nullptr || !impl->m_pCommonCfgMgr) return kDefaultServiceDomain;
  return impl->m_pCommonCfgMgr->ReadString(L"Login", L"CookieDomain", kDefaultServiceDomain);
}

std::wstring KvLoginMainWnd::LoginHostSetting() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  if (impl == nullptr || !impl->m_pCommonCfgMgr) return kDefaultServiceDomain;
  return impl->m_pCommonCfgMgr->ReadString(L"Login", L"LoginHost", kDefaultServiceDomain);
}

// ---- item templates ------------------------------------------------------------------------

std::wstring KvLoginMainWnd::AccountItemXml(const std::wstring& skin, const std::wstring& name) {
  // Both texts are escaped, since a name with "&", "<" or a quote would otherwise break the XML
  // and AppendItem would refuse the row. The control names are a contract with OnListItemEvent and
  // OnUserHeadUpdated, which search for them. UidText starts empty and is filled by
  // FillAccountList.
  return KVBASE::Format(
      L"<item><circlebutton name=\"HeadIcon\" pos=\"5,5,@25,@25\" skin=\"%s\" "
      L"maskskin=\"circlebutton_mask25\"/>"
      L"<static name=\"ItemText\" pos=\"37,5,-30,@25\" align=\"left\" text=\"%s\" bdot=\"1\" "
      L"id=\"3105\" clrText=\"pbgra(82,82,82,ff)\" "
      L"font=\"face:微软雅黑,size:14,bold:0,underline:0,italic:0,strike:0\"/>"
      L"<static name=\"UidText\" pos=\"37,5,-30,@25\" bvisible=\"0\"/>"
      L"<button name=\"DelListItemBtn\" pos=\"-22,10,@15,@15\" "
      L"skin=\"LoginMainWndPrivateSkin:combox_dropdown_delete_btn\" cursor=\"hand\"/></item>",
      KvTabTemplate::EscapeXml(skin).c_str(), KvTabTemplate::EscapeXml(name).c_str());
}

// The hidden UidText is there for OnUserHeadUpdated to compare. A click does not use it: the row
// is resolved by its index, which QuickLogin looks up in m_tzList.
std::wstring KvLoginMainWnd::QuickItemXml(const std::wstring& skin, const std::wstring& uid,
                                          const std::wstring& text) {
  // The row is a button so that a click on it (not the mouse passing over
  // it) is what logs in; its texts let the mouse through to it.
  return KVBASE::Format(
      L"<item><button pos=\"2,2,-2,-2\" skin=\"LoginMainWndPrivateSkin:list_item_hover\" "
      L"cursor=\"hand\">\t<circlebutton name=\"HeadIcon\" pos=\"10,6,@35,@35\" skin=\"%s\" "
      L"maskskin=\"circlebutton_mask35\" bmousepass=\"1\"/>\t<static name=\"UidText\" text=\"%s\" "
      L"pos=\"10,6,@35,@35\" bvisible=\"0\"/>\t<static name=\"ItemText\" pos=\"55,11,-0,@25\" "
      L"align=\"left\" text=\"%s\" bdot=\"1\" clrText=\"pbgra(00,00,00,ff)\" "
      L"font=\"face:微软雅黑,size:14,bold:0,underline:0,italic:0,strike:0\" bmousepass=\"1\"/>"
      L"</button></item>",
      KvTabTemplate::EscapeXml(skin).c_str(), KvTabTemplate::EscapeXml(uid).c_str(),
      KvTabTemplate::EscapeXml(text).c_str());
}

// ---- the voice-client list -----------------------------------------------------------------

void KvLoginMainWnd::OnTzInstancesChanged(TzUserInfoList* list) {
  {
    // The list is copied under the lock, and the lock is left before the event is fired, because
    // OnRunningInstancesChanged takes it as well. A null list counts as no running client.
    DM::DMAutoLock hold(m_lock);
    if (list) {
      m_tzList = *list;
    } else {
      m_tzList.Clear();
    }
  }
  EventGlobal::fireEvent("GSEVT_TZ_RUNNING_INSTANCES_CHANGED");
}

bool KvLoginMainWnd::OnRunningInstancesChanged(EventSender*, Bundle&) {
  DM::DUIWindow* page = FindChildByName(L"quick_loginwnd");
  DM::DUIListBoxEx* list =
      page ? dynamic_cast<DM::DUIListBoxEx*>(page->FindChildByName(L"tzlistbox")) : nullptr;
  if (list == nullptr) return true;
  // The selection is cleared before the rows go, so it does not point at a deleted row.
  list->SetCurSel(-1);
  list->DeleteAllItems();
  uint32_t count = 0;
  {
    DM::DMAutoLock hold(m_lock);
    count = m_tzList.Count();
    // Rows are built in the order of m_tzList, because QuickLogin turns a row's index straight
    // into an entry of that list.
    for (uint32_t i = 0; i < count; ++i) {
      const TzUserInfo& info = m_tzList.Items()[i];
      const std::wstring uid = std::to_wstring(info.Uid);
      std::wstring skin = HeadSkinOf(uid);
      if (skin.empty()) skin = kDefaultHead;
      // The nick is followed by the number in full-width brackets: "Ann" with 12 is shown as
      // "Ann（12）".
      const std::wstring text = std::wstring(info.Nick) + L"（" + std::to_wstring(info.TzId) + L"）";
      AppendItem(list, QuickItemXml(skin, uid, text));
    }
  }
  DM::DUIWindow* btn = FindChildByName(L"ChangeToQuickLoginBtn");
  if (count > 0) {
    if (btn) btn->DM_SetVisible(true, true);
  } else {
    // Back to the account page as its button does, with its report only
    // when the page really changes (not for the empty list at opening).
    if (page->DM_IsVisible()) ReportChange();
    ShowQuickPage(false);
    if (btn) btn->DM_SetVisible(false, true);
  }
  return true;
}

void KvLoginMainWnd::QuickLogin(int index) {
  uint64_t tz_uid = 0;
  {
    DM::DMAutoLock hold(m_lock);
    // The monitor may have replaced the list since the rows were drawn, so the index is checked
    // against the present count. This also refuses the -1 that IndexOfPanel gives for an unknown
    // panel.
    if (index < 0 || static_cast<uint32_t>(index) >= m_tzList.Count()) return;
    tz_uid = m_tzList.Items()[index].Uid;
  }
  // The ticket wait (up to 10 s) runs without the lock, so the monitor's
  // list updates never wait for it.
  std::wstring buffer(2048, L'\0');
  if (ITzVoiceInternal::GetInstance()->GetTicket(static_cast<uint32_t>(tz_uid), &buffer[0], 2048) !=
      ITzVoiceInternal::kDone) {
    DMLOG(3, L"[loginwnd] the voice client gave no ticket");
    // Nothing was sent and the page is unchanged, so the user can click the row again or go back
    // to the account page.
    return;
  }
  buffer.resize(wcsnlen(buffer.c_str(), 2048));
  DMLOG(2, L"[loginwnd] quick login of a running voice client's user");
  SendLogin({{L"username", std::to_wstring(tz_uid)}, {L"ticket", buffer}});
}

// ---- control events ------------------------------------------------------------------------

DM::DMCode KvLoginMainWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt == nullptr) return DM::DMHDialog::DMHandleEvent(pEvt);
  const LPCWSTR name = pEvt->m_szNameFrom;
  // Clicks are told apart by the control's name, regardless of case. A handled one answers
  // DM_ECODE_OK and stops here.
  switch (pEvt->GetEventID()) {
    case DM::DMEVT_CMD:
      if (NameIs(name, L"CloseBtn")) {
        Report(L"click/lby_cb/userlogin/log-close", L"点击/客户端/用户登录/关闭");
        Close();
      } else if (NameIs(name, L"RegisterBtn")) {
        Report(L"click/lby_cb/userlogin/regist", L"点击/客户端/用户登录/注册账号");
        RunSubPage(0);
      } else if (NameIs(name, L"LoginBtn")) {
        OnLoginBtn();
      } else if (NameIs(name, L"QQLoginBtn")) {
        Report(L"click/lby_cb/userlogin/QQlog", L"点击/客户端/用户登录/QQ登录");
        RunSubPage(1);
      } else if (NameIs(name, L"RemenberPwdChk")) {
        OnRememberClick();
      } else if (NameIs(name, L"AutoLoginChk")) {
        OnAutoClick();
      } else if (NameIs(name, L"ForgetPwdBtn")) {
        Report(L"click/lby_cb/userlogin/forget-password", L"点击/客户端/用户登录/忘记密码");
        RunSubPage(2);
      } else if (NameIs(name, L"ChangeToQuickLoginBtn")) {
        Report(L"click/lby_cb/userlogin/log-quick", L"点击/客户端/用户登录/快捷登录");
        ShowQuickPage(true);
      } else if (NameIs(name, L"ChangeToNormalLoginBtn")) {
        ReportChange();
        ShowQuickPage(false);
      } else {
        // Leaves the switch as well, so a click on a control not named above still reaches the
        // base class.
        break;
      }
      return DM::DM_ECODE_OK;
    case DM::DMEVT_OFEVENT:
      // Events of controls inside list rows arrive wrapped in a panel event; OnListItemEvent
      // unwraps them.
      OnListItemEvent(pEvt);
      return DM::DM_ECODE_OK;
    case DM::DMEVT_CB_SELCHANGE:
      if (NameIs(name, L"passport_combobox") && m_pCombo) {
        OnAccountSelChanged(static_cast<DM::DMEventCBSelChangeArgs*>(pEvt)->m_nCurSel);
        return DM::DM_ECODE_OK;
      }
      break;
    case DM::DMEVT_SETFOCUS:
    case DM::DMEVT_KILLFOCUS:
      // Focus changes are only watched here; the base class still gets them.
      OnHover(name, pEvt->GetEventID() == DM::DMEVT_SETFOCUS);
      break;
    default:
      break;
  }
  return DM::DMHDialog::DMHandleEvent(pEvt);
}

// A cancel takes the same way out as the close button, so the events are disconnected before the
// dialog ends.
void KvLoginMainWnd::OnCancel() { Close(); }

// Driven by focus events: enter is true when the named edit gains the focus and false when it
// loses it.
void KvLoginMainWnd::OnHover(const wchar_t* name, bool enter) {
  if (NameIs(name, L"passport_subedit")) {
    DM::DUIWindow* reg = FindChildByName(L"RegisterBtn");
    if (enter) {
      if (reg) reg->DM_SetVisible(false, true);
      if (m_pCombo) m_pCombo->SetAttribute(L"btnSkin", L"kvlogin_accountpulldown", false);
    } else if (m_pCombo && !(m_pCombo->GetDropDownWnd() && m_pCombo->GetDropDownWnd()->IsWindowVisible())) {
      if (reg) reg->DM_SetVisible(true, true);
      m_pCombo->SetAttribute(L"btnSkin", L"", false);
    }
  } else if (NameIs(name, L"LoginPwdEdt")) {
    if (DM::DUIWindow* forget = FindChildByName(L"ForgetPwdBtn")) forget->DM_SetVisible(!enter, true);
  }
}

void KvLoginMainWnd::OnRememberClick() {
  // Automatic login depends on a remembered password, so unticking the one unticks the other. The
  // event names m_pAuto as its sender; handled as a click on that box, it finds the box unticked
  // in OnAutoClick and goes no further.
  if (m_pRemember && m_pAuto && !m_pRemember->DM_IsChecked() && m_pAuto->DM_IsChecked()) {
    m_pAuto->DM_SetCheck(false);
    DM::DMEventCmdArgs click(m_pAuto);
    m_pRemember->DV_FireEvent(click);
  }
}

void KvLoginMainWnd::OnAutoClick() {
  // The reverse rule: ticking automatic login ticks the remembered password too. Afterwards both
  // are ticked, so neither this condition nor the one in OnRememberClick holds and the chain ends.
  if (m_pRemember && m_pAuto && m_pAuto->DM_IsChecked() && !m_pRemember->DM_IsChecked()) {
    m_pRemember->DM_SetCheck(true);
    DM::DMEventCmdArgs click(m_pRemember);
    m_pRemember->DV_FireEvent(click);
  }
}

void KvLoginMainWnd::SetHeadSkin(const std::wstring& skin) {
  if (DM::DUIWindow* head = FindChildByName(L"headicon")) head->SetAttribute(L"skin", skin.c_str(), false);
}

void KvLoginMainWnd::OnAccountSelChanged(int index) {
  const LoginUserRecord user = QnUserHistory::GetInstance()->GetAt(index);
  if (m_pPwd) m_pPwd->Clear();
  if (user.rempsw) {
    // The edit shows kPlaceholder, not the stored password. OnLoginBtn recognises it through
    // IsPlaceholderText and takes the password from the history.
    if (m_pPwd) m_pPwd->SetWindowText(safekey::kPlaceholder);
    if (m_pRemember) m_pRemember->DM_SetCheck(true);
  } else if (m_pRemember) {
    m_pRemember->DM_SetCheck(false);
  }
  if (m_pAuto) m_pAuto->DM_SetCheck(user.autologin);
  const std::wstring skin = HeadSkinOf(user.uid);
  // Without a known picture the one on show stays.
  if (!skin.empty()) SetHeadSkin(skin);
}

void KvLoginMainWnd::OnListItemEvent(DM::DMEventArgs* pEvt) {
  auto* args = static_cast<DM::DMEventOfPanelArgs*>(pEvt);
  DM::DMEventArgs* inner = args->m_pOrgEvt;
  // Only a click acts: the mouse passing over a row or its button does not.
  if (inner == nullptr || inner->GetEventID() != DM::DMEVT_CMD) return;
  if (NameIs(pEvt->m_szNameFrom, L"passport_sublistbox")) {
    if (!NameIs(inner->m_szNameFrom, L"DelListItemBtn") || m_pCombo == nullptr) return;
    DUIPicListBox* list = m_pCombo->GetListBox();
    const int index = IndexOfPanel(list, args->m_pPanel);
    if (index < 0) return;
    // Both texts are read before DeleteItem, which takes the panel and its controls away.
    const std::wstring uid = TextOfChild(args->m_pPanel, L"UidText");
    const std::wstring name = TextOfChild(args->m_pPanel, L"ItemText");
    // When the deleted account is the one in the form, the form is emptied too, so its password
    // and ticks are not left for the next name typed.
    if (m_pCombo->GetEdit() && m_pCombo->GetEdit()->DV_GetWindowText() == name) {
      m_pCombo->GetEdit()->DV_SetWindowText(L"");
      if (m_pPwd) m_pPwd->Clear();
      SetHeadSkin(kDefaultHead);
      if (m_pRemember) m_pRemember->DM_SetCheck(false);
      if (m_pAuto) m_pAuto->DM_SetCheck(false);
    }
    // Row and record are removed together, which keeps the row index usable as the history index.
    // The history is saved at once, so the removal lasts even if no login follows.
    list->DeleteItem(index);
    QnUserHistory::GetInstance()->RemoveByUid(uid);
    QnUserHistory::GetInstance()->Save();
  } else if (NameIs(pEvt->m_szNameFrom, L"tzlistbox")) {
    // If the sender is not a list box the cast gives null, IndexOfPanel answers -1 and QuickLogin
    // does nothing.
    QuickLogin(IndexOfPanel(dynamic_cast<DM::DUIListBoxEx*>(args->m_pSender), args->m_pPanel));
  }
}

// Hashes the UTF-8 bytes of the typed text with SHA-1. This digest, not the text, is what
// m_strPassword, the history and the login requests carry.
std::wstring KvLoginMainWnd::DigestPassword(const std::wstring& typed) {
  std::string bytes = KVBASE::w2a(typed, KVBASE::kCodePageUtf8);
  const std::wstring digest = KVBASE::a2w(base::crypto::takeSha1(bytes), KVBASE::kCodePageUtf8);
  // Wipes the plain bytes before they are freed; unlike an ordinary memset, this call is not
  // optimised away.
  SecureZeroMemory(&bytes[0], bytes.size());
  return digest;
}

void KvLoginMainWnd::OnLoginBtn() {
  if (m_pCombo == nullptr || m_pPwd == nullptr) return;
  // Account and password are kept as members because the steps after the send need them again:
  // OnLoginVerify repeats them with the picture code, and SaveRememberedUser stores the password.
  m_strAccount = m_pCombo->GetEdit() ? m_pCombo->GetEdit()->DV_GetWindowText() : std::wstring();
  // Emptied first, so the password of an earlier attempt cannot go out with a new account name.
  m_strPassword.clear();
  LoginUserRecord user;
  if (m_pPwd->IsPlaceholderText() && QnUserHistory::GetInstance()->FindByName(m_strAccount, user)) {
    // The stored value is a digest already and must not be hashed a second time.
    m_strPassword = user.psw;
  } else {
    std::wstring typed;
    m_pPwd->GetText(typed);
    // Empty input is not hashed: the digest of an empty text is not empty itself and would slip
    // past the check for a missing password below.
    if (!typed.empty()) m_strPassword = DigestPassword(typed);
    SecureZeroMemory(&typed[0], typed.size() * sizeof(wchar_t));
  }
  if (m_strAccount.empty()) {
    ShowError(L"请输入您的账号", 0);
    return;
  }
  if (m_strPassword.empty()) {
    ShowError(L"请输入您的密码", 0);
    return;
  }
  DMLOG(2, L"[loginwnd] password login of %s", m_strAccount.c_str());
  SendWhenIdle({{L"username", m_strAccount}, {L"password", m_strPassword}});
}

void KvLoginMainWnd::ShowError(const std::wstring& message, int code) {
  DM::DMSmartPtrT<CLoginErrorDlg> dlg;
  dlg.Attach(new CLoginErrorDlg());
  // Code 0 marks a message raised by the form itself; the last argument tells the dialog whether
  // there is a code to go with the text.
  dlg->SetError(message, static_cast<uint32_t>(code), code != 0);
  dlg->DoModal(L"dui_Loginerror", m_hWnd, false, RECT{0, 0, 0, 0});
}

// Opens the registration page for 0, the QQ login for 1 and the forgotten-password page for any
// other value. Each runs modally over this window.
void KvLoginMainWnd::RunSubPage(int which) {
  INT_PTR result = 0;
  if (which == 0) {
    DM::DMSmartPtrT<RegisterAccountWnd> page;
    page.Attach(new RegisterAccountWnd());
    result = page->DoModal(L"dui_registermain", m_hWnd, false, RECT{0, 0, 0, 0});
    // A result of 1 ends this dialog as logged in. The results of the other two pages are not
    // read.
    if (result == 1) CloseLoggedIn();
  } else if (which == 1) {
    DM::DMSmartPtrT<CQQLoginMainWnd> page;
    page.Attach(new CQQLoginMainWnd());
    page->DoModal(L"dui_qqlogin", m_hWnd, false, RECT{0, 0, 0, 0});
  } else {
    DM::DMSmartPtrT<ForgetPasswordWnd> page;
    page.Attach(new ForgetPasswordWnd());
    page->DoModal(L"dui_forgetpassword", m_hWnd, false, RECT{0, 0, 0, 0});
  }
}

// ---- login results -------------------------------------------------------------------------

void KvLoginMainWnd::SaveRememberedUser(const std::wstring& uid, const std::wstring& name) {
  LoginUserRecord user;
  user.uid = uid;
  user.name = name;
  // Already a digest, whether typed now or taken from the history, so TryAutoLogin can later send
  // the stored value unchanged.
  user.psw = m_strPassword;
  user.pn = m_pPwd ? m_pPwd->GetWindowTextLength() : 0;
  user.rempsw = m_pRemember && m_pRemember->DM_IsChecked();
  user.autologin = m_pAuto && m_pAuto->DM_IsChecked();
  QnUserHistory::GetInstance()->AddUser(user);
  QnUserHistory::GetInstance()->Save();
}

bool KvLoginMainWnd::OnLoginSuccess(EventSender*, Bundle& data) {
  LoginUserInfo* login = LoginUserInfo::GetInstance();
  DM::DUIWindow* quick = FindChildByName(L"quick_loginwnd");
  const bool quick_shown = quick && quick->DM_IsVisible(true);
  // Only a login made through the account form is stored. For automatic logins, quick logins and
  // new registrations, m_strPassword does not hold the password of the account that just logged
  // in.
  if (login->GetLoginType() == LoginUserInfo::kTzAccount && !m_bAutomatic && !quick_shown &&
      !login->IsNewRegistAccount()) {
    SaveRememberedUser(data.getStringW(L"tzuid"), data.getStringW(L"passport"));
  }
  CloseLoggedIn();
  return true;
}

bool KvLoginMainWnd::OnLoginFail(EventSender*, Bundle& data) {
  ShowError(data.getStringW(L"errmsg"), data.getInt(L"errcode", 0));
  // The error box runs its own message loop, in which the dialog may be closed; hence the check
  // after it. ShowAgain brings back a window hidden for an automatic login.
  if (!m_bClosing) ShowAgain();
  return true;
}

bool KvLoginMainWnd::OnLoginVerify(EventSender*, Bundle& data) {
  // m_pPicDlg doubles as the mark that a picture dialog is open, so a second request that arrives
  // during its modal loop is ignored.
  if (data.getStringW(L"verifystat") != L"pic_verify" || m_pPicDlg) return true;
  m_pPicDlg.Attach(new CPicCodeVerifyDlg());
  m_pPicDlg->SetLoginData(m_strAccount, m_strPassword);
  const int size = data.getInt(L"picsize", 0);
  const void* bytes = reinterpret_cast<const void*>(data.getIntPtr(L"picdata"));
  // Without data or with a size below 1 the dialog gets 0 bytes. Cast without the test, a size of
  // -1 would become the largest size_t.
  m_pPicDlg->SetPicture(data.getStringW(L"picid"), bytes, bytes && size > 0 ? static_cast<size_t>(size) : 0);
  // This second reference keeps the dialog alive through its modal loop and for the calls that
  // read its id and code afterwards, even if the member is released meanwhile.
  DM::DMSmartPtrT<CPicCodeVerifyDlg> dlg = m_pPicDlg;
  const INT_PTR result = dlg->DoModal(L"dui_LoginPicCode", m_hWnd, false, RECT{0, 0, 0, 0});
  if (result == 1 && !m_bClosing) {
    // The login is repeated in full, with the same credentials plus the picture's id and the typed
    // code. It follows the previous request closely, so it may have to wait for the worker.
    SendWhenIdle({{L"username", m_strAccount},
                  {L"password", m_strPassword},
                  {L"picid", dlg->GetPicId()},
                  {L"piccode", dlg->GetPicCode()}});
  }
  // Releasing the member allows the next request for a picture code to open a new dialog.
  m_pPicDlg.Release();
  return true;
}

bool KvLoginMainWnd::OnUserHeadUpdated(EventSender*, Bundle& data) {
  const std::wstring tzuid = data.getStringW(L"tzuid");
  // TextOfChild gives an empty string for a row without an id, so an empty id would match the
  // wrong row.
  if (tzuid.empty()) return true;
  const std::wstring skin = HeadSkinOf(tzuid);
  DM::DUIWindow* page = FindChildByName(L"quick_loginwnd");
  // Rows of both lists carry UidText and HeadIcon, so one loop serves them. A list that is missing
  // is null, and the inner loop passes over it.
  DM::DUIListBoxEx* lists[] = {
      page ? dynamic_cast<DM::DUIListBoxEx*>(page->FindChildByName(L"tzlistbox")) : nullptr,
      m_pCombo ? m_pCombo->GetListBox() : nullptr};
  for (DM::DUIListBoxEx* list : lists) {
    for (int i = 0; list && i < list->GetCount(); ++i) {
      DM::DUIItemPanel* panel = list->GetItemPanel(i);
      if (TextOfChild(panel, L"UidText") != tzuid) continue;
      if (!skin.empty()) {
        if (DM::DUIWindow* head = panel->FindChildByName(L"HeadIcon")) head->SetAttribute(L"skin", skin.c_str(), false);
      }
      // The first row with the id ends the search in this list; the other list is still searched.
      break;
    }
  }
  return true;
}

bool KvLoginMainWnd::OnUpdateInfo(EventSender*, Bundle& data) {
  switch (data.getInt(XML_UPDATAINFOID, 0)) {
    case 2: {
      // A window left from an earlier notice goes first, so no more than one update window is
      // open.
      if (m_pUpdateWnd && m_pUpdateWnd->IsWindow()) m_pUpdateWnd->DestroyWindow();
      m_pUpdateWnd.Release();
      DM::DMSmartPtrT<DM::DMHWnd> wnd;
      wnd.Attach(new DM::DMHWnd());
      if (wnd->DM_CreateWindow(L"update", 0, 0, 0, 0, m_hWnd, false) == nullptr) {
        DMLOG(4, L"[loginwnd] the update window could not be made");
        // Leaves the login window on show, since it is hidden only after the update window exists.
        break;
      }
      m_pUpdateWnd = wnd;
      // Sent by hand, because the system sends this message to dialogs and not to a window created
      // in the ordinary way.
      m_pUpdateWnd->SendMessageW(WM_INITDIALOG, 0, 0);
      m_pUpdateWnd->CenterWindow(nullptr);
      m_pUpdateWnd->ShowWindow(SW_SHOWNORMAL);
      ShowWindow(SW_HIDE);
      break;
    }
    case 4:
      if (m_pUpdateWnd && m_pUpdateWnd->IsWindow()) m_pUpdateWnd->DestroyWindow();
      // Tells this end from a plain close by the user, as both leave m_bLoggedIn false.
      m_bUpdateDone = true;
      Close();
      break;
    case 5:
      if (m_pUpdateWnd && m_pUpdateWnd->IsWindow()) m_pUpdateWnd->DestroyWindow();
      // Brings back the login window that was hidden when the update window opened.
      ShowWindow(SW_SHOW);
      break;
    default:
      break;
  }
  return true;
}

bool KvLoginMainWnd::OnHideLoginWnd(EventSender*, Bundle&) {
  ShowWindow(SW_HIDE);
  return true;
}

bool KvLoginMainWnd::OnCloseLoginWnd(EventSender*, Bundle&) {
  Close();
  return true;
}

// ---- the end -------------------------------------------------------------------------------

void KvLoginMainWnd::End(bool logged_in) {
  // The first caller decides the outcome: a Close that follows CloseLoggedIn does not turn
  // m_bLoggedIn back to false. The flag is set before the dialog ends, so the timer and handlers
  // returning from nested modal loops see it and send nothing more.
  if (m_bClosing) return;
  m_bClosing = true;
  m_bLoggedIn = logged_in;
  EventGlobal::removeEventIfThis(this);
  // The dialog's result is 0 either way; m_bLoggedIn is what tells whether a login succeeded.
  EndDialog(0);
}

void KvLoginMainWnd::Close() { End(false); }

void KvLoginMainWnd::CloseLoggedIn() { End(true); }
