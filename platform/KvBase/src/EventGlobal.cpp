/*
 * Passes the EventGlobal calls on to the single EventBus and builds the EventSender that slots
 * receive. It adds no state or locks, so the bus sets the rules for threads and slot ownership. A
 * sender records the thread that constructs it, so the firing thread has to build it.
 */
#include "EventGlobal.h"

#include "EventBus.h"

using kvbase::EventBus;

EventSender::EventSender(const std::string& name, int delivery)
    : name_(std::make_shared<const std::string>(name)),
      delivery_(delivery),
      firingThread_(GetCurrentThreadId()) {}

// A null name becomes an empty string, so name_ is not null after construction.
EventSender::EventSender(std::shared_ptr<const std::string> name, int delivery)
    : name_(name ? std::move(name) : std::make_shared<const std::string>()),
      delivery_(delivery),
      firingThread_(GetCurrentThreadId()) {}

bool EventGlobal::initEvent(DWORD threadId) { return EventBus::Instance().Init(threadId); }
bool EventGlobal::uninitEvent(DWORD threadId) { return EventBus::Instance().Uninit(threadId); }
DWORD EventGlobal::getUiThreadId() { return EventBus::Instance().UiThreadId(); }
bool EventGlobal::isUiThread() {
  DWORD ui = getUiThreadId();
  // 0 means no thread is bound; then the answer is false everywhere.
  return ui != 0 && ui == GetCurrentThreadId();
}

bool EventGlobal::connectSlot(const char* name, IEventSlot* slot, int delivery, int group) {
  return EventBus::Instance().Connect(name, slot, delivery, group);
}

bool EventGlobal::fireEvent(const char* name, Bundle* data) {
  return EventBus::Instance().Fire(name, data);
}

// One pointer serves as key and address. Null removes all connections of the event, while
// removeEventIfThis ignores null.
int EventGlobal::removeEvent(const char* name, const void* owner) {
  return EventBus::Instance().Remove(name, owner, owner);
}

int EventGlobal::removeEventIfThis(const void* owner) {
  return EventBus::Instance().RemoveOwner(owner, owner);
}

int EventGlobal::removeOwned(const char* name, const void* key, const void* address) {
  return EventBus::Instance().Remove(name, key, address);
}

int EventGlobal::removeOwner(const void* key, const void* address) {
  return EventBus::Instance().RemoveOwner(key, address);
}

void EventGlobal::removeAllEvents() { EventBus::Instance().RemoveAll(); }

int EventGlobal::getConnectionCount(const char* name) {
  return EventBus::Instance().ConnectionCount(name);
}

bool EventGlobal::PumpUiEventsForTesting(DWORD timeoutMs) {
  return EventBus::Instance().PumpForTesting(timeoutMs);
}

size_t EventGlobal::GetQueuedUiEventCountForTesting() {
  return EventBus::Instance().QueuedUiCount();
}
