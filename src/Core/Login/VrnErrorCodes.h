#pragma once
// The result codes of the login API: the initialisation table (initialising
// and connecting), the login table (the account service's codes and the
// wrapper's own), the wrapper's messages, and the request identity text.
#include <windows.h>

#include <cstdint>
#include <string>

#include "KvExport.h"

enum VrnInitCode : int32_t {
  E_INIT_VRN_SUCCESS = 0,
  E_INIT_VRN_UNKNOWN_ERROR = 10000,
  E_INIT_VRN_CONNECT_TIMEOUT = 10001,
  E_INIT_VRN_CONNECT_WRAPER_ERROR = 10002,
  E_INIT_VRN_LOAD_VRNSDK_FAIL = 10003,
  E_INIT_VRN_GET_DLLGETCLASSOBJECT_FUNC_FAIL = 10004,
  E_INIT_VRN_START_VRNPROC_THREAD_FAIL = 10005,
  E_INIT_VRN_GET_VRNWRAPER_INSTANCEPTR_FAIL = 10006,
};

enum VrnLoginCode : int32_t {
  E_LOGIN_VRN_SUCCESS = 0,
  E_LOGIN_VRN_STATIC_VERIFY = 1,
  E_LOGIN_VRN_DYNAMIC_VERIFY = 2,
  E_LOGIN_VRN_PWD_ERR = 3,
  E_LOGIN_VRN_TICKET_ERR = 4,
  E_LOGIN_VRN_LOCKED = 5,
  E_LOGIN_VRN_FROZEN = 6,
  E_LOGIN_VRN_REJECT = 7,
  E_LOGIN_VRN_MOB_TOKEN_ERR = 8,
  E_LOGIN_VRN_HW_TOKEN_ERR = 9,
  E_LOGIN_VRN_PICCODE_ERR = 10,
  E_LOGIN_VRN_SEC_QUESTION_ERR = 11,
  E_LOGIN_VRN_USER_NO_LOGIN_AUTH = 14,
  E_LOGIN_VRN_RETRY = 99,
  E_LOGIN_VRN_PARAM_ERR = 100,
  E_LOGIN_VRN_WRAPER_LOGIN_CALL_FAIL = 2001,
  E_LOGIN_VRN_WRAPER_WAIT_LOGIN_REQ_RETURN_TIMEOUT = 2002,
  E_LOGIN_VRN_WRAPER_WAIT_LOGIN_REQ_RETURN_OCCUR_ERROR = 2003,
  E_LOGIN_VRN_WRAPER_POST_LOGIN_REQ_FAIL = 2004,
  E_LOGIN_VRN_WRAPER_VRN_IS_NOT_CONNECTED = 2005,
  E_LOGIN_VRN_WRAPER_POST_CONNECT_REQ_FAIL = 2010,
  E_INIT_VRN_CONNECT_WAITOBJ_ERROR = 2011,
  E_LOGIN_VRN_ILOGINVRNRESULT_POINTER_NULL = 2012,
};

// The wrapper's codes that have no name.
enum VrnWraperCode : int32_t {
  kVrnSmsCallFail = 2006,
  kVrnSmsWaitTimeout = 2007,
  kVrnSmsWaitError = 2008,
  kVrnExchangeWaitTimeout = 2013,
  kVrnExchangeWaitError = 2014,
  kVrnExchangeCallFail = 2016,
  kVrnPicCallFail = 2018,
  kVrnPicWaitTimeout = 2019,
  kVrnPicWaitError = 2020,
  kVrnRegisterCallFail = 2021,
  kVrnRegisterWaitTimeout = 2022,
  kVrnRegisterWaitError = 2023,
};

// The wrapper's messages, written into the result records with their codes.
extern KV_EXPORT const wchar_t kVrnMsgLoginCallFail[];
extern KV_EXPORT const wchar_t kVrnMsgLoginTimeout[];
extern KV_EXPORT const wchar_t kVrnMsgLoginWaitError[];
extern KV_EXPORT const wchar_t kVrnMsgNotConnected[];
extern KV_EXPORT const wchar_t kVrnMsgExchangeTimeout[];
extern KV_EXPORT const wchar_t kVrnMsgExchangeWaitError[];
extern KV_EXPORT const wchar_t kVrnMsgExchangeCallFail[];

// The name of a code in the initialisation or login table; a code without a
// name gives its signed decimal text.
KV_EXPORT std::wstring GetInitErrorName(int32_t code);
KV_EXPORT std::wstring GetLoginErrorName(int32_t code);

// The request identity text: 32 upper-case hex digits of a new GUID, or,
// when none can be made, the local time as 17 digits. COM is initialised
// for the call and uninitialised only when that initialisation succeeded,
// so a caller in another apartment keeps its own.
KV_EXPORT std::wstring MakeRequestId();
// The two forms, for tests.
KV_EXPORT std::wstring RequestIdFromGuid(const GUID& guid);
KV_EXPORT std::wstring RequestIdFromTime(const SYSTEMTIME& time);
