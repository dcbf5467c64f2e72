#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The central event hub: hall events that no single window owns (type 131).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Init, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT SlotCenter : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"SlotCenter", 131)
 public:
  SlotCenter();
  ~SlotCenter() override;
  SlotCenter(const SlotCenter&) = delete;
  SlotCenter& operator=(const SlotCenter&) = delete;

  void Init();
  void Uninit();
};
