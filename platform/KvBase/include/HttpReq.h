#pragma once
// The HTTP request service: one request object per exchange whose reply is
// read in memory.
//
// Threads. Asynchronous exchanges run on a small pool of service threads,
// and the completion callback runs on one of them, never on the UI thread;
// owners move results to the UI thread themselves. Inside its completion
// callback an owner may free the request (FreeHttpReq) or send it again.
// FreeHttpReq from any other thread cancels an exchange in flight and waits
// for a callback that is already running, so once it returns no callback of
// that request runs or will run. (Don't free, from inside a callback,
// another request whose own callback may be waiting for yours.)
// Synchronous exchanges run on the calling thread and report no callback.
//
// Shut-down. StopHttpReq cancels every exchange in flight, synchronous ones
// on other threads included, drops queued ones, and ends the service
// threads; cancelled exchanges end in state 4 with HTTPREQ_ERR_CANCELLED or
// HTTPREQ_ERR_STOPPED and report no callback. The service stays stopped:
// CreateHttpReq still hands out objects, but their Send fails at once
// (returns 0, state 4, HTTPREQ_ERR_STOPPED) and no callback comes.
//
// Text. Method, URL, header names and values, body and reply are narrow
// text; the URL is UTF-8 (ANSI text is accepted too, see README). Headers go
// out exactly as given, in the order given. The reply body is kept as
// received (UTF-8 for the services the hall talks to).
//
// Time-out. Every exchange must end within its time-out (30 s unless
// SetTimeout says otherwise), counted from the start of the exchange to the
// last byte of the reply; when it passes, the exchange ends in state 4 with
// status 0 and HTTPREQ_ERR_TIMEOUT and the callback is told as for any end.
//
// Logging. A line when a request is sent and one when it ends (level 2;
// failures level 4) with the URL, its secret-looking query values masked.
// Header values, the cookie above all, and bodies are never logged.
#include <string>

#include "KvBaseDef.h"

// Ready states, as GetState() reports them.
enum HttpReqState {
  HTTPREQ_STATE_UNSENT = 0,     // created or Reset
  HTTPREQ_STATE_OPENED = 1,     // Open called; headers may be set
  HTTPREQ_STATE_SENT = 2,       // the exchange is queued or under way
  HTTPREQ_STATE_RECEIVING = 3,  // the response headers are in, the body is coming
  HTTPREQ_STATE_DONE = 4,       // the exchange is over, successful or not
};

// Why an exchange ended without a usable reply, as GetError() reports it.
// A reply with any HTTP status (404 and 500 included) is no error.
enum HttpReqError {
  HTTPREQ_ERR_NONE = 0,
  HTTPREQ_ERR_BAD_URL = 1,     // not an http(s) URL
  HTTPREQ_ERR_CONNECT = 2,     // refused, unreachable, or broken before the reply
  HTTPREQ_ERR_TIMEOUT = 3,     // the time-out passed
  HTTPREQ_ERR_CANCELLED = 4,   // Abort, Reset, FreeHttpReq or StopHttpReq
  HTTPREQ_ERR_TRUNCATED = 5,   // the connection ended before the announced body did
  HTTPREQ_ERR_PROTOCOL = 6,    // the reply was not usable HTTP
  HTTPREQ_ERR_TOO_LARGE = 7,   // the body passed the in-memory limit (64 MiB)
  HTTPREQ_ERR_STOPPED = 8,     // the service was stopped
  HTTPREQ_ERR_BAD_INPUT = 9,   // a method or header the request refused
};

// Told when a request's state changes. The service calls OnStateChanged
// once per asynchronous exchange, on a service thread, when the state has
// become 4, whatever the outcome (not for exchanges cancelled by Abort,
// Reset, FreeHttpReq or StopHttpReq).
class IHttpReqCallback {
 public:
  virtual void OnStateChanged() = 0;

 protected:
  ~IHttpReqCallback() = default;
};

// One request object, made by CreateHttpReq and released by FreeHttpReq
// (never delete it). One exchange at a time: Reset (or Open after the end of
// an exchange) starts the next. Unless stated otherwise, the operations are
// for the owner's thread or the request's own callback; the getters may be
// called from any thread, and the texts they return stay valid until the
// next Reset, Open or FreeHttpReq.
class IHttpReq {
 public:
  // Starts an exchange: method ("GET" when null or empty), URL, and async 1
  // (Send returns at once, the callback reports the end) or 0 (Send returns
  // when the exchange is over). Clears headers and reply. Returns 1, or 0
  // when the URL is not a usable http(s) URL (a Send then still runs and ends
  // with HTTPREQ_ERR_BAD_URL, so an asynchronous owner hears of it) or when
  // an exchange is still in flight (nothing changes then).
  virtual int Open(const char* method, const char* url, int async) = 0;
  // Sends, with body (null for none; an empty text sends Content-Length 0).
  // A body is sent with any method, GET included. Asynchronous: 1 when the
  // exchange was queued. Synchronous: 1 when a reply arrived (any status),
  // 0 when the exchange failed. 0 too when not opened or already sent.
  virtual int Send(const char* body) = 0;
  // Cancels an exchange in flight (no callback comes for it; a callback
  // running on another thread is waited for) and forgets method, URL,
  // headers and reply. Keeps the request's settings: callback, redirect
  // switch and time-out.
  virtual void Reset() = 0;
  // Adds a header line "name: value" to the opened exchange; a second call
  // with the same name (ASCII case ignored) replaces the value. 0 when not
  // opened, or when the name is no token or the value holds CR or LF
  // (the header is refused and logged).
  virtual int SetHeader(const char* name, const char* value) = 0;
  // The callback for this request's exchanges (null: none). Kept by Reset.
  virtual void SetCallback(IHttpReqCallback* callback) = 0;
  // 0 turns redirect following off: a 3xx reply is then the reply, with its
  // status, its body and its Location header. 1 (the default) follows.
  // Applies to the next Send; kept by Reset.
  virtual void SetAutoRedirect(int follow) = 0;
  // The time-out of the following exchanges, in milliseconds; 0 or less
  // restores the default of 30 s. Kept by Reset.
  virtual void SetTimeout(int milliseconds) = 0;
  // Cancels an exchange in flight: state 4, HTTPREQ_ERR_CANCELLED, no
  // callback. Method, URL and the reply so far are kept.
  virtual void Abort() = 0;
  // One of HttpReqState.
  virtual int GetState() const = 0;
  // The HTTP status of the reply; 0 while there is none.
  virtual int GetStatus() const = 0;
  // The value of a response header (ASCII case ignored), or null when the
  // reply has no such header.
  virtual const char* GetResponseHeader(const char* name) const = 0;
  // One of HttpReqError.
  virtual int GetError() const = 0;
  // The reply body as zero-terminated narrow text; never null (empty while
  // there is none). A body holding NUL bytes is cut short here: use
  // GetResponseBody for bytes.
  virtual const char* GetResponse() const = 0;
  // The URL given to Open; never null.
  virtual const char* GetUrl() const = 0;
  // A copy of the reply body, byte for byte.
  virtual std::string GetResponseBody() const = 0;

 protected:
  ~IHttpReq() = default;
};

// A new request object. The flag is kept for the callers' signature; every
// request behaves the same whatever it is. Never null short of memory.
// Callable from any thread.
KVBASE_API IHttpReq* CreateHttpReq(bool reserved);
// Releases a request (see the threading notes above); the caller forgets
// the pointer. Null is ignored. A pointer that is not a live request (freed
// before, say) is refused with an error line in the log; that check is no
// licence to free twice, since a freed request's address may soon belong to
// a new one, which a second free would then release.
KVBASE_API void FreeHttpReq(IHttpReq* request);
// Stops the service (see above). wait true joins the service threads, which
// also waits for callbacks that are running; false lets them end on their
// own. Callable from any thread, a service thread included (it is then not
// joined).
KVBASE_API void StopHttpReq(bool wait);
