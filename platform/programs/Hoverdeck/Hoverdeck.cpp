// hoverdeck.exe, the stand-in game toolbar. The hall starts it from the
// folder of its installed package with
//
//   -server <hall endpoint> -uid <user> -oemid <edition> -handle <main window>
//
// (the edition may be empty, leaving two blanks). It holds the mutex
// "qnhoverdeck-<user>-<edition>" while it runs; the hall starts a toolbar at
// every login whether or not one runs, so a toolbar that finds its mutex
// held already records that and ends at once. It opens its own endpoint and,
// unless a script says otherwise, sends the hall its ready message 0x30001
// with that endpoint's id. It records every message it receives and ends on
// 0x40007 (goodbye), when the hall's process ends, on a script's "quit", or
// after two minutes, so a test can't leave it behind.
//
// Peers: it takes messages only from, and sends only to, the process that
// owns the window of "-handle".
//
// Script. When "-script <file>" or else the environment variable
// KV_SIDE_SCRIPT names a file, the toolbar sends nothing by itself: it
// carries out the lines appended to that file after its start, in order, as
// they come (the file is read every 50 ms; a line counts once it ends in a
// line feed). Fields are separated by a TAB:
//   ready                   0x30001 with its endpoint's id
//   ready<TAB><content>     0x30001 with that content; empty: no content member
//   send<TAB><id><TAB><content>
//                           one message of the toolbar's table (id decimal or
//                           0x hex); the content (empty: no content member)
//                           travels as a JSON string, escaped by this program
//   raw<TAB><text>          the text as it stands, as one message (a broken frame)
//   quit                    ends the toolbar
//
// Records (when KV_SIDE_LOG names a file, one line each, UTF-8, line breaks
// of texts shown as blanks):
//   Hoverdeck<TAB><command line>
//   Hoverdeck<TAB>sent<TAB><message text sent>
//   Hoverdeck<TAB>recv<TAB><frame received>
//   Hoverdeck<TAB>log<TAB><a line of its own or of the IPC endpoints>
//   Hoverdeck<TAB>exit<TAB><reason>
// A received frame is recorded as compact JSON {"message_id":N,"content":".."}
// (no content member when it had none) with the content's text as it came,
// except that the value of each "cookie", "code", "ticket" and "token" member
// in it is replaced by "md5:" and the hex MD5 of its UTF-8 text: secrets
// never reach a record. A frame that is no JSON object is recorded as
// {"broken":<its length>}.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "Linkwire.h"
#include "LinkwireImpl.h"
#include "LinkwireLog.h"
#include "HallLink.h"
#include "SideArgs.h"
#include "SideLog.h"
#include "rapidjson/document.h"
#include "rapidjson/stringbuffer.h"
#include "rapidjson/writer.h"

namespace {

constexpr int kReady = 0x30001;
constexpr int kGoodbye = 0x40007;

std::wstring g_log;

void Record(const std::string& kind, const std::string& text) { kvside::RecordKind(g_log, "Hoverdeck", kind, text); }

std::string Md5Hex(const std::string& bytes) {
  std::string out;
  HCRYPTPROV prov = 0;
  HCRYPTHASH hash = 0;
  if (!CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return "?";
  if (CryptCreateHash(prov, CALG_MD5, 0, 0, &hash)) {
    BYTE digest[16];
    DWORD size = sizeof(digest);
    if (CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), 0) &&
        CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0)) {
      for (DWORD i = 0; i < size; ++i) {
        out += "0123456789abcdef"[digest[i] >> 4];
        out += "0123456789abcdef"[digest[i] & 0xf];
      }
    }
    CryptDestroyHash(hash);
  }
  CryptReleaseContext(prov, 0);
  return out.empty() ? "?" : out;
}

void AppendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// The value of a JSON string whose text (after its opening quote) begins at
// at; end is set past its closing quote. False when it never closes.
bool ReadJsonString(const std::string& text, size_t at, std::string& value, size_t& end) {
  value.clear();
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      end = at + 1;
      return true;
    }
    if (c != '\\') {
      value += c;
      ++at;
      continue;
    }
    if (at + 1 >= text.size()) return false;
    const char e = text[at + 1];
    at += 2;
    switch (e) {
      case 'b': value += '\b'; break;
      case 'f': value += '\f'; break;
      case 'n': value += '\n'; break;
      case 'r': value += '\r'; break;
      case 't': value += '\t'; break;
      case 'u': {
        if (at + 4 > text.size()) return false;
        unsigned cp = static_cast<unsigned>(std::strtoul(text.substr(at, 4).c_str(), nullptr, 16));
        at += 4;
        if (cp >= 0xd800 && cp < 0xdc00 && at + 6 <= text.size() && text[at] == '\\' && text[at + 1] == 'u') {
          const unsigned low = static_cast<unsigned>(std::strtoul(text.substr(at + 2, 4).c_str(), nullptr, 16));
          if (low >= 0xdc00 && low < 0xe000) {
            cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
            at += 6;
          }
        }
        AppendUtf8(value, cp);
        break;
      }
      default: value += e;
    }
  }
  return false;
}

// The content with the text of every secret member's string value replaced
// by "md5:<hex>", the rest byte for byte.
std::string MaskSecrets(const std::string& content) {
  static const char* const kSecrets[] = {"cookie", "code", "ticket", "token"};
  std::string out;
  size_t at = 0;
  while (at < content.size()) {
    if (content[at] != '"') {
      out += content[at++];
      continue;
    }
    std::string name;
    size_t after = 0;
    if (!ReadJsonString(content, at + 1, name, after)) {
      out += content.substr(at);
      break;
    }
    out += content.substr(at, after - at);
    at = after;
    bool secret = false;
    for (const char* s : kSecrets) secret = secret || name == s;
    if (!secret) continue;
    size_t colon = at;
    while (colon < content.size() && content[colon] == ' ') ++colon;
    if (colon >= content.size() || content[colon] != ':') continue;
    size_t quote = colon + 1;
    while (quote < content.size() && content[quote] == ' ') ++quote;
    if (quote >= content.size() || content[quote] != '"') continue;
    std::string value;
    size_t value_end = 0;
    if (!ReadJsonString(content, quote + 1, value, value_end)) {
      // An unclosed secret: none of it is shown.
      out += content.substr(at, quote + 1 - at) + "md5:" + Md5Hex(content.substr(quote + 1));
      at = content.size();
      break;
    }
    out += content.substr(at, quote + 1 - at) + "md5:" + Md5Hex(value) + "\"";
    at = value_end;
  }
  return out;
}

std::string FrameText(int id, const std::string& content, bool with_content) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("message_id");
  writer.Int(id);
  if (with_content) {
    writer.Key("content");
    writer.String(content.data(), static_cast<rapidjson::SizeType>(content.size()));
  }
  writer.EndObject();
  return buffer.GetString();
}

class Receiver : public ILinkwireCallBack {
 public:
  explicit Receiver(HANDLE quit) : quit_(quit) {}
  void OnRecv(const char* data, int length) override {
    const std::string frame(data, static_cast<size_t>(length));
    rapidjson::Document doc;
    doc.Parse(frame.data(), frame.size());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("message_id") || !doc["message_id"].IsInt()) {
      Record("recv", "{\"broken\":" + std::to_string(length) + "}");
      return;
    }
    const int id = doc["message_id"].GetInt();
    const bool has_content = doc.HasMember("content") && doc["content"].IsString();
    const std::string content =
        has_content ? std::string(doc["content"].GetString(), doc["content"].GetStringLength()) : std::string();
    Record("recv", FrameText(id, MaskSecrets(content), has_content));
    if (id == kGoodbye) SetEvent(quit_);
  }

 private:
  HANDLE quit_;
};

std::wstring Env(const wchar_t* name) {
  wchar_t value[MAX_PATH * 2] = L"";
  const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
  return n > 0 && n < MAX_PATH * 2 ? std::wstring(value, n) : std::wstring();
}

long long FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The bytes of path from offset on; empty when there are none.
std::string ReadFrom(const std::wstring& path, long long offset) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string out;
  LARGE_INTEGER at;
  at.QuadPart = offset;
  if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(file, buf, sizeof(buf), &got, nullptr) && got > 0) out.append(buf, got);
  }
  CloseHandle(file);
  return out;
}

std::vector<std::string> SplitTabs(const std::string& line, size_t most) {
  std::vector<std::string> out;
  size_t at = 0;
  while (out.size() + 1 < most) {
    const size_t tab = line.find('\t', at);
    if (tab == std::string::npos) break;
    out.push_back(line.substr(at, tab - at));
    at = tab + 1;
  }
  out.push_back(line.substr(at));
  return out;
}

class Toolbar {
 public:
  Toolbar(linkwire::Endpoint& own, linkwire::Endpoint& to_hall, int hall_endpoint)
      : own_(own), to_hall_(to_hall), hall_endpoint_(hall_endpoint) {}

  void SendText(const std::string& text) {
    if (!to_hall_.IsConnected() && !to_hall_.Connect(2, nullptr, hall_endpoint_)) {
      Record("log", "the hall's endpoint can't be reached: " + text);
      return;
    }
    if (to_hall_.Send(text.data(), static_cast<int>(text.size()))) {
      Record("sent", text);
    } else {
      Record("log", "not sent: " + text);
    }
  }
  void SendReady() { SendText(FrameText(kReady, std::to_string(own_.GetId()), true)); }

  // One line of the script; false on "quit".
  bool Run(const std::string& line) {
    const std::vector<std::string> f = SplitTabs(line, 3);
    if (f[0] == "quit") return false;
    if (f[0] == "ready") {
      if (f.size() == 1) {
        SendReady();
      } else {
        const std::string content = line.substr(6);
        SendText(FrameText(kReady, content, !content.empty()));
      }
    } else if (f[0] == "send" && f.size() >= 2) {
      const int id = static_cast<int>(std::strtol(f[1].c_str(), nullptr, 0));
      const std::string content = f.size() >= 3 ? f[2] : std::string();
      SendText(FrameText(id, content, !content.empty()));
    } else if (f[0] == "raw" && f.size() >= 2) {
      SendText(line.substr(4));
    } else if (!f[0].empty()) {
      Record("log", "unknown script line: " + line);
    }
    return true;
  }

 private:
  linkwire::Endpoint& own_;
  linkwire::Endpoint& to_hall_;
  int hall_endpoint_;
};

}  // namespace

void LinkwireLog(int, const std::wstring& text) { Record("log", kvside::ToUtf8(text.c_str())); }

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  const kvside::SideStart start = kvside::StartSide("Hoverdeck");
  g_log = start.log;
  const kvside::SideArgs& switches = start.args;
  if (!switches.ok) return 2;
  const std::wstring script = switches.script.empty() ? Env(L"KV_SIDE_SCRIPT") : switches.script;
  const long long script_start = script.empty() ? 0 : FileSize(script);

  const std::wstring mutex_name = L"qnhoverdeck-" + switches.uid + L"-" + switches.oemid;
  kvside::InstanceMutex mutex(mutex_name);
  if (mutex.existed()) {
    Record("exit", "mutex held");
    return 0;
  }

  HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Receiver receiver(quit);
  // The hall is the process of the main window it was given.
  kvside::HallLink link(g_log, "Hoverdeck");
  if (!link.Open(switches.handle, &receiver)) return 3;
  linkwire::Endpoint& own = link.own();
  linkwire::Endpoint& to_hall = link.to_hall();
  const HANDLE hall = link.hall();
  Toolbar toolbar(own, to_hall, static_cast<int>(std::wcstol(switches.server.c_str(), nullptr, 10)));
  if (script.empty()) toolbar.SendReady();

  const char* reason = "time limit";
  long long offset = script_start;
  std::string partial;
  const ULONGLONG end = GetTickCount64() + 120000;
  HANDLE waits[2] = {quit, hall ? hall : quit};
  for (bool running = true; running;) {
    const DWORD r = WaitForMultipleObjects(2, waits, FALSE, 50);
    if (r == WAIT_OBJECT_0) {
      reason = "quit";
      break;
    }
    if (r == WAIT_OBJECT_0 + 1) {
      reason = "hall ended";
      break;
    }
    if (GetTickCount64() >= end) break;
    if (script.empty()) continue;
    const std::string more = ReadFrom(script, offset);
    offset += static_cast<long long>(more.size());
    partial += more;
    size_t nl;
    while (running && (nl = partial.find('\n')) != std::string::npos) {
      std::string line = partial.substr(0, nl);
      partial.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!toolbar.Run(line)) {
        reason = "script quit";
        running = false;
      }
    }
  }
  Record("exit", reason);
  link.Close();
  mutex.Release();
  CloseHandle(quit);
  return 0;
}
