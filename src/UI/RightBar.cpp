/*
 * Runs the tool bar at the right edge of a game page: it builds the bar's controls from a
 * configuration, turns clicks and hovers into commands, and shows a hint bubble and hover menus. A
 * run ID ties the parts together: added to kControlIdBase it is the control's window ID, it names
 * the item's badge, and it keys the record of used entries that holds the bubble back. SetConfig
 * and Init have to come before Build, which loads the layout, subscribes the handlers and fills in
 * the buttons. User actions go through the shared command helper and are followed by a usage
 * report. WM_DESTROY closes the menus and the bubble and disconnects the bar from the event bus.
 */
#include "RightBar.h"

#include <cwctype>

#include "Bundle.h"
#include "DMEventMgr.h"
#include "DMHelper.h"
#include "DMLogDispatch.h"
#include "DUIPngGif.h"
#include "EventGlobal.h"
#include "GameListMgr.h"
#include "KeyToolMgr.h"
#include "KvContain.h"
#include "KvContainHall.h"
#include "KvLayoutRes.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvTabInfo.h"
#include "KvTime.h"
#include "RBBubble.h"
#include "RBButton.h"
#include "RBConfig.h"
#include "RBExpandIE.h"
#include "RBMenuItem.h"
#include "RBMenuWindow.h"
#include "RightBarCmdHelper.h"
#include "UserConfigMgr.h"

namespace {

// The value under this section and key is the time in milliseconds at which the ban began, not
// when it ends. OnBubbleConfirm writes it and ShowBubble reads it; 0 means no ban.
const wchar_t kBanSection[] = L"RightBar";
const wchar_t kBanKey[] = L"BubbleBanTime";

// BuildItem gives the badge this name and HideBadge looks it up again, so both have to go through
// here. Run ID 12 gives "flag_12".
std::wstring FlagName(int32_t runId) { return L"flag_" + std::to_wstring(runId); }

RightBarCmdHelper& Commands() { return RightBarCmdHelper::GetInstance(); }

// The first RBButton among the descendants of window, depth first.
RBButton* FindButton(DM::DUIWindow* window) {
  // Each child is tested before its own descendants, so a button directly under the window wins
  // over one nested deeper in the same child. Null when the loaded layout holds none.
  for (int i = 0; i < window->DM_GetChildCount(); ++i) {
    DM::DUIWindow* child = window->DM_GetChild(i);
    if (child == nullptr) continue;
    if (child->IsClass(RBButton::GetClassName())) return static_cast<RBButton*>(child);
    if (RBButton* inner = FindButton(child)) return inner;
  }
  return nullptr;
}

}  // namespace

// The bus holds handlers bound to this object, so they have to be removed before it goes away.
// m_bConnected records that this is still to be done: OnDestroy clears it, and the destructor does
// the work when no WM_DESTROY came first.
RightBar::RightBar() {
  EventGlobal::connectEvent("GSEVT_HOTKEYCHANGE", this, &RightBar::OnHotKeyChange);
  EventGlobal::connectUiEvent("GSEVT_KEYTOOL_STATE_UPDATE", this, &RightBar::OnKeyToolStateUpdate);
  m_bConnected = true;
}

RightBar::~RightBar() {
  if (m_bConnected) EventGlobal::removeEventIfThis(this);
}

// Takes ownership of config and deletes the one held before. References handed out by the old
// configuration are invalid afterwards.
void RightBar::SetConfig(RBConfig* config) { m_pConfig.reset(config); }

// Only stores the values. The game ID decides in BuildItem whether the key tool is supported and
// goes into the report at the end of Build, so it has to be set by then.
void RightBar::Init(const std::wstring& gameId, const std::wstring& serverId, const std::wstring& passport,
                    KvContain* page) {
  m_strGameId = gameId;
  m_strServerId = serverId;
  m_strPassport = passport;
  m_pPage = page;
}

// Accepts a null control, so callers can pass the result of a FindChildByName straight in and a
// layout without that control simply gets no handler.
void RightBar::Subscribe(DM::DUIWindow* control, UINT eventId,
                         DM::DMCode (RightBar::*handler)(DM::DMEventArgs*)) {
  if (control == nullptr) return;
  control->GetEventMgrPtr()->SubscribeEvent(eventId, DM::DMMemberFunctionSlot<RightBar>(handler, this));
}

// Fails without a page or configuration, or when the main layout doesn't load. A single item that
// can't be built is logged and skipped, and the result is still true.
bool RightBar::Build(KvContain* page) {
  if (page == nullptr || !m_pConfig) return false;
  m_pPage = page;
  if (!LoadLayoutInto(L"rightbar_expandie", page, this)) {
    DMLOG(4, L"[rightbar] the layout rightbar_expandie could not be loaded");
    return false;
  }
  page->DV_UpdateChildLayout();
  Subscribe(FindChildByName(L"forum"), DM::DMEventCmdArgs::EventID, &RightBar::OnForumClick);
  Subscribe(FindChildByName(L"home"), DM::DMEventCmdArgs::EventID, &RightBar::OnHomeClick);
  Subscribe(FindChildByName(L"splitbar"), DM::DMEventCmdArgs::EventID, &RightBar::OnSplitBarClick);
  BuildExpand();
  for (const auto& item : m_pConfig->GetItems()) BuildItem(*item);
  // The layout is computed once, after the loop has put in all the buttons, rather than after each
  // of them.
  if (DM::DUIWindow* buttons = FindChildByName(L"buttonlayout")) buttons->DV_UpdateChildLayout();
  m_forcePop.Init(this);
  Report(L"login/sidebar/yltool/" + m_strGameId, L"登录/大厅右栏/右栏工具/" + GameName());
  return true;
}

// Sets up the larger picture panel. A run ID of 0 means that none is configured: the holder is
// hidden and neither picture nor click handler is set.
void RightBar::BuildExpand() {
  const RBExpandPicConf& expand = m_pConfig->GetExpandConf();
  DM::DUIWindow* holder = FindChildByName(L"expand");
  // ShowBubble finds its target by this ID, so the panel can carry the bubble just as an item
  // button can.
  if (holder) holder->SetID(expand.runId + kControlIdBase);
  if (expand.runId == 0) {
    if (holder) holder->DM_SetVisible(false, true);
    return;
  }
  RBExpandIE* panel = nullptr;
  if (DM::DUIWindow* found = FindChildByName(L"expandie")) {
    if (found->IsClass(RBExpandIE::GetClassName())) panel = static_cast<RBExpandIE*>(found);
  }
  if (panel) {
    // Takes the text after the last dot in lower case, so "ad.v2.SWF" gives "swf". An address
    // without a dot gives an empty extension and is shown as a picture.
    const size_t dot = expand.picUrl.rfind(L'.');
    std::wstring ext = dot == std::wstring::npos ? std::wstring() : expand.picUrl.substr(dot + 1);
    for (wchar_t& ch : ext) ch = static_cast<wchar_t>(std::towlower(ch));
    if (ext == L"swf") {
      KvMainImpl* impl = KvMain::CurrentImpl();
      // With the start parameter custom=testflash the movie is loaded from its configured address
      // in place of the local copy.
      const bool testFlash = impl && impl->m_startParams.GetParam(L"custom") == L"testflash";
      panel->SetSwfSrc(testFlash ? expand.picUrl : expand.localPath);
    } else {
      panel->SetPngSrc(expand.localPath);
    }
  }
  Subscribe(panel, DM::DMEventCmdArgs::EventID, &RightBar::OnExpandClick);
}

// Adds one item's window to the button area: the button itself, at most one badge, the key tool's
// running mark where it applies, the icon, and either a click or a hover handler.
void RightBar::BuildItem(const RBFunctionPicConf& item) {
  DM::DUIWindow* buttons = FindChildByName(L"buttonlayout");
  if (buttons == nullptr) return;
  const int controlId = item.runId + kControlIdBase;
  DM::DUIWindow* window = new DM::DUIWindow();
  if (!LoadLayoutInto(L"rightbar_buttonitem", buttons, window)) {
    DMLOG(4, L"[rightbar] the layout rightbar_buttonitem could not be loaded");
    // A window whose layout failed to load was not taken over by the parent, so the reference from
    // new is given back here. The badge and the running mark below follow the same rule.
    window->Release();
    return;
  }
  window->SetID(controlId);
  RBButton* button = FindButton(window);
  if (button == nullptr) {
    DMLOG(4, L"[rightbar] the button window of item %d holds no rbbutton", item.id);
    return;
  }
  button->SetRunId(item.runId);
  button->SetAttribute(L"text", item.picName.c_str(), true);

  // An item is the key tool when its link is the word "keytool". For a game that the tool doesn't
  // support the button is still built, but without badge or running mark.
  const bool isKeyTool = item.linkUrl == L"keytool";
  const bool keyToolSupported = isKeyTool && SupportsKeyTool();
  if (!isKeyTool || keyToolSupported) {
    // The hot item is matched by picture name. The test for an empty name keeps items without a
    // name from matching when no hot item is configured. Hot wins over new when both apply.
    const bool hot = !m_pConfig->GetHotConf().picName.empty() && item.picName == m_pConfig->GetHotConf().picName;
    const wchar_t* badge = hot ? L"rightbar_hot" : item.newMark ? L"rightbar_new" : nullptr;
    if (badge) {
      DM::DUIPngGif* flag = new DM::DUIPngGif();
      if (LoadLayoutInto(badge, window, flag)) {
        flag->SetName(FlagName(item.runId).c_str());
      } else {
        flag->Release();
      }
    }
  }
  if (keyToolSupported) {
    DM::DUIWindow* mark = new DM::DUIWindow();
    if (LoadLayoutInto(L"rightbar_running", window, mark)) {
      mark->SetName(L"keytool_flag");
      KvMainImpl* impl = KvMain::CurrentImpl();
      // Sets the state at build time; later changes arrive through OnKeyToolStateUpdate. Without a
      // key tool manager the mark starts hidden.
      mark->DM_SetVisible(impl && impl->m_pKeyToolMgr && impl->m_pKeyToolMgr->IsMarocRunning(), true);
    } else {
      mark->Release();
    }
  }
  const std::wstring skin = item.localPath.empty()
                                ? std::wstring()
                                : DM::DMHelper::RegPngSkin(item.localPath.c_str(), L"rightbar_", 1);
  if (!skin.empty()) button->SetAttribute(L"iconskin", skin.c_str());
  // An item with a second menu reacts to hovering only and gets no click handler, as its commands
  // belong to the menu entries. OnItemAction turns such items away too.
  if (item.showSecmenu) {
    Subscribe(button, DM::DMEventHoverCmdArgs::EventID, &RightBar::OnButtonHover);
  } else {
    Subscribe(button, DM::DMEventCmdArgs::EventID, &RightBar::OnButtonClick);
  }
}

// Repeated calls with the same value do nothing, so the deferred pop-ups are flushed once per
// change from inactive to active.
void RightBar::SetActive(bool active) {
  if (m_bActive == active) return;
  m_bActive = active;
  if (active) m_forcePop.FlushDeferred();
}

// The bar's width and the page's right padding have to agree, 70 when expanded and 5 when
// collapsed, where just the split bar stays in view. Changing one number without the other leaves
// a gap or covers part of the page.
void RightBar::SetExpanded(bool expanded) {
  if (DM::DUIWindow* split = FindChildByName(L"splitbar")) {
    split->SetAttribute(expanded ? L"rightbar_expand" : L"rightbar_unexpand", L"");
  }
  if (DM::DUIWindow* tools = FindChildByName(L"toolbar")) tools->DM_SetVisible(expanded, true);
  SetAttribute(L"pos", expanded ? L"-70,0,-0,-0" : L"-5,0,-0,-0");
  if (m_pParent) m_pParent->DV_UpdateChildLayout();
  if (m_pPage) {
    CRect padding(0, 0, expanded ? 70 : 5, 0);
    m_pPage->SetPadding(padding);
  }
  // Has to be set before the tip is updated, since UpdateHotKeyTip reads it to choose between the
  // "hide" and "show" wording.
  m_bExpanded = expanded;
  UpdateHotKeyTip();
}

void RightBar::Expand() {
  if (!m_bExpanded) SetExpanded(true);
}

void RightBar::Collapse() {
  if (m_bExpanded) SetExpanded(false);
}

void RightBar::Toggle() { OnSplitBarClick(nullptr); }

// Besides switching the bar it remembers whether the user closed it. Direct calls of Expand and
// Collapse leave that flag alone, so a collapse made by the program can be undone by
// RestoreFromFullScreen.
DM::DMCode RightBar::OnSplitBarClick(DM::DMEventArgs*) {
  if (!m_bExpanded) {
    Expand();
    m_bCollapsedByUser = false;
    Report(L"click/sidebar/yltool/show", L"点击/大厅右栏/微端工具/显示");
  } else {
    Collapse();
    m_bCollapsedByUser = true;
    Report(L"click/sidebar/yltool/hide", L"点击/大厅右栏/微端工具/隐藏");
  }
  return DM::DM_ECODE_OK;
}

// A bar that the user had closed by hand stays closed when full screen ends.
void RightBar::RestoreFromFullScreen() {
  if (!m_bCollapsedByUser) Expand();
}

// Builds the tip from a bit mask of modifiers and a virtual key code; key 0 means no hot key and
// gives an empty text. Modifiers 6 (Ctrl 2 + Shift 4) with key 81 append " Ctrl+Shift+Q".
std::wstring RightBar::HotKeyTipText(bool expanded, int modifiers, int virtualKey) {
  if (virtualKey == 0) return std::wstring();
  constexpr int kAlt = 1;
  constexpr int kCtrl = 2;
  constexpr int kShift = 4;
  std::wstring tip = expanded ? L"隐藏侧边" : L"显示侧边";
  const std::wstring key(1, static_cast<wchar_t>(virtualKey));
  if ((modifiers & (kAlt | kCtrl | kShift)) == 0) {
    // Without modifiers the key is taken to be a function key: VK_F1 is 112, so 112 - 111 gives
    // "F1" and 123 gives "F12".
    tip += L" F" + std::to_wstring(virtualKey - 111);
  } else if (modifiers & kCtrl) {
    tip += L" Ctrl";
    if (modifiers & kShift) tip += L"+Shift";
    if (modifiers & kAlt) tip += L"+Alt";
    tip += L"+" + key;
  } else if (modifiers & kShift) {
    tip += L" Shift";
    if (modifiers & kAlt) tip += L"+Alt";
    tip += L"+" + key;
  } else {
    tip += L"+" + key;
  }
  return tip;
}

void RightBar::UpdateHotKeyTip() {
  int modifiers = 0;
  int virtualKey = 0;
  KvContainHall::Get().GetHotKey(kHotKeyIndex, modifiers, virtualKey);
  const std::wstring tip = HotKeyTipText(m_bExpanded, modifiers, virtualKey);
  if (tip.empty()) return;  // a cleared hot key keeps the previous tip
  if (DM::DUIWindow* split = FindChildByName(L"splitbar")) {
    split->SetAttribute(L"tiptext", tip.c_str());
    split->DM_Invalidate();
  }
}

bool RightBar::OnHotKeyChange(EventSender*, Bundle&) {
  UpdateHotKeyTip();
  return true;
}

// False as well while the main object or its key tool manager doesn't exist, so callers need no
// check of their own.
bool RightBar::SupportsKeyTool() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl && impl->m_pKeyToolMgr && impl->m_pKeyToolMgr->IsMarocGame(m_strGameId);
}

// The state arrives as text: "1" means running, and anything else, a missing value included, hides
// the mark.
bool RightBar::OnKeyToolStateUpdate(EventSender*, Bundle& data) {
  SetKeyToolFlag(data.getStringW(L"state") == L"1");
  return true;
}

void RightBar::SetKeyToolFlag(bool running) {
  if (!SupportsKeyTool()) return;
  if (DM::DUIWindow* mark = FindChildByName(L"keytool_flag")) mark->DM_SetVisible(running, true);
}

DM::DMCode RightBar::OnForumClick(DM::DMEventArgs*) {
  Commands().OpenGameForum(m_strGameId);
  Report(L"click/sidebar/yltool/bbs/" + m_strGameId, L"点击/大厅右栏/右栏工具/论坛/" + GameName());
  return DM::DM_ECODE_OK;
}

DM::DMCode RightBar::OnHomeClick(DM::DMEventArgs*) {
  Commands().OpenGameHome(m_strGameId);
  Report(L"click/sidebar/yltool/home/" + m_strGameId, L"点击/大厅右栏/右栏工具/官网/" + GameName());
  return DM::DM_ECODE_OK;
}

DM::DMCode RightBar::OnExpandClick(DM::DMEventArgs*) {
  OnExpandAction();
  if (m_pConfig) {
    const RBExpandPicConf& expand = m_pConfig->GetExpandConf();
    Report(L"click/sidebar/yltool/" + std::to_wstring(expand.id) + L"/" + m_strGameId,
           L"点击/大厅右栏/右栏工具/" + expand.picName + L"/" + GameName());
  }
  return DM::DM_ECODE_OK;
}

// Runs the panel's command without reporting it, because OnExpandClick and OnBubbleConfirm share
// it and report under different keys. The entry in m_clicked stops ShowBubble from pointing at the
// panel again.
void RightBar::OnExpandAction() {
  if (!m_pConfig) return;
  const RBExpandPicConf& expand = m_pConfig->GetExpandConf();
  Commands().FireCmd(expand.picRole, expand.linkUrl, expand.picName, expand.popWidth, expand.popHeight,
                     expand.popSite, L"", L"");
  m_clicked[expand.runId] = true;
}

// The item counterpart of OnExpandAction, which also passes the game ID and the page's tab tag to
// the command. An unknown run ID or an item with a second menu is ignored and not recorded as
// clicked.
void RightBar::OnItemAction(int32_t runId) {
  const RBFunctionPicConf* item = m_pConfig ? m_pConfig->FindItem(runId) : nullptr;
  if (item == nullptr || item->showSecmenu) return;
  Commands().FireCmd(item->picRole, item->linkUrl, item->picName, item->popWidth, item->popHeight, item->popSite,
                     m_strGameId, TabTag());
  m_clicked[runId] = true;
}

// Rejects events that don't come from an RBButton, since the cast below relies on that class. The
// badge disappears with the first click.
DM::DMCode RightBar::OnButtonClick(DM::DMEventArgs* pEvt) {
  if (pEvt == nullptr || pEvt->m_pSender == nullptr || !pEvt->m_pSender->IsClass(RBButton::GetClassName())) {
    return DM::DM_ECODE_FAIL;
  }
  const int32_t runId = static_cast<RBButton*>(pEvt->m_pSender)->GetRunId();
  OnItemAction(runId);
  HideBadge(runId);
  if (const RBFunctionPicConf* item = m_pConfig ? m_pConfig->FindItem(runId) : nullptr) {
    Report(L"click/sidebar/yltool/" + std::to_wstring(item->id) + L"/" + m_strGameId,
           L"点击/大厅右栏/右栏工具/" + item->picName + L"/" + GameName());
  }
  return DM::DM_ECODE_OK;
}

void RightBar::HideBadge(int32_t runId) {
  if (DM::DUIWindow* flag = FindChildByName(FlagName(runId).c_str())) flag->DM_SetVisible(false, true);
}

// Creates the button's menu on the first hover. The menu is kept in m_menuWindows under its
// button, so a later hover finds it and leaves without building a second one; OnDestroy closes it.
DM::DMCode RightBar::OnButtonHover(DM::DMEventArgs* pEvt) {
  if (pEvt == nullptr || pEvt->m_pSender == nullptr || !pEvt->m_pSender->IsClass(RBButton::GetClassName())) {
    return DM::DM_ECODE_FAIL;
  }
  RBButton* button = static_cast<RBButton*>(pEvt->m_pSender);
  if (m_menuWindows.count(button) != 0) return DM::DM_ECODE_OK;
  DM::DMSmartPtrT<RBMenuWindow> menu;
  // Attach takes over the reference that Create returned, and the map entry below adds its own,
  // which keeps the menu alive after this method returns.
  menu.Attach(RBMenuWindow::Create(button));
  if (!menu) return DM::DM_ECODE_FAIL;
  m_menuWindows[button] = menu;
  const RBFunctionPicConf* item = m_pConfig ? m_pConfig->FindItem(button->GetRunId()) : nullptr;
  if (item) {
    DM::DUIWindow* panel = menu->GetPanel();
    for (const auto& sub : item->subMenus) {
      RBMenuItem* entry = RBMenuItem::Create(panel);
      if (entry == nullptr) continue;
      if (entry->DM_GetWindow(DM::GDW_PARENT) == nullptr) {
        // Its layout could not be loaded: not inserted, so still ours.
        entry->Release();
        continue;
      }
      entry->SetRunId(sub->runId);
      entry->SetAttribute(L"text", sub->secMenuName.c_str());
      Subscribe(entry, DM::DMEventCmdArgs::EventID, &RightBar::OnMenuItemClick);
    }
    if (panel) panel->DV_UpdateChildLayout();
  }
  HideBadge(button->GetRunId());
  // Comes after the entries have been added and laid out, so that the position can be worked out
  // from the filled menu.
  menu->Reposition();
  // From now on the menu window follows the pointer by itself.
  button->GetEventMgrPtr()->UnSubscribeEvent(DM::DMEventHoverCmdArgs::EventID,
                                             DM::DMMemberFunctionSlot<RightBar>(&RightBar::OnButtonHover, this));
  return DM::DM_ECODE_OK;
}

// An entry carries just its run ID, from which the configuration finds both the sub-menu record
// and its parent item. The command takes link and name from the sub-menu, but role and pop-up size
// from the parent.
DM::DMCode RightBar::OnMenuItemClick(DM::DMEventArgs* pEvt) {
  if (pEvt == nullptr || pEvt->m_pSender == nullptr || !m_pConfig) return DM::DM_ECODE_FAIL;
  const int32_t runId = static_cast<RBMenuItem*>(pEvt->m_pSender)->GetRunId();
  RBFunctionPicConf* item = nullptr;
  RBSecMenuConf* sub = nullptr;
  if (!m_pConfig->FindSubMenu(runId, &item, &sub) || item == nullptr || sub == nullptr) return DM::DM_ECODE_OK;
  Commands().FireCmd(item->picRole, sub->linkUrl, sub->secMenuName, item->popWidth, item->popHeight, L"", L"",
                     L"");
  Report(L"click/sidebar/yltool/" + std::to_wstring(item->id) + L"/" + std::to_wstring(sub->id) + L"/" +
             m_strGameId,
         L"点击/大厅右栏/右栏工具/" + item->picName + L"/" + sub->secMenuName + L"/" + GameName());
  return DM::DM_ECODE_OK;
}

// Finds what the bubble points at: the panel or an item. On false runId is 0, and recordId and
// picName keep the caller's values, which is why callers initialise them first.
bool RightBar::BubbleTarget(int32_t& runId, bool& isExpand, int32_t& recordId, std::wstring& picName) const {
  isExpand = false;
  runId = m_pConfig ? m_pConfig->FindBubbleTarget(&isExpand) : 0;
  if (runId == 0) return false;
  if (isExpand) {
    recordId = m_pConfig->GetExpandConf().id;
    picName = m_pConfig->GetExpandConf().picName;
  } else if (const RBFunctionPicConf* item = m_pConfig->FindItem(runId)) {
    recordId = item->id;
    picName = item->picName;
  }
  return true;
}

void RightBar::ShowBubble() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  const long long banned =
      impl && impl->m_pUserCfgMgr ? impl->m_pUserCfgMgr->ReadInt64(kBanSection, kBanKey, 0) : 0;
  if (banned != 0) {
    // A negative difference means that the stored time lies ahead of the clock, for instance after
    // the clock was set back; the ban then counts as still running.
    const long long since = KVBASE::GetCurrentTimeMillis() - banned;
    if (since < 0 || since < kBubbleBanMs) return;
  }
  int32_t runId = 0;
  bool isExpand = false;
  int32_t recordId = 0;
  std::wstring picName;
  if (!BubbleTarget(runId, isExpand, recordId, picName)) return;
  DM::DUIWindow* target = FindChildById(runId + kControlIdBase);
  // No bubble for a target that isn't on the bar, or whose action has already been run since the
  // bar was created.
  if (target == nullptr || m_clicked.count(runId) != 0) return;
  // The earlier bubble's window is closed first, as the pointer to it is about to be replaced.
  if (m_pBubble && m_pBubble->IsWindow()) m_pBubble->DestroyWindow();
  const RBBubbleConf& bubble = m_pConfig->GetBubbleConf();
  m_pBubble.Attach(RBBubble::Create(this, bubble.bubbleContent, bubble.buttonContent));
  if (!m_pBubble) return;
  m_pBubble->ShowAt(target);
  Report(L"login/sidebarhint/bubble/" + std::to_wstring(recordId) + L"/" + m_strGameId,
         L"登录/右栏提示/弹泡/" + picName + L"/" + GameName());
}

// With remember the ban starts now; without it 0 is written, which also lifts an earlier ban. URL
// type 1 runs the action of the bubble's target as a click would, type 2 opens the bubble's own
// address in a 900 x 600 pop-up, and other types just report.
void RightBar::OnBubbleConfirm(bool remember) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  if (impl && impl->m_pUserCfgMgr) {
    impl->m_pUserCfgMgr->WriteInt64(kBanSection, kBanKey, remember ? KVBASE::GetCurrentTimeMillis() : 0);
  }
  int32_t runId = 0;
  bool isExpand = false;
  int32_t recordId = 0;
  std::wstring picName;
  // The target is worked out afresh from the configuration rather than kept from ShowBubble. The
  // result can be ignored because runId stays 0 on failure and is tested below.
  BubbleTarget(runId, isExpand, recordId, picName);
  const RBBubbleConf* bubble = m_pConfig ? &m_pConfig->GetBubbleConf() : nullptr;
  if (bubble && bubble->bubbleUrlType == 1 && runId != 0) {
    if (isExpand) {
      OnExpandAction();
    } else {
      OnItemAction(runId);
    }
  } else if (bubble && bubble->bubbleUrlType == 2) {
    Commands().FireCmd(L"popup", bubble->bubbleUrl, L"", 900, 600, L"", L"", L"");
  }
  Report(L"click/sidebarhint/bubble/open/" + std::to_wstring(recordId) + L"/" + m_strGameId,
         L"点击/右栏提示/弹泡/打开/" + picName + L"/" + GameName());
}

// Returns the window that contains the running mark, which is the key tool's item window, not the
// mark itself. Null when BuildItem made no mark.
DM::DUIWindow* RightBar::GetKeyToolFlag() {
  DM::DUIWindow* flag = FindChildByName(L"keytool_flag");
  return flag ? flag->DM_GetWindow(DM::GDW_PARENT) : nullptr;
}

DM::DUIWindow* RightBar::GetSpeedToolButton() {
  const int32_t runId = m_pConfig ? m_pConfig->FindSpeedItem() : 0;
  return runId == 0 ? nullptr : FindChildById(runId + kControlIdBase);
}

// Uses find rather than the index operator, which would insert an empty entry and make
// OnButtonHover believe that the menu exists.
RBMenuWindow* RightBar::GetMenuWindowForTesting(RBButton* button) const {
  auto it = m_menuWindows.find(button);
  return it == m_menuWindows.end() ? nullptr : it->second.get();
}

std::wstring RightBar::TabTag() const {
  if (m_pPage == nullptr) return std::wstring();
  DM::DMSmartPtrT<KvTabInfo> info = m_pPage->GetTabInfo();
  return info ? info->m_pWebData->m_strTags : std::wstring();
}

// Falls back to the game ID when there is no game list, so that report labels still identify the
// game.
std::wstring RightBar::GameName() const {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl && impl->m_pGameListMgr ? impl->m_pGameListMgr->GetGameName(m_strGameId) : m_strGameId;
}

void RightBar::Report(const std::wstring& key, const std::wstring& label) {
  KvContainHall::Get().PostUsageEvent(key, label);
}

BOOL RightBar::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg == WM_DESTROY) OnDestroy();
  // The framework's own handling runs as well.
  return DM::DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

// Menus and bubble are windows of their own, so they are closed here explicitly, each after a
// check that its window still exists, and before the references to them are dropped.
void RightBar::OnDestroy() {
  m_clicked.clear();
  for (auto& entry : m_menuWindows) {
    if (entry.second && entry.second->IsWindow()) entry.second->DestroyWindow();
  }
  m_menuWindows.clear();
  if (m_pBubble && m_pBubble->IsWindow()) m_pBubble->DestroyWindow();
  m_pBubble.Release();
  EventGlobal::removeEventIfThis(this);
  m_bConnected = false;
}
