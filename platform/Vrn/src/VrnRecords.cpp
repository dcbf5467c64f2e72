/*
 * Holds the request objects that a client fills through property setters and the answer objects it
 * reads back, with JSON as the form in between. RequestOf leads from a request's COM pointer to
 * its RequestData side, where Operation names the service call and Write fills the JSON body or
 * gives the reason for refusing. An answer copies what it needs out of the reply in its
 * constructor, so it no longer depends on the JSON, and its getters hand out copies or counted
 * references. Other code makes both kinds through the New functions at the end.
 */
#include "VrnRecords.h"

#include <atomic>

#include "KvCodec.h"
#include "KvString.h"

namespace vrn {
namespace {

using KVBASE::KvComPtr;

// An empty list is written as an empty array, so the key is present in the body even when the
// client set nothing.
void PutTexts(JSHandle list, const std::vector<std::wstring>& texts) {
  list.setEmptyArray();
  for (const std::wstring& t : texts) list.append().setStringW(t);
}

// A request object: interface I with id Iid, readable through RequestOf.
template <class I, const IID* Iid>
class RequestObject : public DispatchObject<I, Iid>, public RequestData {
 protected:
  // The pointer must be the I* and not the RequestData*, since QueryInterface in the base class
  // treats what it gets from here as an IUnknown and calls AddRef on it. RequestOf reaches
  // RequestData from there with a dynamic_cast.
  void* QueryMore(REFIID iid) override {
    return IsEqualIID(iid, IID_VrnRequestData) ? static_cast<I*>(this) : nullptr;
  }
  // A null BSTR is stored as empty text, so passing null takes back an earlier value and is not an
  // error.
  static HRESULT Keep(BSTR text, std::wstring* field) {
    *field = FromBstr(text);
    return S_OK;
  }
  // An empty VARIANT is accepted and clears the list. After E_INVALIDARG the earlier list is gone
  // too, because TextsFromVariant clears it before it looks at the type.
  static HRESULT KeepTexts(const VARIANT& list, std::vector<std::wstring>* field) {
    return TextsFromVariant(list, field) ? S_OK : E_INVALIDARG;
  }
};

// Serves as the verification part of a login: LoginRequest recognises it by the operation name
// verify and nests its two keys under the login's own verify key.
class PicAnswer : public RequestObject<IVrnPicAnswer, &IID_IVrnPicAnswer> {
 public:
  HRESULT STDMETHODCALLTYPE put_PicId(BSTR t) override { return Keep(t, &pic_id_); }
  HRESULT STDMETHODCALLTYPE put_PicCode(BSTR t) override { return Keep(t, &pic_code_); }
  const char* Operation() const override { return "verify"; }
  bool Write(JSHandle body, std::wstring*) const override {
    body["picid"].setStringW(pic_id_);
    body["piccode"].setStringW(pic_code_);
    return true;
  }

 private:
  std::wstring pic_id_, pic_code_;
};

// Goes by the same operation name as PicAnswer, so LoginRequest takes either; only the keys
// differ, question and answer in place of picid and piccode.
class SecQuesAnswer : public RequestObject<IVrnSecQuesAnswer, &IID_IVrnSecQuesAnswer> {
 public:
  HRESULT STDMETHODCALLTYPE put_Question(BSTR t) override { return Keep(t, &question_); }
  HRESULT STDMETHODCALLTYPE put_Answer(BSTR t) override { return Keep(t, &answer_); }
  const char* Operation() const override { return "verify"; }
  bool Write(JSHandle body, std::wstring*) const override {
    body["question"].setStringW(question_);
    body["answer"].setStringW(answer_);
    return true;
  }

 private:
  std::wstring question_, answer_;
};

// Only the account is required. Other fields left unset go out as empty texts, zeros or empty
// arrays, so the body has the same keys each time except for verify, which appears only when the
// client gave verification data.
class LoginRequest : public RequestObject<IVrnLoginRequest, &IID_IVrnLoginRequest> {
 public:
  ~LoginRequest() override { VariantClear(&verify_); }
  HRESULT STDMETHODCALLTYPE put_RequestId(BSTR t) override { return Keep(t, &request_id_); }
  HRESULT STDMETHODCALLTYPE put_AppId(BSTR t) override { return Keep(t, &app_id_); }
  HRESULT STDMETHODCALLTYPE put_OptionFlag(USHORT v) override { return option_ = v, S_OK; }
  HRESULT STDMETHODCALLTYPE put_TicketFlag(USHORT v) override { return ticket_ = v, S_OK; }
  HRESULT STDMETHODCALLTYPE put_VerifyKind(USHORT v) override { return kind_ = v, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Account(BSTR t) override { return Keep(t, &account_); }
  HRESULT STDMETHODCALLTYPE put_Secret(BSTR t) override { return Keep(t, &secret_); }
  HRESULT STDMETHODCALLTYPE put_VerifyData(VARIANT v) override {
    // Checked before the clear, so a refused type leaves the earlier value in place, while
    // VT_EMPTY takes it back. An object is accepted here whatever it is; Write decides later
    // whether it is usable.
    if (v.vt != VT_EMPTY && v.vt != VT_BSTR && v.vt != VT_DISPATCH) return E_INVALIDARG;
    VariantClear(&verify_);
    // VariantCopy duplicates a string or adds a reference, so verify_ owns its value apart from
    // the caller's v. The destructor gives it back.
    return VariantCopy(&verify_, &v);
  }
  HRESULT STDMETHODCALLTYPE put_AppIds(VARIANT v) override { return KeepTexts(v, &app_ids_); }
  HRESULT STDMETHODCALLTYPE put_ClientGuids(VARIANT v) override { return KeepTexts(v, &guids_); }
  HRESULT STDMETHODCALLTYPE put_ExtraText(BSTR t) override { return Keep(t, &extra_); }

  const char* Operation() const override { return "login"; }
  bool Write(JSHandle body, std::wstring* why) const override {
    // The comma expression stores the reason and then returns false; the other Write methods
    // refuse in the same way. why must therefore not be null.
    if (account_.empty()) return *why = L"no account", false;
    body["requestid"].setStringW(request_id_);
    body["appid"].setStringW(app_id_);
    body["option"].setUInt(option_);
    body["ticketflag"].setUInt(ticket_);
    body["kind"].setUInt(kind_);
    body["account"].setStringW(account_);
    body["secret"].setStringW(secret_);
    // A string goes in as plain text and an object as a nested JSON object; VT_EMPTY matches
    // neither branch and leaves the key out.
    if (verify_.vt == VT_BSTR) {
      body["verify"].setStringW(FromBstr(verify_.bstrVal));
    } else if (verify_.vt == VT_DISPATCH) {
      RequestData* data = RequestOf(verify_.pdispVal);
      // The operation name tells verification objects from other requests: a PicAnswer passes,
      // while another LoginRequest, a foreign object or a null pointer is refused. body already
      // holds the fields above by then, so after false it is an incomplete request.
      if (!data || std::string(data->Operation()) != "verify") {
        return *why = L"the verification object is not one of this SDK's", false;
      }
      body["verify"].setEmptyObject();
      // The result is not checked because both verify types return true in every case. A new one
      // that can refuse would need its answer passed on here.
      data->Write(body["verify"], why);
    }
    PutTexts(body["appids"], app_ids_);
    PutTexts(body["guids"], guids_);
    body["extra"].setStringW(extra_);
    return true;
  }

 private:
  std::wstring request_id_, app_id_, account_, secret_, extra_;
  USHORT option_ = 0, ticket_ = 0, kind_ = 0;
  VARIANT verify_ = {};
  std::vector<std::wstring> app_ids_, guids_;
};

class SmsRequest : public RequestObject<IVrnSmsRequest, &IID_IVrnSmsRequest> {
 public:
  HRESULT STDMETHODCALLTYPE put_Context(BSTR t) override { return Keep(t, &context_); }
  HRESULT STDMETHODCALLTYPE put_AppId(BSTR t) override { return Keep(t, &app_id_); }
  HRESULT STDMETHODCALLTYPE put_FirstText(BSTR t) override { return Keep(t, &first_); }
  HRESULT STDMETHODCALLTYPE put_Kind(USHORT v) override { return kind_ = v, S_OK; }
  HRESULT STDMETHODCALLTYPE put_SecondText(BSTR t) override { return Keep(t, &second_); }
  HRESULT STDMETHODCALLTYPE put_ThirdText(BSTR t) override { return Keep(t, &third_); }
  const char* Operation() const override { return "sms"; }
  bool Write(JSHandle body, std::wstring* why) const override {
    // The refusal text shows that first_ carries the account, which the setter's name does not
    // say. The other fields may be empty and are written all the same.
    if (first_.empty()) return *why = L"no account for the SMS code", false;
    body["context"].setStringW(context_);
    body["appid"].setStringW(app_id_);
    body["first"].setStringW(first_);
    body["kind"].setUInt(kind_);
    body["second"].setStringW(second_);
    body["third"].setStringW(third_);
    return true;
  }

 private:
  std::wstring context_, app_id_, first_, second_, third_;
  USHORT kind_ = 0;
};

class ExchangeRequest : public RequestObject<IVrnExchangeRequest, &IID_IVrnExchangeRequest> {
 public:
  HRESULT STDMETHODCALLTYPE put_RequestTag(BSTR t) override { return Keep(t, &tag_); }
  HRESULT STDMETHODCALLTYPE put_Uid(LONGLONG v) override { return uid_ = v, S_OK; }
  HRESULT STDMETHODCALLTYPE put_AppId(BSTR t) override { return Keep(t, &app_id_); }
  HRESULT STDMETHODCALLTYPE put_Token(BSTR t) override { return Keep(t, &token_); }
  HRESULT STDMETHODCALLTYPE put_TargetAppIds(VARIANT v) override { return KeepTexts(v, &targets_); }
  HRESULT STDMETHODCALLTYPE put_Sessions(VARIANT v) override { return KeepTexts(v, &sessions_); }
  const char* Operation() const override { return "exchange"; }
  bool Write(JSHandle body, std::wstring* why) const override {
    // Without a target there is nothing to exchange for, so this is refused before body is
    // touched. An empty sessions_ is allowed and goes out as an empty array.
    if (targets_.empty()) return *why = L"no target application", false;
    body["tag"].setStringW(tag_);
    body["uid"].setInt(uid_);
    body["appid"].setStringW(app_id_);
    body["token"].setStringW(token_);
    PutTexts(body["targets"], targets_);
    PutTexts(body["sessions"], sessions_);
    return true;
  }

 private:
  std::wstring tag_, app_id_, token_;
  LONGLONG uid_ = 0;
  std::vector<std::wstring> targets_, sessions_;
};

// Session numbers of picture requests: unique in the process, never 0, and
// not guessable from one process to the next.
LONGLONG NextPictureSession() {
  static std::atomic<unsigned> counter{0};
  static const unsigned long long base =
      (static_cast<unsigned long long>(GetCurrentProcessId()) << 40) ^ (GetTickCount64() << 16);
  return static_cast<LONGLONG>((base + ++counter) & 0x7FFFFFFFFFFFFFFFull) | 1;
}

class PicCodeRequest : public RequestObject<IVrnPicCodeRequest, &IID_IVrnPicCodeRequest> {
 public:
  HRESULT STDMETHODCALLTYPE put_RequestId(BSTR t) override { return Keep(t, &request_id_); }
  HRESULT STDMETHODCALLTYPE put_AppId(BSTR t) override { return Keep(t, &app_id_); }
  HRESULT STDMETHODCALLTYPE put_Number(LONG v) override { return number_ = v, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Session(LONGLONG* v) override {
    if (!v) return E_POINTER;
    *v = session_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ExtraText(BSTR t) override { return Keep(t, &extra_); }
  const char* Operation() const override { return "piccode"; }
  bool Write(JSHandle body, std::wstring*) const override {
    body["requestid"].setStringW(request_id_);
    body["appid"].setStringW(app_id_);
    body["number"].setInt(number_);
    // The body gets only the low 32 bits, although get_Session returns the whole number: of
    // 0x0000123400050001 the part sent is 0x00050001, that is 327681. RegisterRequest takes a
    // session of that width.
    body["session"].setInt(session_ & 0xFFFFFFFF);
    body["extra"].setStringW(extra_);
    return true;
  }

 private:
  std::wstring request_id_, app_id_, extra_;
  LONG number_ = 0;
  // Drawn once when the object is made, so get_Session and each Write speak of the same number
  // however often the request is used.
  const LONGLONG session_ = NextPictureSession();
};

class RegisterRequest : public RequestObject<IVrnRegisterRequest, &IID_IVrnRegisterRequest> {
 public:
  HRESULT STDMETHODCALLTYPE put_RequestId(BSTR t) override { return Keep(t, &request_id_); }
  HRESULT STDMETHODCALLTYPE put_AppId(BSTR t) override { return Keep(t, &app_id_); }
  HRESULT STDMETHODCALLTYPE put_Text1(BSTR t) override { return Keep(t, &texts_[0]); }
  HRESULT STDMETHODCALLTYPE put_Text2(BSTR t) override { return Keep(t, &texts_[1]); }
  HRESULT STDMETHODCALLTYPE put_Text3(BSTR t) override { return Keep(t, &texts_[2]); }
  HRESULT STDMETHODCALLTYPE put_Text4(BSTR t) override { return Keep(t, &texts_[3]); }
  HRESULT STDMETHODCALLTYPE put_Session(LONG v) override {
    // Going through unsigned long keeps the 32 bits but drops the sign: a LONG of -1 is stored as
    // 4294967295. That agrees with the low half PicCodeRequest sends, which is not negative
    // either.
    session_ = static_cast<unsigned long>(v);
    has_session_ = true;
    return S_OK;
  }
  const char* Operation() const override { return "register"; }
  bool Write(JSHandle body, std::wstring* why) const override {
    if (texts_[0].empty()) return *why = L"no account to register", false;
    body["requestid"].setStringW(request_id_);
    body["appid"].setStringW(app_id_);
    // The order must follow the setters: put_Text1 fills texts_[0], which goes out as text1, and
    // so on up to texts_[3] as text4.
    static const char* const kNames[] = {"text1", "text2", "text3", "text4"};
    for (int i = 0; i < 4; ++i) body[kNames[i]].setStringW(texts_[i]);
    // The flag tells a session of 0 from none at all; without a put_Session call the key is left
    // out.
    if (has_session_) body["session"].setUInt(session_);
    return true;
  }

 private:
  std::wstring request_id_, app_id_;
  std::wstring texts_[4];
  unsigned long session_ = 0;
  bool has_session_ = false;
};

// --- answers ---------------------------------------------------------------

HRESULT Out(LONG value, LONG* out) { return out ? (*out = value, S_OK) : E_POINTER; }
HRESULT Out(LONGLONG value, LONGLONG* out) { return out ? (*out = value, S_OK) : E_POINTER; }
// The slot gets a reference of its own, which the client has to release. A null value is a valid
// answer: the slot becomes null and the result is still S_OK.
HRESULT Out(IDispatch* value, IDispatch** out) {
  if (!out) return E_POINTER;
  *out = value;
  if (value) value->AddRef();
  return S_OK;
}

// The service sends binary data as base64 text, four characters for three bytes, so YWJj becomes
// the three bytes of abc.
std::string Bytes(const JSHandle& base64) { return KVBASE::Base64Decode(base64.toString()); }

// Decoded once, in the constructor, so get_PicSize counts picture bytes and not base64 characters
// and agrees with the array from get_PicData. Without data the size is 0 and the VARIANT is
// VT_EMPTY.
class Picture : public DispatchObject<IVrnPicture, &IID_IVrnPicture> {
 public:
  explicit Picture(const JSHandle& p) : id_(p["picid"].toStringW()), bytes_(Bytes(p["data"])) {}
  HRESULT STDMETHODCALLTYPE get_PicId(BSTR* t) override { return ToBstr(id_, t); }
  HRESULT STDMETHODCALLTYPE get_PicData(VARIANT* v) override { return BytesToVariant(bytes_, v); }
  HRESULT STDMETHODCALLTYPE get_PicSize(ULONG* n) override {
    return n ? (*n = static_cast<ULONG>(bytes_.size()), S_OK) : E_POINTER;
  }

 private:
  std::wstring id_;
  std::string bytes_;
};

// Each entry has a code and a message of its own besides the code of the answer that contains it,
// so a client has both to look at.
class OtpCode : public DispatchObject<IVrnOtpCode, &IID_IVrnOtpCode> {
 public:
  explicit OtpCode(const JSHandle& o)
      : first_(o["first"].toStringW()), otp_(o["otp"].toStringW()), code_(o["code"].toInt()),
        message_(o["message"].toStringW()) {}
  HRESULT STDMETHODCALLTYPE get_FirstText(BSTR* t) override { return ToBstr(first_, t); }
  HRESULT STDMETHODCALLTYPE get_Otp(BSTR* t) override { return ToBstr(otp_, t); }
  HRESULT STDMETHODCALLTYPE get_ResultCode(LONG* c) override { return Out(code_, c); }
  HRESULT STDMETHODCALLTYPE get_Message(BSTR* t) override { return ToBstr(message_, t); }

 private:
  std::wstring first_, otp_;
  LONG code_;
  std::wstring message_;
};

// An entry whose object cannot be made is left out, so the result may be shorter than the JSON
// array and positions in the two need not match.
std::vector<KvComPtr<IDispatch>> OtpList(const JSHandle& list) {
  std::vector<KvComPtr<IDispatch>> out;
  for (size_t i = 0; i < list.arraySize(); ++i) {
    KvComPtr<IDispatch> otp;
    if (SUCCEEDED(MakeObject<OtpCode>(otp.Receive(), list[i]))) out.push_back(otp);
  }
  return out;
}

// The three ids are read as unsigned 64-bit numbers and handed out as LONGLONG with the same bits,
// so one of 2^63 or more would show as negative.
class LoginData : public DispatchObject<IVrnLoginData, &IID_IVrnLoginData> {
 public:
  explicit LoginData(const JSHandle& d)
      : uid_(static_cast<LONGLONG>(d["uid"].toUInt64Ex())),
        tz_id_(static_cast<LONGLONG>(d["tzid"].toUInt64Ex())),
        extra_id_(static_cast<LONGLONG>(d["extraid"].toUInt64Ex())),
        passport_(d["passport"].toStringW()),
        token_(d["accesstoken"].toStringW()),
        extra_(d["extratext"].toStringW()),
        phone_(d["cellphone"].toStringW()) {}
  HRESULT STDMETHODCALLTYPE get_Uid(LONGLONG* v) override { return Out(uid_, v); }
  HRESULT STDMETHODCALLTYPE get_TzId(LONGLONG* v) override { return Out(tz_id_, v); }
  HRESULT STDMETHODCALLTYPE get_ExtraId(LONGLONG* v) override { return Out(extra_id_, v); }
  HRESULT STDMETHODCALLTYPE get_Passport(BSTR* t) override { return ToBstr(passport_, t); }
  HRESULT STDMETHODCALLTYPE get_AccessToken(BSTR* t) override { return ToBstr(token_, t); }
  HRESULT STDMETHODCALLTYPE get_ExtraText(BSTR* t) override { return ToBstr(extra_, t); }
  HRESULT STDMETHODCALLTYPE get_CellPhone(BSTR* t) override { return ToBstr(phone_, t); }

 private:
  LONGLONG uid_, tz_id_, extra_id_;
  std::wstring passport_, token_, extra_, phone_;
};

// verifyflags is cut to 16 bits, so 65537 would come out as 1. A cookie that arrives as a JSON
// object is kept as its JSON text, so get_Cookie gives a BSTR whichever form the service used.
class LoginAnswer : public DispatchObject<IVrnLoginAnswer, &IID_IVrnLoginAnswer> {
 public:
  explicit LoginAnswer(const JSHandle& r)
      : code_(r["code"].toInt()),
        message_(r["message"].toStringW()),
        request_id_(r["requestid"].toStringW()),
        extra_(r["extra"].toStringW()),
        flags_(static_cast<USHORT>(r["verifyflags"].toUInt())),
        verify_text_(r["verifytext"].toStringW()),
        has_verify_text_(r["verifytext"].isString()),
        cookie_(r["cookie"].isObject() ? r["cookie"].jsonWriteW() : r["cookie"].toStringW()),
        otps_(OtpList(r["otps"])) {
    // Both parts are optional and made only when the reply has an object under the key. Otherwise
    // the pointer stays null, which the getters treat as absent; a failed allocation looks the
    // same.
    if (r["picture"].isObject()) MakeObject<Picture>(picture_.Receive(), r["picture"]);
    if (r["login"].isObject()) MakeObject<LoginData>(data_.Receive(), r["login"]);
  }
  HRESULT STDMETHODCALLTYPE get_ResultCode(LONG* c) override { return Out(code_, c); }
  HRESULT STDMETHODCALLTYPE get_Description(BSTR* t) override { return ToBstr(message_, t); }
  HRESULT STDMETHODCALLTYPE get_RequestId(BSTR* t) override { return ToBstr(request_id_, t); }
  HRESULT STDMETHODCALLTYPE get_ExtraInfo(BSTR* t) override { return ToBstr(extra_, t); }
  HRESULT STDMETHODCALLTYPE get_VerifyFlags(USHORT* f) override {
    return f ? (*f = flags_, S_OK) : E_POINTER;
  }
  // The picture wins if the reply has both. has_verify_text_ is needed because an empty
  // verify_text_ could mean an empty string in the reply, answered as an empty VT_BSTR, or no
  // string at all, answered as VT_EMPTY.
  HRESULT STDMETHODCALLTYPE get_VerifyData(VARIANT* v) override {
    if (!v) return E_POINTER;
    VariantInit(v);
    if (picture_) {
      v->vt = VT_DISPATCH;
      v->pdispVal = picture_.Get();
      v->pdispVal->AddRef();
    } else if (has_verify_text_) {
      v->vt = VT_BSTR;
      v->bstrVal = SysAllocStringLen(verify_text_.data(), static_cast<UINT>(verify_text_.size()));
    }
    return S_OK;
  }
  // When the reply had no login this gives S_OK with a null pointer, so a client has to test the
  // pointer as well as the result.
  HRESULT STDMETHODCALLTYPE get_LoginData(IDispatch** d) override { return Out(data_.Get(), d); }
  HRESULT STDMETHODCALLTYPE get_Cookie(BSTR* t) override { return ToBstr(cookie_, t); }
  // Each call builds a new array with its own references, so the client may destroy it without
  // touching otps_. An empty list comes out as VT_EMPTY, not as an array of length 0.
  HRESULT STDMETHODCALLTYPE get_OtpCodes(VARIANT* v) override { return ObjectsToVariant(otps_, v); }

 private:
  LONG code_;
  std::wstring message_, request_id_, extra_;
  USHORT flags_;
  std::wstring verify_text_;
  bool has_verify_text_;
  std::wstring cookie_;
  std::vector<KvComPtr<IDispatch>> otps_;
  KvComPtr<IDispatch> picture_, data_;
};

class ExchangeAnswer : public DispatchObject<IVrnExchangeAnswer, &IID_IVrnExchangeAnswer> {
 public:
  explicit ExchangeAnswer(const JSHandle& r) : code_(r["code"].toInt()), otps_(OtpList(r["otps"])) {}
  HRESULT STDMETHODCALLTYPE get_ResultCode(LONG* c) override { return Out(code_, c); }
  HRESULT STDMETHODCALLTYPE get_OtpCodes(VARIANT* v) override { return ObjectsToVariant(otps_, v); }

 private:
  LONG code_;
  std::vector<KvComPtr<IDispatch>> otps_;
};

// Reads the same picid and data keys as Picture, but from the top level of the reply, with the
// requestid beside them.
class PicCodeAnswer : public DispatchObject<IVrnPicCodeAnswer, &IID_IVrnPicCodeAnswer> {
 public:
  explicit PicCodeAnswer(const JSHandle& r)
      : id_(r["picid"].toStringW()), bytes_(Bytes(r["data"])), request_id_(r["requestid"].toStringW()) {}
  HRESULT STDMETHODCALLTYPE get_PicData(VARIANT* v) override { return BytesToVariant(bytes_, v); }
  HRESULT STDMETHODCALLTYPE get_PicSize(ULONG* n) override {
    return n ? (*n = static_cast<ULONG>(bytes_.size()), S_OK) : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE get_PicId(BSTR* t) override { return ToBstr(id_, t); }
  HRESULT STDMETHODCALLTYPE get_RequestId(BSTR* t) override { return ToBstr(request_id_, t); }

 private:
  std::wstring id_;
  std::string bytes_;
  std::wstring request_id_;
};

// number is converted like the ids of LoginData. get_Picture gives S_OK and null when the reply
// had no picture object.
class RegisterAnswer : public DispatchObject<IVrnRegisterAnswer, &IID_IVrnRegisterAnswer> {
 public:
  explicit RegisterAnswer(const JSHandle& r)
      : code_(r["code"].toInt()),
        number_(static_cast<LONGLONG>(r["number"].toUInt64Ex())),
        text_(r["text"].toStringW()),
        request_id_(r["requestid"].toStringW()) {
    if (r["picture"].isObject()) MakeObject<Picture>(picture_.Receive(), r["picture"]);
  }
  HRESULT STDMETHODCALLTYPE get_ResultCode(LONG* c) override { return Out(code_, c); }
  HRESULT STDMETHODCALLTYPE get_Number(LONGLONG* v) override { return Out(number_, v); }
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* t) override { return ToBstr(text_, t); }
  HRESULT STDMETHODCALLTYPE get_Picture(IDispatch** p) override { return Out(picture_.Get(), p); }
  HRESULT STDMETHODCALLTYPE get_RequestId(BSTR* t) override { return ToBstr(request_id_, t); }

 private:
  LONG code_;
  LONGLONG number_;
  std::wstring text_, request_id_;
  KvComPtr<IDispatch> picture_;
};

}  // namespace

// Gives null for a null pointer and for an object that does not answer IID_VrnRequestData. The
// query has to come before the cast, because dynamic_cast relies on C++ type information that a
// foreign COM object need not have.
RequestData* RequestOf(IDispatch* object) {
  if (!object) return nullptr;
  KvComPtr<IUnknown> inner;
  if (FAILED(object->QueryInterface(IID_VrnRequestData, inner.ReceiveVoid())) || !inner) return nullptr;
  // The object stays alive through the caller's reference.
  return dynamic_cast<RequestData*>(inner.Get());
}

// A new request starts with one reference, which passes to the caller through out. If memory runs
// out, the slot is null and the result is E_OUTOFMEMORY.
HRESULT NewLoginRequest(IDispatch** out) { return MakeObject<LoginRequest>(out); }
HRESULT NewPicAnswer(IDispatch** out) { return MakeObject<PicAnswer>(out); }
HRESULT NewSecQuesAnswer(IDispatch** out) { return MakeObject<SecQuesAnswer>(out); }
HRESULT NewSmsRequest(IDispatch** out) { return MakeObject<SmsRequest>(out); }
HRESULT NewExchangeRequest(IDispatch** out) { return MakeObject<ExchangeRequest>(out); }
HRESULT NewPicCodeRequest(IDispatch** out) { return MakeObject<PicCodeRequest>(out); }
HRESULT NewRegisterRequest(IDispatch** out) { return MakeObject<RegisterRequest>(out); }

// For the answers, too, the HRESULT speaks only of a null slot or lack of memory. The contents of
// r are not judged here; the service's own code, where the answer has one, is read from the
// object.
HRESULT NewLoginAnswer(const JSHandle& r, IDispatch** out) { return MakeObject<LoginAnswer>(out, r); }
HRESULT NewExchangeAnswer(const JSHandle& r, IDispatch** out) {
  return MakeObject<ExchangeAnswer>(out, r);
}
HRESULT NewPicCodeAnswer(const JSHandle& r, IDispatch** out) {
  return MakeObject<PicCodeAnswer>(out, r);
}
HRESULT NewRegisterAnswer(const JSHandle& r, IDispatch** out) {
  return MakeObject<RegisterAnswer>(out, r);
}

}  // namespace vrn
