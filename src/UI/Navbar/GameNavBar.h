#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "KvDUIBaseNames.h"

class KvContain;

// The game navigation bar over game pages.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIWindow exists.
//
// UI thread only.
class KV_EXPORT GameNavBar : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"GameNavBar", KvDUIBase::kWindow, DM::DMREG_Window)
 public:
  GameNavBar();
  ~GameNavBar() override;
  GameNavBar(const GameNavBar&) = delete;
  GameNavBar& operator=(const GameNavBar&) = delete;
  // The forward / back button follows the state when pContain is the
  // current page. Not built yet: the bar has no buttons.
  void SetForwardEnabled(KvContain* pContain, bool enabled);
  void SetBackwardEnabled(KvContain* pContain, bool enabled);
};
