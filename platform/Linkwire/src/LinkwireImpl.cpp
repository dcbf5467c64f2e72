/*
 * Carries framed messages over loopback TCP between processes that first prove who they are. A
 * server endpoint runs one thread, RunServer, that waits on its events, accepts connections and
 * passes their bytes through Read, OnHello and OnResponse before any message reaches the callback.
 * A client does its half of the handshake inside OpenClient and then only writes frames in Send.
 * Both sides consult the allowed_ list, which allowed_lock_ guards. Ending the server thread is
 * shared between JoinServer and ServerThread, which settle under join_lock_ which of them frees
 * the server.
 */
#define _CRT_RAND_S  // rand_s
#include "LinkwireImpl.h"

#include <iphlpapi.h>
#include <process.h>
#include <stdlib.h>
#include <string.h>

#include "LinkwireLog.h"

namespace linkwire {

namespace {

// With the stop and accept events this makes at most 34 handles in RunServer's wait, below the 64
// that WaitForMultipleObjects takes.
constexpr size_t kMaxConnections = 32;
constexpr DWORD kJoinLimitMs = 10000;

// The TCP table with owner pids (IPv4) of one class (listeners or
// connections: asking for both costs Wine a scan of every process per row),
// or empty when it can't be read.
std::vector<char> ReadTcpTable(TCP_TABLE_CLASS table_class) {
  // The first call passes no buffer and only learns the size needed. The table can grow between
  // two calls, so the size is asked for again, up to four times in all.
  std::vector<char> buffer;
  DWORD size = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD rc = GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, AF_INET,
                                   table_class, 0);
    if (rc == NO_ERROR) return buffer;
    if (rc != ERROR_INSUFFICIENT_BUFFER) break;
    // Room for 16 more rows than reported, so that a few new connections before the next call
    // don't make it fail again.
    buffer.resize(size + 16 * sizeof(MIB_TCPROW_OWNER_PID));
    size = static_cast<DWORD>(buffer.size());
  }
  return std::vector<char>();
}

// The table keeps a port in network byte order in the low 16 bits; the upper bits are masked off.
// Port 8080 (0x1F90) is stored as 0x901F on a little-endian machine and comes back as 8080.
unsigned short RowPort(DWORD port) { return ntohs(static_cast<u_short>(port & 0xffff)); }

bool IsLoopbackOrAny(DWORD addr) {
  return addr == htonl(INADDR_LOOPBACK) || addr == htonl(INADDR_ANY);
}

std::wstring Num(unsigned long value) { return std::to_wstring(value); }

// The handshake: fixed-size records before the first message.
//   client -> server  "LWH1" client pid (4) nonce (16)           hello
//   server -> client  "LWC1" server pid (4) address (8) nonce (16) challenge
//   client -> server  "LWR1" address (8)                          response
//   server -> client  "LWOK"                                       accepted
// Each side proves that it is the process it names by showing, in its own
// memory at the address it gives, the nonce the other side sent; the other
// side reads it there through the handle it keeps of that process. Nothing
// a peer sends is ever used as a handle or pointer in this process.
constexpr size_t kHelloSize = 24;
constexpr size_t kChallengeSize = 32;
constexpr size_t kResponseSize = 12;
// Set as the client's receive timeout, so it limits each recv of the handshake, not the handshake
// as a whole.
constexpr DWORD kHandshakeMs = 5000;
// How long a hello naming a process that is not allowed (yet) waits for it
// to be allowed, and how often it is looked at meanwhile.
constexpr DWORD kAllowGraceMs = 1000;
// RunServer wakes at this interval only while some connection is in its grace period; otherwise it
// waits without a limit.
constexpr DWORD kPendingStepMs = 50;

// Lowest byte first, whatever the machine's order: 0x1234 becomes 34 12 00 00. GetLE reads it
// back.
void PutU32(std::string& out, unsigned long value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}
void PutU64(std::string& out, unsigned long long value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}
// Starts at the highest byte and shifts down to the first. The cast to unsigned char matters: a
// plain char of 0x80 or more would be sign-extended and overwrite the bytes above it.
unsigned long long GetLE(const char* p, int bytes) {
  unsigned long long v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}
// Fills 16 bytes from four rand_s values. On false the buffer may be partly filled and must not be
// used as a nonce.
bool Random16(unsigned char* out) {
  for (int i = 0; i < 4; ++i) {
    unsigned int r = 0;
    if (rand_s(&r) != 0) return false;
    memcpy(out + 4 * i, &r, 4);
  }
  return true;
}
// Repeats because send may take only part of the bytes. Accepted sockets are non-blocking, so for
// them a full send buffer counts as a failure too.
bool SendAll(SOCKET s, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    int r = send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (r <= 0) return false;
    sent += static_cast<size_t>(r);
  }
  return true;
}
// False when the peer closes early, on an error, and when the receive timeout set on the socket
// runs out.
bool RecvAll(SOCKET s, char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    int r = recv(s, out + got, static_cast<int>(size - got), 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

// The ports are given as the peer sees them. A loopback connection has a row for each end: for a
// client on 50000 and a server on 6000, asking for (50000, 6000) finds the client's row, while the
// server's own row has them the other way round. 0 means the owner is unknown, which callers treat
// as undecided, not as refused.
DWORD OwnerOfConnection(unsigned short local_port, unsigned short remote_port) {
  std::vector<char> table = ReadTcpTable(TCP_TABLE_OWNER_PID_CONNECTIONS);
  if (table.empty()) return 0;
  const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
  for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = rows->table[i];
    if (row.dwState == MIB_TCP_STATE_LISTEN) continue;
    if (RowPort(row.dwLocalPort) == local_port && RowPort(row.dwRemotePort) == remote_port &&
        row.dwLocalAddr == htonl(INADDR_LOOPBACK)) {
      return row.dwOwningPid;
    }
  }
  return 0;
}

// 0 when the table can't be read or has no such listener; OpenClient then relies on the handshake
// alone.
DWORD OwnerOfListener(unsigned short port) {
  std::vector<char> table = ReadTcpTable(TCP_TABLE_OWNER_PID_LISTENER);
  if (table.empty()) return 0;
  const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
  for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = rows->table[i];
    if (row.dwState == MIB_TCP_STATE_LISTEN && RowPort(row.dwLocalPort) == port &&
        IsLoopbackOrAny(row.dwLocalAddr)) {
      return row.dwOwningPid;
    }
  }
  return 0;
}

Endpoint::Endpoint() = default;

// The second join covers a Close made on the receive thread, which leaves the thread handle
// behind. A count above 1 means the receive thread still holds its reference and will touch this
// object again, so destruction has to wait for it.
Endpoint::~Endpoint() {
  Close();
  JoinServer();
  if (refs_ > 1) {
    LinkwireLog(3, L"[linkwire] an endpoint is destroyed while its receive thread still runs; waiting for it");
    while (refs_ > 1) Sleep(10);
  }
  for (auto& entry : allowed_) CloseHandle(entry.second);
}

bool Endpoint::Connect(int mode, ILinkwireCallBack* callback, int peerId) {
  if (mode_ != 0) return false;
  {
    // The receive thread sets thread_done_ under the same lock, so once it is seen here with
    // detached_, that thread has also finished FreeServer and the fields can be reused.
    std::lock_guard<std::mutex> hold(join_lock_);
    if (detached_) {
      if (!thread_done_) {
        LinkwireLog(3, L"[linkwire] the last receive thread of this endpoint still runs; not connected");
        return false;
      }
      detached_ = false;  // it has freed the old server itself
      thread_done_ = false;
    }
  }
  JoinServer();  // a server stopped from its own thread has ended by now or soon
  // Winsock is started once per endpoint, at the first Connect, and stays up across Close and
  // later connects.
  if (!wsa_) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
      LinkwireLog(4, L"[linkwire] WSAStartup failed");
      return false;
    }
    wsa_ = true;
  }
  if (mode == 1) return OpenServer(callback);
  if (mode == 2) return OpenClient(peerId);
  return false;
}

bool Endpoint::OpenServer(ILinkwireCallBack* callback) {
  if (!callback) return false;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname below reads back which one, and that
  // becomes the id.
  addr.sin_port = 0;
  int len = sizeof(addr);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(s, SOMAXCONN) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    LinkwireLog(4, L"[linkwire] server could not listen: " + Num(WSAGetLastError()));
    closesocket(s);
    return false;
  }
  accept_event_ = WSACreateEvent();
  // Manual reset: once set it stays set, so a stop requested while OnRecv is running is still seen
  // at the next wait.
  stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // WSAEventSelect also makes the listener non-blocking, which Accept depends on to end its loop.
  if (accept_event_ == WSA_INVALID_EVENT || !stop_event_ ||
      WSAEventSelect(s, accept_event_, FD_ACCEPT) != 0) {
    closesocket(s);
    if (accept_event_ != WSA_INVALID_EVENT) WSACloseEvent(accept_event_);
    if (stop_event_) CloseHandle(stop_event_);
    accept_event_ = WSA_INVALID_EVENT;
    stop_event_ = nullptr;
    return false;
  }
  // All of this is in place before the thread starts, since RunServer reads it at once; with
  // running_ still false its loop would end immediately.
  listener_ = s;
  port_ = ntohs(addr.sin_port);
  callback_ = callback;
  running_ = true;
  mode_ = 1;
  {
    std::lock_guard<std::mutex> hold(join_lock_);
    thread_done_ = false;
  }
  // Taken before the thread exists, because the thread gives it back with Release and could end
  // before this call goes on.
  AddRef();  // the receive thread's
  thread_ = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &Endpoint::ServerThread, this, 0, &thread_id_));
  if (!thread_) {
    // No thread will give this reference back, so it is taken off here, and the rest of the setup
    // is undone in turn.
    --refs_;
    running_ = false;
    mode_ = 0;
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
    WSACloseEvent(accept_event_);
    CloseHandle(stop_event_);
    accept_event_ = WSA_INVALID_EVENT;
    stop_event_ = nullptr;
    return false;
  }
  return true;
}

// Checks the listener's owner, then runs the client's half of the handshake: hello, challenge,
// response, acceptance. The server proves itself first; only then does this process show its own
// proof. client_ and mode_ are set only on full success, so a failure leaves the endpoint closed
// and free to connect again.
bool Endpoint::OpenClient(int peer_id) {
  if (peer_id <= 0 || peer_id > 0xffff) return false;
  const auto port = static_cast<unsigned short>(peer_id);
  // Where the system's table names the listener's owner (Windows does,
  // Wine does not), it must be an expected peer before anything is sent.
  const DWORD listener = OwnerOfListener(port);
  // An owner of 0 is unknown rather than wrong, so the attempt goes on and the challenge has to
  // settle it.
  if (listener != 0 && !IsAllowed(listener)) {
    Refuse(L"[linkwire] endpoint " + Num(port) + L" belongs to process " + Num(listener) +
           L", which is not the expected peer; not connected");
    return false;
  }
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    LinkwireLog(3, L"[linkwire] connect to endpoint " + Num(port) + L" failed: " + Num(WSAGetLastError()));
    closesocket(s);
    return false;
  }
  DWORD timeout = kHandshakeMs;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
  unsigned char nonce[16];
  std::string hello = "LWH1";
  PutU32(hello, GetCurrentProcessId());
  if (!Random16(nonce)) {
    closesocket(s);
    return false;
  }
  hello.append(reinterpret_cast<const char*>(nonce), 16);
  char challenge[kChallengeSize];
  // A server still waiting for this process to be allowed sends nothing yet; its grace of 1 s fits
  // within the 5 s receive timeout.
  if (!SendAll(s, hello) || !RecvAll(s, challenge, sizeof(challenge)) || memcmp(challenge, "LWC1", 4) != 0) {
    LinkwireLog(3, L"[linkwire] endpoint " + Num(port) + L" did not take this process; not connected");
    closesocket(s);
    return false;
  }
  // Challenge layout: tag at 0, pid at 4, address at 8, the server's nonce at 16.
  const auto server = static_cast<DWORD>(GetLE(challenge + 4, 4));
  // The pid the server names must be allowed and, where the table gave an owner, must be that same
  // process.
  if (!IsAllowed(server) || (listener != 0 && listener != server)) {
    Refuse(L"[linkwire] endpoint " + Num(port) + L" belongs to process " + Num(server) +
           L", which is not the expected peer; not connected");
    closesocket(s);
    return false;
  }
  if (!Shows(server, GetLE(challenge + 8, 8), nonce)) {
    Refuse(L"[linkwire] endpoint " + Num(port) + L" could not show it is process " + Num(server) +
           L", an expected peer; not connected");
    closesocket(s);
    return false;
  }
  // The server reads the nonce from this member while this thread waits for the answer, so it must
  // stay unchanged until RecvAll has returned.
  memcpy(client_shown_, challenge + 16, 16);
  std::string response = "LWR1";
  PutU64(response, reinterpret_cast<UINT_PTR>(client_shown_));
  char ok[4];
  const bool accepted = SendAll(s, response) && RecvAll(s, ok, 4) && memcmp(ok, "LWOK", 4) == 0;
  // Cleared whether or not the server accepted; the proof has no use after the answer.
  SecureZeroMemory(client_shown_, sizeof(client_shown_));
  if (!accepted) {
    LinkwireLog(3, L"[linkwire] endpoint " + Num(port) + L" did not accept this process; not connected");
    closesocket(s);
    return false;
  }
  // 0 removes the receive timeout again.
  timeout = 0;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
  client_ = s;
  mode_ = 2;
  return true;
}

// Sets mode_ to 0 even when the receive thread has still to end; the leftover thread is tracked
// through thread_ and detached_, not through mode_.
void Endpoint::Close() {
  if (mode_ == 2) {
    closesocket(client_);
    client_ = INVALID_SOCKET;
  } else if (mode_ == 1) {
    // Cleared before the event is set, so Read also stops handing out messages it has already
    // buffered.
    running_ = false;
    SetEvent(stop_event_);
    if (GetCurrentThreadId() != thread_id_) JoinServer();
    // From the receive thread itself: the thread ends when OnRecv returns,
    // and the next Connect or the destructor joins it.
  }
  mode_ = 0;
}

// Either waits for the thread and frees the server, or gives up after the limit and leaves both to
// the thread. Does nothing without a thread, or on the thread itself, which could only wait for
// its own end in vain.
void Endpoint::JoinServer() {
  if (!thread_) return;
  if (GetCurrentThreadId() == thread_id_) return;
  if (WaitForSingleObject(thread_, kJoinLimitMs) != WAIT_OBJECT_0) {
    std::lock_guard<std::mutex> hold(join_lock_);
    // The thread may have finished between the timeout and taking the lock. Since both flags
    // change under join_lock_, exactly one side frees the server: this one if thread_done_ is
    // already set, else the thread, which will find detached_ set.
    if (!thread_done_) {
      // Its callback does not return. The thread holds its own reference
      // and frees the server when it ends; nothing here touches it again.
      LinkwireLog(4, L"[linkwire] receive thread did not end in 10 s; it is left to end by itself");
      detached_ = true;
      CloseHandle(thread_);
      thread_ = nullptr;
      thread_id_ = 0;
      return;
    }
    // It has just finished its work: only its exit is left.
  }
  CloseHandle(thread_);
  thread_ = nullptr;
  thread_id_ = 0;
  FreeServer();
}

// Runs only once RunServer has returned, as its loop uses the listener, both events and the
// callback. The accepted connections are not handled here; RunServer closes those itself.
void Endpoint::FreeServer() {
  closesocket(listener_);
  listener_ = INVALID_SOCKET;
  WSACloseEvent(accept_event_);
  accept_event_ = WSA_INVALID_EVENT;
  CloseHandle(stop_event_);
  stop_event_ = nullptr;
  port_ = 0;
  callback_ = nullptr;
}

// A frame is the length in four bytes, lowest first, then the data: 300 bytes go out as 2C 01 00
// 00 and the payload, 304 bytes in all. An empty message is just the four length bytes.
bool Endpoint::Send(const char* data, int length) {
  if (mode_ != 2 || client_ == INVALID_SOCKET) return false;
  if (length < 0 || length > kLinkwireMaxMessage || (!data && length > 0)) return false;
  std::string frame(4, '\0');
  const auto n = static_cast<unsigned>(length);
  frame[0] = static_cast<char>(n & 0xff);
  frame[1] = static_cast<char>((n >> 8) & 0xff);
  frame[2] = static_cast<char>((n >> 16) & 0xff);
  frame[3] = static_cast<char>((n >> 24) & 0xff);
  if (length > 0) frame.append(data, static_cast<size_t>(length));
  size_t sent = 0;
  while (sent < frame.size()) {
    int r = send(client_, frame.data() + sent, static_cast<int>(frame.size() - sent), 0);
    if (r <= 0) {
      LinkwireLog(3, L"[linkwire] send failed: " + Num(WSAGetLastError()) + L"; client closed");
      // Part of the frame may already be out, and anything sent after it would be read as its
      // remainder, so the connection can't be used further.
      Close();
      return false;
    }
    sent += static_cast<size_t>(r);
  }
  return true;
}

// For a client this tells only that it holds a socket. Nothing reads from that socket after the
// handshake, so a server that has gone is noticed when a Send fails.
bool Endpoint::IsConnected() {
  if (mode_ == 1) return running_.load();
  return mode_ == 2 && client_ != INVALID_SOCKET;
}

int Endpoint::GetId() { return mode_ == 1 ? port_ : 0; }

bool Endpoint::AllowProcess(HANDLE process) {
  if (!process) return false;
  DWORD code = 0;
  // An ended process can still have a valid handle, so the exit code is checked as well.
  if (!GetExitCodeProcess(process, &code) || code != STILL_ACTIVE) return false;
  HANDLE copy = nullptr;
  // The same access: reading the peer's proof needs PROCESS_VM_READ.
  if (!DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return false;
  }
  DWORD pid = GetProcessId(copy);
  if (pid == 0) {
    CloseHandle(copy);
    return false;
  }
  std::lock_guard<std::mutex> lock(allowed_lock_);
  // Processes that have ended leave the list: their pids may come back.
  for (auto it = allowed_.begin(); it != allowed_.end();) {
    // An entry with the same pid is replaced by the new handle, so a pid stands in the list at
    // most once.
    if (WaitForSingleObject(it->second, 0) == WAIT_OBJECT_0 || it->first == pid) {
      CloseHandle(it->second);
      it = allowed_.erase(it);
    } else {
      ++it;
    }
  }
  allowed_.emplace_back(pid, copy);
  return true;
}

// A wait of 0 ms that times out means the process is still running. An ended process, or a handle
// that can't be waited on, counts as not allowed.
bool Endpoint::IsAllowed(DWORD pid) {
  if (pid == 0) return false;
  std::lock_guard<std::mutex> lock(allowed_lock_);
  for (const auto& entry : allowed_) {
    if (entry.first == pid && WaitForSingleObject(entry.second, 0) == WAIT_TIMEOUT) return true;
  }
  return false;
}

// The handle stays the list's property: the caller must not close it, and AllowProcess closes it
// when it drops or replaces the entry.
HANDLE Endpoint::AllowedHandle(DWORD pid) {
  if (pid == 0) return nullptr;
  std::lock_guard<std::mutex> lock(allowed_lock_);
  for (const auto& entry : allowed_) {
    if (entry.first == pid && WaitForSingleObject(entry.second, 0) == WAIT_TIMEOUT) return entry.second;
  }
  return nullptr;
}

// True when the 16 bytes at that address in the process's memory equal the given nonce. The lock
// is held during the read so that AllowProcess can't close the handle meanwhile. An address too
// large for this build's pointers is refused rather than cut: in a 32-bit build 0x100001000 would
// otherwise become 0x1000.
bool Endpoint::Shows(DWORD pid, unsigned long long address, const unsigned char* bytes) {
  if (address == 0 || address > static_cast<unsigned long long>(static_cast<UINT_PTR>(-1))) return false;
  std::lock_guard<std::mutex> lock(allowed_lock_);
  for (const auto& entry : allowed_) {
    if (entry.first != pid) continue;
    unsigned char shown[16] = {};
    SIZE_T read = 0;
    return ReadProcessMemory(entry.second, reinterpret_cast<LPCVOID>(static_cast<UINT_PTR>(address)), shown,
                             sizeof(shown), &read) &&
           read == sizeof(shown) && memcmp(shown, bytes, sizeof(shown)) == 0;
  }
  return false;
}

void Endpoint::Refuse(const std::wstring& text) {
  ++refusals_;
  LinkwireLog(3, text);
}

// Marks the work as done, frees the server if JoinServer has given up on it, then drops the
// thread's reference.
unsigned __stdcall Endpoint::ServerThread(void* self) {
  Endpoint* endpoint = static_cast<Endpoint*>(self);
  endpoint->RunServer();
  {
    std::lock_guard<std::mutex> hold(endpoint->join_lock_);
    endpoint->thread_done_ = true;
    if (endpoint->detached_) endpoint->FreeServer();  // nobody else will
  }
  // Must come last and outside the lock's scope: this may be the final reference, and the lock is
  // part of the object.
  endpoint->Release();
  return 0;
}

// Only this thread touches conns_, so the list needs no lock. Each round waits, handles one event,
// then looks again at the connections in their grace period.
void Endpoint::RunServer() {
  while (running_) {
    // Rebuilt every round because connections come and go. Slot 0 is the stop event, 1 the accept
    // event, and connection i has slot i + 2.
    std::vector<HANDLE> waits = {stop_event_, accept_event_};
    bool pending = false;
    for (const Conn& c : conns_) {
      waits.push_back(c.event);
      pending = pending || c.allow_deadline != 0;
    }
    DWORD r = WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE,
                                     pending ? kPendingStepMs : INFINITE);
    // When several events are set the wait reports the lowest slot, so a stop goes ahead of
    // waiting connections and data.
    if (r == WAIT_OBJECT_0 || r == WAIT_FAILED || !running_) break;
    if (r == WAIT_OBJECT_0 + 1) {
      // Reset before accepting: a connection that arrives during Accept sets the event again, and
      // a reset afterwards would lose it. The same order holds for Read below.
      WSAResetEvent(accept_event_);
      Accept();
    } else if (r != WAIT_TIMEOUT) {
      // A result of WAIT_OBJECT_0 + 4, for example, is conns_[2].
      size_t index = r - WAIT_OBJECT_0 - 2;
      if (index < conns_.size()) {
        WSAResetEvent(conns_[index].event);
        if (!Read(conns_[index])) Drop(index);
      }
    }
    // Hellos of processes not allowed yet: taken once allowed, refused when
    // the grace has passed.
    for (size_t i = conns_.size(); i-- > 0;) {
      // Going from the last to the first lets Drop erase an entry without the loop skipping the
      // one after it.
      if (conns_[i].allow_deadline != 0 && !OnHello(conns_[i])) Drop(i);
    }
  }
  for (Conn& c : conns_) {
    closesocket(c.socket);
    WSACloseEvent(c.event);
  }
  conns_.clear();
}

// Later connections move down by one, so indexes and references to them taken earlier no longer
// hold.
void Endpoint::Drop(size_t index) {
  closesocket(conns_[index].socket);
  WSACloseEvent(conns_[index].event);
  conns_.erase(conns_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Takes all waiting connections, since one event may stand for several.
void Endpoint::Accept() {
  for (;;) {
    sockaddr_in peer = {};
    int len = sizeof(peer);
    SOCKET s = accept(listener_, reinterpret_cast<sockaddr*>(&peer), &len);
    if (s == INVALID_SOCKET) return;  // WSAEWOULDBLOCK: nothing more waiting
    // Where the system's table names the connection's owner (Windows
    // does, Wine not always), the hello must name that process, which must
    // be an expected peer; the handshake then has it show that it is.
    const DWORD owner = OwnerOfConnection(ntohs(peer.sin_port), port_);
    // The extra connection is accepted and closed at once, so its client gets an answer instead of
    // waiting in the backlog.
    if (conns_.size() >= kMaxConnections) {
      LinkwireLog(3, L"[linkwire] endpoint " + Num(port_) + L" has 32 connections; one more refused");
      closesocket(s);
      continue;
    }
    Conn conn;
    conn.socket = s;
    // On the heap because the address of its nonce is sent to the peer: a Conn moves when conns_
    // grows or an entry is erased, the Proof does not.
    conn.proof.reset(new Proof());
    conn.proof->peer = owner;
    conn.event = WSACreateEvent();
    // An accepted socket starts out with the listener's event; this gives it its own and keeps it
    // non-blocking, as Read needs.
    if (conn.event == WSA_INVALID_EVENT || WSAEventSelect(s, conn.event, FD_READ | FD_CLOSE) != 0) {
      if (conn.event != WSA_INVALID_EVENT) WSACloseEvent(conn.event);
      closesocket(s);
      continue;
    }
    conns_.push_back(std::move(conn));
  }
}

// Reads until the socket is empty and moves the connection through its states: 0 awaits the hello,
// 1 the response, 2 carries messages. False tells RunServer to drop the connection.
bool Endpoint::Read(Conn& conn) {
  char chunk[16384];
  for (;;) {
    int r = recv(conn.socket, chunk, sizeof(chunk), 0);
    if (r == 0) return false;  // the peer closed
    // Would-block means everything has been read and the connection stays; any other error ends
    // it.
    if (r < 0) return WSAGetLastError() == WSAEWOULDBLOCK;
    conn.buffer.append(chunk, static_cast<size_t>(r));
    if (conn.state == 0) {
      // Nothing may follow the hello before the challenge.
      if (conn.buffer.size() > kHelloSize) return false;
      // While the grace period runs, RunServer repeats OnHello; reading goes on here only to
      // notice a close or bytes sent too early.
      if (conn.buffer.size() < kHelloSize || conn.allow_deadline != 0) continue;
      if (!OnHello(conn)) return false;
      if (conn.state == 0) continue;  // waiting for its process to be allowed
    }
    if (conn.state == 1) {
      if (conn.buffer.size() < kResponseSize) continue;
      if (!OnResponse(conn)) return false;
    }
    // One chunk may complete several messages or only part of one; an unfinished message stays in
    // the buffer for the next read.
    while (conn.buffer.size() >= 4) {
      const auto* p = reinterpret_cast<const unsigned char*>(conn.buffer.data());
      const unsigned n = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned>(p[3]) << 24);
      // Checked as soon as the length is known, before the message's bytes are collected.
      if (n > static_cast<unsigned>(kLinkwireMaxMessage)) {
        LinkwireLog(3, L"[linkwire] a message of " + Num(n) + L" bytes announced on endpoint " +
                           Num(port_) + L"; connection closed");
        return false;
      }
      if (conn.buffer.size() < 4 + static_cast<size_t>(n)) break;
      // The data lies in the connection's buffer and is erased right after, so the callback must
      // copy what it wants to keep. running_ is checked for each message because an OnRecv may
      // have called Close.
      if (running_) callback_->OnRecv(conn.buffer.data() + 4, static_cast<int>(n));
      conn.buffer.erase(0, 4 + static_cast<size_t>(n));
    }
    if (!running_) return false;
  }
}

// Needs the full 24 bytes in the buffer. True with state still 0 means the process is not allowed
// yet; RunServer calls again until it is or the grace has passed. True with state 1 means the
// challenge has been sent.
bool Endpoint::OnHello(Conn& conn) {
  const char* p = conn.buffer.data();
  const auto claimed = static_cast<DWORD>(GetLE(p + 4, 4));
  if (memcmp(p, "LWH1", 4) == 0 && (conn.proof->peer == 0 || conn.proof->peer == claimed) &&
      !IsAllowed(claimed)) {
    // A program may report before its starter has allowed it (the start
    // call has returned but the allowance is still to come): a short grace.
    const DWORD now = GetTickCount();
    // Set only at the first attempt, so repeats don't extend it. Since 0 stands for no deadline,
    // the lowest bit is forced on: at tick 5000 the deadline is 6001.
    if (conn.allow_deadline == 0) conn.allow_deadline = (now + kAllowGraceMs) | 1;
    // The signed difference stays right when the tick count wraps: at 0xFFFFFF00 the deadline is
    // 0x2E9, and the difference is still 1001 ms.
    if (static_cast<LONG>(conn.allow_deadline - now) > 0) return true;
  }
  conn.allow_deadline = 0;
  if (memcmp(p, "LWH1", 4) != 0 || (conn.proof->peer != 0 && conn.proof->peer != claimed) ||
      !IsAllowed(claimed)) {
    Refuse(L"[linkwire] connection to endpoint " + Num(port_) + L" naming process " + Num(claimed) +
           L" refused: not an expected peer");
    return false;
  }
  // Where the table gave no owner, this is the first time the peer is set; OnResponse reads the
  // proof from this process.
  conn.proof->peer = claimed;
  // Must be in place before the challenge goes out, because the client reads it from this memory
  // as soon as it has the address.
  memcpy(conn.proof->shown, p + 8, 16);
  if (!Random16(conn.proof->expect)) return false;
  std::string challenge = "LWC1";
  PutU32(challenge, GetCurrentProcessId());
  PutU64(challenge, reinterpret_cast<UINT_PTR>(conn.proof->shown));
  challenge.append(reinterpret_cast<const char*>(conn.proof->expect), 16);
  // Invalidates p, so everything needed from the hello has been copied by now.
  conn.buffer.erase(0, kHelloSize);
  conn.state = 1;
  return SendAll(conn.socket, challenge);
}

// The response holds only an address; the nonce itself is read from the memory of the process
// named in the hello, which a different process can't present as its own.
bool Endpoint::OnResponse(Conn& conn) {
  const char* p = conn.buffer.data();
  if (memcmp(p, "LWR1", 4) != 0 || !Shows(conn.proof->peer, GetLE(p + 4, 8), conn.proof->expect)) {
    Refuse(L"[linkwire] connection to endpoint " + Num(port_) + L" could not show it is process " +
           Num(conn.proof->peer) + L"; refused");
    return false;
  }
  conn.buffer.erase(0, kResponseSize);
  // The client sent its response only after reading the nonce here, so the proof can be freed.
  conn.proof.reset();
  conn.state = 2;
  return SendAll(conn.socket, "LWOK");
}

}  // namespace linkwire
