#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "KvExport.h"

// The lobby's main window: the frame built from the layout "main", with the
// title bar's system buttons and the tray icon. There is one per hall
// process; the start-up creates the object (CreateManagers), its system
// window (LoadUI: DM_CreateWindowEx, then WM_INITDIALOG), gives it its title
// and icons (InitIcon) and, once the managers run, lets it finish its set-up
// (OnWork).
//
// Closing the window ends the hall: WM_CLOSE (and "closebutton") run the
// exit path, which saves the window's size and state in the common settings
// ("HallWnd": "HallWidthLastRun", "HallHeightLastRun", "Zoomed"), destroys
// the window and ends the UI thread's message loop (PostQuitMessage); the
// host then shuts the hall down.
//
// Not built yet: the tab strips, tool bar, navigation bar, shadow, full
// screen, hot keys, link hand-over, tray menu, the per-user "close to tray"
// choice and the exit veto chain come with the main window's own work. The
// message map handles what the start-up and the exit need.
//
// UI thread only.
class KV_EXPORT KvMainWnd : public DM::DMHWnd {
  DMDECLARE_CLASS_NAME(DM::DMHWnd, L"KvMainWnd", DM::DMREG_Window)
 public:
  // The title while nobody is logged in.
  static constexpr const wchar_t* kTitleNotLoggedIn = L"Tz游戏大厅-未登录";
  // The tray icon's id and icon resource of this module.
  static constexpr UINT kTrayIconId = 103;

  KvMainWnd();
  ~KvMainWnd() override;
  KvMainWnd(const KvMainWnd&) = delete;
  KvMainWnd& operator=(const KvMainWnd&) = delete;

  // Title, the host program's icons 101 (small) and 102 (large), and the
  // tray icon (installed, or moved to this window when it is there already).
  void InitIcon();
  // The end of the start-up's UI steps: the tab manager binds to the window.
  void OnWork();

  // The exit path: ExitHall asks whether the hall may end (ExitHallConfirm),
  // marks the hall as exiting and runs ExitHallActually, which saves the
  // window state, destroys the window and ends the message loop.
  bool ExitHall();
  bool ExitHallConfirm();
  void ExitHallActually();

  // Brings the window to the user (tray click).
  void ShowMainWndImpl();

  bool IsInitialised() const { return m_bInit; }

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;

  BEGIN_MSG_MAP_EX(KvMainWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_CLOSE(OnClose)
    MSG_WM_DESTROY(OnDestroy)
    MSG_WM_SIZE(OnSize)
    MESSAGE_HANDLER_EX(0x8DD, OnTrayLButtonUp)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  void OnClose();
  void OnDestroy();
  void OnSize(UINT nType, CSize size);
  LRESULT OnTrayLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam);

 private:
  bool m_bInit = false;
  bool m_bTabMgrBound = false;
};
