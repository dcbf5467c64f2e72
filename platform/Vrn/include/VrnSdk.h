#pragma once
// The account-service SDK, vrn.dll: its class ids, interfaces and events.
//
// vrn.dll is an in-process COM server that is never registered: a client
// loads it by path (LoadLibraryW), takes "DllGetClassObject" and asks it for
// the class factory of one of the two classes below. Its objects are
// free-threaded: every operation may be called from any thread, without
// marshalling, and the objects lock their own state.
//
// Events. Each object fires its events through a connection point, to sinks
// that implement the events dispinterface by IDispatch::Invoke (arguments in
// the usual reversed order of DISPPARAMS). Events are never fired inside the
// call that caused them: the object queues them for the thread that created
// it (the thread that called IClassFactory::CreateInstance), which must run a
// message loop; they are delivered there in the order they were queued. A
// sink unadvised before a queued event is delivered does not get it.
//
// Every request that an operation accepts (a status that is not negative) is
// answered by one event of its kind; a refused request and an SMS request get
// none. Connecting is answered by event 1, disconnecting by event 2. Event 4,
// the error signal, says that an exchange with the account service failed
// (the service could not be reached, did not answer within the time-out, or
// answered with something unusable); it can come at any time.
//
// The interfaces derive from IDispatch so that they can travel as object
// references, but they are meant for early binding through this header:
// GetTypeInfoCount answers 0, GetTypeInfo E_NOTIMPL, GetIDsOfNames
// DISP_E_UNKNOWNNAME and Invoke DISP_E_MEMBERNOTFOUND.
//
// Texts are BSTRs; a null BSTR is the empty text. Out-texts are new BSTRs the
// caller frees. Lists of texts are VARIANTs holding a one-dimensional
// SAFEARRAY of BSTR (VT_ARRAY | VT_BSTR); lists of objects are
// VT_ARRAY | VT_DISPATCH; bytes are VT_ARRAY | VT_UI1.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>

// {FFDC35CD-955F-4BEC-89BE-667321259D22}: the login class.
inline constexpr CLSID CLSID_VrnService = {
    0xFFDC35CD, 0x955F, 0x4BEC, {0x89, 0xBE, 0x66, 0x73, 0x21, 0x25, 0x9D, 0x22}};
// {8C3E04F8-34C3-4535-AFD3-234EC180719F}
inline constexpr IID IID_IVrnService = {
    0x8C3E04F8, 0x34C3, 0x4535, {0xAF, 0xD3, 0x23, 0x4E, 0xC1, 0x80, 0x71, 0x9F}};
// {77F137BF-86B2-4A79-ACB5-2B977F795568}: the login object's events.
inline constexpr IID DIID__IVrnServiceEvents = {
    0x77F137BF, 0x86B2, 0x4A79, {0xAC, 0xB5, 0x2B, 0x97, 0x7F, 0x79, 0x55, 0x68}};
// {F9657F2B-109C-45F8-9B67-6D62107EEA11}: the helper class.
inline constexpr CLSID CLSID_TzHelper = {
    0xF9657F2B, 0x109C, 0x45F8, {0x9B, 0x67, 0x6D, 0x62, 0x10, 0x7E, 0xEA, 0x11}};
// {745CDA74-D2C7-4860-A779-F3962578D184}
inline constexpr IID IID_ITzHelper = {
    0x745CDA74, 0xD2C7, 0x4860, {0xA7, 0x79, 0xF3, 0x96, 0x25, 0x78, 0xD1, 0x84}};
// {ACA71646-CF45-48F5-9C52-48A044C67758}: the helper's events.
inline constexpr IID DIID__ITzHelperEvents = {
    0xACA71646, 0xCF45, 0x48F5, {0x9C, 0x52, 0x48, 0xA0, 0x44, 0xC6, 0x77, 0x58}};
// {FC17BE60-F7B5-42E9-8E87-E6D295C787A6}: a picture a login answer carries.
inline constexpr IID IID_IVrnPicture = {
    0xFC17BE60, 0xF7B5, 0x42E9, {0x8E, 0x87, 0xE6, 0xD2, 0x95, 0xC7, 0x87, 0xA6}};
// {93D7E5DE-3DAA-47CF-8D46-90208E44B0E7}: one one-time code.
inline constexpr IID IID_IVrnOtpCode = {
    0x93D7E5DE, 0x3DAA, 0x47CF, {0x8D, 0x46, 0x90, 0x20, 0x8E, 0x44, 0xB0, 0xE7}};
// The request and answer objects.
inline constexpr IID IID_IVrnLoginRequest = {
    0x3BCCD6AE, 0x4B49, 0x4435, {0x90, 0xD9, 0xB9, 0xB9, 0x71, 0xD4, 0xC4, 0x0C}};
inline constexpr IID IID_IVrnPicAnswer = {
    0xC32270CB, 0xEDBE, 0x4FD9, {0xAE, 0x73, 0x4F, 0x8A, 0xFA, 0x23, 0xCB, 0xB1}};
inline constexpr IID IID_IVrnSecQuesAnswer = {
    0xD73D345F, 0xE515, 0x4EC1, {0xB8, 0x12, 0x8D, 0xAB, 0x96, 0x7E, 0xA4, 0x7E}};
inline constexpr IID IID_IVrnSmsRequest = {
    0x2000BBD4, 0x5C9C, 0x4E93, {0xB4, 0xD2, 0xF6, 0x87, 0x5F, 0x5C, 0x74, 0x02}};
inline constexpr IID IID_IVrnExchangeRequest = {
    0x8C6EA329, 0x5237, 0x4EC0, {0xA6, 0xBB, 0x0A, 0x1B, 0xB9, 0x4D, 0xD1, 0xF3}};
inline constexpr IID IID_IVrnPicCodeRequest = {
    0xF13DCD01, 0x2BAC, 0x4C9C, {0x9F, 0x99, 0x1B, 0xF4, 0x67, 0x5A, 0xE0, 0xF9}};
inline constexpr IID IID_IVrnRegisterRequest = {
    0x9CF996E1, 0x41C3, 0x4B4B, {0x8B, 0x59, 0x5A, 0x6A, 0xA2, 0x63, 0x17, 0x81}};
inline constexpr IID IID_IVrnLoginAnswer = {
    0x85F7D1C8, 0x3742, 0x45BE, {0x9F, 0x66, 0x56, 0xA7, 0x95, 0x6F, 0x49, 0x39}};
inline constexpr IID IID_IVrnLoginData = {
    0x510B6407, 0x5EE6, 0x4239, {0xA8, 0x73, 0x89, 0x9C, 0x5A, 0xF3, 0x38, 0xAD}};
inline constexpr IID IID_IVrnExchangeAnswer = {
    0xE372A59B, 0x49CA, 0x438D, {0x9D, 0x4E, 0xCC, 0xB5, 0x98, 0x61, 0x0E, 0x06}};
inline constexpr IID IID_IVrnRegisterAnswer = {
    0x57740684, 0x1304, 0x4481, {0xAE, 0x59, 0x5D, 0x4B, 0x92, 0x2C, 0x69, 0xAF}};
inline constexpr IID IID_IVrnPicCodeAnswer = {
    0x6A0E3C52, 0x9B1D, 0x4F57, {0xA4, 0x0B, 0x3E, 0x8C, 0x21, 0x7D, 0x55, 0x90}};

// Dispatch ids of the login object's events.
enum VrnServiceEventId {
  VRN_EVENT_CONNECT_RESULT = 1,  // (LONG code): 0 connected, else the service's refusal
  VRN_EVENT_DISCONNECTED = 2,    // ()
  VRN_EVENT_NUMBER = 3,          // (LONG): not fired by this SDK
  VRN_EVENT_ERROR = 4,           // (BSTR what failed; never a secret)
  VRN_EVENT_LOGIN_RESULT = 5,    // (IDispatch* IVrnLoginAnswer)
  VRN_EVENT_OBJECT6 = 6,         // (IDispatch*): not fired by this SDK
  VRN_EVENT_EXCHANGE_RESULT = 7, // (IDispatch* IVrnExchangeAnswer)
  VRN_EVENT_PICCODE_RESULT = 8,  // (IDispatch* IVrnPicCodeAnswer)
  VRN_EVENT_REGISTER_RESULT = 9, // (IDispatch* IVrnRegisterAnswer)
  VRN_EVENT_OBJECT10 = 10,       // (IDispatch*): not fired by this SDK
};

// Dispatch ids of the helper's events.
enum TzHelperEventId {
  // (LONG client window, BSTR image path, BSTR window title, BSTR process id,
  //  BSTR empty, BSTR empty): one running voice-chat client.
  TZHELPER_EVENT_INSTANCE = 1,
  // (BSTR client window, BSTR number, BSTR empty, BSTR ticket).
  TZHELPER_EVENT_TICKET = 2,
};

// The login object. Statuses: S_OK accepted; E_INVALIDARG a missing or
// malformed argument; E_UNEXPECTED not connected; E_ACCESSDENIED the service
// said at connecting that it takes no such request; E_POINTER a null out.
struct IVrnService : public IDispatch {
  // Connects to the account service at host:port for the application; a
  // connection already made is dropped first. Answered by event 1, or by
  // event 4 when the service can't be reached.
  virtual HRESULT STDMETHODCALLTYPE Connect(BSTR host, LONG port, BSTR appId) = 0;
  // Drops the connection and cancels every request still on its way (they
  // get no answer). Answered by event 2, also when nothing was connected.
  virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConnected(VARIANT_BOOL* connected) = 0;
  // The request objects come from the Create... operations below.
  virtual HRESULT STDMETHODCALLTYPE Login(IDispatch* request, LONG reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendSmsCode(IDispatch* request) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExchangeCode(IDispatch* request) = 0;
  virtual HRESULT STDMETHODCALLTYPE RequestPicCode(IDispatch* request) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterUser(IDispatch* request) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateLoginRequest(IDispatch** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePicAnswer(IDispatch** answer) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSecQuesAnswer(IDispatch** answer) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSmsRequest(IDispatch** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateExchangeRequest(IDispatch** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePicCodeRequest(IDispatch** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateRegisterRequest(IDispatch** request) = 0;
  // The time-out of every exchange with the service, from the next one on
  // (milliseconds; 0 restores the default of 15,000).
  virtual HRESULT STDMETHODCALLTYPE SetConnectTimeout(ULONG milliseconds) = 0;
};

struct IVrnLoginRequest : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE put_RequestId(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AppId(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_OptionFlag(USHORT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TicketFlag(USHORT value) = 0;
  // 0 none, 1 picture code, 2 phone token, 4 hardware token, 8 SMS code,
  // 16 security question.
  virtual HRESULT STDMETHODCALLTYPE put_VerifyKind(USHORT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Account(BSTR text) = 0;
  // The password's SHA-1 digest text, or a ticket.
  virtual HRESULT STDMETHODCALLTYPE put_Secret(BSTR text) = 0;
  // An IVrnPicAnswer or IVrnSecQuesAnswer object (VT_DISPATCH), or a token or
  // SMS code (VT_BSTR).
  virtual HRESULT STDMETHODCALLTYPE put_VerifyData(VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AppIds(VARIANT texts) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ClientGuids(VARIANT texts) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ExtraText(BSTR text) = 0;
};

struct IVrnPicAnswer : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE put_PicId(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_PicCode(BSTR text) = 0;
};

struct IVrnSecQuesAnswer : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE put_Question(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Answer(BSTR text) = 0;
};

struct IVrnSmsRequest : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE put_Context(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AppId(BSTR text) = 0;
  // The account (or phone number) the code is for.
  virtual HRESULT STDMETHODCALLTYPE put_FirstText(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Kind(USHORT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_SecondText(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ThirdText(BSTR text) = 0;
};

struct IVrnExchangeRequest : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE put_RequestTag(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Uid(LONGLONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AppId(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Token(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetAppIds(VARIANT texts) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Sessions(VARIANT texts) = 0;
};

struct IVrnPicCodeRequest : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE put_RequestId(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AppId(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Number(LONG value) = 0;
  // The session number of this picture, made when the object was created
  // (never 0); a registration names its picture by it.
  virtual HRESULT STDMETHODCALLTYPE get_Session(LONGLONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ExtraText(BSTR text) = 0;
};

struct IVrnRegisterRequest : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE put_RequestId(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AppId(BSTR text) = 0;
  // The account, the password's digest text, the nick name and the
  // characters read from the picture.
  virtual HRESULT STDMETHODCALLTYPE put_Text1(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Text2(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Text3(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Text4(BSTR text) = 0;
  // The low 32 bits of the picture's session number.
  virtual HRESULT STDMETHODCALLTYPE put_Session(LONG value) = 0;
};

// A picture: its id, its PNG bytes (VT_ARRAY | VT_UI1; VT_EMPTY when there
// are none) and their count.
struct IVrnPicture : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_PicId(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PicData(VARIANT* bytes) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PicSize(ULONG* count) = 0;
};

struct IVrnOtpCode : public IDispatch {
  // The application the code is for.
  virtual HRESULT STDMETHODCALLTYPE get_FirstText(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Otp(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResultCode(LONG* code) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Message(BSTR* text) = 0;
};

struct IVrnLoginData : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Uid(LONGLONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TzId(LONGLONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExtraId(LONGLONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Passport(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AccessToken(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExtraText(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CellPhone(BSTR* text) = 0;
};

struct IVrnLoginAnswer : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_ResultCode(LONG* code) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Description(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RequestId(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExtraInfo(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_VerifyFlags(USHORT* flags) = 0;
  // An IVrnPicture object (VT_DISPATCH), a verification text (VT_BSTR), or
  // VT_EMPTY.
  virtual HRESULT STDMETHODCALLTYPE get_VerifyData(VARIANT* value) = 0;
  // The IVrnLoginData of a successful login; null otherwise.
  virtual HRESULT STDMETHODCALLTYPE get_LoginData(IDispatch** data) = 0;
  // The login cookie as a JSON object text; empty unless logged in.
  virtual HRESULT STDMETHODCALLTYPE get_Cookie(BSTR* text) = 0;
  // IVrnOtpCode objects (VT_ARRAY | VT_DISPATCH), or VT_EMPTY.
  virtual HRESULT STDMETHODCALLTYPE get_OtpCodes(VARIANT* list) = 0;
};

struct IVrnExchangeAnswer : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_ResultCode(LONG* code) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_OtpCodes(VARIANT* list) = 0;
};

// The answer to a picture-code request; the request id is the one the
// request carried.
struct IVrnPicCodeAnswer : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_PicData(VARIANT* bytes) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PicSize(ULONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PicId(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RequestId(BSTR* text) = 0;
};

struct IVrnRegisterAnswer : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_ResultCode(LONG* code) = 0;
  // The new user's id.
  virtual HRESULT STDMETHODCALLTYPE get_Number(LONGLONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Text(BSTR* text) = 0;
  // A new IVrnPicture when the service wants the next try to read one; null
  // otherwise.
  virtual HRESULT STDMETHODCALLTYPE get_Picture(IDispatch** picture) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RequestId(BSTR* text) = 0;
};

// The helper: the voice-chat clients that run on this desktop (top-level
// windows of the class kTzClientWindowClass).
struct ITzHelper : public IDispatch {
  // Counts the clients and answers with one event 1 per client that still
  // runs when the event is delivered.
  virtual HRESULT STDMETHODCALLTYPE RequestInstances(LONG* count) = 0;
  // Asks the client that owns this main window for a login ticket; its reply
  // comes back as event 2. E_INVALIDARG when the window is not a client's.
  virtual HRESULT STDMETHODCALLTYPE RequestTicket(LONG clientWindow, LONG number) = 0;
};

// The class of a voice-chat client's main window.
inline constexpr const wchar_t* kTzClientWindowClass =
    L"MORVIK SPEAK MAIN FRAME | 4D1BB563-E5FC-4771-AD17-6442A4147044";
// The ticket exchange with a client: the helper posts kTzTicketRequestMessage
// (wParam: the window that takes the reply; lParam: kTzTicketReplyTag) and
// the client answers with WM_COPYDATA (wParam kTzTicketReplyTag, dwData
// kTzTicketRequestMessage), text "TICKET:<ticket>\n" in UTF-16.
inline constexpr UINT kTzTicketRequestMessage = 0x82BD;
inline constexpr UINT kTzTicketReplyTag = 0x1404;

// The entry point a client takes with GetProcAddress.
typedef HRESULT(STDAPICALLTYPE* VrnGetClassObjectFn)(REFCLSID clsid, REFIID iid, void** out);
