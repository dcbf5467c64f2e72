/*
 * Edits the user's settings and the hot keys, keeping what the controls show apart from what is in
 * force until Apply runs. ShowWnd makes the window, and the WM_INITDIALOG it sends finds the
 * controls and subscribes to their events before LoadSettings fills them. Change events enable the
 * apply button, and that enabled state is the record of unsaved edits. DMHandleEvent turns button
 * clicks into actions through a name table; Apply then moves values from the controls to the
 * config and the hot key manager, while OnClose refills the hot key controls from the manager.
 */
#include "KvSettingWnd.h"

#include <string>

#include "DMEventMgr.h"
#include "DMLogDispatch.h"
#include "DUIHotKeyCtrl.h"
#include "DUIListBoxEx.h"
#include "DUITabCtrl.h"
#include "CommonConfigMgr.h"
#include "HotKeyMgr.h"
#include "KvCfgMgr.h"
#include "KvContain.h"
#include "KvContainHall.h"
#include "KvHotKeyCtrl.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvTabCtrl.h"
#include "KvTabInfo.h"
#include "KvTabPage.h"
#include "KvToolWndShow.h"
#include "KvUtils.h"
#include "LoginUserInfo.h"
#include "QnWindowMgr.h"
#include "UserConfigMgr.h"
#include "UserInfoMgr.h"

namespace {

constexpr wchar_t kSection[] = L"Setting";
constexpr wchar_t kOpenLastLabel[] = L"OpenLastLabel";
constexpr wchar_t kExitWhenCloseHall[] = L"ExitWhenCloseHall";
// The data items of the check boxes: whether a change of the box enables
// the apply button, and (radio pair) whether the window itself is moving
// the check to the partner.
constexpr wchar_t kNeedApply[] = L"bNeedAply";
constexpr wchar_t kChecking[] = L"bChecking";
constexpr wchar_t kTrue[] = L"true";
constexpr wchar_t kFalse[] = L"false";

// Null while there is no KvMain object, so callers test the result and fall back to defaults or
// skip their work.
KvMainImpl* Impl() {
  KvMain* hall = KvMain::getSingletonPtr();
  return hall ? hall->GetImpl() : nullptr;
}

HotKeyMgr* HotKeys() {
  KvMainImpl* impl = Impl();
  return impl ? impl->m_pHotKeyMgr.get() : nullptr;
}

QnWindowMgr* WindowMgr() {
  KvMainImpl* impl = Impl();
  return impl ? impl->m_pWindowMgr.get() : nullptr;
}

// A null window reads as not set, so handlers may pass an event's sender or a missing partner
// without a test of their own.
bool IsTrue(DM::DUIWindow* w, const wchar_t* key) { return w && w->GetData(key) == kTrue; }

enum class SettingAction {
  kClose,
  kOk,
  kApply,
  kRestore,
  kChangePassword,
  kSubAccounts,
  kTrustee,
  kClock,
  kGameRepair,
};

struct SettingButton {
  const wchar_t* name;
  SettingAction action;
};

// DMHandleEvent searches this table by control name, ignoring case, and takes the first match. Two
// names may share one action, as the close and cancel buttons do; a name that is absent here goes
// to the base class.
constexpr SettingButton kButtons[] = {
    {L"close_btn", SettingAction::kClose},
    {L"cancle_btn", SettingAction::kClose},
    {L"ok_btn", SettingAction::kOk},
    {L"apply_btn", SettingAction::kApply},
    {L"restore_hot_key", SettingAction::kRestore},
    {L"changepassword", SettingAction::kChangePassword},
    {L"btn_sub_account", SettingAction::kSubAccounts},
    {L"btn_managed", SettingAction::kTrustee},
    {L"btn_timer", SettingAction::kClock},
    {L"btn_game_repair", SettingAction::kGameRepair},
};

}  // namespace

KvSettingWnd::KvSettingWnd() = default;
// OnDestroy removes the subscriptions too; this covers an object that goes without having had a
// window destroyed.
KvSettingWnd::~KvSettingWnd() { EventGlobal::removeEventIfThis(this); }

// Also serves a window that is already open: it is then not centred again, but its settings are
// reloaded and the page is switched. The hot key controls are not refilled here; OnInitDialog,
// OnClose and RestoreHotKeys do that.
bool KvSettingWnd::ShowWnd(int page) {
  if (!IsWindow()) {
    HWND main = KvContainHall::Get().GetMainWnd();
    if (!DM_CreateWindow(L"settingwnd", 0, 0, 0, 0, main)) {
      DMLOG(3, L"[settings] the layout \"settingwnd\" made no window");
      return false;
    }
    // Sent by hand and handled before the call returns, so the control pointers are set by the
    // time LoadSettings below uses them.
    SendMessageW(WM_INITDIALOG, 0, 0);
    CenterWindow(main);
  } else if (!IsWindowVisible()) {
    CenterWindow(KvContainHall::Get().GetMainWnd());
  }
  LoadSettings();
  KvToolWndShow::BringUp(*this);
  Invalidate();
  m_nPage = page == 0 ? 0 : 1;
  if (DM::DUITabCtrl* tabs = FindChildByNameT<DM::DUITabCtrl>(L"tabctrl")) {
    // A layout with fewer tabs keeps its present selection; with one item, for example, page 1
    // fails the test 1 < 1.
    if (m_nPage < tabs->GetItemCount()) tabs->SetCurSel(m_nPage);
  }
  return true;
}

int KvSettingWnd::GetCurPage() const {
  // The cast is needed because the lookup is not a const method; nothing is changed through it.
  DM::DUITabCtrl* tabs =
      const_cast<KvSettingWnd*>(this)->FindChildByNameT<DM::DUITabCtrl>(L"tabctrl");
  return tabs ? tabs->GetCurSel() : m_nPage;
}

bool KvSettingWnd::HasUnsavedEdits() const {
  // No separate dirty flag exists, so every path that changes or settles an edit has to go through
  // EnableApply. Before the window is made the pointer is null and the answer is false.
  return m_pApplyBtn && !m_pApplyBtn->DM_IsDisable();
}

BOOL KvSettingWnd::OnInitDialog(HWND /*wndFocus*/, LPARAM /*lInitParam*/) {
  m_pApplyBtn = FindChildByName(L"apply_btn");
  m_pHotKeyList = FindChildByNameT<DM::DUIListBoxEx>(L"hotkey_list");
  m_pOpenLastTab = FindChildByName(L"open_last_tabel");
  m_pRadioHide = FindChildByName(L"radio_hide_hall");
  m_pRadioExit = FindChildByName(L"radio_exit_hall");

  // Another user may log in while the window exists, and the settings are kept per user, so they
  // have to be read again then.
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &KvSettingWnd::OnLoginSuccess);

  if (m_pOpenLastTab) {
    m_pOpenLastTab->GetEventMgrPtr()->SubscribeEvent(
        DM::DMEVT_CHECKCHANGED,
        DM::DMMemberFunctionSlot<KvSettingWnd>(&KvSettingWnd::OnOpenLastChanged, this));
  }
  // Subscribed as a pair or not at all, since the handler works on one button by way of the other.
  if (m_pRadioHide && m_pRadioExit) {
    for (DM::DUIWindow* radio : {m_pRadioHide, m_pRadioExit}) {
      radio->GetEventMgrPtr()->SubscribeEvent(
          DM::DMEVT_CHECKCHANGING,
          DM::DMMemberFunctionSlot<KvSettingWnd>(&KvSettingWnd::OnRadioChanging, this));
    }
  }
  // Filled before the change events are subscribed below, so the initial values do not count as
  // edits.
  LoadHotKeys();
  if (m_pHotKeyList) {
    m_pHotKeyList->GetEventMgrPtr()->SubscribeEvent(
        DM::DMEVT_LC_SELCHANGED,
        DM::DMMemberFunctionSlot<KvSettingWnd>(&KvSettingWnd::OnHotKeyListSelChanged, this));
  }
  if (HotKeyMgr* keys = HotKeys()) {
    for (int i = 0; i < HotKeyMgr::kCount; ++i) {
      // The manager's names double as the control names in the layout; a hot key without a control
      // there is passed over.
      if (DM::DUIWindow* ctrl = FindChildByName(keys->GetName(i).c_str())) {
        ctrl->GetEventMgrPtr()->SubscribeEvent(
            KvHotKeyCtrlChangedArgs::EventID,
            DM::DMMemberFunctionSlot<KvSettingWnd>(&KvSettingWnd::OnHotKeyChanged, this));
      }
    }
  }
  // Comes last, so the window starts without unsaved edits whatever the steps above triggered.
  EnableApply(false);
  return TRUE;
}

// Undoes OnInitDialog in full, because the same object can be given a new window by a later
// ShowWnd, which subscribes again.
void KvSettingWnd::OnDestroy() {
  EventGlobal::removeEventIfThis(this);
  for (DM::DUIWindow* w : {m_pOpenLastTab, m_pRadioHide, m_pRadioExit,
                           static_cast<DM::DUIWindow*>(m_pHotKeyList)}) {
    if (w) w->GetEventMgrPtr()->UnSubscribeEventIfThis(this);
  }
  if (HotKeyMgr* keys = HotKeys()) {
    for (int i = 0; i < HotKeyMgr::kCount; ++i) {
      if (DM::DUIWindow* ctrl = FindChildByName(keys->GetName(i).c_str())) {
        ctrl->GetEventMgrPtr()->UnSubscribeEventIfThis(this);
      }
    }
  }
  // These point into the control tree that goes with the window. Cleared, they make LoadSettings,
  // EnableApply and SelectRow skip their work instead of touching destroyed controls.
  m_pApplyBtn = nullptr;
  m_pHotKeyList = nullptr;
  m_pOpenLastTab = m_pRadioHide = m_pRadioExit = nullptr;
  // Lets WM_DESTROY travel on to the base class, which the message map chains to.
  SetMsgHandled(FALSE);
}

bool KvSettingWnd::OnLoginSuccess(EventSender* /*sender*/, Bundle& /*data*/) {
  // The object outlives its window, and without one there are no controls to fill.
  if (IsWindow()) LoadSettings();
  return true;
}

// Fills the account fields and the check boxes from the current user's data. Without a config
// manager the defaults apply: OpenLastLabel on, ExitWhenCloseHall off. The hot keys are not
// touched, so a login leaves hot key edits in place.
void KvSettingWnd::LoadSettings() {
  LoginUserInfo* login = LoginUserInfo::GetInstance();
  if (DM::DUIWindow* w = FindChildByName(L"tznumber")) w->DV_SetWindowText(login->GetTzImId().c_str());
  if (DM::DUIWindow* w = FindChildByName(L"passport")) w->DV_SetWindowText(login->GetUserName().c_str());
  if (DM::DUIWindow* w = FindChildByName(L"username")) w->DV_SetWindowText(login->GetNickName().c_str());
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pUserInfoMgr) {
    const std::wstring skin = impl->m_pUserInfoMgr->GetHeadSkin(login->GetTzUid());
    // An empty skin name leaves the head picture as it is.
    if (!skin.empty()) {
      if (DM::DUIWindow* head = FindChildByName(L"head")) head->SetAttribute(L"skin", skin.c_str(), false);
    }
  }
  UserConfigMgr* config = impl ? impl->m_pUserCfgMgr.get() : nullptr;
  if (m_pOpenLastTab) {
    // The flag is off while the code sets the check, so OnOpenLastChanged doesn't take the loaded
    // value for an edit by the user.
    m_pOpenLastTab->SetData(kNeedApply, kFalse);
    m_pOpenLastTab->DM_SetCheck(config ? config->ReadBool(kSection, kOpenLastLabel, true) : true);
    m_pOpenLastTab->SetData(kNeedApply, kTrue);
  }
  if (m_pRadioHide && m_pRadioExit) {
    const bool exit = config ? config->ReadBool(kSection, kExitWhenCloseHall, false) : false;
    // Both flags go off before either check moves, because checking one button also unchecks its
    // partner and so runs OnRadioChanging for both.
    m_pRadioHide->SetData(kNeedApply, kFalse);
    m_pRadioExit->SetData(kNeedApply, kFalse);
    // When this would clear a checked box, OnRadioChanging cancels it; the next line then checks
    // the partner, and that clears this one. The pair ends right from either starting state.
    m_pRadioHide->DM_SetCheck(!exit);
    m_pRadioExit->DM_SetCheck(exit);
    m_pRadioHide->SetData(kNeedApply, kTrue);
    m_pRadioExit->SetData(kNeedApply, kTrue);
  }
}

// Shows the manager's current keys, dropping whatever was typed into the controls. The manager
// must therefore already hold the wanted keys when this is called.
void KvSettingWnd::LoadHotKeys() {
  HotKeyMgr* keys = HotKeys();
  if (!keys) return;
  for (int i = 0; i < HotKeyMgr::kCount; ++i) {
    const std::wstring name = keys->GetName(i);
    if (name.empty()) continue;
    if (auto* ctrl = FindChildByNameT<DM::DUIHotKeyCtrl>(name.c_str())) {
      // The manager's bits are swapped for the control. Ctrl+Shift is 6 in registration bits (2
      // and 4) and becomes 3 in control bits (2 and 1).
      ctrl->SetHotKey(static_cast<WORD>(keys->GetVirtualKey(i)),
                      static_cast<WORD>(SwapModifiers(keys->GetModifiers(i))));
    }
  }
}

void KvSettingWnd::EnableApply(bool enable) {
  if (!m_pApplyBtn) return;
  m_pApplyBtn->DM_EnableWindow(enable, true);
  m_pApplyBtn->DM_Invalidate();
}

DM::DMCode KvSettingWnd::OnOpenLastChanged(DM::DMEventArgs* pEvt) {
  if (pEvt && IsTrue(pEvt->m_pSender, kNeedApply)) EnableApply(true);
  return DM::DM_ECODE_OK;
}

// Runs before a check changes and keeps exactly one of the two buttons checked. Clicking the
// unchecked one lets the change through and clears the partner, which calls this handler again for
// the partner inside the first call.
DM::DMCode KvSettingWnd::OnRadioChanging(DM::DMEventArgs* pEvt) {
  auto* args = static_cast<DM::DMEventCheckChangingCmdArgs*>(pEvt);
  if (!args || !args->m_pSender) return DM::DM_ECODE_OK;
  DM::DUIWindow* self = args->m_pSender;
  DM::DUIWindow* partner = self == m_pRadioHide ? m_pRadioExit : m_pRadioHide;
  if (!partner) return DM::DM_ECODE_OK;
  // A click can't clear the checked box: only checking the partner does.
  if (self->DM_IsChecked() && !IsTrue(partner, kChecking)) {
    args->m_bCancel = true;
    return DM::DM_ECODE_OK;
  }
  if (args->m_bChecking) {
    // The mark tells the nested call that the partner is being cleared on purpose; without it the
    // test above would cancel the clearing and both would end up checked. It is taken off at once
    // so that later clicks are judged normally.
    self->SetData(kChecking, kTrue);
    partner->DM_SetCheck(false);
    self->SetData(kChecking, kFalse);
  }
  if (IsTrue(self, kNeedApply)) EnableApply(true);
  return DM::DM_ECODE_OK;
}

DM::DMCode KvSettingWnd::OnHotKeyChanged(DM::DMEventArgs* /*pEvt*/) {
  EnableApply(true);
  return DM::DM_ECODE_OK;
}

// A row is a hot key index. The range test also absorbs -1, which stands for no selection, so
// callers can pass old and new selections as they come.
void KvSettingWnd::EnableRow(int row, bool enable) {
  HotKeyMgr* keys = HotKeys();
  if (!keys || row < 0 || row >= HotKeyMgr::kCount) return;
  DM::DUIWindow* desc = FindChildByName(keys->GetDesc(row).c_str());
  DM::DUIWindow* ctrl = FindChildByName(keys->GetName(row).c_str());
  DM::DUIWindow* prompt = FindChildByName(keys->GetPrompt(row).c_str());
  for (DM::DUIWindow* w : {desc, ctrl, prompt}) {
    if (w) w->DM_EnableWindow(enable, true);
  }
  if (!ctrl) return;
  // The focus follows the row, so the next key press goes to the hot key control of the row just
  // enabled.
  if (enable) {
    ctrl->DV_SetFocusWnd();
  } else {
    ctrl->DV_KillFocusWnd();
  }
}

DM::DMCode KvSettingWnd::OnHotKeyListSelChanged(DM::DMEventArgs* pEvt) {
  auto* args = static_cast<DM::DMEventLCSelChangedArgs*>(pEvt);
  if (!args) return DM::DM_ECODE_OK;
  // The old row goes first: dropping its focus after the new row had taken it could leave the new
  // control without focus.
  EnableRow(args->m_nOldSel, false);
  EnableRow(args->m_nNewSel, true);
  return DM::DM_ECODE_OK;
}

void KvSettingWnd::SelectRow(int row) {
  if (m_pHotKeyList) m_pHotKeyList->SetCurSel(row);
}

// Stores the check settings first, then tries the hot keys as one unit. A conflict returns 1 and
// puts the keys back, but the check settings written before it stay stored.
int KvSettingWnd::Apply() {
  KvMainImpl* impl = Impl();
  if (UserConfigMgr* config = impl ? impl->m_pUserCfgMgr.get() : nullptr) {
    if (m_pOpenLastTab) config->WriteBool(kSection, kOpenLastLabel, m_pOpenLastTab->DM_IsChecked());
    if (m_pRadioExit) config->WriteBool(kSection, kExitWhenCloseHall, m_pRadioExit->DM_IsChecked());
  }
  SelectRow(-1);
  EnableApply(false);

  HotKeyMgr* keys = HotKeys();
  if (!keys) return 0;
  const HWND main = KvContainHall::Get().GetMainWnd();
  // Taken before the first SetHotKey, since it serves both the test for an unchanged key and the
  // roll-back.
  const HotKeyMgr::Combinations before = keys->GetCombinations();
  int conflict = -1;
  for (int i = 0; i < HotKeyMgr::kCount; ++i) {
    // A missing control leaves that hot key as it is in the manager.
    auto* ctrl = FindChildByNameT<DM::DUIHotKeyCtrl>(keys->GetName(i).c_str());
    if (!ctrl) continue;
    WORD vk = 0;
    WORD modifiers = 0;
    ctrl->GetHotKey(vk, modifiers);
    const int wanted = SwapModifiers(modifiers);
    if (keys->SetHotKey(main, i, wanted, vk)) continue;
    // A system-wide key that stays as it was and is still held elsewhere
    // (the boss key of another hall) is no conflict; a new one that can't
    // be had is.
    const bool unchanged = wanted == before.modifiers[i] && vk == before.virtual_key[i];
    // Keeps the first conflict, as that row gets selected. The loop still runs on, so later keys
    // are tried as well and RollBack has to cover them all.
    if (conflict == -1 && (!keys->IsGlobal(i) || !unchanged)) conflict = i;
  }
  // Equal entries can be looked for only now, when the manager holds the whole new set; a pair
  // that trades keys would look like a duplicate halfway through.
  if (conflict == -1) conflict = keys->FindDuplicate();
  if (conflict != -1) {
    // The keys that run must be the keys the INI file keeps: what this
    // Apply changed goes back.
    keys->RollBack(main, before);
    DMLOG(2, L"[settings] hot key %d conflicts; the earlier keys stay", conflict);
    if (QnWindowMgr* windows = WindowMgr()) windows->ShowTips(0, kConflictTip, GetSafeHwnd());
    SelectRow(conflict);
    return 1;
  }

  CommonConfigMgr common;
  for (int i = 0; i < HotKeyMgr::kCount; ++i) {
    // Read back from the manager, not from the controls, so the file gets what is in force.
    // Modifiers 6 with key 0x41 are stored as 0x60041.
    common.WriteInt32(HotKeyMgr::kSection, keys->GetName(i),
                      HotKeyMgr::PackStored(keys->GetModifiers(i), keys->GetVirtualKey(i)));
  }
  if (impl && impl->m_pMainWnd) {
    if (KvTabCtrl* tabs = impl->m_pMainWnd->GetMainTab()) {
      for (int i = 0; i < tabs->GetItemCount(); ++i) {
        KvTabPage* page = tabs->GetItem(i);
        DM::DMSmartPtrT<KvTabInfo> info = page ? page->GetTabInfo() : DM::DMSmartPtrT<KvTabInfo>();
        // Open tabs are told directly; other listeners learn of the new keys from the event fired
        // after the loop.
        if (info && info->m_pContain) info->m_pContain->Fire_HotKey();
      }
    }
  }
  EventGlobal::fireEvent("GSEVT_HOTKEYCHANGE");
  return 0;
}

// Refilling from the manager also suits a successful ok, since the manager then holds the new
// keys. The apply button is disabled after the refill, which may itself raise change events. The
// check boxes are put right by LoadSettings at the next showing.
void KvSettingWnd::OnClose() {
  LoadHotKeys();
  SelectRow(-1);
  EnableApply(false);
  KvToolWndShow::HideWhenVisible(*this);
}

void KvSettingWnd::RestoreHotKeys() {
  // The manager takes the defaults at once; LoadHotKeys has to follow so that the controls show
  // them. The apply button is then enabled because Apply is what writes the keys to the file.
  if (HotKeyMgr* keys = HotKeys()) keys->RestoreDefaults(KvContainHall::Get().GetMainWnd());
  LoadHotKeys();
  EnableApply(true);
}

void KvSettingWnd::OpenChangePassword() {
  KvMainImpl* impl = Impl();
  const std::wstring url =
      impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(L"vrn_changepasswd") : std::wstring();
  // The address is configuration that the web can change: only the
  // browser helper opens it, and it takes http and https alone.
  if (url.empty() || !OpenUrlInBrowser(url)) {
    DMLOG(3, L"[settings] the change-password page could not be opened");
  }
}

DM::DMCode KvSettingWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  // Command events that carry a control name are handled here; everything else keeps the
  // framework's own handling.
  if (!pEvt || pEvt->GetEventID() != DM::DMEventCmdArgs::EventID || !pEvt->m_szNameFrom) {
    return DM::DMHWnd::DMHandleEvent(pEvt);
  }
  const SettingButton* button = nullptr;
  for (const SettingButton& b : kButtons) {
    if (_wcsicmp(pEvt->m_szNameFrom, b.name) == 0) {
      button = &b;
      break;
    }
  }
  if (!button) return DM::DMHWnd::DMHandleEvent(pEvt);
  QnWindowMgr* windows = WindowMgr();
  switch (button->action) {
    case SettingAction::kClose:
      OnClose();
      break;
    case SettingAction::kOk:
      // On a conflict the window stays open with the offending row selected, so the user can
      // correct it.
      if (Apply() == 0) OnClose();
      break;
    case SettingAction::kApply:
      Apply();
      break;
    case SettingAction::kRestore:
      RestoreHotKeys();
      break;
    case SettingAction::kChangePassword:
      OpenChangePassword();
      break;
    case SettingAction::kSubAccounts:
      // Without a window manager the click is still consumed and does nothing.
      if (windows) windows->ShowXiaoHaoWnd(0);
      break;
    case SettingAction::kTrustee:
      if (windows) windows->ShowTuoGuanWnd(0);
      break;
    case SettingAction::kClock:
      if (windows) windows->ShowClockWnd();
      break;
    case SettingAction::kGameRepair:
      if (windows) windows->ShowGameRepairWnd();
      break;
  }
  return DM::DM_ECODE_OK;
}
