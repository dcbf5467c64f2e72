#include "ClearCacheWnd.h"

#include "EventGlobal.h"
#include "KvToolWndShow.h"

ClearCacheWnd::ClearCacheWnd() = default;
ClearCacheWnd::~ClearCacheWnd() = default;

void ClearCacheWnd::ShowWnd() {
  if (!KvToolWndShow::Ensure(*this, L"clearcache", false)) return;
  KvToolWndShow::CentreWhenHidden(*this);
  KvToolWndShow::BringUp(*this);
}

void ClearCacheWnd::OnDestroy() {
  EventGlobal::fireEvent("GSEVT_CLEARCACHE_WINDOWDESTROY");
  SetMsgHandled(FALSE);
}
