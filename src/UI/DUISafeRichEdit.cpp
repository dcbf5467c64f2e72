/*
 * Keeps typed text in a store of the guard's own while the edit shows only substitutes. When the
 * box gets the focus or a click, the guard hooks the keyboard of the process's threads; its hook
 * hands each keystroke to the store's logic, which may swallow the key and ask for a substitute to
 * be injected. That substitute comes back as WM_CHAR and is the one kind of character the edit
 * accepts. After keys that move the caret or change the visible text, the box copies its selection
 * to the store so that both stay in step. The static callbacks find the guard through s_pActive,
 * so one guard works at a time.
 */
#include "DUISafeRichEdit.h"

#include <imm.h>
#include <tlhelp32.h>

#include <random>

#include "DMLogDispatch.h"

namespace {

using SetHookFn = HHOOK(WINAPI*)(int, HOOKPROC, HINSTANCE, DWORD);

// Looked up when the first guard is built; null leaves every box unguarded.
SetHookFn g_pSetHook = nullptr;
// Kept apart from the pointer, so a failed lookup is neither repeated nor logged again.
bool g_bSetHookLooked = false;

void LookUpSetHook() {
  if (g_bSetHookLooked) return;
  g_bSetHookLooked = true;
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32)
    g_pSetHook = reinterpret_cast<SetHookFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetWindowsHookExW")));
  if (g_pSetHook == nullptr)
    DMLOG(2, L"[control] SafeRichEdit: SetWindowsHookExW not found; password boxes are unguarded");
}

// Finds the module from the address of its own code, which gives the right one in a DLL as well as
// in a program. The reference count is unchanged, so nothing has to be freed.
HINSTANCE ThisModule() {
  HMODULE mod = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &mod);
  return mod;
}

// The debug-hook probe: counts the calls of each hook.
int g_nProbeDebugCalls = 0;
LRESULT CALLBACK ProbeDebugProc(int nCode, WPARAM wParam, LPARAM lParam) {
  ++g_nProbeDebugCalls;
  return CallNextHookEx(nullptr, nCode, wParam, lParam);
}
// Does nothing itself; it gives the debug hook a hook call to be told about.
LRESULT CALLBACK ProbeSendProc(int nCode, WPARAM wParam, LPARAM lParam) {
  return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

std::minstd_rand& Rng() {
  static std::minstd_rand rng(static_cast<unsigned>(GetTickCount() ^ GetCurrentProcessId()));
  return rng;
}

}  // namespace

// ---- SafeKeyGuard -------------------------------------------------------------

SafeKeyGuard* SafeKeyGuard::s_pActive = nullptr;
unsigned SafeKeyGuard::s_nDecoys = 0;

SafeKeyGuard::SafeKeyGuard(DUISafeRichEdit* pOwner)
    : m_hSavedImc(nullptr),
      m_hooks(),
      m_nHooks(0),
      m_hDebugHook(nullptr),
      m_uTimer(0),
      m_pOwner(pOwner),
      m_hFront(nullptr),
      m_hImcWnd(nullptr) {
  LookUpSetHook();
}

// The hooks and the timer call static functions, so they must be gone, and s_pActive cleared,
// before the guard's memory is.
SafeKeyGuard::~SafeKeyGuard() {
  RemoveHooks();
  StopTimer();
  if (s_pActive == this) s_pActive = nullptr;
}

namespace {
int g_nDebugHookWorks = -1;  // not probed yet
}  // namespace

void SafeKeyGuard::ProbeDebugHookAgainForTesting() { g_nDebugHookWorks = -1; }

// Tests by trial: with a send hook and a debug hook on this thread, one message to a message-only
// window must make the system call the debug hook. The answer is kept for later calls; 1 stands
// for yes and 0 for no, also when part of the set-up failed.
bool SafeKeyGuard::DebugHookWorks() {
  int& s_works = g_nDebugHookWorks;
  if (s_works != -1) return s_works == 1;
  LookUpSetHook();
  s_works = 0;
  if (g_pSetHook == nullptr) return false;
  HWND probe = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               nullptr, nullptr);
  HHOOK send = g_pSetHook(WH_CALLWNDPROC, &ProbeSendProc, nullptr, GetCurrentThreadId());
  HHOOK debug = g_pSetHook(WH_DEBUG, &ProbeDebugProc, ThisModule(), GetCurrentThreadId());
  g_nProbeDebugCalls = 0;
  if (probe && send && debug) {
    SendMessageW(probe, WM_NULL, 0, 0);
    s_works = g_nProbeDebugCalls > 0 ? 1 : 0;
  }
  if (debug) UnhookWindowsHookEx(debug);
  if (send) UnhookWindowsHookEx(send);
  if (probe) DestroyWindow(probe);
  if (s_works == 0)
    DMLOG(3, L"[control] SafeRichEdit: this system calls no WH_DEBUG hook; the keystroke guard "
             L"goes on with its keyboard hooks and decoy keys only");
  return s_works == 1;
}

HWND SafeKeyGuard::HostWindow() const { return m_pOwner ? m_pOwner->GetContainerHWnd() : nullptr; }

bool SafeKeyGuard::OwnsThread(DWORD threadId) const {
  for (int i = 0; i < m_nHooks; ++i) {
    if (m_hooks[i].dwThreadId == threadId) return true;
  }
  return false;
}

void SafeKeyGuard::Activate(unsigned caret, unsigned selEnd) {
  // The callbacks know a single active guard, so another one has to give up its hooks and timer
  // first.
  if (s_pActive && s_pActive != this) s_pActive->Deactivate();
  // A timer without a window gets its id from the system and fires through this thread's message
  // loop. One that already runs is kept.
  if (m_uTimer == 0) m_uTimer = SetTimer(nullptr, 0, 100, &SafeKeyTimerProc);
  m_logic.SetSelection(caret, selEnd);
  // Setting the hooks anew takes in threads started since the last time, and puts these hooks
  // ahead of those set in between, as the newest hook is called first.
  RemoveHooks();
  InstallHooks();
}

void SafeKeyGuard::Deactivate() {
  // The timer is this guard's own even when no hook could be set.
  StopTimer();
  // A guard that never became active, for want of the hook function, has only its timer to stop.
  if (s_pActive != this) return;
  s_pActive = nullptr;
  m_logic.ResetCaret();
  RemoveHooks();
}

void SafeKeyGuard::StopTimer() {
  if (m_uTimer != 0) KillTimer(nullptr, m_uTimer);
  // A timer message may still be waiting after KillTimer. With the id cleared, SafeKeyTimerProc
  // does not take it for this guard's.
  m_uTimer = 0;
}

void SafeKeyGuard::InstallHooks() {
  if (m_nHooks > 0 || g_pSetHook == nullptr) return;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap != INVALID_HANDLE_VALUE) {
    THREADENTRY32 te = {};
    // Thread32First fails unless the size is filled in beforehand.
    te.dwSize = sizeof(te);
    const DWORD pid = GetCurrentProcessId();
    for (BOOL ok = Thread32First(snap, &te); ok && m_nHooks < kMaxHooks;
         ok = Thread32Next(snap, &te)) {
      // The snapshot lists the threads of the whole system, so those of other processes are passed
      // over.
      if (te.th32OwnerProcessID != pid) continue;
      HHOOK h = g_pSetHook(WH_KEYBOARD, &SafeKeyboardProc, nullptr, te.th32ThreadID);
      if (h == nullptr) continue;  // a thread that cannot be hooked is skipped
      m_hooks[m_nHooks].hHook = h;
      m_hooks[m_nHooks].dwThreadId = te.th32ThreadID;
      ++m_nHooks;
    }
    CloseHandle(snap);
  } else {
    DMLOG(2, L"[control] SafeRichEdit: no thread snapshot (%lu); the box has no keyboard hooks",
          GetLastError());
  }
  HWND host = HostWindow();
  // Taken only when none is saved, so the context to restore is not overwritten. Without a context
  // the host window gets no input method; RemoveHooks puts the saved one back.
  if (host && m_hSavedImc == nullptr) {
    HIMC imc = ImmGetContext(host);
    if (imc) {
      m_hSavedImc = imc;
      m_hImcWnd = host;
      ImmAssociateContext(host, nullptr);
      ImmReleaseContext(host, imc);
    }
  }
  // Until this is set the callbacks find no guard and pass their calls on.
  s_pActive = this;
  if (m_hDebugHook == nullptr && DebugHookWorks())
    m_hDebugHook = g_pSetHook(WH_DEBUG, &SafeDebugProc, ThisModule(), GetCurrentThreadId());
}

void SafeKeyGuard::RemoveHooks() {
  if (m_nHooks == 0 && m_hDebugHook == nullptr && m_hSavedImc == nullptr) return;
  if (s_pActive == this) s_pActive = nullptr;
  for (int i = 0; i < m_nHooks; ++i) UnhookWindowsHookEx(m_hooks[i].hHook);
  m_nHooks = 0;
  if (m_hSavedImc) {
    // The host may have been destroyed in the meantime, and a context can only be given back to a
    // window that exists.
    if (IsWindow(m_hImcWnd)) ImmAssociateContext(m_hImcWnd, m_hSavedImc);
    m_hSavedImc = nullptr;
    m_hImcWnd = nullptr;
  }
  if (m_hDebugHook) UnhookWindowsHookEx(m_hDebugHook);
  m_hDebugHook = nullptr;
}

// Sends a press and its release, so no key is left down.
void SafeKeyGuard::InjectKey(BYTE vk, BYTE scan, ULONG_PTR extra) {
  keybd_event(vk, scan, 0, extra);
  keybd_event(vk, scan, KEYEVENTF_KEYUP, extra);
}

LRESULT CALLBACK SafeKeyGuard::SafeKeyboardProc(int nCode, WPARAM wParam, LPARAM lParam) {
  SafeKeyGuard* g = s_pActive;
  if (nCode == HC_ACTION && g && g->m_pOwner) {
    SafeKeyStroke key;
    key.vk = static_cast<UINT>(wParam);
    // Bits 16 to 23 hold the scan code and bit 31 is set on a release: 0xC01E0001 gives scan 0x1E
    // and up.
    key.scan = (static_cast<DWORD>(lParam) >> 16) & 0xFF;
    key.up = (static_cast<DWORD>(lParam) & 0x80000000u) != 0;
    BYTE state[256] = {};
    WORD ch = 0;
    // Only a result of 1 is a single character. Keys without one, dead keys and pairs leave the
    // field as it was.
    if (GetKeyboardState(state) && ToAscii(key.vk, key.scan, state, &ch, 0) == 1) key.ch = ch & 0xFF;
    key.front = g->m_hFront != nullptr && GetForegroundWindow() == g->m_hFront;
    const int limit = g->m_pOwner->GetLimitText();
    SafeKeyVerdict v = g->m_logic.OnKey(key, limit > 0 ? static_cast<unsigned>(limit) : 0u);
    // Injected with a scan code of its own, by which WM_CHAR later tells it from other input.
    if (v.substitute) InjectKey(safekey::kSubstituteVk, safekey::kSubstituteScan, 0);
    // The character is wiped with a call that the compiler may not drop, before the hook returns
    // or calls the next one.
    SecureZeroMemory(&ch, sizeof(ch));
    SecureZeroMemory(&key, sizeof(key));
    if (v.swallow) return 1;
  }
  return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

LRESULT CALLBACK SafeKeyGuard::SafeDebugProc(int nCode, WPARAM wParam, LPARAM lParam) {
  SafeKeyGuard* g = s_pActive;
  if (nCode == HC_ACTION && wParam == WH_KEYBOARD && g && lParam) {
    const auto* info = reinterpret_cast<const DEBUGHOOKINFO*>(lParam);
    // Keyboard hooks on threads this guard has hooked run on; for any other thread a non-zero
    // return holds the hook back.
    if (!g->OwnsThread(info->idThread)) return 1;  // the system skips that hook
  }
  return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

void CALLBACK SafeKeyGuard::SafeKeyTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  SafeKeyGuard* g = s_pActive;
  // Also drops a tick from a guard that is no longer the active one.
  if (g == nullptr || g->m_uTimer != id) return;
  if (g->m_hFront != nullptr && GetForegroundWindow() == g->m_hFront) {
    std::minstd_rand& rng = Rng();
    // Half of the ticks are skipped at random, so at 100 ms a decoy comes about every 200 ms on
    // average. The letter below runs from A to S, as the remainder is 0 to 18.
    if (rng() % 2 == 0) return;
    InjectKey(static_cast<BYTE>('A' + rng() % 19), safekey::kDecoyScan, safekey::kDecoyMarker);
    ++s_nDecoys;
    return;
  }
  // Reached when the front window is no longer in the foreground or none is set.
  if (g->m_pOwner) g->m_pOwner->OnFrontLost();
}

// ---- DUISafeRichEdit ----------------------------------------------------------

DUISafeRichEdit::DUISafeRichEdit() : m_guard(this), m_bPlaceholder(false) {}

DUISafeRichEdit::~DUISafeRichEdit() = default;

bool DUISafeRichEdit::HasText() { return GetWindowTextLength() != 0; }

// Read from the store, because the edit holds substitutes or the placeholder.
void DUISafeRichEdit::GetText(std::wstring& text) { text = m_guard.Logic().GetText(); }

// Empties the edit and the store together; clearing one alone would put their lengths out of step.
void DUISafeRichEdit::Clear() {
  SetWindowText(L"");
  m_guard.Logic().Clear();
  m_bPlaceholder = false;
}

bool DUISafeRichEdit::IsPlaceholderText() { return GetWindowText() == safekey::kPlaceholder; }

void DUISafeRichEdit::VisibleSelection(unsigned& caret, unsigned& selEnd) {
  long start = 0;
  long end = 0;
  GetSel(start, end);
  // Substitutes still on their way (typing faster than the queue) leave
  // the visible text behind the store: its caret is not the store's yet.
  const bool inStep = static_cast<unsigned>(GetWindowTextLength()) == m_guard.Logic().Length();
  if (!inStep || start < 0 || end < 0) {
    caret = m_guard.Logic().Caret();
    selEnd = m_guard.Logic().SelEnd();
    return;
  }
  caret = static_cast<unsigned>(start);
  selEnd = static_cast<unsigned>(end);
}

void DUISafeRichEdit::ActivateWithSelection() {
  unsigned caret = 0;
  unsigned selEnd = 0;
  VisibleSelection(caret, selEnd);
  m_guard.Activate(caret, selEnd);
}

void DUISafeRichEdit::SyncSelection() {
  unsigned caret = 0;
  unsigned selEnd = 0;
  VisibleSelection(caret, selEnd);
  m_guard.Logic().SetSelection(caret, selEnd);
}

// Without the flag this does nothing, so typed text is not cleared by a second call.
void DUISafeRichEdit::DropPlaceholder() {
  if (!m_bPlaceholder) return;
  SetWindowText(L"");
  m_bPlaceholder = false;
}

// Works on the visible text. With the caret at 3, Backspace selects 2 to 3 and Delete 3 to 4
// before the removal; at the start or the end respectively nothing happens. An existing selection
// is removed whole.
void DUISafeRichEdit::DeleteOne(bool bForward) {
  long start = 0;
  long end = 0;
  GetSel(start, end);
  const long len = GetWindowTextLength();
  if (start == end) {
    if (bForward && start < len)
      ++end;
    else if (!bForward && start > 0)
      --start;
    else
      return;
    SetSel(start, end);
  }
  ReplaceSel(L"", false);
}

void DUISafeRichEdit::OnFrontLost() {
  DM::DMSmartPtrT<DM::DUIWindow> keep(this);
  if (DM_IsFocusWnd()) DV_KillFocusWnd();
  // Called even when the box has no focus to lose, so the timer and the hooks end in that case
  // too.
  m_guard.Deactivate();
}

BOOL DUISafeRichEdit::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  const UINT scan = (static_cast<DWORD>(lParam) >> 16) & 0xFF;
  switch (uMsg) {
    case WM_SETFOCUS: {
      DM::DMSmartPtrT<DM::DUIWindow> keep(this);
      BOOL r = DUIEdit::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
      HWND host = GetContainerHWnd();
      // The top-level window is stored, since the guard compares it with the foreground window.
      m_guard.SetFrontWindow(host ? GetAncestor(host, GA_ROOT) : nullptr);
      m_bPlaceholder = IsPlaceholderText();
      // Comes after the base's handling, so the selection passed to the guard is the one the edit
      // ends up with.
      ActivateWithSelection();
      return r;
    }
    case WM_KILLFOCUS: {
      DM::DMSmartPtrT<DM::DUIWindow> keep(this);
      BOOL r = DUIEdit::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
      // Tells the store how many characters the edit really shows. With the placeholder up, that
      // length says nothing about the typed text.
      if (!m_bPlaceholder) m_guard.Logic().DropUnshown(static_cast<unsigned>(GetWindowTextLength()));
      m_guard.Deactivate();
      return r;
    }
    case WM_MOUSELEAVE: {
      BOOL r = DUIEdit::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
      if (DM_IsFocusWnd()) DM_ModifyState(DM::DUIWNDSTATE_Hover, 0, true);
      return r;
    }
    case WM_MOUSEMOVE:
      if (wParam & MK_LBUTTON) return TRUE;  // no selecting by dragging
      break;
    case WM_LBUTTONDOWN: {
      // A click with Shift would extend the selection.
      if ((wParam & MK_SHIFT) || GetKeyState(VK_SHIFT) < 0) return TRUE;
      DM::DMSmartPtrT<DM::DUIWindow> keep(this);
      BOOL r = DUIEdit::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
      ActivateWithSelection();
      return r;
    }
    case WM_LBUTTONDBLCLK:
      return TRUE;  // no word selection
    case WM_KEYDOWN:
      // The guard's decoys never reach the edit's own keys (a held Ctrl
      // would make them shortcuts).
      if (scan == safekey::kDecoyScan) return TRUE;
      // Keys and characters only move the store's selection along: the
      // hooks went in with the focus or the click (a thread snapshot for
      // every key would slow typing down).
      if (wParam == VK_BACK || wParam == VK_DELETE) {
        if (m_bPlaceholder)
          DropPlaceholder();
        else
          DeleteOne(wParam == VK_DELETE);
        SyncSelection();
        return TRUE;
      }
      if (wParam == VK_LEFT || wParam == VK_RIGHT) {
        TxSendMessage(uMsg, wParam, lParam);
        SyncSelection();
        return TRUE;
      }
      // The edit's clipboard and undo keys would change the text without
      // the store (the guard swallows them; this holds without hooks too).
      if ((GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_SHIFT) < 0) &&
          (wParam == 'V' || wParam == 'X' || wParam == 'Z' || wParam == VK_INSERT))
        return TRUE;
      {
        BOOL handled = FALSE;
        // The text service reports whether it used the key, and that answer is returned, so unused
        // keys stay open to others.
        lResult = TxSendMessage(uMsg, wParam, lParam, &handled);
        SyncSelection();
        return handled;
      }
    case WM_CHAR:
      // Characters without the substitute's scan code are dropped, also when no hook is in place.
      // The first accepted one removes the placeholder.
      if (scan != safekey::kSubstituteScan) return TRUE;
      DropPlaceholder();
      TxSendMessage(uMsg, wParam, lParam);
      SyncSelection();
      return TRUE;
    // Text that did not come through the guard would not be in the store.
    case WM_PASTE:
    case WM_CUT:
    case WM_IME_CHAR:
    case WM_IME_COMPOSITION:
    case WM_IME_STARTCOMPOSITION:
      return TRUE;
    case WM_DESTROY:
      // The control may outlive its window: no hook or timer may reach it
      // after this.
      m_guard.Deactivate();
      // Needed besides Deactivate, which returns early for a guard that is not the active one and
      // would leave its hooks in place.
      m_guard.RemoveHooks();
      break;
    case WM_ERASEBKGND:
      // The base may draw, but its result is replaced: the background is reported as erased.
      DUIEdit::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
      lResult = 1;
      return TRUE;
    default:
      break;
  }
  return DUIEdit::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}
