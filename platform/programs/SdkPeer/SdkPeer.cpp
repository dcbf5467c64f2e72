// SdkPeer.exe, the stand-in game SDK. It is started as
//
//   SdkPeer.exe [-listen <channel>] [-to <channel>] [-script <file>] [-stay <ms>]
//
// With "-listen" it listens on its channel ("tzgame_sdk-<edition>[-<user>]"
// in the hall's naming) and records every message it gets. With "-to" and
// "-script" it then sends the script's messages to the hall's channel
// ("tzgame-<edition>[-<user>]"), one connection per message, as the SDK
// does. It ends after "-stay" milliseconds (default 120000), so a test can't
// leave it behind.
//
// Script: UTF-8 lines, run in order.
//   <id> [content]   a frame {"message_id":<id>[,"content":"<content>"]},
//                    id decimal or 0x-hex; the content (the rest of the
//                    line) is JSON-escaped, and left out when the line has
//                    none
//   raw <text>       the text as it stands (broken frames)
//   sleep <ms>       a pause
//
// Records (when KV_SIDE_LOG names a file, one line each, UTF-8):
//   SdkPeer<TAB><command line>
//   SdkPeer<TAB>listening<TAB><channel>
//   SdkPeer<TAB>recv<TAB><text>        a message that ends in one NUL byte
//   SdkPeer<TAB>recv-unterminated<TAB><text>
//   SdkPeer<TAB>sent<TAB><line> / SdkPeer<TAB>sendfail<TAB><line>
//   SdkPeer<TAB>scriptdone
//   SdkPeer<TAB>log<TAB><a line of the channels>
// Line breaks inside a text are recorded as blanks.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>

#include "Pipewell.h"
#include "PipewellLog.h"
#include "SideLog.h"

namespace {

std::wstring g_log;

void Record(const std::string& kind, const std::string& text) { kvside::RecordKind(g_log, "SdkPeer", kind, text, false); }

bool OnMessage(IPC_HANDLE, int, const char* data, unsigned int size) {
  if (data == nullptr) return false;
  std::string text(data, size);
  if (!text.empty() && text.back() == '\0') {
    text.pop_back();
    Record("recv", text);
  } else {
    Record("recv-unterminated", text);
  }
  return true;
}

std::string JsonEscape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          snprintf(buf, sizeof(buf), "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// The frame of one script line; empty for a pause (which it takes).
std::string FrameOf(const std::string& line) {
  if (line.rfind("raw ", 0) == 0) return line.substr(4);
  if (line.rfind("sleep ", 0) == 0) {
    Sleep(static_cast<DWORD>(strtoul(line.c_str() + 6, nullptr, 10)));
    return std::string();
  }
  size_t blank = line.find(' ');
  std::string id = line.substr(0, blank);
  long value = strtol(id.c_str(), nullptr, 0);
  std::string frame = "{\"message_id\":" + std::to_string(value);
  if (blank != std::string::npos)
    frame += ",\"content\":\"" + JsonEscape(line.substr(blank + 1)) + "\"";
  return frame + "}";
}

void RunScript(const std::wstring& path, const std::string& to) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::string frame = FrameOf(line);
    if (frame.empty()) continue;
    IPC_HANDLE ch = IPC_Connect(2, to.c_str());
    // The hall's own way: the terminating NUL travels with the text.
    bool ok = ch && IPC_Send(10000, frame.c_str(), static_cast<unsigned int>(frame.size() + 1));
    if (ch) IPC_ShutDown(ch);
    Record(ok ? "sent" : "sendfail", line);
  }
  Record("scriptdone", "");
}

std::wstring Switch(int argc, wchar_t** argv, const wchar_t* name) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (wcscmp(argv[i], name) == 0) return argv[i + 1];
  }
  return std::wstring();
}

}  // namespace

void PipewellLog(int, const std::wstring& text) { Record("log", kvside::ToUtf8(text.c_str())); }

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t log[MAX_PATH * 2] = L"";
  DWORD n = GetEnvironmentVariableW(L"KV_SIDE_LOG", log, MAX_PATH * 2);
  if (n > 0 && n < MAX_PATH * 2) g_log = log;
  kvside::RecordCommandLine("SdkPeer");

  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 2;
  const std::string listen = kvside::ToUtf8(Switch(argc, argv, L"-listen").c_str());
  const std::string to = kvside::ToUtf8(Switch(argc, argv, L"-to").c_str());
  const std::wstring script = Switch(argc, argv, L"-script");
  const std::wstring stay_text = Switch(argc, argv, L"-stay");
  const DWORD stay =
      stay_text.empty() ? 120000 : static_cast<DWORD>(wcstoul(stay_text.c_str(), nullptr, 10));
  LocalFree(argv);

  IPC_HANDLE own = nullptr;
  if (!listen.empty()) {
    own = IPC_Connect(1, listen.c_str());
    if (!own || IPC_AddListener(own, &OnMessage, nullptr) != 0) {
      Record("exit", "cannot listen");
      return 3;
    }
    Record("listening", listen);
  }
  if (!to.empty() && !script.empty()) RunScript(script, to);
  Sleep(stay);
  if (own) {
    IPC_RemoveListener(&OnMessage, nullptr);
    IPC_ShutDown(own);
  }
  Record("exit", "stay over");
  return 0;
}
