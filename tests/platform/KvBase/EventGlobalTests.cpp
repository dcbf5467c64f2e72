/*
 * Tests an event bus that calls slots by event name: inside fireEvent, from a queue on the bound
 * UI thread, or on a worker thread. A test connects slots, fires, pumps or waits, and then
 * compares what arrived, in what order and on which thread. The bus is shared by the whole
 * process, so the fixture binds it to the test thread and afterwards clears and unbinds it.
 * Subscribers are locals that die before that cleanup, so nothing may fire or pump in between.
 */
#include "EventGlobal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <mutex>
#include <thread>
#include <vector>

#include "CSynchronousObject.h"
#include "ChildProcess.h"
#include "ChildReport.h"
#include "TempDataRoot.h"
#include "TestChild.h"
#include "UiPump.h"

namespace {

// A subscriber that records what it receives.
class Recorder {
 public:
  explicit Recorder(int id = 0) : id_(id) {}

  // May run on the bus's worker while the test thread polls count, hence the lock. A Bundle
  // without N is recorded as -1, which tells it apart from the numbers the tests send.
  bool slotRecord(EventSender* sender, Bundle& data) {
    std::lock_guard<std::mutex> lock(mu_);
    values_.push_back(data.getInt(L"N", -1));
    names_.push_back(sender->getEventName());
    threads_.push_back(GetCurrentThreadId());
    deliveries_.push_back(sender->getDelivery());
    if (order_) order_->push_back(id_);
    return true;
  }
  // Writes its answer into the Bundle it was given, which for a synchronous event is the caller's
  // own.
  bool slotAnswer(EventSender*, Bundle& data) {
    data.putInt(L"DMCODE", 0);
    return true;
  }
  bool slotThrow(EventSender*, Bundle&) { throw std::runtime_error("boom"); }

  // Hands out a copy made under the lock, so the caller can walk through it while deliveries go
  // on.
  std::vector<int> values() {
    std::lock_guard<std::mutex> lock(mu_);
    return values_;
  }
  std::vector<DWORD> threads() {
    std::lock_guard<std::mutex> lock(mu_);
    return threads_;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mu_);
    return values_.size();
  }

  int id_;
  // An optional list shared by several recorders to show the order among them. The lock belongs to
  // one recorder and does not guard this list, so use it only with slots that run on one thread.
  std::vector<int>* order_ = nullptr;
  // This list and the next are read by tests without the lock, so look at them only when no
  // delivery can be running.
  std::vector<std::string> names_;
  std::vector<int> deliveries_;

 private:
  std::mutex mu_;
  std::vector<int> values_;
  std::vector<DWORD> threads_;
};

// The Bundle dies when this returns, so a queued delivery can't rely on it and has to carry a
// copy.
void FireN(const char* name, int n) {
  Bundle b;
  b.putInt(L"N", n);
  EventGlobal::fireEvent(name, &b);
}

class EventGlobalTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(EventGlobal::initEvent(GetCurrentThreadId())); }
  void TearDown() override {
    // The connections still point at recorders that died with the test body, so they are removed
    // before anything else happens on the bus.
    EventGlobal::removeAllEvents();
    EXPECT_TRUE(EventGlobal::uninitEvent(GetCurrentThreadId()));
  }
};

TEST_F(EventGlobalTest, SyncSlotsRunInsideFireInConnectionOrderAndGroupOrder) {
  std::vector<int> order;
  Recorder a(1), b(2), c(3), d(4);
  for (Recorder* r : {&a, &b, &c, &d}) r->order_ = &order;
  ASSERT_TRUE(EventGlobal::connectEvent("GSEVT_T", &a, &Recorder::slotRecord));
  // Group -1 means the default group, the same as passing none: b is expected right behind a,
  // after both explicit groups.
  ASSERT_TRUE(EventGlobal::connectEvent("GSEVT_T", &b, &Recorder::slotRecord, -1));
  ASSERT_TRUE(EventGlobal::connectEvent("GSEVT_T", &c, &Recorder::slotRecord, 5));
  ASSERT_TRUE(EventGlobal::connectEvent("GSEVT_T", &d, &Recorder::slotRecord, 0));
  EXPECT_TRUE(EventGlobal::fireEvent("GSEVT_T"));
  // Explicit groups first (0 before 5), then the default group in order.
  EXPECT_EQ((std::vector<int>{4, 3, 1, 2}), order);
  EXPECT_EQ(GetCurrentThreadId(), a.threads().at(0));
  EXPECT_EQ("GSEVT_T", a.names_.at(0));
  EXPECT_EQ(EVENT_DELIVERY_SYNC, a.deliveries_.at(0));
  EXPECT_EQ(-1, a.values().at(0));  // no Bundle: an empty one
  // With no connection under the name, the answer is false.
  EXPECT_FALSE(EventGlobal::fireEvent("GSEVT_NOBODY"));
}

TEST_F(EventGlobalTest, SyncSlotAnswersInTheCallersBundle) {
  Recorder host;
  ASSERT_TRUE(EventGlobal::connectEvent("GSEVT_CONTAIN_RUNPARAMS", &host, &Recorder::slotAnswer));
  Bundle b;
  b.putInt(L"DMCODE", 1);
  EventGlobal::fireEvent("GSEVT_CONTAIN_RUNPARAMS", &b);
  // The default is 1, so the test fails both if the slot's 0 never arrived and if the key got
  // lost.
  EXPECT_EQ(0, b.getInt(L"DMCODE", 1));
}

TEST_F(EventGlobalTest, DuplicateConnectionsAreRefusedAndRemoveEventCountsWhatWent) {
  Recorder a, b;
  EXPECT_TRUE(EventGlobal::connectUiEvent("E", &a, &Recorder::slotRecord));
  EXPECT_FALSE(EventGlobal::connectUiEvent("E", &a, &Recorder::slotRecord));
  // Owner and slot are the same, but the delivery differs, and that makes it a separate
  // connection.
  EXPECT_TRUE(EventGlobal::connectEvent("E", &a, &Recorder::slotRecord));  // other delivery
  EXPECT_TRUE(EventGlobal::connectUiEvent("E", &b, &Recorder::slotRecord));
  EXPECT_FALSE(EventGlobal::connectEvent("", &a, &Recorder::slotRecord));
  EXPECT_FALSE(EventGlobal::connectEvent(nullptr, &a, &Recorder::slotRecord));
  // Three were accepted: a for the UI, a synchronous, and b for the UI.
  EXPECT_EQ(3, EventGlobal::getConnectionCount("E"));
  // Removal by owner ignores the delivery, so both of a's connections go and b's stays.
  EXPECT_EQ(2, EventGlobal::removeEvent("E", &a));
  EXPECT_EQ(1, EventGlobal::getConnectionCount("E"));
  EXPECT_TRUE(EventGlobal::connectEvent("E", &a, &Recorder::slotRecord));
  EXPECT_EQ(2, EventGlobal::removeEvent("E"));  // every subscriber of the name
  EXPECT_EQ(0, EventGlobal::getConnectionCount("E"));
}

TEST_F(EventGlobalTest, UiDeliveryIsQueuedEvenWhenFiredOnTheUiThread) {
  Recorder r;
  ASSERT_TRUE(EventGlobal::connectUiEvent("E", &r, &Recorder::slotRecord));
  FireN("E", 1);
  FireN("E", 2);
  EXPECT_EQ(0u, r.count());  // never inside fireEvent
  EXPECT_EQ(2u, EventGlobal::GetQueuedUiEventCountForTesting());
  ASSERT_TRUE(EventGlobal::PumpUiEventsForTesting(2000));
  EXPECT_EQ((std::vector<int>{1, 2}), r.values());
  EXPECT_EQ(EVENT_DELIVERY_UI, r.deliveries_.at(0));
}

// The two workers may interleave in any way, so order is checked for each one separately. Their
// number ranges, from 0 and from 100000, tell them apart.
TEST_F(EventGlobalTest, UiDeliveriesFromWorkerThreadsArriveInOrderOnTheUiThread) {
  Recorder r;
  ASSERT_TRUE(EventGlobal::connectUiEvent("E", &r, &Recorder::slotRecord));
  constexpr int kPerWorker = 500;
  std::thread w1([] {
    for (int i = 0; i < kPerWorker; ++i) FireN("E", i);
  });
  std::thread w2([] {
    for (int i = 0; i < kPerWorker; ++i) FireN("E", 100000 + i);
  });
  // Deliveries run while the workers still fire (a normal message loop).
  ASSERT_TRUE(kvtest::PumpUntil([&] { return r.count() == 2 * kPerWorker; }, 10000));
  w1.join();
  w2.join();
  std::vector<int> got = r.values();
  // Each counter holds the next number due from its worker. The sequence 0, 100000, 1, 2, 100001
  // passes, while 0, 2, 1 does not.
  int next1 = 0, next2 = 100000;
  for (int v : got) {
    if (v < 100000) {
      EXPECT_EQ(next1++, v);
    } else {
      EXPECT_EQ(next2++, v);
    }
  }
  // The end values, 500 and 100500, show that no delivery was lost at the tail, which the loop
  // alone can't tell.
  EXPECT_EQ(kPerWorker, next1);
  EXPECT_EQ(100000 + kPerWorker, next2);
  for (DWORD t : r.threads()) ASSERT_EQ(GetCurrentThreadId(), t);
}

TEST_F(EventGlobalTest, BurstOf20000FromAWorkerArrivesCompleteAndInOrder) {
  Recorder r;
  ASSERT_TRUE(EventGlobal::connectUiEvent("GSEVT_BURST", &r, &Recorder::slotRecord));
  constexpr int kBurst = 20000;
  // The UI thread does not pump while the worker fires: one message per event
  // would overflow the thread's 10,000-message queue.
  std::thread worker([] {
    for (int i = 0; i < kBurst; ++i) FireN("GSEVT_BURST", i);
  });
  worker.join();
  // All events must be waiting in the bus's own queue, since no message has been handled yet.
  EXPECT_EQ(static_cast<size_t>(kBurst), EventGlobal::GetQueuedUiEventCountForTesting());
  ASSERT_TRUE(kvtest::PumpUntil([&] { return r.count() == kBurst; }, 20000));
  std::vector<int> got = r.values();
  ASSERT_EQ(static_cast<size_t>(kBurst), got.size());
  for (int i = 0; i < kBurst; ++i) ASSERT_EQ(i, got[static_cast<size_t>(i)]);
  EXPECT_EQ(0u, EventGlobal::GetQueuedUiEventCountForTesting());
}

TEST_F(EventGlobalTest, RemoveEventIfThisDropsQueuedDeliveriesOfThatOwnerOnly) {
  Recorder gone, kept;
  ASSERT_TRUE(EventGlobal::connectUiEvent("E", &gone, &Recorder::slotRecord));
  ASSERT_TRUE(EventGlobal::connectUiEvent("F", &gone, &Recorder::slotRecord));
  ASSERT_TRUE(EventGlobal::connectUiEvent("E", &kept, &Recorder::slotRecord));
  std::thread worker([] {
    for (int i = 0; i < 10; ++i) {
      FireN("E", i);
      FireN("F", i);
    }
  });
  worker.join();
  // The result counts connections, one for E and one for F, and not the deliveries dropped with
  // them.
  EXPECT_EQ(2, EventGlobal::removeEventIfThis(&gone));
  // Thirty deliveries were queued: each of the ten rounds gave two for E and one for F. Only the
  // ten for kept remain.
  EXPECT_EQ(10u, EventGlobal::GetQueuedUiEventCountForTesting());
  ASSERT_TRUE(EventGlobal::PumpUiEventsForTesting(2000));
  EXPECT_EQ(0u, gone.count());
  EXPECT_EQ(10u, kept.count());
}

TEST_F(EventGlobalTest, RemovalFromAnotherThreadStopsDeliveriesAlreadyQueued) {
  Recorder r;
  ASSERT_TRUE(EventGlobal::connectUiEvent("E", &r, &Recorder::slotRecord));
  FireN("E", 1);
  std::thread remover([&r] { EventGlobal::removeEventIfThis(&r); });
  // Joining before the pump makes sure the removal came first; otherwise the delivery could win
  // the race.
  remover.join();
  ASSERT_TRUE(EventGlobal::PumpUiEventsForTesting(2000));
  EXPECT_EQ(0u, r.count());
}

// A slot that removes a later subscriber of the same event: the later one is
// not called, in the same fire or after.
class Remover {
 public:
  Recorder* victim = nullptr;
  bool slotRemove(EventSender*, Bundle&) {
    EventGlobal::removeEventIfThis(victim);
    // The connection being called is removed under its own feet, so the bus has to keep the slot
    // usable until this call returns.
    EventGlobal::removeEventIfThis(this);  // and itself, while it runs
    return true;
  }
};

TEST_F(EventGlobalTest, SlotMayRemoveItselfAndLaterSubscribersWhileRunning) {
  Remover first;
  Recorder second;
  first.victim = &second;
  ASSERT_TRUE(EventGlobal::connectEvent("E", &first, &Remover::slotRemove));
  ASSERT_TRUE(EventGlobal::connectEvent("E", &second, &Recorder::slotRecord));
  EXPECT_TRUE(EventGlobal::fireEvent("E"));
  // The second subscriber was connected when the fire began, so the bus must look again before
  // each call instead of trusting a list taken at the start.
  EXPECT_EQ(0u, second.count());
  EXPECT_EQ(0, EventGlobal::getConnectionCount("E"));
  EXPECT_FALSE(EventGlobal::fireEvent("E"));
}

TEST_F(EventGlobalTest, AsyncDeliveryRunsInOrderOnTheEventWorker) {
  Recorder r;
  ASSERT_TRUE(EventGlobal::connectAsyncEvent("GSEVT_GAMEREPAIR_STOPTHREAD", &r, &Recorder::slotRecord));
  for (int i = 0; i < 50; ++i) FireN("GSEVT_GAMEREPAIR_STOPTHREAD", i);
  // The worker needs no message loop here, so the test just polls, and gives up after 500 short
  // sleeps.
  for (int i = 0; i < 500 && r.count() < 50; ++i) Sleep(2);
  std::vector<int> got = r.values();
  ASSERT_EQ(50u, got.size());
  for (int i = 0; i < 50; ++i) EXPECT_EQ(i, got[static_cast<size_t>(i)]);
  std::vector<DWORD> threads = r.threads();
  EXPECT_NE(GetCurrentThreadId(), threads.front());
  // One thread must have run all fifty; that is what keeps the order without further means.
  for (DWORD t : threads) EXPECT_EQ(threads.front(), t);
  EXPECT_EQ(EVENT_DELIVERY_ASYNC, r.deliveries_.at(0));
}

TEST_F(EventGlobalTest, QueuedDeliveriesGetTheirOwnCopyOfThePayload) {
  Bundle seen;
  EventFunctionSlot::Function keep = [&seen](EventSender*, Bundle& data) {
    seen = data;
    // Copies of a Bundle share their XML, so this change would show up in the caller's Bundle if
    // the queued payload were an ordinary copy.
    data.getXml(L"XML").append_attribute(L"BYSLOT") = 1;
    return true;
  };
  // The bus takes over the slot object. The address of seen serves only as the owner's identity,
  // which removal goes by.
  ASSERT_TRUE(EventGlobal::connectSlot("E", new EventFunctionSlot(&seen, keep), EVENT_DELIVERY_UI));
  pugi::xml_document doc;
  doc.append_child(L"Page").append_attribute(L"TAGS") = L"t";
  Bundle b;
  b.putXml(L"XML", doc.first_child());
  EventGlobal::fireEvent("E", &b);
  // Changed between the fire and the delivery: the slot must still see "t", the value at the time
  // of the fire.
  b.getXml(L"XML").attribute(L"TAGS").set_value(L"changed after fire");
  ASSERT_TRUE(EventGlobal::PumpUiEventsForTesting(2000));
  EXPECT_STREQ(L"t", seen.getXml(L"XML").attribute(L"TAGS").value());
  EXPECT_FALSE(b.getXml(L"XML").attribute(L"BYSLOT"));
}

TEST_F(EventGlobalTest, ThrowingSlotIsContainedAndOthersStillRun) {
  Recorder thrower, after;
  ASSERT_TRUE(EventGlobal::connectEvent("E", &thrower, &Recorder::slotThrow));
  ASSERT_TRUE(EventGlobal::connectEvent("E", &after, &Recorder::slotRecord));
  ASSERT_TRUE(EventGlobal::connectUiEvent("E", &thrower, &Recorder::slotThrow));
  ASSERT_TRUE(EventGlobal::connectUiEvent("E", &after, &Recorder::slotRecord));
  FireN("E", 5);
  ASSERT_TRUE(EventGlobal::PumpUiEventsForTesting(2000));
  // One 5 comes from the synchronous call and one from the UI queue. In both cases the throwing
  // slot was connected first, so its exception came before the recorder's turn.
  EXPECT_EQ((std::vector<int>{5, 5}), after.values());
}

TEST_F(EventGlobalTest, BindingIsForTheCallingThreadOnly) {
  EXPECT_TRUE(EventGlobal::isUiThread());
  // Zero stands for the calling thread here.
  EXPECT_TRUE(EventGlobal::initEvent(0));  // again on the same thread: fine
  // The three calls add 1, 10 and 100, so a wrong sum names the culprits: 110 would mean that the
  // second and third calls answered true.
  std::atomic<int> results{0};
  std::thread other([&] {
    results += EventGlobal::initEvent(GetCurrentThreadId()) ? 1 : 0;
    results += EventGlobal::uninitEvent(GetCurrentThreadId()) ? 10 : 0;
    results += EventGlobal::isUiThread() ? 100 : 0;
  });
  other.join();
  EXPECT_EQ(0, results.load());
  // The id must be the caller's own; a thread can't bind the bus on behalf of another.
  EXPECT_FALSE(EventGlobal::initEvent(GetCurrentThreadId() + 1));
}

TEST_F(EventGlobalTest, UninitDropsQueuedDeliveriesAndUnboundUiEventsAreDropped) {
  Recorder r;
  ASSERT_TRUE(EventGlobal::connectUiEvent("E", &r, &Recorder::slotRecord));
  ASSERT_TRUE(EventGlobal::connectEvent("E", &r, &Recorder::slotRecord));
  // The synchronous slot records 1 at once, while the UI delivery of the same event stays queued
  // and is dropped by the unbinding below.
  FireN("E", 1);
  ASSERT_TRUE(EventGlobal::uninitEvent(0));
  EXPECT_EQ(0u, EventGlobal::GetQueuedUiEventCountForTesting());
  FireN("E", 2);  // sync still runs; the UI delivery has nowhere to go
  EXPECT_EQ((std::vector<int>{1, 2}), r.values());
  ASSERT_TRUE(EventGlobal::initEvent(0));
  // Binding again must not bring back either of the lost UI deliveries, so the count stays at the
  // two synchronous ones.
  ASSERT_TRUE(EventGlobal::PumpUiEventsForTesting(500));
  EXPECT_EQ(2u, r.count());
}

// A UI slot that runs a nested message loop (a modal dialog) lets the next
// deliveries run inside it, still in order.
class ModalSlot {
 public:
  Recorder* log = nullptr;
  bool slotModal(EventSender* s, Bundle& data) {
    // Recorded before the nested loop starts, so that 0 comes first in the log.
    log->slotRecord(s, data);
    // Only the first event opens a nested loop; the two fired inside it just record and return.
    if (data.getInt(L"N") == 0) {
      FireN("E", 1);
      FireN("E", 2);
      // Waits for three entries: the 0 already logged and the two deliveries that run while this
      // call is still on the stack.
      kvtest::PumpUntil([this] { return log->count() == 3; }, 2000);
    }
    return true;
  }
};

TEST_F(EventGlobalTest, NestedMessageLoopInAUiSlotKeepsOrder) {
  Recorder log;
  ModalSlot modal;
  modal.log = &log;
  ASSERT_TRUE(EventGlobal::connectUiEvent("E", &modal, &ModalSlot::slotModal));
  FireN("E", 0);
  ASSERT_TRUE(EventGlobal::PumpUiEventsForTesting(3000));
  EXPECT_EQ((std::vector<int>{0, 1, 2}), log.values());
}

// A slot of another module's making (the framework adapts its member slots
// like this) whose destructor calls back into the bus.
class ReentrantSlot : public IEventSlot {
 public:
  ReentrantSlot(int* calls, int* deaths) : calls_(calls), deaths_(deaths) {}
  // Calls the bus while the bus is deleting the slot. If slots were deleted under a lock that
  // these calls also need, this could hang.
  ~ReentrantSlot() override {
    ++*deaths_;
    EventGlobal::removeEvent("OTHER");
    EventGlobal::getConnectionCount("E");
  }
  bool Invoke(EventSender*, Bundle&) override {
    ++*calls_;
    return true;
  }
  // The slot is its own owner, so the tests can remove it by the pointer they connected.
  const void* GetOwner() const override { return this; }
  // A clone shares the counters but has its own address, and therefore its own owner identity.
  IEventSlot* Clone() const override { return new ReentrantSlot(calls_, deaths_); }

 private:
  int* calls_;
  int* deaths_;
};

TEST_F(EventGlobalTest, CustomSlotsWorkAndMayCallTheBusFromTheirDestructor) {
  int calls = 0, deaths = 0;
  auto* sync = new ReentrantSlot(&calls, &deaths);
  auto* ui = new ReentrantSlot(&calls, &deaths);
  ASSERT_TRUE(EventGlobal::connectSlot("E", sync, EVENT_DELIVERY_SYNC));
  ASSERT_TRUE(EventGlobal::connectSlot("E", ui, EVENT_DELIVERY_UI));
  EXPECT_FALSE(EventGlobal::connectSlot("E", nullptr, EVENT_DELIVERY_SYNC));
  // 7 is no known delivery, so the slot is refused. The caller has given it away all the same and
  // must not delete it.
  EXPECT_FALSE(EventGlobal::connectSlot("E", new ReentrantSlot(&calls, &deaths), 7));
  EXPECT_EQ(1, deaths);  // a refused slot is deleted
  EventGlobal::fireEvent("E");
  // Only the synchronous slot has run; the delivery for ui is still in the queue.
  EXPECT_EQ(1, calls);
  // After this the pointer is dangling and must not be used again.
  EXPECT_EQ(1, EventGlobal::removeEventIfThis(sync));  // runs the destructor
  EXPECT_EQ(2, deaths);
  EXPECT_EQ(1, EventGlobal::removeEventIfThis(ui));  // and drops its queued delivery
  // One refused, one synchronous and one UI slot make three. A clone made and deleted along the
  // way would raise the count.
  EXPECT_EQ(3, deaths);
  ASSERT_TRUE(EventGlobal::PumpUiEventsForTesting(1000));
  EXPECT_EQ(1, calls);
}

// The first delivery is held inside the slot while four more wait behind it, so the removal meets
// one that is running and several that are queued.
TEST_F(EventGlobalTest, RemovalDropsQueuedAsyncDeliveriesToo) {
  CEventObj started, gate(true);
  std::atomic<int> calls{0};
  int owner = 0;
  EventFunctionSlot::Function slow = [&](EventSender*, Bundle&) {
    ++calls;
    started.SetEvent();
    // The wait has a limit, so a failed check before the gate opens can't block the worker for
    // good.
    gate.Wait(30000);
    return true;
  };
  ASSERT_TRUE(EventGlobal::connectSlot("E", new EventFunctionSlot(&owner, slow), EVENT_DELIVERY_ASYNC));
  for (int i = 0; i < 5; ++i) FireN("E", i);
  // Without this the removal could come before the worker has picked up the first event, and calls
  // would end at 0.
  ASSERT_TRUE(started.Wait(15000));
  // The gate opens only after this returns, so the removal has to come back while the slot is
  // still running.
  EXPECT_EQ(1, EventGlobal::removeEventIfThis(&owner));
  gate.SetEvent();
  ASSERT_TRUE(EventGlobal::uninitEvent(0));  // joins the worker
  // Read after the unbinding, when no more calls can come: the four queued events were dropped and
  // did not run late.
  EXPECT_EQ(1, calls.load());
  // TearDown unbinds once more and expects that to succeed, so the bus has to be bound again.
  ASSERT_TRUE(EventGlobal::initEvent(0));
}

// A synchronous slot needs no thread but the caller's, so it runs and answers true even when
// unbound; the other two deliveries need the binding.
TEST_F(EventGlobalTest, FireAnswersFalseWhenADeliveryHasNowhereToGo) {
  struct Row {
    const char* label;
    int delivery;
    bool bound;
    bool answer;
  };
  const Row rows[] = {
      {"sync, bound", EVENT_DELIVERY_SYNC, true, true},
      {"sync, unbound", EVENT_DELIVERY_SYNC, false, true},
      {"ui, bound", EVENT_DELIVERY_UI, true, true},
      {"ui, unbound", EVENT_DELIVERY_UI, false, false},
      {"async, bound", EVENT_DELIVERY_ASYNC, true, true},
      {"async, unbound", EVENT_DELIVERY_ASYNC, false, false},
  };
  int owner = 0;
  EventFunctionSlot::Function idle = [](EventSender*, Bundle&) { return true; };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Connected while the bus is still bound, in the unbound rows too; the removal at the end of
    // the row shows that the connection outlives the unbinding.
    ASSERT_TRUE(EventGlobal::connectSlot("E", new EventFunctionSlot(&owner, idle), row.delivery));
    if (!row.bound) {
      ASSERT_TRUE(EventGlobal::uninitEvent(0));
    }
    EXPECT_EQ(row.answer, EventGlobal::fireEvent("E"));
    if (!row.bound) {
      // The next row starts from a bound bus again, and so does TearDown after the last one.
      ASSERT_TRUE(EventGlobal::initEvent(0));
    }
    EXPECT_EQ(1, EventGlobal::removeEvent("E"));
  }
  EXPECT_FALSE(EventGlobal::fireEvent("E"));  // no connection at all
}

// Two polymorphic bases: the second one sits at another address than the
// object itself.
class FirstBase {
 public:
  virtual ~FirstBase() {}
  int first = 1;
};
class SecondBase {
 public:
  virtual ~SecondBase() {}
  bool slotSecond(EventSender*, Bundle&) { return true; }
  int second = 2;
};
class BothBases : public FirstBase, public SecondBase {
 public:
  bool slotBoth(EventSender*, Bundle&) { return true; }
};

// A second base that cleans up after itself: in its destructor the object
// is only this base, at this base's own address.
int g_removedByBaseDestructor = -1;
class SelfRemovingBase {
 public:
  // The result goes to a global because the object no longer exists when the test looks at it. The
  // starting value -1 would show that this never ran.
  virtual ~SelfRemovingBase() { g_removedByBaseDestructor = EventGlobal::removeEventIfThis(this); }
  bool slotBase(EventSender*, Bundle&) { return true; }
};
// The order of the bases matters: FirstBase comes first, so SelfRemovingBase lies at an offset
// inside the object.
class WithSelfRemovingBase : public FirstBase, public SelfRemovingBase {};

TEST_F(EventGlobalTest, ABaseRemovesWhatItConnectedFromItsDestructor) {
  {
    WithSelfRemovingBase whole;
    // Connects through the base pointer while the object is whole. When the base's destructor
    // removes the connection, the derived part is already gone, and even a dynamic_cast to void*
    // gives the base's address instead of the whole object's.
    SelfRemovingBase* base = &whole;
    ASSERT_TRUE(EventGlobal::connectUiEvent("E", base, &SelfRemovingBase::slotBase));
  }
  EXPECT_EQ(1, g_removedByBaseDestructor);
  EXPECT_EQ(0, EventGlobal::getConnectionCount("E"));
}

TEST_F(EventGlobalTest, OwnersMatchThroughAnyOfTheirBases) {
  BothBases both;
  SecondBase* second = &both;
  FirstBase* first = &both;
  // If both pointers held the same address, a plain comparison would match too and the rows below
  // would prove nothing.
  ASSERT_NE(static_cast<const void*>(second), static_cast<const void*>(&both));
  using Connect = std::function<void()>;
  using Remove = std::function<int()>;
  struct Row {
    const char* label;
    Connect connect;
    Remove remove;
  };
  // Makes one synchronous and one UI connection under different names, so each removal below must
  // count 2.
  const Connect asBoth = [&] {
    ASSERT_TRUE(EventGlobal::connectEvent("E", &both, &BothBases::slotBoth));
    ASSERT_TRUE(EventGlobal::connectUiEvent("F", &both, &BothBases::slotBoth));
  };
  const Connect asSecond = [&] {
    ASSERT_TRUE(EventGlobal::connectEvent("E", second, &SecondBase::slotSecond));
    ASSERT_TRUE(EventGlobal::connectUiEvent("F", second, &SecondBase::slotSecond));
  };
  const Row rows[] = {
      {"connected whole, removed through the second base", asBoth,
       [&] { return EventGlobal::removeEventIfThis(second); }},
      {"connected whole, removed through the first base", asBoth,
       [&] { return EventGlobal::removeEventIfThis(first); }},
      {"connected through the second base, removed whole", asSecond,
       [&] { return EventGlobal::removeEventIfThis(&both); }},
      {"connected through the second base, removed through the first", asSecond,
       [&] { return EventGlobal::removeEventIfThis(first); }},
      {"one event, through the second base", asBoth,
       [&] { return EventGlobal::removeEvent("E", second) + EventGlobal::removeEvent("F", second); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    row.connect();
    EXPECT_EQ(2, row.remove());
    EXPECT_EQ(0, EventGlobal::getConnectionCount("E"));
    EXPECT_EQ(0, EventGlobal::getConnectionCount("F"));
    // Clears what a failed row may have left, so that it can't spoil the counts of the next one.
    EventGlobal::removeAllEvents();
  }
}

// Four threads fire an asynchronous event without pause while the bound
// thread binds and unbinds the bus a thousand times: every uninitEvent must
// come back, and once unbound no worker thread comes back.
KV_TEST_CHILD(AsyncFiresRacingUninit) {
  std::atomic<int> delivered{0};
  int owner = 0;
  EventFunctionSlot::Function count = [&delivered](EventSender*, Bundle&) {
    ++delivered;
    return true;
  };
  CHILD_CHECK(EventGlobal::connectSlot("GSEVT_RACE", new EventFunctionSlot(&owner, count),
                                       EVENT_DELIVERY_ASYNC));
  std::atomic<bool> stop{false};
  std::vector<std::thread> firers;
  for (int i = 0; i < 4; ++i) {
    firers.emplace_back([&stop] {
      // Bursts with a breath between them: fires are in flight through
      // every round, without a flood that would starve the bound thread.
      while (!stop.load()) {
        // The answer is ignored here, because it depends on whether the bus happens to be bound at
        // that moment.
        for (int n = 0; n < 16; ++n) EventGlobal::fireEvent("GSEVT_RACE");
        Sleep(1);
      }
    });
  }
  int roundsWithDeliveries = 0;
  const DWORD begin = GetTickCount();
  for (int round = 0; round < 1000; ++round) {
    CHILD_CHECK(EventGlobal::initEvent(0));
    // Let the worker take part in the race, but never wait without a bound.
    int at = delivered.load();
    // Leaves as soon as one delivery is seen, and after 200 short sleeps at the latest.
    for (int spin = 0; spin < 200 && delivered.load() == at; ++spin) Sleep(1);
    if (delivered.load() != at) ++roundsWithDeliveries;
    // The firers do not pause for this, so the unbinding must finish although new events keep
    // arriving.
    CHILD_CHECK(EventGlobal::uninitEvent(0));
    // How far it got, for the report of a hang.
    if (round % 100 == 99) kvtest::ChildOut("round %d, %lu ms", round + 1, GetTickCount() - begin);
  }
  stop = true;
  // The firers must be gone before threads are counted below, or their ending would change the
  // number.
  for (auto& t : firers) t.join();
  // A single round without a delivery is acceptable, but if no round had one, the worker was never
  // part of the race.
  CHILD_CHECK(roundsWithDeliveries > 0);

  const size_t threadsBefore = kvtest::ThreadsOfThisProcess().size();
  const int deliveredBefore = delivered.load();
  CHILD_CHECK(!EventGlobal::fireEvent("GSEVT_RACE"));
  // The same number of threads before and after shows that the refused fire did not start a
  // worker.
  CHILD_CHECK(kvtest::ThreadsOfThisProcess().size() == threadsBefore);
  CHILD_CHECK(delivered.load() == deliveredBefore);
  kvtest::ChildOut("rounds with deliveries: %d", roundsWithDeliveries);
  // The slot holds a reference to the local counter, so the connection must not outlive this
  // function.
  EventGlobal::removeAllEvents();
  return kvtest::ChildDone();
}

TEST(EventBusShutdownTest, AsyncFiresRacingUninitNeverHang) {
  kvtest::TempDataRoot root;
  const std::wstring output = root.Sub(L"child.txt");
  kvtest::ChildProcess child;
  ASSERT_TRUE(kvtest::StartTestChild(child, L"AsyncFiresRacingUninit", L"", output));
  // A starting value that is not success, so an exit code that was never filled in can't pass for
  // 0.
  DWORD code = 99;
  // The watchdog: a hang shows as a child that is still running; it is
  // killed with the ChildProcess.
  const bool ended = child.Wait(60000, &code);
  // Read before the check on ended, so the message for a hang can show the last round the child
  // reported.
  const std::string text = kvtest::ReadFileBytes(output);
  ASSERT_TRUE(ended) << "the child hangs:\n" << text;
  EXPECT_EQ(0u, code) << text;
}

}  // namespace
