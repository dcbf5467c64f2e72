#include "GameRepairWnd.h"

#include "EventGlobal.h"
#include "KvToolWndShow.h"

GameRepairWnd::GameRepairWnd() = default;
GameRepairWnd::~GameRepairWnd() = default;

void GameRepairWnd::ShowWnd() {
  if (!KvToolWndShow::Ensure(*this, L"gamerepair", false)) return;
  KvToolWndShow::CentreWhenHidden(*this);
  KvToolWndShow::BringUp(*this);
}

void GameRepairWnd::OnDestroy() {
  EventGlobal::fireEvent("GSEVT_GAMEREPAIR_WINDOWDESTROY");
  SetMsgHandled(FALSE);
}
