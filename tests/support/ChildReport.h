#pragma once
// The child's side of tests that re-spawn their binary to host a whole hall
// (see TestChild.h): its options, and what it found printed line by line to
// its output file, which the parent reads back. Every broken expectation
// prints "FAIL: ..." and counts; ChildDone prints the total and gives the
// exit code. gtest assertions are no use there: the child runs no tests.
//
// One child per process and it runs on one thread, so the count needs no
// lock.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "TestChild.h"

namespace kvtest {

// "--name=value" of the child's arguments; empty when absent.
inline std::wstring ChildOption(const wchar_t* name) {
  const std::wstring& args = GetChildArgs();
  std::wstring key = std::wstring(L"--") + name + L"=";
  size_t at = args.find(key);
  if (at == std::wstring::npos) return std::wstring();
  at += key.size();
  size_t end = args.find(L' ', at);
  return args.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
}

inline int& ChildFailures() {
  static int failures = 0;
  return failures;
}

// One line of the child's output, flushed at once: the parent may read the
// file while a child that hangs is killed.
inline void ChildOut(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vfprintf(stdout, fmt, args);
  va_end(args);
  fputc('\n', stdout);
  fflush(stdout);
}

// Prints "done, <n> failures" and answers the child's exit code.
inline int ChildDone() {
  ChildOut("done, %d failures", ChildFailures());
  return ChildFailures() == 0 ? 0 : 1;
}

}  // namespace kvtest

#define CHILD_CHECK(cond)                                    \
  do {                                                       \
    if (!(cond)) {                                           \
      ++::kvtest::ChildFailures();                           \
      ::kvtest::ChildOut("FAIL: %s (line %d)", #cond, __LINE__); \
    }                                                        \
  } while (0)
