// QnLauncher.exe, the stand-in launcher. The hall starts it, with the hall's
// own command line, when it was started without "-uid" (the launcher would
// log the user in and start the hall again).
//
// Not built yet: the launcher's own work. It only records what it received:
// when KV_SIDE_LOG names a file, one line "QnLauncher<TAB><command line>" is
// appended to it (UTF-8), then it exits with 0.
#include <windows.h>

#include <string>

namespace {

std::string ToUtf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// One WriteFile on a handle opened for appending, so lines of programs that
// share the log never interleave.
bool AppendLine(const std::wstring& path, const std::string& line) {
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == line.size();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  wchar_t log[MAX_PATH * 2] = L"";
  DWORD n = GetEnvironmentVariableW(L"KV_SIDE_LOG", log, MAX_PATH * 2);
  if (n == 0 || n >= MAX_PATH * 2) return 0;
  const wchar_t* cmd = GetCommandLineW();
  AppendLine(log, "QnLauncher\t" + ToUtf8(cmd ? cmd : L"") + "\n");
  return 0;
}
