#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DMLogDispatch.h"

namespace coretest {

// The fixtures folder copied beside the test binary, with a trailing
// backslash.
inline std::wstring Fixtures() { return kvtest::BinDir() + L"CoreFixtures\\"; }

// The framework's log lines while a test runs (from any thread).
class LogLines {
 public:
  LogLines() {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().clear();
    DM::DMLogDispatch::SetSinkForTesting(&LogLines::Sink);
  }
  ~LogLines() { DM::DMLogDispatch::SetSinkForTesting(nullptr); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  bool Has(const std::wstring& part) const { return Count(part) > 0; }
  // How many lines hold part.
  int Count(const std::wstring& part) const {
    std::lock_guard<std::mutex> lock(Mutex());
    int n = 0;
    for (const std::wstring& line : Lines()) {
      if (line.find(part) != std::wstring::npos) ++n;
    }
    return n;
  }
  std::wstring All() const {
    std::lock_guard<std::mutex> lock(Mutex());
    std::wstring all;
    for (const std::wstring& line : Lines()) all += line + L"\n";
    return all;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::wstring>& Lines() {
    static std::vector<std::wstring> lines;
    return lines;
  }
  static void Sink(int, const std::wstring&, const std::wstring&, int, const std::wstring& text) {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().push_back(text);
  }
};

}  // namespace coretest
