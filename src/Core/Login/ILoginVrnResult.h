#pragma once
// The result records of the exported login API, as its callers see them.
//
// The records belong to the module: every call of a kind hands back the same
// object with new content, so a caller copies what it needs before the next
// call of that kind and never frees one. A call writes only the fields it
// sets; the others keep the values of an earlier call, so a reader checks the
// result code first. Texts are never null (an unset text is empty) and stay
// valid until the same field is written again.
//
// No record has a lock: one call of a kind at a time, and a record is read
// only after its call has returned.
#include <windows.h>  // before the declarations: GetMessage is a macro there

#include <cstdint>

class ILoginVrnData {
 public:
  virtual ~ILoginVrnData() {}
  virtual uint64_t GetUid() const = 0;
  virtual uint64_t GetTzId() const = 0;
  virtual uint64_t GetExtraId() const = 0;
  virtual const wchar_t* GetPassport() const = 0;
  // Never filled: the service sends no e-mail address.
  virtual const wchar_t* GetEmail() const = 0;
  virtual const wchar_t* GetAccessToken() const = 0;
  virtual const wchar_t* GetExtraText() const = 0;
  // The login answer's cookie, a JSON object text.
  virtual const wchar_t* GetCookie() const = 0;
  virtual const wchar_t* GetCellPhone() const = 0;
};

// A picture a login answer carries. The bytes are the record's own copy;
// null and 0 when there are none.
class IPicCodeInfo {
 public:
  virtual ~IPicCodeInfo() {}
  virtual const wchar_t* GetPicId() const = 0;
  virtual const unsigned char* GetPicData() const = 0;
  virtual uint32_t GetPicSize() const = 0;
};

// The same for reqPicCode and a registration answer, in another order.
class IPicCodeInfo2 {
 public:
  virtual ~IPicCodeInfo2() {}
  virtual const unsigned char* GetPicData() const = 0;
  virtual uint32_t GetPicSize() const = 0;
  virtual const wchar_t* GetPicId() const = 0;
};

class IOtpCode {
 public:
  virtual ~IOtpCode() {}
  virtual const wchar_t* GetFirstText() const = 0;
  virtual const wchar_t* GetOtp() const = 0;
  // 0 success; else a service code or 2013, 2014, 2016.
  virtual int32_t GetResultCode() const = 0;
  virtual const wchar_t* GetMessage() const = 0;
  // exchangeCode's own request id; empty in the code a login carries.
  virtual const wchar_t* GetRequestId() const = 0;
};

class ILoginVrnResult {
 public:
  virtual ~ILoginVrnResult() {}
  // A service code (0 success) or 2001, 2002, 2003, 2005.
  virtual int32_t GetResultCode() const = 0;
  virtual const wchar_t* GetMessage() const = 0;
  // Bit 0: a picture code is required.
  virtual uint16_t GetVerifyFlags() const = 0;
  virtual ILoginVrnData* GetLoginData() = 0;
  virtual IPicCodeInfo* GetPicCodeInfo() = 0;
  virtual IOtpCode* GetOtpCode() = 0;
  virtual const wchar_t* GetVerifyText() const = 0;
  virtual const wchar_t* GetRequestId() const = 0;
  virtual const wchar_t* GetExtraInfo() const = 0;
};

class IRegisterResult {
 public:
  virtual ~IRegisterResult() {}
  // A service code, or 2021, 2022, 2023.
  virtual int32_t GetResultCode() const = 0;
  virtual IPicCodeInfo2* GetPicCodeInfo() = 0;
  virtual const wchar_t* GetText() const = 0;
  virtual uint64_t GetNumber() const = 0;
};

// The voice-chat clients the SDK's helper reported. An index outside
// 0..count-1 gives 0 and empty texts.
class ITzInstanceList {
 public:
  virtual ~ITzInstanceList() {}
  virtual int GetCount() const = 0;
  virtual uint32_t GetNumber(int index) const = 0;
  virtual const wchar_t* GetText1(int index) const = 0;
  virtual const wchar_t* GetText2(int index) const = 0;
  virtual const wchar_t* GetText3(int index) const = 0;
  virtual const wchar_t* GetText4(int index) const = 0;
  virtual const wchar_t* GetText5(int index) const = 0;
};
