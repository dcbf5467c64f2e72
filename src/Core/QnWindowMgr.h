#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The tool-window manager: shows and hides the hall's tool windows (type 120).
//
// Not built yet: constructible by the object-type registry and registered,
// with nothing to start or stop yet.
//
// UI thread only.
class KV_EXPORT QnWindowMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"QnWindowMgr", 120)
 public:
  QnWindowMgr();
  ~QnWindowMgr() override;
  QnWindowMgr(const QnWindowMgr&) = delete;
  QnWindowMgr& operator=(const QnWindowMgr&) = delete;
};
