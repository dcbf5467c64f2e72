/*
 * Looks up the names of result codes, makes request identity texts and implements part of the
 * result records. A name lookup scans one of two constant tables and falls back to the code's
 * decimal text, so it answers for any code. MakeRequestId asks for a GUID first and turns to the
 * clock only if that fails; each source has its own formatting function. The instance list is
 * filled by Reset followed by one Append per entry, and its getters answer an index out of range
 * with zero or an empty text.
 */
#include "VrnErrorCodes.h"

#include <objbase.h>

#include <cstdio>

#include "KvHandle.h"
#include "VrnRecordImpl.h"

// A const array at namespace scope has internal linkage by default; extern lets other translation
// units link to these.
extern KV_EXPORT const wchar_t kVrnMsgLoginCallFail[] = L"VrnLoginWraper call 'loginVrn' failed!";
extern KV_EXPORT const wchar_t kVrnMsgLoginTimeout[] = L"VrnLoginWraper wait login req return timeout!";
extern KV_EXPORT const wchar_t kVrnMsgLoginWaitError[] = L"VrnLoginWraper wait login req return occur error!";
extern KV_EXPORT const wchar_t kVrnMsgNotConnected[] = L"VrnLoginWraper is not connect vrn!";
extern KV_EXPORT const wchar_t kVrnMsgExchangeTimeout[] = L"VrnLoginWraper wait exchange code req return timeout!";
extern KV_EXPORT const wchar_t kVrnMsgExchangeWaitError[] = L"VrnLoginWraper wait exchange code req return occur error!";
extern KV_EXPORT const wchar_t kVrnMsgExchangeCallFail[] = L"VrnLoginWraper call 'exchangeCode' failed!";

namespace {

struct CodeName {
  int32_t code;
  const wchar_t* name;
};

// Two macros, because the name must first become a narrow literal and then get its L prefix:
// VRN_CODE(E_LOGIN_VRN_RETRY) gives {99, L"E_LOGIN_VRN_RETRY"}.
#define VRN_WIDE(s) L##s
#define VRN_CODE(x) {x, VRN_WIDE(#x)}
// Kept apart from the login table because 0 stands in both under different names.
const CodeName kInitNames[] = {
    VRN_CODE(E_INIT_VRN_SUCCESS),
    VRN_CODE(E_INIT_VRN_UNKNOWN_ERROR),
    VRN_CODE(E_INIT_VRN_CONNECT_TIMEOUT),
    VRN_CODE(E_INIT_VRN_CONNECT_WRAPER_ERROR),
    VRN_CODE(E_INIT_VRN_LOAD_VRNSDK_FAIL),
    VRN_CODE(E_INIT_VRN_GET_DLLGETCLASSOBJECT_FUNC_FAIL),
    VRN_CODE(E_INIT_VRN_START_VRNPROC_THREAD_FAIL),
    VRN_CODE(E_INIT_VRN_GET_VRNWRAPER_INSTANCEPTR_FAIL),
};
// 2011 stands here, although its name is an initialisation one.
const CodeName kLoginNames[] = {
    VRN_CODE(E_LOGIN_VRN_SUCCESS),
    VRN_CODE(E_LOGIN_VRN_STATIC_VERIFY),
    VRN_CODE(E_LOGIN_VRN_DYNAMIC_VERIFY),
    VRN_CODE(E_LOGIN_VRN_PWD_ERR),
    VRN_CODE(E_LOGIN_VRN_TICKET_ERR),
    VRN_CODE(E_LOGIN_VRN_LOCKED),
    VRN_CODE(E_LOGIN_VRN_FROZEN),
    VRN_CODE(E_LOGIN_VRN_REJECT),
    VRN_CODE(E_LOGIN_VRN_MOB_TOKEN_ERR),
    VRN_CODE(E_LOGIN_VRN_HW_TOKEN_ERR),
    VRN_CODE(E_LOGIN_VRN_PICCODE_ERR),
    VRN_CODE(E_LOGIN_VRN_SEC_QUESTION_ERR),
    VRN_CODE(E_LOGIN_VRN_USER_NO_LOGIN_AUTH),
    VRN_CODE(E_LOGIN_VRN_RETRY),
    VRN_CODE(E_LOGIN_VRN_PARAM_ERR),
    VRN_CODE(E_LOGIN_VRN_WRAPER_LOGIN_CALL_FAIL),
    VRN_CODE(E_LOGIN_VRN_WRAPER_WAIT_LOGIN_REQ_RETURN_TIMEOUT),
    VRN_CODE(E_LOGIN_VRN_WRAPER_WAIT_LOGIN_REQ_RETURN_OCCUR_ERROR),
    VRN_CODE(E_LOGIN_VRN_WRAPER_POST_LOGIN_REQ_FAIL),
    VRN_CODE(E_LOGIN_VRN_WRAPER_VRN_IS_NOT_CONNECTED),
    VRN_CODE(E_LOGIN_VRN_WRAPER_POST_CONNECT_REQ_FAIL),
    VRN_CODE(E_INIT_VRN_CONNECT_WAITOBJ_ERROR),
    VRN_CODE(E_LOGIN_VRN_ILOGINVRNRESULT_POINTER_NULL),
};
#undef VRN_CODE
#undef VRN_WIDE

// N is deduced from the array, so a table can grow without a count to maintain. In the login table
// 99 gives E_LOGIN_VRN_RETRY, while 2006 has no entry and gives "2006".
template <size_t N>
std::wstring NameIn(const CodeName (&table)[N], int32_t code) {
  for (const CodeName& entry : table) {
    if (entry.code == code) return entry.name;
  }
  return std::to_wstring(code);
}

}  // namespace

std::wstring GetInitErrorName(int32_t code) { return NameIn(kInitNames, code); }
std::wstring GetLoginErrorName(int32_t code) { return NameIn(kLoginNames, code); }

std::wstring RequestIdFromGuid(const GUID& g) {
  wchar_t text[40];
  // Zero padding fixes the length at 8 + 4 + 4 + 8 * 2 = 32 digits, without braces or dashes; a
  // Data1 of 0x1A is written 0000001A.
  swprintf(text, 40, L"%08lX%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X",
           static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
           g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

std::wstring RequestIdFromTime(const SYSTEMTIME& t) {
  wchar_t text[24];
  // Padded in the same way to 4 + 5 * 2 + 3 = 17 digits: hour 7 becomes 07 and millisecond 45
  // becomes 045.
  swprintf(text, 24, L"%04u%02u%02u%02u%02u%02u%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
           t.wSecond, t.wMilliseconds);
  return text;
}

std::wstring MakeRequestId() {
  // Uninitialises only what it initialised: a thread already in another
  // apartment gets RPC_E_CHANGED_MODE here and must keep its own.
  KVBASE::KvComInit com(COINIT_APARTMENTTHREADED);
  GUID guid;
  if (SUCCEEDED(CoCreateGuid(&guid))) return RequestIdFromGuid(guid);
  SYSTEMTIME now;
  GetLocalTime(&now);
  return RequestIdFromTime(now);
}

// --- records ---------------------------------------------------------------

void VrnPicBytes::Set(const unsigned char* data, uint32_t size) {
  // clear alone would keep the capacity of the last picture; shrink_to_fit asks for that memory
  // back.
  if (!data || size == 0) {
    bytes_.clear();
    bytes_.shrink_to_fit();
    return;
  }
  bytes_.assign(data, data + size);
}

uint32_t ITzInstanceListImpl::GetNumber(int index) const {
  // The range is checked before the cast, since a negative index would turn into a huge size_t.
  return index >= 0 && index < GetCount() ? entries_[static_cast<size_t>(index)].number : 0;
}

// Only index is checked; which must be 0 to 4, the slots that Append fills. The pointer leads into
// the entry's own string, so use or copy it before the next Reset.
const wchar_t* ITzInstanceListImpl::Text(int index, int which) const {
  if (index < 0 || index >= GetCount()) return L"";
  return entries_[static_cast<size_t>(index)].texts[which].c_str();
}

void ITzInstanceListImpl::Reset(int expected) {
  entries_.clear();
  // Only recorded here: Append neither checks nor changes it.
  expected_ = expected;
}

// The 5 in the parameter is not enforced by the language, which passes a plain pointer; the caller
// must supply five strings. They are copied.
void ITzInstanceListImpl::Append(uint32_t number, const std::wstring texts[5]) {
  Entry entry;
  entry.number = number;
  for (int i = 0; i < 5; ++i) entry.texts[i] = texts[i];
  entries_.push_back(entry);
}
