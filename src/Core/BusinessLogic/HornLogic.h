#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "CSynchronousObject.h"
#include "DMBase.h"
#include "KvExport.h"

class KvTickClock;

// One queued horn notice.
struct HornItem {
  DWORD startTick = 0;  // when first placed on the strip; 0 while it waits
  std::wstring nickName;
  std::wstring content;
  std::wstring colour;  // "RRGGBB"; anything else is ignored
  DWORD stateTime = 0;  // ms the strip stays in place after its slide
  DWORD endTick = 0;    // dropped unshown or unfinished after this tick
};

// The horn notice strip (type 134): one notice at a time, a 360-pixel strip
// "hornlayout" in the navigation bar with "【nick】" ("hornnick") and the text
// ("horntext"). It slides for kSlideMs from near the bar's tool bar towards
// the left container "hlayout_left", then rests right of that container for
// the notice's stateTime, and leaves the queue.
//
// The front item waits (start tick 0) while "gamenavbar" is hidden; once it
// has started it runs to its end. Every item is dropped, shown or not, once
// the tick count passes its end tick. Ticks are 32 bits and wrap after 49.7
// days, so "passed" means the signed difference now - end is above zero:
// an item whose 300 s straddle the wrap lives its 300 s.
//
// "GSEVT_HIDE_NOTICE" fires on the first tick that finds items queued, once
// per stretch in which the queue is not empty; the bar then hides its game
// notice (and keeps it hidden while HasHorn).
//
// The controls are found by name in the main window's tree, so those names
// are unique there; the rectangles of "hlayout_left" and "showhidebutton"
// are in main window coordinates while "pos" of "hornlayout" is relative to
// the bar, which therefore sits at x 0 with "hornlayout" its direct child.
//
// AddHorn may run on any thread (the queue has its own lock, also held while
// the strip is updated); the rest on the UI thread.
class KV_EXPORT HornLogic : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"HornLogic", 134)
 public:
  static constexpr DWORD kSlideMs = 6000;
  static constexpr int kStripWidth = 360;
  static constexpr int kStripHeight = 28;

  HornLogic();
  ~HornLogic() override;
  HornLogic(const HornLogic&) = delete;
  HornLogic& operator=(const HornLogic&) = delete;

  bool Init();
  bool Uninit();
  // Appends a copy of the item at the back of the queue. Always true.
  bool AddHorn(const HornItem& item);
  // The strip's 100 ms step: the hide request, then the front item.
  void OnTick();
  // Whether a horn notice is queued (the navigation bar then keeps its game
  // notice hidden).
  bool HasHorn() const;

  // The tick source (the low 32 bits of the clock); null restores the
  // system's. Not owned.
  void SetTickClockForTesting(KvTickClock* clock);
  // A copy of the queue, front first.
  std::vector<HornItem> GetQueueForTesting() const;
  bool IsNoticeHiddenForTesting() const { return m_bNoticeHidden; }

  // The strip's left edge (relative to its parent) for an item started at
  // startTick, at now, with L and S the rectangles of "hlayout_left" and
  // "showhidebutton"; false when the item is finished.
  static bool CalcPos(const RECT& left, const RECT& dropDown, DWORD startTick, DWORD now,
                      DWORD stateTime, int* x);
  // "pbgra(bb,gg,rr,ff)" for "RRGGBB" of hexadecimal digits; empty for
  // anything else.
  static std::wstring ColourAttr(const std::wstring& colour);

 private:
  DWORD Now() const;
  void ShowFrontHorn();
  bool CalcHornPos(HornItem& item, int* x);
  void SetHornView(bool show, int x, const HornItem* item);

  mutable CCriticalSectionObj m_lock;
  std::vector<HornItem> m_queue;
  bool m_bNoticeHidden = false;
  KvTickClock* m_pClock = nullptr;
};
