#pragma once
#include <windows.h>

#include <string>

#include "Bundle.h"
#include "DMBase.h"
#include "DMSmartPtrT.h"
#include "EventGlobal.h"
#include "KvExport.h"

class ClearCacheWnd;
class GameRepairWnd;
class KvAboutWnd;
class KvClockWnd;
class KvSettingWnd;
class KvStartMenuWnd;
class KvTips;
class KvTuoGuanWnd;
class KvXiaoHaoWnd;

// The tool-window manager (type 120): owns the hall's tool windows, one of
// each, made on first use and kept until the hall exits.
//
// Slots: 1 game repair, 2 cache clearing, 3 sub accounts, 4 alarm clocks,
// 5 trustee accounts, 6 settings, 7 start menu, 8 about, 9 tips. Slots 3 to
// 7 belong to an account: while nobody is logged in their requests open the
// login window ("GSEVT_POP_LOGINWND", fired synchronously, with a context
// text for 3 to 6) and never make the window. Slots 1 and 2 are let go when
// their window is destroyed (their destroy events), so the next request
// makes a new one.
//
// Every login (also an account switch) destroys the repair and
// cache-clearing windows and closes the others through their own hide
// routines, so nothing of the previous account stays on screen; the
// settings window drops its unsaved edits.
//
// UI thread only: the manager's events are connected for UI-thread
// delivery, and the two destroy events are fired by the windows on the UI
// thread.
class KV_EXPORT QnWindowMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"QnWindowMgr", 120)
 public:
  QnWindowMgr();
  ~QnWindowMgr() override;
  QnWindowMgr(const QnWindowMgr&) = delete;
  QnWindowMgr& operator=(const QnWindowMgr&) = delete;

  // Login-bound windows.
  void ShowClockWnd();
  void ShowXiaoHaoWnd(int tab);
  void ShowTuoGuanWnd(int tab);
  void ShowSettingWnd(int page);
  void ShowStartMenuWnd();
  // Windows for everyone.
  void ShowGameRepairWnd();
  void ShowClearCacheWnd();
  void ShowAboutWnd();
  // kind: 0 warning, 1 error, 2 success, 3 question; centred on hWnd, or on
  // the main window when hWnd is null or no window. False when no tip was
  // shown.
  bool ShowTips(int kind, const std::wstring& text, HWND hWnd);

  // Null while the window object does not exist.
  KvSettingWnd* GetSettingWnd() const { return m_pSettingWnd.get(); }
  KvStartMenuWnd* GetStartMenuWnd() const { return m_pStartMenuWnd.get(); }
  GameRepairWnd* GetGameRepairWnd() const { return m_pGameRepairWnd.get(); }
  ClearCacheWnd* GetClearCacheWnd() const { return m_pClearCacheWnd.get(); }
  KvXiaoHaoWnd* GetXiaoHaoWnd() const { return m_pXiaoHaoWnd.get(); }
  KvClockWnd* GetClockWnd() const { return m_pClockWnd.get(); }
  KvTuoGuanWnd* GetTuoGuanWnd() const { return m_pTuoGuanWnd.get(); }
  KvAboutWnd* GetAboutWnd() const { return m_pAboutWnd.get(); }
  KvTips* GetTipsWnd() const { return m_pTips.get(); }

  // Destroys every tool window and empties every slot (hall exit).
  void CloseAllWnd();

  // Event handlers.
  bool OnLoginSuccess(EventSender* sender, Bundle& data);
  bool OnGameRepairWndDestroy(EventSender* sender, Bundle& data);
  bool OnClearCacheWndDestroy(EventSender* sender, Bundle& data);
  bool OnShowTipsEvt(EventSender* sender, Bundle& data);

 private:
  // True when somebody is logged in; otherwise the login window is asked
  // for (with context when not null) and the caller does nothing.
  bool RequireLogin(const wchar_t* context);

  DM::DMSmartPtrT<GameRepairWnd> m_pGameRepairWnd;  // 1
  DM::DMSmartPtrT<ClearCacheWnd> m_pClearCacheWnd;  // 2
  DM::DMSmartPtrT<KvXiaoHaoWnd> m_pXiaoHaoWnd;      // 3
  DM::DMSmartPtrT<KvClockWnd> m_pClockWnd;          // 4
  DM::DMSmartPtrT<KvTuoGuanWnd> m_pTuoGuanWnd;      // 5
  DM::DMSmartPtrT<KvSettingWnd> m_pSettingWnd;      // 6
  DM::DMSmartPtrT<KvStartMenuWnd> m_pStartMenuWnd;  // 7
  DM::DMSmartPtrT<KvAboutWnd> m_pAboutWnd;          // 8
  DM::DMSmartPtrT<KvTips> m_pTips;                  // 9
};
