#pragma once
// The exported login API of Korvane.dll: 24 flat functions over the
// account-SDK wrappers. All are stdcall and exported under their decorated
// names ("_connectVrn@16"; Korvane.def), except registerNewUser, which is
// cdecl and exported under its plain name.
//
// Texts are zero-terminated UTF-16 and must not be null unless stated;
// time-outs are milliseconds. Result records belong to the module and are
// reused by the next call of the same kind; text results point into
// module-wide buffers that the next call of the same function overwrites.
// "Before initialisation" means while the stored application id is empty,
// which lasts until initializeVrnWraper succeeded.
//
// Threads: any thread may call; calls of one kind must not overlap. The
// calls block: initializeVrnWraper up to 10 s, uninitVrnWraper up to 25 s,
// getTzTicket up to 10 s and getTzInstanceList up to 2 s, every other
// waiting call up to its time-out. None may be called on the SDK thread.
//
// Logging: account names and codes at most; never a password digest, a
// ticket, a token or a code.
#include <windows.h>

#include <cstdint>

#include "ILoginVrnResult.h"
#include "KvExport.h"

extern "C" {

// Starts the SDK thread, which loads the SDK from sdkPath, and waits for it
// (10 s at most). False when it did not start, or the SDK could not be
// loaded or bound; then nothing is stored. A second call while the SDK thread
// runs is refused.
bool __stdcall initializeVrnWraper(const wchar_t* appId, uint32_t unused, const wchar_t* sdkPath,
                                   const wchar_t* host, uint32_t port, const wchar_t* tag);
// Disconnects, ends the SDK thread and answers non-zero when it ended and its
// handle was closed; 0 when none was started, or when it did not end within
// 15 s: then it is left running (logged), and initialisation is refused
// until a later call finds it ended.
int32_t __stdcall uninitVrnWraper(uint32_t unused);
// True at once when connected (error untouched). host null or empty, and a
// negative port, take the stored ones. Before initialisation false with 10002.
bool __stdcall connectVrn(uint32_t timeoutMs, int32_t* error, const wchar_t* host, int32_t port);
bool __stdcall disconnectVrn(uint32_t timeoutMs);
bool __stdcall vrnIsConnected();

// The login calls: the shared result, or null before initialisation.
ILoginVrnResult* __stdcall userPswLoginVrn(const wchar_t* account, const wchar_t* password,
                                           const wchar_t* clientGuid, uint32_t timeoutMs);
ILoginVrnResult* __stdcall userPswPicCodeLoginVrn(const wchar_t* account, const wchar_t* password,
                                                  const wchar_t* picId, const wchar_t* picCode,
                                                  const wchar_t* clientGuid, uint32_t timeoutMs,
                                                  uint16_t flag);
ILoginVrnResult* __stdcall userPswPhoneLoginVrn(const wchar_t* account, const wchar_t* password,
                                                const wchar_t* phoneToken, const wchar_t* clientGuid,
                                                uint32_t timeoutMs, uint16_t flag);
ILoginVrnResult* __stdcall userPswHardwareLoginVrn(const wchar_t* account, const wchar_t* password,
                                                   const wchar_t* hardwareToken, const wchar_t* clientGuid,
                                                   uint32_t timeoutMs, uint16_t flag);
ILoginVrnResult* __stdcall userPswSMSLoginVrn(const wchar_t* account, const wchar_t* password,
                                              const wchar_t* smsCode, const wchar_t* clientGuid,
                                              uint32_t timeoutMs, uint16_t flag);
ILoginVrnResult* __stdcall userPswSecQuesLoginVrn(const wchar_t* account, const wchar_t* password,
                                                  const wchar_t* question, const wchar_t* answer,
                                                  const wchar_t* clientGuid, uint32_t timeoutMs,
                                                  uint16_t flag);
ILoginVrnResult* __stdcall ticketLoginVrn(const wchar_t* account, const wchar_t* ticket,
                                          const wchar_t* clientGuid, uint32_t timeoutMs);
ILoginVrnResult* __stdcall ticketPicCodeLoginVrn(const wchar_t* account, const wchar_t* ticket,
                                                 const wchar_t* picId, const wchar_t* picCode,
                                                 const wchar_t* clientGuid, uint32_t timeoutMs,
                                                 uint16_t flag);
ILoginVrnResult* __stdcall ticketPhoneLoginVrn(const wchar_t* account, const wchar_t* ticket,
                                               const wchar_t* phoneToken, const wchar_t* clientGuid,
                                               uint32_t timeoutMs, uint16_t flag);
ILoginVrnResult* __stdcall ticketHardwareLoginVrn(const wchar_t* account, const wchar_t* ticket,
                                                  const wchar_t* hardwareToken, const wchar_t* clientGuid,
                                                  uint32_t timeoutMs, uint16_t flag);
ILoginVrnResult* __stdcall ticketSMSLoginVrn(const wchar_t* account, const wchar_t* ticket,
                                             const wchar_t* smsCode, const wchar_t* clientGuid,
                                             uint32_t timeoutMs, uint16_t flag);
ILoginVrnResult* __stdcall ticketSecQuesLoginVrn(const wchar_t* account, const wchar_t* ticket,
                                                 const wchar_t* question, const wchar_t* answer,
                                                 const wchar_t* clientGuid, uint32_t timeoutMs,
                                                 uint16_t flag);

// Further requests.
bool __stdcall vrnSendSmsCode(const wchar_t* first, uint16_t kind, const wchar_t* second, uint32_t timeoutMs,
                              int32_t* code, const wchar_t* third);
IPicCodeInfo2* __stdcall reqPicCode(uint32_t timeoutMs, int32_t* code);
IRegisterResult* __cdecl registerNewUser(const wchar_t* text1, const wchar_t* text2, const wchar_t* text3,
                                         const wchar_t* text4, uint32_t timeoutMs);
IOtpCode* __stdcall exchangeCode(const wchar_t* userId, const wchar_t* appId, const wchar_t* token,
                                 const wchar_t* targetAppId, const wchar_t* session, uint32_t timeoutMs);

// Voice-chat clients through the SDK's helper, and code names.
const wchar_t* __stdcall getTzTicket(HWND clientWindow);
ITzInstanceList* __stdcall getTzInstanceList();
// kind 0: the initialisation table, 1: the login table; another kind gives
// the empty text. One module-wide buffer, valid until the next call.
const wchar_t* __stdcall formatVrnWraperErrMsg(int32_t kind, int32_t code);

}  // extern "C"

// The SDK thread's id while it runs (0 otherwise), for tests and checks.
KV_EXPORT DWORD GetVrnSdkThreadIdForTesting();
// Tests: how long uninitVrnWraper waits for the SDK thread (0: 15 s).
KV_EXPORT void SetVrnSdkEndWaitForTesting(DWORD ms);
