// main() of every test binary: runs a named child (see TestChild.h) or the tests.
#include <windows.h>
#include <shellapi.h>

#include <map>
#include <string>

#include "TestChild.h"
#include "gmock/gmock.h"

namespace kvtest {
namespace {

std::map<std::string, ChildMain>& Children() {
  static std::map<std::string, ChildMain> children;
  return children;
}

std::wstring& ChildArgs() {
  static std::wstring args;
  return args;
}

constexpr wchar_t kChildSwitch[] = L"--kv-child=";

}  // namespace

bool RegisterChild(const char* name, ChildMain fn) {
  Children()[name] = fn;
  return true;
}

const std::wstring& GetChildArgs() { return ChildArgs(); }

bool StartTestChild(ChildProcess& process, const std::wstring& name, const std::wstring& args,
                    const std::wstring& output_file) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring a = kChildSwitch + name;
  if (!args.empty()) a += L" " + args;
  return process.Start(self, a, output_file);
}

}  // namespace kvtest

int main(int argc, char** argv) {
  int wargc = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
  if (wargv && wargc >= 2 && wcsncmp(wargv[1], kvtest::kChildSwitch, 11) == 0) {
    std::wstring wname = wargv[1] + 11;
    std::string name(wname.begin(), wname.end());
    // Everything after the switch, as one string.
    const wchar_t* cmd = GetCommandLineW();
    const wchar_t* at = wcsstr(cmd, kvtest::kChildSwitch);
    at = at ? wcschr(at, L' ') : nullptr;
    kvtest::ChildArgs() = at ? at + 1 : L"";
    LocalFree(wargv);
    auto it = kvtest::Children().find(name);
    if (it == kvtest::Children().end()) return 99;
    return it->second();
  }
  if (wargv) LocalFree(wargv);
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
