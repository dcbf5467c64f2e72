// vrn.dll, the account SDK, loaded by path and driven against the real
// account service of LobbyServices.exe.
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "KvHandle.h"
#include "UiPump.h"
#include "VrnSdk.h"
#include "TestText.h"
#include "VrnTestSupport.h"

namespace kvtest {
namespace {

// One event as a sink saw it.
struct Seen {
  DISPID id;
  DWORD thread;
  // Holds the VT_I4 arguments in declared order, so an index counts numbers and not argument
  // positions: an event (text, number) has its number at index 0.
  std::vector<LONG> numbers;
  std::vector<std::wstring> texts;
  std::vector<IDispatch*> objects;  // AddRef'd
};

// A sink of either events interface that records what it gets.
class RecordingSink : public IDispatch {
 public:
  explicit RecordingSink(const IID& events) : events_(events) {}
  ~RecordingSink() {
    for (Seen& s : seen_)
      for (IDispatch* o : s.objects) o->Release();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // The sink also answers to the events interface it was built for, with the same pointer,
    // because a dispinterface adds no methods of its own to IDispatch.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, events_)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on the test's stack
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    Seen s{id, GetCurrentThreadId(), {}, {}, {}};
    // COM passes rgvarg last argument first, so counting down restores the declared order: with
    // cArgs 3 the loop visits 2, 1, 0 and then stops without the unsigned index wrapping.
    for (UINT i = p->cArgs; i-- > 0;) {
      const VARIANT& v = p->rgvarg[i];
      if (v.vt == VT_I4) s.numbers.push_back(v.lVal);
      // A null BSTR is a valid empty string; recording it as empty keeps the later texts at their
      // positions.
      if (v.vt == VT_BSTR) s.texts.push_back(v.bstrVal ? v.bstrVal : L"");
      if (v.vt == VT_DISPATCH && v.pdispVal) {
        // The argument belongs to the caller and is good only during this call, so the record
        // takes its own reference, given back by Clear or the destructor.
        v.pdispVal->AddRef();
        s.objects.push_back(v.pdispVal);
      }
    }
    std::lock_guard<std::mutex> hold(lock_);
    seen_.push_back(s);
    return S_OK;
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return seen_.size();
  }
  // Pumps until an event of this id came (or 15 s passed); its record.
  const Seen* WaitFor(DISPID id, DWORD ms = 15000) {
    const Seen* found = nullptr;
    // Events reach the sink through this thread's message loop, so a plain sleep here would hold
    // back the very event waited for.
    PumpUntil(
        [&] {
          // The lock is taken anew for each check and is free while messages are pumped, because
          // Invoke runs on this same thread inside the pump and locks it too.
          std::lock_guard<std::mutex> hold(lock_);
          for (const Seen& s : seen_)
            if (s.id == id) found = &s;
          return found != nullptr;
        },
        ms);
    // Points into seen_, at the latest event with this id. A further event or Clear can invalidate
    // it, so read it before pumping or clearing again.
    return found;
  }
  bool Saw(DISPID id) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const Seen& s : seen_)
      if (s.id == id) return true;
    return false;
  }
  // Gives back the references held by the records before dropping them; pointers from WaitFor are
  // dead afterwards.
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    for (Seen& s : seen_)
      for (IDispatch* o : s.objects) o->Release();
    seen_.clear();
  }

 private:
  const IID events_;
  // Starts at 1 for the stack object itself. Nothing is deleted at zero, so whoever advises the
  // sink must unadvise it before it goes out of scope.
  std::atomic<ULONG> refs_{1};
  std::mutex lock_;
  std::vector<Seen> seen_;
};

// Asks the object for another interface. A null object or a refused interface both give an empty
// pointer, so callers test the result instead of an HRESULT.
template <class I>
KVBASE::KvComPtr<I> As(IUnknown* object, const IID& iid) {
  KVBASE::KvComPtr<I> out;
  if (object) object->QueryInterface(iid, out.ReceiveVoid());
  return out;
}

// As a temporary in a call's argument list the result lasts until that call has returned, which is
// what the many Bstr(...).Get() arguments rely on.
KVBASE::KvBstr Bstr(const std::wstring& text) { return KVBASE::KvBstr(SysAllocString(text.c_str())); }

// Reads any BSTR property of a login answer through a pointer to its getter. The object must be a
// login answer, since the interface pointer is used without a test.
std::wstring Text(IUnknown* object, HRESULT (STDMETHODCALLTYPE IVrnLoginAnswer::*get)(BSTR*)) {
  auto answer = As<IVrnLoginAnswer>(object, IID_IVrnLoginAnswer);
  BSTR b = nullptr;
  (answer.Get()->*get)(&b);
  // The getter hands over ownership of the string, so it is copied and then freed; SysFreeString
  // accepts null.
  std::wstring out = b ? b : L"";
  SysFreeString(b);
  return out;
}

// The SDK loaded by path from the test's folder, its classes made on this
// thread, the login object advised with a recording sink.
class VrnSdkTest : public AccountServiceTest {
 protected:
  void SetUp() override {
    AccountServiceTest::SetUp();
    // A failed ASSERT in the base leaves only the base's own SetUp, so it has to be looked for
    // here before going on.
    if (HasFatalFailure()) return;
    module_ = LoadLibraryW((BinDir() + L"vrn.dll").c_str());
    ASSERT_TRUE(module_);
    entry_ = reinterpret_cast<VrnGetClassObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
    ASSERT_TRUE(entry_);
    // Made on the thread that later runs the test body, because the object delivers its events on
    // the thread that created it.
    service_ = Make<IVrnService>(CLSID_VrnService, IID_IVrnService);
    ASSERT_TRUE(service_);
    ASSERT_TRUE(Advise(service_.Get(), DIID__IVrnServiceEvents, &sink_, &cookie_));
  }
  // Order matters: sinks are unadvised, objects released and recorded answers dropped before the
  // DLL is unloaded, since their Release code lives in it. The tests for null are needed because
  // gtest also runs this after a failed SetUp.
  void TearDown() override {
    if (service_) {
      Unadvise(service_.Get(), DIID__IVrnServiceEvents, cookie_);
      service_.Reset();
    }
    if (helper_) {
      Unadvise(helper_.Get(), DIID__ITzHelperEvents, helper_cookie_);
      helper_.Reset();
    }
    sink_.Clear();
    helper_sink_.Clear();
    if (module_) FreeLibrary(module_);
    AccountServiceTest::TearDown();
  }

  // Does by hand what CoCreateInstance would do through the registry: takes the class factory from
  // the DLL's entry point and lets it create the object. The result is empty if either step fails.
  template <class I>
  KVBASE::KvComPtr<I> Make(const CLSID& clsid, const IID& iid) {
    KVBASE::KvComPtr<IClassFactory> factory;
    KVBASE::KvComPtr<I> out;
    if (SUCCEEDED(entry_(clsid, IID_IClassFactory, factory.ReceiveVoid())) && factory) {
      factory->CreateInstance(nullptr, iid, out.ReceiveVoid());
    }
    return out;
  }
  // Finds the connection point for the events interface and hooks up the sink. The cookie it fills
  // in is what Unadvise needs to end this one connection.
  static bool Advise(IUnknown* object, const IID& events, IDispatch* sink, DWORD* cookie) {
    auto container = As<IConnectionPointContainer>(object, IID_IConnectionPointContainer);
    KVBASE::KvComPtr<IConnectionPoint> point;
    return container && SUCCEEDED(container->FindConnectionPoint(events, point.Receive())) &&
           SUCCEEDED(point->Advise(sink, cookie));
  }
  static void Unadvise(IUnknown* object, const IID& events, DWORD cookie) {
    auto container = As<IConnectionPointContainer>(object, IID_IConnectionPointContainer);
    KVBASE::KvComPtr<IConnectionPoint> point;
    if (container && SUCCEEDED(container->FindConnectionPoint(events, point.Receive()))) point->Unadvise(cookie);
  }

  // Success comes in two steps: S_OK says the attempt was started, and the event's first number,
  // 0, says it worked. The sink is cleared at the end, so tests count events from a connected,
  // empty state.
  void Connect() {
    ASSERT_EQ(S_OK, service_->Connect(Bstr(L"127.0.0.1").Get(), port_, Bstr(L"0229").Get()));
    const Seen* answer = sink_.WaitFor(VRN_EVENT_CONNECT_RESULT);
    ASSERT_TRUE(answer);
    ASSERT_EQ(0, answer->numbers.at(0));
    sink_.Clear();
  }
  // A filled login request (password login unless a kind is given).
  KVBASE::KvComPtr<IDispatch> LoginRequest(const wchar_t* account, const std::string& password,
                                           const wchar_t* id = L"REQ1") {
    KVBASE::KvComPtr<IDispatch> object;
    service_->CreateLoginRequest(object.Receive());
    // The service hands out a plain IDispatch; the fields are set through the typed interface of
    // the same object, and the IDispatch is what Login takes.
    auto req = As<IVrnLoginRequest>(object.Get(), IID_IVrnLoginRequest);
    req->put_RequestId(Bstr(id).Get());
    req->put_AppId(Bstr(L"0229").Get());
    req->put_Account(Bstr(account).Get());
    req->put_Secret(Bstr(DigestW(password)).Get());
    VARIANT apps;
    VariantInit(&apps);
    apps.vt = VT_ARRAY | VT_BSTR;
    apps.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
    LONG first = 0;
    // SafeArrayPutElement stores a copy of the string, so the temporary may go; VariantClear below
    // destroys the array together with that copy.
    SafeArrayPutElement(apps.parray, &first, Bstr(L"0229").Get());
    req->put_AppIds(apps);
    VariantClear(&apps);
    return object;
  }
  const Seen* LoginAnswer(IDispatch* request) {
    // Without clearing first, WaitFor could return at once with the result of an earlier login.
    // Records from earlier calls are therefore gone after this one.
    sink_.Clear();
    // Null stands both for a request refused on the spot and for a result that did not come in
    // time.
    if (FAILED(service_->Login(request, 0))) return nullptr;
    return sink_.WaitFor(VRN_EVENT_LOGIN_RESULT);
  }

  HMODULE module_ = nullptr;
  VrnGetClassObjectFn entry_ = nullptr;
  KVBASE::KvComPtr<IVrnService> service_;
  RecordingSink sink_{DIID__IVrnServiceEvents};
  DWORD cookie_ = 0;
  // Stays empty except in the helper test, which leaves unadvising and releasing to TearDown.
  KVBASE::KvComPtr<ITzHelper> helper_;
  RecordingSink helper_sink_{DIID__ITzHelperEvents};
  DWORD helper_cookie_ = 0;
};

TEST_F(VrnSdkTest, ComesFromItsEntryPointAloneNeverFromTheRegistry) {
  KVBASE::KvComPtr<IClassFactory> factory;
  // An interface id stands in for a class id the DLL does not serve.
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, entry_(IID_IVrnService, IID_IClassFactory, factory.ReceiveVoid()));
  EXPECT_TRUE(Make<ITzHelper>(CLSID_TzHelper, IID_ITzHelper));
  KVBASE::KvComPtr<IUnknown> outer_made;
  ASSERT_EQ(S_OK, entry_(CLSID_VrnService, IID_IClassFactory, factory.ReceiveVoid()));
  // A non-null outer object asks for aggregation, which the factory must refuse.
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(service_.Get(), IID_IUnknown, outer_made.ReceiveVoid()));
  // Released before DllCanUnloadNow is asked, so that the S_FALSE below is owed to the login
  // object and not to this factory.
  factory.Reset();
  // Nothing is registered: COM's own lookup finds no such class.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  KVBASE::KvComPtr<IUnknown> registered;
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(CLSID_VrnService, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, registered.ReceiveVoid()));
  CoUninitialize();
  auto can_unload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
  ASSERT_TRUE(can_unload);
  EXPECT_EQ(S_FALSE, can_unload());  // our login object lives
}

TEST_F(VrnSdkTest, EventsComeLaterOnTheCreatingThreadForCallsFromAnyThread) {
  ASSERT_EQ(S_OK, service_->Connect(Bstr(L"127.0.0.1").Get(), port_, Bstr(L"0229").Get()));
  // Gives the answer time to arrive while no messages are pumped, so the zero count shows that
  // delivery waits for the message loop.
  Sleep(300);
  EXPECT_EQ(0u, sink_.Count());  // nothing while this thread pumps no messages
  const Seen* connected = sink_.WaitFor(VRN_EVENT_CONNECT_RESULT);
  ASSERT_TRUE(connected);
  EXPECT_EQ(GetCurrentThreadId(), connected->thread);
  VARIANT_BOOL state = VARIANT_FALSE;
  service_->GetConnected(&state);
  EXPECT_EQ(VARIANT_TRUE, state);
  // A request issued on another thread, answered here.
  KVBASE::KvComPtr<IDispatch> request = LoginRequest(L"kvalice", "Alice#Pass1");
  sink_.Clear();
  HRESULT issued = E_FAIL;
  // Joining blocks this thread without pumping, so the answer cannot be delivered before the
  // thread that issued the request has ended.
  std::thread([&] { issued = service_->Login(request.Get(), 0); }).join();
  EXPECT_EQ(S_OK, issued);
  const Seen* answer = sink_.WaitFor(VRN_EVENT_LOGIN_RESULT);
  ASSERT_TRUE(answer);
  EXPECT_EQ(GetCurrentThreadId(), answer->thread);
}

TEST_F(VrnSdkTest, RefusesRequestsItCannotIssueAndSendsThemNoEvent) {
  KVBASE::KvComPtr<IDispatch> request = LoginRequest(L"kvalice", "Alice#Pass1");
  // Requests can be created and filled before connecting; issuing them is what needs a connection.
  EXPECT_EQ(E_UNEXPECTED, service_->Login(request.Get(), 0));  // not connected
  EXPECT_EQ(E_INVALIDARG, service_->Connect(Bstr(L"127.0.0.1").Get(), 0, Bstr(L"0229").Get()));
  EXPECT_EQ(E_INVALIDARG, service_->Connect(Bstr(L"").Get(), port_, Bstr(L"0229").Get()));
  Connect();
  EXPECT_EQ(E_INVALIDARG, service_->Login(nullptr, 0));
  EXPECT_EQ(E_INVALIDARG, service_->Login(&sink_, 0));  // an object it did not make
  KVBASE::KvComPtr<IDispatch> sms;
  service_->CreateSmsRequest(sms.Receive());
  EXPECT_EQ(E_INVALIDARG, service_->Login(sms.Get(), 0));  // another kind of request
  EXPECT_EQ(E_INVALIDARG, service_->Login(LoginRequest(L"", "x").Get(), 0));
  // The service says at connecting which requests it takes.
  ASSERT_TRUE(ScriptService(port_, R"([{"op":"login","mode":"refuse"}])"));
  // The refusal list is read while connecting, so the script has to be in place first and the
  // connection made again.
  Connect();
  EXPECT_EQ(E_ACCESSDENIED, service_->Login(request.Get(), 0));
  // Waits, then pumps, so that an event wrongly queued for the refused login would be seen.
  // Connect emptied the sink, so the count covers just what came since.
  Sleep(200);
  PumpPending();
  EXPECT_EQ(0u, sink_.Count());
}

TEST_F(VrnSdkTest, LoginAnswersCarryTheServicesRecords) {
  Connect();
  const Seen* ok = LoginAnswer(LoginRequest(L"kvbob", "Bob#Pass2", L"ID-OK").Get());
  ASSERT_TRUE(ok);
  IDispatch* answer = ok->objects.at(0);
  auto login = As<IVrnLoginAnswer>(answer, IID_IVrnLoginAnswer);
  ASSERT_TRUE(login);
  LONG code = -1;
  login->get_ResultCode(&code);
  EXPECT_EQ(0, code);
  EXPECT_EQ(L"ID-OK", Text(answer, &IVrnLoginAnswer::get_RequestId));
  KVBASE::KvComPtr<IDispatch> data_object;
  login->get_LoginData(data_object.Receive());
  auto data = As<IVrnLoginData>(data_object.Get(), IID_IVrnLoginData);
  ASSERT_TRUE(data);
  LONGLONG uid = 0;
  data->get_Uid(&uid);
  // This uid is 2^32 + 2, so a value cut to 32 bits anywhere on the way would show up as 2.
  EXPECT_EQ(4294967298ll, uid);
  EXPECT_TRUE(Contains(Utf8(Text(answer, &IVrnLoginAnswer::get_Cookie)), "\"tzuid\":\"4294967298\""));
  VARIANT otps;
  VariantInit(&otps);
  login->get_OtpCodes(&otps);
  ASSERT_EQ(VT_ARRAY | VT_DISPATCH, otps.vt);
  LONG first = 0;
  IDispatch* otp_object = nullptr;
  // SafeArrayGetElement adds a reference to the object it returns, which the explicit Release
  // below balances; VariantClear then frees the array's own.
  SafeArrayGetElement(otps.parray, &first, &otp_object);
  auto otp = As<IVrnOtpCode>(otp_object, IID_IVrnOtpCode);
  ASSERT_TRUE(otp);
  BSTR target = nullptr;
  otp->get_FirstText(&target);
  EXPECT_EQ(std::wstring(L"0229"), target);  // one code per application asked for
  SysFreeString(target);
  otp_object->Release();
  VariantClear(&otps);

  // This clears the sink and with it the first record, so ok and answer must not be used from here
  // on.
  const Seen* wrong = LoginAnswer(LoginRequest(L"kvbob", "nope").Get());
  ASSERT_TRUE(wrong);
  login = As<IVrnLoginAnswer>(wrong->objects.at(0), IID_IVrnLoginAnswer);
  login->get_ResultCode(&code);
  EXPECT_EQ(3, code);
  EXPECT_EQ(L"wrong account or password", Text(wrong->objects.at(0), &IVrnLoginAnswer::get_Description));
  // Emptied first, so that the check below speaks of this answer and not of the data left from the
  // successful login.
  data_object.Reset();
  login->get_LoginData(data_object.Receive());
  EXPECT_FALSE(data_object);  // a failed login carries no login data

  // The third wrong password: then a picture, as an object of the picture interface.
  LoginAnswer(LoginRequest(L"kvbob", "nope").Get());
  LoginAnswer(LoginRequest(L"kvbob", "nope").Get());
  // The wrong answer above and the two just before make three, so even the right password is now
  // met with a picture.
  const Seen* asked = LoginAnswer(LoginRequest(L"kvbob", "Bob#Pass2").Get());
  ASSERT_TRUE(asked);
  login = As<IVrnLoginAnswer>(asked->objects.at(0), IID_IVrnLoginAnswer);
  USHORT flags = 0;
  login->get_VerifyFlags(&flags);
  EXPECT_EQ(1, flags);
  VARIANT verify;
  VariantInit(&verify);
  login->get_VerifyData(&verify);
  ASSERT_EQ(VT_DISPATCH, verify.vt);
  auto picture = As<IVrnPicture>(verify.pdispVal, IID_IVrnPicture);
  ASSERT_TRUE(picture);
  ULONG size = 0;
  picture->get_PicSize(&size);
  EXPECT_GT(size, 100u);
  VariantClear(&verify);
}

TEST_F(VrnSdkTest, AFailedExchangeRaisesTheErrorSignal) {
  Connect();
  ASSERT_TRUE(ScriptService(port_, R"([{"op":"login","mode":"error","count":1}])"));
  // The request itself is accepted; the failure of the exchange arrives later, as an event.
  ASSERT_EQ(S_OK, service_->Login(LoginRequest(L"kvalice", "Alice#Pass1").Get(), 0));
  const Seen* error = sink_.WaitFor(VRN_EVENT_ERROR);
  ASSERT_TRUE(error);
  EXPECT_EQ(L"login: the account service answered status 500", error->texts.at(0));
  EXPECT_FALSE(sink_.Saw(VRN_EVENT_LOGIN_RESULT));

  // Silence: the SDK's own time-out ends the exchange.
  sink_.Clear();
  // Set after connecting, the time-out still governs the login that follows.
  service_->SetConnectTimeout(400);
  ASSERT_TRUE(ScriptService(port_, R"([{"op":"login","mode":"silence"}])"));
  ASSERT_EQ(S_OK, service_->Login(LoginRequest(L"kvalice", "Alice#Pass1").Get(), 0));
  error = sink_.WaitFor(VRN_EVENT_ERROR);
  ASSERT_TRUE(error);
  EXPECT_EQ(L"login: no answer within the time-out", error->texts.at(0));
  // Empties the script so that the held request does not outlast the test.
  ScriptService(port_, "[]");
}

TEST_F(VrnSdkTest, DisconnectingCancelsWhatIsOnItsWayAndAnswersWithEvent2) {
  service_->Disconnect();  // nothing connected: still answered
  // Connect below clears this first event; otherwise the second wait for the same id would be met
  // by it at once.
  ASSERT_TRUE(sink_.WaitFor(VRN_EVENT_DISCONNECTED));
  Connect();
  ASSERT_TRUE(ScriptService(port_, R"([{"op":"login","mode":"silence"}])"));
  ASSERT_EQ(S_OK, service_->Login(LoginRequest(L"kvalice", "Alice#Pass1").Get(), 0));
  // Lets the login get under way, so that Disconnect has an exchange to cancel.
  Sleep(200);
  service_->Disconnect();
  ASSERT_TRUE(sink_.WaitFor(VRN_EVENT_DISCONNECTED));
  ScriptService(port_, "[]");  // lets the held request go
  // The condition is never true, so this pumps for the full 500 ms and gives a late result or
  // error its chance to appear.
  PumpUntil([] { return false; }, 500);
  EXPECT_FALSE(sink_.Saw(VRN_EVENT_LOGIN_RESULT));
  EXPECT_FALSE(sink_.Saw(VRN_EVENT_ERROR));
  // Starts as the opposite of the expected value, so a getter that writes nothing fails the test.
  VARIANT_BOOL state = VARIANT_TRUE;
  service_->GetConnected(&state);
  EXPECT_EQ(VARIANT_FALSE, state);
}

TEST_F(VrnSdkTest, ASinkUnadvisedBeforeDeliveryGetsNothing) {
  // Called directly because the fixture's Connect would pump and take the event this test wants
  // left undelivered.
  ASSERT_EQ(S_OK, service_->Connect(Bstr(L"127.0.0.1").Get(), port_, Bstr(L"0229").Get()));
  Sleep(300);  // the answer is queued for this thread by now
  Unadvise(service_.Get(), DIID__IVrnServiceEvents, cookie_);
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(0u, sink_.Count());
  // Advised again so that TearDown has a live cookie to unadvise.
  ASSERT_TRUE(Advise(service_.Get(), DIID__IVrnServiceEvents, &sink_, &cookie_));
}

TEST_F(VrnSdkTest, TheHelperReportsClientsAndFetchesATicketFromOne) {
  helper_ = Make<ITzHelper>(CLSID_TzHelper, IID_ITzHelper);
  ASSERT_TRUE(helper_);
  ASSERT_TRUE(Advise(helper_.Get(), DIID__ITzHelperEvents, &helper_sink_, &helper_cookie_));
  StubVoiceClient talking("TK-FROM-CLIENT");
  auto silent = std::make_unique<StubVoiceClient>("");
  ASSERT_TRUE(talking.window() && silent->window());

  LONG count = -1;
  // The count comes back at once and includes both stub clients, while the events that describe
  // them are still to be delivered.
  ASSERT_EQ(S_OK, helper_->RequestInstances(&count));
  EXPECT_EQ(2, count);
  silent.reset();  // gone before its event is delivered: not reported
  PumpUntil([] { return false; }, 300);
  ASSERT_EQ(1u, helper_sink_.Count());
  const Seen* instance = helper_sink_.WaitFor(TZHELPER_EVENT_INSTANCE);
  ASSERT_TRUE(instance);
  // Window handles have 32 significant bits even in 64-bit Windows, so passing one as a LONG loses
  // nothing.
  EXPECT_EQ(static_cast<LONG>(reinterpret_cast<LONG_PTR>(talking.window())), instance->numbers.at(0));
  EXPECT_TRUE(Contains(Utf8(instance->texts.at(0)), "VrnTests.exe")) << Utf8(instance->texts.at(0));
  EXPECT_EQ(L"stub voice client", instance->texts.at(1));
  // The stub's window belongs to this test process, hence its own program name and process id in
  // the event.
  EXPECT_EQ(std::to_wstring(GetCurrentProcessId()), instance->texts.at(2));

  helper_sink_.Clear();
  const LONG window = static_cast<LONG>(reinterpret_cast<LONG_PTR>(talking.window()));
  ASSERT_EQ(S_OK, helper_->RequestTicket(window, 5060));
  const Seen* ticket = helper_sink_.WaitFor(TZHELPER_EVENT_TICKET);
  ASSERT_TRUE(ticket);
  EXPECT_EQ(GetCurrentThreadId(), ticket->thread);
  // The event returns the window and the number 5060 from the request as texts, so an answer can
  // be matched to its request.
  EXPECT_EQ((std::vector<std::wstring>{std::to_wstring(window), L"5060", L"", L"TK-FROM-CLIENT"}), ticket->texts);
  // Only a client's main window is asked.
  HWND plain = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(E_INVALIDARG, helper_->RequestTicket(static_cast<LONG>(reinterpret_cast<LONG_PTR>(plain)), 5060));
  DestroyWindow(plain);
}

}  // namespace
}  // namespace kvtest
