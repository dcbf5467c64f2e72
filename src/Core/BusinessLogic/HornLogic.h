#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The horn notice strip (type 134).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Init, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT HornLogic : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"HornLogic", 134)
 public:
  HornLogic();
  ~HornLogic() override;
  HornLogic(const HornLogic&) = delete;
  HornLogic& operator=(const HornLogic&) = delete;

  bool Init();
  bool Uninit();
  // Whether a horn notice is queued (the navigation bar then keeps its game
  // notice hidden). Not built yet: only what a test sets.
  bool HasHorn() const { return m_bHornForTesting; }
  void SetHornForTesting(bool queued) { m_bHornForTesting = queued; }

 private:
  bool m_bHornForTesting = false;
};
