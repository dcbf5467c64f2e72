/*
 * Downloads a URL into a local file on a pool thread and reports through an optional callback.
 * Launch queues a job, Run carries it out, and Transfer writes a temporary file that takes the
 * target's place after a complete 2xx reply. Queueing an attempt raises the generation number, and
 * a job or sink call with an older number leaves the state alone. mu_ guards phase, status words
 * and callback, and is released around the transfer and the callbacks. After launch an object goes
 * away through Release, which waits for its jobs unless called from its own report.
 */
#include "HttpDownload.h"

#include <algorithm>
#include <new>

#include "HttpHandleRegistry.h"
#include "HttpServicePool.h"
#include "HttpTesting.h"
#include "HttpText.h"
#include "KvHandle.h"
#include "Log.h"

namespace kvhttp {
namespace {

constexpr wchar_t kTag[] = L"[httpfile]";
// Large transfers hold at most kLargeThreads of them; the rest are kept for
// small ones, so a few stalled packages can't hold up every icon.
constexpr int kDownloadThreads = 6;
constexpr int kLargeThreads = 4;
// A small-lane body larger than this is most likely a package whose owner
// forgot to say so: logged, to be found.
constexpr long long kSmallLaneWarnBytes = 16ll << 20;
constexpr ULONGLONG kProgressIntervalMs = 100;

// Read once when a download is created; changing it later leaves existing downloads as they are.
std::atomic<int> g_default_stall_ms{HttpDownload::kDefaultStallMs};
std::atomic<unsigned long> g_temp_counter{0};

// Allocated and not deleted, so no static destructor has to deal with threads that are still
// running.
ServicePool& Pool() {
  static ServicePool* pool = new ServicePool(kTag, kDownloadThreads, kLargeThreads);
  return *pool;
}

HandleRegistry<HttpDownload>& Registry() {
  static auto* registry = new HandleRegistry<HttpDownload>();
  return *registry;
}

bool IsFolder(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates folder and its missing parents; true when it exists afterwards.
bool EnsureFolder(const std::wstring& folder) {
  if (IsFolder(folder)) return true;
  // pos marks the separator before the first part to create. For \\srv\share\a\b that is the one
  // before a, so \\srv\share\a and then \\srv\share\a\b are created.
  size_t pos = 0;
  if (folder.size() >= 2 && folder[0] == L'\\' && folder[1] == L'\\') {
    // \\server\share\ is there or not: never try to create it.
    pos = folder.find(L'\\', 2);
    if (pos != std::wstring::npos) pos = folder.find(L'\\', pos + 1);
  } else if (folder.size() >= 2 && folder[1] == L':') {
    // For C:\a\b the walk starts behind the colon and creates C:\a, then C:\a\b.
    pos = 2;
  }
  while (pos != std::wstring::npos && pos < folder.size()) {
    size_t next = folder.find(L'\\', pos + 1);
    std::wstring part = folder.substr(0, next);
    // The result is ignored because the call also fails for a folder that exists; the check at the
    // end decides.
    if (part.size() > 2 || (part.size() == 2 && part[1] != L':')) CreateDirectoryW(part.c_str(), nullptr);
    pos = next;
  }
  return IsFolder(folder);
}

// Splits by bit pattern, so -1 (unknown) becomes -1 in both words. 3 GiB gives low -1073741824 and
// high 0: readers must take the low word as unsigned.
void SplitWords(int* low, int* high, long long value) {
  const unsigned long long v = static_cast<unsigned long long>(value);
  *low = static_cast<int>(static_cast<unsigned int>(v & 0xFFFFFFFFull));
  *high = static_cast<int>(static_cast<unsigned int>(v >> 32));
}

// Writes the reply into the temporary file.
class FileSink : public ExchangeSink {
 public:
  FileSink(HttpDownload* owner, uint64_t generation, HANDLE file)
      : owner_(owner), generation_(generation), file_(file) {}

  bool OnResponse(const ExchangeResponse& response) override {
    status = response.status;
    owner_->OnReplyHeaders(generation_, response.status, response.content_length);
    // The body of an error reply must not end up in the target. Returning false ends the exchange,
    // and bad_status tells Transfer why.
    if (response.status < 200 || response.status > 299) {
      bad_status = true;
      return false;
    }
    return true;
  }

  bool OnData(const char* data, size_t size) override {
    while (size > 0) {
      DWORD written = 0;
      // At most 1 MiB per call, which fits a DWORD whatever the size. WriteFile may take less, so
      // the loop moves on by what was written.
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
      // Zero bytes written counts as a failure, otherwise the loop would not end.
      if (!WriteFile(file_, data, chunk, &written, nullptr) || written == 0) {
        write_failed = true;
        write_error = GetLastError();
        return false;
      }
      data += written;
      size -= written;
      done += written;
    }
    // False when the download was released or superseded, which stops the transfer at this piece.
    return owner_->OnBytes(generation_, done);
  }

  int status = 0;
  bool bad_status = false;
  bool write_failed = false;
  DWORD write_error = 0;
  unsigned long long done = 0;

 private:
  HttpDownload* owner_;
  uint64_t generation_;
  HANDLE file_;
};

using DownloadJobEnd = JobEnd<HttpDownload>;

}  // namespace

HttpDownload::HttpDownload(const char* url, const char* path, IHttpFileCallback* callback,
                           int stall_ms, bool large)
    : ServiceObject(Pool()),
      url_(url ? url : ""),
      path_(path ? path : ""),
      large_(large),
      stall_ms_(stall_ms),
      callback_(callback) {
  // -1 says that the size is unknown; 0 is a real size, that of an empty file.
  SplitWords(&words_[HTTPFILE_WORD_TOTAL_LOW], &words_[HTTPFILE_WORD_TOTAL_HIGH], -1);
  words_[HTTPFILE_WORD_PERCENT] = -1;
}

HttpDownload::~HttpDownload() = default;

bool HttpDownload::Launch() try {
  std::lock_guard<std::mutex> lock(mu_);
  return QueueLocked();
} catch (...) {
  NoteException(kTag, L"launch");
  return false;
}

bool HttpDownload::QueueLocked() {
  // Token and job are built first because that may throw; until then the previous attempt's state
  // stands.
  auto token = std::make_shared<CancelToken>();
  const uint64_t generation = generation_ + 1;
  // The pool calls the job with false when it discards it unrun. The bare this relies on Release
  // waiting for posted jobs.
  ServicePool::Job job = [this, generation](bool run) {
    if (run) {
      Run(generation);
    } else {
      Drop(generation);
    }
  };
  // Nothing below allocates.
  generation_ = generation;
  token_ = std::move(token);
  phase_ = Phase::kQueued;
  pending_report_ = false;
  result_ = HTTPFILE_OK;
  total_ = -1;
  for (int& w : words_) w = 0;
  SplitWords(&words_[HTTPFILE_WORD_TOTAL_LOW], &words_[HTTPFILE_WORD_TOTAL_HIGH], -1);
  words_[HTTPFILE_WORD_PERCENT] = -1;
  words_[HTTPFILE_WORD_STATE] = HTTPFILE_STATE_WAITING;
  if (!PostJobLocked(std::move(job),
                     large_ ? ServicePool::Lane::kLong : ServicePool::Lane::kShort)) {
    MarkStoppedLocked();
    KV_HTTPLOG(Log::LEVEL_WARN, L"[httpfile] not started, the service is stopped: " + UrlForLog(url_));
    return false;
  }
  return true;
}

// Needs mu_. A stop shares its error code with a stall, so the state word is what tells them
// apart. No report is left pending, and Start may queue a new attempt.
void HttpDownload::MarkStoppedLocked() {
  phase_ = Phase::kStopped;
  pending_report_ = false;
  words_[HTTPFILE_WORD_STATE] = HTTPFILE_STATE_STOPPED;
  words_[HTTPFILE_WORD_ERROR] = HTTPFILE_ERR_STALLED;
  // Without a begin time no attempt has run, and the elapsed word stays as it is.
  if (begin_tick_) words_[HTTPFILE_WORD_ELAPSED_MS] = static_cast<int>(GetTickCount64() - begin_tick_);
}

// The download is already queued at creation; Start lets reports through. It also restarts a
// stopped download and delivers a completion that came before it. The argument is unused.
int HttpDownload::Start(int) try {
  std::unique_lock<std::mutex> lock(mu_);
  if (released_) return 0;
  started_ = true;
  switch (phase_) {
    case Phase::kQueued:
    case Phase::kRunning:
      return 1;
    case Phase::kStopped:
      return QueueLocked() ? 1 : 0;
    case Phase::kEnded:
      break;
  }
  // Ended and already reported, or the report is on its way: there is nothing left to start.
  if (!pending_report_) return 0;
  const uint64_t generation = generation_;
  // Posted instead of called, so that OnCompleted runs in a pool job without mu_ and not inside
  // Start.
  ServicePool::Job job = [this, generation](bool run) {
    if (run) {
      Deliver(generation);
    } else {
      // A discarded job has to be accounted for too, or the wait for jobs_ to reach 0 would not
      // end.
      DownloadJobEnd job_end(this);
    }
  };
  // Cleared before posting, so a second Start can't deliver the same result again.
  pending_report_ = false;
  return PostJobLocked(std::move(job)) ? 1 : 0;
} catch (...) {
  NoteException(kTag, L"start");
  return 0;
}

void HttpDownload::Stop() try {
  std::unique_lock<std::mutex> lock(mu_);
  if (released_) return;
  const bool running = phase_ == Phase::kQueued || phase_ == Phase::kRunning;
  CancelLocked(lock, true);
  // A download that finished before Start loses its held-back report here.
  pending_report_ = false;
  // An attempt that has already ended keeps its result and state.
  if (running) {
    MarkStoppedLocked();
    KV_HTTPLOG(Log::LEVEL_INFO, L"[httpfile] stopped: " + UrlForLog(url_));
  }
  // Wait for the transfer to wind down, so its temporary file is gone when
  // Stop returns (not from inside this download's own report).
  if (callback_thread_ != GetCurrentThreadId()) {
    // A job includes the callback it is making, so the caller must not hold a lock that its
    // callback needs.
    cv_.wait(lock, [this] { return jobs_ == 0; });
  }
} catch (...) {
  NoteException(kTag, L"stop");
}

void HttpDownload::Release() {
  std::unique_lock<std::mutex> lock(mu_);
  released_ = true;
  // Cleared under the lock, so no new report can begin from here on.
  callback_ = nullptr;
  if (phase_ == Phase::kQueued || phase_ == Phase::kRunning) {
    try {
      KV_HTTPLOG(Log::LEVEL_INFO, L"[httpfile] freed before the end: " + UrlForLog(url_));
    } catch (...) {
    }
  }
  CancelLocked(lock, false);
  if (!AwaitJobsForReleaseLocked(lock)) return;  // inside our own report: its job deletes us
  // The mutex is a member, so it has to be unlocked before the object is deleted.
  lock.unlock();
  delete this;
}

// Runs when the pool discards a queued attempt. It ends as stopped, without a callback, unless
// something newer has changed the state.
void HttpDownload::Drop(uint64_t generation) {
  DownloadJobEnd job_end(this);
  std::lock_guard<std::mutex> lock(mu_);
  if (generation == generation_ && !released_ && phase_ == Phase::kQueued) MarkStoppedLocked();
}

void HttpDownload::Run(uint64_t generation) {
  // Declared before the lock and so destroyed after it: the job is closed with mu_ free, on each
  // way out.
  DownloadJobEnd job_end(this);
  std::unique_lock<std::mutex> lock(mu_);
  if (generation != generation_ || released_) return;
  phase_ = Phase::kRunning;
  begin_tick_ = GetTickCount64();
  last_report_tick_ = 0;
  words_[HTTPFILE_WORD_STATE] = HTTPFILE_STATE_CONNECTING;
  // A copy of its own, because a later attempt replaces token_ while this one may still be winding
  // down.
  const std::shared_ptr<CancelToken> token = token_;
  lock.unlock();

  try {
    KV_HTTPLOG(Log::LEVEL_INFO, L"[httpfile] begin " + UrlForLog(url_));
  } catch (...) {
  }
  Outcome outcome;
  try {
    outcome = Transfer(generation, token);
  } catch (...) {
    NoteException(kTag, L"transfer");
    outcome = Outcome();
    outcome.why = L"out of memory";
  }

  lock.lock();
  const ULONGLONG elapsed = GetTickCount64() - begin_tick_;
  // Stop() or FreeHttpFile came first and reported the stop themselves.
  if (generation != generation_ || released_) return;
  // The service was shut down, not the download by its owner. It counts as stopped: no callback,
  // and Start may try again.
  const bool service_stopped = outcome.failure == Failure::kCancelled || outcome.failure == Failure::kStopped;
  words_[HTTPFILE_WORD_ERROR] = outcome.code;
  words_[HTTPFILE_WORD_HTTP_STATUS] = outcome.http_status;
  words_[HTTPFILE_WORD_SYSTEM_ERROR] = static_cast<int>(outcome.system_error);
  words_[HTTPFILE_WORD_ELAPSED_MS] = static_cast<int>(elapsed);
  SplitWords(&words_[HTTPFILE_WORD_DONE_LOW], &words_[HTTPFILE_WORD_DONE_HIGH],
             static_cast<long long>(outcome.bytes));
  // Also covers replies without a length, whose percentage was -1 until now.
  if (outcome.code == HTTPFILE_OK) words_[HTTPFILE_WORD_PERCENT] = 100;
  result_ = outcome.code;
  IHttpFileCallback* callback = nullptr;
  if (service_stopped) {
    MarkStoppedLocked();
  } else {
    phase_ = Phase::kEnded;
    words_[HTTPFILE_WORD_STATE] = outcome.code == HTTPFILE_OK ? HTTPFILE_STATE_DONE : HTTPFILE_STATE_FAILED;
    // Nobody has called Start yet, so the result waits and Start posts Deliver for it.
    if (!started_) {
      pending_report_ = true;
    } else {
      callback = callback_;
    }
  }
  if (callback) {
    // Set before the lock is released, so that Stop or Release called from the callback recognises
    // its own thread and doesn't wait for itself.
    callback_thread_ = GetCurrentThreadId();
    job_end.in_callback = true;
  }
  lock.unlock();

  LogDone(outcome, elapsed);
  if (callback) {
    try {
      callback->OnCompleted(outcome.code);
    } catch (...) {
      NoteException(kTag, L"completion callback");
    }
  }
}

void HttpDownload::Deliver(uint64_t generation) {
  DownloadJobEnd job_end(this);
  std::unique_lock<std::mutex> lock(mu_);
  // Release or a newer attempt since Start posted this job makes the held-back result void.
  IHttpFileCallback* callback = (generation == generation_ && !released_) ? callback_ : nullptr;
  const int result = result_;
  if (!callback) return;
  callback_thread_ = GetCurrentThreadId();
  job_end.in_callback = true;
  lock.unlock();
  try {
    callback->OnCompleted(result);
  } catch (...) {
    NoteException(kTag, L"completion callback");
  }
}

void HttpDownload::OnReplyHeaders(uint64_t generation, int status, long long total) {
  std::lock_guard<std::mutex> lock(mu_);
  if (generation != generation_ || released_) return;
  if (!large_ && total > kSmallLaneWarnBytes) {
    try {
      KV_HTTPLOG(Log::LEVEL_WARN, L"[httpfile] " + std::to_wstring(total) +
                                      L" bytes in the small lane (a package?): " + UrlForLog(url_));
    } catch (...) {
    }
  }
  total_ = total;
  words_[HTTPFILE_WORD_STATE] = HTTPFILE_STATE_RECEIVING;
  words_[HTTPFILE_WORD_HTTP_STATUS] = status;
  SplitWords(&words_[HTTPFILE_WORD_TOTAL_LOW], &words_[HTTPFILE_WORD_TOTAL_HIGH], total);
  // A known size starts at 0 percent, an empty file is at 100 at once, and an unknown size stays
  // at -1.
  words_[HTTPFILE_WORD_PERCENT] = total > 0 ? 0 : (total == 0 ? 100 : -1);
}

bool HttpDownload::OnBytes(uint64_t generation, unsigned long long done) {
  std::unique_lock<std::mutex> lock(mu_);
  if (generation != generation_ || released_) return false;
  const ULONGLONG now = GetTickCount64();
  SplitWords(&words_[HTTPFILE_WORD_DONE_LOW], &words_[HTTPFILE_WORD_DONE_HIGH], static_cast<long long>(done));
  if (total_ > 0) {
    // Capped because a reply may run past its announced length: of 200 bytes, 50 give 25 percent
    // and 250 still give 100.
    const unsigned long long capped = std::min<unsigned long long>(done, static_cast<unsigned long long>(total_));
    words_[HTTPFILE_WORD_PERCENT] = static_cast<int>(capped * 100 / static_cast<unsigned long long>(total_));
  }
  words_[HTTPFILE_WORD_ELAPSED_MS] = static_cast<int>(now - begin_tick_);
  // The piece that completes an announced length is reported even if the last report was a moment
  // ago.
  const bool last = total_ >= 0 && done >= static_cast<unsigned long long>(total_);
  // After a report at tick 1000, a piece at 1060 is skipped and one at 1100 is reported. Run sets
  // the last tick to 0, so the first piece normally gets through.
  if (!started_ || !callback_ || (!last && now - last_report_tick_ < kProgressIntervalMs)) return true;
  last_report_tick_ = now;
  // The callback gets a copy, which it can read without mu_ while the real words change.
  int copy[HTTPFILE_WORD_COUNT];
  std::copy(words_, words_ + HTTPFILE_WORD_COUNT, copy);
  IHttpFileCallback* callback = callback_;
  callback_thread_ = GetCurrentThreadId();
  lock.unlock();
  try {
    callback->OnProgress(copy);
  } catch (...) {
    NoteException(kTag, L"progress callback");
  }
  lock.lock();
  // The report is over: the mark goes, and waiting threads check their condition again.
  callback_thread_ = 0;
  cv_.notify_all();
  // The lock was free during the callback, which may have released the download.
  return generation == generation_ && !released_;
}

// Works without mu_ and returns everything in an Outcome; Run decides afterwards whether it still
// counts.
HttpDownload::Outcome HttpDownload::Transfer(uint64_t generation, const std::shared_ptr<CancelToken>& token) {
  Outcome out;
  std::wstring target = NarrowToWide(path_);
  // Only backslashes are searched for below, so forward slashes are turned first.
  std::replace(target.begin(), target.end(), L'/', L'\\');
  const size_t slash = target.find_last_of(L'\\');
  if (target.empty() || slash == target.size() - 1) {
    out.code = HTTPFILE_ERR_FILE;
    out.why = L"the local path names no file";
    return out;
  }
  // A bare file name, or one directly under the root, has no folder to create.
  if (slash != std::wstring::npos && slash > 0 && !EnsureFolder(target.substr(0, slash))) {
    out.code = HTTPFILE_ERR_FILE;
    out.system_error = GetLastError();
    out.why = L"its folder can't be created";
    return out;
  }
  // Placed next to the target so that the final move stays a rename within one folder. Process id
  // and counter, as in a.zip.1234-7.kvpart, keep parallel downloads of one target apart.
  const std::wstring temp = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(g_temp_counter.fetch_add(1) + 1) + L".kvpart";
  KVBASE::KvHandle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) {
    out.code = HTTPFILE_ERR_FILE;
    out.system_error = GetLastError();
    out.why = L"the temporary file can't be created";
    return out;
  }

  ExchangeParams params;
  params.url = NarrowToWide(url_);
  params.live_stall_ms = &stall_ms_;
  params.stall_ms = static_cast<DWORD>(std::max(0, stall_ms_.load()));
  FileSink sink(this, generation, file.Get());
  ExchangeResult result;
  // A pool that has stopped refuses the token; the exchange is then not begun and ends as stopped.
  if (!Pool().Track(token)) {
    result.failure = Failure::kStopped;
  } else {
    result = RunExchange(params, sink, *token);
    Pool().Untrack(token);
  }
  out.failure = result.failure;
  out.http_status = result.status;
  out.bytes = sink.done;
  out.system_error = result.system_error;

  bool stored = false;
  if (result.failure == Failure::kNone) {
    // Flushed before the move, so that the target's name doesn't come to stand for data that never
    // reached the disk.
    const bool flushed = FlushFileBuffers(file.Get()) != FALSE;
    // Saved at once, because Close may overwrite the thread's last error.
    const DWORD flush_error = flushed ? 0 : GetLastError();
    // The file was opened without sharing, so it has to be closed before it can be moved.
    if (!file.Close() || !flushed) {
      out.code = HTTPFILE_ERR_FILE;
      out.system_error = flushed ? GetLastError() : flush_error;
      out.why = L"the temporary file can't be completed";
    } else if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      out.code = HTTPFILE_ERR_FILE;
      out.system_error = GetLastError();
      out.why = L"the file can't be put in place";
    } else {
      out.code = HTTPFILE_OK;
      stored = true;
    }
  } else if (result.failure == Failure::kSink) {
    // The sink ends an exchange for three reasons: a failed write, a status outside 2xx, or a
    // download no longer wanted.
    if (sink.write_failed) {
      out.code = HTTPFILE_ERR_FILE;
      out.system_error = sink.write_error;
      out.why = L"the temporary file can't be written";
    } else if (sink.bad_status) {
      out.code = HTTPFILE_ERR_NETWORK;
      out.why = L"status other than 2xx";
    } else {
      out.code = HTTPFILE_ERR_STALLED;  // OnBytes said stop
      out.failure = Failure::kCancelled;
      out.why = L"stopped";
    }
  } else if (result.failure == Failure::kStalled || result.failure == Failure::kTimeout) {
    out.code = HTTPFILE_ERR_STALLED;
    out.why = L"stalled";
  } else if (result.failure == Failure::kCancelled || result.failure == Failure::kStopped) {
    out.code = HTTPFILE_ERR_STALLED;
    out.why = L"stopped";
  } else {
    out.code = HTTPFILE_ERR_NETWORK;
    out.why = FailureName(result.failure);
  }
  // The target is still as it was. The handle is closed first, since an open file without sharing
  // can't be deleted.
  if (!stored) {
    file.Close();
    DeleteFileW(temp.c_str());
  }
  return out;
}

// Nothing thrown while building the text gets out, so Run still reaches the completion callback.
void HttpDownload::LogDone(const Outcome& outcome, ULONGLONG elapsed) const noexcept try {
  const std::wstring tail = L", " + std::to_wstring(outcome.bytes) + L" bytes, " + std::to_wstring(elapsed) +
                            L" ms, " + UrlForLog(url_);
  if (outcome.code == HTTPFILE_OK) {
    KV_HTTPLOG(Log::LEVEL_INFO, L"[httpfile] done" + tail);
    return;
  }
  std::wstring why = std::wstring(L"[httpfile] failed (") + std::to_wstring(outcome.code) + L"): " + outcome.why;
  if (outcome.http_status) why += L", status " + std::to_wstring(outcome.http_status);
  if (outcome.system_error) why += L", error " + std::to_wstring(outcome.system_error);
  // A stop is expected and logged as information; other failures are logged as errors.
  const bool quiet = outcome.failure == Failure::kCancelled || outcome.failure == Failure::kStopped;
  KV_HTTPLOG(quiet ? Log::LEVEL_INFO : Log::LEVEL_ERROR, why + tail);
} catch (...) {
}

// True for stopped downloads as well, and for one whose completion still waits for Start.
bool HttpDownload::IsFinished() const {
  std::lock_guard<std::mutex> lock(mu_);
  return phase_ == Phase::kEnded || phase_ == Phase::kStopped;
}

void HttpDownload::GetStatus(int* words) const {
  // A non-null array must have room for HTTPFILE_WORD_COUNT values.
  if (!words) return;
  std::lock_guard<std::mutex> lock(mu_);
  std::copy(words_, words_ + HTTPFILE_WORD_COUNT, words);
  // While running, the time is worked out at the moment of the call, since the stored word moves
  // on only when data arrives.
  if (phase_ == Phase::kRunning && begin_tick_) {
    words[HTTPFILE_WORD_ELAPSED_MS] = static_cast<int>(GetTickCount64() - begin_tick_);
  }
}

const char* HttpDownload::GetUrl() const { return url_.c_str(); }
const char* HttpDownload::GetPath() const { return path_.c_str(); }

// Zero or less restores the built-in default, not the one set for testing.
void HttpDownload::SetStallTimeout(int milliseconds) {
  stall_ms_.store(milliseconds > 0 ? milliseconds : kDefaultStallMs);
}

}  // namespace kvhttp

IHttpFile* CreateHttpFile(const char* url, const char* path, IHttpFileCallback* callback) {
  return CreateHttpFileEx(url, path, callback, HTTPFILE_LANE_SMALL);
}

IHttpFile* CreateHttpFileEx(const char* url, const char* path, IHttpFileCallback* callback,
                            int lane) try {
  if (!url || !*url || !path || !*path) {
    KV_HTTPLOG(Log::LEVEL_ERROR, L"[httpfile] refused: empty url or local path");
    return nullptr;
  }
  if (kvhttp::Pool().IsStopped()) {
    KV_HTTPLOG(Log::LEVEL_WARN, L"[httpfile] refused, the service is stopped: " + kvhttp::UrlForLog(url));
    return nullptr;
  }
  if (lane != HTTPFILE_LANE_SMALL && lane != HTTPFILE_LANE_LARGE) {
    KV_HTTPLOG(Log::LEVEL_WARN, L"[httpfile] unknown lane " + std::to_wstring(lane) +
                                    L", taken as small: " + kvhttp::UrlForLog(url));
  }
  // Starts loading right after this, but the callback stays silent until Start is called.
  auto* download = new kvhttp::HttpDownload(url, path, callback, kvhttp::g_default_stall_ms.load(),
                                            lane == HTTPFILE_LANE_LARGE);
  try {
    kvhttp::Registry().Add(download);
  } catch (...) {
    delete download;
    throw;
  }
  if (!download->Launch()) {
    // The service stopped in between.
    kvhttp::Registry().Remove(download);
    // Taken off the registry first, so that FreeHttpFile can no longer find a download that is
    // going away here.
    download->Release();
    return nullptr;
  }
  return download;
} catch (...) {
  kvhttp::NoteException(kvhttp::kTag, L"create");
  return nullptr;
}

void FreeHttpFile(IHttpFile* file) {
  kvhttp::ReleaseIfLive(kvhttp::Registry(), static_cast<kvhttp::HttpDownload*>(file), kvhttp::kTag);
}

void StopHttpFileService(bool wait) {
  try {
    kvhttp::Pool().Stop(wait);
  } catch (...) {
    kvhttp::NoteException(kvhttp::kTag, L"stop");
  }
}

int HttpFileLiveCountForTesting() { return kvhttp::Registry().LiveCount(); }

void RestartHttpFileServiceForTesting() { kvhttp::Pool().RestartForTesting(); }

// Applies to downloads created afterwards; zero or less brings back the built-in default.
void SetHttpFileStallTimeoutForTesting(int milliseconds) {
  kvhttp::g_default_stall_ms.store(milliseconds > 0 ? milliseconds : kvhttp::HttpDownload::kDefaultStallMs);
}
