// The exported login API, called by its export names, driving vrn.dll on the
// SDK thread against the real account service of LobbyServices.exe.
#include <windows.h>
#include <tlhelp32.h>

#include <regex>
#include <thread>
#include <string>

#include "CTzHelperWraper.h"
#include "CVrnLoginWraper.h"
#include "TestText.h"
#include "UiPump.h"
#include "VrnApiFixture.h"
#include "VrnLoginApi.h"

namespace logintest {
namespace {

using kvtest::Contains;
using kvtest::DigestW;
using kvtest::Utf8;

// The exports are loaded and the account service is running, but each test decides itself whether
// and how to initialise the API.
class VrnApiBeforeInitTest : public VrnApiTest {
 protected:
  VrnApiBeforeInitTest() { init_ = false; }
};

TEST_F(VrnApiBeforeInitTest, CallsAnswerAsUninitialisedAndTouchNoCode) {
  const std::wstring digest = DigestW("Alice#Pass1");
  const wchar_t* a = L"kvalice";
  const wchar_t* p = digest.c_str();
  // Before initialisation a login gives a null pointer, not a record with an error code, so a
  // caller has to test the pointer before asking for the result code.
  ILoginVrnResult* results[] = {
      api_.userPswLoginVrn(a, p, kClientGuid, 100),
      api_.userPswPicCodeLoginVrn(a, p, L"id", L"code", kClientGuid, 100, 0),
      api_.userPswPhoneLoginVrn(a, p, L"t", kClientGuid, 100, 0),
      api_.userPswHardwareLoginVrn(a, p, L"t", kClientGuid, 100, 0),
      api_.userPswSMSLoginVrn(a, p, L"t", kClientGuid, 100, 0),
      api_.userPswSecQuesLoginVrn(a, p, L"q", L"a", kClientGuid, 100, 0),
      api_.ticketLoginVrn(a, p, kClientGuid, 100),
      api_.ticketPicCodeLoginVrn(a, p, L"id", L"code", kClientGuid, 100, 0),
      api_.ticketPhoneLoginVrn(a, p, L"t", kClientGuid, 100, 0),
      api_.ticketHardwareLoginVrn(a, p, L"t", kClientGuid, 100, 0),
      api_.ticketSMSLoginVrn(a, p, L"t", kClientGuid, 100, 0),
      api_.ticketSecQuesLoginVrn(a, p, L"q", L"a", kClientGuid, 100, 0),
  };
  for (ILoginVrnResult* r : results) EXPECT_EQ(nullptr, r);
  // An arbitrary marker passed to both calls below: still 77 afterwards, it shows that neither
  // wrote to its output parameter.
  int32_t code = 77;
  EXPECT_FALSE(api_.vrnSendSmsCode(a, 1, L"", 100, &code, L""));
  EXPECT_EQ(nullptr, api_.reqPicCode(100, &code));
  EXPECT_EQ(77, code);
  EXPECT_EQ(nullptr, api_.registerNewUser(a, p, L"n", L"c", 100));
  // Unlike those two, connectVrn does report through its output, replacing the 0 with 10002.
  int32_t error = 0;
  EXPECT_FALSE(api_.connectVrn(100, &error, nullptr, -1));
  EXPECT_EQ(10002, error);
  EXPECT_FALSE(api_.vrnIsConnected());
  // Disconnecting when nothing is connected counts as success.
  EXPECT_TRUE(api_.disconnectVrn(100));
  // Not checked against initialisation: without an SDK object it is 2016.
  IOtpCode* otp = api_.exchangeCode(L"10001", L"0229", L"t", L"1234", L"s", 100);
  ASSERT_NE(nullptr, otp);
  EXPECT_EQ(2016, otp->GetResultCode());
  EXPECT_STREQ(L"VrnLoginWraper call 'exchangeCode' failed!", otp->GetMessage());
  // Even a call that failed inside the wrapper gets a request id of its own.
  EXPECT_EQ(32u, wcslen(otp->GetRequestId()));
  EXPECT_EQ(0, api_.uninitVrnWraper(0));  // no SDK thread was started
}

TEST_F(VrnApiBeforeInitTest, AnSdkThatCannotBeLoadedFailsInitialisationAtOnce) {
  // The unsigned difference of two tick counts stays right when the counter wraps: from 0xFFFFFFF0
  // to 0x10 is 32 ms.
  const DWORD begin = GetTickCount();
  EXPECT_FALSE(api_.initializeVrnWraper(L"0229", 0, root_.Sub(L"missing\\vrn.dll").c_str(), L"127.0.0.1",
                                        static_cast<uint32_t>(port_), L"lg_vrn"));
  EXPECT_LT(GetTickCount() - begin, 5000u);
  // Null, where a stored application id would give a record with 2005: the failed attempt left
  // nothing behind.
  EXPECT_EQ(nullptr, Login(L"kvalice", "Alice#Pass1"));  // still uninitialised
  EXPECT_TRUE(Contains(log_.Text(), "E_INIT_VRN_LOAD_VRNSDK_FAIL")) << log_.Text();
}

TEST_F(VrnApiBeforeInitTest, TheSdkIsLoadedByPathOnTheSdkThread) {
  // A copy in a folder of its own: found by its path alone.
  const std::wstring sdk = root_.Sub(L"sdk folder\\vrn.dll");
  CreateDirectoryW(root_.Sub(L"sdk folder").c_str(), nullptr);
  // Also covers the unchecked CreateDirectoryW above, since the copy fails if the folder doesn't
  // exist.
  ASSERT_TRUE(CopyFileW((kvtest::BinDir() + L"vrn.dll").c_str(), sdk.c_str(), FALSE));
  ASSERT_TRUE(api_.initializeVrnWraper(L"0229", 0, sdk.c_str(), L"127.0.0.1", static_cast<uint32_t>(port_),
                                       L"lg_vrn"));
  // Asked by full path, so another vrn.dll loaded from elsewhere would not satisfy this.
  HMODULE loaded = GetModuleHandleW(sdk.c_str());
  ASSERT_NE(nullptr, loaded);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(loaded, path, MAX_PATH);
  EXPECT_EQ(0, _wcsicmp(sdk.c_str(), path)) << Utf8(path);
  // Searches top-level windows by class name. The window belongs to the thread that created it,
  // which is how the test learns the SDK thread's id from outside.
  HWND hidden = FindWindowW(L"VRNWrapperInnerMessageWindow", nullptr);
  ASSERT_NE(nullptr, hidden);
  EXPECT_FALSE(IsWindowVisible(hidden));
  const DWORD sdk_thread = GetWindowThreadProcessId(hidden, nullptr);
  EXPECT_NE(GetCurrentThreadId(), sdk_thread);
  EXPECT_EQ(GetVrnSdkThreadIdForTesting(), sdk_thread);
  // A second initialisation while it runs is refused.
  EXPECT_FALSE(api_.initializeVrnWraper(L"0229", 0, sdk.c_str(), L"127.0.0.1", 1, L"lg_vrn"));
  ASSERT_TRUE(Connect());
  EXPECT_EQ(0, Login(L"kvalice", "Alice#Pass1")->GetResultCode());
  // Uninitialising ends the thread and frees the library.
  EXPECT_NE(0, api_.uninitVrnWraper(0));
  EXPECT_EQ(nullptr, GetModuleHandleW(sdk.c_str()));
  EXPECT_EQ(0u, GetVrnSdkThreadIdForTesting());
  EXPECT_FALSE(api_.vrnIsConnected());
  // Differs from a login before any initialisation, which gives null.
  ILoginVrnResult* after = Login(L"kvalice", "Alice#Pass1");
  ASSERT_NE(nullptr, after);  // the application id stays stored
  EXPECT_EQ(2005, after->GetResultCode());
  EXPECT_STREQ(L"VrnLoginWraper is not connect vrn!", after->GetMessage());
}

TEST_F(VrnApiBeforeInitTest, AnInstanceListThatNeverCompletesEndsAtItsLimit) {
  // The helper made on a thread that then pumps no messages: its instance
  // events never come, as with an SDK that stops answering.
  kvtest::StubVoiceClient client("");
  HMODULE sdk = LoadLibraryW((kvtest::BinDir() + L"vrn.dll").c_str());
  ASSERT_NE(nullptr, sdk);
  auto entry = reinterpret_cast<VrnGetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(sdk, "DllGetClassObject")));
  // The first value is the ticket limit, the second the list limit, in milliseconds. Both are
  // static, so they outlive the test unless set again.
  CTzHelperWraper::SetWaitLimitsForTesting(0, 300);
  CEventObj bound, finish;
  bool made = false;
  // Init and Uninit run on the same thread, and between them it blocks in Wait instead of pumping
  // messages. The lambda captures locals by reference, so the thread has to be joined before they
  // go out of scope.
  std::thread owner([&] {
    made = CTzHelperWraper::GetInstance()->Init(entry);
    bound.SetEvent();
    // Bounded, so the thread still reaches Uninit if the signal never comes.
    finish.Wait(10000);
    CTzHelperWraper::GetInstance()->Uninit(1000);
  });
  // The event also orders the access to made: it is written before SetEvent and read after this
  // wait.
  ASSERT_TRUE(bound.Wait(15000));
  EXPECT_TRUE(made);
  const DWORD begin = GetTickCount();
  // Null means the list could not be completed; when no client runs, the answer is an empty list
  // instead.
  EXPECT_EQ(nullptr, api_.getTzInstanceList());
  // Slightly under the 300 ms limit, because GetTickCount advances in steps of roughly 10 to 16
  // ms.
  EXPECT_GE(GetTickCount() - begin, 280u);
  EXPECT_TRUE(Contains(log_.Text(), "0 of 1 instances within 300 ms; no list")) << log_.Text();
  // The order matters from here: the signal lets the owner run Uninit, join waits for that, and
  // FreeLibrary comes last so that the SDK's code stays mapped while the helper still uses it.
  finish.SetEvent();
  owner.join();
  CTzHelperWraper::SetWaitLimitsForTesting(0, 0);
  FreeLibrary(sdk);
}

TEST_F(VrnApiTest, LogsInWithTheRightPasswordAndReportsTheWrongOne) {
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(api_.vrnIsConnected());
  // A second connect succeeds without doing anything, and the untouched 99 shows it. A caller that
  // reads the error must therefore set it beforehand.
  int32_t untouched = 99;
  EXPECT_TRUE(api_.connectVrn(100, &untouched, nullptr, -1));  // already connected
  EXPECT_EQ(99, untouched);
  ILoginVrnResult* ok = Login(L"kvalice", "Alice#Pass1");
  ASSERT_NE(nullptr, ok);
  EXPECT_EQ(0, ok->GetResultCode());
  EXPECT_STREQ(L"ok", ok->GetMessage());
  EXPECT_EQ(32u, wcslen(ok->GetRequestId()));
  ILoginVrnData* data = ok->GetLoginData();
  EXPECT_EQ(10001u, data->GetUid());
  EXPECT_EQ(20001u, data->GetTzId());
  EXPECT_STREQ(L"kvalice", data->GetPassport());
  EXPECT_STREQ(L"13800000001", data->GetCellPhone());
  EXPECT_STREQ(L"", data->GetEmail());
  EXPECT_EQ(32u, wcslen(data->GetAccessToken()));
  EXPECT_TRUE(Contains(Utf8(data->GetCookie()), "\"username\":\"kvalice\"")) << Utf8(data->GetCookie());
  // The application id that was passed to initializeVrnWraper.
  EXPECT_STREQ(L"0229", ok->GetOtpCode()->GetFirstText());
  EXPECT_EQ(12u, wcslen(ok->GetOtpCode()->GetOtp()));

  // The first row differs from the right password in letter case alone. The second shows that an
  // unknown account gets the same code and text as a wrong password.
  const struct {
    const wchar_t* account;
    const char* password;
    int code;
    const wchar_t* message;
  } rows[] = {
      {L"kvalice", "alice#pass1", 3, L"wrong account or password"},
      {L"nobody", "x", 3, L"wrong account or password"},
      {L"kvlocked", "Locked#3", 5, L"account locked"},
  };
  for (const auto& row : rows) {
    ILoginVrnResult* r = Login(row.account, row.password);
    // From here on, ok and r are the same object, so what ok held for the successful login has
    // been overwritten.
    ASSERT_EQ(ok, r);  // the same shared record
    EXPECT_EQ(row.code, r->GetResultCode());
    EXPECT_STREQ(row.message, r->GetMessage());
  }
  EXPECT_TRUE(api_.disconnectVrn(5000));
  EXPECT_FALSE(api_.vrnIsConnected());
}

TEST_F(VrnApiTest, FurtherVerificationsGoToTheService) {
  ASSERT_TRUE(Connect());
  const std::wstring p = DigestW("Alice#Pass1");
  const wchar_t* a = L"kvalice";
  // Each kind of check has a refusal code of its own: 8 for the phone token, 11 for the security
  // answer.
  EXPECT_EQ(0, api_.userPswPhoneLoginVrn(a, p.c_str(), L"P1234", kClientGuid, 5000, 0)->GetResultCode());
  EXPECT_EQ(8, api_.userPswPhoneLoginVrn(a, p.c_str(), L"P0", kClientGuid, 5000, 0)->GetResultCode());
  EXPECT_EQ(0, api_.userPswHardwareLoginVrn(a, p.c_str(), L"H5678", kClientGuid, 5000, 0)->GetResultCode());
  EXPECT_EQ(0, api_.userPswSecQuesLoginVrn(a, p.c_str(), L"pet", L"cat", kClientGuid, 5000, 0)->GetResultCode());
  EXPECT_EQ(11, api_.userPswSecQuesLoginVrn(a, p.c_str(), L"pet", L"dog", kClientGuid, 5000, 0)->GetResultCode());
  // An SMS code: sent without waiting for the service, then logged in with.
  // Each request carries a context of its own.
  std::string outbox, first_context;
  std::smatch m;
  // The second round passes once the first context found in the outbox differs from that of round
  // one, which proves that contexts are not reused.
  for (int round = 0; round < 2; ++round) {
    int32_t code = -1;
    EXPECT_TRUE(api_.vrnSendSmsCode(a, 1, L"", 5000, &code, L""));
    EXPECT_EQ(0, code);
    std::smatch ctx;
    // Polls because the send returns before the service has the request. A failed fetch leaves
    // outbox empty, which matches nothing, so the loop tries again. The match holds iterators into
    // outbox, which therefore lives outside the lambda and isn't changed until the context has
    // been copied.
    ASSERT_TRUE(kvtest::PumpUntil(
        [&] {
          httplib::Client c("127.0.0.1", port_);
          auto res = c.Get("/vrn/test/outbox");
          outbox = res ? res->body : "";
          return std::regex_search(outbox, ctx, std::regex("\"context\":\"(0x[0-9A-F]{8})\"")) &&
                 ctx[1].str() != first_context;
        },
        15000))
        << outbox;
    if (round == 0) first_context = ctx[1].str();
  }
  ASSERT_TRUE(std::regex_search(outbox, m, std::regex("\"code\":\"([0-9]{6})\"")));
  const std::wstring sms(m[1].str().begin(), m[1].str().end());
  EXPECT_EQ(0, api_.userPswSMSLoginVrn(a, p.c_str(), sms.c_str(), kClientGuid, 5000, 0)->GetResultCode());
}

TEST_F(VrnApiTest, APictureCheckFollowsWrongPasswordsAndAPictureLoginPassesIt) {
  // Fixes the picture's text, so the test can answer the check without reading an image. The login
  // below sends it in lower case, so case doesn't count.
  ASSERT_TRUE(kvtest::ScriptService(port_, "[]", "M3X8"));
  ASSERT_TRUE(Connect());
  // Three wrong passwords still answer 3. The next login has the right password and yet gets 1, a
  // demand for the picture code.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(3, Login(L"kvbob", "wrong")->GetResultCode());
  ILoginVrnResult* asked = Login(L"kvbob", "Bob#Pass2");
  ASSERT_EQ(1, asked->GetResultCode());
  // Bit 0 of the flags marks the picture check, so it is tested with a mask.
  EXPECT_EQ(1, asked->GetVerifyFlags() & 1);
  IPicCodeInfo* pic = asked->GetPicCodeInfo();
  // Fatal, because the comparison below reads eight bytes of the picture: the PNG signature.
  ASSERT_GT(pic->GetPicSize(), 100u);
  EXPECT_EQ(0, memcmp(pic->GetPicData(), "\x89PNG\r\n\x1A\n", 8));
  EXPECT_STREQ(L"", asked->GetVerifyText());
  // Copied, since the next login writes into the same shared record.
  const std::wstring pic_id = pic->GetPicId();
  const std::wstring p = DigestW("Bob#Pass2");
  ILoginVrnResult* in = api_.userPswPicCodeLoginVrn(L"kvbob", p.c_str(), pic_id.c_str(), L"m3x8", kClientGuid, 5000, 0);
  EXPECT_EQ(0, in->GetResultCode()) << Utf8(in->GetMessage());
  // This is 2^32 + 2; a uid cut to 32 bits anywhere on the way would arrive as 2.
  EXPECT_EQ(4294967298ull, in->GetLoginData()->GetUid());
}

TEST_F(VrnApiTest, TicketsLogInFromTheServiceAndFromAVoiceClient) {
  ASSERT_TRUE(Connect());
  const std::string issued = kvtest::IssueTicket(port_, "kvbob", "Bob#Pass2");
  ASSERT_FALSE(issued.empty());
  // Widens character by character, which is right for plain ASCII text.
  const std::wstring ticket(issued.begin(), issued.end());
  // The account may be given as the uid in decimal as well as by name.
  ILoginVrnResult* r = api_.ticketLoginVrn(L"4294967298", ticket.c_str(), kClientGuid, 5000);
  EXPECT_EQ(0, r->GetResultCode());
  EXPECT_STREQ(L"kvbob", r->GetLoginData()->GetPassport());
  // A ticket works once. The second use names the same user, so code 4 comes from the ticket and
  // not from the account.
  EXPECT_EQ(4, api_.ticketLoginVrn(L"kvbob", ticket.c_str(), kClientGuid, 5000)->GetResultCode());  // used up

  // A running voice-chat client hands out a ticket of the service.
  kvtest::StubVoiceClient client(kvtest::IssueTicket(port_, "kvalice", "Alice#Pass1"));
  const wchar_t* from_client = api_.getTzTicket(client.window());
  ASSERT_EQ(32u, wcslen(from_client));
  // A copy, because the next getTzTicket call overwrites the buffer that from_client points to.
  const std::wstring kept = from_client;
  EXPECT_EQ(0, api_.ticketLoginVrn(L"kvalice", kept.c_str(), kClientGuid, 5000)->GetResultCode());
  // The same buffer each time; a refused request gives the empty text, not
  // the ticket before.
  EXPECT_EQ(from_client, api_.getTzTicket(nullptr));
  EXPECT_STREQ(L"", from_client);
}

TEST_F(VrnApiTest, TheHelpersWaitsAreBounded) {
  // Read into locals because EXPECT_EQ binds references, for which a static class constant needs a
  // definition unless it is inline.
  const DWORD ticket_limit = CTzHelperWraper::kTicketWaitMs, list_limit = CTzHelperWraper::kListWaitMs;
  EXPECT_EQ(10000u, ticket_limit);
  EXPECT_EQ(2000u, list_limit);
  // 600 ms for tickets and 400 ms for lists keep the test short, and being different they show
  // which limit applied.
  CTzHelperWraper::SetWaitLimitsForTesting(600, 400);
  // Nobody runs: the empty list at once.
  DWORD begin = GetTickCount();
  ITzInstanceList* none = api_.getTzInstanceList();
  ASSERT_NE(nullptr, none);
  EXPECT_EQ(0, none->GetCount());
  // Below the list limit of 400 ms, so the empty list didn't come from a wait that ran out.
  EXPECT_LT(GetTickCount() - begin, 300u);
  {
    // Both stubs live in this block, so their windows are there for the calls below.
    kvtest::StubVoiceClient one("TK1"), two("");
    ITzInstanceList* list = api_.getTzInstanceList();
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(2, list->GetCount());
    EXPECT_EQ(L"stub voice client", std::wstring(list->GetText2(0)));
    // A client that never answers: the empty ticket once the limit passed.
    begin = GetTickCount();
    EXPECT_STREQ(L"", api_.getTzTicket(two.window()));
    EXPECT_GE(GetTickCount() - begin, 550u);
    // The request did reach the client, so the empty text came from the wait and not from a failed
    // send.
    EXPECT_EQ(1, two.asked());
    EXPECT_STREQ(L"TK1", api_.getTzTicket(one.window()));
    // The shared buffer held TK1 just before; it has to be cleared even when the wait runs out.
    EXPECT_STREQ(L"", api_.getTzTicket(two.window()));  // not the ticket before
  }
  CTzHelperWraper::SetWaitLimitsForTesting(0, 0);
}

TEST_F(VrnApiTest, SilenceTimesOutAndTheLateAnswerIsDropped) {
  ASSERT_TRUE(Connect());
  // With no count in this rule, logins stay unanswered until the next script replaces it.
  ASSERT_TRUE(kvtest::ScriptService(port_, R"([{"op":"login","mode":"silence"}])"));
  ILoginVrnResult* r = Login(L"kvalice", "Alice#Pass1", 300);
  EXPECT_EQ(2002, r->GetResultCode());
  EXPECT_STREQ(L"VrnLoginWraper wait login req return timeout!", r->GetMessage());
  // The first answer comes late, while the second login waits for its own.
  ASSERT_TRUE(kvtest::ScriptService(
      port_, R"([{"op":"login","mode":"delay","ms":700,"count":1},{"op":"login","mode":"delay","ms":1400,"count":1}])"));
  EXPECT_EQ(2002, Login(L"kvalice", "Alice#Pass1", 200)->GetResultCode());
  // The two passwords make the answers distinguishable: the late one would report 0, the login's
  // own answer reports 3.
  r = Login(L"kvalice", "wrong", 5000);
  EXPECT_EQ(3, r->GetResultCode()) << "the first login's late answer was taken for the second's";
  EXPECT_TRUE(Contains(log_.Text(), "login answer for a request nobody waits for was dropped")) << log_.Text();
}

TEST_F(VrnApiTest, TheServicesErrorSignalEndsAConnectWith10001) {
  // The count of 1 uses the error up on the first connect, so the next script starts afresh.
  ASSERT_TRUE(kvtest::ScriptService(port_, R"([{"op":"connect","mode":"error","count":1}])"));
  int32_t error = 0;
  EXPECT_FALSE(api_.connectVrn(5000, &error, nullptr, -1));
  EXPECT_EQ(10001, error);
  // A refusal is the service's own code.
  ASSERT_TRUE(kvtest::ScriptService(port_, R"([{"op":"connect","mode":"refuse"}])"));
  EXPECT_FALSE(api_.connectVrn(5000, &error, nullptr, -1));
  EXPECT_EQ(7, error);
  // An empty script removes the refusal, which has no count and would otherwise also meet this
  // connect.
  ASSERT_TRUE(kvtest::ScriptService(port_, "[]"));
  EXPECT_TRUE(Connect());
}

TEST_F(VrnApiTest, AnErrorSignalThatNobodyAwaitedDoesNotEndTheNextConnect) {
  // The SDK's exchanges end after 400 ms: a silent login ends in an error
  // signal that comes after its caller stopped waiting.
  ASSERT_TRUE(Connect(400));
  ASSERT_TRUE(kvtest::ScriptService(port_, R"([{"op":"login","mode":"silence"}])"));
  EXPECT_EQ(2002, Login(L"kvalice", "Alice#Pass1", 100)->GetResultCode());
  // The caller stopped at 100 ms and the exchange ends at about 400, so after this pause the error
  // signal has been raised with nobody waiting.
  Sleep(900);
  ASSERT_TRUE(kvtest::ScriptService(port_, "[]"));
  // Calls the wrapper class directly because the exported connectVrn returns at once while
  // connected and would never reach the wait under test.
  auto* params = new VrnConnectParams();
  params->appId = L"0229";
  params->host = L"127.0.0.1";
  params->port = port_;
  params->timeoutMs = 5000;
  // Must become 0. A leftover error signal would end this connect as it does in the test above,
  // with 10001.
  int32_t code = -1;
  EXPECT_TRUE(CVrnLoginWraper::GetInstance()->Connect(params, 5000, &code));
  EXPECT_EQ(0, code);
}

TEST_F(VrnApiTest, ARefusedLoginIs2001AndADisconnectedOne2005) {
  // The rule applies to logins alone, so the connect that follows still succeeds.
  ASSERT_TRUE(kvtest::ScriptService(port_, R"([{"op":"login","mode":"refuse"}])"));
  ASSERT_TRUE(Connect());
  ILoginVrnResult* r = Login(L"kvalice", "Alice#Pass1");
  EXPECT_EQ(2001, r->GetResultCode());
  EXPECT_STREQ(L"VrnLoginWraper call 'loginVrn' failed!", r->GetMessage());
  // Without a connection the login isn't started at all, hence 2005 in place of the 2001 for a
  // call that was refused.
  ASSERT_TRUE(api_.disconnectVrn(5000));
  r = Login(L"kvalice", "Alice#Pass1");
  EXPECT_EQ(2005, r->GetResultCode());
  EXPECT_STREQ(L"VrnLoginWraper is not connect vrn!", r->GetMessage());
}

TEST_F(VrnApiTest, ASecondLoginReusesTheRecordsAndKeepsWhatItDoesNotSet) {
  ASSERT_TRUE(Connect());
  ILoginVrnResult* first = Login(L"kvalice", "Alice#Pass1");
  ASSERT_EQ(0, first->GetResultCode());
  // Kept as a copy, because first and failed turn out to be the same object.
  const std::wstring first_id = first->GetRequestId();
  ASSERT_TRUE(api_.disconnectVrn(5000));
  // Failed in the wrapper: only code, message and request id are new.
  ILoginVrnResult* failed = Login(L"kvbob", "Bob#Pass2");
  EXPECT_EQ(first, failed);
  EXPECT_EQ(2005, failed->GetResultCode());
  EXPECT_NE(first_id, failed->GetRequestId());
  // Still the uid of kvalice, though the login was for kvbob. Callers must look at the result code
  // before they use the login data.
  EXPECT_EQ(10001u, failed->GetLoginData()->GetUid());
  EXPECT_STREQ(L"0229", failed->GetOtpCode()->GetFirstText());
  // A wrong password: the service sends no login data, the old stays.
  ASSERT_TRUE(Connect());
  EXPECT_EQ(3, Login(L"kvbob", "wrong")->GetResultCode());
  EXPECT_EQ(10001u, first->GetLoginData()->GetUid());
  // Another user's login replaces it.
  ILoginVrnResult* second = Login(L"kvbob", "Bob#Pass2");
  EXPECT_EQ(first, second);
  EXPECT_EQ(4294967298ull, second->GetLoginData()->GetUid());
  EXPECT_STREQ(L"kvbob", second->GetLoginData()->GetPassport());
}

TEST_F(VrnApiTest, PictureCodesRegistrationAndExchangeCodes) {
  ASSERT_TRUE(kvtest::ScriptService(port_, "[]", "Z9Z9"));
  ASSERT_TRUE(Connect());
  const std::wstring p = DigestW("Reg#Pass5");
  // The text is the right one, yet the answer is 10, since a code counts only against a picture
  // that was requested.
  IRegisterResult* before = api_.registerNewUser(L"kvreg", p.c_str(), L"Reg", L"Z9Z9", 5000);
  ASSERT_NE(nullptr, before);
  EXPECT_EQ(10, before->GetResultCode());  // no picture asked for yet
  int32_t code = -1;
  IPicCodeInfo2* pic = api_.reqPicCode(5000, &code);
  ASSERT_NE(nullptr, pic);
  EXPECT_EQ(0, code);
  EXPECT_GT(pic->GetPicSize(), 100u);
  EXPECT_NE(0u, wcslen(pic->GetPicId()));
  IRegisterResult* wrong = api_.registerNewUser(L"kvreg", p.c_str(), L"Reg", L"AAAA", 5000);
  EXPECT_EQ(10, wrong->GetResultCode());
  // A wrong code brings a fresh picture along, so the next attempt needs no further reqPicCode.
  EXPECT_GT(wrong->GetPicCodeInfo()->GetPicSize(), 100u);  // the next picture
  IRegisterResult* reg = api_.registerNewUser(L"kvreg", p.c_str(), L"Reg", L"z9z9", 5000);
  EXPECT_EQ(before, reg);
  ASSERT_EQ(0, reg->GetResultCode());
  EXPECT_STREQ(L"kvreg", reg->GetText());
  const uint64_t uid = reg->GetNumber();
  // Again above 32 bits, 2^32 + 3, to show that the registered number isn't cut short.
  EXPECT_EQ(4294967299ull, uid);
  ILoginVrnResult* in = Login(L"kvreg", "Reg#Pass5");
  ASSERT_EQ(0, in->GetResultCode());
  // The exchange is authorised by this access token from the login, together with the uid written
  // in decimal.
  const std::wstring token = in->GetLoginData()->GetAccessToken();
  const std::wstring uid_text = std::to_wstring(uid);
  IOtpCode* otp = api_.exchangeCode(uid_text.c_str(), L"0229", token.c_str(), L"1234", L"s1", 5000);
  EXPECT_EQ(0, otp->GetResultCode());
  // The fourth argument of the call comes back as the first text of the answer.
  EXPECT_STREQ(L"1234", otp->GetFirstText());
  EXPECT_EQ(12u, wcslen(otp->GetOtp()));
  const std::wstring kept = otp->GetOtp();
  otp = api_.exchangeCode(uid_text.c_str(), L"0229", L"bad", L"1234", L"s1", 5000);
  EXPECT_EQ(7, otp->GetResultCode());
  // A non-empty code is therefore no sign of success; the result code decides.
  EXPECT_EQ(kept, otp->GetOtp());  // a failed exchange keeps the code before
}

TEST_F(VrnApiTest, FallsBackToPort443WhenNoUsablePortIsGiven) {
  // 443 itself when this machine lets us serve it; otherwise the fallback
  // port is moved to one we can serve, and the rule is the same.
  kvtest::LobbyProcess on443;
  // May fail, for instance when another program already holds the port, so the result chooses a
  // variant of the test and isn't asserted.
  const bool have443 = on443.StartOnPort(data_.substr(0, data_.size() - 1), 443, root_.Sub(L"port443.txt"),
                                         root_.Sub(L"lobby443.txt"));
  if (!have443) CVrnLoginWraper::SetDefaultPortForTesting(port_);
  const int fallback = have443 ? 443 : port_;
  EXPECT_EQ(fallback, CVrnLoginWraper::GetDefaultPort());
  // Both ends of the range count as unusable and lead to the fallback, although a host is given.
  for (int32_t port : {0, 65535}) {
    int32_t error = -1;
    EXPECT_TRUE(api_.connectVrn(5000, &error, L"127.0.0.1", port)) << port << " error " << error;
    EXPECT_EQ(0, Login(L"kvalice", "Alice#Pass1")->GetResultCode()) << port;
    // Needed in each round: while connected, connectVrn would return true without trying the next
    // port.
    ASSERT_TRUE(api_.disconnectVrn(5000));
  }
  if (have443) {
    // Confirms that the login was served by the process on 443, not by the fixture's own service.
    EXPECT_TRUE(Contains(on443.Log(), "POST /vrn/login 200")) << on443.Log();
  }
  // The override is static and would carry over into later tests; 0 brings 443 back.
  CVrnLoginWraper::SetDefaultPortForTesting(0);
  EXPECT_EQ(443, CVrnLoginWraper::GetDefaultPort());
}

TEST_F(VrnApiTest, NoSecretReachesALogOrReportFile) {
  ASSERT_TRUE(kvtest::ScriptService(port_, "[]", "S3C4"));
  ASSERT_TRUE(Connect());
  ILoginVrnResult* r = Login(L"kvalice", "Alice#Pass1");
  ASSERT_EQ(0, r->GetResultCode());
  // Copied now: the next login reuses the record.
  const std::wstring token = r->GetLoginData()->GetAccessToken();
  const std::string otp = Utf8(r->GetOtpCode()->GetOtp());
  std::smatch sid;
  const std::string cookie = Utf8(r->GetLoginData()->GetCookie());
  ASSERT_TRUE(std::regex_search(cookie, sid, std::regex("\"tzsid\":\"([0-9a-f]{32})\"")));
  const std::string ticket = kvtest::IssueTicket(port_, "kvbob", "Bob#Pass2");
  const std::wstring wticket(ticket.begin(), ticket.end());
  // Uses the ticket up, so it passes through the wrapper and the service and could have been
  // logged on the way.
  EXPECT_EQ(0, api_.ticketLoginVrn(L"kvbob", wticket.c_str(), kClientGuid, 5000)->GetResultCode());
  IOtpCode* exchanged = api_.exchangeCode(L"10001", L"0229", token.c_str(), L"77", L"s", 5000);
  ASSERT_EQ(0, exchanged->GetResultCode());
  const std::string exchange = Utf8(exchanged->GetOtp());
  // Disconnect, uninitialise, then end the service, so that those writers have finished before the
  // files are read.
  ASSERT_TRUE(api_.disconnectVrn(5000));
  api_.uninitVrnWraper(0);
  lobby_.Kill();
  const std::string written = WrittenText();
  // Shows that the log really was captured; with empty text the searches below would pass without
  // proving anything.
  EXPECT_TRUE(Contains(written, "[vrnwraper] login answered 0")) << written;
  for (const std::string& secret : {kvtest::Digest("Alice#Pass1"), kvtest::Digest("Bob#Pass2"), Utf8(token), otp,
                                    ticket, sid[1].str(), exchange}) {
    // An empty string is found in any text, so a value that failed to arrive has to stop the test
    // here instead of giving a misleading match.
    ASSERT_FALSE(secret.empty());
    EXPECT_FALSE(Contains(written, secret)) << secret;
  }
}

}  // namespace
}  // namespace logintest
