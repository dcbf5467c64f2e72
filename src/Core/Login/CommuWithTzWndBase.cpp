#include "CommuWithTzWndBase.h"

#include "DMLogDispatch.h"

CommuWithTzWndBase::~CommuWithTzWndBase() {
  // Normally closed and joined by the link's Uninit; at process exit the
  // thread is gone already and this only tidies up.
  Close();
  Stop(5000);
}

void CommuWithTzWndBase::Run() {
  if (!Create(L"", SW_HIDE)) {
    DMLOG(4, L"[tzvoice] the link's window could not be made (error %lu)", GetLastError());
    StartFailed();
    return;
  }
  StartSuccessed();
  MSG msg;
  for (;;) {
    // Filtered on the window while it lives; once it is destroyed the
    // handle is null and the quit message of WM_DESTROY ends the loop.
    const BOOL got = GetMessageW(&msg, hwnd_.load(), 0, 0);
    if (got == 0 || got == -1) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  UnregisterClassW(L"SimpleWindow", GetModuleHandleW(nullptr));
}

LRESULT CommuWithTzWndBase::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      Detach(window);
      return 0;
    case WM_COPYDATA:
      return OnCopyData(wparam, reinterpret_cast<const COPYDATASTRUCT*>(lparam)) ? 1 : 0;
    case kCloseMessage:
      DestroyWindow(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}
