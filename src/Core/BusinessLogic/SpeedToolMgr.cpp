/*
 * Opens the speed menu beside a tab's button and passes the chosen rate to that tab's page.
 * ShowSpeedMenu stores the tag, and OnSpeed looks the tab up again by it, so no page pointer is
 * held while the menu is open and a tab closed meanwhile is simply not found.
 */
#include "SpeedToolMgr.h"

#include "KvContain.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvTabInfo.h"
#include "KvTabMgr.h"
#include "RightBarMgr.h"
#include "SpeedToolMenu.h"

namespace {

// The page proxy of a main tab; null when there is none.
KvContain* MainTabContain(const std::wstring& tag, DM::DMSmartPtrT<KvTabInfo>& info) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  if (!impl || !impl->m_pTabMgr) return nullptr;
  impl->m_pTabMgr->FindTabInfo(info, tag, ITabMgr::kFindMainTabs);
  return info ? info->m_pContain : nullptr;
}

}  // namespace

SpeedToolMgr::SpeedToolMgr() = default;
SpeedToolMgr::~SpeedToolMgr() = default;

void SpeedToolMgr::ShowSpeedMenu(const std::wstring& tag) {
  m_strTabTag = tag;
  DM::DMSmartPtrT<KvTabInfo> info;
  KvContain* contain = MainTabContain(tag, info);
  if (!contain) return;
  KvMainImpl* impl = KvMain::CurrentImpl();
  DM::DUIWindow* button = impl->m_pRightBarMgr ? impl->m_pRightBarMgr->GetSpeedToolButton(contain) : nullptr;
  if (!button) return;
  if (!m_pMenu) {
    m_pMenu.Attach(new SpeedToolMenu());
    // A menu that fails to initialise is dropped, so the next request tries again with a new one.
    if (!m_pMenu->Init()) {
      m_pMenu.Release();
      return;
    }
  }
  m_pMenu->ShowAt(button);
}

void SpeedToolMgr::OnSpeed(int rate) {
  DM::DMSmartPtrT<KvTabInfo> info;
  if (KvContain* contain = MainTabContain(m_strTabTag, info)) contain->OnSpeedTool(rate);
}

void SpeedToolMgr::Uninit() {
  // The window goes first, while the reference still keeps its object alive.
  if (m_pMenu && m_pMenu->IsWindow()) m_pMenu->DestroyWindow();
  m_pMenu.Release();
}
