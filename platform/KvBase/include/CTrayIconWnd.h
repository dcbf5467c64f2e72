#pragma once
// The hall's icon in the notification area, and the hidden window that
// receives the shell's callbacks for it.
//
// The shell tells the hidden window about mouse events on the icon; the
// window passes two of them on to the notify window (normally the main
// window), by SendMessage with wParam = the icon id and lParam = 0:
//   kNotifyLButtonUp (0x8DD)  the left button was released over the icon,
//   kNotifyRButtonUp (0x8DC)  the right button was released over the icon.
// Other mouse events are not passed on. When the shell restarts (the
// "TaskbarCreated" broadcast), an installed icon is added again.
//
// UI thread only: create, use and destroy the object on one thread, which
// must dispatch window messages. The hidden window is made by the first
// InstallTrayIcon and destroyed, with the icon removed, by the destructor.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "KvBaseDef.h"

class KVBASE_API CTrayIconWnd {
 public:
  static constexpr UINT kNotifyLButtonUp = 0x8DD;
  static constexpr UINT kNotifyRButtonUp = 0x8DC;
  // The message the shell sends to the hidden window; lParam holds the
  // mouse message (WM_LBUTTONUP ...), wParam the icon id.
  static constexpr UINT kCallbackMessage = WM_APP + 0x2D0;

  CTrayIconWnd();
  ~CTrayIconWnd();
  CTrayIconWnd(const CTrayIconWnd&) = delete;
  CTrayIconWnd& operator=(const CTrayIconWnd&) = delete;

  // Adds the icon with its tip text (at most 127 characters are shown).
  // notify receives the notifications; icon is not owned (the caller keeps
  // it alive while it is shown). False when the hidden window or the icon
  // could not be made; installing again replaces the icon.
  bool InstallTrayIcon(const wchar_t* tip, HWND notify, HICON icon, UINT id);
  // Shows another icon; false when none is installed.
  bool ModifyTrayIcon(HICON icon);
  // Removes the icon; later callbacks are ignored. True when it was removed
  // (or none was installed).
  bool UnInstallTrayIcon();
  // Sends further notifications to another window.
  void SetNewNotifyHWnd(HWND notify);
  bool SetTipText(const wchar_t* tip);
  // A balloon over the icon: text (at most 255 characters), title (63),
  // time-out in milliseconds (the shell may clamp it), info flags
  // (NIIF_INFO = 1, NIIF_WARNING = 2, NIIF_ERROR = 3, NIIF_USER = 4 with
  // icon), and quiet for no sound. False when no icon is installed.
  bool SetBalloonDetails(const wchar_t* text, const wchar_t* title, UINT timeout_ms,
                         DWORD info_flags, HICON icon = nullptr, bool quiet = false);

  bool IsInstalled() const { return installed_; }
  // The hidden window (null before the first InstallTrayIcon).
  HWND GetSafeHwnd() const { return hwnd_; }
  HWND GetNotifyHWnd() const { return notify_; }
  UINT GetIconId() const { return id_; }

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp);
  bool EnsureWindow();
  bool AddIcon();
  void FillBase(NOTIFYICONDATAW& data, UINT flags) const;

  HWND hwnd_ = nullptr;
  HWND notify_ = nullptr;
  HICON icon_ = nullptr;
  UINT id_ = 0;
  std::wstring tip_;
  bool installed_ = false;
  UINT taskbar_created_ = 0;
};
