#include "SimpleReport.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "Log.h"
#include "LogCommon.h"
#include "ReportSender.h"
#include "UtilText.h"

namespace {

// One sender for every one-off report of the process, made for the report
// URL in force; it is never destroyed (its thread ends by itself when idle).
kvlog_detail::ReportSender* SharedSender(const kvlog_detail::ReportSettings& settings) {
  static std::mutex* lock = new std::mutex;
  static kvlog_detail::ReportSender* sender = nullptr;
  static std::wstring url;
  static bool use_get = false;
  std::lock_guard<std::mutex> hold(*lock);
  if (settings.url.empty()) return nullptr;
  if (!sender || url != settings.url || use_get != settings.use_get) {
    // A sender for an old URL is left to drain and idle out; never freed,
    // because its thread may still be using it.
    sender = new kvlog_detail::ReportSender(
        settings, [](int level, const std::wstring& text) { KVLOG(level, text); }, true);
    url = settings.url;
    use_get = settings.use_get;
  }
  return sender;
}

}  // namespace

SimpleReport::SimpleReport() = default;
SimpleReport::~SimpleReport() = default;

void SimpleReport::SetProductVer(const char* version) {
  try {
    version_ = version ? kvutil::NarrowToWide(version, strlen(version)) : std::wstring();
  } catch (...) {
  }
}

bool SimpleReport::ReportEventW(const wchar_t* key, const wchar_t* label) {
  try {
    if (!key || !*key) return false;
    std::vector<kvlog_detail::ReportField> fields = kvlog_detail::EventHeader();
    fields.push_back(kvlog_detail::TextField("session", L""));
    fields.push_back(kvlog_detail::TextField("key", key));
    fields.push_back(kvlog_detail::TextField("label", Log::MaskSecrets(label ? label : L"")));
    fields.push_back(kvlog_detail::TextField("version", version_));
    fields.push_back(kvlog_detail::TextField("via", L"simple"));
    kvlog_detail::ReportItem item = kvlog_detail::BuildReportItem(fields);
    bool ok = kvlog_detail::AppendReportLine(item.json);
    if (kvlog_detail::ReportSender* sender = SharedSender(kvlog_detail::GetReportSettings())) {
      sender->Enqueue(std::move(item));
      ok = true;
    }
    return ok;
  } catch (...) {
    return false;
  }
}

bool SimpleReport::ReportEventW(const std::wstring& key, const std::wstring& label) {
  return ReportEventW(key.c_str(), label.c_str());
}
