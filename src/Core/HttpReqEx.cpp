#include "HttpReqEx.h"

#include <atomic>

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "KvString.h"
#include "Log.h"

namespace {

std::atomic<HttpReqEx::CreateFn> g_create_for_testing{nullptr};
std::atomic<unsigned> g_last_serial{0};

// URLs of signed requests carry tickets and signatures in their query.
std::wstring UrlForLog(const std::string& url) {
  return KVBASE::a2w(Log::MaskSecrets(url), KVBASE::kCodePageUtf8);
}

}  // namespace

void HttpReqEx::IHttpReqCallbackImpl::OnStateChanged() {
  // Read both before the call: the owner may delete the wrapper, and with it
  // this adapter, inside OnCompleted.
  HttpReqEx* self = wrapper;
  CompleteCallback* target = owner;
  if (self == nullptr || target == nullptr || self->request_ == nullptr) return;
  if (self->request_->GetState() != HTTPREQ_STATE_DONE) return;
  // This runs on a thread of the base library: nothing may be thrown into it.
  try {
    target->OnCompleted(self);
  } catch (...) {
    DMLOG(4, L"[httpreq] the owner's completion ended with an exception");
  }
}

unsigned HttpReqEx::NextSerial() {
  unsigned serial = ++g_last_serial;
  while (serial == 0) serial = ++g_last_serial;
  return serial;
}

HttpReqEx::HttpReqEx(CompleteCallback* owner, bool flag) : serial_(NextSerial()) {
  adapter.wrapper = this;
  adapter.owner = owner;
  CreateFn create = g_create_for_testing.load();
  request_ = create != nullptr ? create(flag) : CreateHttpReq(flag);
  if (request_ != nullptr) {
    request_->SetCallback(&adapter);
  } else {
    DMLOG(4, L"[httpreq] no request object could be made");
  }
}

HttpReqEx::~HttpReqEx() { FreeRequest(); }

void HttpReqEx::FreeRequest() {
  // Cancels what is in flight and waits for a completion that is running on
  // another thread, so the adapter stays valid for as long as it is used.
  // The pointer goes with the free: a second free could hit a new request
  // that took the freed one's address.
  IHttpReq* request = request_;
  if (request == nullptr) return;
  FreeHttpReq(request);
  request_ = nullptr;
}

void HttpReqEx::SetHeader(const std::string& name, const std::string& value) {
  headers_[name] = value;
}

void HttpReqEx::SetHeaderProfile(HeaderProfile profile, const std::string& cookie) {
  switch (profile) {
    case HeaderProfile::kPage:
      SetHeader("Accept-Charset", "utf-8,gb2312");
      SetHeader("Connection", "Keep-Alive");
      break;
    case HeaderProfile::kJson:
    case HeaderProfile::kJsonNoCookie:
      SetHeader("Accept-Charset", "utf-8");
      SetHeader("Content-Type", "application/json");
      break;
  }
  if (profile != HeaderProfile::kJsonNoCookie && !cookie.empty()) SetHeader("Cookie", cookie);
}

HttpReqEx::HeaderMap HttpReqEx::MergeHeaders(const HeaderMap& persistent, const HeaderMap& extra) {
  HeaderMap merged = persistent;
  for (const auto& header : extra) merged[header.first] = header.second;
  return merged;
}

int HttpReqEx::Send(const std::string& method, const std::string& url, int async,
                    const HeaderMap& extra, const char* body) {
  DMLOG(2, L"[httpreq] %s", UrlForLog(url).c_str());
  if (request_ == nullptr) {
    DMLOG(4, L"[httpreq] not sent: the request has no request object");
    return 0;
  }
  request_->Reset();
  // A URL the request refuses still goes through Send, which then ends the
  // exchange with an error, so an asynchronous owner hears of it as usual.
  request_->Open(method.c_str(), url.c_str(), async);
  const HeaderMap merged = MergeHeaders(headers_, extra);
  for (const auto& header : merged) {
    request_->SetHeader(header.first.c_str(), header.second.c_str());
  }
  return request_->Send(body);
}

std::unique_ptr<HttpReqEx> HttpReqEx::SendGet(CompleteCallback* owner, HeaderProfile profile,
                                              const std::string& cookie, const std::wstring& url) {
  std::unique_ptr<HttpReqEx> request(new HttpReqEx(nullptr, false));
  request->SetOwner(owner);
  request->SetHeaderProfile(profile, cookie);
  // A completion only reaches the owner after Send has returned here, so
  // the caller can file the request once it has it.
  if (request->Send("GET", KVBASE::w2a(url, KVBASE::kCodePageUtf8), 1) == 0) return nullptr;
  return request;
}

int HttpReqEx::GetStatus() const { return request_ != nullptr ? request_->GetStatus() : 0; }

std::string HttpReqEx::GetResponse() const {
  return request_ != nullptr ? std::string(request_->GetResponse()) : std::string();
}

std::string HttpReqEx::GetUrl() const {
  return request_ != nullptr ? std::string(request_->GetUrl()) : std::string();
}

void HttpReqEx::SetCreateHttpReqForTesting(CreateFn fn) { g_create_for_testing.store(fn); }

namespace {
const wchar_t kRefiredSerial[] = L"httpreq";
const wchar_t kRefiredStatus[] = L"status";
const wchar_t kRefiredBody[] = L"response";
}  // namespace

void RefireCompletion(const char* event, HttpReqEx* request) {
  Bundle data;
  RefireCompletion(event, request, data);
}

void RefireCompletion(const char* event, HttpReqEx* request, Bundle& data) {
  data.putInt64(kRefiredSerial, request->GetSerial());
  const int status = request->GetStatus();
  data.putInt(kRefiredStatus, status);
  if (status == 200) data.putString(kRefiredBody, request->GetResponse());
  EventGlobal::fireEvent(event, &data);
}

RefiredReply::RefiredReply(Bundle& data)
    : serial(static_cast<unsigned>(data.getInt64(kRefiredSerial, 0))),
      status(data.getInt(kRefiredStatus, 0)),
      body(data.getString(kRefiredBody)) {}

int TakePendingRequest(PendingRequest* slots, int count, unsigned serial, std::unique_ptr<HttpReqEx>& out) {
  for (int i = 0; i < count; ++i) {
    if (slots[i].request && slots[i].serial == serial) {
      out = std::move(slots[i].request);
      slots[i].serial = 0;
      return i;
    }
  }
  return -1;
}

