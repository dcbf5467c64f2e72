#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "DMCWndBase.h"
#include "DMCode.h"
#include "DMGeometry.h"
#include "DMMsgCrack.h"
#include "DMXmlDocument.h"
#include "DUIWindow.h"
#include "DmMainDef.h"
#include "IDMCanvas.h"

namespace DM {

class DMHWndImpl;

// A host window: a real Win32 window whose content is a tree of controls
// built from a layout. The object is the tree's root control (DUIWindow)
// and its container (IDMContainer), and it wraps the window handle
// (DMCWndBase).
//
// Creation: DM_CreateWindow / DM_CreateWindowEx load the layout resource
// (type "layout", the given name) from the current pack, add the layout's
// "skin" pools, configure the root from the description element (the
// root's first child element: its attributes go to this object, its
// children become the controls) and create the window (class "DMWindow" by
// default). A width or height of 0 takes the layout's "size"; a layout that
// does not load gives a log line and an empty window of the given size
// (null only when the Win32 window cannot be made).
//
// Root attributes besides the control ones: "size" (w,h), "minsize",
// "maxsize", "bresize" (the border resizes the window, default 0),
// "resizeborder" (its width, default 4), "title" (window text),
// "btranslucent" (a layered window drawn with per-pixel alpha through
// UpdateLayeredWindow), "roundrgn" (w,h: a rounded window region), and
// "bdragwnd" (default 1 for the root: a press on the window's free area
// moves it).
//
// Messages: the window procedure hands every message to
// ProcessWindowMessage (the message map of a derived class, chained to
// this class's default map) and what stays unhandled to DefWindowProcW.
// The default map paints the tree (double buffered into a canvas, then
// BitBlt, or UpdateLayeredWindow for translucent windows), routes the
// mouse (hit test, hover and leave tracking, capture while a button is
// down), routes the keyboard to the focused control (Tab and Shift+Tab walk
// the focusable controls), shows tool tips, runs control timers
// (OnDUITimer), lays the tree out on WM_SIZE and applies the size limits.
//
// Lifetime: reference counted like every control. While its Win32 window
// exists the framework holds one reference, so the owner may release its
// own at any time; after WM_NCDESTROY, OnFinalMessage runs and that
// reference goes.
//
// Thread rules: UI thread only (the thread that created the window).
class DM_EXPORT DMHWnd : public DUIWindow, public DMCWndBase, public IDMContainer {
  DMDECLARE_CLASS_NAME(DUIWindow, L"DMHWnd", DMREG_Window)
 public:
  DMHWnd();
  ~DMHWnd() override;

  // A pop-up window (WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU |
  // WS_MINIMIZEBOX | WS_MAXIMIZEBOX), owned by hWndParent. bShadow gives the
  // window class a system drop shadow.
  HWND DM_CreateWindow(LPCWSTR lpszXmlId, int x = 0, int y = 0, int nWidth = 0, int nHeight = 0,
                       HWND hWndParent = nullptr, bool bShadow = false);
  HWND DM_CreateWindowEx(LPCWSTR lpszXmlId, LPCWSTR lpszWndClassName = L"DMWindow",
                         DWORD dwStyle = WS_POPUP | WS_CLIPCHILDREN, DWORD dwExStyle = 0, int x = 0,
                         int y = 0, int nWidth = 0, int nHeight = 0, HWND hWndParent = nullptr,
                         PVOID lpParam = nullptr, bool bShadow = false);
  // The same from a layout document already loaded (root = the element
  // whose first child is the description).
  HWND DM_CreateWindowFromXml(DMXmlNode& XmlRoot, LPCWSTR lpszWndClassName, DWORD dwStyle,
                              DWORD dwExStyle, int x, int y, int nWidth, int nHeight,
                              HWND hWndParent, PVOID lpParam = nullptr, bool bShadow = false);

  // Control events that reach the window (clicks of its controls come with
  // the sender's name in pEvt->m_szNameFrom). The default handles none:
  // DM_ECODE_FAIL.
  virtual DMCode DMHandleEvent(DMEventArgs* pEvt);
  // Runs after WM_NCDESTROY, with the handle that was; nothing by default.
  virtual void OnFinalMessage(HWND hWnd);

  // The default message map.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;
  // The Win32 default handling of the message being processed, or of the
  // given one.
  LRESULT DefWindowProcW();
  LRESULT DefWindowProcW(UINT uMsg, WPARAM wParam, LPARAM lParam);

  // Repaint.
  // Everything marked again and painted now.
  DMCode RedrawAll();
  // Paints the controls over rc (client coordinates; null: all) into the
  // window's canvas and shows it at once.
  DMCode DM_UpdateShowCanvas(LPCRECT lpRect = nullptr);
  // Translucent windows: hands the canvas to UpdateLayeredWindow (per-pixel
  // alpha; the root's "alpha" already applies to what the root draws).
  // Other windows: nothing (DM_ECODE_FAIL).
  DMCode DM_UpdateLayeredWindow();
  // Shows the canvas over rc without painting controls again.
  DMCode UpdateHWnd(LPCRECT lpRect = nullptr);
  // The window's canvas (its current content), or null before creation.
  IDMCanvas* GetCanvas();
  // Renders the whole tree into a new canvas of the client size (for
  // screenshots and tests).
  DMSmartPtrT<IDMCanvas> RenderToCanvas();

  // Control timers arrive as WM_TIMER with ids the host maps; other ids go
  // on through the message map.
  void OnDUITimer(UINT_PTR idEvent);

  // Keyboard focus among the controls.
  DUIWND GetFocusWnd() { return OnGetFocusWnd(); }
  // Moves the focus to the next (or previous) focusable control; false
  // when there is none.
  bool FocusNext(bool bPrev = false);

  // Window flags of the layout.
  bool IsTranslucentWnd() const;
  void SetResizable(bool bResize);

  // IDMContainer.
  HWND OnGetHWnd() override;
  DMCode OnFireEvent(DMEventArgs& evt) override;
  DMCode OnSetFocusWnd(DUIWND hWnd) override;
  DUIWND OnGetFocusWnd() override;
  DUIWND OnSetCaptureWnd(DUIWND hWnd) override;
  DMCode OnReleaseCaptureWnd() override;
  DUIWND OnGetCaptureWnd() override;
  DUIWND OnGetHoverWnd() override;
  DMCode OnInvalidateRect(LPCRECT rc) override;
  DMCode OnUpdateWindow() override;
  DMCode OnGetContainerRect(LPRECT rc) override;
  bool OnIsTranslucent() override;
  DMCode OnClientToScreen(LPPOINT pt) override;
  DMCode OnScreenToClient(LPPOINT pt) override;
  DMCode OnSetTimer(DUIWND hWnd, UINT_PTR id, UINT elapse) override;
  DMCode OnKillTimer(DUIWND hWnd, UINT_PTR id) override;
  void OnControlDestroyed(DUIWND hWnd) override;
  void OnControlHidden(DUIWND hWnd) override;

  // Root attributes (see the class comment), then DUIWindow's.
  DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml = false) override;

  // The window procedure of the "DMWindow" class (registered on first use).
  static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  // Registers a window class of that name with this window procedure
  // (idempotent); bShadow adds CS_DROPSHADOW.
  static bool RegisterWndClass(LPCWSTR lpszClassName, bool bShadow);

 protected:
  // Whether focusing a control inside (by code or by a press) also gives
  // this window the keyboard focus of the system. A window that never takes
  // the keyboard from its owner (a drop-down) answers false: its focus is
  // then its own bookkeeping.
  virtual bool TakesKeyboardFocus() { return true; }

  std::unique_ptr<DMHWndImpl> m_pHWndImpl;
  friend class DMHWndImpl;
};

// A modal dialog built from a layout.
//
// DoModal creates the window from the layout (owned by hParent), disables
// hParent, shows the dialog (at rc when rc is not empty, else centred on
// hParent at the layout's size), sends WM_INITDIALOG, and runs a message
// loop (with the message filters) until EndDialog. It then enables the
// parent again, destroys the window and answers the code given to
// EndDialog. A WM_QUIT that arrives during the loop ends the dialog (code
// 0) and is posted again for the outer loop. Escape and WM_CLOSE call
// OnCancel; OnOK ends with IDOK (1), OnCancel with IDCANCEL (2). A layout
// that cannot be loaded gives an empty dialog, a window that cannot be
// created answers -1.
class DM_EXPORT DMHDialog : public DMHWnd {
  DMDECLARE_CLASS_NAME(DMHWnd, L"DMHDialog", DMREG_Window)
 public:
  DMHDialog();
  ~DMHDialog() override;

  virtual INT_PTR DoModal(LPCWSTR lpszXmlId, HWND hParent = nullptr, bool bShadow = false,
                          RECT rc = RECT{0, 0, 0, 0});
  // Ends the modal loop with nResult (the window goes once DoModal's loop
  // returns). Callable from handlers, timers and nested loops.
  virtual void EndDialog(INT_PTR nResult);
  virtual void OnOK();
  virtual void OnCancel();

  bool IsInModal() const { return m_bInModal; }

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;

 protected:
  INT_PTR m_nRetCode;
  bool m_bInModal;
  bool m_bEndModal;
};

// The framework's message loop, shared by the host program, modal dialogs
// and tests: GetMessage, the message filters (DMApp::PreTranslateMessage),
// TranslateMessage, DispatchMessage.
class DM_EXPORT DMMsgLoop {
 public:
  // Runs until WM_QUIT (answers its wParam) or, when pbEnd is given, until
  // *pbEnd becomes true after a message (answers 0; a WM_QUIT that arrives
  // first is posted again and answers its code too). UI thread.
  static int Run(const bool* pbEnd = nullptr);
  // Handles what is queued now, without waiting; false after WM_QUIT (which
  // is posted again).
  static bool PumpPending();
};

}  // namespace DM
