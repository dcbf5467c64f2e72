#pragma once
#include "DMBase.h"
#include "KvDUIBaseNames.h"
#include "KvExport.h"

// The control that hosts an embedded browser window.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIWindow exists.
//
// UI thread only.
class KV_EXPORT KvIERealWnd : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"kvierealwnd", KvDUIBase::kWindow, DM::DMREG_Window)
 public:
  KvIERealWnd();
  ~KvIERealWnd() override;
  KvIERealWnd(const KvIERealWnd&) = delete;
  KvIERealWnd& operator=(const KvIERealWnd&) = delete;
};
