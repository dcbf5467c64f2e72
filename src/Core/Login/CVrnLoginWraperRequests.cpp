// The wrapper's further requests: SMS codes, exchange (one-time) codes,
// picture codes and registration.
#include <atomic>
#include <cstdio>

#include "CVrnLoginWraper.h"
#include "DMLogDispatch.h"
#include "VrnErrorCodes.h"
#include "VrnWraperUtil.h"

using KVBASE::KvComPtr;

namespace {

// The context an SMS request carries: "0x" and eight upper-case hex digits
// of a per-process counter, so no two requests of a process share one.
std::wstring NextSmsContext() {
  static std::atomic<unsigned long> counter{0};
  wchar_t text[16];
  // The counter is raised before it is printed, so the first request carries 0x00000001 and the
  // tenth 0x0000000A. Ten characters and the terminator fit the 16-element buffer.
  swprintf(text, 16, L"0x%08lX", ++counter);
  return text;
}

// The fixed text an exchange request carries where other requests carry
// their request id.
const wchar_t kExchangeTag[] = L"007392";

// Hands a filled request to one of the service's submit methods. A missing service or request, a
// failed query for IDispatch and a failed call all come back as false, so callers need a single
// failure path. The caller's temporary from Service() holds its reference until the call has
// returned.
template <class I>
bool Submit(const KvComPtr<IVrnService>& service, const KvComPtr<I>& request,
            HRESULT (STDMETHODCALLTYPE IVrnService::*submit)(IDispatch*)) {
  KvComPtr<IDispatch> as_dispatch;
  if (!service || !request || FAILED(request.QueryTo(IID_IDispatch, as_dispatch)) || !as_dispatch) {
    return false;
  }
  return SUCCEEDED((service.Get()->*submit)(as_dispatch.Get()));
}

}  // namespace

// Owns request and deletes it on every path; a null request ends as kVrnSmsCallFail. The outcome
// is known once Submit returns, so the method signals sms_ itself and the wait below normally ends
// at once.
bool CVrnLoginWraper::SendSmsCode(VrnSmsRequest* request, int32_t* code, DWORD timeoutMs) {
  sms_.ResetEvent();
  bool submitted = false;
  if (request) {
    KvComPtr<IVrnSmsRequest> req = Create<IVrnSmsRequest>(&IVrnService::CreateSmsRequest, IID_IVrnSmsRequest);
    if (req) {
      req->put_Context(VrnBstr(NextSmsContext()).Get());
      req->put_AppId(VrnBstr(request->appId).Get());
      req->put_FirstText(VrnBstr(request->first).Get());
      req->put_Kind(request->kind);
      req->put_SecondText(VrnBstr(request->second).Get());
      req->put_ThirdText(VrnBstr(request->third).Get());
      submitted = Submit(Service(), req, &IVrnService::SendSmsCode);
    }
  }
  const int32_t result = submitted ? 0 : kVrnSmsCallFail;
  delete request;
  sms_.SetEvent();  // no answer event belongs to this request
  // The null error argument keeps the shared error signal out of this wait, so a service error
  // meant for another request cannot change the result here.
  switch (WaitFor(sms_, nullptr, timeoutMs)) {
    case kAnswered:
      if (code) *code = result;
      return result == 0;
    case kTimedOut:
      if (code) *code = kVrnSmsWaitTimeout;
      return false;
    default:
      if (code) *code = kVrnSmsWaitError;
      return false;
  }
}

// Takes ownership of request. The return value tells only whether the wait ended by its signal: a
// request that could not be submitted also returns true, with kVrnExchangeCallFail in the record,
// so callers must read the result code.
bool CVrnLoginWraper::ExchangeCode(VrnExchangeRequest* request, DWORD timeoutMs) {
  exchanged_.ResetEvent();
  error_.ResetEvent();
  {
    CAutoLock hold(lock_);
    otp_.SetRequestId(request ? request->requestId : std::wstring());
    // Must be set before Submit, because the answer arrives on another thread and may come before
    // Submit returns. With the flag still false the handler would drop it and this call would run
    // into its time-out.
    awaiting_exchange_ = true;
  }
  bool submitted = false;
  if (request) {
    KvComPtr<IVrnExchangeRequest> req =
        Create<IVrnExchangeRequest>(&IVrnService::CreateExchangeRequest, IID_IVrnExchangeRequest);
    if (req) {
      req->put_RequestTag(VrnBstr(kExchangeTag).Get());
      // The conversion stops at the first character that is not a digit: "12ab" gives 12, and an
      // empty or non-numeric id gives 0 without an error.
      req->put_Uid(_wcstoi64(request->userId.c_str(), nullptr, 10));
      req->put_AppId(VrnBstr(request->appId).Get());
      req->put_Token(VrnBstr(request->token).Get());
      req->put_TargetAppIds(VrnVariant::TextList(request->targetAppId).Get());
      req->put_Sessions(VrnVariant::TextList(request->session).Get());
      submitted = Submit(Service(), req, &IVrnService::ExchangeCode);
    }
  }
  if (!submitted) {
    CAutoLock hold(lock_);
    awaiting_exchange_ = false;
    otp_.SetResultCode(kVrnExchangeCallFail);
    otp_.SetMessage(kVrnMsgExchangeCallFail);
    // Signalled by hand, since no answer will come for a request that was not taken; the wait
    // below then returns without using up the time-out.
    exchanged_.SetEvent();
  }
  delete request;
  const WaitOutcome outcome = WaitFor(exchanged_, &error_, timeoutMs);
  // The handler writes the record under the same lock, so clearing the flag here shuts out later
  // answers. If an answer slips in between the time-out and this lock, the time-out code still
  // replaces its result code.
  CAutoLock hold(lock_);
  awaiting_exchange_ = false;
  if (outcome == kTimedOut) {
    otp_.SetResultCode(kVrnExchangeWaitTimeout);
    otp_.SetMessage(kVrnMsgExchangeTimeout);
    return false;
  }
  if (outcome == kWaitFailed) {
    otp_.SetResultCode(kVrnExchangeWaitError);
    otp_.SetMessage(kVrnMsgExchangeWaitError);
    return false;
  }
  return true;
}

void CVrnLoginWraper::OnExchangeCodeResult(IDispatch* object) {
  KvComPtr<IVrnExchangeAnswer> answer;
  if (object) object->QueryInterface(IID_IVrnExchangeAnswer, answer.ReceiveVoid());
  CAutoLock hold(lock_);
  // The request carried a fixed text instead of its id, so an answer is
  // matched by the wait it ends.
  if (!awaiting_exchange_) {
    DMLOG(3, L"[vrnwraper] an exchange answer nobody waits for was dropped");
    return;
  }
  awaiting_exchange_ = false;
  if (answer) {
    LONG code = 0;
    answer->get_ResultCode(&code);
    otp_.SetResultCode(code);
    // Codes are read only from a successful answer; after a service error the record holds the new
    // result code, and the code texts are not touched here.
    if (code == 0) {
      VrnVariant otps;
      answer->get_OtpCodes(otps.Receive());
      CopyFirstOtp(otps.Get(), &otp_);
    }
  }
  exchanged_.SetEvent();
}

// As with ExchangeCode, true means that the wait was answered, including the case where nothing
// was submitted. Success is true together with code 0; true with kVrnPicCallFail means the request
// never left.
bool CVrnLoginWraper::RequestPicCode(const std::wstring& appId, DWORD timeoutMs, int32_t* code) {
  pictured_.ResetEvent();
  error_.ResetEvent();
  int32_t result = kVrnPicCallFail;
  KvComPtr<IVrnPicCodeRequest> req =
      Create<IVrnPicCodeRequest>(&IVrnService::CreatePicCodeRequest, IID_IVrnPicCodeRequest);
  if (req) {
    const std::wstring id = MakeRequestId();
    {
      CAutoLock hold(lock_);
      // Stored before Submit so that an answer delivered on the SDK's thread during the call
      // already finds the id it has to match.
      awaited_picture_ = id;
    }
    req->put_RequestId(VrnBstr(id).Get());
    req->put_AppId(VrnBstr(appId).Get());
    req->put_Number(1);
    // RegisterUser later sends this session along. It is zeroed first so that a failed get_Session
    // leaves no session of an earlier picture behind.
    picture_session_ = 0;
    LONGLONG session = 0;
    if (SUCCEEDED(req->get_Session(&session))) picture_session_ = session;
    req->put_ExtraText(VrnBstr(L"").Get());
    if (Submit(Service(), req, &IVrnService::RequestPicCode)) result = 0;
  }
  if (result != 0) {
    CAutoLock hold(lock_);
    awaited_picture_.clear();
    pictured_.SetEvent();
  }
  const WaitOutcome outcome = WaitFor(pictured_, &error_, timeoutMs);
  {
    CAutoLock hold(lock_);
    awaited_picture_.clear();
  }
  // The wait's outcome replaces the 0 of a successful submit. When the wait was answered, result
  // stays what the submit made it.
  if (outcome == kTimedOut) result = kVrnPicWaitTimeout;
  if (outcome == kWaitFailed) result = kVrnPicWaitError;
  if (code) *code = result;
  return outcome == kAnswered;
}

void CVrnLoginWraper::OnPicCodeResult(IDispatch* object) {
  KvComPtr<IVrnPicCodeAnswer> answer;
  if (object) object->QueryInterface(IID_IVrnPicCodeAnswer, answer.ReceiveVoid());
  CAutoLock hold(lock_);
  // An answer that cannot be read has no id to compare, so it is given the awaited one. It then
  // ends the running wait instead of leaving the caller to time out.
  const std::wstring echoed =
      answer ? GetText(answer.Get(), &IVrnPicCodeAnswer::get_RequestId) : awaited_picture_;
  if (!TakeAnswer(&awaited_picture_, echoed, L"picture-code")) return;
  if (answer) {
    VrnVariant data;
    ULONG size = 0;
    answer->get_PicData(data.Receive());
    answer->get_PicSize(&size);
    SetPictureBytes(data.Get(), size, &picture_);
    picture_.SetPicId(GetText(answer.Get(), &IVrnPicCodeAnswer::get_PicId));
  }
  pictured_.SetEvent();
}

// Never returns null: each failure is a result code in the shared record. The pointer is to the
// same object every time, so the next registration overwrites what it shows.
IRegisterResult* CVrnLoginWraper::RegisterUser(const std::wstring& appId, const std::wstring& text1,
                                                const std::wstring& text2, const std::wstring& text3,
                                                const std::wstring& text4, DWORD timeoutMs) {
  registered_.ResetEvent();
  error_.ResetEvent();
  bool submitted = false;
  KvComPtr<IVrnRegisterRequest> req =
      Create<IVrnRegisterRequest>(&IVrnService::CreateRegisterRequest, IID_IVrnRegisterRequest);
  if (req) {
    const std::wstring id = MakeRequestId();
    {
      CAutoLock hold(lock_);
      awaited_register_ = id;
    }
    req->put_RequestId(VrnBstr(id).Get());
    req->put_AppId(VrnBstr(appId).Get());
    req->put_Text1(VrnBstr(text1).Get());
    req->put_Text2(VrnBstr(text2).Get());
    req->put_Text3(VrnBstr(text3).Get());
    req->put_Text4(VrnBstr(text4).Get());
    // Ties the registration to the last picture request; 0 means there is no session, and the
    // property is left unset. Only the low 32 bits are sent, so 0x0000000500000007 goes out as 7.
    if (picture_session_ != 0) req->put_Session(static_cast<LONG>(picture_session_ & 0xFFFFFFFF));
    submitted = Submit(Service(), req, &IVrnService::RegisterUser);
  }
  if (!submitted) {
    CAutoLock hold(lock_);
    awaited_register_.clear();
    register_result_.SetResultCode(kVrnRegisterCallFail);
    registered_.SetEvent();
  }
  const WaitOutcome outcome = WaitFor(registered_, &error_, timeoutMs);
  // Taking the lock also waits for a handler that has signalled but not yet left its scope, so the
  // record is complete before it is returned.
  CAutoLock hold(lock_);
  awaited_register_.clear();
  if (outcome == kTimedOut) register_result_.SetResultCode(kVrnRegisterWaitTimeout);
  if (outcome == kWaitFailed) register_result_.SetResultCode(kVrnRegisterWaitError);
  return &register_result_;
}

void CVrnLoginWraper::OnRegisterResult(IDispatch* object) {
  KvComPtr<IVrnRegisterAnswer> answer;
  if (object) object->QueryInterface(IID_IVrnRegisterAnswer, answer.ReceiveVoid());
  CAutoLock hold(lock_);
  const std::wstring echoed =
      answer ? GetText(answer.Get(), &IVrnRegisterAnswer::get_RequestId) : awaited_register_;
  if (!TakeAnswer(&awaited_register_, echoed, L"registration")) return;
  if (answer) {
    LONG code = 0;
    LONGLONG number = 0;
    answer->get_ResultCode(&code);
    answer->get_Number(&number);
    register_result_.SetResultCode(code);
    register_result_.SetNumber(static_cast<uint64_t>(number));
    register_result_.SetText(GetText(answer.Get(), &IVrnRegisterAnswer::get_Text));
    KvComPtr<IDispatch> picture_object;
    KvComPtr<IVrnPicture> picture;
    if (SUCCEEDED(answer->get_Picture(picture_object.Receive())) && picture_object) {
      picture_object.QueryTo(IID_IVrnPicture, picture);
    }
    VrnVariant data;
    ULONG size = 0;
    if (picture) {
      picture->get_PicData(data.Receive());
      picture->get_PicSize(&size);
    }
    // Written even when the answer has no picture: the id becomes empty and the bytes are set from
    // an empty value of size 0, so a picture of an earlier answer is not taken for this one's.
    register_result_.Picture().SetPicId(picture ? GetText(picture.Get(), &IVrnPicture::get_PicId) : L"");
    SetPictureBytes(data.Get(), size, &register_result_.Picture());
  }
  registered_.SetEvent();
}
