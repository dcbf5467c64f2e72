#pragma once
// Helpers shared by the log, the usage reports and the crash reporter.
// Private to KvBase.dll.
#include <windows.h>

#include <cstdint>
#include <string>

namespace kvlog_detail {

// The running program's file name without folder and extension ("TzGame").
std::wstring ExeBaseName();
// The folder (trailing backslash) of the module that holds this address.
std::wstring ModuleDirOf(const void* address);
// dir + relative made absolute and canonical (".\\" and "..\\" resolved).
std::wstring ResolveAgainst(const std::wstring& dir, const std::wstring& path);
bool IsAbsolutePath(const std::wstring& path);

// "yyyy-mm-dd hh:mm:ss.mmm" in local time.
std::wstring FormatLocalTime(const SYSTEMTIME& t);
// "yyyymmdd-hhmmss".
std::wstring FormatStamp(const SYSTEMTIME& t);

// Creates a folder and its parents. True when it exists afterwards.
bool CreateFolders(const std::wstring& dir);
// Deletes files in dir named prefix*suffix whose last write is older than
// days. days <= 0 keeps everything.
void RemoveOldFiles(const std::wstring& dir, const std::wstring& prefix, const std::wstring& suffix,
                    int days);

// What the [report] section of the log config says; the usage reporter reads
// it when it starts.
struct ReportSettings {
  std::wstring url;          // empty: local file only
  bool use_get = false;      // GET with the fields in the query, else POST of JSON lines
  int timeout_ms = 3000;     // per phase of one request
  int stop_timeout_ms = 3000;  // how long StopSync waits for the queue to drain
  int max_queue = 1000;      // events waiting for the network; older ones are dropped
};
ReportSettings GetReportSettings();
void SetReportSettings(const ReportSettings& settings);

// While the crash reporter runs its callback, locks are only tried for a
// moment: the crashed thread may hold one forever.
void SetCrashMode(bool on);
bool InCrashMode();

// A log line for the crash path: written only when the log's lock is free,
// so a thread that crashed while holding it can't deadlock the reporter.
void TryWriteLogLine(int level, const std::wstring& text);

// Closes a HANDLE on scope exit (INVALID_HANDLE_VALUE and null are skipped).
// Not KVBASE::KvHandle: that one logs a failed close, and the log's own
// file and the crash reporter's handles must never call back into the log.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE h = nullptr) : h_(h) {}
  ~ScopedHandle() { Reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ && h_ != INVALID_HANDLE_VALUE; }
  void Reset(HANDLE h = nullptr) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }
  HANDLE Release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }

 private:
  HANDLE h_;
};

}  // namespace kvlog_detail
