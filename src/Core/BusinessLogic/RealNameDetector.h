#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The real-name check and its prompt (type 132).
//
// Not built yet: constructible by the object-type registry and registered,
// with nothing to start or stop yet.
//
// UI thread only.
class KV_EXPORT RealNameDetector : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"RealNameDetector", 132)
 public:
  RealNameDetector();
  ~RealNameDetector() override;
  RealNameDetector(const RealNameDetector&) = delete;
  RealNameDetector& operator=(const RealNameDetector&) = delete;

  // Whether the real-name bar under the title bar is shown. Not built yet:
  // the real-name reply; the bar stays hidden unless a test shows it.
  bool IsShowRealNamePanel() const { return m_bShowPanel; }
  // Shows the real-name window (forced: even when it is visible). Not built
  // yet: the window; the request is counted.
  void TryShowWnd(bool forced);
  void SetShowPanelForTesting(bool shown) { m_bShowPanel = shown; }
  int GetTryShowCountForTesting() const { return m_nTryShow; }

 private:
  bool m_bShowPanel = false;
  int m_nTryShow = 0;
};
