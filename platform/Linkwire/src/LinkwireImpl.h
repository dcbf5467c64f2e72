#pragma once
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Linkwire.h"

namespace linkwire {

// The owner of the loopback connection whose local side is local_port and
// remote side remote_port (ports in host order), from the TCP table; 0 when
// the table has no such row.
DWORD OwnerOfConnection(unsigned short local_port, unsigned short remote_port);
// The owner of the listener on port; 0 when nothing listens there.
DWORD OwnerOfListener(unsigned short port);

// One endpoint (see Linkwire.h for the contract).
//
// Reference counted: the owner holds one reference (FreeLinkwire gives it
// up) and a running receive thread another. A close that cannot join the
// receive thread within 10 s (its callback does not return) leaves the
// thread to end by itself: the thread then frees the server's sockets and
// events, and the object goes with the last reference. Until that thread
// has ended the endpoint can't serve again.
class Endpoint final : public ILinkwire {
 public:
  Endpoint();
  // An endpoint destroyed directly (a side program's own, on its stack)
  // rather than released waits for a receive thread left running.
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  void AddRef() { ++refs_; }
  void Release() {
    if (--refs_ == 0) delete this;
  }

  bool Connect(int mode, ILinkwireCallBack* callback, int peerId) override;
  void Close() override;
  bool Send(const char* data, int length) override;
  bool IsConnected() override;
  int GetId() override;
  bool AllowProcess(HANDLE process) override;
  int GetRefusalCount() override { return refusals_.load(); }

 private:
  // A connection's proof of identity, at an address that stays put while
  // the peer reads it (see the handshake in LinkwireImpl.cpp).
  struct Proof {
    unsigned char shown[16] = {};   // what the peer asked this side to show
    unsigned char expect[16] = {};  // what the peer must show
    DWORD peer = 0;
  };
  struct Conn {
    SOCKET socket = INVALID_SOCKET;
    WSAEVENT event = WSA_INVALID_EVENT;
    std::string buffer;
    int state = 0;  // 0 hello, 1 response, 2 established
    DWORD allow_deadline = 0;  // a hello waiting for its process to be allowed: until then
    std::unique_ptr<Proof> proof;
  };

  bool OpenServer(ILinkwireCallBack* callback);
  bool OpenClient(int peer_id);
  bool IsAllowed(DWORD pid);
  // The kept handle of an allowed, live process; null otherwise.
  HANDLE AllowedHandle(DWORD pid);
  // Whether process pid shows these 16 bytes at address (its own memory).
  bool Shows(DWORD pid, unsigned long long address, const unsigned char* bytes);
  // The handshake steps of a server connection; false drops it.
  bool OnHello(Conn& conn);
  bool OnResponse(Conn& conn);
  void Refuse(const std::wstring& text);
  static unsigned __stdcall ServerThread(void* self);
  void RunServer();
  void Accept();
  // False when the connection is to be dropped.
  bool Read(Conn& conn);
  void Drop(size_t index);
  void JoinServer();
  // The listener, its events and the server's fields, once its thread has
  // ended.
  void FreeServer();

  bool wsa_ = false;
  int mode_ = 0;
  // Server.
  SOCKET listener_ = INVALID_SOCKET;
  WSAEVENT accept_event_ = WSA_INVALID_EVENT;
  HANDLE stop_event_ = nullptr;
  HANDLE thread_ = nullptr;
  unsigned thread_id_ = 0;
  std::atomic<bool> running_{false};
  ILinkwireCallBack* callback_ = nullptr;
  unsigned short port_ = 0;
  std::vector<Conn> conns_;  // receive thread only
  // Client.
  SOCKET client_ = INVALID_SOCKET;
  unsigned char client_shown_[16] = {};  // read by the server during the handshake

  std::atomic<long> refs_{1};
  // Whether the receive thread has finished its work, and whether a close
  // left it to end by itself.
  std::mutex join_lock_;
  bool thread_done_ = false;
  bool detached_ = false;

  std::mutex allowed_lock_;
  std::vector<std::pair<DWORD, HANDLE>> allowed_;
  std::atomic<int> refusals_{0};
};

}  // namespace linkwire
