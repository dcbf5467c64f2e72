#include "KvTips.h"

#include "KvContainHall.h"

namespace {

int TextWidth(const std::wstring& text) {
  HDC dc = ::GetDC(nullptr);
  if (!dc) return 0;
  HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
  SIZE size = {};
  ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
  return size.cx;
}

}  // namespace

KvTips::KvTips() = default;
KvTips::~KvTips() = default;

bool KvTips::ShowTips(int kind, const std::wstring& text, HWND hWnd) {
  if (kind < kWarning || kind > kQuestion) return false;
  HWND main = KvContainHall::Get().GetMainWnd();
  if (!IsWindow()) {
    if (!DM_CreateWindowEx(L"tips", L"DMWindow", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0,
                           1, 1, main)) {
      return false;
    }
  }
  m_nKind = kind;
  m_strText = text;
  m_hCentre = hWnd && ::IsWindow(hWnd) ? hWnd : main;
  const int width = TextWidth(text) + kExtraWidth;
  RECT around = {};
  if (!m_hCentre || !::GetWindowRect(m_hCentre, &around)) {
    m_hCentre = nullptr;
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
  }
  const int x = around.left + (around.right - around.left - width) / 2;
  const int y = around.top + (around.bottom - around.top - kHeight) / 2;
  SetWindowPos(HWND_TOPMOST, x, y, width, kHeight, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  KillTimer(kHideTimer);
  SetTimer(kHideTimer, kHideAfterMs);
  return true;
}

void KvTips::OnTimer(UINT_PTR id) {
  if (id != kHideTimer) {
    SetMsgHandled(FALSE);
    return;
  }
  KillTimer(kHideTimer);
  ShowWindow(SW_HIDE);
}
