#pragma once
#include <string>

#include "ChildProcess.h"

namespace kvtest {

// Multi-process tests start their own test binary again as a named child:
//
//   KV_TEST_CHILD(SleepForever) { Sleep(INFINITE); return 0; }
//   ChildProcess p; StartTestChild(p, L"SleepForever", L"extra args");
//
// The child runs the registered function instead of the tests, and its
// return value is the exit code. GetChildArgs() gives the extra arguments.
using ChildMain = int (*)();
bool RegisterChild(const char* name, ChildMain fn);
bool StartTestChild(ChildProcess& process, const std::wstring& name,
                    const std::wstring& args = L"", const std::wstring& output_file = L"");
const std::wstring& GetChildArgs();

// How many threads that started in the test program's own image (GoogleTest's
// watchers, helpers of tests/support) are still running, the caller aside.
int LiveProgramThreads();

}  // namespace kvtest

#define KV_TEST_CHILD(name)                                                  \
  static int KvTestChild_##name();                                           \
  static const bool kv_test_child_registered_##name =                        \
      ::kvtest::RegisterChild(#name, &KvTestChild_##name);                   \
  static int KvTestChild_##name()
