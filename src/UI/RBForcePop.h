#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "KvExport.h"
#include "Timer.h"

class RBConfig;

// What the forced pop-up scheduler needs of its side bar: the bar
// implements it and passes itself to RBForcePop::Init.
class RBForcePopHost {
 public:
  // The bar belongs to the selected main tab.
  virtual bool IsActive() const = 0;
  // Shows the hint bubble (the bar applies its own ban and clicked rules).
  virtual void ShowBubble() = 0;
  // The click actions of the expand picture and of the item with that run
  // id, as a user's click performs them.
  virtual void OnExpandAction() = 0;
  virtual void OnItemAction(int32_t runId) = 0;
  virtual const RBConfig* GetConfig() const = 0;
  virtual const std::wstring& GetGameId() const = 0;

 protected:
  virtual ~RBForcePopHost() = default;
};

// One scheduled pop-up.
struct ForcePopEntry {
  int32_t runId = 0;      // of the expand or item record; 0 for the bubble
  std::wstring picName;   // empty for the bubble
  uint32_t timespan = 0;  // milliseconds after the scheduler's start
  int32_t priority = 0;   // 0 for the bubble
  uint8_t isExpand = 0;
  uint8_t isBubble = 0;
};

// The forced pop-ups of one side bar: at set times after the bar was built
// it acts by itself as if the user had clicked its expand picture or one of
// its buttons, or it shows the hint bubble. Among the expand picture and the
// items, an item replaces an earlier entry of the same time span and lower
// priority and gives way to one of equal or higher priority. A pop-up that
// falls due while the bar's tab is not selected waits in the deferred list
// until the bar turns active (FlushDeferred); the ones after it keep their
// own times, since each re-arm waits only the difference to the next.
//
// Owner: the bar embeds it; destroying it stops the timer and drops what is
// still queued or deferred, unpopped.
//
// UI thread only (the timer calls back on it).
class KV_EXPORT RBForcePop {
 public:
  RBForcePop();
  ~RBForcePop();
  RBForcePop(const RBForcePop&) = delete;
  RBForcePop& operator=(const RBForcePop&) = delete;

  // Builds the queue from the bar's configuration and starts the timer for
  // the first entry; nothing runs when the queue is empty or bar is null.
  void Init(RBForcePopHost* bar);
  void OnTimer();
  // Performs one pop-up and, for expand and item entries, posts
  // "login/sidebarhint/pop/<record id>/<game id>".
  void Pop(ForcePopEntry entry);
  // Pops every deferred entry in the order they fell due, then empties the
  // list; the bar calls it when it turns from inactive to active.
  void FlushDeferred();

  const std::vector<ForcePopEntry>& GetQueue() const { return m_queue; }
  const std::vector<ForcePopEntry>& GetDeferred() const { return m_deferred; }
  bool IsTimerRunning() const { return m_timer.IsRunning(); }
  // Every delay the timer was armed with, in order (as configured, before
  // the divisor below).
  const std::vector<uint32_t>& GetArmedDelaysForTesting() const { return m_armed; }
  // Tests: every delay is divided by divisor (1 restores), so configured
  // spans of seconds run in a fraction of that.
  static void SetSpanDivisorForTesting(unsigned divisor);

 private:
  void Arm(uint32_t delay);

  std::vector<ForcePopEntry> m_queue;     // ascending time span
  std::vector<ForcePopEntry> m_deferred;  // in the order they fell due
  Timer<RBForcePop> m_timer;
  RBForcePopHost* m_pBar = nullptr;
  std::vector<uint32_t> m_armed;
};
