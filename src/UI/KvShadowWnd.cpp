#include "KvShadowWnd.h"

#include "DMLogDispatch.h"

KvShadowWnd::KvShadowWnd() = default;
KvShadowWnd::~KvShadowWnd() = default;

bool KvShadowWnd::Create(HWND owner, int left, int top, int right, int bottom) {
  if (owner == nullptr || !::IsWindow(owner)) return false;
  if (IsWindow()) return true;
  m_hOwner = owner;
  m_rcMargin = RECT{left, top, right, bottom};
  RECT rc = {};
  if (!GrownOwnerRect(&rc)) return false;
  HWND hwnd = DM_CreateWindowEx(L"shadowwnd", L"DMWindow", kStyle, kExStyle, rc.left, rc.top,
                                rc.right - rc.left, rc.bottom - rc.top, owner, nullptr, false);
  if (hwnd == nullptr) {
    DMLOG(4, L"[shadow] the shadow window could not be made (%lu)", GetLastError());
    m_hOwner = nullptr;
    return false;
  }
  // Shown without taking the activation from the owner, and only beside an
  // owner that is on screen in its normal state: a shadow made with a window
  // that is still hidden waits for the owner to show it.
  const bool shown = ::IsWindowVisible(owner) && !::IsZoomed(owner) && !::IsIconic(owner);
  SetWindowPos(nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
               SWP_NOZORDER | SWP_NOACTIVATE | (shown ? SWP_SHOWWINDOW : 0));
  return true;
}

bool KvShadowWnd::GrownOwnerRect(RECT* out) const {
  if (m_hOwner == nullptr || !::IsWindow(m_hOwner)) return false;
  RECT rc = {};
  if (!::GetWindowRect(m_hOwner, &rc)) return false;
  out->left = rc.left - m_rcMargin.left;
  out->top = rc.top - m_rcMargin.top;
  out->right = rc.right + m_rcMargin.right;
  out->bottom = rc.bottom + m_rcMargin.bottom;
  return true;
}

void KvShadowWnd::UpdatePos() {
  RECT rc = {};
  if (!IsWindow() || !GrownOwnerRect(&rc)) return;
  SetWindowPos(nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // A hidden shadow is painted when it is shown (SetShown): the owner moves
  // and resizes several times before it first appears.
  if (IsWindowVisible()) RedrawAll();
}

void KvShadowWnd::SetShown(bool shown) {
  if (!IsWindow()) return;
  if (!shown) {
    ShowWindow(SW_HIDE);
    return;
  }
  UpdatePos();
  if (!IsWindowVisible()) {
    ShowWindow(SW_SHOWNOACTIVATE);
    RedrawAll();
  }
}

void KvShadowWnd::OnClose() {
  if (m_hOwner && ::IsWindow(m_hOwner)) ::PostMessageW(m_hOwner, WM_CLOSE, 0, 0);
}
