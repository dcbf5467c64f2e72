#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "DMHWnd.h"
#include "DMSmartPtrT.h"
#include "IDMMessageFilter.h"
#include "KvExport.h"

class Bundle;
class EventSender;
class GuestLoginTipWnd;
class HallToolBar;
class KvContain;
class KvShadowWnd;
class KvTabCtrl;

// The lobby's main frame: the window of layout "main" with its title bar
// (caption buttons, head portrait, real-name bar), the main tab strip
// "tab_main" whose first item (the home tab) holds the sub strip "tab_sub",
// and the tool bar. The pages inside the tabs are drawn by the page host;
// the window keeps track of the page proxy on screen (the current page) and
// tells it when the window is shown, hidden, minimised or goes full screen.
// The current page is only ever the one on screen: a sub-tab selection
// counts while the home tab is selected, and a tab that shows no page (the
// home tab with an empty sub strip) leaves none.
//
// Around that it owns what belongs to the frame: the shadow window, the
// update window, the tray icon's messages and menu, full-screen mode with
// its hot zone at the top edge, links handed over by other processes
// (WM_COPYDATA 1704), the messages between halls (0x2005, 0x2006), the end
// of the Windows session, and the synchronous "GSEVT_MAINWND_*" events that
// other parts of the hall follow.
//
// A handed-over link is taken only when the link parser reads a game id
// from it and its game and server ids are keys: at most 128 letters,
// digits, "_" or "-". Anything else with dwData 1704 (no text, more than
// 2,048 characters, no game id, ids of other characters) is refused with
// one log line that quotes at most 64 characters of it.
//
// There is one per hall process. The start-up creates the object and its
// window (LoadUI: DM_CreateWindowEx, then WM_INITDIALOG), sizes and shows
// it, calls InitIcon (in its two halves), and OnWork once the managers run. The window is
// destroyed only by ExitHallActually; hiding never destroys it.
//
// Leaving: the close button and WM_CLOSE close to the tray unless the user
// chose "ExitWhenCloseHall"; ExitHall asks the key tool, the micro clients,
// the tab manager and the exit prompts in turn (the first "no" keeps the
// hall running), ends an open login prompt first, and ExitHallActually
// saves the window's size and the games left open, posts the closing tab
// reports, closes the tool windows and destroys the window. After an
// update has been installed (update state 4) the hall always exits, without
// the questions: the launcher has already started its successor. When the
// Windows session ends, the same state is saved, and nothing else is done.
//
// The login prompt (GSEVT_POP_LOGINWND) runs modally inside its handler;
// one runs at a time, and further requests while it runs are dropped.
//
// UI thread only, except the handlers connected for synchronous delivery
// (unread count, head and user-information updates, the guest bubble's end,
// login success), which run on the firing thread; the hall fires them on the
// UI thread.
class KV_EXPORT KvMainWnd : public DM::DMHWnd, public DM::IDMMessageFilter {
  DMDECLARE_CLASS_NAME(DM::DMHWnd, L"KvMainWnd", DM::DMREG_Window)
 public:
  // The title while nobody is logged in; every hall's title begins with
  // kTitlePrefix, which is how halls find each other's windows.
  static constexpr const wchar_t* kTitleNotLoggedIn = L"Tz游戏大厅-未登录";
  static constexpr const wchar_t* kTitlePrefix = L"Tz游戏大厅";
  // The tray icon's id and icon resource of this module.
  static constexpr UINT kTrayIconId = 103;
  // Messages between halls and from the tray window; fixed, since other
  // processes send them.
  static constexpr UINT kMsgTrayLButtonUp = 0x8DD;
  static constexpr UINT kMsgTrayRButtonUp = 0x8DC;
  static constexpr UINT kMsgOtherHallBossKey = 0x2005;
  static constexpr UINT kMsgOtherHallDestroyed = 0x2006;
  // WM_COPYDATA dwData of a game link handed over by another process.
  static constexpr ULONG_PTR kCopyDataFlyTicket = 1704;
  // The full-screen hot-zone check and its bands.
  static constexpr UINT_PTR kHotZoneTimer = 6552;
  static constexpr UINT kHotZonePeriodMs = 500;
  static constexpr int kHotZoneHidden = 2;
  static constexpr int kHotZoneRevealed = 80;
  // Tray menu commands.
  static constexpr int kCmdSwitchAccount = 7000;
  static constexpr int kCmdExit = 7001;
  static constexpr int kCmdShow = 7002;
  static constexpr int kCmdExitNotLoggedIn = 8002;

  KvMainWnd();
  ~KvMainWnd() override;
  KvMainWnd(const KvMainWnd&) = delete;
  KvMainWnd& operator=(const KvMainWnd&) = delete;

  // Title, the host program's icons 101 (small) and 102 (large), and the
  // tray icon (installed, or moved to this window when it is there already).
  void InitIcon();
  // The two halves of InitIcon: the start-up sets the window's own before
  // the first paint and the tray's right after it (the shell's answer is
  // slow and nothing on screen waits for it).
  void InitWindowIcons();
  void InitTrayIcon();
  // The end of the start-up's UI steps: InitOther.
  void OnWork();
  // The tab manager binds to the strips, the window becomes a message
  // filter, the head portrait and the tool bar are laid out.
  void InitOther();

  // The exit path: ExitHall asks whether the hall may end (ExitHallConfirm),
  // marks the hall as exiting and runs ExitHallActually, which saves the
  // window state, destroys the window and ends the message loop.
  bool ExitHall();
  bool ExitHallConfirm();
  void ExitHallActually();
  // True once an installed update has asked this hall to go.
  bool IsUpdateInstalled() const { return m_bUpdateInstalled; }

  // Window operations (title-bar buttons, hall events, hot keys). Each
  // answers 0.
  void ShowMainWndImpl();
  LRESULT OnNarrow();
  LRESULT OnMinimize();
  LRESULT OnMaximize();
  LRESULT OnRestore();
  LRESULT OnFullScreen();
  LRESULT OnFullRestore();
  LRESULT OnRefresh();
  // Tells the page on screen that it was shown or hidden with the window.
  void ShowCurContain(bool shown);
  // True when the cursor is outside the full-screen hot zone at the top.
  bool CheckOnHotZone();
  // Window and tray text for the user now logged in (the plain product
  // title while there is none).
  void UpdateTrayAndWindowText();
  // The skin of "UserHead" for the current user.
  void UpdateUserHead();
  // The VIP frame for the VIP reminder manager's level (1 to 9 shown).
  void UpdateHeadBorder();
  // The unread counter and which head portrait shows.
  void SetHallMsgCount(int count);
  // Clicks on the head portrait, the unread counter and the real-name bar
  // (each answers 0).
  DM::DMCode OnClickUserHead();
  DM::DMCode OnClickMsgHead();
  DM::DMCode OnClickHeadPortrait();
  DM::DMCode OnClickMsgCount();
  DM::DMCode OnClickRealName();
  // Shows or hides the real-name bar and places the current page below the
  // title area accordingly (the tab selections and the real-name timers).
  void ShowRealNamePanel();

  // Sends msg (wParam, lParam) to every other top-level window whose title
  // begins with the hall's title (posted, never sent).
  static void PostToOtherHallWnds(HWND sender, UINT msg, WPARAM wParam, LPARAM lParam);

  bool IsInitialised() const { return m_bInit; }
  bool IsFullScreen() const { return m_bFullScreen; }
  bool IsBarRevealed() const { return m_bBarRevealed; }
  bool IsHomeSelected() const { return m_bHomeSelected; }
  KvContain* GetCurContain() const { return m_pCurContain; }
  // The shadow, made when the window is first shown in its normal state
  // (null before that, and when it could not be made).
  KvShadowWnd* GetShadowWnd() const { return m_pShadowWnd.get(); }
  DM::DMHWnd* GetUpdateWnd() const { return m_pUpdateWnd.get(); }
  KvTabCtrl* GetMainTab() const { return m_pTabMain; }
  KvTabCtrl* GetSubTab() const { return m_pTabSub; }
  GuestLoginTipWnd* GetGuestTip() const { return m_pGuestTip.get(); }
  bool IsGuestTipShown() const { return m_bGuestTipShown; }
  // Whether a login prompt runs now (one per process at a time).
  static bool IsLoginPromptInProgress();

  // Tests: answers in place of the tab manager's guest prompts before an
  // exit and before a new login (true: go on); null restores the tab
  // manager's own.
  static void SetTabMgrGuestChecksForTesting(std::function<bool()> confirm_exit,
                                             std::function<bool()> confirm_switch);

  // The update window (layout "update") while an update installs: shown
  // over the hidden main window, its bar "updateprogress" following the
  // percentage of update state 3; ShowUpdateWnd(false) destroys it.
  bool ShowUpdateWnd(bool show);

  // The action of a hall hot key that works inside the hall (HotKeyMgr's
  // indices 1, 2, 4, 5, 6); any other index does nothing. The key-down
  // filter, the page host's hot keys and the system-wide keys end here.
  void OnProcessHotKey(int index);

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;

  BEGIN_MSG_MAP_EX(KvMainWnd)
    MSG_WM_SHOWWINDOW(OnShowWindow)
    MSG_WM_SYSCOMMAND(OnSysCommand)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_DESTROY(OnDestroy)
    MSG_WM_CLOSE(OnClose)
    MSG_WM_SIZE(OnSize)
    MSG_WM_LBUTTONDBLCLK(OnLButtonDbClick)
    MSG_WM_TIMER(OnTimer)
    MSG_WM_COMMAND(OnCommand)
    MSG_WM_HOTKEY(OnHotKey)
    MESSAGE_HANDLER_EX(kMsgTrayLButtonUp, OnTrayLButtonUp)
    MESSAGE_HANDLER_EX(kMsgTrayRButtonUp, OnTrayRButtonUp)
    MESSAGE_HANDLER_EX(WM_ACTIVATEAPP, OnHostMsg)
    MESSAGE_HANDLER_EX(kMsgOtherHallBossKey, OnNotifyHotKeyShowWnd)
    MESSAGE_HANDLER_EX(kMsgOtherHallDestroyed, OnNotifyHotKeyRegister)
    MESSAGE_HANDLER_EX(WM_QUERYENDSESSION, OnQueryEndSession)
    MESSAGE_HANDLER_EX(WM_ENDSESSION, OnEndSession)
    MSG_WM_ACTIVATE(OnActivate)
    MSG_WM_COPYDATA(OnCopyData)
    MSG_WM_MOVE(OnMove)
    MSG_WM_PARENTNOTIFY(OnParentNotify)
    MSG_WM_WINDOWPOSCHANGED(OnWindowPosChanged)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 protected:
  void OnShowWindow(BOOL bShow, UINT nStatus);
  void OnSysCommand(UINT nID, CPoint point);
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  void OnDestroy();
  void OnClose();
  void OnSize(UINT nType, CSize size);
  void OnLButtonDbClick(UINT nFlags, CPoint point);
  void OnTimer(UINT_PTR nIDEvent);
  void OnCommand(UINT uNotifyCode, int nID, HWND wndCtl);
  void OnHotKey(int nHotKeyID, UINT uModifiers, UINT uVirtKey);
  LRESULT OnTrayLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam);
  LRESULT OnTrayRButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam);
  LRESULT OnHostMsg(UINT uMsg, WPARAM wParam, LPARAM lParam);
  LRESULT OnNotifyHotKeyShowWnd(UINT uMsg, WPARAM wParam, LPARAM lParam);
  LRESULT OnNotifyHotKeyRegister(UINT uMsg, WPARAM wParam, LPARAM lParam);
  LRESULT OnQueryEndSession(UINT uMsg, WPARAM wParam, LPARAM lParam);
  LRESULT OnEndSession(UINT uMsg, WPARAM wParam, LPARAM lParam);
  void OnActivate(UINT nState, BOOL bMinimized, HWND wndOther);
  BOOL OnCopyData(HWND wnd, PCOPYDATASTRUCT pCopyDataStruct);
  void OnMove(CPoint ptPos);
  void OnParentNotify(UINT message, UINT nChildID, LPARAM lParam);
  void OnWindowPosChanged(LPWINDOWPOS pos);

  // Tab selection (the strips' DMEVT_KVTABCTRL_SELCHANGED).
  DM::DMCode OnTabMainSel(DM::DMEventArgs* pEvt);
  DM::DMCode OnTabSubSel(DM::DMEventArgs* pEvt);
  // A sub tab deleted: a current page inside it is current no more.
  DM::DMCode OnTabSubDel(DM::DMEventArgs* pEvt);
  // Hall events handled by window operations.
  bool slotOpenPageViaFlyTicket(EventSender* sender, Bundle& data);
  bool slotShowHallWindow(EventSender* sender, Bundle& data);
  bool slotMiniHallWindow(EventSender* sender, Bundle& data);
  bool slotMaxHallWindow(EventSender* sender, Bundle& data);
  bool slotRestoreHallWindow(EventSender* sender, Bundle& data);
  bool slotHideHallWindow(EventSender* sender, Bundle& data);
  bool slotEnterFullScreen(EventSender* sender, Bundle& data);
  bool slotExitFullScreen(EventSender* sender, Bundle& data);
  bool slotHallExit(EventSender* sender, Bundle& data);
  bool slotLoginWndClosed(EventSender* sender, Bundle& data);
  bool slotOnUpdate(EventSender* sender, Bundle& data);
  bool slotPopLoginWnd(EventSender* sender, Bundle& data);
  bool slotOnHallMsgCountUpdate(EventSender* sender, Bundle& data);
  bool slotShowHallWindowSync(EventSender* sender, Bundle& data);
  bool slotUserHeadUpdated(EventSender* sender, Bundle& data);
  bool slotUserInfoUpdated(EventSender* sender, Bundle& data);
  bool slotGuestLoginTipDestroy(EventSender* sender, Bundle& data);
  bool slotLoginedSuccess(EventSender* sender, Bundle& data);
  bool slotVipLevelUpdated(EventSender* sender, Bundle& data);

  // "GSEVT_IPC_TRIGGERHOTKEY": a hot key pressed inside a page.
  bool OnIpcHotKey(EventSender* sender, Bundle& data);

 private:
  void InitVariable();
  void InitBind();
  void UnBindStrips();
  // The page proxy shown by item index of strip; null when there is none.
  KvContain* ContainOfItem(KvTabCtrl* strip, int index);
  void BringToFront();
  // What the exit keeps for the next run: the window's restored size and
  // maximised state, and the games left open.
  void SaveWindowSize();
  void SaveUncloseGames();
  // ExitHall without the questions when force is set.
  bool ExitHallImpl(bool force);
  // True while the settings window is on screen: no hot key acts then.
  bool IsSettingWndShown();
  // Shows or hides the shadow; the first show makes it. A hall that starts
  // maximised has no use for it until it is restored, so its start doesn't
  // pay for a second window.
  void ShowShadow(bool shown);

  DM::DMSmartPtrT<KvShadowWnd> m_pShadowWnd;
  bool m_bShadowFailed = false;
  DM::DUIWindow* m_pMaxBtn = nullptr;
  DM::DUIWindow* m_pRestoreBtn = nullptr;
  DM::DUIWindow* m_pFullScreenBtn = nullptr;
  DM::DUIWindow* m_pFullRestoreBtn = nullptr;
  bool m_bFullScreen = false;
  bool m_bBarRevealed = false;
  KvContain* m_pCurContain = nullptr;
  KvTabCtrl* m_pTabMain = nullptr;
  KvTabCtrl* m_pTabSub = nullptr;
  HallToolBar* m_pToolBar = nullptr;
  DM::DMSmartPtrT<DM::DMHWnd> m_pUpdateWnd;
  bool m_bInit = false;
  bool m_bHomeSelected = true;
  DM::DUIWindow* m_pRealNamePanel = nullptr;
  bool m_bTabMgrBound = false;
  bool m_bFilterAdded = false;
  DM::DMSmartPtrT<GuestLoginTipWnd> m_pGuestTip;
  bool m_bGuestTipShown = false;
  bool m_bUpdateInstalled = false;
};
