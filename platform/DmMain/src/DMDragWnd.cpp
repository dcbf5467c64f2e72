/*
 * Shows a layered picture that follows the cursor during a drag. DragBegin copies the caller's
 * canvas, creates the window and places it; DragMove places it again for each new point, and
 * DragEnd destroys it. All of them share one static DragState, so there is one drag at a time.
 * Calls belong on the thread that began the drag, since a window can be destroyed only by the
 * thread that created it.
 */
#include "DMDragWnd.h"

#include "DMAppInternal.h"
#include "DMCtrlUtil.h"
#include "KvHandle.h"

namespace DM {
namespace {

struct DragState {
  HWND hwnd = nullptr;
  DMSmartPtrT<IDMCanvas> canvas;
  CPoint hot;
  BYTE alpha = 255;
};

DragState& State() {
  static DragState s;
  return s;
}

LRESULT CALLBACK DragProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCHITTEST) return HTTRANSPARENT;  // the mouse goes through
  if (msg == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

bool RegisterDragClass() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  if (GetClassInfoExW(DMModule(), L"DMDragWnd", &wc)) return true;
  wc.lpfnWndProc = &DragProc;
  wc.hInstance = DMModule();
  wc.lpszClassName = L"DMDragWnd";
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void Present(const POINT& screen) {
  DragState& s = State();
  if (!s.hwnd || !s.canvas) return;
  CSize size = s.canvas->GetSize();
  // The hot spot stays under the cursor: for a cursor at (500, 300) and hot spot (10, 5), the
  // window's corner goes to (490, 295).
  POINT dst = {screen.x - s.hot.x, screen.y - s.hot.y};
  SIZE sz = {size.cx, size.cy};
  POINT src = {0, 0};
  BLENDFUNCTION bf = {AC_SRC_OVER, 0, s.alpha, AC_SRC_ALPHA};
  // GDI may batch drawing calls; flushing finishes them before the canvas is read.
  GdiFlush();
  KVBASE::KvWindowDC screenDc(nullptr);
  UpdateLayeredWindow(s.hwnd, screenDc, &dst, &sz, s.canvas->GetDC(), &src, 0, &bf, ULW_ALPHA);
}

}  // namespace

bool DMDragWnd::DragBegin(IDMCanvas* pCanvas, POINT ptHot, COLORREF crKey, BYTE byAlpha,
                          DWORD dwFlags) {
  // A running drag ends first, even if this call then fails.
  DragEnd();
  if (pCanvas == nullptr) return false;
  CSize size = pCanvas->GetSize();
  if (size.cx <= 0 || size.cy <= 0) return false;
  DMSmartPtrT<IDMCanvas> copy = DMRender::CreateCanvas(size.cx, size.cy);
  if (!copy) return false;
  CRect all(0, 0, size.cx, size.cy);
  // The window keeps its own copy, so later changes to the caller's canvas do not reach the drag
  // picture.
  copy->AlphaBlend(pCanvas, all, all, 0xFF);
  if (dwFlags & LWA_COLORKEY) {
    // Key-coloured pixels become transparent (premultiplied zero).
    GdiFlush();
    DWORD* px = copy->GetPixelBits();
    // COLORREF holds red in the low byte while the pixels hold blue there, so the channels are
    // swapped: RGB(255, 0, 128) is 0x008000FF and becomes 0x00FF0080. Only fully opaque pixels are
    // matched, as premultiplying changes the colour of the others.
    DWORD key = (GetRValue(crKey) << 16) | (GetGValue(crKey) << 8) | GetBValue(crKey);
    for (int i = 0; i < size.cx * size.cy; ++i) {
      if ((px[i] & 0x00FFFFFF) == key && (px[i] >> 24) == 0xFF) px[i] = 0;
    }
  }
  if (!RegisterDragClass()) return false;
  HWND hwnd = CreateWindowExW(
      WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE,
      L"DMDragWnd", L"", WS_POPUP, 0, 0, size.cx, size.cy, nullptr, nullptr, DMModule(), nullptr);
  if (hwnd == nullptr) {
    DMLOG(4, L"[dmdrag] the drag window could not be created (%u)", GetLastError());
    return false;
  }
  DragState& s = State();
  s.hwnd = hwnd;
  s.canvas = copy;
  s.hot = ptHot;
  s.alpha = (dwFlags & LWA_ALPHA) ? byAlpha : 0xFF;
  POINT cursor = {0, 0};
  GetCursorPos(&cursor);
  // A layered window has no content until its first update, so it is filled and placed before it
  // is shown.
  Present(cursor);
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  return true;
}

void DMDragWnd::DragMove(POINT ptScreen) { Present(ptScreen); }

void DMDragWnd::DragEnd() {
  DragState& s = State();
  // The window may already be gone, so the handle is checked. With no drag running this changes
  // nothing, which lets DragBegin call it every time.
  if (s.hwnd && IsWindow(s.hwnd)) DestroyWindow(s.hwnd);
  s.hwnd = nullptr;
  s.canvas = nullptr;
}

bool DMDragWnd::IsDragging() { return State().hwnd != nullptr; }

HWND DMDragWnd::GetDragHwnd() { return State().hwnd; }

}  // namespace DM
