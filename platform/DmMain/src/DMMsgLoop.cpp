/*
 * Runs the message loops and offers each message to the filters of the current thread before it is
 * translated and dispatched. Filters live in one table shared by all threads and keyed by thread
 * id, so adding and removing must happen on the thread whose loop should use the filter. Both
 * loops hand messages to PreTranslateMessage and skip dispatch when it returns nonzero.
 */
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "DMApp.h"
#include "DMHWnd.h"
#include "DMLogDispatch.h"

namespace DM {

namespace {

// Filters by thread: each message loop offers its messages to the filters
// its own thread registered.
struct FilterTable {
  std::mutex lock;
  std::map<DWORD, std::vector<IDMMessageFilter*>> byThread;  // in registration order
};

FilterTable& Filters() {
  static FilterTable* table = new FilterTable();  // used until the process ends
  return *table;
}

// The caller holds the table's lock.
bool IsRegistered(FilterTable& t, DWORD thread, IDMMessageFilter* f) {
  auto it = t.byThread.find(thread);
  if (it == t.byThread.end()) return false;
  return std::find(it->second.begin(), it->second.end(), f) != it->second.end();
}

}  // namespace

bool DMApp::AddMessageFilter(IDMMessageFilter* pFilter) {
  if (!pFilter) return false;
  FilterTable& t = Filters();
  std::lock_guard<std::mutex> guard(t.lock);
  DWORD thread = ::GetCurrentThreadId();
  if (IsRegistered(t, thread, pFilter)) return false;
  t.byThread[thread].push_back(pFilter);
  return true;
}

bool DMApp::RemoveMessageFilter(IDMMessageFilter* pFilter) {
  if (!pFilter) return false;
  FilterTable& t = Filters();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.byThread.find(::GetCurrentThreadId());
  if (it == t.byThread.end()) return false;
  auto f = std::find(it->second.begin(), it->second.end(), pFilter);
  if (f == it->second.end()) return false;
  it->second.erase(f);
  // Dropping the empty entry keeps finished threads from piling up in the map, provided they
  // removed their filters.
  if (it->second.empty()) t.byThread.erase(it);
  return true;
}

BOOL DMApp::PreTranslateMessage(MSG* pMsg) {
  if (!pMsg) return FALSE;
  FilterTable& t = Filters();
  DWORD thread = ::GetCurrentThreadId();
  // Filters run on a copy with the lock released, because one may add or remove filters and
  // std::mutex cannot be locked twice by the same thread.
  std::vector<IDMMessageFilter*> snapshot;
  {
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.byThread.find(thread);
    if (it == t.byThread.end()) return FALSE;
    snapshot = it->second;
  }
  // The newest filter goes first: A, B, C are asked as C, B, A until one swallows the message.
  for (auto f = snapshot.rbegin(); f != snapshot.rend(); ++f) {
    {
      // A filter removed by an earlier one is not called.
      std::lock_guard<std::mutex> guard(t.lock);
      if (!IsRegistered(t, thread, *f)) continue;
    }
    BOOL swallowed = FALSE;
    // A filter that throws counts as not having swallowed the message, so the next one is asked.
    try {
      swallowed = (*f)->PreTranslateMessage(pMsg);
    } catch (...) {
      DMLOG(4, L"[dmapp] an exception left a message filter");
    }
    if (swallowed) return TRUE;
  }
  return FALSE;
}

int DMApp::Run(HWND) { return DMMsgLoop::Run(nullptr); }

int DMMsgLoop::Run(const bool* pbEnd) {
  MSG msg;
  for (;;) {
    // The flag is read only between messages. If it is set while GetMessageW waits, the loop ends
    // only after another message arrives.
    if (pbEnd && *pbEnd) return 0;
    BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) return -1;
    if (got == 0) {
      // A loop that ends by its own flag passes the quit on to the loop
      // around it.
      if (pbEnd) ::PostQuitMessage(static_cast<int>(msg.wParam));
      return static_cast<int>(msg.wParam);
    }
    if (!g_pDMApp->PreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
}

bool DMMsgLoop::PumpPending() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // PM_REMOVE has taken the quit off the queue, so it is posted again for the enclosing loop,
    // and false tells the caller to stop.
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (!g_pDMApp->PreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  return true;
}

}  // namespace DM
