#pragma once
// Channel IPC between the hall and the game SDK, over named pipes.
//
// A channel is a pipe name (UTF-8, at most kPipewellMaxName bytes, no
// backslash, slash or control character), "\\.\pipe\<name>" on the machine.
//
//   IPC_Connect(1, name)  listens on the channel: a thread of the channel
//                         takes one client at a time and hands each message
//                         it sends to the channel's listeners, in order.
//   IPC_Connect(2, name)  connects to a channel that another process listens
//                         on (waiting up to 2 s while the listener is busy
//                         with another client). The calling thread's next
//                         IPC_Send goes there.
//   IPC_Send(timeout_ms, data, size)
//                         one message through the channel that this thread
//                         connected last in mode 2; false when there is none,
//                         it was shut down, or the write did not finish in
//                         timeout_ms (the connection is then broken off).
//   IPC_AddListener(channel, listener, context)
//                         the listener is called for every message that
//                         arrives on the listening channel, on the channel's
//                         thread, with the channel, the message's number on
//                         that channel (1, 2, ...), its bytes and its size.
//   IPC_RemoveListener(listener, context)
//                         removes that registration from every channel; when
//                         it returns, a call of it that was running has
//                         returned and no further call comes (it may be
//                         called from inside the listener itself).
//   IPC_ShutDown(channel) closes the channel; for a listening one, its thread
//                         is stopped and joined (bounded at 10 s, logged past
//                         that; the thread then ends by itself).
//
// Who may talk. A listening channel is made with a DACL that grants access
// to the user of the calling process alone, and rejects clients from other
// machines (PIPE_REJECT_REMOTE_CLIENTS). A connecting side asks for
// identification only, so a listener can't act as the sender.
//
// Wire. Each message is a 4-byte little-endian length and that many bytes
// (at most kPipewellMaxMessage); the bytes pass unchanged. A client that
// announces a longer message, or stalls for 10 s in the middle of one, is
// disconnected (logged, without content).
//
// Results. IPC_Connect answers null on failure. IPC_AddListener and
// IPC_RemoveListener answer 0 on success, kPipewellNoChannel for a handle
// that names no listening channel, kPipewellBadArgument for a null
// listener, kPipewellNotFound when no such registration was there.
// IPC_ShutDown answers false for a handle that names no channel. Handles
// are opaque numbers: a stale one names nothing, it is never dereferenced.
//
// Threads. Every call may be made from any thread.
#ifdef PIPEWELL_STATIC
#define PIPEWELL_API
#elif defined(PIPEWELL_EXPORTS)
#define PIPEWELL_API __declspec(dllexport)
#else
#define PIPEWELL_API __declspec(dllimport)
#endif

typedef void* IPC_HANDLE;
// True when the message was taken; the result is not looked at further.
typedef bool (*IPC_LISTENER)(IPC_HANDLE channel, int number, const char* data, unsigned int size);

constexpr unsigned int kPipewellMaxMessage = 1u << 20;
constexpr unsigned int kPipewellMaxName = 200;
constexpr int kPipewellNoChannel = -1;
constexpr int kPipewellBadArgument = -2;
constexpr int kPipewellNotFound = -3;

extern "C" {
PIPEWELL_API IPC_HANDLE IPC_Connect(int mode, const char* name);
PIPEWELL_API int IPC_AddListener(IPC_HANDLE channel, IPC_LISTENER listener, void* context);
PIPEWELL_API int IPC_RemoveListener(IPC_LISTENER listener, void* context);
PIPEWELL_API bool IPC_Send(int timeout_ms, const void* data, unsigned int size);
PIPEWELL_API bool IPC_ShutDown(IPC_HANDLE channel);
}
