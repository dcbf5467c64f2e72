#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "DmMainDef.h"

namespace DM {

class DMDropWnd;

// The control that opens a drop-down window (combo boxes).
class IDMDropOwner {
 public:
  virtual ~IDMDropOwner() {}
  // The control itself; the drop-down is owned by its host window.
  virtual DUIWindow* GetDropOwnerWindow() = 0;
  // The drop-down has been placed and shown: put the content in.
  virtual DMCode OnDropDown(DMDropWnd* pDropDown) = 0;
  // The drop-down was hidden, with the reason given to DMDropWnd::Hide
  // (IDOK: a choice was made, IDCANCEL: closed without one, other values
  // as the owner uses them): take the content back.
  virtual void OnCloseUp(DMDropWnd* pDropDown, UINT uCode) = 0;
};

// The pop-up window of a drop-down list: a host window without a layout of
// its own (its root holds what the owner puts in) that stays above its
// owner's window. It opens without taking the activation (the owner's
// window keeps the keyboard, and its control hands the keys on) and closes
// itself on a mouse press anywhere outside it (watched with a thread mouse
// hook while it is open), when it was activated and loses the activation
// again, on Escape when nothing inside took the key, and - when it is a
// top-most window, which must not stay over other programs - when the
// application loses the activation.
//
// UI thread only. The owner keeps a reference and destroys the window
// (DestroyWindow) before it goes.
class DM_EXPORT DMDropWnd : public DMHWnd {
  DMDECLARE_CLASS_NAME(DMHWnd, L"dropwnd", DMREG_Window)
 public:
  explicit DMDropWnd(IDMDropOwner* pOwner);
  ~DMDropWnd() override;

  // Creates the window at rc (screen coordinates), hidden, owned by the
  // owner control's host window (so it stays above that window without
  // being top-most). False when it cannot be made.
  BOOL Create(LPCRECT lpRect, DWORD dwStyle = WS_POPUP, DWORD dwExStyle = WS_EX_TOOLWINDOW);
  // Places it at rc (screen coordinates), shows it without activating it
  // and tells the owner (OnDropDown). Creates the window first when
  // needed.
  void Show(LPCRECT lpRect);
  // Hides it and tells the owner (OnCloseUp with nCode); nothing when it
  // is not shown.
  void Hide(int nCode);
  bool IsShown() const { return m_bShown; }
  IDMDropOwner* GetOwner() const { return m_pOwner; }
  // The owner is going: nothing is told to it any more.
  void DetachOwner() { m_pOwner = nullptr; }
  // When the window last closed because of a press outside it (or a lost
  // activation), as GetTickCount; 0 when it never did.
  DWORD GetDeactivateCloseTick() const { return m_dwDeactivateTick; }

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;

  // The mouse press of the watch hook (screen coordinates): closes when it
  // lies outside the window. Exposed for the hook and for tests.
  void OnOutsidePress(POINT ptScreen);

 protected:
  // The owner's window keeps the keyboard while the drop-down is open.
  bool TakesKeyboardFocus() override { return false; }
  static LRESULT CALLBACK MouseHookProc(int nCode, WPARAM wParam, LPARAM lParam);
  void Unhook();

  IDMDropOwner* m_pOwner;
  bool m_bShown;
  bool m_bHiding;
  DWORD m_dwDeactivateTick;
  HHOOK m_hMouseHook;
};

}  // namespace DM
