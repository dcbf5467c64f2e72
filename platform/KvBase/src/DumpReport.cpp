/*
 * Writes a crash report folder holding a minidump, attached files, the tail of the log and a
 * report.txt. InitDumpReport starts a waiting thread and installs the unhandled-exception filter
 * and terminate handler. On a crash the filter stores the exception pointers, signals that thread
 * and waits while WriteReport does the work on a healthy stack. The setters fill in settings under
 * a lock, and WriteReport copies them before use. Global state names the active reporter and lets
 * just the first crash in the process be reported.
 */
#include "DumpReport.h"

#include <windows.h>
#include <dbghelp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwchar>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "DataRoot.h"
#include "Log.h"
#include "LogCommon.h"
#include "UtilText.h"

using kvlog_detail::ScopedHandle;

namespace {

constexpr size_t kMaxFiles = 16;
// A cap for each attachment; a longer file is cut to its first 4 MB, while the log keeps its last
// 1 MB.
constexpr DWORD kMaxFileBytes = 4 * 1024 * 1024;
constexpr DWORD kLogTailBytes = 1024 * 1024;
constexpr size_t kKeepReports = 10;
// How long a crashed thread waits for the reporting thread. Long enough for
// a full-memory dump; short enough that a hung report still lets the
// process end.
constexpr DWORD kReportWaitMs = 60000;
// The code reported for std::terminate (an uncaught C++ throw).
constexpr DWORD kTerminateCode = 0xE0000003;

struct Crash {
  // Borrowed from the exception filter's call on the crashed thread, which is why that thread
  // waits while the report is written.
  EXCEPTION_POINTERS* pointers = nullptr;
  DWORD thread_id = 0;
};

// Everything the reporter owns; DumpReport::Impl is this.
struct DumpCore {
  std::timed_mutex lock;  // guards the settings below
  std::wstring version;
  int dump_level = 1;
  std::wstring name;
  std::vector<std::pair<std::wstring, std::wstring>> properties;
  std::vector<std::wstring> files;
  DumpReport::CrashCallback callback = nullptr;
  // Atomic and outside the lock, so WriteReport can read it even when the settings can't be
  // locked.
  std::atomic<bool> exit_phase{false};

  // The reporting thread and its hand-over.
  ScopedHandle thread;
  // Lets ReportCrash recognise a crash inside the report itself.
  DWORD thread_id = 0;
  ScopedHandle crash_event;
  ScopedHandle done_event;
  ScopedHandle quit_event;
  Crash crash;
  // Set once the events and the thread exist; the destructor undoes the handlers and stops the
  // thread only when it is set.
  bool armed = false;
  LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;
  std::terminate_handler previous_terminate = nullptr;

  void WriteReport(const Crash& crash);
};

}  // namespace

struct DumpReport::Impl : DumpCore {};

namespace {

// The reporter that the filter and the terminate handler use, as neither can be passed an object.
// Null means crashes go on to the system's handling.
std::atomic<DumpCore*> g_active{nullptr};
// Set by the first crash and not cleared afterwards, so one process makes at most one report.
std::atomic<bool> g_handling{false};

std::wstring Hex(unsigned long long v, int digits) {
  wchar_t buf[32];
  // The width is a minimum: Hex(5, 8) gives 0x00000005, and a longer 64-bit address keeps all its
  // digits.
  swprintf(buf, 32, L"0x%0*llX", digits, v);
  return buf;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
  DWORD written = 0;
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// Copies at most max_bytes of a file (the last ones when tail), reading it
// with full sharing so a file that is open for writing (the log) copies too.
bool CopyShared(const std::wstring& from, const std::wstring& to, DWORD max_bytes, bool tail) {
  ScopedHandle in(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in.valid()) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(in.get(), &size)) return false;
  // A 3 MB log with a 1 MB limit is read from offset 2 MB; a file within the limit is copied from
  // its start.
  if (tail && size.QuadPart > max_bytes) {
    LARGE_INTEGER at;
    at.QuadPart = size.QuadPart - max_bytes;
    SetFilePointerEx(in.get(), at, nullptr, FILE_BEGIN);
  }
  ScopedHandle out(CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) return false;
  char buf[64 * 1024];
  DWORD left = max_bytes;
  while (left > 0) {
    DWORD got = 0;
    // The size is capped by what is left, so a log that grows during the copy can't pass
    // max_bytes. End of file or a read error ends the loop, and what was copied is kept.
    if (!ReadFile(in.get(), buf, std::min<DWORD>(sizeof(buf), left), &got, nullptr) || got == 0) break;
    DWORD written = 0;
    if (!WriteFile(out.get(), buf, got, &written, nullptr)) return false;
    left -= got;
  }
  return true;
}

std::wstring FileNameOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The folder must end with a backslash, because names are appended to it directly. Contents go
// first, since RemoveDirectoryW removes only empty folders; the result tells whether the folder
// itself went.
bool RemoveFolderTree(const std::wstring& folder) {
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW((folder + L"*").c_str(), &fd);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = fd.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + name;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveFolderTree(path + L"\\");
      } else {
        // DeleteFileW refuses read-only files, so the attribute is cleared first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &fd));
    FindClose(find);
  }
  return RemoveDirectoryW(folder.c_str()) != 0;
}

// Keeps the newest kKeepReports report folders.
void PruneReports(const std::wstring& dump_dir) {
  std::vector<std::pair<unsigned long long, std::wstring>> folders;
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW((dump_dir + L"*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = fd.cFileName;
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == L"." || name == L"..") continue;
    ULARGE_INTEGER t;
    // The two halves form one 64-bit creation time that sorts as a number.
    t.LowPart = fd.ftCreationTime.dwLowDateTime;
    t.HighPart = fd.ftCreationTime.dwHighDateTime;
    folders.emplace_back(t.QuadPart, name);
  } while (FindNextFileW(find, &fd));
  FindClose(find);
  if (folders.size() <= kKeepReports) return;
  std::sort(folders.begin(), folders.end());
  // Sorted oldest first, so with 13 folders this removes indexes 0 to 2 and leaves the newest 10.
  for (size_t i = 0; i + kKeepReports < folders.size(); ++i) RemoveFolderTree(dump_dir + folders[i].second + L"\\");
}

// Level 0 gives the smallest dump and 2 the full memory; other values get the middle set, which
// includes data segments and indirectly referenced memory.
MINIDUMP_TYPE DumpType(int level) {
  switch (level) {
    case 0:
      return MiniDumpNormal;
    case 2:
      return static_cast<MINIDUMP_TYPE>(MiniDumpWithFullMemory | MiniDumpWithHandleData |
                                        MiniDumpWithUnloadedModules | MiniDumpWithThreadInfo);
    default:
      return static_cast<MINIDUMP_TYPE>(MiniDumpWithDataSegs | MiniDumpWithHandleData |
                                        MiniDumpWithIndirectlyReferencedMemory | MiniDumpWithUnloadedModules |
                                        MiniDumpWithThreadInfo);
  }
}

// Hands the crash to the reporting thread and waits for it. Runs on the
// crashed thread, which may have almost no stack left: it does no more
// than it must.
void ReportCrash(DumpCore* impl, EXCEPTION_POINTERS* pointers) {
  if (GetCurrentThreadId() == impl->thread_id) return;  // the report itself crashed
  // The exchange lets exactly one thread through, even when several crash at once.
  if (g_handling.exchange(true)) {
    // Another thread crashed first: let its report finish before this one
    // takes the process down.
    WaitForSingleObject(impl->done_event.get(), kReportWaitMs);
    return;
  }
  // Both fields must be written before crash_event is set, as the reporting thread reads them once
  // it wakes. The id is taken here because the dump must name the crashed thread, not the one
  // writing it.
  impl->crash.pointers = pointers;
  impl->crash.thread_id = GetCurrentThreadId();
  // A zero wait that times out means the reporting thread is still alive and can take the crash.
  if (impl->thread.valid() && WaitForSingleObject(impl->thread.get(), 0) == WAIT_TIMEOUT) {
    SetEvent(impl->crash_event.get());
    WaitForSingleObject(impl->done_event.get(), kReportWaitMs);
  } else {
    impl->WriteReport(impl->crash);  // the reporting thread is gone; do it here
  }
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers) {
  DumpCore* impl = g_active.load();
  if (!impl) return EXCEPTION_CONTINUE_SEARCH;
  ReportCrash(impl, pointers);
  return EXCEPTION_EXECUTE_HANDLER;  // the process ends with the exception code
}

// std::terminate (a throw nothing catches, a joinable std::thread destroyed,
// ...) becomes an exception of our own code, so the unhandled-exception
// filter reports it with the real context of this thread; the process then
// ends with that code (3 in its low byte).
void OnTerminate() {
  if (g_active.load()) RaiseException(kTerminateCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  // Reached directly when no reporter is active; a terminate handler must not return.
  TerminateProcess(GetCurrentProcess(), 3);
}

DWORD WINAPI ReportThread(void* param) {
  auto* impl = static_cast<DumpCore*>(param);
  // When both events are set the lower index wins, so a crash is reported even if shutdown has
  // been asked for. The thread serves one crash or one quit request and then ends.
  HANDLE waits[2] = {impl->crash_event.get(), impl->quit_event.get()};
  if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
    impl->WriteReport(impl->crash);
    SetEvent(impl->done_event.get());
  }
  return 0;
}

}  // namespace

// Normally runs on the reporting thread, or on the crashed thread when that one is gone. The parts
// are written in order of worth, and a failed step does not stop the later ones, so a report may
// be partial.
void DumpCore::WriteReport(const Crash& c) {
  kvlog_detail::SetCrashMode(true);
  SYSTEMTIME now;
  GetLocalTime(&now);

  // A copy of the settings, if the crashed thread isn't holding them.
  std::wstring ver, report_name;
  int level = 1;
  std::vector<std::pair<std::wstring, std::wstring>> props;
  std::vector<std::wstring> attach;
  DumpReport::CrashCallback cb = nullptr;
  bool have_settings = false;
  // The crashed thread may hold this lock and, stuck in the filter, will not release it. After a
  // second the report goes on with level 1, the executable's name and no attachments, and notes
  // settings=unavailable.
  if (lock.try_lock_for(std::chrono::milliseconds(1000))) {
    try {
      ver = version;
      report_name = name;
      level = dump_level;
      props = properties;
      attach = files;
      cb = callback;
      have_settings = true;
    } catch (...) {
    }
    lock.unlock();
  }
  const bool exiting = exit_phase.load();
  if (report_name.empty()) report_name = kvlog_detail::ExeBaseName();

  const std::wstring dump_dir = KVBASE::GetDataRoot() + L"dump\\";
  // For the name app and process 1234 this gives app_, the time stamp, _1234, and then _exit if
  // shutdown had begun. The process id keeps apart two instances that crash at the same moment.
  const std::wstring folder = dump_dir + report_name + L"_" + kvlog_detail::FormatStamp(now) + L"_" +
                              std::to_wstring(GetCurrentProcessId()) + (exiting ? L"_exit" : L"") + L"\\";
  kvlog_detail::CreateFolders(folder);

  // The dump first: it matters most.
  const std::wstring dump_path = folder + report_name + L".dmp";
  unsigned long long dump_size = 0;
  DWORD dump_error = 0;
  {
    ScopedHandle file(CreateFileW(dump_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid()) {
      MINIDUMP_EXCEPTION_INFORMATION info = {};
      info.ThreadId = c.thread_id;
      info.ExceptionPointers = c.pointers;
      // FALSE because the exception pointers are addresses in this same process.
      info.ClientPointers = FALSE;
      MINIDUMP_EXCEPTION_INFORMATION* info_ptr = c.pointers ? &info : nullptr;
      BOOL ok = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file.get(), DumpType(level), info_ptr,
                                  nullptr, nullptr);
      if (!ok && level != 0) {
        // Not every dbghelp takes every detail flag; a plain dump is still worth having.
        SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);
        SetEndOfFile(file.get());
        ok = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file.get(), MiniDumpNormal, info_ptr,
                               nullptr, nullptr);
      }
      // Describes the last attempt, so a successful fallback leaves no dump_error line in the
      // report.
      if (!ok) dump_error = GetLastError();
      LARGE_INTEGER size;
      if (GetFileSizeEx(file.get(), &size)) dump_size = static_cast<unsigned long long>(size.QuadPart);
    } else {
      dump_error = GetLastError();
    }
  }

  // The attachments, and the tail of the log.
  std::vector<std::wstring> copied;
  if (!attach.empty() || !Log::GetLogFilePath().empty()) {
    const std::wstring files_dir = folder + L"files\\";
    kvlog_detail::CreateFolders(files_dir);
    std::vector<std::wstring> used;
    for (size_t i = 0; i < attach.size(); ++i) {
      std::wstring base = FileNameOf(attach[i]);
      std::wstring target = base;
      // Attachments from different folders may share a name: three files called a.txt become
      // a.txt, 2_a.txt and 3_a.txt.
      for (int n = 2; std::find(used.begin(), used.end(), target) != used.end(); ++n) {
        target = std::to_wstring(n) + L"_" + base;
      }
      // The name stays reserved even if the copy fails; only files really copied are listed in the
      // report.
      used.push_back(target);
      if (CopyShared(attach[i], files_dir + target, kMaxFileBytes, false)) copied.push_back(L"files\\" + target);
    }
    std::wstring log = Log::GetLogFilePath();
    if (!log.empty() && CopyShared(log, files_dir + FileNameOf(log), kLogTailBytes, true)) {
      copied.push_back(L"files\\" + FileNameOf(log));
    }
  }

  // report.txt
  const DWORD code = c.pointers && c.pointers->ExceptionRecord ? c.pointers->ExceptionRecord->ExceptionCode : 0;
  const void* address = c.pointers && c.pointers->ExceptionRecord ? c.pointers->ExceptionRecord->ExceptionAddress
                                                                  : nullptr;
  std::wstring text;
  text += L"name=" + report_name + L"\r\n";
  text += L"version=" + ver + L"\r\n";
  text += L"exe=" + kvlog_detail::ExeBaseName() + L"\r\n";
  text += L"pid=" + std::to_wstring(GetCurrentProcessId()) + L"\r\n";
  text += L"thread=" + std::to_wstring(c.thread_id) + L"\r\n";
  text += L"time=" + kvlog_detail::FormatLocalTime(now) + L"\r\n";
  text += L"code=" + Hex(code, 8) + L"\r\n";
  text += L"address=" + Hex(reinterpret_cast<uintptr_t>(address), 8) + L"\r\n";
  text += std::wstring(L"phase=") + (exiting ? L"exit" : L"running") + L"\r\n";
  text += L"dump=" + report_name + L".dmp\r\n";
  text += L"dump_size=" + std::to_wstring(dump_size) + L"\r\n";
  if (dump_error) text += L"dump_error=" + std::to_wstring(dump_error) + L"\r\n";
  if (!have_settings) text += L"settings=unavailable\r\n";
  text += L"[properties]\r\n";
  // Name and value are joined before masking, so the masker sees the whole line.
  for (const auto& p : props) text += Log::MaskSecrets(p.first + L"=" + p.second) + L"\r\n";
  text += L"[files]\r\n";
  for (const auto& f : copied) text += f + L"\r\n";
  const std::wstring report_path = folder + L"report.txt";
  // Kept open to the end so the callback's outcome can be appended; others may read it meanwhile.
  ScopedHandle report(CreateFileW(report_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (report.valid()) WriteAll(report.get(), kvutil::WideToUtf8(text));

  // Written after the log tail was copied, so this line is not in the report's own copy of the
  // log.
  kvlog_detail::TryWriteLogLine(Log::LEVEL_ERROR, L"[dump] crash " + Hex(code, 8) + L" at " +
                                                      Hex(reinterpret_cast<uintptr_t>(address), 8) + L"; report in " +
                                                      folder);

  // Runs last because it is outside code in a broken process: by now the dump and report are
  // written. If it crashes, ReportCrash sees the reporting thread's id and returns at once. It is
  // skipped during shutdown.
  if (!exiting && cb) {
    try {
      cb();
      if (report.valid()) WriteAll(report.get(), "callback=done\r\n");
    } catch (...) {
      if (report.valid()) WriteAll(report.get(), "callback=threw\r\n");
    }
  }
  if (report.valid()) FlushFileBuffers(report.get());
}

DumpReport::DumpReport() : impl_(nullptr) {
  try {
    // If allocation fails, impl_ stays null, and the methods that use it then do nothing or return
    // false.
    impl_ = new Impl;
  } catch (...) {
    impl_ = nullptr;
  }
}

DumpReport::~DumpReport() {
  if (!impl_) return;
  Impl* self = impl_;
  if (self->armed) {
    DumpCore* expected = self;
    // The handlers are restored only if this object is still the active one; a reporter armed
    // later keeps its own. Clearing g_active first makes CrashFilter pass on a crash that arrives
    // before the filter is replaced.
    if (g_active.compare_exchange_strong(expected, nullptr)) {
      SetUnhandledExceptionFilter(self->previous_filter);
      std::set_terminate(self->previous_terminate);
    }
    SetEvent(self->quit_event.get());
    // A report under way (another thread crashing now) is let finish.
    WaitForSingleObject(self->thread.get(), g_handling.load() ? kReportWaitMs : 5000);
  }
  delete self;
  impl_ = nullptr;
}

bool DumpReport::InitDumpReport(const wchar_t* version, int dump_level) {
  if (!impl_) return false;
  try {
    {
      std::lock_guard<std::timed_mutex> hold(impl_->lock);
      impl_->version = version ? version : L"";
      // Clamped to 0..2: -1 becomes 0 and 7 becomes 2.
      impl_->dump_level = dump_level < 0 ? 0 : (dump_level > 2 ? 2 : dump_level);
    }
    // A later call only updates the version and level and prunes again; the thread and handlers
    // are set up once.
    if (!impl_->armed) {
      // Auto-reset, for the single reporting thread. done_event is manual-reset because several
      // crashed threads may wait on it, and one signal must release them all.
      impl_->crash_event.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
      impl_->done_event.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
      impl_->quit_event.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
      if (!impl_->crash_event.valid() || !impl_->done_event.valid() || !impl_->quit_event.valid()) return false;
      // A generous stack: the report runs here, not on the crashed thread.
      impl_->thread.Reset(CreateThread(nullptr, 256 * 1024, &ReportThread, static_cast<DumpCore*>(impl_), 0, &impl_->thread_id));
      if (!impl_->thread.valid()) {
        KVLOG(Log::LEVEL_ERROR, L"[dump] can't start the reporting thread; crashes won't be reported");
        return false;
      }
      impl_->armed = true;
      // Published before the handlers go in, so a crash right after installation finds the
      // reporter.
      g_active.store(impl_);
      impl_->previous_filter = SetUnhandledExceptionFilter(&CrashFilter);
      impl_->previous_terminate = std::set_terminate(&OnTerminate);
    }
    const std::wstring dump_dir = GetDumpFolder();
    // Old reports are cleared here, at start-up, and not in WriteReport, where a crashed process
    // should do as little as possible.
    PruneReports(dump_dir);
    KVLOG(Log::LEVEL_INFO, L"[dump] armed; reports go to " + dump_dir);
    return true;
  } catch (...) {
    return false;
  }
}

void DumpReport::SetLog(const wchar_t* name) {
  if (!impl_) return;
  try {
    std::wstring clean = name ? name : L"";
    // It becomes part of a folder name.
    for (auto& ch : clean) {
      // Control characters and those Windows forbids in file names become underscores: "my:app?"
      // turns into "my_app_".
      if (ch < 0x20 || wcschr(L"\\/:*?\"<>|", ch)) ch = L'_';
    }
    // Locked only after the text is prepared, which keeps the hold short; WriteReport gives up on
    // the lock after a second.
    std::lock_guard<std::timed_mutex> hold(impl_->lock);
    impl_->name = clean;
  } catch (...) {
  }
}

void DumpReport::SetProperty(const wchar_t* name, const wchar_t* value) {
  if (!impl_ || !name || !*name) return;
  try {
    std::wstring n = name;
    std::wstring v = value ? value : L"";
    // One property is one line of report.txt.
    for (auto& ch : n) {
      // The name also loses '=', which separates it from the value on the line: "a=b" becomes
      // "a_b". A value may keep its own.
      if (ch == L'\r' || ch == L'\n' || ch == L'=') ch = L'_';
    }
    for (auto& ch : v) {
      if (ch == L'\r' || ch == L'\n') ch = L' ';
    }
    std::lock_guard<std::timed_mutex> hold(impl_->lock);
    // Compared after cleaning and with case. A repeated name replaces the value and keeps its
    // place in the report.
    for (auto& p : impl_->properties) {
      if (p.first == n) {
        p.second = v;
        return;
      }
    }
    impl_->properties.emplace_back(n, v);
  } catch (...) {
  }
}

void DumpReport::SetProperty(const std::wstring& name, const std::wstring& value) {
  SetProperty(name.c_str(), value.c_str());
}

void DumpReport::SetCallback(CrashCallback callback) {
  if (!impl_) return;
  std::lock_guard<std::timed_mutex> hold(impl_->lock);
  impl_->callback = callback;
}

void DumpReport::AddReportFile(const wchar_t* path) {
  if (!impl_ || !path || !*path) return;
  try {
    std::wstring p = path;
    std::lock_guard<std::timed_mutex> hold(impl_->lock);
    for (const auto& f : impl_->files) {
      // Paths differing only in case count as the same file, as Windows file names normally ignore
      // case.
      if (_wcsicmp(f.c_str(), p.c_str()) == 0) return;
    }
    // Once 16 files are listed, further ones are dropped without notice.
    if (impl_->files.size() >= kMaxFiles) return;
    impl_->files.push_back(p);
  } catch (...) {
  }
}

void DumpReport::AddReportFile(const std::wstring& path) { AddReportFile(path.c_str()); }

// Marks the start of shutdown, with no way back. Later crashes are still reported, but with an
// _exit folder suffix, phase=exit and no callback.
void DumpReport::AddExitExceptionHandle() {
  if (!impl_) return;
  impl_->exit_phase.store(true);
}

bool DumpReport::IsExitPhase() const { return impl_ && impl_->exit_phase.load(); }

std::wstring DumpReport::GetDumpFolder() {
  try {
    // Must match the path WriteReport builds, or pruning would look in the wrong place.
    // PruneReports relies on the trailing backslash.
    return KVBASE::GetDataRoot() + L"dump\\";
  } catch (...) {
    return std::wstring();
  }
}
