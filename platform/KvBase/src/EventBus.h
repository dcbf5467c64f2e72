#pragma once
// The machinery behind EventGlobal and the one-shot timers: the connection
// table, the UI queue with its hidden window, the timer table and the event
// worker. One instance per process, never destroyed (its worker must not be
// joined from a DLL detach).
#include <windows.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Bundle.h"
#include "EventGlobal.h"
#include "ITimer.h"
#include "TaskSvc.h"

namespace kvbase {

struct Connection {
  std::unique_ptr<IEventSlot> slot;
  const void* owner = nullptr;    // the owner's key (IEventSlot::GetOwner)
  const void* address = nullptr;  // the owner as connected (GetOwnerAddress)
  int delivery = EVENT_DELIVERY_SYNC;
  unsigned int orderKey = 0;  // group, with the default sorted last
  std::atomic<bool> removed{false};
};
using ConnectionPtr = std::shared_ptr<Connection>;

// The connections of one event. Replaced, never changed, so that a fire can
// walk it without the lock.
struct ConnectionList {
  std::shared_ptr<const std::string> name;
  std::vector<ConnectionPtr> items;
};
using ConnectionListPtr = std::shared_ptr<const ConnectionList>;

class EventBus {
 public:
  static EventBus& Instance();

  bool Init(DWORD threadId);
  bool Uninit(DWORD threadId);
  DWORD UiThreadId();

  bool Connect(const char* name, IEventSlot* slot, int delivery, int group);
  bool Fire(const char* name, Bundle* data);
  // A connection matches an owner by its key or by its address.
  int Remove(const char* name, const void* key, const void* address);
  int RemoveOwner(const void* key, const void* address);
  void RemoveAll();
  int ConnectionCount(const char* name);

  bool PumpForTesting(DWORD timeoutMs);
  size_t QueuedUiCount();

  unsigned int StartTimer(unsigned int periodMs, ITimer* owner);
  bool StopTimer(unsigned int id);
  int StopTimersOf(ITimer* owner);

 private:
  struct UiItem {
    unsigned long long seq = 0;
    ConnectionPtr connection;  // null for a timer to arm
    std::shared_ptr<Bundle> data;
    std::shared_ptr<EventSender> sender;
    unsigned int timerId = 0;
  };
  struct TimerEntry {
    ITimer* owner = nullptr;
    unsigned int periodMs = 0;
    bool armed = false;  // SetTimer was called
  };

  EventBus() = default;
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void DrainBatch();
  void RunUiItem(UiItem& item);
  void OnTimerMessage(UINT_PTR id);
  // uiMu_ held: posts the wake-up when none is pending.
  void WakeLocked();
  void PurgeRemoved();
  // False when the delivery was dropped: the bus is not bound.
  bool PostAsync(const ConnectionListPtr& list, std::vector<ConnectionPtr> items, Bundle* data);
  static void Invoke(Connection& c, EventSender& sender, Bundle& data);

  std::mutex mu_;  // connections
  std::map<std::string, ConnectionListPtr, std::less<>> events_;

  std::mutex uiMu_;  // everything below
  DWORD uiThread_ = 0;
  HWND wnd_ = nullptr;
  std::deque<UiItem> uiQueue_;
  unsigned long long uiSeq_ = 0;
  bool wakePosted_ = false;
  bool postFailureLogged_ = false;
  bool dropLogged_ = false;
  std::map<unsigned int, TimerEntry> timers_;
  unsigned int nextTimerId_ = 1;

  // The event worker. Started and stopped only by the bound thread (Init,
  // Uninit): a firing thread never starts it, so a stop can't be undone by
  // a fire that races it, and no worker runs while nothing is bound.
  std::mutex asyncMu_;
  bool asyncOpen_ = false;  // asyncMu_: deliveries are accepted
  bool asyncDropLogged_ = false;
  TaskSvc async_;
};

}  // namespace kvbase
