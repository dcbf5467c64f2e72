// The watcher behind InstallHookDll / UninstallHookDll (see Quietline.h).
#include "Quietline.h"

#include <tlhelp32.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

const wchar_t kReceiverPrefix[] = L"5095AA4F-9801-46ED-948F-8B6CC09950B8";
const wchar_t kGameWindowPrefix[] = L"7820BB9F-A4F2-4DE2-B920-3208B107509D";
constexpr DWORD kPassMs = 50;
constexpr DWORD kJoinMs = 5000;

struct Hooked {
  HANDLE process = nullptr;
  unsigned long long created = 0;  // 0 while it can't be read
  std::string params;
  std::wstring receiver;
  bool follow = false;            // processhook:1
  std::set<DWORD> children;       // reported to the receiver
  std::set<DWORD> pending;        // seen, not reported yet
  bool windowReported = false;
  DWORD origin = 0;               // the pid the hall hooked this one through
};

std::mutex g_lock;
std::map<DWORD, Hooked> g_hooked;
HANDLE g_thread = nullptr;
HANDLE g_wake = nullptr;
unsigned g_generation = 0;  // the running thread's; a new thread gets a new one

std::wstring Widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// The value of "key:" in the parameter string, up to the next '|'.
std::string Field(const std::string& params, const char* key) {
  const std::string needle = std::string(key) + ":";
  size_t at = 0;
  while (at <= params.size()) {
    size_t end = params.find('|', at);
    if (end == std::string::npos) end = params.size();
    if (params.compare(at, needle.size(), needle) == 0) {
      return params.substr(at + needle.size(), end - at - needle.size());
    }
    at = end + 1;
  }
  return std::string();
}

// How far past the current time a creation time may lie and still count
// (the two clocks are read apart): one minute in 100-ns units.
constexpr unsigned long long kClockSlack = 60ull * 10000000ull;

unsigned long long FileTimeValue(const FILETIME& t) {
  return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// The creation time of a process; 0 while it can't be read. A process that
// is still being set up can answer a time that is not written yet (one far
// in the future): that is no time either, and is read again on a later pass.
unsigned long long CreatedAt(HANDLE process) {
  FILETIME c = {}, e = {}, k = {}, u = {};
  if (!process || !GetProcessTimes(process, &c, &e, &k, &u)) return 0;
  FILETIME now = {};
  GetSystemTimeAsFileTime(&now);
  const unsigned long long created = FileTimeValue(c);
  return created > FileTimeValue(now) + kClockSlack ? 0 : created;
}

bool Ended(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

HWND FindNamed(const std::wstring& name) { return FindWindowW(name.c_str(), name.c_str()); }

// Adds pid under the lock; false when it can't be opened.
bool HookLocked(DWORD pid, const std::string& params, DWORD origin) {
  auto it = g_hooked.find(pid);
  if (it != g_hooked.end()) {
    it->second.params = params;
    return true;
  }
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return false;
  Hooked h;
  h.process = process;
  h.created = CreatedAt(process);
  h.params = params;
  h.receiver = std::wstring(kReceiverPrefix) + L"_" + Widen(Field(params, "oem")) + L"_" +
               Widen(Field(params, "tzuid"));
  h.follow = Field(params, "processhook") == "1";
  h.origin = origin;
  g_hooked[pid] = std::move(h);
  return true;
}

void ForgetLocked(std::map<DWORD, Hooked>::iterator it) {
  CloseHandle(it->second.process);
  g_hooked.erase(it);
}

// One pass: new children of followed processes, game windows, ended ones.
void Pass(const std::vector<PROCESSENTRY32W>& entries) {
  struct Post {
    std::wstring receiver;
    UINT msg;
    WPARAM w;
    LPARAM l;
    DWORD hooked, child;
  };
  std::vector<Post> posts;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    for (auto it = g_hooked.begin(); it != g_hooked.end();) {
      if (Ended(it->second.process)) {
        ForgetLocked(it++);
        continue;
      }
      ++it;
    }
    struct ToHook {
      DWORD pid;
      std::string params;
      DWORD origin;
    };
    std::vector<ToHook> toHook;
    for (auto& item : g_hooked) {
      Hooked& h = item.second;
      if (!h.windowReported) {
        const std::wstring window = std::wstring(kGameWindowPrefix) + L"_" + std::to_wstring(item.first);
        if (FindNamed(window)) {
          posts.push_back({h.receiver, QUIETLINE_WM_HOOK_WINDOWCREATE, item.first, 0, item.first, 0});
        }
      }
      if (!h.follow) continue;
      // Its children are told from reused ids by its creation time: until
      // that can be read, none of them is judged.
      if (!h.created) h.created = CreatedAt(h.process);
      if (!h.created) continue;
      for (const PROCESSENTRY32W& e : entries) {
        if (e.th32ParentProcessID != item.first || e.th32ProcessID == item.first) continue;
        if (h.children.count(e.th32ProcessID) || h.pending.count(e.th32ProcessID)) continue;
        HANDLE child = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID);
        const unsigned long long created = CreatedAt(child);
        if (child) CloseHandle(child);
        // A process older than the hooked one only carries a reused id.
        if (!created || created < h.created) continue;
        h.pending.insert(e.th32ProcessID);
        toHook.push_back({e.th32ProcessID, h.params, h.origin});
      }
      for (DWORD child : h.pending) {
        posts.push_back({h.receiver, QUIETLINE_WM_HOOK_PROCESSCREATE, item.first,
                         static_cast<LPARAM>(child), item.first, child});
      }
    }
    for (const ToHook& c : toHook) HookLocked(c.pid, c.params, c.origin);
  }
  // Posted outside the lock; what reached its receiver is marked done.
  for (const Post& p : posts) {
    HWND receiver = FindNamed(p.receiver);
    if (!receiver || !PostMessageW(receiver, p.msg, p.w, p.l)) continue;
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_hooked.find(p.hooked);
    if (it == g_hooked.end()) continue;
    if (p.msg == QUIETLINE_WM_HOOK_WINDOWCREATE) {
      it->second.windowReported = true;
    } else {
      it->second.pending.erase(p.child);
      it->second.children.insert(p.child);
    }
  }
}

DWORD WINAPI WatchThread(LPVOID param) {
  const unsigned generation = static_cast<unsigned>(reinterpret_cast<UINT_PTR>(param));
  std::vector<PROCESSENTRY32W> entries;
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(g_lock);
      if (g_generation != generation || g_hooked.empty()) {
        if (g_generation == generation) ++g_generation;  // nobody runs now
        return 0;
      }
    }
    entries.clear();
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap != INVALID_HANDLE_VALUE) {
      PROCESSENTRY32W e = {};
      e.dwSize = sizeof(e);
      for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) {
        entries.push_back(e);
      }
      CloseHandle(snap);
      Pass(entries);
    }
    WaitForSingleObject(g_wake, kPassMs);
  }
}

// Whether the thread of the current generation still runs (under the lock).
bool RunningLocked() { return g_thread && WaitForSingleObject(g_thread, 0) == WAIT_TIMEOUT; }

void Join(HANDLE thread) {
  if (!thread) return;
  WaitForSingleObject(thread, kJoinMs);
  CloseHandle(thread);
}

}  // namespace

extern "C" __declspec(dllexport) BOOL InstallHookDll(DWORD pid, const char* params) {
  if (!params) return FALSE;
  const std::string text = params;
  if (Field(text, "tzuid").empty() && Field(text, "oem").empty()) return FALSE;
  HANDLE finished = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!HookLocked(pid, text, pid)) return FALSE;
    if (!g_wake) g_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!RunningLocked()) {
      finished = g_thread;
      ++g_generation;
      g_thread = CreateThread(nullptr, 0, &WatchThread,
                              reinterpret_cast<LPVOID>(static_cast<UINT_PTR>(g_generation)), 0,
                              nullptr);
    }
  }
  Join(finished);
  return TRUE;
}

extern "C" __declspec(dllexport) BOOL UninstallHookDll(DWORD pid) {
  HANDLE stopping = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // The process and whatever was followed through it.
    for (auto it = g_hooked.begin(); it != g_hooked.end();) {
      if (it->first == pid || it->second.origin == pid) {
        ForgetLocked(it++);
      } else {
        ++it;
      }
    }
    if (!g_hooked.empty()) return TRUE;
    stopping = g_thread;
    g_thread = nullptr;
    if (g_wake) SetEvent(g_wake);
  }
  Join(stopping);
  return TRUE;
}
