// The voice-client link against real tz.exe processes: the user list, the
// tickets (through the account SDK's helper in vrn.dll and directly), the
// replies it refuses, and the per-process instance record.
#include <windows.h>

#include <cstring>
#include <thread>

#include "CTzHelperWraper.h"
#include "SimpleWindowBase.h"
#include "TestChild.h"
#include "TzClientProcess.h"
#include "TzDataProcessor.h"
#include "TzUserStore.h"
#include "VrnApiFixture.h"
#include "VrnTestSupport.h"
#include "gtest/gtest.h"

using tztest::ClientArgs;
using tztest::FindAccount;
using tztest::LinkRunning;
using tztest::TzClient;

namespace {

constexpr const wchar_t* kRecordPrefix = L"{F7BF32DA-CD92-4783-A3A8-0C510E476B20}TzVoiceInternalInstance";

// The address the instance record of a process holds; 0 when there is none.
uint32_t ReadRecord(DWORD pid) {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, (kRecordPrefix + std::to_wstring(pid)).c_str());
  if (!mapping) return 0;
  uint32_t address = 0;
  if (void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 4)) {
    std::memcpy(&address, view, 4);
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return address;
}

// Plants the instance record of the process named by the first argument,
// holding the address of the second, signals the event named by the third
// and keeps the record until it is killed.
KV_TEST_CHILD(PlantInstanceRecord) {
  DWORD pid = 0, address = 0;
  wchar_t ready[128] = L"";
  if (swscanf(kvtest::GetChildArgs().c_str(), L"%lu %lx %127ls", &pid, &address, ready) != 3) return 2;
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4,
                                      (kRecordPrefix + std::to_wstring(pid)).c_str());
  if (!mapping) return 3;
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 4);
  if (!view) return 4;
  std::memcpy(view, &address, 4);
  UnmapViewOfFile(view);
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, ready);
  if (event) SetEvent(event);
  Sleep(INFINITE);
  return 0;
}

// A process that is no voice client but has a window of the client's class
// sends replies of every form to the hall's window (first argument, hex):
// a user-info reply and an account reply naming its own window, and a
// ticket reply without a ticket line. The exit code counts the replies
// that were taken.
KV_TEST_CHILD(ForeignReplies) {
  unsigned long hall = 0;
  if (swscanf(kvtest::GetChildArgs().c_str(), L"%lx", &hall) != 1) return 100;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = tztest::kClientClass;
  RegisterClassW(&wc);
  HWND own = CreateWindowExW(0, tztest::kClientClass, L"not a client", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             wc.hInstance, nullptr);
  struct Reply {
    WPARAM wparam;
    ULONG_PTR tag;
    const wchar_t* text;
  } replies[] = {
      {reinterpret_cast<WPARAM>(own), 0, L"ImgPath:C:\\x\\tz.exe\nTZID:999\nNICK:evil\nUID:999\nVER:1\n"},
      {reinterpret_cast<WPARAM>(own), 0, L"ACCOUNT=evil||\r\n\r\n"},
      {0x1404, 0x82BD, L"NOTICKET:x\n"},
  };
  int taken = 0;
  for (const Reply& r : replies) {
    COPYDATASTRUCT data = {r.tag, static_cast<DWORD>(wcslen(r.text) * sizeof(wchar_t)),
                           const_cast<wchar_t*>(r.text)};
    if (SendMessageW(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(hall)), WM_COPYDATA, r.wparam,
                     reinterpret_cast<LPARAM>(&data)) != 0) {
      ++taken;
    }
  }
  return taken;
}

// The link's tests log into a data root of their own.
class TzLinkTest : public testing::Test {
 protected:
  std::string LogText() const { return log_.Text(); }

  kvtest::TempDataRoot root_;
  kvtest::TestLog log_{root_};
};

TEST_F(TzLinkTest, AnswersOfTheLinkWithoutClients) {
  ITzVoiceInternal* link = ITzVoiceInternal::GetInstance();
  TzUserInfoList list;
  wchar_t buffer[64];
  // Not started.
  EXPECT_EQ(ITzVoiceInternal::kNotStarted, link->GetUserList(list));
  EXPECT_EQ(ITzVoiceInternal::kNotStarted, link->GetTicket(1, buffer, 64));
  LinkRunning running;
  ASSERT_TRUE(running.ok());
  // A ticket before any list, a missing buffer, no client at all.
  EXPECT_EQ(ITzVoiceInternal::kNoSuchClient, link->GetTicket(10001, buffer, 64));
  EXPECT_EQ(ITzVoiceInternal::kBadBuffer, link->GetTicket(10001, buffer, 0));
  EXPECT_EQ(ITzVoiceInternal::kBadBuffer, link->GetTicket(10001, nullptr, 64));
  EXPECT_EQ(ITzVoiceInternal::kNoClientWindow, link->GetUserList(list));
  EXPECT_EQ(0u, list.Count());
}

TEST_F(TzLinkTest, TheLinkRunsWhileItHasUsers) {
  ITzVoiceInternal* link = ITzVoiceInternal::GetInstance();
  ASSERT_EQ(ITzVoiceInternal::kDone, link->Init());
  ASSERT_EQ(ITzVoiceInternal::kDone, link->Init());
  HWND window = TzDataProcessor::GetInstance()->GetHwnd();
  ASSERT_TRUE(IsWindow(window));
  // A window object that has its window makes no second one.
  EXPECT_FALSE(TzDataProcessor::GetInstance()->Create(L"", SW_HIDE));
  EXPECT_EQ(window, TzDataProcessor::GetInstance()->GetHwnd());
  EXPECT_EQ(ITzVoiceInternal::kDone, link->Uninit());
  EXPECT_TRUE(IsWindow(window));
  TzUserInfoList list;
  EXPECT_EQ(ITzVoiceInternal::kNoClientWindow, link->GetUserList(list));
  EXPECT_EQ(ITzVoiceInternal::kDone, link->Uninit());
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(nullptr, TzDataProcessor::GetInstance()->GetHwnd());
  EXPECT_EQ(ITzVoiceInternal::kNotStarted, link->GetUserList(list));
  // Started again, it makes a new window.
  ASSERT_EQ(ITzVoiceInternal::kDone, link->Init());
  EXPECT_TRUE(IsWindow(TzDataProcessor::GetInstance()->GetHwnd()));
  link->Uninit();
}

// The hidden window takes nothing but the clients' WM_COPYDATA from
// processes of lower integrity.
TEST_F(TzLinkTest, OnlyTheRepliesAreOpenToOtherProcesses) {
  LinkRunning running;
  ASSERT_TRUE(running.ok());
  EXPECT_EQ(std::vector<UINT>{WM_COPYDATA}, AllowedWindowMessagesForTesting());
}

TEST_F(TzLinkTest, TwoClientsAreListedWithWhatTheyReported) {
  TzClient alice, bob;
  ASSERT_TRUE(alice.Start(ClientArgs(L"kvalice", 10001, 20001, L"\x7231\x4E3D", L"TK-A")));
  // Bob's account reply comes before his user-info reply.
  ASSERT_TRUE(bob.Start(ClientArgs(L"kvbob", 4294967298ull, 20002, L"Bob", L"TK-B", L"--account-first")));
  LinkRunning running;
  ASSERT_TRUE(running.ok());
  TzUserInfoList list;
  ASSERT_EQ(ITzVoiceInternal::kDone, ITzVoiceInternal::GetInstance()->GetUserList(list));
  ASSERT_EQ(2u, list.Count());
  struct Expected {
    const wchar_t* account;
    const wchar_t* nick;
    uint64_t uid, tzid;
    HWND window;
  } expected[] = {{L"kvalice", L"\x7231\x4E3D", 10001, 20001, alice.window()},
                  {L"kvbob", L"Bob", 4294967298ull, 20002, bob.window()}};
  for (const Expected& e : expected) {
    const TzUserInfo* info = FindAccount(list, e.account);
    ASSERT_NE(nullptr, info) << kvtest::Utf8(e.account);
    EXPECT_STREQ(e.nick, info->Nick);
    EXPECT_EQ(e.uid, info->Uid);
    EXPECT_EQ(e.tzid, info->TzId);
    EXPECT_EQ(7, info->Ver);
    EXPECT_EQ(e.window, info->Wnd);
    EXPECT_NE(nullptr, wcsstr(info->ImgPath, L"tz.exe")) << kvtest::Utf8(info->ImgPath);
  }
}

TEST_F(TzLinkTest, LongTextsAreCutAtTheirFields) {
  const std::wstring account(300, L'a'), nick(300, L'n'), path = L"C:\\" + std::wstring(1500, L'p') + L"\\tz.exe";
  TzClient client;
  ASSERT_TRUE(client.Start(ClientArgs(account, 10001, 20001, nick, L"TK", L"--imgpath=" + path)));
  LinkRunning running;
  ASSERT_TRUE(running.ok());
  TzUserInfoList list;
  ASSERT_EQ(ITzVoiceInternal::kDone, ITzVoiceInternal::GetInstance()->GetUserList(list));
  ASSERT_EQ(1u, list.Count());
  const TzUserInfo& info = list.Items()[0];
  EXPECT_EQ(path.substr(0, 1023), std::wstring(info.ImgPath));
  EXPECT_EQ(account.substr(0, 255), std::wstring(info.Account));
  EXPECT_EQ(nick.substr(0, 255), std::wstring(info.Nick));
  EXPECT_EQ(20001u, info.TzId);
  EXPECT_EQ(10001u, info.Uid);
  EXPECT_EQ(client.window(), info.Wnd);
}

// How single replies are read: a last line without a line feed is not
// read, a client without an account id is left out, and the account reply
// may come first.
TEST_F(TzLinkTest, RepliesAreReadLineByLine) {
  struct Case {
    const wchar_t* name;
    uint64_t tzid;
    const wchar_t* more;
    uint32_t listed;
    int32_t ver;
  } cases[] = {
      {L"unterminated last line", 20001, L"--ver-unterminated", 1, 0},
      {L"no account id", 0, L"", 0, 0},
      {L"account first", 20001, L"--account-first", 1, 7},
  };
  LinkRunning running;
  ASSERT_TRUE(running.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(kvtest::Utf8(c.name));
    TzClient client;
    ASSERT_TRUE(client.Start(ClientArgs(L"kvalice", 10001, c.tzid, L"A", L"TK", c.more)));
    TzUserInfoList list;
    ASSERT_EQ(ITzVoiceInternal::kDone, ITzVoiceInternal::GetInstance()->GetUserList(list));
    ASSERT_EQ(c.listed, list.Count());
    if (c.listed) {
      EXPECT_EQ(c.ver, list.Items()[0].Ver);
      EXPECT_STREQ(L"kvalice", list.Items()[0].Account);
    }
    client.Quit();
  }
}

// A client that never answers: the fetch ends after its time limit and the
// list is left as it was.
TEST_F(TzLinkTest, ASilentClientEndsTheFetchAfterItsLimit) {
  TzClient silent;
  ASSERT_TRUE(silent.Start(ClientArgs(L"kvsilent", 5, 6, L"S", L"TK", L"--silent")));
  LinkRunning running;
  ASSERT_TRUE(running.ok());
  TzUserInfoList list;
  list.Resize(1);
  wcscpy(list.Items()[0].Account, L"kept");
  EXPECT_EQ(ITzVoiceInternal::kTimedOut, ITzVoiceInternal::GetInstance()->GetUserList(list));
  ASSERT_EQ(1u, list.Count());
  EXPECT_STREQ(L"kept", list.Items()[0].Account);
}

// Replies from a process that is not tz.exe, and a ticket reply without a
// ticket line while a ticket is being asked for, are refused: nothing in
// the store changes, no ticket event is set, and each refusal is logged
// without its content.
TEST_F(TzLinkTest, RepliesFromAnotherProgramChangeNothing) {
  TzClient alice, quiet;
  ASSERT_TRUE(alice.Start(ClientArgs(L"kvalice", 10001, 20001, L"A", L"TK-A")));
  ASSERT_TRUE(quiet.Start(ClientArgs(L"kvquiet", 10002, 20002, L"Q", L"TK-Q", L"--no-ticket")));
  LinkRunning running;
  ASSERT_TRUE(running.ok());
  TzUserInfoList list;
  ASSERT_EQ(ITzVoiceInternal::kDone, ITzVoiceInternal::GetInstance()->GetUserList(list));
  ASSERT_EQ(2u, list.Count());
  TzDataProcessor* processor = TzDataProcessor::GetInstance();
  processor->RequestTicketByAccount(L"kvquiet");  // outstanding: the client keeps still

  kvtest::ChildProcess foreign;
  wchar_t hall[32];
  swprintf(hall, 32, L"%lx", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(processor->GetHwnd())));
  ASSERT_TRUE(kvtest::StartTestChild(foreign, L"ForeignReplies", hall));
  DWORD taken = 99;
  ASSERT_TRUE(foreign.Wait(30000, &taken));
  EXPECT_EQ(0u, taken);

  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(processor->TicketDoneEvent(), 300));
  EXPECT_EQ(L"", TzUserStore::GetInstance()->GetTicket());
  const std::vector<TzUserRecord> records = TzUserStore::GetInstance()->Records();
  ASSERT_EQ(2u, records.size());
  for (const TzUserRecord& r : records) EXPECT_NE(L"evil", r.Account);
  const std::string log = LogText();
  EXPECT_TRUE(kvtest::Contains(log, "a user-info reply naming a window of no voice client was refused")) << log;
  EXPECT_TRUE(kvtest::Contains(log, "a ticket reply without a ticket line was refused")) << log;
  EXPECT_FALSE(kvtest::Contains(log, "evil"));
  EXPECT_FALSE(kvtest::Contains(log, "NOTICKET"));
  // The other program's window is of the clients' class but never asked.
  ASSERT_EQ(ITzVoiceInternal::kDone, ITzVoiceInternal::GetInstance()->GetUserList(list));
  EXPECT_EQ(2u, list.Count());
}

// The client's own ticket message: the reply completes the request once; a
// second reply nobody asked for is refused.
TEST_F(TzLinkTest, ADirectTicketRequestIsAnsweredOnce) {
  const std::wstring side_log = root_.Sub(L"side.log");
  SetEnvironmentVariableW(L"KV_SIDE_LOG", side_log.c_str());
  TzClient alice;
  ASSERT_TRUE(alice.Start(ClientArgs(L"kvalice", 10001, 20001, L"A", L"TK-DIRECT")));
  LinkRunning running;
  ASSERT_TRUE(running.ok());
  TzUserInfoList list;
  ASSERT_EQ(ITzVoiceInternal::kDone, ITzVoiceInternal::GetInstance()->GetUserList(list));
  TzDataProcessor* processor = TzDataProcessor::GetInstance();
  processor->RequestTicketByAccount(L"kvnobody");
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(processor->TicketFailedEvent(), 5000));
  processor->RequestTicketByAccount(L"kvalice");
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(processor->TicketDoneEvent(), 10000));
  EXPECT_EQ(L"TK-DIRECT", TzUserStore::GetInstance()->GetTicket());
  // The same reply again, unasked.
  const std::wstring text = L"TICKET:TK-LATE\n";
  COPYDATASTRUCT data = {0x82BD, static_cast<DWORD>(text.size() * 2), const_cast<wchar_t*>(text.data())};
  EXPECT_EQ(0, SendMessageW(processor->GetHwnd(), WM_COPYDATA, 0x1404, reinterpret_cast<LPARAM>(&data)));
  EXPECT_EQ(L"TK-DIRECT", TzUserStore::GetInstance()->GetTicket());
  EXPECT_TRUE(kvtest::Contains(LogText(), "a ticket reply that nobody asked for was refused"));
  EXPECT_FALSE(kvtest::Contains(LogText(), "TK-"));
  // What the client received, its ticket masked.
  alice.Quit();
  SetEnvironmentVariableW(L"KV_SIDE_LOG", nullptr);
  const std::string received = kvtest::ReadFileBytes(side_log);
  for (const char* line : {"tz\tstarted --account=kvalice", "--ticket=***", "tz\treceived TZ_RUN_GET_USER_INFO\n",
                           "tz\treceived 0x3900\n", "tz\treceived 0x82BD\n"}) {
    EXPECT_TRUE(kvtest::Contains(received, line)) << line << " in " << received;
  }
  EXPECT_FALSE(kvtest::Contains(received, "TK-DIRECT"));
}

TEST_F(TzLinkTest, ModulesOfTheProcessFindThePublishedObject) {
  ITzVoiceInternal* first = ITzVoiceInternal::GetInstance();
  EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(first)), ReadRecord(GetCurrentProcessId()));
  ITzVoiceInternal::ForgetInstanceForTesting();  // as a module that looks it up
  EXPECT_EQ(first, ITzVoiceInternal::GetInstance());
}

// Another process makes the record first, naming an address of its choice:
// the module keeps to its own object and publishes that.
TEST_F(TzLinkTest, ARecordPlantedByAnotherProcessIsNotUsed) {
  ITzVoiceInternal::ForgetInstanceForTesting();
  const std::wstring ready = L"Local\\kvtest-planted-" + std::to_wstring(GetCurrentProcessId());
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, ready.c_str());
  ASSERT_NE(nullptr, event);
  kvtest::ChildProcess planter;
  ASSERT_TRUE(kvtest::StartTestChild(planter, L"PlantInstanceRecord",
                                     std::to_wstring(GetCurrentProcessId()) + L" 12345678 " + ready));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 30000));
  CloseHandle(event);
  ASSERT_EQ(0x12345678u, ReadRecord(GetCurrentProcessId()));

  ITzVoiceInternal* link = ITzVoiceInternal::GetInstance();
  EXPECT_NE(reinterpret_cast<ITzVoiceInternal*>(0x12345678), link);
  TzUserInfoList list;
  EXPECT_EQ(ITzVoiceInternal::kNotStarted, link->GetUserList(list));  // a real object answers
  EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(link)), ReadRecord(GetCurrentProcessId()));
  EXPECT_TRUE(kvtest::Contains(LogText(), "the published instance record names no object of this module"));
}

// The tickets through the account SDK's helper (vrn.dll), against the
// account service that issued them.
class TzTicketTest : public logintest::VrnApiTest {};

TEST_F(TzTicketTest, ATicketComesBackForOneOfTwoClients) {
  const std::string issued = kvtest::IssueTicket(port_, "kvalice", "Alice#Pass1");
  ASSERT_FALSE(issued.empty());
  const std::wstring ticket(issued.begin(), issued.end());
  TzClient alice, bob;
  ASSERT_TRUE(alice.Start(ClientArgs(L"kvalice", 10001, 20001, L"A", ticket)));
  ASSERT_TRUE(bob.Start(ClientArgs(L"kvbob", 10002, 20002, L"Bob", L"", L"--no-ticket")));
  LinkRunning running;
  ASSERT_TRUE(running.ok());
  ITzVoiceInternal* link = ITzVoiceInternal::GetInstance();
  TzUserInfoList list;
  ASSERT_EQ(ITzVoiceInternal::kDone, link->GetUserList(list));
  ASSERT_EQ(2u, list.Count());

  wchar_t buffer[512];
  ASSERT_EQ(ITzVoiceInternal::kDone, link->GetTicket(10001, buffer, 512));
  EXPECT_EQ(ticket, buffer);
  // It is the service's ticket: it logs the account in.
  ASSERT_TRUE(Connect());
  ILoginVrnResult* login = api_.ticketLoginVrn(L"kvalice", buffer, logintest::kClientGuid, 5000);
  ASSERT_NE(nullptr, login);
  EXPECT_EQ(0, login->GetResultCode());
  // A buffer too small for it gets no cut ticket.
  EXPECT_EQ(ITzVoiceInternal::kBadBuffer, link->GetTicket(10001, buffer, static_cast<int>(ticket.size())));
  EXPECT_STREQ(L"", buffer);
  // A uid that is not listed.
  EXPECT_EQ(ITzVoiceInternal::kNoSuchClient, link->GetTicket(777, buffer, 512));
  // A client that never hands out a ticket: the helper's bounded wait ends
  // the request (shortened here), and no ticket comes.
  CTzHelperWraper::SetWaitLimitsForTesting(1500, 0);
  EXPECT_EQ(ITzVoiceInternal::kTimedOut, link->GetTicket(10002, buffer, 512));
  CTzHelperWraper::SetWaitLimitsForTesting(0, 0);
  EXPECT_STREQ(L"", buffer);
  EXPECT_FALSE(kvtest::Contains(WrittenText(), issued));
}

}  // namespace
