#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "CSynchronousObject.h"
#include "DMBase.h"
#include "KvExport.h"

// One queued horn notice.
struct HornItem {
  DWORD startTick = 0;  // when first placed on the strip; 0 while it waits
  std::wstring nickName;
  std::wstring content;
  std::wstring colour;  // "RRGGBB"; anything else is ignored
  DWORD stateTime = 0;  // ms the strip stays in place after its slide
  DWORD endTick = 0;    // dropped unshown or unfinished after this tick
};

// The horn notice strip (type 134): the queue of horn notices that the
// horn and mount poller fills.
//
// Not built yet: the strip itself (its slide, stay, expiry and the
// navigation bar's controls); the queue keeps what arrives and OnTick does
// nothing with it.
//
// AddHorn may run on any thread (the queue has its own lock); the rest on
// the UI thread.
class KV_EXPORT HornLogic : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"HornLogic", 134)
 public:
  HornLogic();
  ~HornLogic() override;
  HornLogic(const HornLogic&) = delete;
  HornLogic& operator=(const HornLogic&) = delete;

  bool Init();
  bool Uninit();
  // Appends a copy of the item at the back of the queue. Always true.
  bool AddHorn(const HornItem& item);
  // The strip's 100 ms step. Not built yet: nothing.
  void OnTick();
  // Whether a horn notice is queued (the navigation bar then keeps its game
  // notice hidden), or a test says so.
  bool HasHorn() const;
  void SetHornForTesting(bool queued) { m_bHornForTesting = queued; }
  // A copy of the queue, front first.
  std::vector<HornItem> GetQueueForTesting() const;

 private:
  mutable CCriticalSectionObj m_lock;
  std::vector<HornItem> m_queue;
  bool m_bHornForTesting = false;
};
