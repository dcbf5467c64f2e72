/*
 * Answers which speed-tool button belongs to a page; its start-up, shut-down, tab and full-screen
 * handlers are empty.
 */
#include "RightBarMgr.h"

RightBarMgr::RightBarMgr() = default;
RightBarMgr::~RightBarMgr() = default;

void RightBarMgr::Init() {}

void RightBarMgr::Uninit() {}

void RightBarMgr::OnFullScreen(KvContain* pContain, bool bFullScreen) {
  (void)pContain;
  (void)bFullScreen;
}

void RightBarMgr::OnMainTabInserted(KvContain* pContain) { (void)pContain; }

void RightBarMgr::OnTabDeleted(KvContain* pContain) { (void)pContain; }

void RightBarMgr::OnMainTabSelChanged(DM::DUIWindow* pNewPage, DM::DUIWindow* pOldPage) {
  (void)pNewPage;
  (void)pOldPage;
}

// The null test keeps a null page from matching an m_pSpeedContain that is still null.
DM::DUIWindow* RightBarMgr::GetSpeedToolButton(KvContain* pContain) {
  return pContain && pContain == m_pSpeedContain ? m_pSpeedButton : nullptr;
}
