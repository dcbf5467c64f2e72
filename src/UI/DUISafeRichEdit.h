#pragma once
#include <windows.h>

#include <string>

#include "DUIEdit.h"
#include "KvExport.h"
#include "SafeKeyLogic.h"

// What the login window reads from its password box.
class IDUISafeEdit {
 public:
  virtual ~IDUISafeEdit() {}
  // The visible edit is not empty (a shown placeholder counts).
  virtual bool HasText() = 0;
  // The typed password ("" when nothing was typed).
  virtual void GetText(std::wstring& text) = 0;
  // Empties the visible edit and the store.
  virtual void Clear() = 0;
};

class DUISafeRichEdit;

// The keystroke guard of one password box. While the box has the focus it
// hooks the keyboard of every thread of this process: each printable key
// goes into the guard's masked store and only a substitute keystroke
// reaches the window; every other key except Enter, the arrows Left and
// Right, Backspace and Delete is swallowed. A debug hook keeps keyboard
// hooks that other code installed on these threads from being called (on
// systems that call debug hooks; elsewhere the guard goes on without it
// and logs that once). A 100 ms thread timer injects decoy keystrokes while
// the box's window is in front and takes the focus from the box when
// another window comes to the front. The input method is detached from the
// host window while the hooks are in.
//
// At most one guard is active in the process: the one whose box has the
// focus. UI thread only.
class KV_EXPORT SafeKeyGuard {
 public:
  explicit SafeKeyGuard(DUISafeRichEdit* pOwner);
  ~SafeKeyGuard();
  SafeKeyGuard(const SafeKeyGuard&) = delete;
  SafeKeyGuard& operator=(const SafeKeyGuard&) = delete;

  // The box got the focus (or placed the caret): the timer runs, the edit's
  // selection is taken and the hooks are put in again.
  void Activate(unsigned caret, unsigned selEnd);
  // The box lost the focus; only the active guard does anything.
  void Deactivate();
  void InstallHooks();
  void RemoveHooks();
  void SetFrontWindow(HWND hWnd) { m_hFront = hWnd; }
  HWND GetFrontWindow() const { return m_hFront; }

  SafeKeyLogic& Logic() { return m_logic; }
  bool IsActive() const { return s_pActive == this; }
  int KeyboardHookCount() const { return m_nHooks; }
  bool HasDebugHook() const { return m_hDebugHook != nullptr; }
  bool HasTimer() const { return m_uTimer != 0; }
  static SafeKeyGuard* ActiveGuard() { return s_pActive; }
  // Whether this system calls WH_DEBUG hooks before the other hooks of a
  // thread; probed once (a debug hook and a send-message hook on this
  // thread, one message sent).
  static bool DebugHookWorks();
  // The next DebugHookWorks probes (and logs) again.
  static void ProbeDebugHookAgainForTesting();
  // Decoy keystrokes injected by all guards of the process so far.
  static unsigned DecoysSent() { return s_nDecoys; }

 private:
  static LRESULT CALLBACK SafeKeyboardProc(int nCode, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK SafeDebugProc(int nCode, WPARAM wParam, LPARAM lParam);
  static void CALLBACK SafeKeyTimerProc(HWND hWnd, UINT uMsg, UINT_PTR id, DWORD dwTime);
  static void InjectKey(BYTE vk, BYTE scan, ULONG_PTR extra);
  bool OwnsThread(DWORD threadId) const;
  HWND HostWindow() const;
  void StopTimer();

  static constexpr int kMaxHooks = 256;
  struct HookEntry {
    HHOOK hHook;
    DWORD dwThreadId;
  };

  HIMC m_hSavedImc;
  HookEntry m_hooks[kMaxHooks];
  int m_nHooks;
  HHOOK m_hDebugHook;
  UINT_PTR m_uTimer;
  SafeKeyLogic m_logic;
  DUISafeRichEdit* m_pOwner;
  HWND m_hFront;
  HWND m_hImcWnd;  // the window the saved context belongs to

  static SafeKeyGuard* s_pActive;
  static unsigned s_nDecoys;
};

// The password box ("SafeRichEdit"): a framework edit that never holds the
// typed password. Its visible text is one substitute character per typed
// one (or the remembered-password placeholder, or nothing); the guard keeps
// the characters. Only characters whose keystroke carries the substitute
// scan code are taken; selecting by dragging, shift-click and double-click
// is off. Layout attributes are the edit's.
//
// UI thread only.
class KV_EXPORT DUISafeRichEdit : public DM::DUIEdit, public IDUISafeEdit {
  DMDECLARE_CLASS_NAME(DM::DUIEdit, L"SafeRichEdit", DM::DMREG_Window)
 public:
  DUISafeRichEdit();
  ~DUISafeRichEdit() override;
  DUISafeRichEdit(const DUISafeRichEdit&) = delete;
  DUISafeRichEdit& operator=(const DUISafeRichEdit&) = delete;

  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  // IDUISafeEdit.
  bool HasText() override;
  void GetText(std::wstring& text) override;
  void Clear() override;

  // The visible text is the remembered-password placeholder.
  bool IsPlaceholderText();
  bool PlaceholderShown() const { return m_bPlaceholder; }
  SafeKeyGuard& Guard() { return m_guard; }

 private:
  friend class SafeKeyGuard;
  // The visible edit's selection, or the store's while substitutes are
  // still on their way.
  void VisibleSelection(unsigned& caret, unsigned& selEnd);
  void ActivateWithSelection();
  void SyncSelection();
  void DropPlaceholder();
  // Backspace or Delete, removing from the visible text what the store
  // removed (the selection, else one character), whatever modifier is held.
  void DeleteOne(bool bForward);
  // Another window came to the front: the box gives up the focus.
  void OnFrontLost();

  SafeKeyGuard m_guard;
  bool m_bPlaceholder;
};
