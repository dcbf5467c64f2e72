#pragma once
// The keys of "GSEVT_CONFIGFILEUPDATED" in firing order. The refresh fires
// them on its own thread, so reading is callable from any thread.
#include <mutex>
#include <string>
#include <vector>

#include "Bundle.h"
#include "EventGlobal.h"

namespace coretest {

class ConfigUpdateRecorder {
 public:
  ConfigUpdateRecorder() {
    EventGlobal::connectEvent("GSEVT_CONFIGFILEUPDATED", this, &ConfigUpdateRecorder::On);
  }
  ~ConfigUpdateRecorder() { EventGlobal::removeEventIfThis(this); }
  ConfigUpdateRecorder(const ConfigUpdateRecorder&) = delete;
  ConfigUpdateRecorder& operator=(const ConfigUpdateRecorder&) = delete;

  bool On(EventSender*, Bundle& data) {
    std::lock_guard<std::mutex> lock(mutex_);
    keys_.push_back(data.getStringW(L"configfile_key"));
    return true;
  }
  std::vector<std::wstring> keys() {
    std::lock_guard<std::mutex> lock(mutex_);
    return keys_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::wstring> keys_;
};

}  // namespace coretest
