#include "KvXiaoHaoWnd.h"

#include "DUITabCtrl.h"
#include "KvToolWndShow.h"

KvXiaoHaoWnd::KvXiaoHaoWnd() = default;
KvXiaoHaoWnd::~KvXiaoHaoWnd() = default;

void KvXiaoHaoWnd::Show(int tab) {
  if (!KvToolWndShow::Ensure(*this, L"xiaohaomenu", false)) return;
  m_nTab = tab == 1 ? 1 : 0;
  if (DM::DUITabCtrl* tabs = FindChildByNameT<DM::DUITabCtrl>(L"tabctrl")) tabs->SetCurSel(m_nTab);
  CenterWindow(nullptr);
  KvToolWndShow::BringUp(*this);
}

void KvXiaoHaoWnd::Hide() { KvToolWndShow::HideWhenVisible(*this); }
