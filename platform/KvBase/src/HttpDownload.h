#pragma once
// The download object behind IHttpFile (see HttpFileService.h for the
// contract). Lifetime and generations: see ServiceObject. The jobs are a
// transfer, or a held report being delivered; Stop and Release move the
// generation on. No exception leaves the object, as for HttpRequest.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "HttpExchange.h"
#include "HttpFileService.h"
#include "HttpServiceObject.h"

namespace kvhttp {

class HttpDownload final : public IHttpFile, public ServiceObject {
 public:
  static constexpr int kDefaultStallMs = 30000;

  // large: the transfer queues in the large lane (see HttpFileLane).
  HttpDownload(const char* url, const char* path, IHttpFileCallback* callback, int stall_ms,
               bool large);
  ~HttpDownload();
  HttpDownload(const HttpDownload&) = delete;
  HttpDownload& operator=(const HttpDownload&) = delete;

  int Start(int flags) override;
  void Stop() override;
  bool IsFinished() const override;
  void GetStatus(int* words) const override;
  const char* GetUrl() const override;
  const char* GetPath() const override;
  void SetStallTimeout(int milliseconds) override;

  // CreateHttpFile's part: queues the first transfer.
  bool Launch();
  // FreeHttpFile's part, after the registry has let go of the object.
  void Release();

  // From the transfer's sink, on its service thread.
  void OnReplyHeaders(uint64_t generation, int status, long long total);
  // False when the transfer must end (stopped or freed meanwhile).
  bool OnBytes(uint64_t generation, unsigned long long done);

 private:
  enum class Phase { kQueued, kRunning, kEnded, kStopped };

  struct Outcome {
    int code = HTTPFILE_ERR_NETWORK;
    Failure failure = Failure::kNone;
    int http_status = 0;
    DWORD system_error = 0;
    unsigned long long bytes = 0;
    const wchar_t* why = L"";
  };

  bool QueueLocked();
  void Run(uint64_t generation);
  void Drop(uint64_t generation);
  void Deliver(uint64_t generation);
  Outcome Transfer(uint64_t generation, const std::shared_ptr<CancelToken>& token);
  void MarkStoppedLocked();
  void LogDone(const Outcome& outcome, ULONGLONG elapsed) const noexcept;

  const std::string url_;
  const std::string path_;
  const bool large_;
  std::atomic<int> stall_ms_;

  IHttpFileCallback* callback_;
  int words_[HTTPFILE_WORD_COUNT] = {};
  Phase phase_ = Phase::kStopped;
  bool started_ = false;         // Start() was called: reports may go out
  bool pending_report_ = false;  // ended before Start(); reported on Start()
  int result_ = HTTPFILE_OK;
  long long total_ = -1;
  ULONGLONG begin_tick_ = 0;
  ULONGLONG last_report_tick_ = 0;
};

}  // namespace kvhttp
