#pragma once
#include <string>

#include "DMBase.h"
#include "DMSmartPtrT.h"
#include "KvExport.h"

class SpeedToolMenu;

// The speed menu of the game tabs (type 130): the side bar's speed-tool
// item asks for it with the tab's tag (ShowSpeedMenu); the menu opens left
// of that button, and a chosen rate goes to the page proxy of the tab of
// the latest request ("GSEVT_CONTAIN_SPEEDTOOL" with SPEED). One menu
// window, made on first use, serves every tab.
//
// The tag is remembered even when the tab is not found, so a choice in a
// menu still open for another tab then goes nowhere.
//
// UI thread only.
class KV_EXPORT SpeedToolMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"SpeedToolMgr", 130)
 public:
  SpeedToolMgr();
  ~SpeedToolMgr() override;
  SpeedToolMgr(const SpeedToolMgr&) = delete;
  SpeedToolMgr& operator=(const SpeedToolMgr&) = delete;

  void ShowSpeedMenu(const std::wstring& tag);
  void OnSpeed(int rate);
  // Destroys the menu window when it exists and releases it.
  void Uninit();

  SpeedToolMenu* GetMenuForTesting() const { return m_pMenu.get(); }
  const std::wstring& GetTabTagForTesting() const { return m_strTabTag; }

 private:
  DM::DMSmartPtrT<SpeedToolMenu> m_pMenu;
  std::wstring m_strTabTag;
};
