// Cortege.exe, the stand-in mount player. The hall starts it with
//
//   -server <hall endpoint> -uid <user> -oemid <edition> -handle <main window>
//
// (the edition may be empty, leaving two blanks). It holds the mutex
// "QnPlayer-<user>-<edition>" while it runs, opens its own endpoint, sends
// the hall its ready message 0x30001 with that endpoint's id, and records
// every message it receives. It ends on 0x40003, when the hall's process
// ends, or after two minutes, so a test can't leave it behind.
//
// Peers: it takes messages only from, and sends only to, the process that
// owns the window of "-handle".
//
// Records (when KV_SIDE_LOG names a file, one line each, UTF-8):
//   Cortege<TAB><command line>
//   Cortege<TAB>ready<TAB><content sent>
//   Cortege<TAB>recv<TAB><message text as received>
//   Cortege<TAB>log<TAB><a line of the IPC endpoints>
//   Cortege<TAB>exit<TAB><reason>
//
// "-script <words>" (comma-separated) changes the ready message: "noready"
// sends none, "emptyready" sends it without content, "badready" with the
// content "abc".
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "Linkwire.h"
#include "LinkwireImpl.h"
#include "LinkwireLog.h"
#include "HallLink.h"
#include "SideArgs.h"
#include "SideLog.h"

namespace {

constexpr int kReady = 0x30001;
constexpr int kQuit = 0x40003;

std::wstring g_log;

void Record(const std::string& kind, const std::string& text) { kvside::RecordKind(g_log, "Cortege", kind, text); }

// The number after "message_id": in a frame; -1 when there is none.
long MessageId(const std::string& frame) {
  size_t at = frame.find("\"message_id\"");
  if (at == std::string::npos) return -1;
  at = frame.find(':', at);
  if (at == std::string::npos) return -1;
  ++at;
  while (at < frame.size() && frame[at] == ' ') ++at;
  if (at >= frame.size() || frame[at] < '0' || frame[at] > '9') return -1;
  return std::strtol(frame.c_str() + at, nullptr, 10);
}

class Receiver : public ILinkwireCallBack {
 public:
  explicit Receiver(HANDLE quit) : quit_(quit) {}
  void OnRecv(const char* data, int length) override {
    std::string frame(data, static_cast<size_t>(length));
    Record("recv", frame);
    if (MessageId(frame) == kQuit) SetEvent(quit_);
  }

 private:
  HANDLE quit_;
};

}  // namespace

void LinkwireLog(int, const std::wstring& text) { Record("log", kvside::ToUtf8(text.c_str())); }

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  const kvside::SideStart start = kvside::StartSide("Cortege");
  g_log = start.log;
  const kvside::SideArgs& args = start.args;
  if (!args.ok) return 2;
  const std::wstring script = L"," + args.script + L",";

  const std::wstring mutex_name = L"QnPlayer-" + args.uid + L"-" + args.oemid;
  kvside::InstanceMutex mutex(mutex_name);

  HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Receiver receiver(quit);
  // The hall is the process of the main window it was given.
  kvside::HallLink link(g_log, "Cortege");
  if (!link.Open(args.handle, &receiver)) return 3;
  linkwire::Endpoint& own = link.own();
  linkwire::Endpoint& to_hall = link.to_hall();
  if (script.find(L",noready,") == std::wstring::npos) {
    std::string content = std::to_string(own.GetId());
    if (script.find(L",badready,") != std::wstring::npos) content = "abc";
    std::string frame = "{\"message_id\":" + std::to_string(kReady);
    if (script.find(L",emptyready,") == std::wstring::npos) frame += ",\"content\":\"" + content + "\"";
    frame += "}";
    const int peer = static_cast<int>(std::wcstol(args.server.c_str(), nullptr, 10));
    if (to_hall.Connect(2, nullptr, peer) && to_hall.Send(frame.data(), static_cast<int>(frame.size()))) {
      Record("ready", frame);
    } else {
      Record("log", "ready message not sent");
    }
  }

  Record("exit", link.WaitForEnd(quit, 120000));
  link.Close();
  mutex.Release();
  CloseHandle(quit);
  return 0;
}
