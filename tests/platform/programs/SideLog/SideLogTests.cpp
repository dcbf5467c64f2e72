// The side log every stand-in program appends to: several processes that
// write at the same moment (the games of one tree, a launcher and its game)
// must each keep every line whole.
#include <windows.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "SideLog.h"
#include "TempDataRoot.h"
#include "TestChild.h"
#include "gtest/gtest.h"

namespace {

constexpr int kWriters = 6;
constexpr int kLinesEach = 150;

// Args: "<gate event name> <writer number> <log path>". Waits at the gate so
// that every writer starts appending at once.
KV_TEST_CHILD(AppendSideLines) {
  std::wistringstream args(kvtest::GetChildArgs());
  std::wstring gate_name, log;
  int writer = 0;
  args >> gate_name >> writer;
  std::getline(args >> std::ws, log);
  HANDLE gate = OpenEventW(SYNCHRONIZE, FALSE, gate_name.c_str());
  if (!gate || WaitForSingleObject(gate, 60000) != WAIT_OBJECT_0) return 2;
  CloseHandle(gate);
  for (int i = 0; i < kLinesEach; ++i) {
    const std::string line = "writer " + std::to_string(writer) + " line " + std::to_string(i) +
                             std::string(40, 'x') + "\n";
    if (!kvside::AppendLine(log, line)) return 3;
  }
  return 0;
}

TEST(SideLogTest, ProcessesAppendingAtOnceKeepEveryLine) {
  kvtest::TempDataRoot root;
  const std::wstring log = root.Sub(L"side.log");
  const std::wstring gate_name = L"KvSideLogTestGate" + std::to_wstring(GetCurrentProcessId());
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, gate_name.c_str());
  ASSERT_TRUE(gate);

  std::vector<kvtest::ChildProcess> writers(kWriters);
  for (int w = 0; w < kWriters; ++w)
    ASSERT_TRUE(kvtest::StartTestChild(writers[w], L"AppendSideLines",
                                       gate_name + L" " + std::to_wstring(w) + L" " + log));
  SetEvent(gate);
  for (auto& writer : writers) {
    DWORD code = 99;
    ASSERT_TRUE(writer.Wait(60000, &code));
    EXPECT_EQ(0u, code);
  }
  CloseHandle(gate);

  std::istringstream text(kvtest::ReadFileBytes(log));
  std::set<std::string> lines;
  std::string line;
  int count = 0;
  while (std::getline(text, line)) {
    ++count;
    lines.insert(line);
  }
  EXPECT_EQ(kWriters * kLinesEach, count);
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kLinesEach; ++i)
      ASSERT_EQ(1u, lines.count("writer " + std::to_string(w) + " line " + std::to_string(i) +
                                std::string(40, 'x')))
          << "writer " << w << " line " << i;
}

}  // namespace
