/*
 * Creates the key tool's loading window hidden and centres it; showing it is left to the caller.
 */
#include "KeyToolLoadingWindow.h"

#include "DMLogDispatch.h"
#include "KvContainHall.h"

KeyToolLoadingWindow::KeyToolLoadingWindow() = default;
KeyToolLoadingWindow::~KeyToolLoadingWindow() = default;

bool KeyToolLoadingWindow::Init() {
  // A repeated call succeeds without creating or centring again.
  if (IsWindow()) return true;
  HWND owner = KvContainHall::Get().GetMainWnd();
  if (DM_CreateWindowEx(L"keytool_loading", L"DMTipWindow", WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW, 0, 0, 0,
                        0, owner, nullptr, false) == nullptr) {
    DMLOG(4, L"[keytool] the loading window could not be made");
    return false;
  }
  RECT own = {};
  RECT area = {};
  if (owner && ::IsWindow(owner)) {
    ::GetWindowRect(owner, &area);
  } else {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  }
  ::GetWindowRect(m_hWnd, &own);
  const int width = own.right - own.left;
  const int height = own.bottom - own.top;
  // Half the spare room goes on each side: an area from 100 to 1100 and a window 300 wide give 100
  // + (1000 - 300) / 2 = 450. The zero size is ignored because of SWP_NOSIZE.
  SetWindowPos(nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}
