// The account-SDK wrapper: binding, the sink, connecting, the connection
// state, logging in and disconnecting. The further requests (SMS, exchange
// and picture codes, registration) are in CVrnLoginWraperRequests.cpp.
#include "CVrnLoginWraper.h"

#include <atomic>

#include "DMLogDispatch.h"
#include "VrnErrorCodes.h"
#include "VrnWraperUtil.h"

using KVBASE::KvComPtr;

namespace {

std::atomic<int> g_default_port{443};
// The SDK's class-object entry point, kept from the last binding.
std::atomic<VrnGetClassObjectFn> g_entry{nullptr};

typedef VrnDispatchSink<IVrnEventDelegate>::Entry SinkEntry;
// Each row ties an event number to its argument types and a handler call; the lambda reads the
// VARIANT union by those types, so they must change together. The object rows hand pdispVal on
// unchecked, so a handler must allow for null, as OnLoginResult does.
const SinkEntry kSinkTable[] = {
    {1, 1, {VT_I4}, [](IVrnEventDelegate* d, const VARIANT* a) { d->OnConnectResult(a[0].lVal); }},
    {2, 0, {}, [](IVrnEventDelegate* d, const VARIANT*) { d->OnDisconnected(); }},
    {3, 1, {VT_I4}, [](IVrnEventDelegate* d, const VARIANT* a) { d->OnEvent3(a[0].lVal); }},
    {4, 1, {VT_BSTR}, [](IVrnEventDelegate* d, const VARIANT* a) {
       d->OnServiceError(a[0].bstrVal ? a[0].bstrVal : L"");
     }},
    {5, 1, {VT_DISPATCH}, [](IVrnEventDelegate* d, const VARIANT* a) { d->OnLoginResult(a[0].pdispVal); }},
    {6, 1, {VT_DISPATCH}, [](IVrnEventDelegate* d, const VARIANT* a) { d->OnEvent6(a[0].pdispVal); }},
    {7, 1, {VT_DISPATCH},
     [](IVrnEventDelegate* d, const VARIANT* a) { d->OnExchangeCodeResult(a[0].pdispVal); }},
    {8, 1, {VT_DISPATCH}, [](IVrnEventDelegate* d, const VARIANT* a) { d->OnPicCodeResult(a[0].pdispVal); }},
    {9, 1, {VT_DISPATCH}, [](IVrnEventDelegate* d, const VARIANT* a) { d->OnRegisterResult(a[0].pdispVal); }},
    {10, 1, {VT_DISPATCH}, [](IVrnEventDelegate* d, const VARIANT* a) { d->OnEvent10(a[0].pdispVal); }},
};

}  // namespace

VrnEventDefaultSink::VrnEventDefaultSink()
    : VrnDispatchSink(DIID__IVrnServiceEvents, kSinkTable, sizeof(kSinkTable) / sizeof(kSinkTable[0])) {}

CVrnLoginWraper* CVrnLoginWraper::GetInstance() {
  static CVrnLoginWraper wraper;
  return &wraper;
}

CVrnLoginWraper::CVrnLoginWraper() = default;

CVrnLoginWraper::~CVrnLoginWraper() = default;

int CVrnLoginWraper::GetDefaultPort() { return g_default_port.load(); }
void CVrnLoginWraper::SetDefaultPortForTesting(int port) { g_default_port = port > 0 ? port : 443; }
const wchar_t* CVrnLoginWraper::GetDefaultHost() { return L"127.0.0.1"; }

KvComPtr<IVrnService> CVrnLoginWraper::Service() { return sdk_.Get(); }

bool CVrnLoginWraper::Init(VrnGetClassObjectFn entry) {
  g_entry = entry;
  return sdk_.Bind(entry, CLSID_VrnService, IID_IVrnService, this, L"login object");
}

void CVrnLoginWraper::Uninit(DWORD timeoutMs) {
  released_.ResetEvent();
  sdk_.Unbind();
  released_.SetEvent();
  released_.Wait(timeoutMs);
}

// Asks the SDK on each call instead of keeping a flag, so there is no copy to fall out of step. No
// service or a failed query counts as not connected.
bool CVrnLoginWraper::IsConnected() {
  KvComPtr<IVrnService> service = Service();
  VARIANT_BOOL connected = VARIANT_FALSE;
  if (!service || FAILED(service->GetConnected(&connected))) return false;
  return connected == VARIANT_TRUE;
}

// Waits for a request's own signal and, when given, the shared error signal.
// WaitForMultipleObjects reports the lowest signalled index, so with own placed first an answer
// wins over an error that is signalled at the same time. An error is reported as kTimedOut even
// when it comes early: at 200 ms of a 5,000 ms limit the wait ends at once with that outcome.
CVrnLoginWraper::WaitOutcome CVrnLoginWraper::WaitFor(CEventObj& own, CEventObj* error,
                                                      DWORD timeoutMs) {
  HANDLE handles[2] = {own.GetHandle(), error ? error->GetHandle() : nullptr};
  const DWORD n = error ? 2 : 1;
  const DWORD r = WaitForMultipleObjects(n, handles, FALSE, timeoutMs);
  if (r == WAIT_OBJECT_0) return kAnswered;
  if (r == WAIT_TIMEOUT || (n == 2 && r == WAIT_OBJECT_0 + 1)) return kTimedOut;
  return kWaitFailed;
}

// Takes ownership of params and deletes it on every path, so the caller must not touch it
// afterwards. The result is true only for an answer with code 0; otherwise code, if given, tells a
// refusal, a time-out and a failed wait apart.
bool CVrnLoginWraper::Connect(VrnConnectParams* params, DWORD timeoutMs, int32_t* code) {
  if (code) *code = E_INIT_VRN_UNKNOWN_ERROR;
  // The error signal too: one the SDK gave while nobody waited must not end
  // this wait as a time-out.
  connected_.ResetEvent();
  error_.ResetEvent();
  bool issued = false;
  KvComPtr<IVrnService> service = Service();
  if (params && !params->appId.empty() && service) {
    const std::wstring host = params->host.empty() ? GetDefaultHost() : params->host;
    // Ports 1 to 65534 are used as given; 0, -1 and 65535 all fall back to the default port.
    const int port = params->port < 1 || params->port > 65534 ? GetDefaultPort() : params->port;
    service->SetConnectTimeout(params->timeoutMs);
    VrnBstr h(host), app(params->appId);
    issued = SUCCEEDED(service->Connect(h.Get(), port, app.Get()));
    DMLOG(2, L"[vrnwraper] connect to %s:%d %s", host.c_str(), port, issued ? L"issued" : L"refused");
  }
  // No connect event follows a call that was not issued, so the failure is stored and signalled
  // here. The wait below then returns without delay and the switch needs no separate case.
  if (!issued) {
    connect_code_ = E_INIT_VRN_CONNECT_WRAPER_ERROR;
    connected_.SetEvent();
  }
  delete params;
  switch (WaitFor(connected_, &error_, timeoutMs)) {
    case kAnswered:
      if (code) *code = connect_code_;
      return connect_code_ == 0;
    case kTimedOut:
      if (code) *code = E_INIT_VRN_CONNECT_TIMEOUT;
      return false;
    default:
      if (code) *code = E_INIT_VRN_CONNECT_WAITOBJ_ERROR;
      return false;
  }
}

bool CVrnLoginWraper::Disconnect(DWORD timeoutMs) {
  disconnected_.ResetEvent();
  error_.ResetEvent();
  KvComPtr<IVrnService> service = Service();
  VARIANT_BOOL connected = VARIANT_FALSE;
  if (service && SUCCEEDED(service->GetConnected(&connected)) && connected == VARIANT_TRUE) {
    service->Disconnect();
  } else {
    // Without a live connection no disconnect event would come, so the signal is set here and the
    // call succeeds at once.
    disconnected_.SetEvent();
  }
  return WaitFor(disconnected_, &error_, timeoutMs) == kAnswered;
}

// Takes ownership of request. True means only that login_done_ ended the wait: a rejected login
// and a request that could not be submitted return true as well, so the caller must read the code
// in login_result_. The request id must not be empty, because TakeAnswer matches no answer to an
// empty one.
bool CVrnLoginWraper::Login(VrnLoginRequest* request, DWORD timeoutMs) {
  login_done_.ResetEvent();
  error_.ResetEvent();
  const std::wstring request_id = request ? request->requestId : std::wstring();
  {
    // The awaited id is set before the SDK is called, since the answer may arrive on another
    // thread before the call returns and would otherwise be dropped.
    CAutoLock hold(lock_);
    login_result_.SetRequestId(request_id);
    awaited_login_ = request_id;
  }
  if (!IsConnected() || !request) {
    CAutoLock hold(lock_);
    awaited_login_.clear();
    login_result_.SetFailure(E_LOGIN_VRN_WRAPER_VRN_IS_NOT_CONNECTED, kVrnMsgNotConnected);
    login_done_.SetEvent();
  } else {
    bool submitted = false;
    KvComPtr<IVrnLoginRequest> req = Create<IVrnLoginRequest>(&IVrnService::CreateLoginRequest,
                                                              IID_IVrnLoginRequest);
    if (req) {
      // Each VrnBstr temporary lives until the end of its statement, which covers the call; under
      // COM rules the callee copies an input string it wants to keep.
      req->put_RequestId(VrnBstr(request->requestId).Get());
      req->put_AppId(VrnBstr(request->appId).Get());
      req->put_OptionFlag(request->optionFlag);
      req->put_TicketFlag(request->ticketFlag);
      req->put_VerifyKind(request->verifyKind);
      req->put_Account(VrnBstr(request->account).Get());
      req->put_Secret(VrnBstr(request->secret).Get());
      // The kind decides the shape of the proof: 1 sends a picture id with its code, 2, 4 and 8
      // send verifyText2 alone, and 16 sends a question with its answer. For another kind, or when
      // the object can't be created, nothing is put in and the VT_EMPTY test below skips
      // put_VerifyData.
      VrnVariant verify;
      if (request->verifyKind == 1) {
        KvComPtr<IVrnPicAnswer> pic =
            Create<IVrnPicAnswer>(&IVrnService::CreatePicAnswer, IID_IVrnPicAnswer);
        if (pic) {
          pic->put_PicId(VrnBstr(request->verifyText1).Get());
          pic->put_PicCode(VrnBstr(request->verifyText2).Get());
          verify.SetObject(pic.Get());
        }
      } else if (request->verifyKind == 2 || request->verifyKind == 4 || request->verifyKind == 8) {
        verify.SetText(request->verifyText2);
      } else if (request->verifyKind == 16) {
        KvComPtr<IVrnSecQuesAnswer> ques =
            Create<IVrnSecQuesAnswer>(&IVrnService::CreateSecQuesAnswer, IID_IVrnSecQuesAnswer);
        if (ques) {
          ques->put_Question(VrnBstr(request->verifyText1).Get());
          ques->put_Answer(VrnBstr(request->verifyText2).Get());
          verify.SetObject(ques.Get());
        }
      }
      if (verify.Get().vt != VT_EMPTY) req->put_VerifyData(verify.Get());
      req->put_AppIds(VrnVariant::TextList(request->appId).Get());
      req->put_ClientGuids(VrnVariant::TextList(request->clientGuid).Get());
      req->put_ExtraText(VrnBstr(L"").Get());
      KvComPtr<IVrnService> service = Service();
      KvComPtr<IDispatch> as_dispatch;
      req.QueryTo(IID_IDispatch, as_dispatch);
      // The service is fetched again and tested, so a null service at this point is handled as a
      // failed call, like a request object that could not be made.
      submitted = service && as_dispatch && SUCCEEDED(service->Login(as_dispatch.Get(), 0));
    }
    // Nothing was sent, so no answer will come. Clearing the awaited id and signalling here lets
    // the common wait below finish at once instead of using up timeoutMs.
    if (!submitted) {
      CAutoLock hold(lock_);
      awaited_login_.clear();
      login_result_.SetFailure(E_LOGIN_VRN_WRAPER_LOGIN_CALL_FAIL, kVrnMsgLoginCallFail);
      login_done_.SetEvent();
    }
  }
  // The id was copied at the top and the SDK object has been filled, so the request is no longer
  // needed; deleting null is harmless.
  delete request;
  // The lock is not held while waiting, because OnLoginResult needs it to store the answer.
  const WaitOutcome outcome = WaitFor(login_done_, &error_, timeoutMs);
  CAutoLock hold(lock_);
  awaited_login_.clear();  // a later answer is dropped
  // This also covers a service error. The failure is written even if an answer slipped in between
  // the end of the wait and the lock, so the recorded code agrees with the false returned.
  if (outcome == kTimedOut) {
    login_result_.SetFailure(E_LOGIN_VRN_WRAPER_WAIT_LOGIN_REQ_RETURN_TIMEOUT, kVrnMsgLoginTimeout);
    DMLOG(3, L"[vrnwraper] no login answer within %lu ms", static_cast<unsigned long>(timeoutMs));
    return false;
  }
  if (outcome == kWaitFailed) {
    login_result_.SetFailure(E_LOGIN_VRN_WRAPER_WAIT_LOGIN_REQ_RETURN_OCCUR_ERROR, kVrnMsgLoginWaitError);
    return false;
  }
  return true;
}

// Accepts an answer once and uses up the awaited id. With "17" awaited, the first "17" returns
// true and clears it, and a second "17" is dropped. The empty check keeps an answer with an empty
// id from matching when nobody waits. The id is shared between threads, so the caller must hold
// its lock, as OnLoginResult does.
bool CVrnLoginWraper::TakeAnswer(std::wstring* awaited, const std::wstring& echoed, const wchar_t* what) {
  if (!awaited->empty() && *awaited == echoed) {
    awaited->clear();
    return true;
  }
  DMLOG(3, L"[vrnwraper] a %s answer for a request nobody waits for was dropped", what);
  return false;
}

void CVrnLoginWraper::CopyPicture(IDispatch* object, IPicCodeInfoImpl* into) {
  KvComPtr<IVrnPicture> picture;
  if (!object || FAILED(object->QueryInterface(IID_IVrnPicture, picture.ReceiveVoid())) || !picture) {
    return;  // not a picture: the fields stay as they were
  }
  into->SetPicId(GetText(picture.Get(), &IVrnPicture::get_PicId));
  VrnVariant data;
  // Preset to 0, so a getter that fails without writing leaves a defined size.
  ULONG size = 0;
  picture->get_PicData(data.Receive());
  picture->get_PicSize(&size);
  SetPictureBytes(data.Get(), size, into);
}

// Runs when the SDK answers a login and fills login_result_ for the thread blocked in Login. The
// id is checked before the first field is written, so a late answer can't overwrite the result of
// a newer request.
void CVrnLoginWraper::OnLoginResult(IDispatch* object) {
  KvComPtr<IVrnLoginAnswer> answer;
  if (object) object->QueryInterface(IID_IVrnLoginAnswer, answer.ReceiveVoid());
  CAutoLock hold(lock_);
  // An answer without content still ends the login that waits.
  const std::wstring echoed =
      answer ? GetText(answer.Get(), &IVrnLoginAnswer::get_RequestId) : awaited_login_;
  if (!TakeAnswer(&awaited_login_, echoed, L"login")) return;
  if (answer) {
    LONG code = 0;
    USHORT flags = 0;
    answer->get_ResultCode(&code);
    login_result_.SetResultCode(code);
    login_result_.SetMessage(GetText(answer.Get(), &IVrnLoginAnswer::get_Description));
    login_result_.SetRequestId(echoed);
    login_result_.SetExtraInfo(GetText(answer.Get(), &IVrnLoginAnswer::get_ExtraInfo));
    answer->get_VerifyFlags(&flags);
    login_result_.SetVerifyFlags(flags);
    VrnVariant verify;
    answer->get_VerifyData(verify.Receive());
    // Verification data comes as a picture object, as text or not at all. Taking a picture empties
    // the text, and text or nothing empties the picture, so a challenge from an earlier login does
    // not show beside the new one.
    if (verify.Get().vt == VT_DISPATCH) {
      KvComPtr<IVrnPicture> is_picture;
      if (verify.Get().pdispVal &&
          SUCCEEDED(verify.Get().pdispVal->QueryInterface(IID_IVrnPicture, is_picture.ReceiveVoid()))) {
        CopyPicture(verify.Get().pdispVal, &login_result_.Picture());
        login_result_.SetVerifyText(L"");
      }
    } else if (verify.Get().vt == VT_BSTR) {
      login_result_.SetVerifyText(VrnBstr::Text(verify.Get().bstrVal));
      login_result_.Picture().SetPicId(L"");
      login_result_.Picture().SetPicData(nullptr, 0);
    } else {
      login_result_.SetVerifyText(L"");
      login_result_.Picture().SetPicId(L"");
      login_result_.Picture().SetPicData(nullptr, 0);
    }
    KvComPtr<IDispatch> data_object;
    KvComPtr<IVrnLoginData> data;
    if (SUCCEEDED(answer->get_LoginData(data_object.Receive())) && data_object) {
      data_object.QueryTo(IID_IVrnLoginData, data);
    }
    if (data) {
      LONGLONG n = 0;
      ILoginVrnDataImpl& d = login_result_.Data();
      data->get_Uid(&n);
      // The SDK's ids are signed and the result's are unsigned; the cast keeps all 64 bits, so -1
      // would be stored as 18446744073709551615.
      d.SetUid(static_cast<uint64_t>(n));
      data->get_TzId(&n);
      d.SetTzId(static_cast<uint64_t>(n));
      data->get_ExtraId(&n);
      d.SetExtraId(static_cast<uint64_t>(n));
      d.SetPassport(GetText(data.Get(), &IVrnLoginData::get_Passport));
      d.SetAccessToken(GetText(data.Get(), &IVrnLoginData::get_AccessToken));
      d.SetExtraText(GetText(data.Get(), &IVrnLoginData::get_ExtraText));
      d.SetCellPhone(GetText(data.Get(), &IVrnLoginData::get_CellPhone));
    }
    // The cookie belongs to the answer itself, not to the login data object, so it is copied even
    // when that object is absent.
    login_result_.Data().SetCookie(GetText(answer.Get(), &IVrnLoginAnswer::get_Cookie));
    VrnVariant otps;
    answer->get_OtpCodes(otps.Receive());
    CopyFirstOtp(otps.Get(), &login_result_.Otp());
    DMLOG(2, L"[vrnwraper] login answered %ld", static_cast<long>(code));
  }
  // Signalled last and still under the lock: Login may wake now, but it can't go on to the result
  // until this handler returns.
  login_done_.SetEvent();
}

void CVrnLoginWraper::OnConnectResult(long code) {
  // The code is stored before the signal, because Connect reads it without a lock as soon as its
  // wait ends.
  connect_code_ = code;
  connected_.SetEvent();
}

// Login and Connect do not wait on this signal; if the connection drops during one of them, the
// wait goes on until its own answer, a service error or the time limit.
void CVrnLoginWraper::OnDisconnected() { disconnected_.SetEvent(); }

void CVrnLoginWraper::OnEvent3(long) {}

// The signal carries no request id, so it can end any wait that includes error_, whichever request
// failed. That is why Connect, Disconnect and Login reset it before they start.
void CVrnLoginWraper::OnServiceError(const wchar_t*) {
  // The text says which exchange failed; it is not kept.
  error_.SetEvent();
}

void CVrnLoginWraper::OnEvent6(IDispatch*) {}

void CVrnLoginWraper::OnEvent10(IDispatch*) {}
