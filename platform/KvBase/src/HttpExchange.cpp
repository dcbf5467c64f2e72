#include "HttpExchange.h"

#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "HttpText.h"
#include "KvHandle.h"
#include "KvString.h"
#include "UrlHelper.h"

namespace kvhttp {
namespace {

std::atomic<int> g_live_contexts{0};
std::atomic<unsigned> g_last_reads{0};
std::atomic<DWORD> g_last_largest_read{0};

void NoteLastReads(const ExchangeResult& r) {
  g_last_reads.store(r.reads);
  g_last_largest_read.store(r.largest_read);
}

// Reads ask for what WinHTTP says it holds. Under Wine that is never more
// than its own 8 KiB buffer, and each answer for an empty buffer is a trip
// through WinHTTP's thread pool: a package came in at a third of the
// loopback's speed. So once a body has brought kReadAheadAfter bytes, each
// round (the question and a read of exactly what WinHTTP holds) is followed
// by a read ahead: as much as the body's pace brings in about kReadAheadMs,
// at most twice the round before and kMaxRead. It is issued while WinHTTP
// holds nothing, so WinHTTP runs it on its own threads, never inside the
// call on ours (a read for more than is there waits until it is full), and
// the wait for it stays the step wait with its cancel event and stall limit.
// Bytes arriving meanwhile are progress for the stall check (WinHTTP reports
// each receive). A slow or trickling body reads only what has arrived, so
// its bytes reach the sink as they come. Only a plain-HTTP body of announced
// length reads ahead: in a chunked one WinHTTP may hold the next chunk's
// bytes beyond what it says, and over TLS decrypted bytes beyond its
// buffer, and with either a read ahead could run inside the call on ours.
constexpr DWORD kReadChunk = 64 * 1024;
constexpr DWORD kMaxRead = 1024 * 1024;
constexpr unsigned long long kReadAheadAfter = 64 * 1024;
constexpr unsigned long long kReadAheadMs = 50;
// WinHTTP's own time-outs sit a little behind ours: they never decide a
// result, they only bound how long an abandoned step keeps WinHTTP busy.
constexpr DWORD kBackstopMs = 2000;
constexpr DWORD kCallbackFlags = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                                 WINHTTP_CALLBACK_FLAG_RECEIVE_RESPONSE | WINHTTP_CALLBACK_FLAG_REDIRECT;

// What the driving thread and WinHTTP's callback share. The driving thread
// holds one reference for the exchange; WinHTTP holds another from the
// moment the status callback is installed until it reports HANDLE_CLOSING,
// so a step abandoned on cancel or time-out still finds its buffers.
struct Context {
  std::atomic<long> refs{1};
  KVBASE::KvHandle event{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  std::mutex mu;
  bool done = false;
  bool ok = false;
  DWORD error = 0;
  DWORD bytes = 0;
  std::string body;          // read by WinHTTP until the send completes
  std::vector<char> buffer;  // written by WinHTTP while a read is pending
  // GetTickCount64 when WinHTTP last received bytes from the server (0:
  // not yet): a step that is still waiting has seen progress since then.
  std::atomic<ULONGLONG> heard{0};
  // Set when WinHTTP followed a redirect to an https address.
  std::atomic<bool> redirected_to_tls{false};

  Context() { g_live_contexts.fetch_add(1); }
  ~Context() { g_live_contexts.fetch_sub(1); }
};

void AddRef(Context* c) { c->refs.fetch_add(1); }
void Release(Context* c) {
  if (c->refs.fetch_sub(1) == 1) delete c;
}

void Signal(Context* c, bool ok, DWORD error, DWORD bytes) {
  {
    std::lock_guard<std::mutex> lock(c->mu);
    c->done = true;
    c->ok = ok;
    c->error = error;
    c->bytes = bytes;
  }
  SetEvent(c->event.Get());
}

// Runs on WinHTTP's threads (or inside a WinHTTP call on ours): records the
// step's outcome and wakes the driving thread, nothing more.
void CALLBACK OnStatus(HINTERNET, DWORD_PTR value, DWORD status, LPVOID info, DWORD info_length) {
  Context* c = reinterpret_cast<Context*>(value);
  if (!c) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      Signal(c, true, 0, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      Signal(c, true, 0, info_length);
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      Signal(c, true, 0, (info && info_length >= sizeof(DWORD)) ? *static_cast<const DWORD*>(info) : 0);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      const auto* r = static_cast<const WINHTTP_ASYNC_RESULT*>(info);
      Signal(c, false, r ? r->dwError : static_cast<DWORD>(ERROR_WINHTTP_INTERNAL_ERROR), 0);
      break;
    }
    case WINHTTP_CALLBACK_STATUS_RESPONSE_RECEIVED:
      // The count of one receive; Wine reports a failed one as -1.
      if (info && info_length >= sizeof(DWORD) && static_cast<int>(*static_cast<const DWORD*>(info)) > 0) {
        c->heard.store(GetTickCount64());
      }
      break;
    case WINHTTP_CALLBACK_STATUS_REDIRECT:
      if (!info || info_length < 6 || _wcsnicmp(static_cast<const wchar_t*>(info), L"http:", 5) != 0) {
        c->redirected_to_tls.store(true);
      }
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      Release(c);
      break;
    default:
      break;
  }
}

Failure MapError(DWORD error, bool have_response, const ExchangeParams& p) {
  switch (error) {
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return Failure::kCancelled;
    case ERROR_WINHTTP_TIMEOUT:
      return p.deadline_ms ? Failure::kTimeout : Failure::kStalled;
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return Failure::kBadUrl;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
    case ERROR_WINHTTP_HEADER_COUNT_EXCEEDED:
    case ERROR_WINHTTP_REDIRECT_FAILED:
    case ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW:
      return Failure::kProtocol;
    default:
      return have_response ? Failure::kTruncated : Failure::kConnect;
  }
}

// Waits for the step in flight. Returns kNone when it completed (its error,
// if any, in *error), else why the wait ended. The stall limit runs from the
// step's start or from the last bytes WinHTTP received during it.
Failure WaitStep(Context* c, const CancelToken& cancel, const ExchangeParams& p, ULONGLONG start,
                 DWORD* bytes, DWORD* error) {
  const ULONGLONG step_start = GetTickCount64();
  for (;;) {
    const ULONGLONG progress = std::max(step_start, c->heard.load());
    const ULONGLONG now = GetTickCount64();
    DWORD wait = INFINITE;
    if (p.deadline_ms) {
      const ULONGLONG end = start + p.deadline_ms;
      if (now >= end) return Failure::kTimeout;
      wait = static_cast<DWORD>(end - now);
    }
    const DWORD stall_ms =
        p.live_stall_ms ? static_cast<DWORD>(std::max(0, p.live_stall_ms->load())) : p.stall_ms;
    if (stall_ms) {
      const ULONGLONG end = progress + stall_ms;
      if (now >= end) return Failure::kStalled;
      wait = std::min<DWORD>(wait, static_cast<DWORD>(end - now));
    }
    HANDLE handles[2] = {cancel.event(), c->event.Get()};
    DWORD r = WaitForMultipleObjects(2, handles, FALSE, wait);
    if (r == WAIT_OBJECT_0) return Failure::kCancelled;
    if (r == WAIT_OBJECT_0 + 1) {
      std::lock_guard<std::mutex> lock(c->mu);
      if (!c->done) continue;
      c->done = false;
      *bytes = c->bytes;
      *error = c->ok ? 0 : (c->error ? c->error : static_cast<DWORD>(ERROR_WINHTTP_INTERNAL_ERROR));
      return Failure::kNone;
    }
    if (r == WAIT_FAILED) {
      *error = GetLastError();
      return Failure::kCancelled;
    }
    // WAIT_TIMEOUT: the checks at the top decide which limit it was.
  }
}

void BeginStep(Context* c) {
  std::lock_guard<std::mutex> lock(c->mu);
  c->done = false;
}

// One asynchronous step: issue() starts it (a WinHTTP call answering BOOL),
// then the wait for its completion. kNone when it completed without error
// (*bytes holds what it reported); else why it failed, with the error behind
// that in *error. have_response tells a broken connection after the response
// headers (truncated) from one before them.
template <class Issue>
Failure RunStep(Context* c, const CancelToken& cancel, const ExchangeParams& p, ULONGLONG start,
                bool have_response, Issue issue, DWORD* bytes, DWORD* error) {
  BeginStep(c);
  if (!issue()) {
    *error = GetLastError();
    return MapError(*error, have_response, p);
  }
  const Failure waited = WaitStep(c, cancel, p, start, bytes, error);
  if (waited != Failure::kNone) return waited;
  if (*error) return MapError(*error, have_response, p);
  return Failure::kNone;
}

bool QueryString(HINTERNET request, DWORD info, std::wstring* out) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, &text[0], &bytes,
                           WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  text.resize(bytes / sizeof(wchar_t));
  *out = text;
  return true;
}

long long ParseLength(const std::wstring& text) {
  long long value = 0;
  bool any = false;
  for (wchar_t c : text) {
    if (c == L' ' || c == L'\t') {
      if (any) break;
      continue;
    }
    if (c < L'0' || c > L'9') return -1;
    if (value > (0x7FFFFFFFFFFFFFFFLL - 9) / 10) return -1;
    value = value * 10 + (c - L'0');
    any = true;
  }
  return any ? value : -1;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The size of the read ahead after a round (see kReadAheadAfter); 0: none.
class ReadAhead {
 public:
  explicit ReadAhead(bool allowed) : allowed_(allowed) {}

  // Grows the buffer when it can; a buffer that can't grow keeps the read
  // at its size.
  DWORD Next(unsigned long long received, std::vector<char>* buffer) {
    if (!allowed_ || received < kReadAheadAfter || next_ == 0) return 0;
    if (buffer->size() < next_) {
      try {
        buffer->resize(next_);
      } catch (...) {
      }
    }
    return std::min<DWORD>(next_, static_cast<DWORD>(buffer->size()));
  }

  // A round brought bytes in ms milliseconds.
  void Took(unsigned long long bytes, ULONGLONG ms) {
    const unsigned long long paced = ms == 0 ? kMaxRead : bytes * kReadAheadMs / ms;
    next_ = static_cast<DWORD>(std::min<unsigned long long>({paced, 2 * bytes, kMaxRead}));
  }

 private:
  bool allowed_;
  DWORD next_ = 0;
};

}  // namespace

const wchar_t* FailureName(Failure failure) {
  switch (failure) {
    case Failure::kNone: return L"ok";
    case Failure::kBadUrl: return L"bad url";
    case Failure::kConnect: return L"connection failed";
    case Failure::kTimeout: return L"timed out";
    case Failure::kStalled: return L"stalled";
    case Failure::kCancelled: return L"cancelled";
    case Failure::kTruncated: return L"truncated";
    case Failure::kProtocol: return L"bad reply";
    case Failure::kSink: return L"refused by receiver";
    case Failure::kStopped: return L"service stopped";
  }
  return L"?";
}

CancelToken::CancelToken() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CancelToken::~CancelToken() = default;

void CancelToken::Cancel() {
  if (event_.IsValid()) SetEvent(event_.Get());
}

bool CancelToken::IsCancelled() const {
  return !event_.IsValid() || WaitForSingleObject(event_.Get(), 0) == WAIT_OBJECT_0;
}

bool IsUsableUrl(const std::wstring& url) { return UrlHelper::CrackUrl(url, nullptr); }

int LiveExchangeContexts() { return g_live_contexts.load(); }

void LastExchangeReads(unsigned* reads, unsigned* largest) {
  if (reads) *reads = g_last_reads.load();
  if (largest) *largest = g_last_largest_read.load();
}

bool FindHeader(const std::string& raw_headers, const std::string& name, std::string* value) {
  size_t pos = raw_headers.find("\r\n");  // the status line is no header
  while (pos != std::string::npos && pos < raw_headers.size()) {
    pos += 2;
    size_t end = raw_headers.find("\r\n", pos);
    std::string line = raw_headers.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    size_t colon = line.find(':');
    if (colon != std::string::npos &&
        KVBASE::CompareNoCase(Trim(line.substr(0, colon)), name) == 0) {
      *value = Trim(line.substr(colon + 1));
      return true;
    }
    pos = end;
  }
  return false;
}

ExchangeResult RunExchange(const ExchangeParams& p, ExchangeSink& sink, const CancelToken& cancel) {
  ExchangeResult result;
  if (cancel.IsCancelled()) {
    result.failure = Failure::kCancelled;
    return result;
  }
  // The library's one cracker: it refuses controls (no header lines smuggled
  // in through the URL), blanks and user names.
  UrlHelper::UrlParts parts;
  if (!UrlHelper::CrackUrl(p.url, &parts)) {
    result.failure = Failure::kBadUrl;
    return result;
  }
  const ULONGLONG start = GetTickCount64();
  auto fail = [&result](Failure f, DWORD error) {
    result.failure = f;
    result.system_error = error;
    return result;
  };

  KVBASE::KvWinHttpHandle session(WinHttpOpen(L"KvBase/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  if (!session.IsValid()) return fail(Failure::kConnect, GetLastError());
  KVBASE::KvWinHttpHandle connection(WinHttpConnect(session.Get(), parts.host.c_str(), parts.port, 0));
  if (!connection.IsValid()) return fail(Failure::kBadUrl, GetLastError());
  const std::wstring target = parts.Target();
  KVBASE::KvWinHttpHandle request(WinHttpOpenRequest(connection.Get(), p.method.c_str(), target.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        parts.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request.IsValid()) return fail(Failure::kBadUrl, GetLastError());

  Context* ctx = new Context;
  struct OwnRef {
    Context* c;
    ~OwnRef() { Release(c); }
  } own{ctx};
  ctx->buffer.resize(kReadChunk);
  if (p.has_body) ctx->body = p.body;
  if (!ctx->event.IsValid()) return fail(Failure::kConnect, GetLastError());

  DWORD_PTR value = reinterpret_cast<DWORD_PTR>(ctx);
  if (!WinHttpSetOption(request.Get(), WINHTTP_OPTION_CONTEXT_VALUE, &value, sizeof(value))) {
    return fail(Failure::kConnect, GetLastError());
  }
  AddRef(ctx);  // WinHTTP's, handed back with HANDLE_CLOSING
  if (WinHttpSetStatusCallback(request.Get(), OnStatus, kCallbackFlags, 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    Release(ctx);
    return fail(Failure::kConnect, GetLastError());
  }

  DWORD limit = p.stall_ms;
  if (p.deadline_ms && (!limit || p.deadline_ms < limit)) limit = p.deadline_ms;
  if (limit) {
    int t = static_cast<int>(std::min<DWORD>(limit + kBackstopMs, 0x7FFFFFFF));
    WinHttpSetTimeouts(request.Get(), t, t, t, t);
  }
  // Cookies are the caller's: WinHTTP must neither add stored ones nor keep
  // the server's. Redirects are followed unless the caller turned that off.
  DWORD features = WINHTTP_DISABLE_COOKIES | (p.follow_redirects ? 0 : WINHTTP_DISABLE_REDIRECTS);
  WinHttpSetOption(request.Get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features));

  for (const auto& header : p.headers) {
    std::wstring line = HeaderToWide(header.first) + L": " + HeaderToWide(header.second);
    // REPLACE with an empty value would remove the header instead of sending it.
    DWORD mode = header.second.empty() ? WINHTTP_ADDREQ_FLAG_ADD
                                       : (WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
    if (!WinHttpAddRequestHeaders(request.Get(), line.c_str(), static_cast<DWORD>(line.size()), mode)) {
      return fail(Failure::kProtocol, GetLastError());
    }
  }

  DWORD bytes = 0;
  DWORD error = 0;
  Failure step;

  const DWORD body_size = static_cast<DWORD>(ctx->body.size());
  step = RunStep(
      ctx, cancel, p, start, false,
      [&] {
        return WinHttpSendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                  p.has_body ? &ctx->body[0] : WINHTTP_NO_REQUEST_DATA,
                                  p.has_body ? body_size : 0, p.has_body ? body_size : 0, value);
      },
      &bytes, &error);
  if (step != Failure::kNone) return fail(step, error);

  step = RunStep(
      ctx, cancel, p, start, false, [&] { return WinHttpReceiveResponse(request.Get(), nullptr); },
      &bytes, &error);
  if (step != Failure::kNone) return fail(step, error);

  ExchangeResponse response;
  DWORD status = 0;
  DWORD status_size = sizeof(status);
  if (!WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
    return fail(Failure::kProtocol, GetLastError());
  }
  response.status = static_cast<int>(status);
  result.status = response.status;
  std::wstring text;
  if (QueryString(request.Get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, &text))
    response.raw_headers = KVBASE::w2a(text, KVBASE::kCodePageUtf8);
  if (QueryString(request.Get(), WINHTTP_QUERY_CONTENT_LENGTH, &text)) response.content_length = ParseLength(text);
  if (!sink.OnResponse(response)) return fail(Failure::kSink, 0);

  // Ask what is there before reading: a read for more than has arrived
  // waits (under Wine) until its buffer is full, so only a body that flows
  // fast reads ahead, and only while WinHTTP holds nothing (see ReadAhead).
  std::string encoding;
  ReadAhead ahead(!parts.secure && !ctx->redirected_to_tls.load() && response.content_length >= 0 &&
                  !FindHeader(response.raw_headers, "Transfer-Encoding", &encoding));
  struct NoteReads {
    const ExchangeResult& r;
    ~NoteReads() { NoteLastReads(r); }
  } note_reads{result};
  // One read of up to wanted bytes, handed to the sink; *got 0 at the body's end.
  auto read = [&](DWORD wanted, DWORD* got) {
    Failure f = RunStep(
        ctx, cancel, p, start, true,
        [&] { return WinHttpReadData(request.Get(), ctx->buffer.data(), wanted, nullptr); }, got, &error);
    if (f != Failure::kNone || *got == 0) return f;
    *got = std::min(*got, wanted);
    result.received += *got;
    ++result.reads;
    result.largest_read = std::max(result.largest_read, *got);
    return sink.OnData(ctx->buffer.data(), *got) ? Failure::kNone : Failure::kSink;
  };
  for (;;) {
    if (cancel.IsCancelled()) return fail(Failure::kCancelled, 0);
    const ULONGLONG round_start = GetTickCount64();
    step = RunStep(
        ctx, cancel, p, start, true,
        [&] { return WinHttpQueryDataAvailable(request.Get(), nullptr); }, &bytes, &error);
    if (step != Failure::kNone) return fail(step, error);
    if (bytes == 0) break;
    const DWORD held = std::min<DWORD>(bytes, static_cast<DWORD>(ctx->buffer.size()));
    DWORD got = 0;
    step = read(held, &got);
    if (step != Failure::kNone) return fail(step, step == Failure::kSink ? 0 : error);
    if (got == 0) break;
    unsigned long long round_bytes = got;
    const DWORD more = got == bytes ? ahead.Next(result.received, &ctx->buffer) : 0;
    if (more > 0) {
      step = read(more, &got);
      if (step != Failure::kNone) return fail(step, step == Failure::kSink ? 0 : error);
      if (got == 0) break;
      round_bytes += got;
    }
    ahead.Took(round_bytes, GetTickCount64() - round_start);
  }

  const bool bodiless = p.method == L"HEAD" || status == 204 || status == 304 || status < 200;
  if (!bodiless && response.content_length >= 0 &&
      result.received < static_cast<unsigned long long>(response.content_length)) {
    return fail(Failure::kTruncated, 0);
  }
  return result;
}

}  // namespace kvhttp
