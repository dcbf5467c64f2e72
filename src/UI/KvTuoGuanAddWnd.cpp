#include "KvTuoGuanAddWnd.h"

#include <cwchar>

#include "AccountMgr.h"
#include "Bundle.h"
#include "DMEventMgr.h"
#include "DUIButton.h"
#include "DUICheckBox.h"
#include "DUIComboBox.h"
#include "DUIEdit.h"
#include "EventGlobal.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "LoginUserInfo.h"
#include "QnWindowMgr.h"
#include "SelectGameAndServer.h"

namespace {

AccountManagedMgr* ManagedMgr() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl ? impl->m_pAccountManagedMgr.get() : nullptr;
}

}  // namespace

KvTuoGuanAddWnd::KvTuoGuanAddWnd(HWND owner) : m_hOwner(owner) {}

KvTuoGuanAddWnd::~KvTuoGuanAddWnd() {
  EventGlobal::removeEventIfThis(this);
  if (m_pSafeTip && m_pSafeTip->IsWindow()) m_pSafeTip->DestroyWindow();
  m_pSafeTip.Release();
}

bool KvTuoGuanAddWnd::Show(int x, int y) {
  if (!IsWindow()) {
    if (!DM_CreateWindow(L"tuoguanadd", 0, 0, 0, 0, m_hOwner)) return false;
    SendMessageW(WM_INITDIALOG, 0, 0);
  }
  if (!IsWindowVisible()) {
    SetWindowPos(nullptr, x, y, 356, 236, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(SW_SHOW);
    if (m_pAccount && m_pAccount->GetEdit()) {
      m_pAccount->GetEdit()->DV_SetWindowText(L"");
      m_pAccount->GetEdit()->DV_KillFocusWnd();
    }
  }
  Invalidate();
  return true;
}

bool KvTuoGuanAddWnd::Hide() {
  ShowSafeTip(false);
  if (IsWindow() && IsWindowVisible()) ShowWindow(SW_HIDE);
  return true;
}

BOOL KvTuoGuanAddWnd::OnInitDialog(HWND, LPARAM) {
  m_pAccount = FindChildByNameT<DM::DUIComboBox>(L"combo-account");
  m_pSafeCheck = FindChildByNameT<DM::DUICheckBox>(L"manage_safe_check");
  m_pSafeTipArea = FindChildByName(L"safetip");
  if (m_pSafeCheck) {
    m_pSafeCheck->DM_SetCheck(true);
    m_pSafeCheck->GetEventMgrPtr()->SubscribeEvent(
        DM::DMEVT_CHECKCHANGED, DM::Subscriber(&KvTuoGuanAddWnd::OnCheckChanged, this));
  }
  EventGlobal::connectUiEvent("GSEVT_ACCOUNT_MANAGED_ADD", this, &KvTuoGuanAddWnd::OnManagedAdd);
  return TRUE;
}

void KvTuoGuanAddWnd::OnDestroy() {
  EventGlobal::removeEventIfThis(this);
  m_pAccount = nullptr;
  m_pSafeCheck = nullptr;
  m_pSafeTipArea = nullptr;
  SetMsgHandled(FALSE);
}

DM::DMCode KvTuoGuanAddWnd::OnCheckChanged(DM::DMEventArgs*) {
  auto* ok = FindChildByNameT<DM::DUIButton>(L"okbutton");
  if (ok == nullptr || m_pSafeCheck == nullptr) return DM::DM_ECODE_OK;
  const bool ticked = m_pSafeCheck->DM_IsChecked();
  ok->DM_EnableWindow(ticked, true);
  ok->SetAttribute(L"clrtext", ticked ? L"rgba(47,47,47,ff)" : L"rgba(c4,c4,c4,ff)");
  ok->SetAttribute(L"tiptext", ticked ? L"" : L"请先同意服务条款");
  ok->DM_Invalidate();
  return DM::DM_ECODE_OK;
}

void KvTuoGuanAddWnd::ShowSafeTip(bool show) {
  if (!IsWindow()) return;
  RECT rc = {};
  GetWindowRect(&rc);
  if (!m_pSafeTip) {
    m_pSafeTip.Attach(new DM::DMHWnd());
    if (!m_pSafeTip->DM_CreateWindow(L"tuoguansafetip", rc.left + 254, rc.top + 138, 277, 122, m_hWnd)) {
      m_pSafeTip.Release();
      return;
    }
    m_pSafeTip->SendMessageW(WM_INITDIALOG, 0, 0);
  }
  if (show) {
    m_pSafeTip->SetWindowPos(HWND_TOP, rc.left + 254, rc.top + 138, 277, 122, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  } else if (m_pSafeTip->IsWindow()) {
    m_pSafeTip->ShowWindow(SW_HIDE);
  }
}

void KvTuoGuanAddWnd::OnMouseMove(UINT, CPoint pt) {
  if (m_pSafeTipArea) {
    RECT rc = {};
    m_pSafeTipArea->DV_GetWindowRect(&rc);
    ShowSafeTip(PtInRect(&rc, pt) != FALSE);
  }
  SetMsgHandled(FALSE);
}

void KvTuoGuanAddWnd::OnOk() {
  const std::wstring account = m_pAccount ? m_pAccount->GetCBText() : std::wstring();
  const std::wstring owner = LoginUserInfo::GetInstance()->GetUserName();
  std::wstring game, gameName, server, serverName;
  auto* chooser = FindChildByNameT<SelectGameAndServer>(L"select_game_and_server");
  if (chooser && !chooser->GetSelected(game, gameName, server, serverName)) return;
  if (!game.empty() && !server.empty()) {
    if (AccountManagedMgr* mgr = ManagedMgr()) mgr->AddAccount(TrustAccountInfo{owner, account, game, server, L"", L""});
    return;
  }
  KvMainImpl* impl = KvMain::CurrentImpl();
  if (impl && impl->m_pWindowMgr) {
    impl->m_pWindowMgr->ShowTips(
        0, L"请确认托管的Tz号是否存在。如存在，则该账号未开通Tz号登录权限，请先到Tz安全中心开通。", nullptr);
  }
}

bool KvTuoGuanAddWnd::OnManagedAdd(EventSender*, Bundle&) {
  if (AccountManagedMgr* mgr = ManagedMgr()) mgr->RefreshAccounts();
  Hide();
  return true;
}

DM::DMCode KvTuoGuanAddWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom) {
    if (wcscmp(pEvt->m_szNameFrom, L"okbutton") == 0) {
      OnOk();
      return DM::DM_ECODE_OK;
    }
    if (wcscmp(pEvt->m_szNameFrom, L"closebutton") == 0) {
      Hide();
      return DM::DM_ECODE_OK;
    }
  }
  return DM::DMHWnd::DMHandleEvent(pEvt);
}
