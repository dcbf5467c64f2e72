#include "KvClockWnd.h"

#include "KvToolWndShow.h"

KvClockWnd::KvClockWnd() = default;
KvClockWnd::~KvClockWnd() = default;

void KvClockWnd::ShowWnd() {
  if (!KvToolWndShow::Ensure(*this, L"clockmenu", true)) return;
  KvToolWndShow::CentreWhenHidden(*this);
  KvToolWndShow::BringUp(*this);
  RedrawAll();
}

void KvClockWnd::HideAll() { KvToolWndShow::HideWhenVisible(*this); }
