#include "LoginMaskWnd.h"

DM::DMSmartPtrT<DM::DMHWnd> CreateLoginMask(HWND main) {
  DM::DMSmartPtrT<DM::DMHWnd> mask;
  mask.Attach(new DM::DMHWnd());
  mask->DM_CreateWindow(L"loginmaskwnd", 0, 0, 0, 0, main, false);
  RECT rc = {};
  if (mask->IsWindow() && main && GetWindowRect(main, &rc)) {
    mask->SetWindowPos(nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                       SWP_SHOWWINDOW);
  }
  return mask;
}
