#pragma once
// Helpers of the state page-function tests: the lines written to the
// debugger output, and the usage reports of this process's local report
// file.
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "DebugHelper.h"
#include "JSObject.h"
#include "MxrDataReport.h"
#include "TempDataRoot.h"

namespace jsstatetest {

// The debugger-output lines while it lives (one at a time).
class DebugLines {
 public:
  DebugLines() {
    std::lock_guard<std::mutex> hold(Lock());
    Lines().clear();
    DebugHelper::SetOutputHookForTesting(&Hook);
  }
  ~DebugLines() { DebugHelper::SetOutputHookForTesting(nullptr); }
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;

  std::vector<std::wstring> lines() const {
    std::lock_guard<std::mutex> hold(Lock());
    return Lines();
  }
  void clear() {
    std::lock_guard<std::mutex> hold(Lock());
    Lines().clear();
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<std::wstring>& Lines() {
    static std::vector<std::wstring> lines;
    return lines;
  }
  static void Hook(const std::wstring& line) {
    std::lock_guard<std::mutex> hold(Lock());
    Lines().push_back(line);
  }
};

// One line of the local report file.
struct Report {
  std::wstring key;
  std::wstring label;
  bool has_value = false;
  unsigned long long value = 0;
};

// The reports with this key, in file order.
inline std::vector<Report> ReportsWithKey(const std::wstring& key) {
  std::vector<Report> found;
  std::istringstream lines(kvtest::ReadFileBytes(MxrDataReport::GetLocalReportFile()));
  std::string line;
  while (std::getline(lines, line)) {
    JSObject doc;
    if (line.empty() || !doc.jsonParse(line)) continue;
    if (doc["key"].toStringW() != key) continue;
    Report r;
    r.key = key;
    r.label = doc["label"].toStringW();
    r.has_value = doc["value"].isValid();
    r.value = doc["value"].toUInt64();
    found.push_back(r);
  }
  return found;
}

}  // namespace jsstatetest
