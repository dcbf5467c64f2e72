// The channels of Pipewell.h over named pipes. One registry of channels by
// opaque number; each listening channel has a thread that serves one client
// at a time with overlapped reads, so a stop request or a stalled client
// never holds it longer than its bounds.
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Pipewell.h"
#include "PipewellLog.h"

#ifndef PIPE_REJECT_REMOTE_CLIENTS
// Supplies the flag when the Windows headers, built for an older target version, leave it out;
// Listen needs it to turn away clients from other machines.
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008
#endif

namespace {

constexpr DWORD kConnectWaitMs = 2000;  // a busy listener, in mode 2
constexpr DWORD kReadStallMs = 10000;   // a client in the middle of a message
constexpr DWORD kJoinMs = 10000;        // IPC_ShutDown of a listening channel
// Smaller than the largest message (1 MiB), so a big message can arrive in several pieces;
// ReadExact puts them together.
constexpr DWORD kInBuffer = 64 * 1024;

struct Registration {
  IPC_LISTENER fn;
  void* context;
};

// One end of a pipe, for either mode. The registry holds a reference and so does the listening
// thread, so the handles are closed when the last holder lets go, even if that is the thread after
// IPC_ShutDown has returned.
struct Channel {
  uintptr_t id = 0;
  int mode = 0;
  std::wstring name;
  std::wstring path;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  HANDLE stop = nullptr;  // listening: set by IPC_ShutDown
  // Shared by successive calls, so one overlapped call at a time: the listening thread is its sole
  // user in mode 1, and the write lock guards it in mode 2.
  HANDLE io = nullptr;    // the event of the overlapped calls
  HANDLE thread = nullptr;
  // Lets IPC_ShutDown notice that it runs inside a listener, where waiting for the thread would
  // mean waiting for itself.
  DWORD thread_id = 0;
  int next_number = 0;                  // listening thread only
  std::vector<Registration> listeners;  // under the registry's lock
  std::recursive_mutex deliver;         // held while listeners run
  std::mutex write;                     // mode 2: one write at a time

  ~Channel() {
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    if (stop) CloseHandle(stop);
    if (io) CloseHandle(io);
    if (thread) CloseHandle(thread);
  }
};

// The lock covers the map, the counter and the listener list of each channel. Ids count up and are
// not handed out again, so a stale handle finds nothing instead of a newer channel.
struct Registry {
  std::mutex lock;
  std::map<uintptr_t, std::shared_ptr<Channel>> channels;
  uintptr_t next = 0x5100;
};

// Never destroyed: a channel thread that outlived its bound may still look
// at it while the process ends.
Registry& Reg() {
  static Registry* registry = new Registry();
  return *registry;
}

// Id of the channel this thread connected last in mode 2; 0 means none. It is an id and not a
// pointer, so a channel closed by another thread simply isn't found at the next send.
thread_local uintptr_t t_last_sender = 0;

void Log(int level, const std::wstring& text) { PipewellLog(level, L"[pipewell] " + text); }

// The returned reference keeps the channel alive after the lock is released, even if another
// thread shuts it down meanwhile.
std::shared_ptr<Channel> Find(IPC_HANDLE handle) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> hold(reg.lock);
  auto it = reg.channels.find(reinterpret_cast<uintptr_t>(handle));
  return it == reg.channels.end() ? nullptr : it->second;
}

IPC_HANDLE Register(const std::shared_ptr<Channel>& channel) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> hold(reg.lock);
  channel->id = reg.next++;
  reg.channels[channel->id] = channel;
  return reinterpret_cast<IPC_HANDLE>(channel->id);
}

// The pipe name of a channel; empty when the name is not one we take.
std::wstring PipeName(const char* utf8, std::wstring* name) {
  if (utf8 == nullptr || *utf8 == '\0') return std::wstring();
  // Looks one byte past the limit: a name of 200 bytes gives 200 and passes, anything longer gives
  // 201 and is refused without scanning the rest.
  const size_t bytes = strnlen(utf8, kPipewellMaxName + 1);
  if (bytes > kPipewellMaxName) return std::wstring();
  // First call measures, second converts. The explicit byte count keeps a terminator out of the
  // result, and MB_ERR_INVALID_CHARS makes malformed UTF-8 fail instead of being replaced.
  int n =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, static_cast<int>(bytes), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, static_cast<int>(bytes), &wide[0], n);
  for (wchar_t c : wide) {
    if (c < 0x20 || c == L'\\' || c == L'/') return std::wstring();
  }
  *name = wide;
  return L"\\\\.\\pipe\\" + wide;
}

// A security descriptor whose DACL grants the calling process's user alone.
class UserOnlySecurity {
 public:
  bool Build() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    // This call is expected to fail; it is made to learn the buffer size, which varies with the
    // length of the user's SID.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size ? size : 1);
    const bool got = size && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    CloseHandle(token);
    if (!got) return false;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    if (!IsValidSid(sid)) return false;
    // ACCESS_ALLOWED_ACE already contains the first 4 bytes of the SID, so this is slightly more
    // than needed: for a 28-byte SID, 8 + 12 + 28 = 48 bytes where 44 would do.
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    ACL* acl = reinterpret_cast<ACL*>(acl_.data());
    if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION)) return false;
    if (!AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid)) return false;
    if (!InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION)) return false;
    if (!SetSecurityDescriptorDacl(&sd_, TRUE, acl, FALSE)) return false;
    sa_.nLength = sizeof(sa_);
    sa_.lpSecurityDescriptor = &sd_;
    sa_.bInheritHandle = FALSE;
    return true;
  }
  SECURITY_ATTRIBUTES* Get() { return &sa_; }

 private:
  std::vector<BYTE> user_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR sd_ = {};
  SECURITY_ATTRIBUTES sa_ = {};
};

// Only kStop ends the listening thread; after kEnd or kBroken ServeClient gives up the client and
// the thread waits for the next one.
enum class Read { kOk, kEnd, kStop, kBroken };

// Reads exactly size bytes of the connected client. kEnd: the client went
// before the first byte (a normal end between messages).
Read ReadExact(Channel& ch, char* buffer, DWORD size) {
  DWORD done = 0;
  while (done < size) {
    OVERLAPPED ov = {};
    ov.hEvent = ch.io;
    ResetEvent(ch.io);
    DWORD got = 0;
    if (!ReadFile(ch.pipe, buffer + done, size - done, &got, &ov)) {
      DWORD err = GetLastError();
      if (err == ERROR_IO_PENDING) {
        // The stop event comes first because the wait reports the lowest signalled index: when
        // both are set, the stop wins.
        HANDLE waits[2] = {ch.stop, ch.io};
        DWORD w = WaitForMultipleObjects(2, waits, FALSE, kReadStallMs);
        if (w != WAIT_OBJECT_0 + 1) {
          CancelIo(ch.pipe);
          // Waits until the cancelled read is really over. Windows may write to ov and the buffer
          // until then, and both go away once the callers return.
          GetOverlappedResult(ch.pipe, &ov, &got, TRUE);
          if (w == WAIT_OBJECT_0) return Read::kStop;
          Log(3, L"a client of \"" + ch.name + L"\" stalled; disconnected");
          return Read::kBroken;
        }
        if (!GetOverlappedResult(ch.pipe, &ov, &got, FALSE))
          err = GetLastError();
        else
          err = 0;
      }
      if (err != 0) {
        if (err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED) {
          return done == 0 ? Read::kEnd : Read::kBroken;
        }
        Log(3, L"reading \"" + ch.name + L"\" failed, error " + std::to_wstring(err));
        return Read::kBroken;
      }
    }
    // A read of nothing counts as the client's end; otherwise done would not grow and the loop
    // would go round again.
    if (got == 0) return done == 0 ? Read::kEnd : Read::kBroken;
    done += got;
  }
  return Read::kOk;
}

bool IsRegistered(Channel& ch, const Registration& r) {
  std::lock_guard<std::mutex> hold(Reg().lock);
  for (const Registration& x : ch.listeners) {
    if (x.fn == r.fn && x.context == r.context) return true;
  }
  return false;
}

// Holds the deliver lock for the whole message, which is what IPC_RemoveListener waits on. The
// list is copied so that the registry's lock is free while listeners run and they can call back
// into this API; a listener added meanwhile starts with the next message.
void Deliver(Channel& ch, const std::vector<char>& message) {
  std::lock_guard<std::recursive_mutex> running(ch.deliver);
  std::vector<Registration> regs;
  {
    std::lock_guard<std::mutex> hold(Reg().lock);
    regs = ch.listeners;
  }
  // Counted once per message, before the calls, so the listeners of one message see the same
  // number. It also advances when nobody is registered.
  const int number = ++ch.next_number;
  for (const Registration& r : regs) {
    // A listener removed by an earlier one of this message gets no call.
    if (!IsRegistered(ch, r)) continue;
    // An exception that left the thread function would end the process, and the remaining
    // listeners still have to get the message.
    try {
      r.fn(reinterpret_cast<IPC_HANDLE>(ch.id), number, message.data(),
           static_cast<unsigned int>(message.size()));
    } catch (...) {
      Log(4, L"a listener of \"" + ch.name + L"\" threw; ignored");
    }
  }
}

// The messages of one client, until it goes, breaks the rules or we stop.
bool ServeClient(Channel& ch) {
  for (;;) {
    unsigned char header[4] = {};
    Read r = ReadExact(ch, reinterpret_cast<char*>(header), 4);
    if (r == Read::kStop) return false;
    if (r != Read::kOk) return true;
    // Low byte first: 2C 01 00 00 gives 0x2C + 0x100 = 300. The top byte is cast before the shift
    // because 0x80 or more shifted by 24 does not fit a signed int.
    const uint32_t size =
        header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<uint32_t>(header[3]) << 24);
    if (size > kPipewellMaxMessage) {
      Log(3, L"a client of \"" + ch.name + L"\" announced " + std::to_wstring(size) +
                 L" bytes; disconnected");
      return true;
    }
    std::vector<char> message(size);
    // An empty message is valid and is delivered with size 0; its data pointer may then be null. A
    // message cut off partway is dropped, not delivered.
    if (size > 0) {
      r = ReadExact(ch, message.data(), size);
      if (r == Read::kStop) return false;
      if (r != Read::kOk) return true;
    }
    Deliver(ch, message);
  }
}

unsigned long __stdcall ListenThread(void* arg) {
  // Listen passes a heap-allocated reference that this thread takes over and frees. The copy keeps
  // the channel and its events valid even when IPC_ShutDown stops waiting for the thread.
  std::shared_ptr<Channel> keep(*static_cast<std::shared_ptr<Channel>*>(arg));
  delete static_cast<std::shared_ptr<Channel>*>(arg);
  Channel& ch = *keep;
  for (;;) {
    if (WaitForSingleObject(ch.stop, 0) == WAIT_OBJECT_0) break;
    OVERLAPPED ov = {};
    ov.hEvent = ch.io;
    ResetEvent(ch.io);
    bool connected = false;
    if (ConnectNamedPipe(ch.pipe, &ov)) {
      connected = true;
    } else {
      DWORD err = GetLastError();
      if (err == ERROR_PIPE_CONNECTED || err == ERROR_NO_DATA) {
        // A client that came before we waited for it, or even wrote and
        // went already: what it wrote is still there to read.
        connected = true;
      } else if (err == ERROR_IO_PENDING) {
        HANDLE waits[2] = {ch.stop, ch.io};
        DWORD w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        DWORD n = 0;
        if (w != WAIT_OBJECT_0 + 1) {
          CancelIo(ch.pipe);
          GetOverlappedResult(ch.pipe, &ov, &n, TRUE);
          break;
        }
        connected = GetOverlappedResult(ch.pipe, &ov, &n, FALSE) != FALSE;
      } else {
        Log(4, L"listening on \"" + ch.name + L"\" failed, error " + std::to_wstring(err));
        // Pauses before trying again so that a lasting error does not spin; a stop request cuts
        // the pause short.
        if (WaitForSingleObject(ch.stop, 200) == WAIT_OBJECT_0) break;
      }
    }
    bool go_on = true;
    if (connected) go_on = ServeClient(ch);
    // The same pipe instance is used for the next client, and it must be disconnected before
    // ConnectNamedPipe can wait on it again.
    DisconnectNamedPipe(ch.pipe);
    if (!go_on) break;
  }
  return 0;
}

IPC_HANDLE Listen(const std::wstring& name, const std::wstring& path) {
  UserOnlySecurity security;
  if (!security.Build()) {
    Log(4,
        L"no security descriptor for \"" + name + L"\", error " + std::to_wstring(GetLastError()));
    return nullptr;
  }
  auto ch = std::make_shared<Channel>();
  ch->mode = 1;
  ch->name = name;
  ch->path = path;
  // Inbound only, matching the GENERIC_WRITE open in ConnectTo. The channel creates a single
  // instance, so a second client finds the pipe busy until the first is disconnected.
  ch->pipe =
      CreateNamedPipeW(path.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                       PIPE_UNLIMITED_INSTANCES, 0, kInBuffer, 0, security.Get());
  if (ch->pipe == INVALID_HANDLE_VALUE) {
    Log(4, L"cannot listen on \"" + name + L"\", error " + std::to_wstring(GetLastError()));
    return nullptr;
  }
  // Manual reset: the stop event must stay set, since several waits in the thread may look at it.
  // On the early returns below, the Channel destructor closes what was made so far.
  ch->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ch->io = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ch->stop || !ch->io) return nullptr;
  auto* arg = new std::shared_ptr<Channel>(ch);
  ch->thread = CreateThread(nullptr, 0, &ListenThread, arg, 0, &ch->thread_id);
  if (!ch->thread) {
    delete arg;
    Log(4, L"no thread for \"" + name + L"\"");
    return nullptr;
  }
  Log(2, L"listening on \"" + name + L"\"");
  return Register(ch);
}

IPC_HANDLE ConnectTo(const std::wstring& name, const std::wstring& path) {
  const ULONGLONG deadline = GetTickCount64() + kConnectWaitMs;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (;;) {
    pipe = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                       nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    const DWORD err = GetLastError();
    const ULONGLONG now = GetTickCount64();
    // Only a busy pipe is worth waiting for. Other errors, such as no pipe of that name, fail at
    // once.
    if (err != ERROR_PIPE_BUSY || now >= deadline) {
      Log(3, L"cannot connect to \"" + name + L"\", error " + std::to_wstring(err));
      return nullptr;
    }
    const DWORD left = static_cast<DWORD>(deadline - now);
    // Waits in slices of at most 200 ms; with 150 ms left it waits 150. A successful wait reserves
    // nothing, as another client may get in first, so the loop opens again. The short sleep keeps
    // an immediately failing wait from spinning.
    if (!WaitNamedPipeW(path.c_str(), left < 200 ? left : 200)) Sleep(5);
  }
  auto ch = std::make_shared<Channel>();
  ch->mode = 2;
  ch->name = name;
  ch->path = path;
  ch->pipe = pipe;
  ch->io = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ch->io) return nullptr;
  IPC_HANDLE handle = Register(ch);
  t_last_sender = ch->id;
  return handle;
}

}  // namespace

extern "C" PIPEWELL_API IPC_HANDLE IPC_Connect(int mode, const char* name) {
  std::wstring wide;
  const std::wstring path = PipeName(name, &wide);
  if (path.empty()) {
    Log(4, L"refused a channel name that is empty, too long or not plain");
    return nullptr;
  }
  if (mode == 1) return Listen(wide, path);
  if (mode == 2) return ConnectTo(wide, path);
  Log(4, L"unknown mode " + std::to_wstring(mode));
  return nullptr;
}

extern "C" PIPEWELL_API int IPC_AddListener(IPC_HANDLE channel, IPC_LISTENER listener,
                                            void* context) {
  if (listener == nullptr) return kPipewellBadArgument;
  Registry& reg = Reg();
  std::lock_guard<std::mutex> hold(reg.lock);
  auto it = reg.channels.find(reinterpret_cast<uintptr_t>(channel));
  if (it == reg.channels.end() || it->second->mode != 1) return kPipewellNoChannel;
  // Duplicates are kept: a pair added twice is called twice per message, and one
  // IPC_RemoveListener takes out both.
  it->second->listeners.push_back(Registration{listener, context});
  return 0;
}

extern "C" PIPEWELL_API int IPC_RemoveListener(IPC_LISTENER listener, void* context) {
  if (listener == nullptr) return kPipewellBadArgument;
  std::vector<std::shared_ptr<Channel>> touched;
  {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> hold(reg.lock);
    for (auto& entry : reg.channels) {
      auto& list = entry.second->listeners;
      for (auto it = list.begin(); it != list.end();) {
        if (it->fn == listener && it->context == context) {
          it = list.erase(it);
          touched.push_back(entry.second);
        } else {
          ++it;
        }
      }
    }
  }
  // A call that runs now returns before we do (recursive: the listener may
  // remove itself).
  for (auto& ch : touched) {
    std::lock_guard<std::recursive_mutex> wait(ch->deliver);
  }
  return touched.empty() ? kPipewellNotFound : 0;
}

extern "C" PIPEWELL_API bool IPC_Send(int timeout_ms, const void* data, unsigned int size) {
  std::shared_ptr<Channel> ch = Find(reinterpret_cast<IPC_HANDLE>(t_last_sender));
  if (!ch || ch->mode != 2) {
    Log(3, L"send without a connected channel");
    return false;
  }
  if ((data == nullptr && size > 0) || size > kPipewellMaxMessage) {
    Log(4, L"refused a message of " + std::to_wstring(size) + L" bytes to \"" + ch->name + L"\"");
    return false;
  }
  // Length and bytes go out in one write. A size of 300 becomes 2C 01 00 00 in front of the data,
  // as ServeClient reads it.
  std::vector<char> frame(4 + size);
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((size >> (8 * i)) & 0xff);
  if (size) memcpy(frame.data() + 4, data, size);
  // Also keeps IPC_ShutDown on another thread from closing the pipe during a write; it waits until
  // this send is done or has timed out.
  std::lock_guard<std::mutex> one(ch->write);
  if (ch->pipe == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED ov = {};
  ov.hEvent = ch->io;
  ResetEvent(ch->io);
  DWORD written = 0;
  bool ok =
      WriteFile(ch->pipe, frame.data(), static_cast<DWORD>(frame.size()), &written, &ov) != FALSE;
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    const DWORD wait = timeout_ms < 0 ? 0 : static_cast<DWORD>(timeout_ms);
    if (WaitForSingleObject(ch->io, wait) != WAIT_OBJECT_0) {
      // Part of the frame may already be in the pipe, and the reader would take the next message
      // for its remainder, so the connection is given up. The cancelled write must finish before
      // frame and ov are destroyed. Later sends on this channel return false at the handle check
      // above.
      CancelIo(ch->pipe);
      GetOverlappedResult(ch->pipe, &ov, &written, TRUE);
      Log(3, L"a message to \"" + ch->name + L"\" timed out; the connection is closed");
      CloseHandle(ch->pipe);
      ch->pipe = INVALID_HANDLE_VALUE;
      return false;
    }
    ok = GetOverlappedResult(ch->pipe, &ov, &written, FALSE) != FALSE;
  }
  if (!ok || written != frame.size()) {
    Log(3, L"a message to \"" + ch->name + L"\" failed, error " + std::to_wstring(GetLastError()));
    return false;
  }
  return true;
}

extern "C" PIPEWELL_API bool IPC_ShutDown(IPC_HANDLE handle) {
  std::shared_ptr<Channel> ch;
  {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> hold(reg.lock);
    auto it = reg.channels.find(reinterpret_cast<uintptr_t>(handle));
    if (it == reg.channels.end()) return false;
    ch = it->second;
    // Makes IsRegistered fail at once, so a delivery in progress skips the listeners it has not
    // called yet.
    ch->listeners.clear();
    reg.channels.erase(it);
  }
  if (t_last_sender == ch->id) t_last_sender = 0;
  if (ch->mode == 2) {
    std::lock_guard<std::mutex> one(ch->write);
    if (ch->pipe != INVALID_HANDLE_VALUE) CloseHandle(ch->pipe);
    ch->pipe = INVALID_HANDLE_VALUE;
    return true;
  }
  SetEvent(ch->stop);
  // Called from a listener, this returns without waiting; the thread sees the stop event after the
  // listener returns and lets go of the channel itself.
  if (ch->thread && GetCurrentThreadId() != ch->thread_id) {
    if (WaitForSingleObject(ch->thread, kJoinMs) != WAIT_OBJECT_0) {
      Log(4, L"the thread of \"" + ch->name + L"\" did not end in time; it ends by itself");
    }
  }
  Log(2, L"closed \"" + ch->name + L"\"");
  return true;
}
