#pragma once
// The module's own result records behind the interfaces of ILoginVrnResult.h,
// and the request records the exports hand to the account-SDK wrapper.
//
// A new record holds zero numbers, empty texts and no picture bytes; setters
// write one field each, so a call changes only what it sets. No locks: see
// ILoginVrnResult.h.
#include <cstdint>
#include <string>
#include <vector>

#include "ILoginVrnResult.h"
#include "KvExport.h"

// A private copy of picture bytes: storing new ones frees the old copy;
// null or a count of 0 store nothing.
class KV_EXPORT VrnPicBytes {
 public:
  void Set(const unsigned char* data, uint32_t size);
  void Clear() { bytes_.clear(); }
  const unsigned char* Data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
  uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }

 private:
  std::vector<unsigned char> bytes_;
};

class KV_EXPORT ILoginVrnDataImpl : public ILoginVrnData {
 public:
  uint64_t GetUid() const override { return uid_; }
  uint64_t GetTzId() const override { return tz_id_; }
  uint64_t GetExtraId() const override { return extra_id_; }
  const wchar_t* GetPassport() const override { return passport_.c_str(); }
  const wchar_t* GetEmail() const override { return email_.c_str(); }
  const wchar_t* GetAccessToken() const override { return access_token_.c_str(); }
  const wchar_t* GetExtraText() const override { return extra_text_.c_str(); }
  const wchar_t* GetCookie() const override { return cookie_.c_str(); }
  const wchar_t* GetCellPhone() const override { return cell_phone_.c_str(); }

  void SetUid(uint64_t v) { uid_ = v; }
  void SetTzId(uint64_t v) { tz_id_ = v; }
  void SetExtraId(uint64_t v) { extra_id_ = v; }
  void SetPassport(const std::wstring& v) { passport_ = v; }
  void SetEmail(const std::wstring& v) { email_ = v; }
  void SetAccessToken(const std::wstring& v) { access_token_ = v; }
  void SetExtraText(const std::wstring& v) { extra_text_ = v; }
  void SetCookie(const std::wstring& v) { cookie_ = v; }
  void SetCellPhone(const std::wstring& v) { cell_phone_ = v; }

 private:
  uint64_t uid_ = 0, tz_id_ = 0, extra_id_ = 0;
  std::wstring passport_, email_, access_token_, extra_text_, cookie_, cell_phone_;
};

class KV_EXPORT IPicCodeInfoImpl : public IPicCodeInfo {
 public:
  const wchar_t* GetPicId() const override { return pic_id_.c_str(); }
  const unsigned char* GetPicData() const override { return bytes_.Data(); }
  uint32_t GetPicSize() const override { return bytes_.Size(); }
  void SetPicId(const std::wstring& v) { pic_id_ = v; }
  void SetPicData(const unsigned char* data, uint32_t size) { bytes_.Set(data, size); }

 private:
  std::wstring pic_id_;
  VrnPicBytes bytes_;
};

class KV_EXPORT IPicCodeInfo2Impl : public IPicCodeInfo2 {
 public:
  const unsigned char* GetPicData() const override { return bytes_.Data(); }
  uint32_t GetPicSize() const override { return bytes_.Size(); }
  const wchar_t* GetPicId() const override { return pic_id_.c_str(); }
  void SetPicId(const std::wstring& v) { pic_id_ = v; }
  void SetPicData(const unsigned char* data, uint32_t size) { bytes_.Set(data, size); }

 private:
  VrnPicBytes bytes_;
  std::wstring pic_id_;
};

class KV_EXPORT IOtpCodeImpl : public IOtpCode {
 public:
  const wchar_t* GetFirstText() const override { return first_.c_str(); }
  const wchar_t* GetOtp() const override { return otp_.c_str(); }
  int32_t GetResultCode() const override { return code_; }
  const wchar_t* GetMessage() const override { return message_.c_str(); }
  const wchar_t* GetRequestId() const override { return request_id_.c_str(); }
  void SetFirstText(const std::wstring& v) { first_ = v; }
  void SetOtp(const std::wstring& v) { otp_ = v; }
  void SetResultCode(int32_t v) { code_ = v; }
  void SetMessage(const std::wstring& v) { message_ = v; }
  void SetRequestId(const std::wstring& v) { request_id_ = v; }

 private:
  std::wstring first_, otp_;
  int32_t code_ = 0;
  std::wstring message_, request_id_;
};

class KV_EXPORT ILoginVrnResultImpl : public ILoginVrnResult {
 public:
  int32_t GetResultCode() const override { return code_; }
  const wchar_t* GetMessage() const override { return message_.c_str(); }
  uint16_t GetVerifyFlags() const override { return verify_flags_; }
  ILoginVrnData* GetLoginData() override { return &data_; }
  IPicCodeInfo* GetPicCodeInfo() override { return &picture_; }
  IOtpCode* GetOtpCode() override { return &otp_; }
  const wchar_t* GetVerifyText() const override { return verify_text_.c_str(); }
  const wchar_t* GetRequestId() const override { return request_id_.c_str(); }
  const wchar_t* GetExtraInfo() const override { return extra_info_.c_str(); }

  void SetResultCode(int32_t v) { code_ = v; }
  void SetMessage(const std::wstring& v) { message_ = v; }
  void SetVerifyFlags(uint16_t v) { verify_flags_ = v; }
  void SetVerifyText(const std::wstring& v) { verify_text_ = v; }
  void SetRequestId(const std::wstring& v) { request_id_ = v; }
  void SetExtraInfo(const std::wstring& v) { extra_info_ = v; }
  // Code and message together, as the wrapper reports its own failures.
  void SetFailure(int32_t code, const wchar_t* message) {
    code_ = code;
    message_ = message;
  }
  ILoginVrnDataImpl& Data() { return data_; }
  IPicCodeInfoImpl& Picture() { return picture_; }
  IOtpCodeImpl& Otp() { return otp_; }

 private:
  int32_t code_ = 0;
  std::wstring message_;
  uint16_t verify_flags_ = 0;
  ILoginVrnDataImpl data_;
  IPicCodeInfoImpl picture_;
  IOtpCodeImpl otp_;
  std::wstring verify_text_, request_id_, extra_info_;
};

class KV_EXPORT IRegisterResultImpl : public IRegisterResult {
 public:
  int32_t GetResultCode() const override { return code_; }
  IPicCodeInfo2* GetPicCodeInfo() override { return &picture_; }
  const wchar_t* GetText() const override { return text_.c_str(); }
  uint64_t GetNumber() const override { return number_; }
  void SetResultCode(int32_t v) { code_ = v; }
  void SetText(const std::wstring& v) { text_ = v; }
  void SetNumber(uint64_t v) { number_ = v; }
  IPicCodeInfo2Impl& Picture() { return picture_; }

 private:
  int32_t code_ = 0;
  IPicCodeInfo2Impl picture_;
  std::wstring text_;
  uint64_t number_ = 0;
};

// The list also holds the count the helper announced; it is complete when
// it has that many entries.
class KV_EXPORT ITzInstanceListImpl : public ITzInstanceList {
 public:
  int GetCount() const override { return static_cast<int>(entries_.size()); }
  uint32_t GetNumber(int index) const override;
  const wchar_t* GetText1(int index) const override { return Text(index, 0); }
  const wchar_t* GetText2(int index) const override { return Text(index, 1); }
  const wchar_t* GetText3(int index) const override { return Text(index, 2); }
  const wchar_t* GetText4(int index) const override { return Text(index, 3); }
  const wchar_t* GetText5(int index) const override { return Text(index, 4); }

  // Empties the list and sets the announced count.
  void Reset(int expected);
  // Sets the announced count and keeps the entries.
  void SetExpected(int expected) { expected_ = expected; }
  void Append(uint32_t number, const std::wstring texts[5]);
  int GetExpected() const { return expected_; }
  bool IsComplete() const { return GetCount() == expected_; }

 private:
  struct Entry {
    uint32_t number = 0;
    std::wstring texts[5];
  };
  const wchar_t* Text(int index, int which) const;

  std::vector<Entry> entries_;
  int expected_ = 0;
};

// Request records: built by the exports, owned and destroyed by the wrapper.
struct VrnLoginRequest {
  std::wstring appId;
  uint16_t optionFlag = 0;
  uint16_t ticketFlag = 0;
  // 0 none, 1 picture code, 2 phone token, 4 hardware token, 8 SMS code,
  // 16 security question.
  uint16_t verifyKind = 0;
  std::wstring account;
  std::wstring secret;       // the password's digest text, or a ticket
  std::wstring verifyText1;  // picture id or security question
  std::wstring verifyText2;  // picture code, token, SMS code or answer
  std::wstring clientGuid;
  std::wstring requestId;  // MakeRequestId, when the record is built
};

struct VrnConnectParams {
  std::wstring appId;
  std::wstring host;
  int32_t port = 0;
  std::wstring tag;
  uint32_t timeoutMs = 0;
};

struct VrnSmsRequest {
  std::wstring appId;
  uint16_t kind = 0;
  std::wstring first, second, third;
};

struct VrnExchangeRequest {
  std::wstring userId;  // decimal text
  std::wstring appId;
  std::wstring token;
  std::wstring targetAppId;
  std::wstring session;
  std::wstring requestId;  // MakeRequestId, when the record is built
};
