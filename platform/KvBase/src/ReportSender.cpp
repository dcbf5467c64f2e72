/*
 * Builds events in a JSON and a URL-query form, queues them in memory and sends them over HTTP
 * from a background thread; a separate path appends JSON lines to a local file per process. An
 * event runs from EventHeader and BuildReportItem through Enqueue to Run, which takes batches off
 * the queue and passes them to SendBatch and SendOne. One mutex guards the queue, the state flags
 * and the counts, and it is released during network calls. A batch that fails is counted and not
 * queued again.
 */
#include "ReportSender.h"

#include <chrono>

#include "DataRoot.h"
#include "HttpExchange.h"
#include "JSObject.h"
#include "KvHandle.h"
#include "KvString.h"
#include "KvTime.h"
#include "Log.h"
#include "ModuleFile.h"
#include "UrlHelper.h"
#include "UtilText.h"

namespace kvlog_detail {
namespace {

// How long a shared sender's thread waits for more events before it ends.
constexpr auto kSharedIdle = std::chrono::seconds(2);
// A reply body is read (and thrown away) up to this much, so the exchange
// ends cleanly; anything longer is cut off.
constexpr size_t kMaxReplyBytes = 64 * 1024;

std::wstring LastError() { return L"error " + std::to_wstring(GetLastError()); }

// A report needs the status only: the body is counted, not kept.
class DiscardSink : public kvhttp::ExchangeSink {
 public:
  bool OnResponse(const kvhttp::ExchangeResponse&) override { return true; }
  bool OnData(const char*, size_t size) override {
    total_ += size;
    // False ends the exchange early: chunks of 40000 and 30000 bytes total 70000, so the second
    // one stops the read. SendOne then sees a sink failure with a status already set.
    return total_ < kMaxReplyBytes;
  }

 private:
  size_t total_ = 0;
};

}  // namespace

ReportSender::ReportSender(const ReportSettings& settings, LogFn log, bool shared)
    : settings_(settings), log_(std::move(log)), shared_(shared) {
  // With an empty or invalid URL url_ok_ stays false, and Enqueue then ignores each event without
  // starting a thread.
  if (settings_.url.empty()) return;
  UrlHelper::UrlParts parts;
  if (!UrlHelper::CrackUrl(settings_.url, &parts)) {
    if (log_) log_(Log::LEVEL_WARN, L"[datareport] report url is not valid: " + Log::MaskSecrets(settings_.url));
    return;
  }
  base_url_ = parts.scheme + L"://" + parts.host + L":" + std::to_wstring(parts.port) + parts.Target();
  // Decides how SendBatch joins a GET event's fields: a URL that already has "?a=1" goes on with
  // '&', one without a query starts with '?'.
  has_query_ = !parts.query.empty();
  url_ok_ = true;
}

ReportSender::~ReportSender() {
  // An owned sender must be joined here, because destroying a joinable std::thread ends the
  // process. A shared sender's thread works through a raw pointer to this object, so the object
  // has to outlive that thread.
  if (!shared_) Stop();
}

// The caller holds lock_. The new thread's Run blocks on that lock until the caller lets go, so it
// finds the event that started it.
void ReportSender::StartThreadLocked() {
  running_ = true;
  if (!shared_) {
    thread_ = std::thread([this] { Run(); });
    return;
  }
  // The thread holds its own reference on this DLL and drops it as it ends.
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&ReportSender::SharedThreadProc), &self)) {
    // The event stays queued; with running_ false again, the next Enqueue tries to start the
    // thread once more.
    running_ = false;
    return;
  }
  HANDLE thread = CreateThread(nullptr, 0, &ReportSender::SharedThreadProc, this, 0, nullptr);
  if (!thread) {
    FreeLibrary(self);
    running_ = false;
    return;
  }
  // Closes only the handle; the thread runs on, and nothing joins it.
  CloseHandle(thread);
}

DWORD WINAPI ReportSender::SharedThreadProc(void* self) {
  // The reference StartThreadLocked took for this thread.
  HMODULE module = kvutil::ThisModule();
  // An exception that left the thread procedure would end the whole process.
  try {
    static_cast<ReportSender*>(self)->Run();
  } catch (...) {
  }
  // Releasing the DLL and ending the thread must be one call: after a plain FreeLibrary the code
  // to return to could already be unmapped.
  FreeLibraryAndExitThread(module, 0);
  return 0;
}

void ReportSender::Enqueue(ReportItem item) {
  std::wstring note;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!url_ok_ || stopping_ || stopped_) return;
    // Makes room by losing the oldest event: with max_queue 3 and a, b, c waiting, adding d leaves
    // b, c, d. The loss is logged for the 1st, 1000th, 2000th drop and so on, so a long outage
    // doesn't flood the log.
    if (queue_.size() >= static_cast<size_t>(settings_.max_queue)) {
      queue_.pop_front();
      ++counts_.dropped;
      if (counts_.dropped == 1 || counts_.dropped % 1000 == 0) {
        note = L"[datareport] network queue full; dropped " + std::to_wstring(counts_.dropped) +
               L" oldest events so far (they stay in the local file)";
      }
    }
    queue_.push_back(std::move(item));
    if (!running_) StartThreadLocked();
    wake_.notify_one();
  }
  // Logged after the lock is released: lock_ isn't recursive, so a log function that came back
  // into this sender would deadlock.
  if (!note.empty() && log_) log_(Log::LEVEL_WARN, note);
}

void ReportSender::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (shared_) {
      // The idle check and the clearing of running_ below happen under one hold of the lock. An
      // Enqueue therefore either comes first and is seen here, or finds running_ false and starts
      // a new thread.
      if (!wake_.wait_for(hold, kSharedIdle, [this] { return !queue_.empty(); })) break;
    } else {
      wake_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
      // Empty here means stopping. While events remain, the loop keeps sending after Stop was
      // called, which is how the queue drains.
      if (queue_.empty()) break;
    }
    std::vector<ReportItem> batch;
    // GET carries one event per request, so a batch of one keeps the sent and failed counts exact.
    const size_t max = settings_.use_get ? 1 : kMaxBatch;
    while (!queue_.empty() && batch.size() < max) {
      batch.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    // Set before the lock is released, or Stop could see the empty queue and take the batch still
    // being sent for finished.
    busy_ = true;
    hold.unlock();
    std::wstring error;
    bool ok = false;
    try {
      ok = SendBatch(batch, &error);
    } catch (...) {
      error = L"out of memory";
    }
    std::wstring note;
    int level = Log::LEVEL_INFO;
    hold.lock();
    busy_ = false;
    if (ok) {
      counts_.sent += batch.size();
      // Only a change of state is logged: ten failed batches in a row give one warning, and the
      // next success gives one line.
      if (failing_) {
        failing_ = false;
        note = L"[datareport] report url reachable again";
      }
    } else {
      counts_.failed += batch.size();
      if (!failing_) {
        failing_ = true;
        level = Log::LEVEL_WARN;
        note = L"[datareport] report to " + Log::MaskSecrets(settings_.url) + L" failed (" + error +
               L"); events stay in the local file";
      }
    }
    idle_.notify_all();
    if (!note.empty() && log_) {
      hold.unlock();
      log_(level, note);
      hold.lock();
    }
  }
  running_ = false;
  idle_.notify_all();
}

bool ReportSender::Stop() {
  std::unique_lock<std::mutex> hold(lock_);
  if (!stopped_) {
    stopping_ = true;
    wake_.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.stop_timeout_ms);
    // Returns at once when nothing is queued or in flight, also when no thread was ever started.
    idle_.wait_until(hold, deadline, [this] { return queue_.empty() && !busy_; });
    if (!queue_.empty()) {
      counts_.dropped += queue_.size();
      queue_.clear();
    }
    // The time is up: a request still in flight is given up.
    cancel_.Cancel();
    wake_.notify_all();
    if (thread_.joinable()) {
      // Run needs the lock to record its last batch and leave, so joining while holding it would
      // deadlock.
      hold.unlock();
      thread_.join();
      hold.lock();
    } else if (shared_) {
      idle_.wait_until(hold, deadline, [this] { return !busy_; });
    }
    stopped_ = true;
  }
  return counts_.failed == 0 && counts_.dropped == 0;
}

ReportSender::Counts ReportSender::counts() const {
  std::lock_guard<std::mutex> hold(lock_);
  return counts_;
}

bool ReportSender::SendBatch(const std::vector<ReportItem>& batch, std::wstring* error) {
  if (settings_.use_get) {
    for (const auto& item : batch) {
      std::wstring url = base_url_ + (has_query_ ? L'&' : L'?');
      url.append(item.query.begin(), item.query.end());  // already ASCII
      if (!SendOne(url, L"GET", false, std::string(), error)) return false;
    }
    return true;
  }
  // One JSON object per line; the batch succeeds or fails as a whole, so one bad answer to 50
  // events counts 50 as failed.
  std::string body;
  for (const auto& item : batch) {
    body += item.json;
    body += '\n';
  }
  return SendOne(base_url_, L"POST", true, body, error);
}

// Through the library's exchange (HttpExchange.h) rather than the request
// service: that one logs every exchange, and reports go out often. Stop
// cancels an exchange in flight.
bool ReportSender::SendOne(const std::wstring& url, const std::wstring& verb, bool has_body,
                           const std::string& body, std::wstring* error) {
  kvhttp::ExchangeParams p;
  p.method = verb;
  p.url = url;
  if (has_body) p.headers.emplace_back("Content-Type", "application/x-ndjson; charset=utf-8");
  // Events come seldom; an idle kept-alive socket would only tie up the
  // server (and a test server's shutdown) until it times out.
  p.headers.emplace_back("Connection", "close");
  p.has_body = has_body;
  p.body = body;
  p.stall_ms = static_cast<DWORD>(settings_.timeout_ms);
  DiscardSink sink;
  const kvhttp::ExchangeResult r = kvhttp::RunExchange(p, sink, cancel_);
  // A reply longer than the sink reads is still an answer.
  if (r.failure != kvhttp::Failure::kNone && !(r.failure == kvhttp::Failure::kSink && r.status != 0)) {
    *error = kvhttp::FailureName(r.failure);
    if (r.system_error) *error += L", error " + std::to_wstring(r.system_error);
    return false;
  }
  if (r.status < 200 || r.status >= 300) {
    *error = L"status " + std::to_wstring(r.status);
    return false;
  }
  return true;
}

// ---- the local report file ----

namespace {

struct ReportFileState {
  std::timed_mutex lock;
  ScopedHandle file;
  std::wstring path;
  bool warned = false;
};

ReportFileState& FileState() {
  // Never freed, so lines can still be written while static objects are being destroyed at exit.
  static ReportFileState* state = new ReportFileState;
  return *state;
}

}  // namespace

std::wstring ReportFilePath() {
  return KVBASE::GetDataRoot() + L"report\\kvreport_" + ExeBaseName() + L"_" +
         std::to_wstring(GetCurrentProcessId()) + L".jsonl";
}

bool AppendReportLine(const std::string& json) {
  ReportFileState& s = FileState();
  const std::wstring path = ReportFilePath();
  std::string line = json + "\n";
  std::wstring note;
  bool ok = false;
  {
    std::unique_lock<std::timed_mutex> hold(s.lock, std::defer_lock);
    // In a crash the thread that holds the lock may never run again, so the wait is bounded and
    // the line is given up after 500 ms.
    if (InCrashMode()) {
      if (!hold.try_lock_for(std::chrono::milliseconds(500))) return false;
    } else {
      hold.lock();
    }
    // A failed open leaves the handle invalid, so each later call tries to open the file again.
    if (path != s.path || !s.file.valid()) {
      // The data root moved (tests do that) or the file isn't open yet.
      s.file.Reset();
      s.path = path;
      std::wstring dir = path.substr(0, path.find_last_of(L'\\') + 1);
      CreateFolders(dir);
      RemoveOldFiles(dir, L"kvreport_", L".jsonl", 30);
      // Append access without general write access makes each write land at the end of the file.
      // The share flags let others read, rename or delete it while it is open.
      s.file.Reset(CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    DWORD written = 0;
    ok = s.file.valid() &&
         WriteFile(s.file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
         written == line.size();
    // One error per run of failures; a successful write arms the warning again.
    if (!ok && !s.warned) {
      s.warned = true;
      note = L"[datareport] can't write " + path + L" (" + LastError() + L")";
    } else if (ok) {
      s.warned = false;
    }
  }
  if (!note.empty()) KVLOG(Log::LEVEL_ERROR, note);
  return ok;
}

std::vector<ReportField> EventHeader() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::vector<ReportField> fields;
  fields.push_back(TextField("time", FormatLocalTime(now)));
  fields.push_back(NumberField("ts", static_cast<uint64_t>(KVBASE::GetCurrentTimeMillis())));
  fields.push_back(NumberField("pid", GetCurrentProcessId()));
  return fields;
}

// The two forms differ for a repeated name: n=1 then n=2 gives one JSON member with 2, while the
// query holds both pairs. Names and text are URL-encoded, which lets SendBatch widen the query
// byte by byte.
ReportItem BuildReportItem(const std::vector<ReportField>& fields) {
  // Members in the order of the fields; a name given twice keeps its first
  // place with the later value.
  JSObject object;
  object.setEmptyObject();
  ReportItem item;
  for (const auto& f : fields) {
    if (!item.query.empty()) item.query += '&';
    item.query += KVBASE::URLEncode(f.name);
    item.query += '=';
    if (f.is_number) {
      object[f.name].setUInt(f.number);
      item.query += std::to_string(f.number);
    } else {
      std::string utf8 = kvutil::WideToUtf8(f.text);
      item.query += KVBASE::URLEncode(utf8);
      object[f.name].setString(utf8);
    }
  }
  item.json = object.jsonWrite();
  return item;
}

}  // namespace kvlog_detail
