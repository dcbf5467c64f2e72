// The exported login API and the SDK thread behind it.
//
// The SDK thread loads the SDK library by path (never through the registry),
// binds both wrappers to it, and runs a message loop with a hidden window for
// as long as the SDK is in use: the SDK delivers its events through that
// loop. Closing the window ends the loop; the thread then unbinds the
// wrappers and frees the library.
#include "VrnLoginApi.h"

#include <atomic>
#include <cwchar>
#include <mutex>
#include <string>

#include "CTzHelperWraper.h"
#include "CVrnLoginWraper.h"
#include "DMLogDispatch.h"
#include "KvExport.h"
#include "KvUtils.h"
#include "VrnErrorCodes.h"

namespace {

const wchar_t kSdkWindowClass[] = L"VRNWrapperInnerMessageWindow";
const DWORD kInitWaitMs = 10000;
// Given to each of the two wrappers in turn when the SDK thread ends.
const DWORD kUnbindWaitMs = 10000;
std::atomic<DWORD> g_thread_end_wait_ms{15000};

// What the exports, the SDK thread and the wrappers share.
struct VrnModuleState {
  std::mutex lock;  // the texts below
  std::wstring appId, host, tag, sdkPath;
  // Read and written under the lock as well, so connectVrn sees a host and port from the same
  // initialisation.
  int32_t port = 0;
  // One start of the SDK thread sets one of these, never both; initializeVrnWraper waits for
  // whichever comes.
  CEventObj ready, failed;
  // Stays set after the thread has ended, until initializeVrnWraper or uninitVrnWraper closes it.
  HANDLE thread = nullptr;
  // Written by the SDK thread and read by uninitVrnWraper on the caller's thread, hence atomic.
  std::atomic<HWND> window{nullptr};
  std::atomic<DWORD> threadId{0};
  // Used by the SDK thread alone, which both loads and frees it.
  HMODULE sdk = nullptr;
  // The two text results: fixed, so every call hands out the same pointer.
  wchar_t ticketBuffer[4096] = {};
  // The longest name in the code tables has 52 characters, so each fits with its terminator.
  wchar_t errorBuffer[64] = {};
};

// Copies text into a result buffer, cut to its size.
template <size_t N>
const wchar_t* Fill(wchar_t (&buffer)[N], const std::wstring& text) {
  buffer[0] = L'\0';
  // The terminator needs a place too: a buffer of 64 takes 63 characters, and a text of 64 loses
  // its last. Only the length is logged, because the text may be a ticket.
  if (text.size() >= N) DMLOG(3, L"[vrnapi] a result of %u characters was cut", static_cast<unsigned>(text.size()));
  wcsncpy(buffer, text.c_str(), N - 1);
  // wcsncpy writes no terminator when the text fills the whole count.
  buffer[N - 1] = L'\0';
  return buffer;
}

VrnModuleState& State() {
  // Built on first use, which the language makes thread-safe, so it needs no set-up call.
  static VrnModuleState state;
  return state;
}

// Returns a copy, so callers go on without the lock. Don't call it with the lock held: std::mutex
// is not recursive, which is why connectVrn reads the field directly.
std::wstring AppId() {
  std::lock_guard<std::mutex> hold(State().lock);
  return State().appId;
}

// Lets a null argument count as empty, since building a wstring from null is undefined. The copy
// also frees the request from the caller's buffer.
std::wstring Text(const wchar_t* text) { return text ? text : L""; }

// WM_CLOSE falls to DefWindowProcW, which destroys the window; WM_DESTROY then posts the quit
// message that ends the loop in SdkThread.
LRESULT CALLBACK SdkWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The BeginPaint and EndPaint pair marks the window as painted; without it Windows would
      // keep generating WM_PAINT.
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_COMMAND:
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

// Runs one SDK session from load to free. Each failed start undoes what was done so far and sets
// the failed event last, so the waiting initializeVrnWraper finds the shared state already
// cleared.
DWORD WINAPI SdkThread(void*) {
  VrnModuleState& s = State();
  s.threadId = GetCurrentThreadId();
  HINSTANCE host = GetModuleHandleW(nullptr);
  RegisterHostWindowClass(kSdkWindowClass, SdkWindowProc);  // or by an earlier thread: fine
  HWND window = CreateWindowExW(0, kSdkWindowClass, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                CW_USEDEFAULT, 0, nullptr, nullptr, host, nullptr);
  if (!window) {
    DMLOG(4, L"[vrnapi] the SDK thread's window could not be made");
    s.threadId = 0;
    s.failed.SetEvent();
    return 0;
  }
  ShowWindow(window, SW_HIDE);
  UpdateWindow(window);
  // From here uninitVrnWraper can reach the thread. A WM_CLOSE posted while the SDK still loads
  // stays in the queue until the message loop runs.
  s.window = window;
  std::wstring path;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    // Copied so that the lock is not held during the load, which may take long and would block
    // each call that reads the application id.
    path = s.sdkPath;
  }
  s.sdk = LoadLibraryW(path.c_str());
  if (!s.sdk) {
    DMLOG(4, L"[vrnapi] %s: the SDK could not be loaded (error %lu)", GetInitErrorName(E_INIT_VRN_LOAD_VRNSDK_FAIL).c_str(),
          GetLastError());
    // Has to happen on this thread, as Windows lets only the creating thread destroy a window. The
    // quit message this posts is never read, because the thread returns without entering the loop.
    DestroyWindow(window);
    s.window = nullptr;
    s.threadId = 0;
    s.failed.SetEvent();
    return 0;
  }
  // The cast goes through void* because compilers may warn about a direct cast between unrelated
  // function pointer types.
  auto entry = reinterpret_cast<VrnGetClassObjectFn>(
      reinterpret_cast<void*>(GetProcAddress(s.sdk, "DllGetClassObject")));
  if (!entry) {
    DMLOG(4, L"[vrnapi] %s: the SDK has no DllGetClassObject",
          GetInitErrorName(E_INIT_VRN_GET_DLLGETCLASSOBJECT_FUNC_FAIL).c_str());
    FreeLibrary(s.sdk);
    s.sdk = nullptr;
    DestroyWindow(window);
    s.window = nullptr;
    s.threadId = 0;
    s.failed.SetEvent();
    return 0;
  }
  CVrnLoginWraper::GetInstance()->Init(entry);
  CTzHelperWraper::GetInstance()->Init(entry);
  // Set only after both wrappers had their Init call, so a caller that saw initialisation succeed
  // doesn't get ahead of it.
  s.ready.SetEvent();
  MSG msg;
  // GetMessageW returns 0 for the quit message but -1 on an error; a plain non-zero test would
  // loop forever on -1.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The window is gone by now; clearing the handle keeps uninitVrnWraper from posting to it.
  s.window = nullptr;
  // Both wrappers must let go of their SDK objects before FreeLibrary, since the code of those
  // objects lives in the library.
  CVrnLoginWraper::GetInstance()->Uninit(kUnbindWaitMs);
  CTzHelperWraper::GetInstance()->Uninit(kUnbindWaitMs);
  FreeLibrary(s.sdk);
  s.sdk = nullptr;
  // Cleared after the library is freed, here and on the failure paths, so the id doesn't drop to 0
  // while this thread still holds the SDK.
  s.threadId = 0;
  return 0;
}

VrnLoginRequest* NewLoginRequest(uint16_t ticketFlag, uint16_t kind, const wchar_t* account,
                                 const wchar_t* secret, const wchar_t* text1, const wchar_t* text2,
                                 const wchar_t* clientGuid, uint16_t flag) {
  // Nothing in this file deletes the request: it passes to CVrnLoginWraper::Login with the
  // pointer.
  auto* request = new VrnLoginRequest();
  request->appId = AppId();
  request->optionFlag = flag;
  request->ticketFlag = ticketFlag;
  request->verifyKind = kind;
  request->account = Text(account);
  request->secret = Text(secret);
  request->verifyText1 = Text(text1);
  request->verifyText2 = Text(text2);
  request->clientGuid = Text(clientGuid);
  // Made anew for each request, so two logins with the same arguments still carry different ids.
  request->requestId = MakeRequestId();
  return request;
}

// One login call: null before initialisation, else the shared result.
ILoginVrnResult* LoginWith(uint16_t ticketFlag, uint16_t kind, const wchar_t* account, const wchar_t* secret,
                           const wchar_t* text1, const wchar_t* text2, const wchar_t* clientGuid,
                           uint32_t timeoutMs, uint16_t flag) {
  // Tested before the request is built, so this exit has nothing to free.
  if (AppId().empty()) return nullptr;
  CVrnLoginWraper* w = CVrnLoginWraper::GetInstance();
  // Login's own answer is not looked at here; callers learn the outcome from the shared result
  // returned next.
  w->Login(NewLoginRequest(ticketFlag, kind, account, secret, text1, text2, clientGuid, flag), timeoutMs);
  return w->GetLoginResult();
}

}  // namespace

DWORD GetVrnSdkThreadIdForTesting() { return State().threadId.load(); }
void SetVrnSdkEndWaitForTesting(DWORD ms) { g_thread_end_wait_ms = ms ? ms : 15000; }

extern "C" {

bool __stdcall initializeVrnWraper(const wchar_t* appId, uint32_t, const wchar_t* sdkPath, const wchar_t* host,
                                   uint32_t port, const wchar_t* tag) {
  VrnModuleState& s = State();
  // A zero time-out only polls: WAIT_TIMEOUT means the thread still runs, including one that
  // uninitVrnWraper gave up waiting for.
  if (s.thread && WaitForSingleObject(s.thread, 0) == WAIT_TIMEOUT) {
    DMLOG(3, L"[vrnapi] the SDK thread runs already; uninitialise first");
    return false;
  }
  // The thread has ended but its handle is still open, for example after a failed start.
  if (s.thread) {
    CloseHandle(s.thread);
    s.thread = nullptr;
  }
  {
    std::lock_guard<std::mutex> hold(s.lock);
    // An empty id makes the calls that test it answer as before initialisation until this attempt
    // succeeds. The path must be stored now, because the new thread reads it.
    s.appId.clear();
    s.sdkPath = Text(sdkPath);
  }
  // An earlier attempt may have set ready after its caller had stopped waiting; that old signal
  // would end the wait below at once.
  s.ready.ResetEvent();
  s.failed.ResetEvent();
  s.thread = CreateThread(nullptr, 0, SdkThread, nullptr, 0, nullptr);
  if (!s.thread) {
    DMLOG(4, L"[vrnapi] the SDK thread did not start");
    return false;
  }
  HANDLE events[2] = {s.ready.GetHandle(), s.failed.GetHandle()};
  // Only index 0, the ready event, is success; the failed event gives WAIT_OBJECT_0 + 1 and a slow
  // start WAIT_TIMEOUT. The thread handle is kept in both cases, and the next call either closes
  // it or is refused while the thread runs.
  if (WaitForMultipleObjects(2, events, FALSE, kInitWaitMs) != WAIT_OBJECT_0) {
    DMLOG(4, L"[vrnapi] the account SDK did not start");
    return false;
  }
  // One lock covers all four values, so connectVrn can't pair the new application id with an old
  // host, port or tag.
  std::lock_guard<std::mutex> hold(s.lock);
  s.appId = Text(appId);
  s.host = Text(host);
  s.port = static_cast<int32_t>(port);
  s.tag = Text(tag);
  DMLOG(2, L"[vrnapi] the account SDK is ready (application %s)", s.appId.c_str());
  return true;
}

int32_t __stdcall uninitVrnWraper(uint32_t) {
  VrnModuleState& s = State();
  // Comes before the close message, while the SDK thread still runs the loop through which the SDK
  // delivers its events.
  CVrnLoginWraper::GetInstance()->Disconnect(10000);
  // Posted rather than destroyed from here, because the window belongs to the SDK thread. The call
  // returns at once and the wait below covers the rest.
  if (HWND window = s.window.load()) PostMessageW(window, WM_CLOSE, 0, 0);
  if (!s.thread) return 0;
  if (WaitForSingleObject(s.thread, g_thread_end_wait_ms.load()) != WAIT_OBJECT_0) {
    // Killing it could leave the SDK's locks held and its objects half
    // released; it is left to end on its own. The handle is kept, so a new
    // initialisation is refused until it has.
    DMLOG(4, L"[vrnapi] the SDK thread did not end in time; left running");
    return 0;
  }
  const BOOL closed = CloseHandle(s.thread);
  s.thread = nullptr;
  return closed ? 1 : 0;
}

bool __stdcall connectVrn(uint32_t timeoutMs, int32_t* error, const wchar_t* host, int32_t port) {
  VrnModuleState& s = State();
  auto* params = new VrnConnectParams();
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.appId.empty()) {
      // The parameters are freed here and in the connected case below; otherwise they go to
      // Connect, and this function no longer touches them.
      delete params;
      if (error) *error = E_INIT_VRN_CONNECT_WRAPER_ERROR;
      return false;
    }
    params->appId = s.appId;
    params->host = host && *host ? host : s.host;
    // Only a negative port means the stored one: -1 takes s.port, while 0 is passed on as 0.
    params->port = port >= 0 ? port : s.port;
    params->tag = s.tag.empty() ? L"lg_vrn" : s.tag;
    params->timeoutMs = timeoutMs;
  }
  CVrnLoginWraper* w = CVrnLoginWraper::GetInstance();
  // The lock was released with the block above, so other calls can read the application id while
  // Connect waits, up to timeoutMs.
  if (w->IsConnected()) {
    delete params;
    return true;
  }
  return w->Connect(params, timeoutMs, error);
}

bool __stdcall disconnectVrn(uint32_t timeoutMs) { return CVrnLoginWraper::GetInstance()->Disconnect(timeoutMs); }

bool __stdcall vrnIsConnected() { return CVrnLoginWraper::GetInstance()->IsConnected(); }

// The twelve login functions differ only in what they hand to LoginWith. The first number is 0 for
// a password and 1 for a ticket; the second names the extra check by a single bit: 0 none, 1
// picture code, 2 phone token, 4 hardware token, 8 SMS code, 16 security question.
ILoginVrnResult* __stdcall userPswLoginVrn(const wchar_t* account, const wchar_t* password,
                                           const wchar_t* clientGuid, uint32_t timeoutMs) {
  return LoginWith(0, 0, account, password, nullptr, nullptr, clientGuid, timeoutMs, 0);
}
ILoginVrnResult* __stdcall userPswPicCodeLoginVrn(const wchar_t* account, const wchar_t* password,
                                                  const wchar_t* picId, const wchar_t* picCode,
                                                  const wchar_t* clientGuid, uint32_t timeoutMs, uint16_t flag) {
  // A check with two texts fills both places, here the picture id first and its code second.
  return LoginWith(0, 1, account, password, picId, picCode, clientGuid, timeoutMs, flag);
}
ILoginVrnResult* __stdcall userPswPhoneLoginVrn(const wchar_t* account, const wchar_t* password,
                                                const wchar_t* phoneToken, const wchar_t* clientGuid,
                                                uint32_t timeoutMs, uint16_t flag) {
  // A check with a single text puts it in the second place and leaves the first null, which
  // becomes an empty text.
  return LoginWith(0, 2, account, password, nullptr, phoneToken, clientGuid, timeoutMs, flag);
}
ILoginVrnResult* __stdcall userPswHardwareLoginVrn(const wchar_t* account, const wchar_t* password,
                                                   const wchar_t* hardwareToken, const wchar_t* clientGuid,
                                                   uint32_t timeoutMs, uint16_t flag) {
  return LoginWith(0, 4, account, password, nullptr, hardwareToken, clientGuid, timeoutMs, flag);
}
ILoginVrnResult* __stdcall userPswSMSLoginVrn(const wchar_t* account, const wchar_t* password,
                                              const wchar_t* smsCode, const wchar_t* clientGuid,
                                              uint32_t timeoutMs, uint16_t flag) {
  return LoginWith(0, 8, account, password, nullptr, smsCode, clientGuid, timeoutMs, flag);
}
ILoginVrnResult* __stdcall userPswSecQuesLoginVrn(const wchar_t* account, const wchar_t* password,
                                                  const wchar_t* question, const wchar_t* answer,
                                                  const wchar_t* clientGuid, uint32_t timeoutMs, uint16_t flag) {
  // The question takes the first place and the answer the second, like picture id and code.
  return LoginWith(0, 16, account, password, question, answer, clientGuid, timeoutMs, flag);
}
// The ticket functions mirror the password ones: the ticket travels in the request's secret field,
// and the leading 1 tells the two apart.
ILoginVrnResult* __stdcall ticketLoginVrn(const wchar_t* account, const wchar_t* ticket,
                                          const wchar_t* clientGuid, uint32_t timeoutMs) {
  return LoginWith(1, 0, account, ticket, nullptr, nullptr, clientGuid, timeoutMs, 0);
}
ILoginVrnResult* __stdcall ticketPicCodeLoginVrn(const wchar_t* account, const wchar_t* ticket,
                                                 const wchar_t* picId, const wchar_t* picCode,
                                                 const wchar_t* clientGuid, uint32_t timeoutMs, uint16_t flag) {
  return LoginWith(1, 1, account, ticket, picId, picCode, clientGuid, timeoutMs, flag);
}
ILoginVrnResult* __stdcall ticketPhoneLoginVrn(const wchar_t* account, const wchar_t* ticket,
                                               const wchar_t* phoneToken, const wchar_t* clientGuid,
                                               uint32_t timeoutMs, uint16_t flag) {
  return LoginWith(1, 2, account, ticket, nullptr, phoneToken, clientGuid, timeoutMs, flag);
}
ILoginVrnResult* __stdcall ticketHardwareLoginVrn(const wchar_t* account, const wchar_t* ticket,
                                                  const wchar_t* hardwareToken, const wchar_t* clientGuid,
                                                  uint32_t timeoutMs, uint16_t flag) {
  // The check keeps its number from the password form, 4 here; a new check must use the same value
  // in both families.
  return LoginWith(1, 4, account, ticket, nullptr, hardwareToken, clientGuid, timeoutMs, flag);
}
ILoginVrnResult* __stdcall ticketSMSLoginVrn(const wchar_t* account, const wchar_t* ticket,
                                             const wchar_t* smsCode, const wchar_t* clientGuid,
                                             uint32_t timeoutMs, uint16_t flag) {
  return LoginWith(1, 8, account, ticket, nullptr, smsCode, clientGuid, timeoutMs, flag);
}
ILoginVrnResult* __stdcall ticketSecQuesLoginVrn(const wchar_t* account, const wchar_t* ticket,
                                                 const wchar_t* question, const wchar_t* answer,
                                                 const wchar_t* clientGuid, uint32_t timeoutMs, uint16_t flag) {
  return LoginWith(1, 16, account, ticket, question, answer, clientGuid, timeoutMs, flag);
}

bool __stdcall vrnSendSmsCode(const wchar_t* first, uint16_t kind, const wchar_t* second, uint32_t timeoutMs,
                              int32_t* code, const wchar_t* third) {
  // Read once, so the test and the request use the same id even if another thread initialises in
  // between.
  const std::wstring app = AppId();
  // Leaves *code untouched, so a caller can't tell this case by the code.
  if (app.empty()) return false;
  auto* request = new VrnSmsRequest();
  request->appId = app;
  request->kind = kind;
  request->first = Text(first);
  request->second = Text(second);
  request->third = Text(third);
  return CVrnLoginWraper::GetInstance()->SendSmsCode(request, code, timeoutMs);
}

IPicCodeInfo2* __stdcall reqPicCode(uint32_t timeoutMs, int32_t* code) {
  const std::wstring app = AppId();
  if (app.empty()) return nullptr;
  CVrnLoginWraper* w = CVrnLoginWraper::GetInstance();
  // The answer of this call is dropped and the shared record is returned whatever happened;
  // callers judge success by code or by the record.
  w->RequestPicCode(app, timeoutMs, code);
  return w->GetPicCodeResult();
}

IRegisterResult* __cdecl registerNewUser(const wchar_t* text1, const wchar_t* text2, const wchar_t* text3,
                                         const wchar_t* text4, uint32_t timeoutMs) {
  const std::wstring app = AppId();
  if (app.empty()) return nullptr;
  // RegisterUser hands back the record itself, so no getter follows. The temporary strings live
  // until the call returns.
  return CVrnLoginWraper::GetInstance()->RegisterUser(app, Text(text1), Text(text2), Text(text3), Text(text4),
                                                      timeoutMs);
}

IOtpCode* __stdcall exchangeCode(const wchar_t* userId, const wchar_t* appId, const wchar_t* token,
                                 const wchar_t* targetAppId, const wchar_t* session, uint32_t timeoutMs) {
  // Not checked against initialisation: without an SDK object it reports 2016.
  auto* request = new VrnExchangeRequest();
  request->userId = Text(userId);
  // The caller's application id, not the stored one that the login calls use.
  request->appId = Text(appId);
  request->token = Text(token);
  request->targetAppId = Text(targetAppId);
  request->session = Text(session);
  request->requestId = MakeRequestId();
  CVrnLoginWraper* w = CVrnLoginWraper::GetInstance();
  w->ExchangeCode(request, timeoutMs);
  return w->GetExchangeResult();
}

const wchar_t* __stdcall getTzTicket(HWND clientWindow) {
  VrnModuleState& s = State();
  // Emptied before the call, which can wait, so the previous ticket doesn't stay readable in the
  // buffer meanwhile. A pointer from an earlier call sees this change too.
  s.ticketBuffer[0] = L'\0';
  return Fill(s.ticketBuffer, CTzHelperWraper::GetInstance()->GetTicket(clientWindow, AppId()));
}

ITzInstanceList* __stdcall getTzInstanceList() { return CTzHelperWraper::GetInstance()->GetInstanceList(); }

const wchar_t* __stdcall formatVrnWraperErrMsg(int32_t kind, int32_t code) {
  VrnModuleState& s = State();
  s.errorBuffer[0] = L'\0';
  // The table matters as well as the code: 2011 gives "2011" for kind 0 but
  // E_INIT_VRN_CONNECT_WAITOBJ_ERROR for kind 1.
  if (kind == 0) return Fill(s.errorBuffer, GetInitErrorName(code));
  if (kind == 1) return Fill(s.errorBuffer, GetLoginErrorName(code));
  // Emptied above, so an unknown kind yields an empty text and never null or the previous name.
  return s.errorBuffer;
}

}  // extern "C"
