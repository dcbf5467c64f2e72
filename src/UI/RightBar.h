#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "DUIWindow.h"
#include "KvExport.h"
#include "RBForcePop.h"

class KvContain;
class RBConfig;

// The side bar of one game tab, a child window of the tab's page.
//
// Not built yet: the bar's own window (layout, buttons, menus, bubble, split
// bar) comes with its own work. Until then it holds its configuration and
// the tab's ids, inserts itself as an empty child of the page, keeps the
// active and expanded states the manager sets, runs its forced pop-up
// scheduler, and performs the click actions as commands.
//
// UI thread only.
class KV_EXPORT RightBar : public DM::DUIWindow, public RBForcePopHost {
 public:
  RightBar();
  ~RightBar() override;
  RightBar(const RightBar&) = delete;
  RightBar& operator=(const RightBar&) = delete;

  // Takes the configuration over; it goes with the bar.
  void SetConfig(RBConfig* config);
  void Init(const std::wstring& gameId, const std::wstring& serverId, const std::wstring& passport,
            KvContain* page);
  // Inserts the bar into the page (which then holds it) and starts the
  // forced pop-ups; false when the page took no child.
  bool Build(KvContain* page);
  void SetActive(bool active);
  bool IsActive() const override { return m_bActive; }
  void Expand();
  void Collapse();
  void Toggle();
  void RestoreFromFullScreen();
  bool IsExpanded() const { return m_bExpanded; }
  bool IsCollapsedByUser() const { return m_bCollapsedByUser; }

  void ShowBubble() override;
  void OnExpandAction() override;
  void OnItemAction(int32_t runId) override;
  const RBConfig* GetConfig() const override { return m_pConfig.get(); }
  const std::wstring& GetGameId() const override { return m_strGameId; }

  // The parent window of the control "keytool_flag", or null.
  DM::DUIWindow* GetKeyToolFlag();
  // The child with the control id of the speed item (run id + 10000), or
  // null when the configuration has no speed item.
  DM::DUIWindow* GetSpeedToolButton();
  RBForcePop& GetForcePop() { return m_forcePop; }

 private:
  std::wstring m_strGameId;
  std::wstring m_strServerId;
  std::wstring m_strPassport;
  KvContain* m_pPage = nullptr;
  bool m_bExpanded = false;
  bool m_bActive = false;
  std::unique_ptr<RBConfig> m_pConfig;
  RBForcePop m_forcePop;
  bool m_bCollapsedByUser = false;
};
