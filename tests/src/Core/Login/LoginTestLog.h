#pragma once
// The log of a login test, at the debug level, in the test's own data root,
// so a test can read back what was logged (and what was not).
#include <string>

#include "Log.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"

namespace logintest {

class TestLog {
 public:
  // Starts logging into <root>\log\test.log.
  void Start(const kvtest::TempDataRoot& root) {
    root_ = root.path();
    Log::ResetForTesting();
    const std::wstring cfg = root.Sub(L"kvlog.cfg");
    ASSERT_TRUE(kvtest::WriteFileBytes(cfg, "[log]\r\nlevel=1\r\nfile=test.log\r\ndebugger=0\r\n"));
    ASSERT_TRUE(Log::InitLog(cfg.c_str()));
  }
  // Closes the log and answers its text.
  std::string Text() {
    Log::UninitLog();
    return kvtest::ReadFileBytes(root_ + L"log\\test.log");
  }
  ~TestLog() { Log::ResetForTesting(); }

 private:
  std::wstring root_;
};

}  // namespace logintest
