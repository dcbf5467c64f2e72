/*
 * Delivers named events to connected slots in line on the firing thread, through a queue for one
 * bound UI thread, or on a worker, and keeps one-shot timers on the same UI thread. Fire takes the
 * event's list under mu_ and walks it unlocked, which is why connecting and removing build a new
 * list. UI deliveries and timers waiting to be armed share one queue under uiMu_, drained from a
 * hidden window that Init creates and Uninit destroys. Slots and timer owners are called with no
 * lock held, and mu_ and uiMu_ are not held together.
 */
#include "EventBus.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>

#include "Log.h"
#include "ModuleFile.h"

namespace kvbase {
namespace {

// The one message that wakes the UI thread for a batch of deliveries.
constexpr UINT kWakeMessage = WM_APP + 0x2B1;
constexpr wchar_t kWindowClass[] = L"KvBaseEventBusWindow";

// Widens byte by byte without decoding, so just ASCII comes out as written; meant for log text.
std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Negative groups become the largest key and sort last: groups 5, -1 and 0 run in the order 0, 5,
// -1.
unsigned int OrderKey(int group) { return group < 0 ? UINT_MAX : static_cast<unsigned int>(group); }

// Either pointer is enough for a match. They are compared and not dereferenced, so an owner may
// pass them from its destructor.
bool OwnedBy(const Connection& c, const void* key, const void* address) {
  return c.owner == key || c.address == address;
}

}  // namespace

EventBus& EventBus::Instance() {
  // Deliberately leaked: see the header.
  static EventBus* bus = new EventBus;
  return *bus;
}

// ---------------------------------------------------------------- UI thread

bool EventBus::Init(DWORD threadId) {
  DWORD self = GetCurrentThreadId();
  // 0 stands for the calling thread. Any other id must name it, because a window's messages are
  // handled on the thread that created the window.
  if (threadId != 0 && threadId != self) {
    KVLOG(Log::LEVEL_ERROR, L"[event] initEvent must run on the thread it binds (asked for " +
                                std::to_wstring(threadId) + L", called on " +
                                std::to_wstring(self) + L")");
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(uiMu_);
    // Binding again on the same thread succeeds and changes nothing. Binds are not counted, so a
    // single Uninit undoes them.
    if (wnd_) {
      if (uiThread_ == self) return true;
      KVLOG(Log::LEVEL_ERROR, L"[event] initEvent: thread " + std::to_wstring(uiThread_) +
                                  L" is bound already");
      return false;
    }
  }
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &EventBus::WndProc;
  wc.hInstance = kvutil::ThisModule();
  wc.lpszClassName = kWindowClass;
  // Uninit leaves the class registered, so the next Init gets ERROR_CLASS_ALREADY_EXISTS and
  // carries on with it.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    KVLOG(Log::LEVEL_ERROR,
          L"[event] RegisterClassExW failed, error " + std::to_wstring(GetLastError()));
    return false;
  }
  // A message-only window is not shown and gets no broadcasts, yet it receives posted messages and
  // WM_TIMER.
  HWND wnd = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             wc.hInstance, nullptr);
  if (!wnd) {
    KVLOG(Log::LEVEL_ERROR,
          L"[event] the bus window could not be created, error " + std::to_wstring(GetLastError()));
    return false;
  }
  {
    // Setting wnd_ opens the bus to UI deliveries and timers. The flags start over so that this
    // binding posts its own wake-up and logs its own first failure. The queue needs no reset:
    // nothing enters it while wnd_ is null, and Uninit empties it.
    std::lock_guard<std::mutex> lock(uiMu_);
    wnd_ = wnd;
    uiThread_ = self;
    wakePosted_ = false;
    postFailureLogged_ = false;
    dropLogged_ = false;
  }
  // The worker is running before a fire may post to it, so that the posting
  // thread never starts it.
  async_.InitTaskSvc();
  const bool worker = async_.RunTaskSvc();
  if (!worker) {
    KVLOG(Log::LEVEL_ERROR, L"[event] the event worker could not be started; "
                            L"asynchronous deliveries are dropped");
  }
  // A worker that didn't start leaves Init successful: synchronous and UI deliveries still work,
  // and PostAsync finds the gate closed.
  std::lock_guard<std::mutex> lock(asyncMu_);
  asyncOpen_ = worker;
  asyncDropLogged_ = false;
  return true;
}

// Unbinds in order: shared state first, then timers and window, then the worker. With nothing
// bound it returns true from any thread.
bool EventBus::Uninit(DWORD threadId) {
  DWORD self = GetCurrentThreadId();
  HWND wnd = nullptr;
  std::deque<UiItem> dropped;
  std::map<unsigned int, TimerEntry> timers;
  {
    std::lock_guard<std::mutex> lock(uiMu_);
    if (!wnd_) return true;
    // DestroyWindow and KillTimer work for the window's own thread alone, so another thread is
    // turned away before anything changes.
    if (uiThread_ != self || (threadId != 0 && threadId != self)) {
      KVLOG(Log::LEVEL_ERROR, L"[event] uninitEvent must run on the bound thread " +
                                  std::to_wstring(uiThread_));
      return false;
    }
    wnd = wnd_;
    // From here Fire and StartTimer see an unbound bus and queue nothing for the window about to
    // go.
    wnd_ = nullptr;
    uiThread_ = 0;
    dropped.swap(uiQueue_);
    timers.swap(timers_);
    wakePosted_ = false;
  }
  for (const auto& t : timers) {
    // A timer that isn't armed has no Win32 timer yet; its request left with the queue.
    if (t.second.armed) KillTimer(wnd, t.first);
  }
  DestroyWindow(wnd);
  if (!dropped.empty()) {
    KVLOG(Log::LEVEL_INFO,
          L"[event] " + std::to_wstring(dropped.size()) + L" queued UI deliveries dropped at uninit");
  }
  dropped.clear();  // the payload copies go outside the lock
  {
    // Closed before the stop: a fire that comes later is dropped instead of
    // queued for a worker that is going away.
    std::lock_guard<std::mutex> lock(asyncMu_);
    asyncOpen_ = false;
  }
  // Called without asyncMu_: a job still on the worker may fire events, which needs that lock.
  async_.StopTaskSvc();
  return true;
}

// 0 while no thread is bound.
DWORD EventBus::UiThreadId() {
  std::lock_guard<std::mutex> lock(uiMu_);
  return uiThread_;
}

LRESULT CALLBACK EventBus::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  try {
    if (msg == kWakeMessage) {
      Instance().DrainBatch();
      return 0;
    }
    // wParam carries the id passed to SetTimer, which is also the key in timers_.
    if (msg == WM_TIMER) {
      Instance().OnTimerMessage(wp);
      return 0;
    }
  } catch (...) {
    // Slots and timer owners are guarded one by one; this is the last line.
    KVLOG(Log::LEVEL_ERROR, L"[event] exception at the bus window");
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void EventBus::WakeLocked() {
  // One message serves the whole queue: ten fires before the UI thread gets to it post it once.
  // DrainBatch clears the flag.
  if (wakePosted_ || !wnd_) return;
  if (PostMessageW(wnd_, kWakeMessage, 0, 0)) {
    wakePosted_ = true;
    postFailureLogged_ = false;
  } else if (!postFailureLogged_) {
    // The next fire tries again; the queue itself loses nothing.
    postFailureLogged_ = true;
    KVLOG(Log::LEVEL_WARN,
          L"[event] the UI wake-up could not be posted, error " + std::to_wstring(GetLastError()));
  }
}

void EventBus::DrainBatch() {
  unsigned long long last;
  {
    std::lock_guard<std::mutex> lock(uiMu_);
    // Cleared before the work, so that a fire during the batch can post the next wake-up.
    wakePosted_ = false;
    // With uiSeq_ at 7 the batch runs items up to 7; an item 8 queued by one of its slots stays
    // for the next.
    last = uiSeq_;
  }
  // Only what was queued when the batch began: deliveries queued by the
  // slots themselves wait for the next wake-up, so the thread's other
  // messages get their turn between batches.
  for (;;) {
    UiItem item;
    {
      std::lock_guard<std::mutex> lock(uiMu_);
      // Checked anew each round because a slot may call Uninit. Numbers rise along the queue, so
      // looking at the front is enough. The item leaves the queue before it runs, so a slot that
      // pumps messages and comes back into DrainBatch can't run it twice.
      if (!wnd_ || uiQueue_.empty() || uiQueue_.front().seq > last) break;
      item = std::move(uiQueue_.front());
      uiQueue_.pop_front();
    }
    RunUiItem(item);
  }
  // Covers items newer than this batch, including those whose own wake-up could not be posted.
  // Does nothing when a message is already pending.
  std::lock_guard<std::mutex> lock(uiMu_);
  if (!uiQueue_.empty()) WakeLocked();
}

void EventBus::RunUiItem(UiItem& item) {
  if (item.connection) {
    // PurgeRemoved can't reach an item that has already been popped, so the flag is read once more
    // right before the call.
    if (!item.connection->removed.load()) Invoke(*item.connection, *item.sender, *item.data);
    return;
  }
  HWND wnd = nullptr;
  unsigned int period = 0;
  {
    std::lock_guard<std::mutex> lock(uiMu_);
    auto it = timers_.find(item.timerId);
    if (it == timers_.end() || !wnd_) return;  // stopped before it was armed
    it->second.armed = true;
    wnd = wnd_;
    period = it->second.periodMs;
  }
  // Called outside the lock. If another thread stops the timer just before this, the first
  // WM_TIMER finds no entry and kills it.
  if (!SetTimer(wnd, item.timerId, period, nullptr)) {
    KVLOG(Log::LEVEL_ERROR, L"[timer] SetTimer failed, error " + std::to_wstring(GetLastError()));
    std::lock_guard<std::mutex> lock(uiMu_);
    timers_.erase(item.timerId);
  }
}

// All three delivery kinds end here. An exception is logged and goes no further, so the remaining
// slots still run and Fire's result is unaffected.
void EventBus::Invoke(Connection& c, EventSender& sender, Bundle& data) {
  try {
    c.slot->Invoke(&sender, data);
  } catch (const std::exception& e) {
    KVLOG(Log::LEVEL_ERROR, L"[event] slot of " + Widen(sender.getEventName()) +
                                L" threw: " + Widen(e.what()));
  } catch (...) {
    KVLOG(Log::LEVEL_ERROR, L"[event] slot of " + Widen(sender.getEventName()) + L" threw");
  }
}

bool EventBus::PumpForTesting(DWORD timeoutMs) {
  // While nothing is bound UiThreadId is 0, which equals no running thread, so this returns false
  // as well.
  if (GetCurrentThreadId() != UiThreadId()) return false;
  DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (QueuedUiCount() == 0) return true;
    // Drains directly as well: the helper must not depend on a wake-up that
    // a test's own message loop may have eaten.
    DrainBatch();
    if (QueuedUiCount() == 0) return true;
    // Unsigned subtraction survives the wrap of GetTickCount: from 0xFFFFFFF0 to 0x10 gives 32.
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) return false;
    // Sleeps 10 ms at most and not past the deadline: with a timeout of 25 and 20 elapsed it waits
    // 5.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(10, timeoutMs - elapsed),
                              QS_ALLINPUT);
  }
}

// Timers waiting to be armed have no connection and are not counted.
size_t EventBus::QueuedUiCount() {
  std::lock_guard<std::mutex> lock(uiMu_);
  size_t n = 0;
  for (const auto& item : uiQueue_) {
    if (item.connection) ++n;
  }
  return n;
}

// ------------------------------------------------------------- connections

bool EventBus::Connect(const char* name, IEventSlot* slot, int delivery, int group) {
  // Ownership passes at once: a refused or duplicate slot is deleted here, so the caller must not
  // touch the pointer after the call, whatever it returns.
  std::unique_ptr<IEventSlot> owned(slot);
  if (!name || !*name || !slot || delivery < EVENT_DELIVERY_SYNC ||
      delivery > EVENT_DELIVERY_ASYNC) {
    KVLOG(Log::LEVEL_WARN, L"[event] connect refused: bad name, slot or delivery");
    return false;
  }
  auto c = std::make_shared<Connection>();
  c->owner = slot->GetOwner();
  c->address = slot->GetOwnerAddress();
  c->delivery = delivery;
  c->orderKey = OrderKey(group);
  c->slot = std::move(owned);

  std::lock_guard<std::mutex> lock(mu_);
  auto it = events_.find(name);
  auto list = std::make_shared<ConnectionList>();
  if (it != events_.end()) {
    for (const auto& other : it->second->items) {
      // The same slot may be connected once per delivery kind. The group is not compared, so
      // connecting again with another group is refused and the first group stays.
      if (other->delivery == delivery && other->slot->IsSame(*c->slot)) {
        KVLOG(Log::LEVEL_DEBUG, L"[event] " + Widen(name) + L": slot connected already");
        return false;
      }
    }
    *list = *it->second;
  } else {
    list->name = std::make_shared<const std::string>(name);
  }
  // upper_bound inserts behind equal keys, which keeps the order of connecting within a group: a
  // new 5 among 0, 5, 5, 9 lands just before the 9.
  auto at = std::upper_bound(
      list->items.begin(), list->items.end(), c->orderKey,
      [](unsigned int key, const ConnectionPtr& item) { return key < item->orderKey; });
  list->items.insert(at, std::move(c));
  // The new list shares the old one's connections, so dropping the old list under the lock
  // destroys no slot.
  if (it != events_.end()) {
    it->second = std::move(list);
  } else {
    events_.emplace(name, std::move(list));
  }
  return true;
}

// False when the event has no connections or when queued deliveries were dropped. A slot that
// throws doesn't make it false.
bool EventBus::Fire(const char* name, Bundle* data) {
  if (!name) return false;
  ConnectionListPtr list;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = events_.find(name);
    // An event is erased together with its last connection, so a name found here has at least one.
    if (it == events_.end()) return false;
    list = it->second;
  }
  Bundle empty;
  Bundle& payload = data ? *data : empty;
  bool delivered = true;
  std::vector<ConnectionPtr> ui;
  std::vector<ConnectionPtr> async;
  EventSender sync(list->name, EVENT_DELIVERY_SYNC);
  // Synchronous slots run during this walk; the others are set aside and queued after it. Groups
  // therefore order slots within one delivery kind, not across kinds.
  for (const auto& c : list->items) {
    switch (c->delivery) {
      case EVENT_DELIVERY_SYNC:
        // Skips a slot that an earlier slot of this same fire has removed; the list being walked
        // still holds it.
        if (!c->removed.load()) Invoke(*c, sync, payload);
        break;
      case EVENT_DELIVERY_UI: ui.push_back(c); break;
      default: async.push_back(c); break;
    }
  }
  if (!ui.empty()) {
    // Copied after the synchronous slots ran, so that queued slots see what
    // the synchronous ones wrote, as they would have had they run in line.
    auto copy = std::make_shared<Bundle>(payload.detachedCopy());
    // One copy and one sender serve all UI slots of this fire, so a slot sees what the one before
    // it wrote. The sender is built here because it records the firing thread.
    auto sender = std::make_shared<EventSender>(list->name, EVENT_DELIVERY_UI);
    std::lock_guard<std::mutex> lock(uiMu_);
    if (!wnd_) {
      delivered = false;
      // Once per unbound period: a burst after shut-down must not flood the log.
      if (!dropLogged_) {
        dropLogged_ = true;
        KVLOG(Log::LEVEL_INFO, L"[event] " + Widen(*list->name) +
                                   L": no UI thread bound, UI deliveries are dropped");
      }
    } else {
      // Queued under one hold of the lock, so the slots of one fire stay next to each other in the
      // queue.
      for (auto& c : ui) {
        UiItem item;
        item.seq = ++uiSeq_;
        item.connection = std::move(c);
        item.data = copy;
        item.sender = sender;
        uiQueue_.push_back(std::move(item));
      }
      WakeLocked();
    }
  }
  if (!async.empty() && !PostAsync(list, std::move(async), &payload)) delivered = false;
  return delivered;
}

bool EventBus::PostAsync(const ConnectionListPtr& list, std::vector<ConnectionPtr> items,
                         Bundle* data) {
  auto copy = std::make_shared<Bundle>(data->detachedCopy());
  auto sender = std::make_shared<EventSender>(list->name, EVENT_DELIVERY_ASYNC);
  // The job owns its connections, payload and sender, so they outlive a removal or the end of
  // Fire. The flag is read when the job runs, which honours a removal made while it waited.
  auto job = [items, copy, sender]() {
    for (const auto& c : items) {
      if (!c->removed.load()) Invoke(*c, *sender, *copy);
    }
  };
  // Held across PostTask. Uninit closes the gate under this lock before stopping the worker, so no
  // job slips in after the stop.
  std::lock_guard<std::mutex> lock(asyncMu_);
  if (!asyncOpen_) {
    // Once per unbound period, like the UI deliveries.
    if (!asyncDropLogged_) {
      asyncDropLogged_ = true;
      KVLOG(Log::LEVEL_INFO, L"[event] " + Widen(*list->name) +
                                 L": the bus is not bound, asynchronous deliveries are dropped");
    }
    return false;
  }
  // The worker runs while the bus is open, so this only queues.
  if (async_.PostTask(job)) return true;
  KVLOG(Log::LEVEL_ERROR,
        L"[event] " + Widen(*list->name) + L": asynchronous delivery could not be queued");
  return false;
}

void EventBus::PurgeRemoved() {
  // The dropped items may hold the last reference to a slot: they are
  // destroyed after the lock is released, since a slot's destructor may call
  // back into the bus.
  std::deque<UiItem> dropped;
  std::lock_guard<std::mutex> lock(uiMu_);
  std::deque<UiItem> kept;
  // Timer items have no connection and are kept; the order of the survivors doesn't change.
  for (auto& item : uiQueue_) {
    bool gone = item.connection && item.connection->removed.load();
    (gone ? dropped : kept).push_back(std::move(item));
  }
  uiQueue_.swap(kept);
}

// A null key takes out all connections of the event. A slot that is already running on another
// thread is not waited for.
int EventBus::Remove(const char* name, const void* key, const void* address) {
  if (!name) return 0;
  int removed = 0;
  ConnectionListPtr old;  // released after the lock (see PurgeRemoved)
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = events_.find(name);
    if (it == events_.end()) return 0;
    old = it->second;
    auto list = std::make_shared<ConnectionList>();
    list->name = it->second->name;
    for (const auto& c : it->second->items) {
      if (!key || OwnedBy(*c, key, address)) {
        // The flag reaches fires, queued items and jobs that took hold of this connection earlier;
        // the new list affects just later fires.
        c->removed.store(true);
        ++removed;
      } else {
        list->items.push_back(c);
      }
    }
    if (list->items.empty()) {
      events_.erase(it);
    } else {
      it->second = std::move(list);
    }
  }
  if (removed) PurgeRemoved();
  return removed;
}

int EventBus::RemoveOwner(const void* key, const void* address) {
  // Here null matches nothing, whereas in Remove it matches everything.
  if (!key) return 0;
  int removed = 0;
  std::vector<ConnectionListPtr> old;  // released after the lock
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = events_.begin(); it != events_.end();) {
      bool hit = false;
      // Looks before it builds, so events the owner has no part in keep their list and cost no
      // allocation.
      for (const auto& c : it->second->items) hit = hit || OwnedBy(*c, key, address);
      if (!hit) {
        ++it;
        continue;
      }
      old.push_back(it->second);
      auto list = std::make_shared<ConnectionList>();
      list->name = it->second->name;
      for (const auto& c : it->second->items) {
        if (OwnedBy(*c, key, address)) {
          c->removed.store(true);
          ++removed;
        } else {
          list->items.push_back(c);
        }
      }
      if (list->items.empty()) {
        it = events_.erase(it);
      } else {
        it->second = std::move(list);
        ++it;
      }
    }
  }
  if (removed) PurgeRemoved();
  return removed;
}

void EventBus::RemoveAll() {
  std::map<std::string, ConnectionListPtr, std::less<>> gone;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The swap empties the table in one step; the marks then stop fires and jobs that still hold
    // these connections.
    gone.swap(events_);
    for (const auto& e : gone) {
      for (const auto& c : e.second->items) c->removed.store(true);
    }
  }
  std::deque<UiItem> dropped;
  {
    std::lock_guard<std::mutex> lock(uiMu_);
    std::deque<UiItem> kept;  // timers waiting to be armed stay
    for (auto& item : uiQueue_) {
      (item.connection ? dropped : kept).push_back(std::move(item));
    }
    uiQueue_.swap(kept);
  }
  // Slots are destroyed here, outside both locks: a slot's destructor may
  // call back into the bus.
}

int EventBus::ConnectionCount(const char* name) {
  if (!name) return 0;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = events_.find(name);
  return it == events_.end() ? 0 : static_cast<int>(it->second->items.size());
}

// ------------------------------------------------------------------ timers

unsigned int EventBus::StartTimer(unsigned int periodMs, ITimer* owner) {
  if (!owner) return 0;
  unsigned int id = 0;
  HWND wnd = nullptr;
  {
    std::lock_guard<std::mutex> lock(uiMu_);
    if (!wnd_) {
      KVLOG(Log::LEVEL_WARN, L"[timer] StartTimer without a bound UI thread");
      return 0;
    }
    do {
      // 0 is the failure value and is skipped, as are ids still in the table: after 4294967295
      // comes 1, or 2 if 1 is in use.
      id = nextTimerId_++;
      if (nextTimerId_ == 0) nextTimerId_ = 1;
    } while (id == 0 || timers_.count(id));
    TimerEntry& t = timers_[id];
    t.owner = owner;
    t.periodMs = periodMs;
    if (GetCurrentThreadId() == uiThread_) {
      t.armed = true;
      wnd = wnd_;
    } else {
      // SetTimer only takes a window of the calling thread.
      UiItem item;
      // The period begins when the UI thread arms the timer, so the time the item spends queued
      // adds to it.
      item.seq = ++uiSeq_;
      item.timerId = id;
      uiQueue_.push_back(std::move(item));
      WakeLocked();
    }
  }
  // wnd is set on the UI thread alone; elsewhere the id is returned before SetTimer has been
  // tried.
  if (wnd && !SetTimer(wnd, id, periodMs, nullptr)) {
    KVLOG(Log::LEVEL_ERROR, L"[timer] SetTimer failed, error " + std::to_wstring(GetLastError()));
    std::lock_guard<std::mutex> lock(uiMu_);
    timers_.erase(id);
    return 0;
  }
  return id;
}

// False once the timer has expired, since its entry goes before the owner is called. On the UI
// thread the owner is not called after a successful stop, even if a WM_TIMER is already waiting.
bool EventBus::StopTimer(unsigned int id) {
  if (id == 0) return false;
  HWND wnd = nullptr;
  {
    std::lock_guard<std::mutex> lock(uiMu_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    if (it->second.armed && GetCurrentThreadId() == uiThread_) wnd = wnd_;
    timers_.erase(it);
  }
  // Off the UI thread the Win32 timer is killed when it next fires and
  // finds no entry.
  if (wnd) KillTimer(wnd, id);
  return true;
}

int EventBus::StopTimersOf(ITimer* owner) {
  // The ids are collected first because StopTimer takes uiMu_ itself and erases from the map being
  // walked.
  std::vector<unsigned int> ids;
  {
    std::lock_guard<std::mutex> lock(uiMu_);
    for (const auto& t : timers_) {
      if (t.second.owner == owner) ids.push_back(t.first);
    }
  }
  int n = 0;
  for (unsigned int id : ids) n += StopTimer(id) ? 1 : 0;
  return n;
}

void EventBus::OnTimerMessage(UINT_PTR id) {
  ITimer* owner = nullptr;
  HWND wnd = nullptr;
  {
    std::lock_guard<std::mutex> lock(uiMu_);
    wnd = wnd_;
    auto it = timers_.find(static_cast<unsigned int>(id));
    if (it != timers_.end()) {
      owner = it->second.owner;
      // Erased before the callback, so a second WM_TIMER for this id finds no owner.
      timers_.erase(it);
    }
  }
  // Win32 timers repeat until killed. This also runs when no entry was found, which ends timers
  // stopped from another thread.
  if (wnd) KillTimer(wnd, id);  // one-shot
  if (!owner) return;
  try {
    // Called without the lock, so the owner may start or stop timers from here.
    owner->OnTimerExpired(static_cast<unsigned int>(id));
  } catch (...) {
    KVLOG(Log::LEVEL_ERROR, L"[timer] exception in OnTimerExpired of timer " + std::to_wstring(id));
  }
}

}  // namespace kvbase
