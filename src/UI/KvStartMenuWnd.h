#pragma once
#include <windows.h>

#include "Bundle.h"
#include "CArray.h"
#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "DMSmartPtrT.h"
#include "EventGlobal.h"
#include "KvExport.h"
#include "KvWebEvent.h"

class KvIERealWnd;
class KvInviteFriendWnd;

// The account menu that drops over the main window's left edge (layout
// "startmenuwnd"): the user's head, nick name, VIP frame and unread-message
// badge, a row of function buttons and the embedded page "ie" (alarm clocks
// and game history, pushed in by the hub through ExecScript; its own calls
// into the hall come through the KvWebEvent part, the page's event sink).
//
// Owner and lifetime: QnWindowMgr makes one, after a login, and keeps it;
// the menu is only hidden, never destroyed before the hall ends. Every
// ShowWnd places it anew at the main window's left and top edge, 383 px
// wide and as tall as the main window.
//
// Hiding: the menu goes as soon as the user works elsewhere. Losing the
// activation to a window that is not the menu's own (walking up the other
// window's parents and owners), or the hall losing the activation, hides
// it; the invite strip and the page window are the menu's own.
//
// Subscriptions live from WM_INITDIALOG to the destructor.
//
// UI thread only; the three synchronously delivered events are fired on
// the UI thread by their owners.
class KV_EXPORT KvStartMenuWnd : public DM::DMHWnd, public KvWebEvent {
 public:
  static constexpr int kWidth = 383;
  // Posted to itself on every activation change (wParam the state, lParam
  // the other window); the invite strip and the page window post it too.
  static constexpr UINT kMsgActivateTest = WM_USER + 16;

  KvStartMenuWnd();
  ~KvStartMenuWnd() override;
  KvStartMenuWnd(const KvStartMenuWnd&) = delete;
  KvStartMenuWnd& operator=(const KvStartMenuWnd&) = delete;

  void ShowWnd();
  // Calls that script function of the embedded page with the arguments and
  // answers its result code: E_FAIL while the menu has no page, and (the
  // web control's answer) while its page has not loaded yet.
  HRESULT ExecScript(const wchar_t* function, DM::CArray<const wchar_t*>& args, wchar_t* result,
                     int resultLength);
  // Loads the embedded page again; nothing while the menu has none.
  void RefreshPage();

  // The panel's parts.
  void UpdateMsgCount(int count);
  void UpdateHead();
  void UpdateNickName();
  void UpdateVipBorder();

  // The embedded page's placeholder; null before WM_INITDIALOG and when
  // the layout has none.
  KvIERealWnd* GetPagePlaceholder() const { return m_pIE; }
  // The invite strip; null until "invite_friends_btn" made it.
  KvInviteFriendWnd* GetInviteWnd() const { return m_pInviteWnd.get(); }

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;

  BEGIN_MSG_MAP_EX(KvStartMenuWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_DESTROY(OnDestroy)
    MSG_WM_SHOWWINDOW(OnShowWindow)
    MSG_WM_ACTIVATEAPP(OnActivateApp)
    MSG_WM_ACTIVATE(OnActivate)
    MESSAGE_HANDLER_EX(kMsgActivateTest, OnActivateTest)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

  // Event handlers.
  bool OnHallMsgCountUpdate(EventSender* sender, Bundle& data);
  bool OnUserHeadUpdated(EventSender* sender, Bundle& data);
  bool OnUserInfoUpdated(EventSender* sender, Bundle& data);
  bool OnLoginSuccess(EventSender* sender, Bundle& data);
  bool OnVipLevelUpdated(EventSender* sender, Bundle& data);

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  void OnDestroy();
  void OnShowWindow(BOOL bShow, UINT nStatus);
  void OnActivateApp(BOOL bActive, DWORD dwThreadID);
  void OnActivate(UINT nState, BOOL bMinimized, HWND wndOther);
  LRESULT OnActivateTest(UINT uMsg, WPARAM wParam, LPARAM lParam);

 private:
  DM::DUIIE* PageCtrl() const;
  void ShowInviteWnd();
  // Lets go of the page and the invite strip (their windows go with the
  // menu's).
  void ReleaseParts();

  KvIERealWnd* m_pIE = nullptr;
  DM::DMSmartPtrT<KvInviteFriendWnd> m_pInviteWnd;
};
