#pragma once
// The SDK's request objects (filled by the caller, turned into the JSON body
// of a request) and answer objects (made from the service's JSON reply and
// handed to the sinks). Requests are filled on one thread and then submitted;
// answers are read-only once made, so neither takes a lock.
#include <string>
#include <vector>

#include "JSObject.h"
#include "VrnObject.h"

namespace vrn {

// The private interface through which the login object reads a request it
// made itself; a foreign object that merely looks like one is refused.
// {0E5A7C11-3A4B-4C7D-8E21-5B6F9A0D2C44}
inline constexpr IID IID_VrnRequestData = {
    0x0E5A7C11, 0x3A4B, 0x4C7D, {0x8E, 0x21, 0x5B, 0x6F, 0x9A, 0x0D, 0x2C, 0x44}};

class RequestData {
 public:
  // The operation the request belongs to ("login", "sms", ...).
  virtual const char* Operation() const = 0;
  // Fills the JSON body; false (with the reason) when a required field is
  // missing.
  virtual bool Write(JSHandle body, std::wstring* why) const = 0;

 protected:
  ~RequestData() = default;
};

// The request behind an object made by this SDK, or null (not AddRef'd: the
// caller holds the object).
RequestData* RequestOf(IDispatch* object);

// New request and verification objects (IVrnService's Create... calls).
HRESULT NewLoginRequest(IDispatch** out);
HRESULT NewPicAnswer(IDispatch** out);
HRESULT NewSecQuesAnswer(IDispatch** out);
HRESULT NewSmsRequest(IDispatch** out);
HRESULT NewExchangeRequest(IDispatch** out);
HRESULT NewPicCodeRequest(IDispatch** out);
HRESULT NewRegisterRequest(IDispatch** out);

// Answer objects from a reply body.
HRESULT NewLoginAnswer(const JSHandle& reply, IDispatch** out);
HRESULT NewExchangeAnswer(const JSHandle& reply, IDispatch** out);
HRESULT NewPicCodeAnswer(const JSHandle& reply, IDispatch** out);
HRESULT NewRegisterAnswer(const JSHandle& reply, IDispatch** out);

}  // namespace vrn
