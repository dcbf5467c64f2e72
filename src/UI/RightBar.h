#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "DMSmartPtrT.h"
#include "DUIWindow.h"
#include "KvExport.h"
#include "RBForcePop.h"

class Bundle;
class EventSender;
class KvContain;
class RBBubble;
class RBButton;
class RBConfig;
class RBMenuWindow;
struct RBFunctionPicConf;
namespace DM {
class DMEventArgs;
}

// The side bar of one game tab: a strip of controls on the right edge of
// the tab's page (layout "rightbar_expandie"), built from the tab's
// configuration.
//
// - "splitbar" folds the tool area ("toolbar") in and out; expanded, the bar
//   is 70 pixels wide and the page keeps 70 pixels on its right, collapsed
//   5. Its tip names the side-bar hot key (hot key 6). A user's collapse
//   (split bar or hot key) survives full screen; full screen's own
//   collapse does not count as the user's.
// - "forum" and "home" look the game's pages up (RightBarCmdHelper).
// - "expand" holds the expand picture in a web panel ("expandie",
//   RBExpandIE); hidden when the configuration has none.
// - One button window per item ("rightbar_buttonitem" with its RBButton) in
//   "buttonlayout", in configuration order; the button window and the
//   expand holder carry the control id run id + kControlIdBase. A badge
//   ("rightbar_hot" beats "rightbar_new", named "flag_<run id>") goes when
//   the button is clicked or its menu first opens. The key-tool button of a
//   game the key tool supports carries the running mark "keytool_flag"
//   ("rightbar_running"), which follows "GSEVT_KEYTOOL_STATE_UPDATE"; a
//   game without support gets neither badge nor mark.
// - Items with a second-level menu open it on hover (RBMenuWindow, made on
//   the first hover); the others fire their command on click.
// - The hint bubble (RBBubble) points at one picture, unless the user
//   banned it within the last three days ("RightBar"/"BubbleBanTime" in
//   the user's settings) or that picture was used already.
// - The forced pop-up scheduler (RBForcePop) acts by itself once built.
// Every action posts its usage report.
//
// Owner: the side-bar manager makes it; it is a child of the page and is
// destroyed with it. It owns its configuration, its menu windows and its
// bubble, and at WM_DESTROY destroys the windows and drops its bus
// connections.
//
// UI thread only ("GSEVT_HOTKEYCHANGE" is taken synchronously, on the
// thread that fires it, which is the UI thread).
class KV_EXPORT RightBar : public DM::DUIWindow, public RBForcePopHost {
 public:
  static constexpr int kControlIdBase = 10000;
  static constexpr int kHotKeyIndex = 6;
  static constexpr long long kBubbleBanMs = 259200000LL;  // three days

  RightBar();
  ~RightBar() override;
  RightBar(const RightBar&) = delete;
  RightBar& operator=(const RightBar&) = delete;

  // Takes the configuration over; it goes with the bar.
  void SetConfig(RBConfig* config);
  void Init(const std::wstring& gameId, const std::wstring& serverId, const std::wstring& passport,
            KvContain* page);
  // Builds the bar inside page (the page's last child, which then holds
  // it). False, with the bar in no page, without a page, a configuration
  // or the layout.
  bool Build(KvContain* page);
  void SetActive(bool active);
  bool IsActive() const override { return m_bActive; }
  void Expand();
  void Collapse();
  // As a click on the split bar, report included.
  void Toggle();
  void RestoreFromFullScreen();
  bool IsExpanded() const { return m_bExpanded; }
  bool IsCollapsedByUser() const { return m_bCollapsedByUser; }

  void ShowBubble() override;
  void OnBubbleConfirm(bool remember);
  void OnExpandAction() override;
  void OnItemAction(int32_t runId) override;
  const RBConfig* GetConfig() const override { return m_pConfig.get(); }
  const std::wstring& GetGameId() const override { return m_strGameId; }

  void UpdateHotKeyTip();
  void SetKeyToolFlag(bool running);

  // The parent window of the control "keytool_flag", or null.
  DM::DUIWindow* GetKeyToolFlag();
  // The child with the control id of the speed item (run id + 10000), or
  // null when the configuration has no speed item.
  DM::DUIWindow* GetSpeedToolButton();
  RBForcePop& GetForcePop() { return m_forcePop; }

  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  // What tests look at.
  RBBubble* GetBubbleForTesting() const { return m_pBubble.get(); }
  RBMenuWindow* GetMenuWindowForTesting(RBButton* button) const;
  bool IsClickedForTesting(int32_t runId) const { return m_clicked.count(runId) != 0; }
  // The tip text for a hot key (modifier mask Alt 1, Ctrl 2, Shift 4);
  // empty for key code 0.
  static std::wstring HotKeyTipText(bool expanded, int modifiers, int virtualKey);

 private:
  // Handlers of the controls' events.
  DM::DMCode OnForumClick(DM::DMEventArgs* pEvt);
  DM::DMCode OnHomeClick(DM::DMEventArgs* pEvt);
  DM::DMCode OnSplitBarClick(DM::DMEventArgs* pEvt);
  DM::DMCode OnExpandClick(DM::DMEventArgs* pEvt);
  DM::DMCode OnButtonClick(DM::DMEventArgs* pEvt);
  DM::DMCode OnButtonHover(DM::DMEventArgs* pEvt);
  DM::DMCode OnMenuItemClick(DM::DMEventArgs* pEvt);
  // Bus events.
  bool OnHotKeyChange(EventSender* sender, Bundle& data);
  bool OnKeyToolStateUpdate(EventSender* sender, Bundle& data);

  void BuildExpand();
  void BuildItem(const RBFunctionPicConf& item);
  void Subscribe(DM::DUIWindow* control, UINT eventId, DM::DMCode (RightBar::*handler)(DM::DMEventArgs*));
  void SetExpanded(bool expanded);
  void HideBadge(int32_t runId);
  bool SupportsKeyTool();
  std::wstring TabTag() const;
  std::wstring GameName() const;
  void Report(const std::wstring& key, const std::wstring& label);
  // The target record's id and picture name of the bubble; false when the
  // bubble points at nothing.
  bool BubbleTarget(int32_t& runId, bool& isExpand, int32_t& recordId, std::wstring& picName) const;
  void OnDestroy();

  std::map<RBButton*, DM::DMSmartPtrT<RBMenuWindow>> m_menuWindows;
  std::map<int32_t, bool> m_clicked;
  std::wstring m_strGameId;
  std::wstring m_strServerId;
  std::wstring m_strPassport;
  KvContain* m_pPage = nullptr;
  bool m_bExpanded = false;
  bool m_bActive = false;
  std::unique_ptr<RBConfig> m_pConfig;
  RBForcePop m_forcePop;
  DM::DMSmartPtrT<RBBubble> m_pBubble;
  bool m_bCollapsedByUser = false;
  bool m_bConnected = false;
};
