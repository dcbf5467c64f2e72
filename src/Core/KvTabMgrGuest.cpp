// The tab manager's guest-mode prompts: before a guest closes a game tab
// (or a page that asked for it), before the login window opens while games
// run, and before the hall exits.
#include "BindAccountDlg.h"
#include "DMLogDispatch.h"
#include "KvConfirmWnd.h"
#include "KvContain.h"
#include "KvMainWnd.h"
#include "KvTabCtrl.h"
#include "KvTabInfo.h"
#include "KvTabMgr.h"
#include "KvTabMgrInternal.h"
#include "KvTabPage.h"
#include "LoginUserInfo.h"
#include "MxrDataReport.h"

using kvtabmgr::Impl;

namespace {

constexpr const wchar_t* kFont13 = L"face:微软雅黑,size:13";
constexpr const wchar_t* kFont15 = L"face:微软雅黑,size:15";

constexpr const wchar_t* kGamePos = L"45,150,-35,@50";
constexpr const wchar_t* kGameText =
    L"您当前为游客模式，如需保存游戏进度请注册新账号进行绑定。选择退出，游戏进度将清除";
constexpr const wchar_t* kRewardPos = L"20,150,-10,@50";
constexpr const wchar_t* kRewardText =
    L"您当前为游客模式，如需领奖和保存游戏进度请注册新账号进行绑定。如选择退出不保存，活动奖励及游"
    L"戏进度将清除";
constexpr const wchar_t* kLoginPos = L"45,150,-35,@50";
constexpr const wchar_t* kLoginText =
    L"您当前为游客模式，如需保存游戏进度请注册新账号进行绑定。登录老账号游戏进度将清除";
constexpr const wchar_t* kSwitchText =
    L"    您当前还有游戏进行中，切换账号会关闭所有游戏页面，确定切换账号？";

constexpr const wchar_t* kExitWithoutSaving = L"退出不保存";
constexpr const wchar_t* kLoginOldAccount = L"登录老账号";
constexpr const wchar_t* kBindNewAccount = L"绑定新账号";

// The usage events of one prompt: shown, closed, first and second button.
struct PromptReports {
  // The keys and labels run in parallel, and ReportAnswer relies on the order: a dialog end code
  // plus one is the slot of its event.
  const wchar_t* keys[4];
  const wchar_t* labels[4];
};

// Shared by the tab-close prompt and the exit prompt, so both are counted under the same events.
const PromptReports kCloseReports = {
    {L"login/lby_cb/ykms/gbyxts", L"click/lby_cb/ykms/gbyxts/gb", L"click/lby_cb/ykms/gbyxts/tcbbc",
     L"click/lby_cb/ykms/gbyxts/bdxzh"},
    {L"登录/客户端/游客模式/关闭游戏时提示", L"点击/客户端/游客模式/关闭游戏时提示/关闭",
     L"点击/客户端/游客模式/关闭游戏时提示/退出不保存",
     L"点击/客户端/游客模式/关闭游戏时提示/绑定新账号"}};

const PromptReports kLoginReports = {
    {L"login/lby_cb/ykms/cfdlts", L"click/lby_cb/ykms/cfdlts/gb", L"click/lby_cb/ykms/cfdlts/dllzh",
     L"click/lby_cb/ykms/cfdlts/bdxzh"},
    {L"登录/客户端/游客模式/触发登录提示", L"点击/客户端/游客模式/触发登录提示/关闭",
     L"点击/客户端/游客模式/触发登录提示/登录老账号",
     L"点击/客户端/游客模式/触发登录提示/绑定新账号"}};

// The index must be 0 to 3, as it is not checked here. Without the application object or its
// reporter the event is dropped and the prompt carries on.
void Report(const PromptReports& reports, int which) {
  KvMainImpl* impl = Impl();
  MxrDataReport* reporter = impl ? impl->GetDataReport() : nullptr;
  if (reporter) reporter->PostEvent(reports.keys[which], reports.labels[which]);
}

// The answer's report: closed 0, first button 1, second button 2.
void ReportAnswer(const PromptReports& reports, int answer) {
  // The range test keeps -1 (no dialog shown) from becoming slot 0, which would count as a second
  // "shown" event. An answer of 2 goes to slot 3, the bind button.
  if (answer >= 0 && answer <= 2) Report(reports, answer + 1);
}

// Whether the guest's action goes on after the bind prompt's answer: its
// first button lets it, closing stops it, "bind a new account" stops it and
// opens the registration. A prompt that was not shown leaves `otherwise`.
bool GoesOnAfterBind(int answer, bool otherwise, const wchar_t* prompt) {
  switch (answer) {
    case 0:
      return false;
    case 1:
      return true;
    case 2:
      // Stopping the action here keeps the game tabs open while the guest registers;
      // slotLoginSuccess then leaves them open for a first login with a newly registered account.
      EventGlobal::fireEvent("GSEVT_POP_REGISTER");
      return false;
    default:
      DMLOG(3, L"[tabmgr] the %s prompt was not shown (%d)", prompt, answer);
      return otherwise;
  }
}

}  // namespace

int KvTabMgr::Prompts::BindAccount(const std::wstring& pos, const std::wstring& font,
                                   const std::wstring& text, const std::wstring& btn1,
                                   const std::wstring& btn2) {
  DM::DMSmartPtrT<BindAccountDlg> dlg;
  dlg.Attach(new BindAccountDlg());
  dlg->SetInfo(pos, font, text, btn1, btn2);
  return static_cast<int>(dlg->DoModal());
}

int KvTabMgr::Prompts::Confirm(const std::wstring& text) {
  KvMainImpl* impl = Impl();
  KvMainWnd* wnd = impl ? impl->m_pMainWnd.get() : nullptr;
  // The confirm window gets a null parent when there is no main window or its handle is no longer
  // valid.
  HWND parent = wnd && wnd->IsWindow() ? wnd->GetSafeHwnd() : nullptr;
  DM::DMSmartPtrT<KvConfirmWnd> confirm;
  confirm.Attach(new KvConfirmWnd());
  return confirm->DoModal(L"confirmwnd", text, parent, false, RECT{0, 0, 0, 0});
}

KvTabMgr::Prompts& KvTabMgr::CurrentPrompts() {
  // One instance, made on first use, serves every prompt; it holds no state, so sharing it is
  // harmless.
  static Prompts real;
  return m_pPromptsForTesting ? *m_pPromptsForTesting : real;
}

bool KvTabMgr::IsRunningGame(const DM::DMSmartPtrT<KvTabInfo>& info) {
  // Callers may pass an empty record, so that is tested before the web data is read. A game
  // without a page proxy still counts as running.
  if (!info || !info->m_pWebData->m_bIsGame) return false;
  // A game whose page failed to open holds no progress to lose.
  return !(info->m_pContain && info->m_pContain->m_bOpenGameFail);
}

bool KvTabMgr::IsBindOnClosePage(const DM::DMSmartPtrT<KvTabInfo>& info) {
  // A running game is excluded, so one tab never counts as both kinds. A game that failed to open
  // can still qualify here if its proxy carries the flag.
  return info && !IsRunningGame(info) && info->m_pContain && info->m_pContain->m_bBindAccountOnClose;
}

DM::DMCode KvTabMgr::OnTabMainDeling(DM::DMEventArgs* pEvt) {
  KvTabCtrlDelingArgs* args = static_cast<KvTabCtrlDelingArgs*>(pEvt);
  // The class test must come before the cast to KvTabPage below. A page of another class closes
  // without a prompt.
  if (args == nullptr || args->m_pPage == nullptr ||
      !args->m_pPage->IsClass(KvTabPage::GetClassName())) {
    return DM::DM_ECODE_OK;
  }
  DM::DMSmartPtrT<KvTabInfo> info = static_cast<KvTabPage*>(args->m_pPage)->GetTabInfo();
  if (!info || LoginUserInfo::GetInstance()->IsLogined()) return DM::DM_ECODE_OK;
  const wchar_t* pos = nullptr;
  const wchar_t* font = nullptr;
  const wchar_t* text = nullptr;
  // The order decides the wording: a running game gets the game text even if its proxy also has
  // the bind flag set.
  if (IsRunningGame(info)) {
    pos = kGamePos;
    font = kFont13;
    text = kGameText;
  } else if (IsBindOnClosePage(info)) {
    pos = kRewardPos;
    font = kFont15;
    text = kRewardText;
  } else {
    return DM::DM_ECODE_OK;
  }
  // Reported before the modal call, so the "shown" event precedes the one for the answer.
  Report(kCloseReports, 0);
  const int answer = CurrentPrompts().BindAccount(pos, font, text, kExitWithoutSaving, kBindNewAccount);
  ReportAnswer(kCloseReports, answer);
  // The flag means "cancel" while the helper answers "go on", hence the negation on both sides.
  // Answer 1 gives true and clears the flag; answer 0 sets it; with -1 the two negations cancel
  // out and the flag keeps its earlier value.
  args->m_bCancel = !GoesOnAfterBind(answer, !args->m_bCancel, L"close");
  return DM::DM_ECODE_OK;
}

void KvTabMgr::ConfirmSwitchAccount(bool& allow) {
  bool games_running = false;
  for (const DM::DMSmartPtrT<KvTabInfo>& info : GetMainTabInfos()) {
    if (IsRunningGame(info)) {
      games_running = true;
      break;
    }
  }
  // Pages that asked for the bind prompt do not matter here, only running games do. Any earlier
  // veto in allow is overwritten.
  if (!games_running) {
    allow = true;
    return;
  }
  if (LoginUserInfo::GetInstance()->IsLogined()) {
    const int answer = CurrentPrompts().Confirm(kSwitchText);
    // Only OK (1) allows the switch; cancel (2) and closing (0) both veto it, and -1 leaves allow
    // untouched.
    if (answer >= 0) allow = answer == 1;
    return;
  }
  Report(kLoginReports, 0);
  const int answer =
      CurrentPrompts().BindAccount(kLoginPos, kFont15, kLoginText, kLoginOldAccount, kBindNewAccount);
  ReportAnswer(kLoginReports, answer);
  // Here the first button means logging in with an old account, so it lets the login window open,
  // while binding a new account vetoes it and opens the registration instead.
  allow = GoesOnAfterBind(answer, allow, L"login");
}

void KvTabMgr::ConfirmExitHall(bool& allow) {
  if (LoginUserInfo::GetInstance()->IsLogined()) {
    allow = true;
    return;
  }
  // Counted separately because the second count also picks the wording below.
  int games = 0;
  int bind_pages = 0;
  for (const DM::DMSmartPtrT<KvTabInfo>& info : GetMainTabInfos()) {
    if (IsRunningGame(info)) ++games;
    if (IsBindOnClosePage(info)) ++bind_pages;
  }
  if (games == 0 && bind_pages == 0) {
    allow = true;
    return;
  }
  Report(kCloseReports, 0);
  // One such page outweighs any number of games: three games and one page give the reward text,
  // three games alone the game text.
  const bool reward = bind_pages > 0;
  const int answer = CurrentPrompts().BindAccount(reward ? kRewardPos : kGamePos,
                                                  reward ? kFont13 : kFont15,
                                                  reward ? kRewardText : kGameText,
                                                  kExitWithoutSaving, kBindNewAccount);
  ReportAnswer(kCloseReports, answer);
  // A single answer covers all the open tabs, since the prompt appears once for the whole exit.
  allow = GoesOnAfterBind(answer, allow, L"exit");
}
