/*
 * Shows a small pop-up of speed choices beside a button and passes the clicked rate on. Init has
 * to succeed before ShowAt does anything; a click then arrives in DMHandleEvent, where RateOf
 * turns the item's name into a rate for the speed tool manager.
 */
#include "SpeedToolMenu.h"

#include <cwchar>

#include "DMEventMgr.h"
#include "DMLogDispatch.h"
#include "DUIWindow.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "SpeedToolMgr.h"

namespace {

struct SpeedItem {
  const wchar_t* name;
  int rate;
};
// The names must match the layout's items. A rate of 0 can't be listed, since RateOf uses it for
// "no such item".
constexpr SpeedItem kItems[] = {{L"speed100", 100}, {L"speed150", 150}, {L"speed200", 200},
                                {L"speed300", 300}, {L"speed400", 400}, {L"speed800", 800}};

}  // namespace

SpeedToolMenu::SpeedToolMenu() = default;
SpeedToolMenu::~SpeedToolMenu() = default;

bool SpeedToolMenu::Init() {
  if (!DM_CreateWindow(L"speedtoolmenu", 0, 0, 0, 0, nullptr)) {
    DMLOG(4, L"[speedtool] the speed menu window could not be made");
    return false;
  }
  ModifyStyleEx(0, WS_EX_TOOLWINDOW);
  return true;
}

// An anchor of (500, 300)-(540, 340) and a menu of 120 by 200 give x = 500 - 120 = 380 and y = 320
// - 100 = 220. The result is not limited to the screen.
POINT SpeedToolMenu::PlaceFor(const RECT& anchor, SIZE menu) {
  POINT pt;
  pt.x = anchor.left - menu.cx;
  pt.y = (anchor.top + anchor.bottom) / 2 - menu.cy / 2;
  return pt;
}

void SpeedToolMenu::ShowAt(DM::DUIWindow* anchor) {
  if (!anchor || !IsWindow()) return;
  RECT rc = {0, 0, 0, 0};
  anchor->DV_GetWindowRect(&rc);
  RECT host = {0, 0, 0, 0};
  ::GetWindowRect(anchor->GetContainerHWnd(), &host);
  // The anchor's rectangle is relative to its host window; adding the host's origin gives the
  // screen position SetWindowPos needs here.
  OffsetRect(&rc, host.left, host.top);
  RECT own = {0, 0, 0, 0};
  GetWindowRect(&own);
  const POINT pt = PlaceFor(rc, SIZE{own.right - own.left, own.bottom - own.top});
  SetWindowPos(HWND_TOPMOST, pt.x, pt.y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
}

int SpeedToolMenu::RateOf(const wchar_t* name) {
  if (!name) return 0;
  for (const SpeedItem& item : kItems) {
    if (_wcsicmp(name, item.name) == 0) return item.rate;
  }
  return 0;
}

DM::DMCode SpeedToolMenu::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (!pEvt || pEvt->GetEventID() != DM::DMEventCmdArgs::EventID) return DM::DMHWnd::DMHandleEvent(pEvt);
  const int rate = RateOf(pEvt->m_szNameFrom);
  if (rate == 0) return DM::DMHWnd::DMHandleEvent(pEvt);
  KvMainImpl* impl = KvMain::CurrentImpl();
  if (impl && impl->m_pSpeedToolMgr) impl->m_pSpeedToolMgr->OnSpeed(rate);
  return DM::DM_ECODE_OK;
}

void SpeedToolMenu::OnActivateApp(BOOL bActive, DWORD dwThreadID) {
  (void)dwThreadID;
  if (bActive) {
    // Marks the message as unhandled so that it goes on to the base class's message map.
    SetMsgHandled(FALSE);
    return;
  }
  ShowWindow(SW_HIDE);
}

void SpeedToolMenu::OnKillFocus(HWND hWndFocus) {
  // A null hWndFocus, when no window gains the focus, hides the menu too.
  if (hWndFocus != m_hWnd) ShowWindow(SW_HIDE);
}
