#pragma once
#include <string>

#include "ChildProcess.h"

namespace coretest {

// The fixtures folder copied beside the test binary, with a trailing
// backslash.
inline std::wstring Fixtures() { return kvtest::BinDir() + L"CoreFixtures\\"; }

}  // namespace coretest
