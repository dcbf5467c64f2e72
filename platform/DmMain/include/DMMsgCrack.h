/*
 * Builds a class's message handling from macros: an opening macro starts a member function, the
 * entries become separate if blocks tried from top to bottom, and the closing macro ends the
 * function with FALSE. A cracker unpacks wParam and lParam into typed arguments, stores lResult
 * and then either returns TRUE out of the whole function or falls through to the next entry. The
 * entries rely on the names uMsg, wParam, lParam and lResult that the opening macros supply, so
 * they work only inside a map. Order matters: a chained base that handles a message hides it from
 * the entries placed after the chain.
 */
#pragma once
// Message maps with a handled flag, for host windows (ProcessWindowMessage)
// and for controls (ProcessDuiMessage).
//
// A host window's map:
//
//   class KvTips : public DM::DMHWnd {
//     BEGIN_MSG_MAP_EX(KvTips)
//       MSG_WM_TIMER(OnTimer)
//       CHAIN_MSG_MAP(DM::DMHWnd)
//     END_MSG_MAP()
//     void OnTimer(UINT_PTR id) { if (id != 0x2001) { SetMsgHandled(FALSE); return; } ... }
//   };
//
// Each cracker sets the handled flag, calls the handler and returns TRUE with
// the handler's result when the handler left the flag set; a handler that
// calls SetMsgHandled(FALSE) lets the message go on down the map (and, at
// the end, to the chained base). BEGIN_MSG_MAP_EX declares the flag and
// SetMsgHandled / IsMsgHandled, and saves and restores the flag around each
// message, so handlers may send messages to the same window.
//
// A control's map uses the same crackers between DM_BEGIN_MSG_MAP() and
// DM_END_MSG_MAP(), ending in DM_CHAIN_MSG_MAP(Base); mouse points are in
// the host window's client coordinates, WM_PAINT / WM_ERASEBKGND /
// WM_NCPAINT carry the canvas in wParam (DM_MSG_WM_PAINT and friends), and
// WM_SETFOCUS / WM_KILLFOCUS carry the other control's DUIWND.
#include <windows.h>

#include "DMGeometry.h"

namespace DM {

// The message-map interface of host windows.
class DMCMessageMap {
 public:
  // Virtual so that an object deleted through a DMCMessageMap pointer runs the destructor of its
  // real class.
  virtual ~DMCMessageMap() {}
  // TRUE means the message is finished and lResult holds its result. FALSE means it should go on,
  // and lResult may then be untouched or hold what a declining handler returned, so a caller
  // should not use it. The maps built below have entries only for dwMsgMapID 0 and return FALSE
  // for other IDs.
  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                    LRESULT& lResult, DWORD dwMsgMapID = 0) = 0;
};

}  // namespace DM

// Two functions are generated because an entry leaves the map with a return: the inner one can
// return from anywhere, and the outer one still restores the flag. Example: a handler sets the
// flag to FALSE and then sends its own window a second message, whose entry sets it to TRUE; the
// restore brings back FALSE, so the first message still goes on down the map. The flag and its
// setter are not virtual and belong to the class that holds the map, so a handler must set the
// flag of the class whose map called it. Members declared after the map are public unless a new
// access label follows.
#define BEGIN_MSG_MAP_EX(theClass)                                                         \
 public:                                                                                   \
  BOOL m_bMsgHandled = FALSE;                                                              \
  BOOL IsMsgHandled() const { return m_bMsgHandled; }                                      \
  void SetMsgHandled(BOOL bHandled) { m_bMsgHandled = bHandled; }                          \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,            \
                            LRESULT& lResult, DWORD dwMsgMapID = 0) override {             \
    BOOL bOldMsgHandled = m_bMsgHandled;                                                   \
    BOOL bRet = _ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);    \
    m_bMsgHandled = bOldMsgHandled;                                                        \
    return bRet;                                                                           \
  }                                                                                        \
  BOOL _ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,           \
                             LRESULT& lResult, DWORD dwMsgMapID) {                         \
    (void)hWnd;                                                                            \
    (void)uMsg;                                                                            \
    (void)wParam;                                                                          \
    (void)lParam;                                                                          \
    (void)lResult;                                                                         \
    switch (dwMsgMapID) {                                                                  \
      case 0:

// Closes what BEGIN_MSG_MAP_EX left open: case 0, the switch and the inner function. A message
// that no entry finished reaches the break, and a map ID other than 0 goes straight to default;
// both end in FALSE. The two macros must be used as a pair, or the braces of the class do not
// match.
#define END_MSG_MAP() \
  break;              \
  default:            \
    break;            \
    }                 \
    return FALSE;     \
    }

// The qualified name makes this a direct call to the base's function; a plain virtual call would
// come back to this class's own map and recurse without end. The map ID is not passed on, so the
// base runs with its default, which is 0 in the declarations of this header. The named class needs
// a real implementation, as the function in DMCMessageMap is pure. A base with its own map uses
// its own handled flag, separate from this class's.
#define CHAIN_MSG_MAP(theChainClass)                                                \
  {                                                                                 \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) { \
      return TRUE;                                                                  \
    }                                                                               \
  }

// Control maps.
#define DM_BEGIN_MSG_MAP()                                                               \
 public:                                                                                 \
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override { \
    HWND hWnd = nullptr;                                                                 \
    DWORD dwMsgMapID = 0;                                                                \
    (void)hWnd;                                                                          \
    (void)dwMsgMapID;                                                                    \
    (void)uMsg;                                                                          \
    (void)wParam;                                                                        \
    (void)lParam;                                                                        \
    (void)lResult;

// Ends a control's map with FALSE for a message nothing took. There is no switch to close here,
// because control maps have no alternative map IDs; the dwMsgMapID and hWnd that DM_BEGIN_MSG_MAP
// defines are only fixed local values.
#define DM_END_MSG_MAP() \
  return FALSE;          \
  }

// Calls the base control's map directly, by qualified name, for the same reason as CHAIN_MSG_MAP.
// Without it, a message this class does not handle never reaches the base control's entries,
// because this override replaces the base's function.
#define DM_CHAIN_MSG_MAP(theChainClass)                                   \
  {                                                                       \
    if (theChainClass::ProcessDuiMessage(uMsg, wParam, lParam, lResult)) { \
      return TRUE;                                                        \
    }                                                                     \
  }

// Opens an if block that only DM_MSG_CRACK_END_ closes, so the two must be used together, with the
// handler call between them. The flag is set before the call, which makes a handler that says
// nothing count as having handled the message. In a host map SetMsgHandled comes from
// BEGIN_MSG_MAP_EX; DM_BEGIN_MSG_MAP declares no flag, so a control class must have SetMsgHandled
// and IsMsgHandled from elsewhere, such as a base.
#define DM_MSG_CRACK_BEGIN_(msg) \
  if (uMsg == (msg)) {           \
    SetMsgHandled(TRUE);
// The flag is read after the handler ran and lResult was written, so a handler that declines has
// already changed lResult; a later entry that takes the message overwrites it. When the flag was
// cleared, control simply leaves the if block, which is why a second entry for the same message
// further down still gets its turn.
#define DM_MSG_CRACK_END_()     \
  if (IsMsgHandled()) return TRUE; \
  }

// LRESULT func(UINT uMsg, WPARAM wParam, LPARAM lParam)
#define MESSAGE_HANDLER_EX(msg, func)          \
  DM_MSG_CRACK_BEGIN_(msg)                     \
  lResult = func(uMsg, wParam, lParam);        \
  DM_MSG_CRACK_END_()

// Both ends are included: with WM_USER + 1 and WM_USER + 3 it takes 0x0401, 0x0402 and 0x0403. The
// handler gets the actual uMsg and can tell them apart. The steps are written out here because
// DM_MSG_CRACK_BEGIN_ tests for one message only. If msgFirst is greater than msgLast, nothing
// matches.
#define MESSAGE_RANGE_HANDLER_EX(msgFirst, msgLast, func) \
  if (uMsg >= (msgFirst) && uMsg <= (msgLast)) {          \
    SetMsgHandled(TRUE);                                  \
    lResult = func(uMsg, wParam, lParam);                 \
    if (IsMsgHandled()) return TRUE;                      \
  }

// LRESULT func(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
#define MESSAGE_HANDLER(msg, func)                     \
  if (uMsg == (msg)) {                                 \
    BOOL bHandled = TRUE;                              \
    lResult = func(uMsg, wParam, lParam, bHandled);    \
    if (bHandled) return TRUE;                         \
  }

// void func(UINT uNotifyCode, int nID, HWND wndCtl)
#define COMMAND_ID_HANDLER_EX(id, func)                                                  \
  if (uMsg == WM_COMMAND && (id) == LOWORD(wParam)) {                                    \
    SetMsgHandled(TRUE);                                                                 \
    func(static_cast<UINT>(HIWORD(wParam)), static_cast<int>(LOWORD(wParam)),            \
         reinterpret_cast<HWND>(lParam));                                                \
    lResult = 0;                                                                         \
    if (IsMsgHandled()) return TRUE;                                                     \
  }

// int func(LPCREATESTRUCT lpCreateStruct)
#define MSG_WM_CREATE(func)                                                \
  DM_MSG_CRACK_BEGIN_(WM_CREATE)                                           \
  lResult = static_cast<LRESULT>(func(reinterpret_cast<LPCREATESTRUCT>(lParam))); \
  DM_MSG_CRACK_END_()

// BOOL func(HWND wndFocus, LPARAM lInitParam)
#define MSG_WM_INITDIALOG(func)                                               \
  DM_MSG_CRACK_BEGIN_(WM_INITDIALOG)                                          \
  lResult = static_cast<LRESULT>(func(reinterpret_cast<HWND>(wParam), lParam)); \
  DM_MSG_CRACK_END_()

// void func()
#define MSG_WM_DESTROY(func)  \
  DM_MSG_CRACK_BEGIN_(WM_DESTROY) \
  func();                     \
  lResult = 0;                \
  DM_MSG_CRACK_END_()

// void func(). In Windows it is the default processing of WM_CLOSE that destroys the window. A
// handler that leaves the flag set ends the message here, so it must destroy the window itself if
// it is to close, or call SetMsgHandled(FALSE) to let the message go on.
#define MSG_WM_CLOSE(func)      \
  DM_MSG_CRACK_BEGIN_(WM_CLOSE) \
  func();                       \
  lResult = 0;                  \
  DM_MSG_CRACK_END_()

// void func(UINT nType, CSize size)
#define MSG_WM_SIZE(func)                                                            \
  DM_MSG_CRACK_BEGIN_(WM_SIZE)                                                       \
  func(static_cast<UINT>(wParam), CSize(static_cast<short>(LOWORD(lParam)),         \
                                        static_cast<short>(HIWORD(lParam))));        \
  lResult = 0;                                                                       \
  DM_MSG_CRACK_END_()

// void func(CPoint ptPos)
#define MSG_WM_MOVE(func)     \
  DM_MSG_CRACK_BEGIN_(WM_MOVE) \
  func(CPoint(lParam));       \
  lResult = 0;                \
  DM_MSG_CRACK_END_()

// void func(BOOL bShow, UINT nStatus)
#define MSG_WM_SHOWWINDOW(func)                                         \
  DM_MSG_CRACK_BEGIN_(WM_SHOWWINDOW)                                    \
  func(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));           \
  lResult = 0;                                                          \
  DM_MSG_CRACK_END_()

// void func(UINT nID, CPoint point)
#define MSG_WM_SYSCOMMAND(func)                     \
  DM_MSG_CRACK_BEGIN_(WM_SYSCOMMAND)                \
  func(static_cast<UINT>(wParam), CPoint(lParam));  \
  lResult = 0;                                      \
  DM_MSG_CRACK_END_()

// void func(UINT_PTR nIDEvent)
#define MSG_WM_TIMER(func)                  \
  DM_MSG_CRACK_BEGIN_(WM_TIMER)             \
  func(static_cast<UINT_PTR>(wParam));      \
  lResult = 0;                              \
  DM_MSG_CRACK_END_()

// void func(UINT uNotifyCode, int nID, HWND wndCtl)
#define MSG_WM_COMMAND(func)                                                     \
  DM_MSG_CRACK_BEGIN_(WM_COMMAND)                                                \
  func(static_cast<UINT>(HIWORD(wParam)), static_cast<int>(LOWORD(wParam)),      \
       reinterpret_cast<HWND>(lParam));                                          \
  lResult = 0;                                                                   \
  DM_MSG_CRACK_END_()

// void func(UINT nState, BOOL bMinimized, HWND wndOther)
#define MSG_WM_ACTIVATE(func)                                                         \
  DM_MSG_CRACK_BEGIN_(WM_ACTIVATE)                                                    \
  func(static_cast<UINT>(LOWORD(wParam)), static_cast<BOOL>(HIWORD(wParam)),          \
       reinterpret_cast<HWND>(lParam));                                               \
  lResult = 0;                                                                        \
  DM_MSG_CRACK_END_()

// void func(BOOL bActive, DWORD dwThreadID)
#define MSG_WM_ACTIVATEAPP(func)                                          \
  DM_MSG_CRACK_BEGIN_(WM_ACTIVATEAPP)                                     \
  func(static_cast<BOOL>(wParam), static_cast<DWORD>(lParam));            \
  lResult = 0;                                                            \
  DM_MSG_CRACK_END_()

// BOOL func(HWND wnd, PCOPYDATASTRUCT pCopyDataStruct)
#define MSG_WM_COPYDATA(func)                                                          \
  DM_MSG_CRACK_BEGIN_(WM_COPYDATA)                                                     \
  lResult = static_cast<LRESULT>(                                                      \
      func(reinterpret_cast<HWND>(wParam), reinterpret_cast<PCOPYDATASTRUCT>(lParam))); \
  DM_MSG_CRACK_END_()

// void func(int nHotKeyID, UINT uModifiers, UINT uVirtKey)
#define MSG_WM_HOTKEY(func)                                                          \
  DM_MSG_CRACK_BEGIN_(WM_HOTKEY)                                                     \
  func(static_cast<int>(wParam), static_cast<UINT>(LOWORD(lParam)),                  \
       static_cast<UINT>(HIWORD(lParam)));                                           \
  lResult = 0;                                                                       \
  DM_MSG_CRACK_END_()

// BOOL func(UINT nSource, UINT uLogOff)
#define MSG_WM_QUERYENDSESSION(func)                                                  \
  DM_MSG_CRACK_BEGIN_(WM_QUERYENDSESSION)                                             \
  lResult = static_cast<LRESULT>(func(static_cast<UINT>(wParam), static_cast<UINT>(lParam))); \
  DM_MSG_CRACK_END_()

// void func(BOOL bEnding, UINT uLogOff)
#define MSG_WM_ENDSESSION(func)                                      \
  DM_MSG_CRACK_BEGIN_(WM_ENDSESSION)                                 \
  func(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));        \
  lResult = 0;                                                       \
  DM_MSG_CRACK_END_()

// void func(UINT message, UINT nChildID, LPARAM lParam)
#define MSG_WM_PARENTNOTIFY(func)                                                        \
  DM_MSG_CRACK_BEGIN_(WM_PARENTNOTIFY)                                                   \
  func(static_cast<UINT>(LOWORD(wParam)), static_cast<UINT>(HIWORD(wParam)), lParam);    \
  lResult = 0;                                                                           \
  DM_MSG_CRACK_END_()

// void func(UINT nFlags, CPoint point)
#define DM_MSG_MOUSE_(msg, func)              \
  DM_MSG_CRACK_BEGIN_(msg)                    \
  func(static_cast<UINT>(wParam), CPoint(lParam)); \
  lResult = 0;                                \
  DM_MSG_CRACK_END_()
// nFlags is the whole wParam, a set of MK_ bits: a left press with Shift held gives MK_LBUTTON |
// MK_SHIFT, which is 0x0001 | 0x0004 = 0x0005.
#define MSG_WM_LBUTTONDOWN(func) DM_MSG_MOUSE_(WM_LBUTTONDOWN, func)
// Windows sends the release to the window under the cursor unless the mouse is captured. Code that
// starts something on the press should therefore not count on seeing this message without capture.
#define MSG_WM_LBUTTONUP(func) DM_MSG_MOUSE_(WM_LBUTTONUP, func)
// For a window whose class has CS_DBLCLKS, the second press of a quick pair arrives as this
// message in place of a second WM_LBUTTONDOWN: down, up, double click, up. A handler that must
// react to every press needs both entries.
#define MSG_WM_LBUTTONDBLCLK(func) DM_MSG_MOUSE_(WM_LBUTTONDBLCLK, func)
#define MSG_WM_RBUTTONDOWN(func) DM_MSG_MOUSE_(WM_RBUTTONDOWN, func)
// The default window procedure creates WM_CONTEXTMENU from this message. A handler in a host
// window that keeps the flag set can thus stop MSG_WM_CONTEXTMENU from firing for right clicks.
#define MSG_WM_RBUTTONUP(func) DM_MSG_MOUSE_(WM_RBUTTONUP, func)
// As with the left button, this replaces the second press and does not follow it.
#define MSG_WM_RBUTTONDBLCLK(func) DM_MSG_MOUSE_(WM_RBUTTONDBLCLK, func)
#define MSG_WM_MBUTTONDOWN(func) DM_MSG_MOUSE_(WM_MBUTTONDOWN, func)
#define MSG_WM_MBUTTONUP(func) DM_MSG_MOUSE_(WM_MBUTTONUP, func)
// Windows may send this message even when the cursor has not moved, for example after windows
// under it change, so a handler that reacts to real movement should compare the point with the
// last one.
#define MSG_WM_MOUSEMOVE(func) DM_MSG_MOUSE_(WM_MOUSEMOVE, func)

// void func(WPARAM wParam, CPoint ptPos)
#define MSG_WM_MOUSEHOVER(func)       \
  DM_MSG_CRACK_BEGIN_(WM_MOUSEHOVER)  \
  func(wParam, CPoint(lParam));       \
  lResult = 0;                        \
  DM_MSG_CRACK_END_()

// void func()
#define MSG_WM_MOUSELEAVE(func)      \
  DM_MSG_CRACK_BEGIN_(WM_MOUSELEAVE) \
  func();                            \
  lResult = 0;                       \
  DM_MSG_CRACK_END_()

// BOOL func(UINT nFlags, short zDelta, CPoint pt)
#define MSG_WM_MOUSEWHEEL(func)                                                      \
  DM_MSG_CRACK_BEGIN_(WM_MOUSEWHEEL)                                                 \
  lResult = static_cast<LRESULT>(func(static_cast<UINT>(LOWORD(wParam)),             \
                                      static_cast<short>(HIWORD(wParam)), CPoint(lParam))); \
  DM_MSG_CRACK_END_()

// void func(UINT nChar, UINT nRepCnt, UINT nFlags)
#define DM_MSG_KEY_(msg, func)                                                      \
  DM_MSG_CRACK_BEGIN_(msg)                                                          \
  func(static_cast<UINT>(wParam), static_cast<UINT>(lParam & 0xFFFF),               \
       static_cast<UINT>((lParam & 0xFFFF0000) >> 16));                             \
  lResult = 0;                                                                      \
  DM_MSG_CRACK_END_()
// nChar is a virtual key code, nRepCnt the low word of lParam and nFlags its high word. Example:
// lParam 0x401E0001 gives a repeat count of 1 and flags 0x401E, where 0x1E is the scan code and
// 0x4000 says that the key was already down, as in auto-repeat.
#define MSG_WM_KEYDOWN(func) DM_MSG_KEY_(WM_KEYDOWN, func)
// On a release the top bit of lParam is set. The mask in DM_MSG_KEY_ is unsigned, so the shift
// brings in zeros and not copies of that bit: 0xC01E0001 gives flags 0xC01E on both 32-bit and
// 64-bit builds.
#define MSG_WM_KEYUP(func) DM_MSG_KEY_(WM_KEYUP, func)
// Here nChar is a character code and not a virtual key. In a Unicode window it is one UTF-16 unit,
// so a character above 0xFFFF arrives as two messages: U+1F600 comes as 0xD83D and then 0xDE00.
#define MSG_WM_CHAR(func) DM_MSG_KEY_(WM_CHAR, func)
// Sent for keys pressed with Alt held, and for F10. The default processing turns Alt+F4 into a
// close command, so a handler should call SetMsgHandled(FALSE) for keys it does not use, or such
// shortcuts can stop working.
#define MSG_WM_SYSKEYDOWN(func) DM_MSG_KEY_(WM_SYSKEYDOWN, func)
// The default processing uses the release of Alt or F10 to activate the window's menu; a handler
// that keeps the flag set can prevent that.
#define MSG_WM_SYSKEYUP(func) DM_MSG_KEY_(WM_SYSKEYUP, func)

// void func(HWND wnd) (host windows)
#define MSG_WM_SETFOCUS(func)                   \
  DM_MSG_CRACK_BEGIN_(WM_SETFOCUS)              \
  func(reinterpret_cast<HWND>(wParam));         \
  lResult = 0;                                  \
  DM_MSG_CRACK_END_()
// The argument is the window that gains the focus, where for MSG_WM_SETFOCUS it is the one that
// lost it; either may be null. A handler should not show or activate a window while the focus is
// changing, as Windows warns that this can hang the thread.
#define MSG_WM_KILLFOCUS(func)                  \
  DM_MSG_CRACK_BEGIN_(WM_KILLFOCUS)             \
  func(reinterpret_cast<HWND>(wParam));         \
  lResult = 0;                                  \
  DM_MSG_CRACK_END_()

// void func(HWND wnd)
#define MSG_WM_CAPTURECHANGED(func)           \
  DM_MSG_CRACK_BEGIN_(WM_CAPTURECHANGED)      \
  func(reinterpret_cast<HWND>(lParam));       \
  lResult = 0;                                \
  DM_MSG_CRACK_END_()

// BOOL func(HWND wnd, UINT nHitTest, UINT message)
#define MSG_WM_SETCURSOR(func)                                                          \
  DM_MSG_CRACK_BEGIN_(WM_SETCURSOR)                                                     \
  lResult = static_cast<LRESULT>(func(reinterpret_cast<HWND>(wParam),                   \
                                      static_cast<UINT>(LOWORD(lParam)),                \
                                      static_cast<UINT>(HIWORD(lParam))));              \
  DM_MSG_CRACK_END_()

// LRESULT func(CPoint point) (screen coordinates)
#define MSG_WM_NCHITTEST(func)           \
  DM_MSG_CRACK_BEGIN_(WM_NCHITTEST)      \
  lResult = func(CPoint(lParam));        \
  DM_MSG_CRACK_END_()

// void func(LPMINMAXINFO lpMMI)
#define MSG_WM_GETMINMAXINFO(func)                         \
  DM_MSG_CRACK_BEGIN_(WM_GETMINMAXINFO)                    \
  func(reinterpret_cast<LPMINMAXINFO>(lParam));            \
  lResult = 0;                                             \
  DM_MSG_CRACK_END_()

// LRESULT func(BOOL bCalcValidRects, LPARAM lParam)
#define MSG_WM_NCCALCSIZE(func)                          \
  DM_MSG_CRACK_BEGIN_(WM_NCCALCSIZE)                     \
  lResult = func(static_cast<BOOL>(wParam), lParam);     \
  DM_MSG_CRACK_END_()

// BOOL func(BOOL bActive)
#define MSG_WM_NCACTIVATE(func)                                             \
  DM_MSG_CRACK_BEGIN_(WM_NCACTIVATE)                                        \
  lResult = static_cast<LRESULT>(func(static_cast<BOOL>(wParam)));          \
  DM_MSG_CRACK_END_()

// void func(LPWINDOWPOS lpWndPos)
#define MSG_WM_WINDOWPOSCHANGING(func)                     \
  DM_MSG_CRACK_BEGIN_(WM_WINDOWPOSCHANGING)                \
  func(reinterpret_cast<LPWINDOWPOS>(lParam));             \
  lResult = 0;                                             \
  DM_MSG_CRACK_END_()
// The default processing of this message is what sends WM_SIZE and WM_MOVE. A handler that keeps
// the flag set can therefore silence the MSG_WM_SIZE and MSG_WM_MOVE entries of the same window;
// call SetMsgHandled(FALSE) if they are needed. The structure describes a change already made, so
// writing to it does not alter the position, unlike in WM_WINDOWPOSCHANGING.
#define MSG_WM_WINDOWPOSCHANGED(func)                      \
  DM_MSG_CRACK_BEGIN_(WM_WINDOWPOSCHANGED)                 \
  func(reinterpret_cast<LPWINDOWPOS>(lParam));             \
  lResult = 0;                                             \
  DM_MSG_CRACK_END_()

// void func(HWND wnd, CPoint point)
#define MSG_WM_CONTEXTMENU(func)                                  \
  DM_MSG_CRACK_BEGIN_(WM_CONTEXTMENU)                             \
  func(reinterpret_cast<HWND>(wParam), CPoint(lParam));           \
  lResult = 0;                                                    \
  DM_MSG_CRACK_END_()

// void func(BOOL bEnable)
#define MSG_WM_ENABLE(func)                    \
  DM_MSG_CRACK_BEGIN_(WM_ENABLE)               \
  func(static_cast<BOOL>(wParam));             \
  lResult = 0;                                 \
  DM_MSG_CRACK_END_()

// Host windows: void func(HDC hdc) for WM_PAINT (hdc may be null) and
// BOOL func(HDC hdc) for WM_ERASEBKGND.
#define MSG_WM_PAINT(func)                      \
  DM_MSG_CRACK_BEGIN_(WM_PAINT)                 \
  func(reinterpret_cast<HDC>(wParam));          \
  lResult = 0;                                  \
  DM_MSG_CRACK_END_()
// Returning FALSE differs from SetMsgHandled(FALSE). The first ends the message with result 0,
// which tells Windows that the background still needs erasing; the second lets the message go on
// to the chained base.
#define MSG_WM_ERASEBKGND(func)                                          \
  DM_MSG_CRACK_BEGIN_(WM_ERASEBKGND)                                     \
  lResult = static_cast<LRESULT>(func(reinterpret_cast<HDC>(wParam)));   \
  DM_MSG_CRACK_END_()

// Controls: void func(DM::IDMCanvas* pCanvas) for WM_PAINT and WM_NCPAINT,
// BOOL func(DM::IDMCanvas* pCanvas) for WM_ERASEBKGND (TRUE: painted).
#define DM_MSG_WM_PAINT(func)                                 \
  DM_MSG_CRACK_BEGIN_(WM_PAINT)                               \
  func(reinterpret_cast<::DM::IDMCanvas*>(wParam));           \
  lResult = 0;                                                \
  DM_MSG_CRACK_END_()
// For controls only: wParam is cast to a canvas pointer without a check. In a host window's map
// the same message carries a region handle in wParam, and the handler would use that handle as if
// it were a canvas.
#define DM_MSG_WM_NCPAINT(func)                               \
  DM_MSG_CRACK_BEGIN_(WM_NCPAINT)                             \
  func(reinterpret_cast<::DM::IDMCanvas*>(wParam));           \
  lResult = 0;                                                \
  DM_MSG_CRACK_END_()
// The result of func becomes lResult, so a control that returns FALSE with the flag still set
// reports an unpainted background and also ends the map; its base's entry does not run. To let the
// base paint, call SetMsgHandled(FALSE).
#define DM_MSG_WM_ERASEBKGND(func)                                                    \
  DM_MSG_CRACK_BEGIN_(WM_ERASEBKGND)                                                  \
  lResult = static_cast<LRESULT>(func(reinterpret_cast<::DM::IDMCanvas*>(wParam)));   \
  DM_MSG_CRACK_END_()
// void func(DM::DUIWND wndOld) / void func(DM::DUIWND wndFocus)
#define DM_MSG_WM_SETFOCUS(func)                            \
  DM_MSG_CRACK_BEGIN_(WM_SETFOCUS)                          \
  func(static_cast<::DM::DUIWND>(wParam));                  \
  lResult = 0;                                              \
  DM_MSG_CRACK_END_()
// Takes the control that receives the focus. DUIWND is converted with static_cast because it is
// not a pointer as HWND is. A control's map needs this entry and not MSG_WM_KILLFOCUS, which would
// compile there but present the same value as a window handle.
#define DM_MSG_WM_KILLFOCUS(func)                           \
  DM_MSG_CRACK_BEGIN_(WM_KILLFOCUS)                         \
  func(static_cast<::DM::DUIWND>(wParam));                  \
  lResult = 0;                                              \
  DM_MSG_CRACK_END_()
