/*
 * Builds the mask in a fixed order: picture of the main window first, then the mask window, then
 * its placing over the main window. On each paint the picture is drawn first and the layout over
 * it.
 */
#include "LoginMaskWnd.h"

#include "DMMsgCrack.h"

LoginMaskWnd::LoginMaskWnd(DM::DMSmartPtrT<DM::IDMCanvas> snapshot) : m_snapshot(snapshot) {}

DM::DMSmartPtrT<DM::IDMCanvas> LoginMaskWnd::TakeSnapshot(HWND wnd) {
  RECT rc = {};
  if (!wnd || !::IsWindowVisible(wnd) || ::IsIconic(wnd) || !::GetWindowRect(wnd, &rc)) return nullptr;
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return nullptr;
  DM::DMSmartPtrT<DM::IDMCanvas> shot = DM::DMRender::CreateCanvas(w, h);
  if (!shot.isValid()) return nullptr;
  // Copies from the screen and not from the window's own DC, so anything lying over the window
  // gets into the picture too.
  HDC screen = ::GetDC(nullptr);
  if (!screen) return nullptr;
  const BOOL copied = ::BitBlt(shot->GetDC(), 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY);
  ::ReleaseDC(nullptr, screen);
  if (!copied) return nullptr;
  // The screen has no alpha: BitBlt leaves it 0, which the canvas would
  // take as transparent.
  DWORD* bits = shot->GetPixelBits();
  if (!bits) return nullptr;
  for (int i = 0, n = w * h; i < n; ++i) bits[i] |= 0xFF000000u;
  return shot;
}

BOOL LoginMaskWnd::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  DM_MSG_WM_PAINT(OnMaskPaint)
  return DM::DMHWnd::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

void LoginMaskWnd::OnMaskPaint(DM::IDMCanvas* canvas) {
  if (m_snapshot.isValid() && canvas) {
    // Source and target are the same rectangle, so the picture is drawn unscaled from the mask's
    // top left corner.
    const CSize size = m_snapshot->GetSize();
    CRect whole(0, 0, size.cx, size.cy);
    canvas->AlphaBlend(m_snapshot, &whole, &whole);
  }
  // Comes after the picture; the other way round the picture would cover the layout's fill.
  DM_OnPaint(canvas);
}

DM::DMSmartPtrT<DM::DMHWnd> CreateLoginMask(HWND main) {
  DM::DMSmartPtrT<DM::DMHWnd> mask;
  // The picture must be taken before the mask is shown, or the mask itself would be in it.
  mask.Attach(new LoginMaskWnd(LoginMaskWnd::TakeSnapshot(main)));
  mask->DM_CreateWindow(L"loginmaskwnd", 0, 0, 0, 0, main, false);
  RECT rc = {};
  if (mask->IsWindow() && main && GetWindowRect(main, &rc)) {
    mask->SetWindowPos(nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                       SWP_SHOWWINDOW);
  }
  return mask;
}
