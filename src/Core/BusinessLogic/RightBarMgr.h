#pragma once
#include "DMBase.h"
#include "KvExport.h"

class KvContain;
namespace DM {
class DUIWindow;
}

// The side bar of each game page (type 129).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Init, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT RightBarMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"RightBarMgr", 129)
 public:
  RightBarMgr();
  ~RightBarMgr() override;
  RightBarMgr(const RightBarMgr&) = delete;
  RightBarMgr& operator=(const RightBarMgr&) = delete;

  void Init();
  void Uninit();
  // Full screen collapses the side bar of that page; leaving it expands the
  // bar again. Not built yet: there is no side bar, so nothing changes.
  void OnFullScreen(KvContain* pContain, bool bFullScreen);
  // A game tab was inserted / a main tab deleted. Not built yet: there is
  // no side bar.
  void OnMainTabInserted(KvContain* pContain);
  void OnTabDeleted(KvContain* pContain);
  // The current main tab changed (pOldPage may be null). Not built yet:
  // there is no side bar to switch.
  void OnMainTabSelChanged(DM::DUIWindow* pNewPage, DM::DUIWindow* pOldPage);
  // The button of the speed-tool item of that page's side bar; null when
  // the page has none. Not built yet: the button a test set for the page.
  DM::DUIWindow* GetSpeedToolButton(KvContain* pContain);
  // The key-tool flag of that page's side bar (the window of its key-tool
  // button); null when the page has none. Not built yet: the flag a test
  // set for the page.
  DM::DUIWindow* GetKeyToolFlag(KvContain* pContain) {
    return pContain && pContain == m_pKeyToolContain ? m_pKeyToolFlag : nullptr;
  }
  void SetKeyToolFlagForTesting(KvContain* pContain, DM::DUIWindow* pFlag) {
    m_pKeyToolContain = pContain;
    m_pKeyToolFlag = pFlag;
  }
  void SetSpeedToolButtonForTesting(KvContain* pContain, DM::DUIWindow* pButton) {
    m_pSpeedContain = pContain;
    m_pSpeedButton = pButton;
  }

 private:
  KvContain* m_pSpeedContain = nullptr;
  DM::DUIWindow* m_pSpeedButton = nullptr;
  KvContain* m_pKeyToolContain = nullptr;
  DM::DUIWindow* m_pKeyToolFlag = nullptr;
};
