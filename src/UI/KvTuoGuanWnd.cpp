#include "KvTuoGuanWnd.h"

#include "DUITabCtrl.h"
#include "KvToolWndShow.h"

KvTuoGuanWnd::KvTuoGuanWnd() = default;
KvTuoGuanWnd::~KvTuoGuanWnd() = default;

void KvTuoGuanWnd::Show(int tab) {
  if (!KvToolWndShow::Ensure(*this, L"tuoguanmenu", false)) return;
  m_nTab = tab == 1 ? 1 : 0;
  if (DM::DUITabCtrl* tabs = FindChildByNameT<DM::DUITabCtrl>(L"tabctrl")) tabs->SetCurSel(m_nTab);
  CenterWindow(nullptr);
  KvToolWndShow::BringUp(*this);
}

void KvTuoGuanWnd::Hide() { KvToolWndShow::HideWhenVisible(*this); }
