// PluginSetup.exe: the stand-in installer of a browser plug-in, as the
// hall's plug-in manager downloads and runs it.
//
//   PluginSetup.exe -progid <ProgID> -clsid <{class id}> [-hold <file>]
//
// It records its command line (KV_SIDE_LOG, see ../SideLog), waits while
// "-hold" names a file that does not exist yet (60 s at most, so a test can
// keep it running), then registers the ProgID for the current user:
// HKCU "Software\\Classes\\<ProgID>\\CLSID" = the class id, and
// "Software\\Classes\\CLSID\\<class id>\\ProgID" = the ProgID. It records
// "held", "released" or "hold-timeout", then "registered <ProgID>" or
// "failed <what>", and exits with 0 on success, 1 otherwise. No window.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "SideArgs.h"
#include "SideLog.h"

namespace {

const char kName[] = "PluginSetup";

bool SetDefault(const std::wstring& key, const std::wstring& value) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LONG set =
      RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
  return set == ERROR_SUCCESS;
}

bool IsKeyName(const std::wstring& name) {
  return !name.empty() && name.size() < 200 && name.find(L'\\') == std::wstring::npos;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  kvside::RecordCommandLine(kName);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) {
    kvside::RecordLine(kName, "failed command line");
    return 1;
  }
  const std::wstring progid = kvside::SwitchValue(argc, argv, L"-progid");
  const std::wstring clsid = kvside::SwitchValue(argc, argv, L"-clsid");
  const std::wstring hold = kvside::SwitchValue(argc, argv, L"-hold");
  LocalFree(argv);

  if (!hold.empty()) {
    kvside::RecordLine(kName, "held");
    bool released = false;
    for (int i = 0; i < 1200 && !released; ++i) {
      released = GetFileAttributesW(hold.c_str()) != INVALID_FILE_ATTRIBUTES;
      if (!released) Sleep(50);
    }
    kvside::RecordLine(kName, released ? "released" : "hold-timeout");
  }

  CLSID parsed;
  if (!IsKeyName(progid) || clsid.empty() || FAILED(CLSIDFromString(clsid.c_str(), &parsed))) {
    kvside::RecordLine(kName, "failed arguments");
    return 1;
  }
  if (!SetDefault(L"Software\\Classes\\" + progid + L"\\CLSID", clsid) ||
      !SetDefault(L"Software\\Classes\\CLSID\\" + clsid + L"\\ProgID", progid)) {
    kvside::RecordLine(kName, "failed registry");
    return 1;
  }
  kvside::RecordLine(kName, "registered " + kvside::ToUtf8(progid.c_str()));
  return 0;
}
