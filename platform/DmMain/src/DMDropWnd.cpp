/*
 * Runs a popup drop-down that closes when the user presses elsewhere, leaves it or hits Escape.
 * Show creates the window on demand, makes it the thread's open drop-down, installs a mouse hook
 * and tells the owner. The hook, the window messages and another drop-down's Show all end in Hide,
 * which undoes this and reports the close code to the owner. The open one is held in t_openDrop, a
 * plain pointer, so Unhook must clear it before the object goes away.
 */
#include "DMDropWnd.h"

#include "DMCtrlUtil.h"

namespace DM {
namespace {

// The open drop-down of this thread (one at a time: opening one closes
// the other by the press that opens it).
thread_local DMDropWnd* t_openDrop = nullptr;

}  // namespace

DMDropWnd::DMDropWnd(IDMDropOwner* pOwner)
    : m_pOwner(pOwner),
      m_bShown(false),
      m_bHiding(false),
      m_dwDeactivateTick(0),
      m_hMouseHook(nullptr) {
  // A click on the drop-down never drags it.
  m_bDragWnd = false;
}

DMDropWnd::~DMDropWnd() { Unhook(); }

void DMDropWnd::Unhook() {
  if (m_hMouseHook) UnhookWindowsHookEx(m_hMouseHook);
  m_hMouseHook = nullptr;
  if (t_openDrop == this) t_openDrop = nullptr;
}

LRESULT CALLBACK DMDropWnd::MouseHookProc(int nCode, WPARAM wParam, LPARAM lParam) {
  if (nCode == HC_ACTION && t_openDrop) {
    const MOUSEHOOKSTRUCT* mh = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lParam);
    switch (wParam) {
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
      case WM_NCLBUTTONDOWN:
      case WM_NCRBUTTONDOWN:
      case WM_NCMBUTTONDOWN:
        if (mh) t_openDrop->OnOutsidePress(mh->pt);
        break;
      default:
        break;
    }
  }
  // The press is passed on in every case, so the click that closes the drop-down still reaches its
  // target.
  return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

void DMDropWnd::OnOutsidePress(POINT ptScreen) {
  if (!m_bShown || !m_hWnd) return;
  CRect wr;
  ::GetWindowRect(m_hWnd, &wr);
  if (wr.PtInRect(ptScreen)) return;
  m_dwDeactivateTick = ::GetTickCount();
  // Zero is the field's initial value, so a tick count that happens to be 0 is stored as 1.
  if (m_dwDeactivateTick == 0) m_dwDeactivateTick = 1;
  Hide(IDCANCEL);
}

BOOL DMDropWnd::Create(LPCRECT lpRect, DWORD dwStyle, DWORD dwExStyle) {
  // An existing window is reused and lpRect is ignored; Show does the positioning.
  if (m_hWnd && ::IsWindow(m_hWnd)) return TRUE;
  CRect rc = lpRect ? CRect(*lpRect) : CRect();
  HWND owner = nullptr;
  if (m_pOwner && m_pOwner->GetDropOwnerWindow())
    owner = m_pOwner->GetDropOwnerWindow()->GetContainerHWnd();
  DMXmlNode none;
  HWND hwnd = DM_CreateWindowFromXml(none, L"DMDropWnd", dwStyle, dwExStyle, rc.left, rc.top,
                                     rc.Width(), rc.Height(), owner);
  if (hwnd == nullptr) {
    DMLOG(4, L"[dmdrop] the drop-down window could not be created");
    return FALSE;
  }
  return TRUE;
}

void DMDropWnd::Show(LPCRECT lpRect) {
  if (!m_hWnd || !::IsWindow(m_hWnd)) {
    if (!Create(lpRect)) return;
  }
  // Holds a reference for the whole call, because the owner's callback could release the last
  // other one.
  DMSmartPtrT<DUIWindow> keep(this);
  CRect rc = lpRect ? CRect(*lpRect) : CRect();
  bool topmost = (::GetWindowLongW(m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  ::SetWindowPos(m_hWnd, topmost ? HWND_TOPMOST : HWND_TOP, rc.left, rc.top, rc.Width(),
                 rc.Height(), SWP_NOACTIVATE | SWP_SHOWWINDOW);
  m_bShown = true;
  // The other drop-down closes before the pointer is replaced, since its Unhook clears t_openDrop
  // only while that still points to it.
  if (t_openDrop && t_openDrop != this) t_openDrop->Hide(IDCANCEL);
  t_openDrop = this;
  if (!m_hMouseHook) {
    // The hook covers this thread only. Presses in other programs are not seen here; the
    // activation messages deal with those.
    m_hMouseHook =
        ::SetWindowsHookExW(WH_MOUSE, &DMDropWnd::MouseHookProc, nullptr, ::GetCurrentThreadId());
    if (!m_hMouseHook)
      DMLOG(3, L"[dmdrop] no mouse hook (%u): only a lost activation closes the drop-down",
            ::GetLastError());
  }
  if (m_pOwner) m_pOwner->OnDropDown(this);
  // OnDropDown may already have hidden or destroyed the window, so both are checked again.
  if (m_bShown && ::IsWindow(m_hWnd)) RedrawAll();
}

void DMDropWnd::Hide(int nCode) {
  if (!m_bShown || m_bHiding) return;
  DMSmartPtrT<DUIWindow> keep(this);
  m_bHiding = true;
  // Cleared before the activation moves: SetActiveWindow sends WM_ACTIVATE back to this window,
  // and that handler must find it already closed. m_bHiding also blocks a nested Hide from
  // OnCloseUp.
  m_bShown = false;
  Unhook();
  HWND ownerHwnd = ::GetWindow(m_hWnd, GW_OWNER);
  // Hand the activation back to the owner's window only when we hold it;
  // a click on another program must leave that program active.
  bool wasActive = ::GetActiveWindow() == m_hWnd;
  if (wasActive && ownerHwnd && ::IsWindow(ownerHwnd)) ::SetActiveWindow(ownerHwnd);
  ::ShowWindow(m_hWnd, SW_HIDE);
  if (m_pOwner) m_pOwner->OnCloseUp(this, static_cast<UINT>(nCode));
  m_bHiding = false;
}

BOOL DMDropWnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                     LRESULT& lResult, DWORD dwMsgMapID) {
  if (dwMsgMapID == 0) {
    switch (uMsg) {
      case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE && m_bShown) {
          m_dwDeactivateTick = ::GetTickCount();
          if (m_dwDeactivateTick == 0) m_dwDeactivateTick = 1;
          Hide(IDCANCEL);
        }
        break;
      case WM_ACTIVATEAPP:
        // A drop-down that never took the activation gets no WM_ACTIVATE when the program loses
        // it, and a topmost one would stay above the other program.
        if (!wParam && m_bShown && (::GetWindowLongW(hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST))
          Hide(IDCANCEL);
        break;
      case WM_KEYDOWN:
        if (wParam == VK_ESCAPE && m_bShown) {
          // The content had its chance first.
          BOOL handled =
              DMHWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
          // If the content handled Escape, the drop-down stays open. The key counts as consumed
          // either way, and m_bShown is read again because the content may have closed it.
          if (!handled && m_bShown) Hide(IDCANCEL);
          lResult = 0;
          return TRUE;
        }
        break;
      case WM_MOUSEACTIVATE:
        // A click inside must not take the keyboard from the owner.
        lResult = ::GetActiveWindow() == hWnd ? MA_ACTIVATE : MA_NOACTIVATE;
        return TRUE;
      case WM_DESTROY:
        // The window can be destroyed without Hide, so the hook and t_openDrop are released here
        // too.
        Unhook();
        break;
      default:
        break;
    }
  }
  return DMHWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

}  // namespace DM
