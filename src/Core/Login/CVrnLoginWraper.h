#pragma once
// The account-SDK wrapper: the one process-wide owner of the SDK's login
// object, of the sink through which the SDK answers, of the wait objects and
// of the shared result records. The SDK thread (VrnSdkThread.h) binds and
// unbinds it; every request is issued on the caller's own thread, directly on
// the SDK's object, and waits there, up to the caller's time-out, until the
// answer handler or the SDK's error signal ends the wait.
//
// Waits. Each request first clears its own answer signal and the error
// signal, so neither an answer of an earlier request that came too late nor
// an error the SDK signalled while nobody waited ends it early. An answer is
// copied only when it belongs to the request that is waiting (by request id
// where the request carries one); anything else is dropped with a log line.
// An error signal ends every wait that runs when it comes (they share it).
//
// Threads. Init and Uninit on the SDK thread; the answer handlers on the
// thread the SDK delivers on (the SDK thread); everything else on callers'
// threads, one call of each kind at a time (calls of a kind share their
// record and signal). Records are read by the caller only after its wait.
#include <windows.h>
#include <ole2.h>

#include <cstdint>
#include <string>

#include "CSynchronousObject.h"
#include "KvExport.h"
#include "VrnDispatchSink.h"
#include "VrnRecordImpl.h"
#include "VrnSdk.h"
#include "VrnSdkBinding.h"

// How the sink reaches the wrapper.
class IVrnEventDelegate {
 public:
  virtual void OnConnectResult(long code) = 0;
  virtual void OnDisconnected() = 0;
  virtual void OnEvent3(long number) = 0;
  virtual void OnServiceError(const wchar_t* text) = 0;
  virtual void OnLoginResult(IDispatch* answer) = 0;
  virtual void OnEvent6(IDispatch* answer) = 0;
  virtual void OnExchangeCodeResult(IDispatch* answer) = 0;
  virtual void OnPicCodeResult(IDispatch* answer) = 0;
  virtual void OnRegisterResult(IDispatch* answer) = 0;
  virtual void OnEvent10(IDispatch* answer) = 0;
  virtual ~IVrnEventDelegate() {}
};

// The sink of the login object's events.
class VrnEventDefaultSink : public VrnDispatchSink<IVrnEventDelegate> {
 public:
  VrnEventDefaultSink();
};

class KV_EXPORT CVrnLoginWraper : public IVrnEventDelegate {
 public:
  static CVrnLoginWraper* GetInstance();

  // SDK thread: binds to the SDK through its class-object entry point; true
  // when the sink was advised.
  bool Init(VrnGetClassObjectFn entry);
  // SDK thread: unadvises and releases the SDK's object.
  void Uninit(DWORD timeoutMs);
  bool IsConnected();
  // Takes the record. code (may be null) receives 0, a service code, 10001
  // (time-out or error signal), 10002 (not issued) or 2011 (the wait failed).
  bool Connect(VrnConnectParams* params, DWORD timeoutMs, int32_t* code);
  bool Disconnect(DWORD timeoutMs);
  // Takes the record; the outcome is in GetLoginResult.
  bool Login(VrnLoginRequest* request, DWORD timeoutMs);
  // Further requests. SendSmsCode does not wait for the service: true when
  // the SDK took the request.
  bool SendSmsCode(VrnSmsRequest* request, int32_t* code, DWORD timeoutMs);
  bool ExchangeCode(VrnExchangeRequest* request, DWORD timeoutMs);
  bool RequestPicCode(const std::wstring& appId, DWORD timeoutMs, int32_t* code);
  IRegisterResult* RegisterUser(const std::wstring& appId, const std::wstring& text1,
                                const std::wstring& text2, const std::wstring& text3,
                                const std::wstring& text4, DWORD timeoutMs);

  ILoginVrnResult* GetLoginResult() { return &login_result_; }
  IOtpCode* GetExchangeResult() { return &otp_; }
  IPicCodeInfo2* GetPicCodeResult() { return &picture_; }
  IRegisterResult* GetRegisterResult() { return &register_result_; }

  // When the connect parameters name no usable port (below 1 or above
  // 65534). 443 unless a test moved it to a port it can serve.
  static int GetDefaultPort();
  static void SetDefaultPortForTesting(int port);
  // The host taken when the connect parameters name none.
  static const wchar_t* GetDefaultHost();

  // IVrnEventDelegate, on the SDK's delivering thread.
  void OnConnectResult(long code) override;
  void OnDisconnected() override;
  void OnEvent3(long number) override;
  void OnServiceError(const wchar_t* text) override;
  void OnLoginResult(IDispatch* answer) override;
  void OnEvent6(IDispatch* answer) override;
  void OnExchangeCodeResult(IDispatch* answer) override;
  void OnPicCodeResult(IDispatch* answer) override;
  void OnRegisterResult(IDispatch* answer) override;
  void OnEvent10(IDispatch* answer) override;

 private:
  CVrnLoginWraper();
  ~CVrnLoginWraper() override;
  CVrnLoginWraper(const CVrnLoginWraper&) = delete;
  CVrnLoginWraper& operator=(const CVrnLoginWraper&) = delete;

  enum WaitOutcome { kAnswered, kTimedOut, kWaitFailed };
  // Waits for own or the error signal (none for a null error).
  static WaitOutcome WaitFor(CEventObj& own, CEventObj* error, DWORD timeoutMs);
  // The SDK's object, AddRef'd; null when none is held.
  KVBASE::KvComPtr<IVrnService> Service();
  // A new SDK object of the Create... call, asked for I; null without one.
  template <class I>
  KVBASE::KvComPtr<I> Create(HRESULT (STDMETHODCALLTYPE IVrnService::*make)(IDispatch**),
                             const IID& iid) {
    KVBASE::KvComPtr<I> out;
    KVBASE::KvComPtr<IVrnService> service = Service();
    KVBASE::KvComPtr<IDispatch> object;
    if (service && SUCCEEDED((service.Get()->*make)(object.Receive())) && object) {
      object.QueryTo(iid, out);
    }
    return out;
  }
  // Which request an answer handler may take now (under lock_).
  bool TakeAnswer(std::wstring* awaited, const std::wstring& echoed, const wchar_t* what);
  void CopyPicture(IDispatch* picture, IPicCodeInfoImpl* into);

  // The SDK's login object and the sink advised on it.
  VrnSdkBinding<IVrnService, VrnEventDefaultSink, IVrnEventDelegate> sdk_;
  ILoginVrnResultImpl login_result_;
  CEventObj login_done_;
  int32_t connect_code_ = -1;
  CEventObj connected_;
  CEventObj disconnected_;
  CEventObj released_;
  CEventObj error_;
  CEventObj sms_;
  IOtpCodeImpl otp_;
  CEventObj exchanged_;
  IPicCodeInfo2Impl picture_;
  CEventObj pictured_;
  IRegisterResultImpl register_result_;
  CEventObj registered_;
  int64_t picture_session_ = 0;

  // Guards which answers are awaited; the handlers copy an answer under it.
  CCriticalSectionObj lock_;
  std::wstring awaited_login_;
  std::wstring awaited_picture_;
  std::wstring awaited_register_;
  bool awaiting_exchange_ = false;
};
