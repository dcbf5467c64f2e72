#pragma once
// Fetches the pages of the web control.
//
// http(s) pages are fetched with the base library's request service
// (WinHTTP on its service threads), local files (paths with a drive letter
// and "file:" URLs of such paths) are read from disk on a thread of their
// own, and "about:blank" is empty. Network and device paths (UNC paths,
// "file:" URLs with a host) are refused with a log line and never touched. Every outcome is
// handed back on the UI thread through the event bus (a UI delivery), so
// the control always learns of a load after the call that started it, as
// with a browser. Cookies that the process keeps for the address (the
// WinINet store, where UrlHelper::SetCookieForUrl puts them) go out with
// the request unless the caller's headers carry a Cookie of their own.
//
// Threads: Start, Cancel and the destructor run on the UI thread, the one
// the event bus is bound to (EventGlobal::initEvent); before it is bound a
// Start fails with a log line: a loader never binds the bus. The completion
// callback runs on a service thread (a file's on its reader thread) and only
// hands the reply to the bus. Once Cancel or the destructor returns, no
// outcome of an earlier Start is delivered.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace DM {

// An address for a log line: cut at its query and fragment, which carry
// tickets, session ids and pay codes (and masked as every log text is).
std::wstring WebAddressForLog(const std::wstring& url);

struct DMWebLoadResult {
  std::wstring url;         // as given to Start
  bool ok = false;          // a reply (any status) or a file was read
  int status = 0;           // HTTP status; 200 for files and about:blank
  int error = 0;            // HttpReqError value, or a Win32 error for files
  std::string body;         // bytes as received
  std::string contentType;  // the reply's Content-Type, "" when none
};

class DMWebLoaderSink;

class DMWebLoader {
 public:
  using Done = std::function<void(const DMWebLoadResult&)>;

  explicit DMWebLoader(Done done);
  ~DMWebLoader();
  DMWebLoader(const DMWebLoader&) = delete;
  DMWebLoader& operator=(const DMWebLoader&) = delete;

  // Starts a load (an earlier one is cancelled first). headers: extra
  // request header lines "Name: value" separated by CR LF; postData: a
  // POST body (empty: GET). False when the load cannot start at all (no UI
  // thread bound, or not called on it); otherwise the outcome comes later,
  // failures included.
  bool Start(const std::wstring& url, const std::wstring& headers, const std::string& postData);
  void Cancel();
  bool IsBusy() const;

  // The time-out of later http loads (0: the request service's default).
  void SetTimeoutForTesting(int ms) { m_timeoutMs = ms; }

  struct FileRead;

 private:
  friend class DMWebLoaderSink;
  void OnDelivered(int id, const DMWebLoadResult& result);
  bool StartFileRead(int id, const std::wstring& url, const std::wstring& path);
  void JoinFileThread();

  Done m_done;
  DMWebLoaderSink* m_sink = nullptr;
  struct Job;
  struct JobShared;
  Job* m_job = nullptr;  // only touched after winning the request (see Cancel)
  std::shared_ptr<JobShared> m_shared;
  std::shared_ptr<FileRead> m_file;  // the local read under way
  HANDLE m_fileThread = nullptr;      // its thread, joined by Cancel and the delivery
  int m_pendingId = 0;
  int m_timeoutMs = 0;
};

}  // namespace DM
