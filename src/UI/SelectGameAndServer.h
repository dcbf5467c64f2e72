#pragma once
#include "DUIWindow.h"
#include "KvExport.h"

// The game and server chooser.
//
// Not built yet: until its own work comes it is the framework's
// DM::DUIWindow under its own registration name, so a layout that names it
// keeps it in the control tree.
//
// UI thread only.
class KV_EXPORT SelectGameAndServer : public DM::DUIWindow {
  DMDECLARE_CLASS_NAME(DM::DUIWindow, L"SelectGameAndServer", DM::DMREG_Window)
 public:
  SelectGameAndServer();
  ~SelectGameAndServer() override;
  SelectGameAndServer(const SelectGameAndServer&) = delete;
  SelectGameAndServer& operator=(const SelectGameAndServer&) = delete;
};
