#pragma once
// Sends usage events to a report URL on a background thread of its own.
// Private to KvBase.dll.
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpExchange.h"
#include "LogCommon.h"

namespace kvlog_detail {

// One event in both of its wire forms.
struct ReportItem {
  std::string json;   // one JSON object, UTF-8, no line break
  std::string query;  // the same fields as name=value&..., URL-encoded UTF-8
};

// The queue is bounded (the oldest events go first when it is full),
// every request has a time-out per step, and Stop cancels the request in
// flight once its own time is up, so nothing here can grow or hang without
// limit. POST sends up to kMaxBatch events per request as JSON lines; GET
// sends one request per event with the fields in the query.
//
// Enqueue and Stop are callable from any thread; the sending runs on the
// sender's own thread, which starts with the first event.
//
// An owned sender (the default) runs until Stop, which its owner must call
// (the destructor does). A shared sender (shared = true, for the one-off
// reports of SimpleReport, which is never stopped) lets its thread end after
// a short idle time; the thread pins KvBase.dll while it runs, so the DLL
// can't be unloaded under it.
class ReportSender {
 public:
  using LogFn = std::function<void(int level, const std::wstring& text)>;
  static constexpr size_t kMaxBatch = 50;

  ReportSender(const ReportSettings& settings, LogFn log, bool shared = false);
  ~ReportSender();
  ReportSender(const ReportSender&) = delete;
  ReportSender& operator=(const ReportSender&) = delete;

  void Enqueue(ReportItem item);
  // Waits up to the settings' stop time-out for the queue to drain, drops
  // what is left, and joins the thread. True when every event that was ever
  // queued reached the server with a 2xx answer. Later events are ignored.
  bool Stop();

  struct Counts {
    uint64_t sent = 0;
    uint64_t failed = 0;
    uint64_t dropped = 0;
  };
  Counts counts() const;

 private:
  void Run();
  static DWORD WINAPI SharedThreadProc(void* self);
  bool SendBatch(const std::vector<ReportItem>& batch, std::wstring* error);
  bool SendOne(const std::wstring& url, const std::wstring& verb, bool has_body, const std::string& body,
               std::wstring* error);
  void StartThreadLocked();

  const ReportSettings settings_;
  const LogFn log_;
  const bool shared_;

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<ReportItem> queue_;
  std::thread thread_;
  bool running_ = false;
  bool busy_ = false;
  bool stopping_ = false;
  bool stopped_ = false;
  bool failing_ = false;
  Counts counts_;

  // The URL, checked once, without its fragment.
  bool url_ok_ = false;
  std::wstring base_url_;
  bool has_query_ = false;
  // Set by Stop once its time is up: ends a request in flight.
  kvhttp::CancelToken cancel_;
};

// One field of an event, in the order it is written.
struct ReportField {
  std::string name;
  std::wstring text;
  bool is_number = false;
  uint64_t number = 0;
};
inline ReportField TextField(const char* name, const std::wstring& text) {
  ReportField f;
  f.name = name;
  f.text = text;
  return f;
}
inline ReportField NumberField(const char* name, uint64_t number) {
  ReportField f;
  f.name = name;
  f.is_number = true;
  f.number = number;
  return f;
}
// "time" (local, "yyyy-mm-dd hh:mm:ss.mmm"), "ts" (ms since 1970, UTC) and
// "pid", the first fields of every event.
std::vector<ReportField> EventHeader();
// Both wire forms of an event.
ReportItem BuildReportItem(const std::vector<ReportField>& fields);

// Appends one line to this process's local report file
// (<root>\report\kvreport_<exe>_<pid>.jsonl). False when it can't.
bool AppendReportLine(const std::string& json);
std::wstring ReportFilePath();

}  // namespace kvlog_detail
