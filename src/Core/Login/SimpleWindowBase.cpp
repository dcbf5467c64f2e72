/*
 * Routes the messages of the windows made here to the C++ objects that made them. Create makes the
 * window and then enters its handle in a process-wide map; the class's window procedure looks the
 * handle up there and calls the owner's WindowProc, or the system default when there is no entry.
 * Detach and the destructor take the entry out again. One lock guards both the map and the list of
 * message numbers opened to other processes.
 */
#include "SimpleWindowBase.h"

#include <map>

#include "CSynchronousObject.h"
#include "KvUtils.h"

namespace {

const wchar_t kClassName[] = L"SimpleWindow";

// Window handle to owner, for the class's window procedure. The lock is
// never held while an object runs.
CCriticalSectionObj g_map_lock;
std::multimap<HWND, SimpleWindowBase*> g_map;
std::vector<UINT> g_allowed;

SimpleWindowBase* Lookup(HWND window) {
  CAutoLock hold(g_map_lock);
  auto it = g_map.find(window);
  return it == g_map.end() ? nullptr : it->second;
}

void RemoveEntries(HWND window) {
  CAutoLock hold(g_map_lock);
  g_map.erase(window);
}

LRESULT CALLBACK SimpleWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  SimpleWindowBase* owner = Lookup(window);
  if (!owner) return DefWindowProcW(window, message, wparam, lparam);
  return owner->WindowProc(window, message, wparam, lparam);
}

}  // namespace

bool RegisterSimpleWindowClass() { return RegisterHostWindowClass(kClassName, SimpleWindowProc); }

void AllowWindowMessage(UINT message) {
  {
    CAutoLock hold(g_map_lock);
    g_allowed.push_back(message);
  }
  HMODULE user32 = LoadLibraryW(L"user32.dll");
  if (!user32) return;
  typedef BOOL(WINAPI * FilterFn)(UINT, DWORD);
  auto filter = reinterpret_cast<FilterFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "ChangeWindowMessageFilter")));
  if (filter) filter(message, 1 /* MSGFLT_ADD */);
  FreeLibrary(user32);
}

std::vector<UINT> AllowedWindowMessagesForTesting() {
  CAutoLock hold(g_map_lock);
  return g_allowed;
}

SimpleWindowBase::~SimpleWindowBase() {
  // After Detach this yields null, so a handle value that the system has since given to another
  // window is not erased from the map.
  HWND window = hwnd_.exchange(nullptr);
  if (window) RemoveEntries(window);
}

bool SimpleWindowBase::Create(const wchar_t* title, int showCommand) {
  if (hwnd_.load()) return false;
  RegisterSimpleWindowClass();  // registered already: fine
  HINSTANCE module = GetModuleHandleW(nullptr);
  HWND window = CreateWindowExW(0, kClassName, title ? title : L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                CW_USEDEFAULT, 0, nullptr, nullptr, module, nullptr);
  // hwnd_ is still null here, so Create may be called again after a failure.
  if (!window) return false;
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  {
    // Entered only now: messages sent during CreateWindowExW, ShowWindow and UpdateWindow above
    // find no owner and get the default handling.
    CAutoLock hold(g_map_lock);
    g_map.emplace(window, this);
  }
  hwnd_ = window;
  for (UINT message : MessagesFromOtherProcesses()) AllowWindowMessage(message);
  return true;
}

void SimpleWindowBase::Close() {
  HWND window = hwnd_.load();
  if (window) PostMessageW(window, kCloseMessage, 0, 0);
}

LRESULT SimpleWindowBase::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

void SimpleWindowBase::Detach(HWND window) {
  RemoveEntries(window);
  hwnd_ = nullptr;
}
