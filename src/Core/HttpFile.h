#pragma once
#include <windows.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "HttpFileService.h"
#include "KvExport.h"

// One download into a local file, over the base library's download service.
// The download starts in the constructor and stops (when unfinished) in the
// destructor; the wrapper turns the service's reports into calls of its
// owner's Callback. The service writes to a temporary file and renames it
// into place, so the local path holds either its old content or the whole
// new file.
//
// Threads. OnCompleted and OnProgress run on a service thread of the base
// library, never on the UI thread. They may run before the constructor has
// returned to the owner: an owner that looks its downloads up in a map of
// its own holds the map's lock around "new HttpFile" and the insertion, the
// same lock its callbacks take. The owner may delete the wrapper inside its
// OnCompleted. Deleting it on any other thread stops the transfer and waits
// for a report that is already running; once the destructor has returned no
// call of this wrapper's owner runs or will run. The accessors are callable
// from any thread.
//
// A download the service refuses (it was stopped: CreateHttpFile answers
// null, or the download's Start is refused) is reported like any other
// failure: one OnCompleted with HTTPFILE_ERR_STALLED, from a short-lived
// thread of the wrapper's own (never inside the constructor, where the owner
// may hold its lock), so the owner's completion path handles it as usual.
// GetHttpFile() then is the refused download, or null when none was made.
class KV_EXPORT HttpFile {
 public:
  static constexpr int kProgressWords = HTTPFILE_WORD_COUNT;
  using ProgressWords = std::array<int, kProgressWords>;

  // Implemented by download owners; both operations do nothing by default.
  class Callback {
   public:
    // Once per download: result 0 (HTTPFILE_OK) when the file is stored at
    // the local path, otherwise one of the service's failure codes.
    virtual void OnCompleted(const HttpFile& download, int result) {
      (void)download;
      (void)result;
    }
    // Now and then while bytes arrive; GetLastProgress already holds the
    // report's words. url is the download's URL.
    virtual void OnProgress(const HttpFile& download, const char* url) {
      (void)download;
      (void)url;
    }

   protected:
    virtual ~Callback() = default;
  };

  // The service's callback, embedded in the wrapper.
  class KV_EXPORT IHttpFileCallbackImpl : public IHttpFileCallback {
   public:
    void OnCompleted(int result) override;
    void OnProgress(const int* words) override;

    HttpFile* wrapper = nullptr;
    Callback* owner = nullptr;
  };

  // The download service's lane for the transfer. Packages (games, tools,
  // guides) say kLarge; icons, pictures, plug-in installers and other small
  // files stay kSmall, which packages can never crowd out.
  enum class Lane { kSmall, kLarge };

  // Starts downloading url (UTF-8) into path when both are non-null and
  // non-empty; otherwise no download exists, url, path and tag stay empty
  // and the owner never hears from this object. owner may be null. A start
  // the service refuses is reported as a failure (see above).
  HttpFile(const char* url, const char* path, Callback* owner, int tag, Lane lane = Lane::kSmall);
  ~HttpFile();
  HttpFile(const HttpFile&) = delete;
  HttpFile& operator=(const HttpFile&) = delete;

  // The service's download object; null when none was started (or the
  // service was stopped), or once freed. Owners match their reports by it,
  // and never free it themselves: FreeDownload does, and forgets it.
  IHttpFile* GetHttpFile() const { return download_.load(); }
  // Stops an unfinished transfer, frees the download object now (a report
  // running on another thread is waited for, as in the destructor) and
  // forgets it, so the destructor frees nothing more: an owner that frees
  // the download before it deletes the wrapper calls this. The owner's
  // thread, or inside its own reports.
  void FreeDownload();
  const std::string& GetUrl() const { return url_; }
  const std::string& GetLocalPath() const { return path_; }
  int GetTag() const { return tag_; }
  // A number that no other download wrapper of this process has had (never
  // 0), set before the download starts. Owners match a completion by it: a
  // freed wrapper's address comes back for the next one.
  unsigned GetSerial() const { return serial_; }
  Callback* GetOwner() const { return adapter_.owner; }
  // The words of the last progress report (HttpFileWord), zero before the
  // first; a copy, since reports overwrite them on a service thread.
  ProgressWords GetLastProgress() const;

  // Tests: run between the creation of a download and its start (null:
  // nothing), where a real service stop can refuse the start.
  using BeforeStartHook = void (*)();
  static void SetBeforeStartForTesting(BeforeStartHook hook);

 private:
  struct RefusalReport;
  static unsigned __stdcall RunRefusalReport(void* arg);
  // Reports the refused start from a thread of its own.
  void ReportRefusal();

  const unsigned serial_;
  // Atomic: the accessors are for any thread, FreeDownload for the owner.
  std::atomic<IHttpFile*> download_{nullptr};
  IHttpFileCallbackImpl adapter_;
  std::string url_;
  std::string path_;
  int tag_ = 0;
  mutable std::mutex progress_lock_;
  ProgressWords progress_{};
  std::shared_ptr<RefusalReport> refusal_;  // shared with its thread
};
