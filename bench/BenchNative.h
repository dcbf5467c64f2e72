#pragma once
// Native reference programs (7zz, cp, curl, md5sum) run for a benchmark by
// scripts/bench, in the same rounds as the benchmark's own runs: Wine can
// start a Linux program but not wait for it. For each "<n>.req" file in
// KV_BENCH_NATIVE naming a job, scripts/bench runs the job and writes
// "<exit code> <seconds>" to "<n>.done".
#include <windows.h>

#include <cstdio>
#include <string>

#include "TempDataRoot.h"

namespace kvbench {

inline std::wstring Env(const wchar_t* name) {
  wchar_t buf[4096];
  DWORD n = GetEnvironmentVariableW(name, buf, 4096);
  return (n > 0 && n < 4096) ? std::wstring(buf, n) : std::wstring();
}

class NativeJobs {
 public:
  NativeJobs() : folder_(Env(L"KV_BENCH_NATIVE")) {
    if (!folder_.empty() && folder_.back() != L'\\') folder_ += L'\\';
  }
  bool usable() const { return !folder_.empty(); }

  // One job, waited for (two minutes at most); false when it failed or no
  // answer came. seconds (when given) gets its time.
  bool Ask(const std::string& job, double* seconds) {
    if (!usable()) return false;
    const std::wstring base = folder_ + std::to_wstring(next_++);
    const std::wstring req = base + L".req", done = base + L".done", tmp = base + L".tmp";
    if (!kvtest::WriteFileBytes(tmp, job) || !MoveFileW(tmp.c_str(), req.c_str())) return false;
    for (int waited = 0; waited < 120000; waited += 10) {
      if (GetFileAttributesW(done.c_str()) != INVALID_FILE_ATTRIBUTES) {
        int code = 1;
        double t = 0;
        bool parsed = std::sscanf(kvtest::ReadFileBytes(done).c_str(), "%d %lf", &code, &t) == 2;
        DeleteFileW(done.c_str());
        if (seconds) *seconds = t;
        return parsed && code == 0;
      }
      Sleep(10);
    }
    return false;
  }

 private:
  std::wstring folder_;
  int next_ = 0;
};

}  // namespace kvbench
