#include "KvAboutWnd.h"

#include "KvToolWndShow.h"

KvAboutWnd::KvAboutWnd() = default;
KvAboutWnd::~KvAboutWnd() = default;

void KvAboutWnd::ShowWnd() {
  if (!KvToolWndShow::Ensure(*this, L"aboutwnd", false)) return;
  KvToolWndShow::CentreWhenHidden(*this);
  KvToolWndShow::BringUp(*this);
}
