/*
 * Shows the key tool's guide bubble beside a side bar flag and starts the tool when the user
 * accepts. SetGameInfo supplies the ids that the try button later passes on, so it has to be
 * called before the user can click. Init creates, dresses, places and shows the window, then makes
 * it follow the main window; a click reports itself and destroys the window, and OnFinalMessage
 * ends the following.
 */
#include "KeyToolGuideWindow.h"

#include <cwchar>

#include "DMEventMgr.h"
#include "DMLogDispatch.h"
#include "KeyToolGuideLogic.h"
#include "KeyToolMgr.h"
#include "KvContainHall.h"
#include "KvMain.h"
#include "KvMainImpl.h"

KeyToolGuideWindow::KeyToolGuideWindow() = default;
// OnFinalMessage disconnects too; this call also covers an object whose window was never made.
KeyToolGuideWindow::~KeyToolGuideWindow() { MainWndFollow::Disconnect(); }

void KeyToolGuideWindow::SetGameInfo(const std::wstring& gameId, const std::wstring& tabId) {
  m_strGameId = gameId;
  m_strTabId = tabId;
}

// A flag at (1000, 300, 1040, 340) and a 200 by 100 bubble give x = 1000 - 200 = 800 and y = 320 -
// 50 = 270, so the bubble's right edge touches the flag at 1000.
RECT KeyToolGuideWindow::PlaceBeside(const RECT& flag, int width, int height) {
  const int x = flag.left - width;
  const int y = (flag.top + flag.bottom) / 2 - height / 2;
  return RECT{x, y, x + width, y + height};
}

bool KeyToolGuideWindow::Init(DM::DUIWindow* flag, const KeyToolGuideData& data) {
  HWND owner = KvContainHall::Get().GetMainWnd();
  // A second call while the window exists is refused and leaves the shown bubble alone.
  if (!flag || IsWindow()) return false;
  // A class of its own: the hall's main window is the one "DMWindow" of
  // the process that other programs look for.
  if (DM_CreateWindowEx(L"keytool_guide", L"DMTipWindow", WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW, 0, 0, 0, 0,
                        owner, nullptr, false) == nullptr) {
    DMLOG(4, L"[keytool] the guide bubble could not be made");
    return false;
  }
  // The rectangle and skin members are references into data, so nothing is copied and the table
  // must not outlive this call.
  const struct {
    const wchar_t* name;
    const RECT& rc;
    const std::wstring& skin;
  } buttons[] = {{L"btnCloseGuide", data.close, data.closeSkin}, {L"btnTry", data.tryRect, data.trySkin}};
  for (const auto& button : buttons) {
    DM::DUIWindow* child = FindChildByName(button.name);
    if (!child) continue;
    child->SetAttribute(L"pos", KeyToolGuideLogic::PosText(button.rc).c_str());
    child->SetAttribute(L"skin", button.skin.c_str());
  }
  SetAttribute(L"skin", data.bubbleSkin.c_str());
  // The flag's rectangle in its host window, plus the host's screen position.
  RECT rc = {};
  flag->DV_GetWindowRect(&rc);
  // Stays zero when the flag has no host window, and the flag's rectangle is then used unshifted.
  RECT host = {0, 0, 0, 0};
  if (HWND hwnd = flag->GetContainerHWnd()) ::GetWindowRect(hwnd, &host);
  const RECT screen = {rc.left + host.left, rc.top + host.top, rc.right + host.left, rc.bottom + host.top};
  const RECT place = PlaceBeside(screen, data.width, data.height);
  SetWindowPos(HWND_TOP, place.left, place.top, data.width, data.height, SWP_NOACTIVATE);
  ShowWindow(SW_SHOWNOACTIVATE);
  // Following starts after the bubble has its place, because the distance from the corner at that
  // place is the one to keep.
  MainWndFollow::Attach(GetSafeHwnd(), MainWndFollow::kTopRight);
  MainWndFollow::Connect();
  KvContainHall::Get().PostUsageEvent(L"login/KeyTool/ydqp", L"登录/按键辅助工具/引导气泡");
  return true;
}

DM::DMCode KeyToolGuideWindow::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom) {
    if (_wcsicmp(pEvt->m_szNameFrom, L"btnTry") == 0) {
      KvContainHall::Get().PostUsageEvent(L"click/KeyTool/ydqp/try", L"点击/按键辅助工具/引导气泡/马上试试");
      KvMainImpl* impl = KvMain::CurrentImpl();
      if (impl && impl->m_pKeyToolMgr) impl->m_pKeyToolMgr->StartKeyTool(m_strGameId, m_strTabId);
      // Destruction comes last: the ids are members, and the object may be gone once its window
      // is.
      DestroyWindow();
      return DM::DM_ECODE_OK;
    }
    if (_wcsicmp(pEvt->m_szNameFrom, L"btnCloseGuide") == 0) {
      KvContainHall::Get().PostUsageEvent(L"click/KeyTool/ydqp/close", L"点击/按键辅助工具/引导气泡/关闭");
      DestroyWindow();
      return DM::DM_ECODE_OK;
    }
  }
  return DM::DMHWnd::DMHandleEvent(pEvt);
}

void KeyToolGuideWindow::OnFinalMessage(HWND hWnd) {
  // Nothing is left to follow the main window.
  MainWndFollow::Disconnect();
  DM::DMHWnd::OnFinalMessage(hWnd);
}
