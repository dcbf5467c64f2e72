#include "KvSettingWnd.h"

#include "DUITabCtrl.h"
#include "KvToolWndShow.h"

KvSettingWnd::KvSettingWnd() = default;
KvSettingWnd::~KvSettingWnd() = default;

void KvSettingWnd::ShowWnd(int page) {
  if (!KvToolWndShow::Ensure(*this, L"settingwnd", false)) return;
  m_nPage = page == 1 ? 1 : 0;
  KvToolWndShow::CentreWhenHidden(*this);
  KvToolWndShow::BringUp(*this);
  if (DM::DUITabCtrl* tabs = FindChildByNameT<DM::DUITabCtrl>(L"tabctrl")) tabs->SetCurSel(m_nPage);
}

void KvSettingWnd::OnClose() {
  m_bEdited = false;
  KvToolWndShow::HideWhenVisible(*this);
}
