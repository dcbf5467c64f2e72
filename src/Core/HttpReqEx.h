#pragma once
#include <map>
#include <memory>
#include <string>

#include "HttpReq.h"
#include "KvExport.h"

// One web request whose reply is read in memory, over the base library's
// request object. The wrapper owns the request object, keeps the headers
// that every send of this request carries, and turns the base library's
// completion notice into one call of its owner's OnCompleted.
//
// Owner pattern: an owner makes one wrapper per request with new, sets
// itself as owner (SetOwner, or adapter.owner) right after construction,
// sets a header profile, and calls Send. Send logs "[httpreq] <url>" with
// secret-looking query values masked, so owners don't log the URL again.
//
// Threads. Construction, SetOwner, SetHeader, SetHeaderProfile and Send are
// for the owner's thread (normally the UI thread); the wrapper takes no lock.
// OnCompleted runs on a service thread of the base library, never on the UI
// thread; the owner moves the result to the UI thread itself. The owner may
// delete the wrapper inside its OnCompleted. Deleting it on any other thread
// cancels an exchange in flight and waits for an OnCompleted that is already
// running, so once the destructor has returned no call of this wrapper's
// owner runs or will run: owners can free pending wrappers at shut-down while
// replies are still on their way. (Inside one wrapper's completion, an owner
// must not delete another wrapper whose completion may be waiting on a lock
// the first completion holds: that delete would wait for ever.)
class KV_EXPORT HttpReqEx {
 public:
  // Byte-wise ascending by name: the order in which headers are applied.
  using HeaderMap = std::map<std::string, std::string>;

  // Implemented by every owner of requests.
  class CompleteCallback {
   public:
    // On a service thread, once per asynchronous exchange, when it is over
    // (state 4), whatever its outcome: read GetStatus and GetResponse.
    virtual void OnCompleted(HttpReqEx* request) = 0;

   protected:
    virtual ~CompleteCallback() = default;
  };

  // The base library's callback, embedded in the wrapper: it knows the
  // wrapper and the owner (not owned; null means nobody is told).
  class KV_EXPORT IHttpReqCallbackImpl : public IHttpReqCallback {
   public:
    void OnStateChanged() override;

    HttpReqEx* wrapper = nullptr;
    CompleteCallback* owner = nullptr;
  };

  // The two header profiles of the hall's web services.
  enum class HeaderProfile {
    // "Accept-Charset" "utf-8,gb2312", "Connection" "Keep-Alive", "Cookie".
    kPage,
    // "Accept-Charset" "utf-8", "Content-Type" "application/json", "Cookie".
    kJson,
    // kJson without the cookie (the game list and the latest-server request).
    kJsonNoCookie,
  };

  // Every caller passes a null owner and false, then sets the owner. The
  // flag goes to CreateHttpReq. Without a request object (out of memory) the
  // wrapper sends nothing and never calls its owner.
  HttpReqEx(CompleteCallback* owner, bool flag);
  ~HttpReqEx();
  HttpReqEx(const HttpReqEx&) = delete;
  HttpReqEx& operator=(const HttpReqEx&) = delete;

  void SetOwner(CompleteCallback* owner) { adapter.owner = owner; }
  CompleteCallback* GetOwner() const { return adapter.owner; }
  // A number that no other request wrapper of this process has had (never
  // 0), set at construction and readable from any thread. Owners match a
  // completion by it: a freed wrapper's address comes back for the next one.
  unsigned GetSerial() const { return serial_; }
  // The next number of the process's one counter of web serial numbers,
  // which request and download wrappers share (never 0). Any thread.
  static unsigned NextSerial();

  // A header every later send carries; a later value for the same name
  // replaces the earlier one.
  void SetHeader(const std::string& name, const std::string& value);
  // Sets the headers of a profile. cookie is the login identity's cookie
  // text in UTF-8; an empty cookie (nobody logged in) sends no "Cookie"
  // header. The cookie is never logged.
  void SetHeaderProfile(HeaderProfile profile, const std::string& cookie);

  // Reset, Open(method, url, async), the persistent headers merged with
  // extra (extra wins, for this send only) and applied in ascending name
  // order, then Send(body). Returns the request's Send result; 0 without a
  // request object. body null sends none.
  int Send(const std::string& method, const std::string& url, int async,
           const HeaderMap& extra = HeaderMap(), const char* body = nullptr);

  // The usual one-off request of an owner: a new wrapper owned by owner,
  // with the headers of profile (cookie as for SetHeaderProfile), sent as an
  // asynchronous GET of url (UTF-8 on the wire). Null when it was not sent;
  // otherwise the caller keeps it, as pending, until its completion.
  static std::unique_ptr<HttpReqEx> SendGet(CompleteCallback* owner, HeaderProfile profile,
                                            const std::string& cookie, const std::wstring& url);

  // A copy of persistent in which every extra header is set.
  static HeaderMap MergeHeaders(const HeaderMap& persistent, const HeaderMap& extra);

  // The base library's request (null without one, or once freed): status,
  // reply and URL are read from it once OnCompleted has come. Owners never
  // free it themselves: FreeRequest does, and forgets it.
  IHttpReq* GetHttpReq() const { return request_; }
  // Frees the request object now (an exchange in flight is cancelled, a
  // completion running on another thread is waited for, as in the
  // destructor) and forgets it, so the destructor frees nothing more: an
  // owner that frees the request before it deletes the wrapper calls this.
  // Afterwards Send sends nothing. The owner's thread, or inside its own
  // OnCompleted.
  void FreeRequest();
  // Null-safe readers of the same: 0 and "" without a request object.
  int GetStatus() const;
  std::string GetResponse() const;
  std::string GetUrl() const;
  const HeaderMap& GetHeaders() const { return headers_; }

  // Tests: the function that makes request objects (null restores
  // CreateHttpReq). Lets a test see a wrapper whose request could not be
  // made.
  using CreateFn = IHttpReq* (*)(bool flag);
  static void SetCreateHttpReqForTesting(CreateFn fn);

 private:
  const unsigned serial_;
  IHttpReq* request_ = nullptr;

 public:
  // The adapter registered with the request; owners may set adapter.owner
  // directly right after construction.
  IHttpReqCallbackImpl adapter;

 private:
  HeaderMap headers_;
};

class Bundle;

// Replies that move to the owner's UI thread. The owner's OnCompleted calls
// RefireCompletion, which fires event with the request's serial number, its
// status and (only with status 200) its body, and nothing else: a wrapper's
// reusable address never crosses threads. The owner's UI-thread slot for
// that event finds the request among its pending ones with
// TakePendingRequest, which empties the slot, so each request is freed once
// (there) and a reply whose request is no longer pending is dropped.
KV_EXPORT void RefireCompletion(const char* event, HttpReqEx* request);
// The same with texts of the owner's own in data (keys other than
// "httpreq", "status" and "response"), such as the names of what the
// request was for, so the UI thread can find its owner by them.
KV_EXPORT void RefireCompletion(const char* event, HttpReqEx* request, Bundle& data);
struct KV_EXPORT RefiredReply {
  explicit RefiredReply(Bundle& data);
  unsigned serial = 0;
  int status = 0;
  std::string body;  // UTF-8; empty unless status is 200
};
struct PendingRequest {
  std::unique_ptr<HttpReqEx> request;
  unsigned serial = 0;
  // Frees the request (cancelling it, waiting for a completion that runs).
  void Reset() {
    request.reset();
    serial = 0;
  }
  // Files a new request in the slot.
  void Set(std::unique_ptr<HttpReqEx> next) {
    serial = next ? next->GetSerial() : 0;
    request = std::move(next);
  }
};
// The index of the slot among slots[0..count) that holds the request of
// serial, whose request moves to out (the slot emptied); -1 when none does.
KV_EXPORT int TakePendingRequest(PendingRequest* slots, int count, unsigned serial,
                                 std::unique_ptr<HttpReqEx>& out);

