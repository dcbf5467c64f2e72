#pragma once
#include <windows.h>

#include <set>
#include <string>

namespace kvtest {

// A program started for a test. Every child is put in a job object with
// JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE, so whatever it starts ends when this
// object goes away, even when the test fails half way.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts exe with the given arguments (already quoted as needed). When
  // output_file is not empty, the child's stdout and stderr go there.
  // working_dir empty: the test's own. False when it could not start.
  bool Start(const std::wstring& exe, const std::wstring& args,
             const std::wstring& output_file = L"", const std::wstring& working_dir = L"");

  // Waits up to timeout_ms. True with the exit code when it ended.
  bool Wait(DWORD timeout_ms, DWORD* exit_code);
  bool IsRunning() const;
  // Ends the whole job at once.
  void Kill();
  DWORD pid() const { return pid_; }

 private:
  HANDLE job_ = nullptr;
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

// The folder of the running test binary, trailing backslash: every DLL and
// exe we build is there.
std::wstring BinDir();

// The ids of the threads of the running process, for tests that check that
// a shut-down leaves no thread of ours behind.
std::set<DWORD> ThreadsOfThisProcess();

}  // namespace kvtest
