#pragma once
// A top-level window owned by an object: the object's WindowProc answers the
// window's messages. Every such window is of the class "SimpleWindow"
// (registered for the host executable) and is found through one
// process-wide map from window handle to object.
#include <windows.h>

#include <atomic>
#include <vector>

#include "KvExport.h"

class KV_EXPORT SimpleWindowBase {
 public:
  // Posted by Close so that the window is destroyed on its own thread.
  static constexpr UINT kCloseMessage = 0x800;

  SimpleWindowBase() = default;
  // Leaves the window map (the window itself is destroyed by Close).
  virtual ~SimpleWindowBase();
  SimpleWindowBase(const SimpleWindowBase&) = delete;
  SimpleWindowBase& operator=(const SimpleWindowBase&) = delete;

  // False when the object has a window already or it can't be made.
  virtual bool Create(const wchar_t* title, int showCommand);
  virtual void Close();
  virtual LRESULT WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND GetHwnd() const { return hwnd_.load(); }

 protected:
  // The messages this window takes from processes of lower integrity; the
  // others stay closed to them.
  virtual std::vector<UINT> MessagesFromOtherProcesses() const { return {}; }
  // Drops the window from the map and forgets it (at WM_DESTROY).
  void Detach(HWND window);

  std::atomic<HWND> hwnd_{nullptr};
};

// Registers "SimpleWindow" for the host executable; a class registered
// already is fine.
bool RegisterSimpleWindowClass();
// Opens one message to senders of lower integrity
// (ChangeWindowMessageFilter, where the system has it).
void AllowWindowMessage(UINT message);
// The messages AllowWindowMessage opened in this process, in order.
KV_EXPORT std::vector<UINT> AllowedWindowMessagesForTesting();
