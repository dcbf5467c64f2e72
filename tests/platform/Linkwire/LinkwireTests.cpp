/*
 * Exercises Linkwire, a message link between processes over loopback TCP, with real sockets and
 * child processes. A server is opened with Connect(1, callback, 0) and reports its port through
 * GetId; a client reaches it with Connect(2, nullptr, port). Each side accepts only processes it
 * was given through AllowProcess. Messages arrive on a receive thread, so tests wait on the Inbox
 * before they look at it. Where a test needs bytes or claims that a regular client would not send,
 * it speaks the handshake itself over a raw socket, and the log shows why a peer was turned away.
 */
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <set>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Linkwire.h"
#include "LinkwireInbox.h"
#include "TempDataRoot.h"
#include "TestChild.h"
#include "TestLogFile.h"
#include "gtest/gtest.h"

namespace {

using linkwiretest::Inbox;

// Reading memory is among the rights because the server checks a peer's proof in the memory of
// that peer; SYNCHRONIZE permits waiting for the process to end.
constexpr DWORD kPeerAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE;

// Owns one endpoint and frees it at the end of the scope, also when an ASSERT leaves the test
// early. Declare it after its Inbox, so that it goes first and the callback object outlives it. It
// must not be copied, as both copies would free the same endpoint.
struct Link {
  Link() : link(CreateLinkwire()) {}
  ~Link() { FreeLinkwire(link); }
  ILinkwire* operator->() { return link; }
  ILinkwire* link;
};

// A child that allows its parent, connects to the parent's endpoint of the
// id in its arguments and sends two messages.
KV_TEST_CHILD(LinkwireSender) {
  // The arguments are the server's port and the parent's process id. Each exit code names the step
  // that failed: 10 the arguments, 11 allowing the parent, 12 connecting, 13 sending. The parent's
  // table relies on 12 for the refused child.
  const std::wstring& args = kvtest::GetChildArgs();
  int port = 0;
  DWORD parent = 0;
  if (swscanf(args.c_str(), L"%d %lu", &port, &parent) != 2) return 10;
  HANDLE process = OpenProcess(kPeerAccess, FALSE, parent);
  Link client;
  if (!client->AllowProcess(process)) return 11;
  if (!client->Connect(2, nullptr, port)) return 12;
  // The empty message counts as a message, which is why the parent expects two.
  if (!client->Send("from child", 10) || !client->Send("", 0)) return 13;
  Sleep(500);  // let the server read before the connection goes
  return 0;
}

// A child that only listens until it is killed.
KV_TEST_CHILD(LinkwireListener) {
  const std::wstring& args = kvtest::GetChildArgs();
  // Only the first blank separates the process id from the path, so the path may contain blanks
  // itself.
  const size_t blank = args.find(L' ');
  if (blank == std::wstring::npos) return 9;
  const DWORD parent = wcstoul(args.c_str(), nullptr, 10);
  const std::wstring path = args.substr(blank + 1);
  // Static, so that it outlives the server that calls it, whichever way this function is left.
  static Inbox inbox;
  Link server;
  server->AllowProcess(OpenProcess(kPeerAccess, FALSE, parent));
  if (!server->Connect(1, &inbox, 0)) return 10;
  std::string id = std::to_string(server->GetId());
  // The share mode 0 keeps the parent from opening the file until the handle is closed, so it
  // can't read half an id.
  HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(out, id.data(), static_cast<DWORD>(id.size()), &written, nullptr);
  CloseHandle(out);
  // The parent kills this process when it is done. The limit ends it anyway if the parent goes
  // first.
  Sleep(60000);
  return 0;
}

// A raw loopback connection to a server of this process's tests.
SOCKET RawConnect(int port) {
  // WSAStartup must have been called before, and the caller closes the socket it gets.
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<u_short>(port));
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  // With this limit a server that stays silent makes recv fail after 10 s, where the test would
  // otherwise hang.
  DWORD timeout = 10000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
  return s;
}

// The client's half of the handshake naming pid, with the proof shown in
// this process's memory. The answer of the server's last step: 1 accepted,
// 0 closed (refused), -1 other.
int RawHandshake(SOCKET s, DWORD pid) {
  // The hello has 24 bytes: the 4 of its mark, 4 for the process id and 16 filler bytes.
  std::string hello = "LWH1";
  hello.append(reinterpret_cast<const char*>(&pid), 4);
  hello.append(16, 'n');
  if (send(s, hello.data(), static_cast<int>(hello.size()), 0) != 24) return -1;
  char challenge[32];
  // A close with data unread may come as a reset.
  const auto closed = [](int r) { return r == 0 || (r < 0 && WSAGetLastError() == WSAECONNRESET); };
  // TCP may deliver the challenge in pieces, so MSG_WAITALL waits for all 32 bytes. A close at
  // this point means that the server refused on the hello alone.
  int r = recv(s, challenge, 32, MSG_WAITALL);
  if (closed(r)) return 0;
  if (r != 32) return -1;
  // The server reads the proof from this memory after the response is sent, so the buffer is
  // static and not on a stack frame. Only the second half of the challenge, 16 bytes, is shown
  // there.
  static char shown[16];
  memcpy(shown, challenge + 16, 16);
  std::string response = "LWR1";
  // The address is widened to 8 bytes, so a 32-bit build sends the same 12 byte response as a
  // 64-bit one: 4 for the mark and 8 for the address.
  const unsigned long long at = reinterpret_cast<UINT_PTR>(shown);
  response.append(reinterpret_cast<const char*>(&at), 8);
  if (send(s, response.data(), static_cast<int>(response.size()), 0) != 12) return -1;
  char ok[4];
  r = recv(s, ok, 4, MSG_WAITALL);
  if (closed(r)) return 0;
  return r == 4 && memcmp(ok, "LWOK", 4) == 0 ? 1 : -1;
}

// The order of the members matters: the log file is set up with the temporary folder, so root_ has
// to be built first and is destroyed last.
class LinkwireTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so no test searches a log that was
  // never opened.
  void SetUp() override { ASSERT_TRUE(log_.ok()); }
  std::string LogText() { return log_.Text(); }
  kvtest::TempDataRoot root_;
  kvtest::TestLogFile log_{root_};
};

TEST_F(LinkwireTest, MessagesArriveWholeAndInOrderWithTheirLengths) {
  Inbox inbox;
  Link server, client;
  EXPECT_EQ(server->GetId(), 0);
  EXPECT_FALSE(server->IsConnected());
  ASSERT_TRUE(server->AllowProcess(GetCurrentProcess()));
  ASSERT_TRUE(client->AllowProcess(GetCurrentProcess()));
  ASSERT_TRUE(server->Connect(1, &inbox, 0));
  EXPECT_TRUE(server->IsConnected());
  EXPECT_FALSE(server->Connect(1, &inbox, 0)) << "already open";
  ASSERT_GT(server->GetId(), 0);
  EXPECT_FALSE(client->Send("x", 1)) << "not connected";
  ASSERT_TRUE(client->Connect(2, nullptr, server->GetId()));
  EXPECT_TRUE(client->IsConnected());
  EXPECT_EQ(client->GetId(), 0);

  // 300000 bytes don't fit into one TCP segment, so the receiver has to put the message together
  // again. Since 7 and 256 have no common factor, i * 7 runs through all 256 byte values before it
  // repeats, and a lost or shifted byte shows.
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  // The empty text and the one with a zero byte in the middle only arrive intact if the length is
  // carried along and not taken from a terminator.
  const std::vector<std::string> sent = {"{\"message_id\":1}", "", std::string("a\0b", 3), big};
  for (const std::string& m : sent) EXPECT_TRUE(client->Send(m.data(), static_cast<int>(m.size())));
  ASSERT_TRUE(inbox.WaitFor(sent.size(), 10000));
  EXPECT_EQ(inbox.Messages(), sent);

  // One byte over the limit is refused on the sending side, and so is a null pointer with a
  // length. Neither counts as a refusal; that counter is for peers.
  std::string too_long(kLinkwireMaxMessage + 1, 'x');
  EXPECT_FALSE(client->Send(too_long.data(), static_cast<int>(too_long.size())));
  EXPECT_FALSE(client->Send(nullptr, 3));
  EXPECT_EQ(server->GetRefusalCount(), 0);
  EXPECT_EQ(client->GetRefusalCount(), 0);
}

TEST_F(LinkwireTest, ServerTakesMessagesOnlyFromAllowedProcesses) {
  struct Row {
    bool allow_child;
    DWORD allow_after_ms;  // a program may report before its starter allows it
    size_t delivered;
    int refusals;
    DWORD child_exit;  // 12: its connect failed
  };
  // The child is allowed at once, 600 ms after its start, or not at all. The second row requires
  // the server to give an unknown process some time before it refuses. In the third the refusal
  // reaches the child as a failed connect, exit code 12.
  for (const Row& row : {Row{true, 0, 2, 0, 0}, Row{true, 600, 2, 0, 0}, Row{false, 0, 0, 1, 12}}) {
    Inbox inbox;
    Link server;
    kvtest::ChildProcess child;
    ASSERT_TRUE(server->Connect(1, &inbox, 0));
    ASSERT_TRUE(kvtest::StartTestChild(child, L"LinkwireSender",
                                       std::to_wstring(server->GetId()) + L" " +
                                           std::to_wstring(GetCurrentProcessId())));
    if (row.allow_child) {
      Sleep(row.allow_after_ms);
      HANDLE h = OpenProcess(kPeerAccess, FALSE, child.pid());
      ASSERT_TRUE(server->AllowProcess(h));
      // The handle is closed before the messages are checked, so the permission has to last
      // without it.
      CloseHandle(h);
    }
    // 99 is none of the child's exit codes, so a code that was never filled in can't pass for a
    // result.
    DWORD code = 99;
    ASSERT_TRUE(child.Wait(20000, &code));
    EXPECT_EQ(code, row.child_exit);
    if (row.delivered > 0) {
      EXPECT_TRUE(inbox.WaitFor(row.delivered, 15000));
    }
    EXPECT_EQ(inbox.Messages().size(), row.delivered) << "allowed " << row.allow_child;
    EXPECT_EQ(server->GetRefusalCount(), row.refusals);
    if (row.refusals > 0) {
      std::string log = LogText();
      EXPECT_NE(log.find("process " + std::to_string(child.pid())), std::string::npos) << log;
      EXPECT_NE(log.find("refused"),
                std::string::npos)
          << log;
      EXPECT_EQ(log.find("from child"), std::string::npos) << "no content in the log";
    }
  }
}

TEST_F(LinkwireTest, ClientConnectsOnlyToAListenerOfAnAllowedProcess) {
  std::wstring id_file = root_.Sub(L"listener.id");
  kvtest::ChildProcess child;
  ASSERT_TRUE(kvtest::StartTestChild(child, L"LinkwireListener",
                                     std::to_wstring(GetCurrentProcessId()) + L" " + id_file));
  std::string id;
  // The child needs time to start and open its endpoint; 200 tries of 50 ms allow it about 10 s.
  for (int i = 0; i < 200 && id.empty(); ++i) {
    Sleep(50);
    id = kvtest::ReadFileBytes(id_file);
  }
  ASSERT_FALSE(id.empty());
  const int port = std::stoi(id);

  Link client;
  EXPECT_FALSE(client->Connect(2, nullptr, port)) << "nobody allowed";
  ASSERT_TRUE(client->AllowProcess(GetCurrentProcess()));
  EXPECT_FALSE(client->Connect(2, nullptr, port)) << "the listener is another process";
  // Both failed attempts count, the one with nobody allowed and the one where only this process
  // was.
  EXPECT_EQ(client->GetRefusalCount(), 2);
  HANDLE h = OpenProcess(kPeerAccess, FALSE, child.pid());
  ASSERT_TRUE(client->AllowProcess(h));
  CloseHandle(h);
  EXPECT_TRUE(client->Connect(2, nullptr, port));
  EXPECT_FALSE(client->Connect(2, nullptr, 0)) << "already connected";
  client->Close();
  EXPECT_FALSE(client->IsConnected());
  // The same call failed above because the client was connected. After Close that reason is gone,
  // and it must fail for the id 0 itself.
  EXPECT_FALSE(client->Connect(2, nullptr, 0)) << "no such endpoint id";
  child.Kill();
  EXPECT_NE(LogText().find("[linkwire] endpoint " + id + " belongs to process"), std::string::npos);
}

TEST_F(LinkwireTest, AnAnnouncedOversizedMessageClosesTheConnection) {
  Inbox inbox;
  Link server;
  ASSERT_TRUE(server->AllowProcess(GetCurrentProcess()));
  ASSERT_TRUE(server->Connect(1, &inbox, 0));
  WSADATA wsa;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  SOCKET s = RawConnect(server->GetId());
  ASSERT_NE(s, INVALID_SOCKET);
  // The handshake has to succeed first, so that the next four bytes are taken as the length of a
  // message.
  ASSERT_EQ(RawHandshake(s, GetCurrentProcessId()), 1);
  // Read as a little-endian number this is 0x7fffffff or 2147483647, the largest positive int. It
  // is refused for its size and not for being negative.
  const char header[4] = {'\xff', '\xff', '\xff', '\x7f'};
  ASSERT_EQ(send(s, header, 4, 0), 4);
  char c;
  // Only an orderly close makes recv return 0; a timeout or a reset would give -1.
  EXPECT_EQ(recv(s, &c, 1, 0), 0) << "the server closed the connection";
  closesocket(s);
  WSACleanup();
  EXPECT_TRUE(inbox.Messages().empty());
  EXPECT_NE(LogText().find("bytes announced on endpoint"), std::string::npos);
}

TEST_F(LinkwireTest, CloseInsideTheCallbackAndReopen) {
  Inbox inbox;
  Link server, client;
  ASSERT_TRUE(server->AllowProcess(GetCurrentProcess()));
  ASSERT_TRUE(client->AllowProcess(GetCurrentProcess()));
  // The Inbox now calls Close on the receive thread itself. A Close that waited for that thread to
  // end would wait for itself forever.
  inbox.close_on_recv_ = server.link;
  ASSERT_TRUE(server->Connect(1, &inbox, 0));
  ASSERT_TRUE(client->Connect(2, nullptr, server->GetId()));
  ASSERT_TRUE(client->Send("one", 3));
  ASSERT_TRUE(inbox.WaitFor(1, 10000));
  // Cleared before the server opens again, or the second message would close it too.
  inbox.close_on_recv_ = nullptr;
  // OnRecv holds the Inbox's mutex until Close has returned, and WaitFor needs that mutex to see
  // the message. So the close is complete by now, and this check can't run ahead of it.
  EXPECT_FALSE(server->IsConnected());
  ASSERT_TRUE(server->Connect(1, &inbox, 0)) << "open again after a close from its own thread";
  // The client has not closed its old connection and could not connect again without this. The
  // server's id is asked for anew, as reopening may give it another.
  client->Close();
  ASSERT_TRUE(client->Connect(2, nullptr, server->GetId()));
  ASSERT_TRUE(client->Send("two", 3));
  ASSERT_TRUE(inbox.WaitFor(2, 10000));
  EXPECT_EQ(inbox.Messages().back(), "two");
}

// A callback that holds the receive thread until it is let go.
class StuckInbox : public ILinkwireCallBack {
 public:
  // Both events are manual-reset, so one SetEvent on release_ lets go the callback and the
  // watchdog, and later waits pass at once.
  StuckInbox() : entered_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~StuckInbox() {
    CloseHandle(entered_);
    CloseHandle(release_);
  }
  void OnRecv(const char*, int) override {
    // Counted before the wait, so a second call would show even if it got stuck as well.
    ++calls_;
    SetEvent(entered_);
    WaitForSingleObject(release_, 60000);
  }
  HANDLE entered_, release_;
  std::atomic<int> calls_{0};
};

TEST_F(LinkwireTest, CloseGivesUpOnAStuckCallbackAfterTenSecondsAndTheThreadEndsLater) {
  StuckInbox stuck;
  // Taken before any link exists, so that the loop at the end can tell when the last thread of
  // this test is gone.
  const std::set<DWORD> before = kvtest::ThreadsOfThisProcess();
  // A plain pointer and not a Link, because the test frees the server itself while the receive
  // thread is still in the callback.
  ILinkwire* server = CreateLinkwire();
  {
    Link client;
    ASSERT_TRUE(server->AllowProcess(GetCurrentProcess()));
    ASSERT_TRUE(client->AllowProcess(GetCurrentProcess()));
    ASSERT_TRUE(server->Connect(1, &stuck, 0));
    ASSERT_TRUE(client->Connect(2, nullptr, server->GetId()));
    ASSERT_TRUE(client->Send("one", 3));
    // The second message lies behind the stuck one and must never be delivered, which the count of
    // one call at the end confirms.
    ASSERT_TRUE(client->Send("two", 3));
    // Close may only be timed once the callback is really being held; before that it could return
    // quickly.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stuck.entered_, 10000));
    // Were Close to wait for the callback, the test lets it go after 40 s.
    std::thread watchdog([&] {
      WaitForSingleObject(stuck.release_, 40000);
      SetEvent(stuck.release_);
    });
    const DWORD start = GetTickCount();
    server->Close();
    const DWORD took = GetTickCount() - start;
    // The lower bound leaves a second for the coarse tick count. The upper one lies below the
    // watchdog's 40 s, so a Close that waited for the callback would fail here.
    EXPECT_GE(took, 9000u);
    EXPECT_LT(took, 30000u) << "Close waited for the stuck callback";
    EXPECT_FALSE(server->IsConnected());
    EXPECT_FALSE(server->Connect(1, &stuck, 0)) << "the old receive thread still runs";
    EXPECT_NE(std::string::npos, LogText().find("did not end in 10 s"));
    // The object may go while its thread still runs.
    FreeLinkwire(server);
    // The event has to be set before the join, as the watchdog waits for it too and would
    // otherwise use up the rest of its 40 s.
    SetEvent(stuck.release_);
    watchdog.join();
  }
  // Let go, the thread ends without calling back again.
  bool ended = false;
  // The client and the watchdog ended with the block above, so equal sets mean that the receive
  // thread is gone too. The unsigned difference stays right when the tick count wraps around.
  for (DWORD start = GetTickCount(); !ended && GetTickCount() - start < 10000; Sleep(50)) {
    ended = kvtest::ThreadsOfThisProcess() == before;
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(1, stuck.calls_.load());
}

// A process that names an allowed peer's pid can't show that peer's proof:
// the server reads the proof in the named process's memory.
TEST_F(LinkwireTest, AConnectionNamingAnotherAllowedProcessIsRefused) {
  // The listener serves only as a second live process with an id of its own; nobody connects to
  // its endpoint or reads its file.
  kvtest::ChildProcess child;
  ASSERT_TRUE(kvtest::StartTestChild(child, L"LinkwireListener",
                                     std::to_wstring(GetCurrentProcessId()) + L" " + root_.Sub(L"unused.id")));
  Inbox inbox;
  Link server;
  HANDLE h = OpenProcess(kPeerAccess, FALSE, child.pid());
  // Only the child is allowed and not this process, so the connection below could get in by the
  // child's id alone.
  ASSERT_TRUE(server->AllowProcess(h));
  CloseHandle(h);
  ASSERT_TRUE(server->Connect(1, &inbox, 0));
  WSADATA wsa;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  SOCKET s = RawConnect(server->GetId());
  ASSERT_NE(s, INVALID_SOCKET);
  // Refused either at once (the system's table names this process as the
  // owner) or after the challenge (the proof is not in the child's memory).
  EXPECT_EQ(RawHandshake(s, child.pid()), 0);
  closesocket(s);
  WSACleanup();
  child.Kill();
  EXPECT_TRUE(inbox.Messages().empty());
  // There was one connection, so there is one refusal, whichever of the two steps turned it away.
  EXPECT_EQ(server->GetRefusalCount(), 1);
  EXPECT_NE(LogText().find("refused"), std::string::npos);
}

}  // namespace
