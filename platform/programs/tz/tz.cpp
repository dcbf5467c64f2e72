// tz.exe, the stand-in voice-chat client. It runs a hidden main window of the
// client's class and keeps a named kernel object whose name holds the
// client's instance keyword, so the hall can find it, count it and talk to
// it with the client's window messages:
//
//   - registered "TZ_RUN_GET_USER_INFO" (wParam: the asking window): answered
//     with WM_COPYDATA (wParam: this main window, dwData 0), text
//     "ImgPath:<path>\nTZID:<n>\nNICK:<nick>\nUID:<n>\nVER:<n>\n";
//   - 0x3900 (wParam: the asking window): answered the same way with
//     "ACCOUNT=<account>||\r\n\r\n";
//   - 0x82BD with lParam 0x1404 (wParam: the asking window): answered with
//     WM_COPYDATA (wParam 0x1404, dwData 0x82BD), text "TICKET:<ticket>\n".
//
// Replies are UTF-16 without a terminator. What it answers comes on its
// command line:
//
//   tz.exe --account=<a> --nick=<n> --uid=<n> --tzid=<n> --ticket=<t>
//          [--ver=<n>] [--imgpath=<path>] [--silent] [--no-ticket]
//          [--account-first] [--ver-unterminated]
//
// --silent never answers the user-info requests, --no-ticket never answers
// a ticket request, --account-first sends the account reply before the
// user-info reply, --ver-unterminated ends the user-info reply with its
// "VER" line without a line feed. When KV_SIDE_LOG names a file, the
// command line (ticket masked) and each request it received are appended to
// it, one "tz<TAB>..." line each.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "SideLog.h"

namespace {

const wchar_t kClass[] = L"MORVIK SPEAK MAIN FRAME | 4D1BB563-E5FC-4771-AD17-6442A4147044";
const wchar_t kInstanceKeyword[] = L"{B824964C-1878-4516-9AA0-724DBFFC4A00}";
constexpr UINT kAccountMessage = 0x3900;
constexpr UINT kTicketMessage = 0x82BD;
constexpr WPARAM kTicketReplyTag = 0x1404;

struct Options {
  std::wstring account, nick, uid = L"0", tzid = L"0", ticket, ver = L"1", imgpath;
  bool silent = false, no_ticket = false, account_first = false, ver_unterminated = false;
};

Options g_options;
UINT g_run_get_user_info = 0;
HWND g_main = nullptr;
bool g_info_asked = false;  // --account-first: the user-info request waits for 0x3900

void Record(const std::wstring& what) { kvside::RecordLine("tz", kvside::ToUtf8(what.c_str())); }

bool Take(const std::wstring& arg, const wchar_t* name, std::wstring* value) {
  const std::wstring prefix = std::wstring(L"--") + name + L"=";
  if (arg.compare(0, prefix.size(), prefix) != 0) return false;
  *value = arg.substr(prefix.size());
  return true;
}

// The options, and the command line as recorded (the ticket masked).
std::wstring ParseCommandLine() {
  std::wstring recorded;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 1; argv && i < argc; ++i) {
    const std::wstring arg = argv[i];
    Options& o = g_options;
    if (Take(arg, L"ticket", &o.ticket)) {
      recorded += L" --ticket=***";
      continue;
    }
    recorded += L" " + arg;
    if (Take(arg, L"account", &o.account) || Take(arg, L"nick", &o.nick) || Take(arg, L"uid", &o.uid) ||
        Take(arg, L"tzid", &o.tzid) || Take(arg, L"ver", &o.ver) || Take(arg, L"imgpath", &o.imgpath)) {
      continue;
    }
    if (arg == L"--silent") o.silent = true;
    if (arg == L"--no-ticket") o.no_ticket = true;
    if (arg == L"--account-first") o.account_first = true;
    if (arg == L"--ver-unterminated") o.ver_unterminated = true;
  }
  if (argv) LocalFree(argv);
  if (g_options.imgpath.empty()) {
    wchar_t path[MAX_PATH * 2] = L"";
    GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    g_options.imgpath = path;
  }
  return recorded;
}

void Reply(HWND to, WPARAM wparam, ULONG_PTR tag, const std::wstring& text) {
  if (!IsWindow(to)) return;
  COPYDATASTRUCT data = {tag, static_cast<DWORD>(text.size() * sizeof(wchar_t)),
                         const_cast<wchar_t*>(text.data())};
  DWORD_PTR result = 0;
  SendMessageTimeoutW(to, WM_COPYDATA, wparam, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000, &result);
}

void SendUserInfo(HWND to) {
  const Options& o = g_options;
  Reply(to, reinterpret_cast<WPARAM>(g_main), 0,
        L"ImgPath:" + o.imgpath + L"\nTZID:" + o.tzid + L"\nNICK:" + o.nick + L"\nUID:" + o.uid + L"\nVER:" + o.ver +
            (o.ver_unterminated ? L"" : L"\n"));
}

void SendAccount(HWND to) {
  Reply(to, reinterpret_cast<WPARAM>(g_main), 0, L"ACCOUNT=" + g_options.account + L"||\r\n\r\n");
}

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND asker = reinterpret_cast<HWND>(wparam);
  if (message == g_run_get_user_info && g_run_get_user_info != 0) {
    Record(L"received TZ_RUN_GET_USER_INFO");
    if (g_options.silent) return 0;
    if (g_options.account_first) {
      g_info_asked = true;
    } else {
      SendUserInfo(asker);
    }
    return 0;
  }
  switch (message) {
    case kAccountMessage:
      Record(L"received 0x3900");
      if (g_options.silent) return 0;
      SendAccount(asker);
      if (g_info_asked) {
        g_info_asked = false;
        SendUserInfo(asker);
      }
      return 0;
    case kTicketMessage:
      Record(L"received 0x82BD");
      if (lparam != static_cast<LPARAM>(kTicketReplyTag) || g_options.no_ticket) return 0;
      Reply(asker, kTicketReplyTag, kTicketMessage, L"TICKET:" + g_options.ticket + L"\n");
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  Record(L"started" + ParseCommandLine());
  g_run_get_user_info = RegisterWindowMessageW(L"TZ_RUN_GET_USER_INFO");
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = MainProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kClass;
  if (!RegisterClassExW(&wc)) return 1;
  g_main = CreateWindowExW(0, kClass, L"tz", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, 400, 300, nullptr, nullptr,
                           instance, nullptr);
  if (!g_main) return 2;
  // The instance object the hall counts, made once the window can answer;
  // the system removes it with the process, however it ends.
  const std::wstring object =
      std::wstring(L"Local\\") + kInstanceKeyword + L"-tz-" + std::to_wstring(GetCurrentProcessId());
  HANDLE marker = CreateMutexW(nullptr, FALSE, object.c_str());
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (marker) CloseHandle(marker);
  return 0;
}
