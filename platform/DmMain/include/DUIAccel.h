#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "DmMainDef.h"

namespace DM {

// A keyboard accelerator: a virtual key and its modifiers, packed into one
// 32-bit code as MAKELONG(virtual key, modifiers). The modifiers are the
// hot-key control bits: HOTKEYF_SHIFT 1, HOTKEYF_CONTROL 2, HOTKEYF_ALT 4
// (DUIHotKeyCtrl uses the same packing).
//
// Accelerator texts are written like "F5", "Ctrl+W", "ctrl+alt+x" or
// "Shift+Tab": modifiers and one key joined by "+", without regard to case.
// Key names are the letters and digits, "F1".."F24", "Esc", "Enter", "Tab",
// "Space", "Back", "Del", "Ins", "Home", "End", "PgUp", "PgDn", "Left",
// "Right", "Up", "Down", "Num0".."Num9", "Num*", "Num+", "Num-", "Num.",
// "Num/", "Pause", "PrtSc", "Apps" and the punctuation keys of a US layout
// (";", "=", ",", "-", ".", "/", "`", "[", "\\", "]", "'"). Longer spellings
// are accepted too ("Escape", "Return", "Backspace", "Delete", "Insert",
// "PageUp", "PageDown", "Control").
class DM_EXPORT DUIAccel {
 public:
  explicit DUIAccel(DWORD accel = 0);
  DUIAccel(WORD vKey, WORD modifiers);

  WORD GetKey() const { return m_vKey; }
  WORD GetModifier() const { return m_modifiers; }
  DWORD GetAccel() const { return MAKELONG(m_vKey, m_modifiers); }
  bool IsValid() const { return m_vKey != 0; }
  bool operator==(const DUIAccel& o) const { return GetAccel() == o.GetAccel(); }
  bool operator!=(const DUIAccel& o) const { return !(*this == o); }

  // "Ctrl+Shift+Alt+F5"; "" for no key.
  std::wstring FormatHotkey() const;
  static std::wstring FormatAccelKey(DWORD accel);
  // The display name of a virtual key ("F5", "A", "Num3"); "" when the key
  // has none.
  static std::wstring GetKeyName(WORD vKey);
  // The code of an accelerator text; 0 (and a log line) for a text that
  // names no key, an unknown key or an unknown modifier.
  static DWORD TranslateAccelKey(LPCWSTR text);

 private:
  WORD m_vKey;
  WORD m_modifiers;
};

// Told when a registered accelerator is pressed. Answer true to consume
// the key; false lets the next handler (and then the window) have it.
class IDMAccelHandler {
 public:
  virtual ~IDMAccelHandler() {}
  virtual bool OnAccelPressed(const DUIAccel& accel) = 0;
};

// The accelerators of one host window. Every WM_KEYDOWN and WM_SYSKEYDOWN
// for the window (or a window inside it) goes to TranslateAccel before the
// focused control sees it; the handlers of the pressed combination are
// asked, the one registered last first, until one answers true, which
// consumes the key.
//
// A host's manager is made on first use by FromHost and takes the keys
// through the framework's message filters (DMApp::AddMessageFilter), so
// the framework's message loops (DMMsgLoop, modal dialogs, DMApp::Run)
// deliver them; it goes with the window.
//
// A handler may register and unregister accelerators, itself included,
// while it is being called. UI thread only.
class DM_EXPORT DMAccelMgr {
 public:
  DMAccelMgr();
  ~DMAccelMgr();
  DMAccelMgr(const DMAccelMgr&) = delete;
  DMAccelMgr& operator=(const DMAccelMgr&) = delete;

  // The same pair twice is kept once. False for an invalid accelerator or
  // a null handler.
  bool RegisterAccel(const DUIAccel& accel, IDMAccelHandler* handler);
  bool UnregisterAccel(const DUIAccel& accel, IDMAccelHandler* handler);
  // Every accelerator of the handler (call it before the handler goes).
  void UnregisterAccels(IDMAccelHandler* handler);
  void RemoveAll();
  size_t GetCount() const { return m_items.size(); }

  // msg: WM_KEYDOWN or WM_SYSKEYDOWN (others answer false); the modifiers
  // are read from the keyboard state of the message (GetKeyState). True
  // when a handler consumed the key.
  bool TranslateAccel(UINT msg, WPARAM wParam, LPARAM lParam);
  // The same for an accelerator already known (tests, forwarded keys).
  bool ProcessAccel(const DUIAccel& accel);

  // The modifiers held now, as hot-key control bits.
  static WORD GetHeldModifiers();

  // The manager of a host window (a framework window's GetSafeHwnd, or a
  // control's GetContainerHWnd()), made on first use; null for a window
  // that does not exist. Valid until the window is destroyed.
  static DMAccelMgr* FromHost(HWND hWnd);
  // The manager of hWnd if it has one (no new one is made).
  static DMAccelMgr* FindHost(HWND hWnd);

 private:
  struct Item {
    DWORD accel;
    IDMAccelHandler* handler;
  };
  std::vector<Item> m_items;
};

}  // namespace DM
