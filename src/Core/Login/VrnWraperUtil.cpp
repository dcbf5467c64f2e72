/*
 * Builds a one-text SAFEARRAY for the account SDK, and copies bytes or the first one-time code out
 * of arrays it returns. Both readers check element type and single dimension before touching the
 * array, and leave the caller's VARIANT unchanged.
 */
#include "VrnWraperUtil.h"

#include "VrnSdk.h"

VrnVariant VrnVariant::TextList(const std::wstring& text) {
  VrnVariant list;
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 1);
  if (!array) return list;
  LONG index = 0;
  VrnBstr item(text);
  SafeArrayPutElement(array, &index, item.Get());  // copies the text
  // Hands the array to the VARIANT, whose destructor frees it; after a failed allocation the
  // result stays VT_EMPTY.
  list.v_.vt = VT_ARRAY | VT_BSTR;
  list.v_.parray = array;
  return list;
}

std::string BytesOf(const VARIANT& value) {
  if (value.vt != (VT_ARRAY | VT_UI1) || !value.parray || SafeArrayGetDim(value.parray) != 1) {
    return std::string();
  }
  // Bounds are inclusive and may start anywhere: 2 to 5 means four bytes. 0 and -1 stand for an
  // empty array.
  LONG low = 0, high = -1;
  SafeArrayGetLBound(value.parray, 1, &low);
  SafeArrayGetUBound(value.parray, 1, &high);
  if (high < low) return std::string();
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(value.parray, &data))) return std::string();
  std::string bytes(static_cast<const char*>(data), static_cast<size_t>(high - low + 1));
  SafeArrayUnaccessData(value.parray);
  return bytes;
}

bool CopyFirstOtp(const VARIANT& list, IOtpCodeImpl* into) {
  if (list.vt != (VT_ARRAY | VT_DISPATCH) || !list.parray || SafeArrayGetDim(list.parray) != 1) {
    return false;
  }
  LONG low = 0, high = -1;
  SafeArrayGetLBound(list.parray, 1, &low);
  SafeArrayGetUBound(list.parray, 1, &high);
  if (high < low) return false;
  KVBASE::KvComPtr<IDispatch> first;
  if (FAILED(SafeArrayGetElement(list.parray, &low, first.Receive())) || !first) return false;
  KVBASE::KvComPtr<IVrnOtpCode> otp;
  if (FAILED(first.QueryTo(IID_IVrnOtpCode, otp)) || !otp) return false;
  // Stays 0 if the getter fails; failed text getters store empty texts. The record's request id is
  // not touched.
  LONG code = 0;
  otp->get_ResultCode(&code);
  into->SetFirstText(GetText(otp.Get(), &IVrnOtpCode::get_FirstText));
  into->SetOtp(GetText(otp.Get(), &IVrnOtpCode::get_Otp));
  into->SetResultCode(code);
  into->SetMessage(GetText(otp.Get(), &IVrnOtpCode::get_Message));
  return true;
}
