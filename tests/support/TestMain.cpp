// main() of every test binary: runs a named child (see TestChild.h) or the tests.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "TestChild.h"
#include "gmock/gmock.h"

namespace kvtest {
namespace {

std::map<std::string, ChildMain>& Children() {
  static std::map<std::string, ChildMain> children;
  return children;
}

std::wstring& ChildArgs() {
  static std::wstring args;
  return args;
}

constexpr wchar_t kChildSwitch[] = L"--kv-child=";

// GoogleTest keeps a watcher thread for every thread that used its per-thread
// state (SCOPED_TRACE, EXPECT_CALL); the watcher waits for that thread to end.
// Ending the process from main would leave it blocked there, and Wine now and
// then crashes while it kills a blocked thread at process exit: the run then
// dies of SIGSEGV after every test passed. So the main thread ends first, its
// watcher finishes, and a hand-over thread ends the process with main's code.
struct ExitHandOver {
  HANDLE main_thread;
  int code;
};

// The threads started in this program's own image (the watchers, and test
// helpers that a test left running) other than the caller.
std::vector<HANDLE> OpenProgramThreads() {
  std::vector<HANDLE> threads;
  using QueryFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  auto query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  const auto base = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
  const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const BYTE* end = base + nt->OptionalHeader.SizeOfImage;
  if (!query) return threads;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return threads;
  THREADENTRY32 te = {};
  te.dwSize = sizeof(te);
  for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
    if (te.th32OwnerProcessID != GetCurrentProcessId() || te.th32ThreadID == GetCurrentThreadId()) continue;
    HANDLE t = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, te.th32ThreadID);
    if (!t) continue;
    const BYTE* start = nullptr;
    constexpr int kThreadQuerySetWin32StartAddress = 9;
    if (query(t, kThreadQuerySetWin32StartAddress, &start, sizeof(start), nullptr) == 0 && start >= base &&
        start < end) {
      threads.push_back(t);
    } else {
      CloseHandle(t);
    }
  }
  CloseHandle(snap);
  return threads;
}

DWORD WINAPI FinishProcess(void* param) {
  const ExitHandOver hand_over = *static_cast<ExitHandOver*>(param);
  delete static_cast<ExitHandOver*>(param);
  // Both waits are bounded: a thread that does not end is left to ExitProcess.
  WaitForSingleObject(hand_over.main_thread, 10000);
  CloseHandle(hand_over.main_thread);
  std::vector<HANDLE> threads = OpenProgramThreads();
  const ULONGLONG deadline = GetTickCount64() + 2000;
  for (HANDLE t : threads) {
    const ULONGLONG now = GetTickCount64();
    WaitForSingleObject(t, now < deadline ? static_cast<DWORD>(deadline - now) : 0);
    CloseHandle(t);
  }
  exit(hand_over.code);
}

// Ends the process with code once the main thread (the caller) has ended.
// Answers only when the hand-over thread could not be started.
int EndAfterMainThread(int code) {
  fflush(stdout);
  fflush(stderr);
  HANDLE self = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, SYNCHRONIZE, FALSE,
                       0)) {
    return code;
  }
  auto* hand_over = new ExitHandOver{self, code};
  HANDLE finisher = CreateThread(nullptr, 0, &FinishProcess, hand_over, 0, nullptr);
  if (!finisher) {
    delete hand_over;
    CloseHandle(self);
    return code;
  }
  CloseHandle(finisher);
  ExitThread(static_cast<DWORD>(code));
}

}  // namespace

bool RegisterChild(const char* name, ChildMain fn) {
  Children()[name] = fn;
  return true;
}

const std::wstring& GetChildArgs() { return ChildArgs(); }

int LiveProgramThreads() {
  std::vector<HANDLE> threads = OpenProgramThreads();
  int live = 0;
  for (HANDLE t : threads) {
    if (WaitForSingleObject(t, 0) == WAIT_TIMEOUT) ++live;
    CloseHandle(t);
  }
  return live;
}

bool StartTestChild(ChildProcess& process, const std::wstring& name, const std::wstring& args,
                    const std::wstring& output_file) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring a = kChildSwitch + name;
  if (!args.empty()) a += L" " + args;
  return process.Start(self, a, output_file);
}

}  // namespace kvtest

int main(int argc, char** argv) {
  int wargc = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
  if (wargv && wargc >= 2 && wcsncmp(wargv[1], kvtest::kChildSwitch, 11) == 0) {
    std::wstring wname = wargv[1] + 11;
    std::string name(wname.begin(), wname.end());
    // Everything after the switch, as one string.
    const wchar_t* cmd = GetCommandLineW();
    const wchar_t* at = wcsstr(cmd, kvtest::kChildSwitch);
    at = at ? wcschr(at, L' ') : nullptr;
    kvtest::ChildArgs() = at ? at + 1 : L"";
    LocalFree(wargv);
    auto it = kvtest::Children().find(name);
    if (it == kvtest::Children().end()) return 99;
    return it->second();
  }
  if (wargv) LocalFree(wargv);
  testing::InitGoogleMock(&argc, argv);
  return kvtest::EndAfterMainThread(RUN_ALL_TESTS());
}
