#include "HoverdeckMgr.h"

HoverdeckMgr::HoverdeckMgr() = default;
HoverdeckMgr::~HoverdeckMgr() = default;

void HoverdeckMgr::Uninit() { m_package.Stop(); }

void HoverdeckMgr::CheckAndDownloadPackage() {
  if (!m_package.NeedUpdate()) {
    m_bPackageReady = true;
    return;
  }
  m_package.Download();
}
