// rirerarev.exe, the stand-in key-macro tool. The hall starts it from the
// tool's install folder with
//
//   -server <hall endpoint> -uid <user> -oemid <edition> -handle <main window>
//
// (the edition may be empty, leaving two blanks). It holds the mutex
// "rirerarev-<user>-<edition>" while it runs (and ends at once when another
// copy holds it), opens its own endpoint, sends the hall 0x10001 with that
// endpoint's id, then the messages of its script, and records every message
// it receives. It ends on 0x20007, when the hall's process ends, or after
// two minutes, so a test can't leave it behind.
//
// Peers: it takes messages only from, and sends only to, the process that
// owns the window of "-handle".
//
// Records (when KV_SIDE_LOG names a file, one line each, UTF-8):
//   Rirerarev<TAB><command line>
//   Rirerarev<TAB>ready<TAB><frame sent>
//   Rirerarev<TAB>sent<TAB><frame sent by the script>
//   Rirerarev<TAB>recv<TAB><frame as received, secrets as MD5>
//   Rirerarev<TAB>log<TAB><a line of the IPC endpoints>
//   Rirerarev<TAB>exit<TAB><reason>
// Secrets never reach the record: the "cookie" of 0x20001 and the
// "content" and "session" of 0x20008 are written as "md5:" and the hex MD5
// of their UTF-8 text (an empty text stays empty). The rest of a frame is
// written as it came, re-serialised compactly in the order it came.
//
// Script: "-script <steps>" or, when the switch is absent (the hall does
// not pass it), the environment variable KV_RIRERAREV_SCRIPT. Steps are
// separated by ";", their fields by "|":
//   noready, emptyready, badready   the ready message: none, without
//                                   content, with the content "abc"
//   state|<state>|<tabid>           0x10002 {"state","tabid"}
//   tab|<tabid>                     0x10003
//   showhall                        0x10004
//   report|<id>|<desc>[|<dur>]      0x10005 {"id","desc"[,"dur"]}
//   code                            0x10006
//   junk                            a frame that is no JSON
//   wait|<ms>                       a pause
//   after|<id>[|<n>]                waits (at most 10 s) until n (1)
//                                   messages of that decimal id came
//   waitfile|<path>                 waits (at most 20 s) for the file
#include <windows.h>
#include <shellapi.h>
#include <wincrypt.h>

#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <mutex>
#include <map>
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

constexpr int kReady = 0x10001;
constexpr int kWelcome = 0x20001;
constexpr int kClose = 0x20007;
constexpr int kCode = 0x20008;

std::wstring g_log;

void Record(const std::string& kind, const std::string& text) { kvside::RecordKind(g_log, "Rirerarev", kind, text); }

std::string Md5Hex(const std::string& text) {
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  std::string out;
  if (CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) &&
      CryptCreateHash(provider, CALG_MD5, 0, 0, &hash) &&
      CryptHashData(hash, reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size()), 0)) {
    BYTE digest[16] = {};
    DWORD size = sizeof(digest);
    if (CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0)) {
      static const char kHex[] = "0123456789abcdef";
      for (DWORD i = 0; i < size; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
      }
    }
  }
  if (hash) CryptDestroyHash(hash);
  if (provider) CryptReleaseContext(provider, 0);
  return out;
}

std::string Write(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// The frame as it is recorded: secrets of the welcome and of the code
// answer replaced by their MD5; a frame that is no JSON as "unreadable".
std::string Masked(const std::string& frame, int& id) {
  id = -1;
  rapidjson::Document doc;
  if (doc.Parse(frame.c_str(), frame.size()).HasParseError() || !doc.IsObject()) return "unreadable";
  if (doc.HasMember("message_id") && doc["message_id"].IsInt()) id = doc["message_id"].GetInt();
  const char* const welcome[] = {"cookie"};
  const char* const code[] = {"content", "session"};
  const char* const* secrets = id == kWelcome ? welcome : id == kCode ? code : nullptr;
  const size_t count = id == kWelcome ? 1 : id == kCode ? 2 : 0;
  if (!secrets || !doc.HasMember("content") || !doc["content"].IsString()) return Write(doc);
  rapidjson::Document content;
  const rapidjson::Value& text = doc["content"];
  if (content.Parse(text.GetString(), text.GetStringLength()).HasParseError() || !content.IsObject()) {
    // Content that is no object can't be told apart from a secret: only its digest.
    doc["content"].SetString(("md5:" + Md5Hex(std::string(text.GetString(), text.GetStringLength()))).c_str(),
                             doc.GetAllocator());
    return Write(doc);
  }
  for (size_t i = 0; i < count; ++i) {
    if (!content.HasMember(secrets[i]) || !content[secrets[i]].IsString()) continue;
    rapidjson::Value& member = content[secrets[i]];
    const std::string value(member.GetString(), member.GetStringLength());
    if (!value.empty()) member.SetString(("md5:" + Md5Hex(value)).c_str(), content.GetAllocator());
  }
  const std::string masked = Write(content);
  doc["content"].SetString(masked.c_str(), static_cast<rapidjson::SizeType>(masked.size()), doc.GetAllocator());
  return Write(doc);
}

class Receiver : public ILinkwireCallBack {
 public:
  explicit Receiver(HANDLE quit) : quit_(quit) {}
  void OnRecv(const char* data, int length) override {
    int id = -1;
    Record("recv", Masked(std::string(data, static_cast<size_t>(length)), id));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++seen_[id];
    }
    cv_.notify_all();
    if (id == kClose) SetEvent(quit_);
  }
  bool WaitFor(int id, int count, DWORD ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return seen_[id] >= count; });
  }

 private:
  HANDLE quit_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<int, int> seen_;
};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> out;
  size_t at = 0;
  while (true) {
    const size_t end = text.find(separator, at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

std::string Frame(int id, const std::string& content, bool withContent = true) {
  rapidjson::Document doc;
  doc.SetObject();
  doc.AddMember("message_id", id, doc.GetAllocator());
  if (withContent) {
    rapidjson::Value text(content.c_str(), static_cast<rapidjson::SizeType>(content.size()), doc.GetAllocator());
    doc.AddMember("content", text, doc.GetAllocator());
  }
  return Write(doc);
}

std::string Object(const std::vector<std::pair<const char*, std::string>>& members, const char* intName = nullptr,
                   int intValue = 0) {
  rapidjson::Document doc;
  doc.SetObject();
  for (const auto& m : members) {
    rapidjson::Value name(m.first, doc.GetAllocator());
    rapidjson::Value value(m.second.c_str(), static_cast<rapidjson::SizeType>(m.second.size()), doc.GetAllocator());
    doc.AddMember(name, value, doc.GetAllocator());
  }
  if (intName) {
    rapidjson::Value name(intName, doc.GetAllocator());
    doc.AddMember(name, intValue, doc.GetAllocator());
  }
  return Write(doc);
}

// The frame of one script step; empty for steps that send nothing.
std::string StepFrame(const std::vector<std::string>& f) {
  const auto field = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
  const std::string& op = f[0];
  if (op == "state") return Frame(0x10002, Object({{"state", field(1)}, {"tabid", field(2)}}));
  if (op == "tab") return Frame(0x10003, field(1));
  if (op == "showhall") return Frame(0x10004, std::string(), false);
  if (op == "report") {
    if (f.size() > 3) return Frame(0x10005, Object({{"id", field(1)}, {"desc", field(2)}}, "dur", atoi(f[3].c_str())));
    return Frame(0x10005, Object({{"id", field(1)}, {"desc", field(2)}}));
  }
  if (op == "code") return Frame(0x10006, std::string(), false);
  if (op == "junk") return "not a frame";
  return std::string();
}

}  // namespace

void LinkwireLog(int, const std::wstring& text) { Record("log", kvside::ToUtf8(text.c_str())); }

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  const kvside::SideStart start = kvside::StartSide("Rirerarev");
  g_log = start.log;
  const kvside::SideArgs& args = start.args;
  if (!args.ok) return 2;
  const bool has_script = args.has_script;
  std::wstring script_w = args.script;
  if (!has_script) {
    std::vector<wchar_t> env(32768, L'\0');
    const DWORD got = GetEnvironmentVariableW(L"KV_RIRERAREV_SCRIPT", env.data(), static_cast<DWORD>(env.size()));
    if (got > 0 && got < env.size()) script_w.assign(env.data(), got);
  }
  std::vector<std::vector<std::string>> steps;
  if (!script_w.empty()) {
    for (const std::string& step : Split(kvside::ToUtf8(script_w.c_str()), ';')) {
      if (!step.empty()) steps.push_back(Split(step, '|'));
    }
  }
  const auto has_step = [&](const char* op) {
    for (const auto& s : steps) {
      if (s[0] == op) return true;
    }
    return false;
  };

  const std::wstring mutex_name = L"rirerarev-" + args.uid + L"-" + args.oemid;
  kvside::InstanceMutex mutex(mutex_name);
  if (mutex.existed()) {
    Record("exit", "already running");
    return 0;
  }

  HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Receiver receiver(quit);
  // The hall is the process of the main window it was given.
  kvside::HallLink link(g_log, "Rirerarev");
  if (!link.Open(args.handle, &receiver)) return 3;
  linkwire::Endpoint& own = link.own();
  linkwire::Endpoint& to_hall = link.to_hall();
  const int peer = static_cast<int>(std::wcstol(args.server.c_str(), nullptr, 10));
  const auto send = [&](const char* kind, const std::string& frame) {
    if ((to_hall.IsConnected() || to_hall.Connect(2, nullptr, peer)) &&
        to_hall.Send(frame.data(), static_cast<int>(frame.size()))) {
      Record(kind, frame);
    } else {
      Record("log", std::string(kind) + " message not sent");
    }
  };
  if (!has_step("noready")) {
    if (has_step("emptyready")) {
      send("ready", Frame(kReady, std::string(), false));
    } else {
      send("ready", Frame(kReady, has_step("badready") ? "abc" : std::to_string(own.GetId())));
    }
  }
  for (const auto& step : steps) {
    if (step[0] == "wait") {
      Sleep(static_cast<DWORD>(atoi(step.size() > 1 ? step[1].c_str() : "0")));
      continue;
    }
    if (step[0] == "after") {
      const int id = atoi(step.size() > 1 ? step[1].c_str() : "0");
      const int count = step.size() > 2 ? atoi(step[2].c_str()) : 1;
      if (!receiver.WaitFor(id, count, 10000)) Record("log", "no message " + std::to_string(id) + " came");
      continue;
    }
    if (step[0] == "waitfile") {
      const std::wstring path = step.size() > 1 ? kvside::FromUtf8(step[1]) : std::wstring();
      for (int i = 0; i < 400 && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
      continue;
    }
    const std::string frame = StepFrame(step);
    if (!frame.empty()) send("sent", frame);
  }

  Record("exit", link.WaitForEnd(quit, 120000));
  link.Close();
  mutex.Release();
  CloseHandle(quit);
  return 0;
}
