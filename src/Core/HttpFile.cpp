#include "HttpFile.h"

#include <process.h>

#include <atomic>
#include <chrono>
#include <condition_variable>

#include "DMLogDispatch.h"
#include "HttpReqEx.h"
#include "KvString.h"
#include "Log.h"

namespace {

std::wstring ForLog(const std::string& text) {
  return KVBASE::a2w(Log::MaskSecrets(text), KVBASE::kCodePageUtf8);
}

std::atomic<HttpFile::BeforeStartHook> g_before_start{nullptr};

// How long the destructor waits for a refusal report whose owner call runs
// on its thread; an owner's completion only re-fires what it got.
const std::chrono::seconds kReportWait(10);
const DWORD kReportJoinMs = 10000;

}  // namespace

// The one report of a refused start, shared by the wrapper and the thread
// that delivers it: whichever ends last frees it.
struct HttpFile::RefusalReport {
  std::mutex mu;
  std::condition_variable cv;
  bool cancelled = false;  // the wrapper is going: no call any more
  bool running = false;    // the owner's OnCompleted runs
  DWORD thread_id = 0;
  HANDLE thread = nullptr;
  IHttpFileCallbackImpl* adapter = nullptr;
};

void HttpFile::IHttpFileCallbackImpl::OnCompleted(int result) {
  // Read before the call: the owner may delete the wrapper inside it.
  HttpFile* self = wrapper;
  Callback* target = owner;
  if (self == nullptr || target == nullptr) return;
  // This runs on a thread of the base library: nothing may be thrown into it.
  try {
    target->OnCompleted(*self, result);
  } catch (...) {
    DMLOG(4, L"[httpfile] the owner's completion ended with an exception");
  }
}

void HttpFile::IHttpFileCallbackImpl::OnProgress(const int* words) {
  HttpFile* self = wrapper;
  if (self == nullptr) return;
  if (words != nullptr) {
    std::lock_guard<std::mutex> hold(self->progress_lock_);
    for (int i = 0; i < kProgressWords; ++i) self->progress_[static_cast<size_t>(i)] = words[i];
  }
  Callback* target = owner;
  if (target == nullptr) return;
  try {
    target->OnProgress(*self, self->url_.c_str());
  } catch (...) {
    DMLOG(4, L"[httpfile] the owner's progress handler ended with an exception");
  }
}

HttpFile::HttpFile(const char* url, const char* path, Callback* owner, int tag, Lane lane)
    : serial_(HttpReqEx::NextSerial()) {
  adapter_.wrapper = this;
  adapter_.owner = owner;
  if (url == nullptr || *url == '\0' || path == nullptr || *path == '\0') {
    DMLOG(3, L"[httpfile] nothing to download: the address or the local path is empty");
    return;
  }
  url_ = url;
  path_ = path;
  tag_ = tag;
  DMLOG(2, L"[httpfile] %s", ForLog(url_).c_str());
  IHttpFile* download =
      CreateHttpFileEx(url_.c_str(), path_.c_str(), &adapter_,
                       lane == Lane::kLarge ? HTTPFILE_LANE_LARGE : HTTPFILE_LANE_SMALL);
  download_.store(download);
  if (download == nullptr) {
    DMLOG(4, L"[httpfile] the download of %s could not be started; reported as failed",
          ForLog(url_).c_str());
    ReportRefusal();
    return;
  }
  BeforeStartHook hook = g_before_start.load();
  if (hook != nullptr) hook();
  // The service holds reports until now, so none can reach the owner before
  // the download object is stored above.
  if (download->Start(0) == 0) {
    DMLOG(4, L"[httpfile] the download service refused to start %s; reported as failed",
          ForLog(url_).c_str());
    ReportRefusal();
  }
}

HttpFile::~HttpFile() {
  if (refusal_) {
    std::unique_lock<std::mutex> lock(refusal_->mu);
    refusal_->cancelled = true;
    const bool on_report_thread = refusal_->thread_id == GetCurrentThreadId();
    if (!on_report_thread &&
        !refusal_->cv.wait_for(lock, kReportWait, [this] { return !refusal_->running; })) {
      DMLOG(4, L"[httpfile] the owner's report of a refused start still runs after 10 s");
    }
    HANDLE thread = refusal_->thread;
    refusal_->thread = nullptr;
    lock.unlock();
    if (thread != nullptr) {
      if (!on_report_thread && WaitForSingleObject(thread, kReportJoinMs) != WAIT_OBJECT_0) {
        DMLOG(4, L"[httpfile] the report thread of a refused start did not end within 10 s");
      }
      CloseHandle(thread);
    }
  }
  FreeDownload();
}

void HttpFile::FreeDownload() {
  // Stops an unfinished transfer and waits for a report running on another
  // thread, so the adapter stays valid for as long as it is used. The
  // pointer goes with the free: a second free could hit a new download that
  // took the freed one's address.
  IHttpFile* download = download_.load();
  if (download == nullptr) return;
  FreeHttpFile(download);
  download_.store(nullptr);
}

void HttpFile::SetBeforeStartForTesting(BeforeStartHook hook) { g_before_start = hook; }

void HttpFile::ReportRefusal() {
  if (adapter_.owner == nullptr) return;
  try {
    refusal_ = std::make_shared<RefusalReport>();
    refusal_->adapter = &adapter_;
    auto* arg = new std::shared_ptr<RefusalReport>(refusal_);
    // Holding the lock until the handle is stored keeps the thread from
    // finishing, and a destructor on it from closing, before that.
    std::lock_guard<std::mutex> hold(refusal_->mu);
    uintptr_t thread = _beginthreadex(nullptr, 0, &HttpFile::RunRefusalReport, arg, 0, nullptr);
    if (thread == 0) {
      delete arg;
      DMLOG(4, L"[httpfile] the report of the refused start of %s could not be sent",
            ForLog(url_).c_str());
      return;
    }
    refusal_->thread = reinterpret_cast<HANDLE>(thread);
  } catch (...) {
    DMLOG(4, L"[httpfile] out of memory reporting the refused start of %s", ForLog(url_).c_str());
  }
}

unsigned __stdcall HttpFile::RunRefusalReport(void* arg) {
  std::shared_ptr<RefusalReport> report(
      std::move(*static_cast<std::shared_ptr<RefusalReport>*>(arg)));
  delete static_cast<std::shared_ptr<RefusalReport>*>(arg);
  {
    std::lock_guard<std::mutex> hold(report->mu);
    if (report->cancelled) return 0;
    report->running = true;
    report->thread_id = GetCurrentThreadId();
  }
  // The owner may delete the wrapper in here; only the shared report is
  // touched afterwards.
  report->adapter->OnCompleted(HTTPFILE_ERR_STALLED);
  {
    std::lock_guard<std::mutex> hold(report->mu);
    report->running = false;
  }
  report->cv.notify_all();
  return 0;
}

HttpFile::ProgressWords HttpFile::GetLastProgress() const {
  std::lock_guard<std::mutex> hold(progress_lock_);
  return progress_;
}
