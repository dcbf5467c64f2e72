#pragma once
#include <string>

#include "KvBaseDef.h"

// The crash reporter. InitDumpReport installs a process-wide unhandled-
// exception filter (and a std::terminate handler, so an uncaught C++ throw
// is reported too). On a crash it writes, under the data root,
//
//   <root>\dump\<name>_<yyyymmdd-hhmmss>_<pid>\<name>.dmp   (MiniDumpWriteDump)
//   <root>\dump\<name>_<yyyymmdd-hhmmss>_<pid>\report.txt   (properties)
//   <root>\dump\<name>_<yyyymmdd-hhmmss>_<pid>\files\...    (attached files, the log's tail)
//
// then runs the callback and lets the process end with the exception code.
// <name> is what SetLog gave, else the program's name. The newest ten
// reports are kept. report.txt's format is in the folder's README.
//
// The dump is written by a thread the reporter starts in InitDumpReport, so
// a crash with no stack left (a stack overflow) is still reported; the
// callback runs on that thread too, with the crashed thread stopped. Locks
// the crashed thread may hold are only tried for a moment while reporting.
//
// One reporter is active per process: the last one initialised. Its
// methods are callable from any thread.
class KVBASE_API DumpReport {
 public:
  using CrashCallback = void (*)();

  DumpReport();
  // Uninstalls the filter when this reporter is the active one.
  ~DumpReport();
  DumpReport(const DumpReport&) = delete;
  DumpReport& operator=(const DumpReport&) = delete;

  // version goes into report.txt; dump_level picks the dump's detail:
  // 0 stacks and modules only, 1 also data segments, handles and memory that
  // the stacks point to, 2 the full memory. False when the filter could not
  // be armed (no reporting thread).
  bool InitDumpReport(const wchar_t* version, int dump_level);
  // The name of the module the report is for ("Korvane"); it names the
  // report, and the tail of this process's log goes with it.
  void SetLog(const wchar_t* name);
  // A named text for report.txt; a second call with the same name replaces
  // the value. Values pass through Log::MaskSecrets.
  void SetProperty(const wchar_t* name, const wchar_t* value);
  void SetProperty(const std::wstring& name, const std::wstring& value);
  // Runs after the dump is written (not during shut-down, see below).
  void SetCallback(CrashCallback callback);
  // A file copied into the report (at most 16 files, 4 MiB each); the
  // same path twice is one file. The file is read at crash time.
  void AddReportFile(const wchar_t* path);
  void AddReportFile(const std::wstring& path);
  // From now on the process is shutting down: a crash is still dumped, and
  // report.txt says phase=exit, but the callback is not run, because the
  // objects it would reach are being torn down.
  void AddExitExceptionHandle();
  // Whether AddExitExceptionHandle has been called.
  bool IsExitPhase() const;

  // <root>\dump\ as it is now.
  static std::wstring GetDumpFolder();

 private:
  struct Impl;
  Impl* impl_;
};
