#pragma once
#include <windows.h>

#include <functional>

#include "Bundle.h"
#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "EventGlobal.h"
#include "KvExport.h"

// The hall's modal login window, run by DoLoginKv over the login mask with
// the layout "dui_LoginMain".
//
// Not built yet: the login window itself (account and password forms, the
// quick-login list of running voice-chat clients, the QQ and guest paths,
// the picture-code and error dialogs). Until it comes this stand-in carries
// the members DoLoginKv uses, so that the mask, the update start and the
// end of the dialog work as they will:
// - it is shown from WM_INITDIALOG on; with no forms to fill in yet it then
//   ends itself as the guest start will (logged-in false) once its modal
//   loop runs, unless told to stay open (StayOpen, for tests);
// - Close (close button, Escape, WM_CLOSE, "GSEVT_CLOSE_LOGINWND") ends it
//   with the logged-in flag false; a "GSEVT_LOGIN_SUCCESS" while it is open
//   ends it logged in (CloseLoggedIn);
// - on a first opening an update notice "GSEVT_UPDATE_INFO" with
//   "UPDATAINFOID" 4 (the update is ready, the hall exits) sets update done
//   and closes it.
// Closing removes the window's bus connections at once, so nothing reaches
// it between the close request and the end of the loop.
//
// UI thread only.
class KV_EXPORT KvLoginMainWnd : public DM::DMHDialog {
 public:
  KvLoginMainWnd();
  ~KvLoginMainWnd() override;
  KvLoginMainWnd(const KvLoginMainWnd&) = delete;
  KvLoginMainWnd& operator=(const KvLoginMainWnd&) = delete;

  // Whether this is the first login window since the module started.
  void SetFirstOpen(bool first);
  // Keeps the stand-in open until it is closed; on_open (may be null) runs
  // once its modal loop has begun, inside it.
  void StayOpen(std::function<void()> on_open);
  // Remembers parent as the mask window and runs the modal loop.
  INT_PTR DoModal(LPCWSTR lpszXmlId, HWND hParent = nullptr, bool bShadow = false,
                  RECT rc = RECT{0, 0, 0, 0}) override;
  // Set by the ready notice of the updater while open (first opening only).
  bool IsUpdateDone() const { return m_bUpdateDone; }
  // Set when a login succeeded while the window was open.
  bool IsLoggedIn() const { return m_bLoggedIn; }
  HWND GetMaskWnd() const { return m_hMaskWnd; }

  // Ends the dialog with the logged-in flag false, or true.
  void Close();
  void CloseLoggedIn();

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  void OnCancel() override;

  // Posted from WM_INITDIALOG: the modal loop has begun.
  static constexpr UINT kMsgOpened = WM_APP + 0x106;

  BEGIN_MSG_MAP_EX(KvLoginMainWnd)
  MSG_WM_INITDIALOG(OnInitDialog)
  MESSAGE_HANDLER_EX(kMsgOpened, OnOpened)
  MSG_WM_DESTROY(OnDestroy)
  CHAIN_MSG_MAP(DM::DMHDialog)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  LRESULT OnOpened(UINT uMsg, WPARAM wParam, LPARAM lParam);
  void OnDestroy();

 private:
  bool slotCloseLoginWnd(EventSender* sender, Bundle& data);
  bool slotLoginSuccess(EventSender* sender, Bundle& data);
  bool slotUpdateInfo(EventSender* sender, Bundle& data);
  void End(bool logged_in);

  bool m_bFirstOpen = false;
  bool m_bUpdateDone = false;
  bool m_bLoggedIn = false;
  bool m_bStayOpen = false;
  bool m_bClosing = false;
  HWND m_hMaskWnd = nullptr;
  std::function<void()> m_fnOnOpen;
};
