#pragma once
#include <string>

#include "Log.h"
#include "TempDataRoot.h"

namespace kvtest {

// The base library's log in "<root>log\test.log" while the object lives
// (for lines written outside the framework's log dispatch, which
// DMLogDispatch's test sink can't see). One at a time per process.
class TestLogFile {
 public:
  explicit TestLogFile(const TempDataRoot& root) : root_(root) {
    Log::ResetForTesting();
    const std::wstring cfg = root_.Sub(L"kvlog.cfg");
    ok_ = WriteFileBytes(cfg, "[log]\r\nfile=test.log\r\n") && Log::InitLog(cfg.c_str());
  }
  ~TestLogFile() { Log::ResetForTesting(); }
  TestLogFile(const TestLogFile&) = delete;
  TestLogFile& operator=(const TestLogFile&) = delete;

  bool ok() const { return ok_; }
  // Closes the log and answers what it holds.
  std::string Text() {
    Log::UninitLog();
    return ReadFileBytes(root_.Sub(L"log\\test.log"));
  }

 private:
  const TempDataRoot& root_;
  bool ok_ = false;
};

}  // namespace kvtest
