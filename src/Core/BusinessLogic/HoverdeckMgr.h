#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "SidePackageUpdater.h"

// The toolbar program that floats over micro-client games, and its IPC link (type 122).
//
// Built so far: the update of the toolbar's package (CheckAndDownloadPackage,
// see SidePackageUpdater). The rest is not built yet: constructible by the
// object-type registry and registered, with the shut-down's Uninit, which
// stops a pending package download.
//
// UI thread only.
class KV_EXPORT HoverdeckMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"HoverdeckMgr", 122)
 public:
  HoverdeckMgr();
  ~HoverdeckMgr() override;
  HoverdeckMgr(const HoverdeckMgr&) = delete;
  HoverdeckMgr& operator=(const HoverdeckMgr&) = delete;

  void Uninit();

  // Applies the package update rule and starts the download when needed;
  // a current package is ready at once. The completion event is
  // "GSEVT_HOVERDECK_DOWNLOAD_FINISH".
  void CheckAndDownloadPackage();
  bool IsPackageReady() const { return m_bPackageReady; }
  SidePackageUpdater& GetPackageForTesting() { return m_package; }

 private:
  SidePackageUpdater m_package{kHoverdeckPackage};
  bool m_bPackageReady = false;
};
