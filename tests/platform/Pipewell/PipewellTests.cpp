/*
 * Runs both ends of the pipe channel inside one process. The fixture opens a listening channel
 * under a fresh name and registers Collect, which records what arrives in the Inbox that g_inbox
 * points to. The tests then send through client connections, or write raw bytes to the pipe, and
 * wait on the Inbox's counters because delivery happens apart from the sending call. g_inbox has
 * to be set before the listener is added and may be cleared only after the listener is removed.
 * Several tests also compare the process's threads before and after a shut-down to show that the
 * channel's thread has ended.
 */
#include <windows.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "PipeSecurity.h"
#include "Pipewell.h"
#include "gtest/gtest.h"

namespace {

// What a listener got, for one test at a time.
struct Inbox {
  // Guards messages and numbers. The two counters are atomic so that a test can poll them without
  // taking the lock.
  std::mutex lock;
  std::vector<std::string> messages;
  std::vector<int> numbers;
  std::atomic<int> calls{0};
  // Raised on entry, while calls is raised near the end; entered above calls means that a callback
  // is running right now.
  std::atomic<int> entered{0};
  // This field and remove_self are plain values, so a test sets them only while no callback can be
  // running.
  DWORD delay_ms = 0;
  bool remove_self = false;
};
// Collect receives no context argument, so it finds the current test's Inbox through this pointer.
Inbox* g_inbox = nullptr;

bool Collect(IPC_HANDLE, int number, const char* data, unsigned int size) {
  ++g_inbox->entered;
  if (g_inbox->delay_ms) Sleep(g_inbox->delay_ms);
  {
    std::lock_guard<std::mutex> hold(g_inbox->lock);
    // Built from pointer and size, so a message keeps its embedded NUL bytes and may be empty.
    g_inbox->messages.emplace_back(data, size);
    g_inbox->numbers.push_back(number);
  }
  // Counted after the message is stored: whoever sees calls reach n finds at least n messages in
  // the Inbox.
  ++g_inbox->calls;
  if (g_inbox->remove_self) {
    // Removal normally waits for a running call to return. Here that call is this one, so waiting
    // for it would never end.
    EXPECT_EQ(0, IPC_RemoveListener(&Collect, g_inbox));
  }
  return true;
}

// Polls every 10 ms and returns true for n calls or more, so a test that needs an exact count must
// check it separately. The last look catches a call that came in during the final sleep.
bool WaitCalls(int n, DWORD ms) {
  for (DWORD waited = 0; waited < ms; waited += 10) {
    if (g_inbox->calls >= n) return true;
    Sleep(10);
  }
  return g_inbox->calls >= n;
}

// The process id keeps test programs running side by side apart, and the counter separates the
// tests within one of them.
std::string Unique(const char* tag) {
  static int counter = 0;
  return std::string(tag) + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

// Opens a connection of its own for one message. IPC_Send takes no handle: it uses the connection
// made on the calling thread. A true result does not mean that the listener has run yet.
bool SendOne(const std::string& channel, const std::string& bytes) {
  IPC_HANDLE h = IPC_Connect(2, channel.c_str());
  if (!h) return false;
  bool ok = IPC_Send(10000, bytes.data(), static_cast<unsigned int>(bytes.size()));
  IPC_ShutDown(h);
  return ok;
}

class PipewellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_inbox = &inbox_;
    name_ = Unique("pw-test-");
    channel_ = IPC_Connect(1, name_.c_str());
    ASSERT_NE(nullptr, channel_);
    ASSERT_EQ(0, IPC_AddListener(channel_, &Collect, &inbox_));
  }
  void TearDown() override {
    // The order matters: once the removal returns, no call of Collect is running, so inbox_ and
    // g_inbox can go. Tests that shut the channel down themselves set channel_ to null so that it
    // is not shut down twice here.
    IPC_RemoveListener(&Collect, &inbox_);
    if (channel_) IPC_ShutDown(channel_);
    g_inbox = nullptr;
  }

  Inbox inbox_;
  std::string name_;
  IPC_HANDLE channel_ = nullptr;
};

TEST_F(PipewellTest, MessagesArriveWholeInOrderWithTheirNumbers) {
  // The text has 16 characters and the explicit NUL makes 17; without the length the string would
  // end before the NUL.
  const std::string with_nul("{\"message_id\":1}\0", 17);
  const std::vector<std::string> sent = {with_nul, "", std::string(70000, 'x'), "last"};
  for (const std::string& m : sent) ASSERT_TRUE(SendOne(name_, m));
  // Several messages on one connection as well.
  IPC_HANDLE h = IPC_Connect(2, name_.c_str());
  ASSERT_NE(nullptr, h);
  EXPECT_TRUE(IPC_Send(10000, "a", 1));
  EXPECT_TRUE(IPC_Send(10000, "b", 1));
  EXPECT_TRUE(IPC_ShutDown(h));
  ASSERT_TRUE(WaitCalls(6, 10000));
  std::lock_guard<std::mutex> hold(inbox_.lock);
  ASSERT_EQ(6u, inbox_.messages.size());
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i], inbox_.messages[i]) << i;
  EXPECT_EQ("a", inbox_.messages[4]);
  EXPECT_EQ("b", inbox_.messages[5]);
  // Numbering belongs to the channel and not to a connection: four connections with one message
  // each and one with two give 1 to 6.
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6}), inbox_.numbers);
}

TEST_F(PipewellTest, ThePipeGrantsTheUserAloneAndItsThreadEndsAtShutDown) {
  const std::wstring path = L"\\\\.\\pipe\\" + std::wstring(name_.begin(), name_.end());
  EXPECT_EQ("", kvtest::PipeGrantsOnlyThisUser(path));

  // The client that only looked at the pipe went without a message; the
  // next one is served.
  ASSERT_TRUE(SendOne(name_, "after"));
  ASSERT_TRUE(WaitCalls(1, 10000));

  // Taken while the channel is still served. There is no wait after IPC_ShutDown, so its thread
  // must be gone by the time that call returns.
  const std::set<DWORD> with_channel = kvtest::ThreadsOfThisProcess();
  EXPECT_TRUE(IPC_ShutDown(channel_));
  channel_ = nullptr;
  const std::set<DWORD> after = kvtest::ThreadsOfThisProcess();
  EXPECT_EQ(with_channel.size() - 1, after.size());
  EXPECT_EQ(nullptr, IPC_Connect(2, name_.c_str())) << "nobody listens any more";
}

TEST_F(PipewellTest, BrokenClientsAreDroppedAndTheNextIsServed) {
  const std::wstring path = L"\\\\.\\pipe\\" + std::wstring(name_.begin(), name_.end());
  struct Row {
    const char* what;
    std::string bytes;
  };
  // On the wire a message is a four-byte length, low byte first, then its bytes. The rows announce
  // 0x7FFFFFFF bytes, announce 16 but deliver 3, and stop after two bytes of the length.
  const Row rows[] = {
      {"an announced length past the limit", std::string("\xff\xff\xff\x7f", 4) + "abc"},
      {"a message cut short", std::string("\x10\x00\x00\x00", 4) + "abc"},
      {"half a length", std::string("\x10\x00", 2)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HANDLE raw = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // The pipe may still be busy with the previous client or not yet be open for the next one,
    // hence the repeated attempts.
    for (int i = 0; i < 100 && raw == INVALID_HANDLE_VALUE; ++i) {
      WaitNamedPipeW(path.c_str(), 100);
      raw = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ASSERT_NE(INVALID_HANDLE_VALUE, raw);
    DWORD written = 0;
    WriteFile(raw, row.bytes.data(), static_cast<DWORD>(row.bytes.size()), &written, nullptr);
    CloseHandle(raw);
  }
  ASSERT_TRUE(SendOne(name_, "good"));
  ASSERT_TRUE(WaitCalls(1, 10000));
  // Leaves time for a stray message from a broken client to show up before the whole list is
  // compared.
  Sleep(200);
  std::lock_guard<std::mutex> hold(inbox_.lock);
  EXPECT_EQ((std::vector<std::string>{"good"}), inbox_.messages);
}

// A client that holds its connection without a word does not hold up the
// channel's shut-down.
TEST_F(PipewellTest, AnIdleClientDoesNotHoldTheShutDown) {
  const std::wstring path = L"\\\\.\\pipe\\" + std::wstring(name_.begin(), name_.end());
  HANDLE idle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, idle);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(idle, "\x05\x00", 2, &written, nullptr)) << "half a length, then nothing";
  Sleep(200);
  const size_t threads = kvtest::ThreadsOfThisProcess().size();
  const DWORD start = GetTickCount();
  EXPECT_TRUE(IPC_ShutDown(channel_));
  channel_ = nullptr;
  // The unsigned subtraction stays right even if the tick count wraps around between the two
  // readings.
  EXPECT_LT(GetTickCount() - start, 15000u);
  EXPECT_EQ(threads - 1, kvtest::ThreadsOfThisProcess().size());
  CloseHandle(idle);
  EXPECT_EQ(0, inbox_.calls.load());
}

TEST_F(PipewellTest, NoCallAfterTheListenerIsRemovedEvenFromInsideItself) {
  // Holds the first call inside Collect long enough for the removal below to be requested while it
  // is still running.
  inbox_.delay_ms = 300;
  ASSERT_TRUE(SendOne(name_, "one"));
  for (int i = 0; i < 1000 && inbox_.entered == 0; ++i) Sleep(10);
  ASSERT_EQ(1, inbox_.entered.load());
  // The call that runs now has returned when the removal does.
  EXPECT_EQ(0, IPC_RemoveListener(&Collect, &inbox_));
  EXPECT_EQ(1, inbox_.calls.load());
  EXPECT_EQ(kPipewellNotFound, IPC_RemoveListener(&Collect, &inbox_));
  ASSERT_TRUE(SendOne(name_, "two"));
  Sleep(300);
  EXPECT_EQ(1, inbox_.calls.load());

  // A listener that removes itself gets the message that made it do so and no other.
  inbox_.delay_ms = 0;
  inbox_.remove_self = true;
  ASSERT_EQ(0, IPC_AddListener(channel_, &Collect, &inbox_));
  ASSERT_TRUE(SendOne(name_, "three"));
  ASSERT_TRUE(SendOne(name_, "four"));
  // The two calls are "one" from before and "three"; "four" would make it three.
  ASSERT_TRUE(WaitCalls(2, 10000));
  Sleep(300);
  EXPECT_EQ(2, inbox_.calls.load());
}

TEST(PipewellCalls, RefuseWhatNamesNothing) {
  EXPECT_EQ(nullptr, IPC_Connect(1, ""));
  EXPECT_EQ(nullptr, IPC_Connect(1, nullptr));
  EXPECT_EQ(nullptr, IPC_Connect(1, "a\\b"));
  EXPECT_EQ(nullptr, IPC_Connect(1, std::string(kPipewellMaxName + 1, 'n').c_str()));
  EXPECT_EQ(nullptr, IPC_Connect(3, "pw-mode"));
  const std::string absent = Unique("pw-absent-");
  const DWORD start = GetTickCount();
  EXPECT_EQ(nullptr, IPC_Connect(2, absent.c_str()));
  EXPECT_LT(GetTickCount() - start, 5000u) << "a missing listener is no wait";
  EXPECT_FALSE(IPC_Send(10000, "x", 1)) << "nothing connected on this thread";
  // The handle is a made-up value that no connect returned, so it has to be refused without being
  // followed as a pointer.
  EXPECT_FALSE(IPC_ShutDown(reinterpret_cast<IPC_HANDLE>(0x1234)));
  EXPECT_EQ(kPipewellNoChannel,
            IPC_AddListener(reinterpret_cast<IPC_HANDLE>(0x1234), &Collect, nullptr));
  EXPECT_EQ(kPipewellBadArgument, IPC_AddListener(nullptr, nullptr, nullptr));
}

}  // namespace
