/*
 * Puts one icon in the notification area and forwards clicks on it to another window. The shell
 * reports mouse events to a hidden window owned by the object, whose window procedure finds the
 * object through its user data and passes the message to OnMessage. The window is made on the
 * first install and kept until destruction, while the icon can come and go. The icon, tip and id
 * are remembered so that the icon can be added again when the shell restarts. Changes to the icon
 * or a balloon need a successful install first.
 */
#include "CTrayIconWnd.h"

#include <windows.h>
#include <shellapi.h>

#include "Log.h"
#include "ModuleFile.h"

namespace {

constexpr wchar_t kWindowClass[] = L"KvTrayIconWnd";

template <size_t N>
void CopyText(wchar_t (&dst)[N], const wchar_t* src) {
  // Stops one short of N so the terminator fits: with N = 4, "abcdef" becomes "abc". A null source
  // gives an empty string.
  size_t i = 0;
  if (src) {
    for (; i + 1 < N && src[i]; ++i) dst[i] = src[i];
  }
  dst[i] = L'\0';
}

}  // namespace

CTrayIconWnd::CTrayIconWnd() = default;

CTrayIconWnd::~CTrayIconWnd() {
  // Done while the window still exists, because the shell identifies the icon by window handle and
  // id.
  UnInstallTrayIcon();
  if (hwnd_ && IsWindow(hwnd_)) {
    // With the pointer cleared, messages sent during DestroyWindow go to DefWindowProcW and not to
    // an object being torn down.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  hwnd_ = nullptr;
}

LRESULT CALLBACK CTrayIconWnd::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<CTrayIconWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // hwnd_ is still null until CreateWindowExW returns, so messages sent during creation get
  // default handling.
  if (self && self->hwnd_ == hwnd) return self->OnMessage(msg, wp, lp);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CTrayIconWnd::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kCallbackMessage) {
    // For the callback message, wp carries the icon id and lp the mouse message.
    if (!installed_ || wp != id_) return 0;
    UINT mouse = static_cast<UINT>(lp);
    UINT notification = 0;
    if (mouse == WM_LBUTTONUP) notification = kNotifyLButtonUp;
    if (mouse == WM_RBUTTONUP) notification = kNotifyRButtonUp;
    // SendMessageW is synchronous: the receiver handles the click before this returns.
    if (notification && notify_ && IsWindow(notify_)) SendMessageW(notify_, notification, id_, 0);
    return 0;
  }
  // Registration gives 0 on failure, and 0 is also WM_NULL; the first test keeps that from passing
  // as a shell restart.
  if (taskbar_created_ != 0 && msg == taskbar_created_) {
    // A new shell has no icons; ours goes back in.
    if (installed_) {
      KVLOG(Log::LEVEL_INFO, L"[tray] shell restarted, adding the icon again");
      AddIcon();
    }
    return 0;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

bool CTrayIconWnd::EnsureWindow() {
  if (hwnd_) return true;
  HINSTANCE module = kvutil::ThisModule();
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &CTrayIconWnd::WndProc;
  wc.hInstance = module;
  wc.lpszClassName = kWindowClass;
  // A second object in the same module finds the class already registered and simply uses it.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    KVLOG(Log::LEVEL_ERROR, L"[tray] can't register the window class, error " +
                                std::to_wstring(GetLastError()));
    return false;
  }
  // A hidden top-level window rather than a message-only one: only
  // top-level windows hear the shell's "TaskbarCreated" broadcast.
  hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                          nullptr, module, this);
  if (!hwnd_) {
    KVLOG(Log::LEVEL_ERROR, L"[tray] can't create the window, error " +
                                std::to_wstring(GetLastError()));
    return false;
  }
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  return true;
}

void CTrayIconWnd::FillBase(NOTIFYICONDATAW& data, UINT flags) const {
  data = NOTIFYICONDATAW();
  data.cbSize = sizeof(data);
  data.hWnd = hwnd_;
  data.uID = id_;
  data.uFlags = flags;
}

bool CTrayIconWnd::AddIcon() {
  NOTIFYICONDATAW data;
  FillBase(data, NIF_MESSAGE | NIF_ICON | NIF_TIP);
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon_;
  CopyText(data.szTip, tip_.c_str());
  if (Shell_NotifyIconW(NIM_ADD, &data)) return true;
  // Already there (installed twice with the same id): update it instead.
  if (Shell_NotifyIconW(NIM_MODIFY, &data)) return true;
  KVLOG(Log::LEVEL_WARN, L"[tray] the shell refused the icon, error " +
                             std::to_wstring(GetLastError()));
  return false;
}

bool CTrayIconWnd::InstallTrayIcon(const wchar_t* tip, HWND notify, HICON icon, UINT id) {
  if (!EnsureWindow()) return false;
  // Must run before id_ changes, since FillBase takes the id of the icon to delete from it.
  if (installed_ && id != id_) UnInstallTrayIcon();
  notify_ = notify;
  icon_ = icon;
  id_ = id;
  tip_ = tip ? tip : L"";
  installed_ = AddIcon();
  return installed_;
}

bool CTrayIconWnd::ModifyTrayIcon(HICON icon) {
  if (!installed_) return false;
  // Remembered so that a shell restart brings back the current icon, not the one first installed.
  icon_ = icon;
  NOTIFYICONDATAW data;
  FillBase(data, NIF_ICON);
  data.hIcon = icon;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

bool CTrayIconWnd::UnInstallTrayIcon() {
  if (!installed_) return true;
  // Cleared first, so the icon counts as gone even if the shell refuses the delete.
  installed_ = false;
  NOTIFYICONDATAW data;
  FillBase(data, 0);
  return Shell_NotifyIconW(NIM_DELETE, &data) != FALSE;
}

void CTrayIconWnd::SetNewNotifyHWnd(HWND notify) { notify_ = notify; }

bool CTrayIconWnd::SetTipText(const wchar_t* tip) {
  tip_ = tip ? tip : L"";
  if (!installed_) return false;
  NOTIFYICONDATAW data;
  FillBase(data, NIF_TIP);
  CopyText(data.szTip, tip_.c_str());
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

bool CTrayIconWnd::SetBalloonDetails(const wchar_t* text, const wchar_t* title, UINT timeout_ms,
                                     DWORD info_flags, HICON icon, bool quiet) {
  if (!installed_) return false;
  NOTIFYICONDATAW data;
  FillBase(data, NIF_INFO);
  CopyText(data.szInfo, text);
  CopyText(data.szInfoTitle, title);
  data.uTimeout = timeout_ms;
  data.dwInfoFlags = info_flags | (quiet ? NIIF_NOSOUND : 0);
  // The shell uses hBalloonIcon only with NIIF_USER; the mask isolates the icon type from the
  // other flags.
  if ((info_flags & NIIF_ICON_MASK) == NIIF_USER) data.hBalloonIcon = icon;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}
