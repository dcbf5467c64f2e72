#pragma once
// Helpers of the page-bridge tests: a recorder of hall events, a recorder of
// the framework's log lines, and page calls into window.external built by
// hand exactly as a page's script makes them.
#include <windows.h>
#include <oleauto.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Bundle.h"
#include "DMApp.h"
#include "DMLogDispatch.h"
#include "DUIIE.h"
#include "EventGlobal.h"
#include "KvWebEvent.h"
#include "gmock/gmock.h"

namespace bridgetest {

// The hall events a page function or the sink fires, in firing order.
class EventRecorder {
 public:
  struct Fired {
    std::string name;
    Bundle data;
  };
  explicit EventRecorder(std::vector<const char*> names) {
    for (const char* name : names) {
      EventGlobal::connectSlot(
          name,
          new EventFunctionSlot(this,
                                [this](EventSender* sender, Bundle& data) {
                                  fired.push_back(Fired{sender->getEventName(), data});
                                  return true;
                                }),
          EVENT_DELIVERY_SYNC);
    }
  }
  ~EventRecorder() { EventGlobal::removeEventIfThis(this); }
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Fired& f : fired) names.push_back(f.name);
    return names;
  }
  std::vector<Fired> fired;
};

// Every hall event the page functions and the sink fire.
inline std::vector<const char*> AllBridgeEvents() {
  return {"GSEVT_WEB_OPEN_GAME",    "GSEVT_WEB_OPEN_URL",           "GSEVT_SHOWHALLWINDOW",
          "GSEVT_POP_UP_WND",       "GSEVT_POP_LOGINWND",           "GSEVT_POP_SELECTSERVER",
          "GSEVT_TAB_UPDATA_TITLE", "GSEVT_TAB_COMMANDSTATECHANGE", "GSEVT_WEB_NEWWINDOW3"};
}

// The framework's log lines while it lives (one at a time). Lines may come
// from the request service's threads too.
class LogRecorder {
 public:
  struct Line {
    int level;
    std::wstring func;
    std::wstring text;
  };
  LogRecorder() {
    std::lock_guard<std::mutex> hold(Lock());
    Lines().clear();
    DM::DMLogDispatch::SetSinkForTesting(&Sink);
  }
  ~LogRecorder() { DM::DMLogDispatch::SetSinkForTesting(nullptr); }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  std::vector<Line> lines() const {
    std::lock_guard<std::mutex> hold(Lock());
    return Lines();
  }
  bool Has(const std::wstring& part) const {
    for (const Line& l : lines()) {
      if (l.text.find(part) != std::wstring::npos) return true;
    }
    return false;
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<Line>& Lines() {
    static std::vector<Line> lines;
    return lines;
  }
  static void Sink(int level, const std::wstring& func, const std::wstring&, int,
                   const std::wstring& text) {
    std::lock_guard<std::mutex> hold(Lock());
    Lines().push_back(Line{level, func, text});
  }
};

// One argument as a page's script passes it.
inline VARIANT Str(const wchar_t* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text ? SysAllocString(text) : nullptr;
  return v;
}
inline VARIANT Int(int value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}
inline VARIANT Bool(bool value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
inline VARIANT Null() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_NULL;
  return v;
}
inline VARIANT Empty() {
  VARIANT v;
  VariantInit(&v);
  return v;
}

inline std::vector<VARIANT> Strs(const std::vector<std::wstring>& texts) {
  std::vector<VARIANT> args;
  for (const std::wstring& t : texts) args.push_back(Str(t.c_str()));
  return args;
}

// The outcome of one window.external call.
struct CallResult {
  HRESULT lookup = E_FAIL;
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = E_FAIL;
  VARTYPE vt = VT_ILLEGAL;
  std::wstring text;  // a VT_BSTR result
  int boolValue = 0;  // a VT_BOOL result
};

// Looks name up and calls it on the sink the way a page's script does: the
// arguments (page order, owned and cleared here) go into the parameter block
// last first. flags 0 means a script call (method and property get).
inline CallResult CallPage(DM::IDMWebEvent& sink, const wchar_t* name, std::vector<VARIANT> args,
                           WORD flags = 0, bool want_result = true) {
  CallResult r;
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
  r.lookup = sink.GetIDsOfNames(0, IID_NULL, names, 1, LOCALE_USER_DEFAULT, &r.id);
  std::vector<VARIANT> block(args.rbegin(), args.rend());
  DISPPARAMS params = {block.empty() ? nullptr : block.data(), nullptr,
                       static_cast<UINT>(block.size()), 0};
  VARIANT result;
  VariantInit(&result);
  if (flags == 0) flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  r.hr = sink.Invoke(0, r.id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                     want_result ? &result : nullptr, nullptr, nullptr);
  r.vt = result.vt;
  if (result.vt == VT_BSTR && result.bstrVal)
    r.text.assign(result.bstrVal, SysStringLen(result.bstrVal));
  if (result.vt == VT_BOOL) r.boolValue = result.boolVal;
  VariantClear(&result);
  for (VARIANT& v : args) VariantClear(&v);
  return r;
}

// A sink with a web control that has no window: enough for every operation
// that does not load a page.
class SinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ie_.Attach(new DM::DUIIE());
    sink_.SetWebCtrl(ie_.get());
  }
  void TearDown() override { sink_.SetWebCtrl(nullptr); }

  DM::DMApp app_;
  DM::DMSmartPtrT<DM::DUIIE> ie_;
  KvWebEvent sink_;
};

}  // namespace bridgetest
