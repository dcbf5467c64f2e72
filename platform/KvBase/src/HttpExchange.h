#pragma once
// One HTTP exchange over WinHTTP, driven from the calling thread.
//
// WinHTTP runs in asynchronous mode underneath: the calling thread issues
// each step and then waits for either its completion, the cancel token or
// its time limit. That is what makes cancellation and time-outs immediate:
// a blocking WinHTTP call can't be interrupted (closing its handle from
// another thread does not end a blocked receive under Wine), but a wait can.
// An abandoned step is left to WinHTTP, which still owns its buffers through
// a reference-counted context that it lets go of when it closes the handle.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KvHandle.h"

namespace kvhttp {

enum class Failure {
  kNone,
  kBadUrl,     // not an http or https URL WinHTTP can take
  kConnect,    // no connection, or it broke before a response arrived
  kTimeout,    // the exchange's deadline passed
  kStalled,    // no progress for the step limit
  kCancelled,  // the cancel token was set
  kTruncated,  // the connection ended before the announced body did
  kProtocol,   // the server's reply was not usable HTTP
  kSink,       // the sink refused the response or its data
  kStopped,    // the service no longer takes work
};
const wchar_t* FailureName(Failure failure);

// A manual-reset event. Cancel() is callable from any thread, any number of
// times.
class CancelToken {
 public:
  CancelToken();
  ~CancelToken();
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  void Cancel();
  bool IsCancelled() const;
  HANDLE event() const { return event_.Get(); }

 private:
  KVBASE::KvHandle event_;
};

struct ExchangeParams {
  std::wstring method = L"GET";
  std::wstring url;
  // Sent as given, in this order (names and values already checked).
  std::vector<std::pair<std::string, std::string>> headers;
  bool has_body = false;
  std::string body;
  bool follow_redirects = true;
  // The whole exchange must end within this time; 0 means no deadline.
  DWORD deadline_ms = 0;
  // Longest wait for any one step (connecting and sending, the response
  // headers, each read); 0 means none.
  DWORD stall_ms = 30000;
  // When set, read at every wait instead of stall_ms (0 or less: none), so
  // the owner can change it while the exchange runs.
  const std::atomic<int>* live_stall_ms = nullptr;
};

struct ExchangeResponse {
  int status = 0;
  // The status line and header lines, CRLF-separated, as UTF-8.
  std::string raw_headers;
  // -1 when the response announced none.
  long long content_length = -1;
};

// Receives the response on the thread that runs the exchange.
class ExchangeSink {
 public:
  virtual ~ExchangeSink() = default;
  // False ends the exchange with Failure::kSink.
  virtual bool OnResponse(const ExchangeResponse& response) = 0;
  virtual bool OnData(const char* data, size_t size) = 0;
};

struct ExchangeResult {
  Failure failure = Failure::kNone;
  DWORD system_error = 0;  // the WinHTTP or Win32 error behind a failure
  int status = 0;          // 0 when no response arrived
  unsigned long long received = 0;
  unsigned reads = 0;       // reads of the body
  DWORD largest_read = 0;   // bytes
};

// Runs one exchange to its end. Callable from any thread; never throws.
ExchangeResult RunExchange(const ExchangeParams& params, ExchangeSink& sink, const CancelToken& cancel);

// True when the URL is one an exchange can take: an http or https address
// that UrlHelper::IsValidUrl accepts.
bool IsUsableUrl(const std::wstring& url);

// Contexts WinHTTP still holds (see HttpLiveExchangesForTesting).
int LiveExchangeContexts();

// The reads of the body of the last exchange that got to its body: how
// many, and the largest in bytes (see HttpLastExchangeReadsForTesting).
void LastExchangeReads(unsigned* reads, unsigned* largest);

// The value of the first header line named name (ASCII case ignored) in a
// CRLF-separated header block; false when there is none.
bool FindHeader(const std::string& raw_headers, const std::string& name, std::string* value);

}  // namespace kvhttp
