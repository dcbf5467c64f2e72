#pragma once
// Socket IPC between the hall and its side programs, over loopback TCP.
//
// An ILinkwire object is one endpoint. Connect(1, callback, 0) opens a
// receiving endpoint (server) on 127.0.0.1; GetId() is its port, the id
// another process connects to. Connect(2, nullptr, id) connects a sending
// endpoint (client) to the server of that id. Each Send is one message; the
// server hands each message, whole and with its byte length, to
// ILinkwireCallBack::OnRecv on its own receive thread (one thread per
// server, so messages of one connection arrive in order).
//
// Peer identity. Loopback is open to every process of the machine, so an
// endpoint talks only to processes it was told about with AllowProcess:
// - a server learns the owner of each incoming connection from the system's
//   TCP table (owner pids) and takes messages only from allowed processes;
//   other connections are closed unread;
// - a client connects only to a listener owned by an allowed process.
// With no allowed process, nothing is taken and nothing is connected. The
// endpoint keeps a handle of each allowed process, so its pid can't be
// reused while it is allowed. A connection naming a process that is not
// allowed yet waits up to 1 s for it (a program may report before its
// starter has allowed it). Refusals are logged (never with content) and
// counted (GetRefusalCount).
//
// Limits. A message is at most kLinkwireMaxMessage bytes: a longer one is
// refused by Send, and a connection that announces one is closed (logged).
// A server takes at most 32 connections at once.
//
// Threads. The operations of one object are called from one thread at a time
// (callers serialise their sends). OnRecv runs on the server's receive
// thread; Close on that thread (inside OnRecv) stops the server without
// waiting for itself. Close on any other thread waits up to 10 s for a
// running OnRecv to return; an OnRecv that takes longer is left to return by
// itself (logged), no OnRecv follows it, and the endpoint can't serve again
// until it has. FreeLinkwire closes the endpoint first; the object itself
// lasts until such a callback has returned.
#include <windows.h>

#ifdef LINKWIRE_STATIC
#define LINKWIRE_API
#elif defined(LINKWIRE_EXPORTS)
#define LINKWIRE_API __declspec(dllexport)
#else
#define LINKWIRE_API __declspec(dllimport)
#endif

constexpr int kLinkwireMaxMessage = 1 << 20;

class ILinkwireCallBack {
 public:
  // One message; data is never null (a message of 0 bytes has length 0).
  virtual void OnRecv(const char* data, int length) = 0;

 protected:
  ~ILinkwireCallBack() = default;
};

class ILinkwire {
 public:
  // Mode 1: open a server delivering to callback (peerId unused). Mode 2:
  // connect a client to the server whose id is peerId (callback unused).
  // False when already open, for another mode, or on failure.
  virtual bool Connect(int mode, ILinkwireCallBack* callback, int peerId) = 0;
  // Closes the endpoint; it can be connected again.
  virtual void Close() = 0;
  // One message through a connected client. False when not connected, too
  // long, or the transfer failed (the client is then closed, so the next
  // Connect starts afresh).
  virtual bool Send(const char* data, int length) = 0;
  // Server: open. Client: connected.
  virtual bool IsConnected() = 0;
  // The id of an open server; 0 otherwise.
  virtual int GetId() = 0;

  // Additions to the five operations above.
  // Takes messages from (server) or connects to (client) the process of this
  // handle, which is duplicated and kept. False for a handle that isn't a
  // live process. Callable from any thread.
  virtual bool AllowProcess(HANDLE process) = 0;
  // Connections and connects refused for their peer's identity so far.
  virtual int GetRefusalCount() = 0;

 protected:
  ~ILinkwire() = default;
};

extern "C" LINKWIRE_API ILinkwire* CreateLinkwire();
extern "C" LINKWIRE_API void FreeLinkwire(ILinkwire* link);
