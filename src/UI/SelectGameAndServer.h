#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "KvDUIBaseNames.h"

// The game and server chooser.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIWindow exists.
//
// UI thread only.
class KV_EXPORT SelectGameAndServer : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"SelectGameAndServer", KvDUIBase::kWindow, DM::DMREG_Window)
 public:
  SelectGameAndServer();
  ~SelectGameAndServer() override;
  SelectGameAndServer(const SelectGameAndServer&) = delete;
  SelectGameAndServer& operator=(const SelectGameAndServer&) = delete;
};
