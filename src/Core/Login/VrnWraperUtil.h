#pragma once
// Small conversions the two account-SDK wrappers share: BSTRs and VARIANTs
// of our texts, reading a text getter, picture bytes and one-time codes.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <string>

#include "KvHandle.h"
#include "VrnRecordImpl.h"

// A BSTR of the text, freed with the owner.
class VrnBstr {
 public:
  explicit VrnBstr(const std::wstring& text)
      : bstr_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  BSTR Get() const { return bstr_.Get(); }
  // Our text of a BSTR (null is empty).
  static std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

 private:
  KVBASE::KvBstr bstr_;
};

// A VARIANT cleared with the owner.
class VrnVariant {
 public:
  VrnVariant() { VariantInit(&v_); }
  ~VrnVariant() { VariantClear(&v_); }
  VrnVariant(VrnVariant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
  VrnVariant(const VrnVariant&) = delete;
  VrnVariant& operator=(const VrnVariant&) = delete;
  const VARIANT& Get() const { return v_; }
  VARIANT* Receive() {
    VariantClear(&v_);
    return &v_;
  }
  void SetText(const std::wstring& text) {
    VariantClear(&v_);
    v_.vt = VT_BSTR;
    v_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
  void SetObject(IDispatch* object) {
    VariantClear(&v_);
    v_.vt = VT_DISPATCH;
    v_.pdispVal = object;
    if (object) object->AddRef();
  }
  // A one-element text list (VT_ARRAY | VT_BSTR).
  static VrnVariant TextList(const std::wstring& text);

 private:
  VARIANT v_;
};

// What a getter of the form HRESULT (T::*)(BSTR*) answers; empty on failure.
template <class T>
std::wstring GetText(T* object, HRESULT (STDMETHODCALLTYPE T::*getter)(BSTR*)) {
  BSTR text = nullptr;
  if (!object || FAILED((object->*getter)(&text))) return std::wstring();
  std::wstring out = VrnBstr::Text(text);
  SysFreeString(text);
  return out;
}

// The bytes of a VT_ARRAY | VT_UI1 value; empty for anything else.
std::string BytesOf(const VARIANT& value);
// A picture record's bytes from such a value, at most size of them (the
// count the SDK gave); none clears them.
template <class Record>
void SetPictureBytes(const VARIANT& value, uint32_t size, Record* into) {
  const std::string bytes = BytesOf(value);
  const uint32_t n = size < bytes.size() ? size : static_cast<uint32_t>(bytes.size());
  into->SetPicData(reinterpret_cast<const unsigned char*>(bytes.data()), n);
}
// The first element of a list of object references, asked for the
// one-time-code interface, into the record: first text, code, result code,
// message. False (the record unchanged) when there is none.
bool CopyFirstOtp(const VARIANT& list, IOtpCodeImpl* into);
