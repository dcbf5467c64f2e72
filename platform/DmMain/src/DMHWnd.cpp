/*
 * Runs one real window as the host of a tree of windowless controls. WindowProc finds the host
 * object through GWLP_USERDATA and passes messages to ProcessWindowMessage, which turns them into
 * layout, painting, hover, capture, focus and timer work on the controls. Controls come back
 * through the container calls, such as OnInvalidateRect and OnSetTimer. Both directions share the
 * state in DMHWndImpl, where controls are remembered by handle and looked up again before use.
 * Invalid areas gather in m_pending, are drawn into m_canvas and then copied out, by BitBlt for
 * ordinary windows and UpdateLayeredWindow for layered ones.
 */
#include "DMHWnd.h"

#include <commctrl.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "DMApp.h"
#include "DMAppInternal.h"
#include "DMLogDispatch.h"
#include "DMStringUtil.h"
#include "KvHandle.h"
#include "TimeByKey.h"

namespace DM {

namespace {

// Host timer ids that stand for control timers; far from the small ids
// windows choose for themselves.
constexpr UINT_PTR kFirstDuiTimer = 0x7F000000;
// Repaint of translucent windows, which get no WM_PAINT of their own.
constexpr UINT_PTR kLayeredPaintTimer = 0x7EFFFFFF;

// All four edges must hold POS_INIT; a rectangle with even one edge set counts as a real one.
bool IsUnsetRect(const RECT& rc) {
  return rc.left == POS_INIT && rc.top == POS_INIT && rc.right == POS_INIT && rc.bottom == POS_INIT;
}

}  // namespace

// Everything a host keeps besides its tree.
class DMHWndImpl {
 public:
  // The owner creates this object in its constructor and is kept as a plain pointer, with no
  // reference taken: a counted one would make a cycle.
  explicit DMHWndImpl(DMHWnd* owner) : m_owner(owner) {}

  DMHWnd* m_owner;
  // Back buffer of the client area. Null until the first paint and again after a size change, so
  // users check it or call EnsureCanvas first.
  DMSmartPtrT<IDMCanvas> m_canvas;
  // One bounding rectangle, not a region: with (0,0,10,10) pending, adding (90,90,100,100) makes
  // it (0,0,100,100), and all of that is painted.
  CRect m_pending;  // client area waiting to be painted
  // Focus, capture and hover are handles, with 0 for none. Handlers can destroy controls in the
  // middle of a message, so a handle is resolved through Ctrl and the result tested for null.
  DUIWND m_focus = 0;
  DUIWND m_capture = 0;
  DUIWND m_hover = 0;
  // TrackMouseEvent asks for a single WM_MOUSELEAVE. This tells whether that request is still
  // open, so OnMouseMove renews it just after the pointer has been away.
  bool m_trackingLeave = false;
  // True while the one-shot paint timer of a layered window is running; further invalidations then
  // join the same paint.
  bool m_layeredPaintArmed = false;

  // Maps a control's own timer to a timer of the real window. Two controls may both use id 1: the
  // first gets host id 0x7F000000, the next 0x7F000001, and OnDUITimer translates back.
  struct Timer {
    UINT_PTR hostId;
    DUIWND wnd;
    UINT_PTR id;
  };
  std::vector<Timer> m_timers;
  UINT_PTR m_nextTimer = kFirstDuiTimer;

  // The message now being handled, kept so that DefWindowProcW() without arguments can pass it on.
  // WindowProc saves and restores it around nested messages.
  struct CurMsg {
    bool valid = false;
    UINT msg = 0;
    WPARAM wp = 0;
    LPARAM lp = 0;
  };
  CurMsg m_cur;

  // Layout settings of the root.
  CSize m_size;
  // Tracking limits, applied per axis in WM_GETMINMAXINFO. A zero leaves the system's limit: cx
  // 200 with cy 0 limits the width alone.
  CSize m_minSize;
  CSize m_maxSize;
  bool m_resize = false;
  int m_resizeBorder = 4;
  // The wish from the layout, which decides the extended style at creation. Once the window
  // exists, Translucent reads the real style instead.
  bool m_translucentAttr = false;
  CSize m_roundRgn;
  std::wstring m_title;
  PVOID m_createParam = nullptr;

  // Tool tip.
  HWND m_tip = nullptr;
  // These three describe the tip last sent to the tip window; UpdateTip compares against them to
  // see whether anything changed.
  DUIWND m_tipWnd = 0;
  std::wstring m_tipText;
  CRect m_tipRect;

  HWND Hwnd() const { return m_owner->m_hWnd; }

  DUIWindow* Ctrl(DUIWND h) const { return DUIWindow::FromDUIWnd(h); }

  // Before there is a window the attribute answers; afterwards WS_EX_LAYERED does, so a style
  // passed to DM_CreateWindowEx counts even when the layout says nothing of it.
  bool Translucent() const {
    HWND hwnd = Hwnd();
    if (!hwnd) return m_translucentAttr;
    return (::GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
  }

  // Makes or resizes the canvas to fit the client area. An empty client area still gets a canvas
  // of 1 by 1, so callers need no case for zero sizes. False means there is nothing to paint into.
  bool EnsureCanvas() {
    CRect rc;
    ::GetClientRect(Hwnd(), &rc);
    int w = std::max<LONG>(1, rc.Width());
    int h = std::max<LONG>(1, rc.Height());
    if (!m_canvas) {
      m_canvas = DMRender::CreateCanvas(w, h);
      return m_canvas.isValid();
    }
    CSize size = m_canvas->GetSize();
    if (size.cx != w || size.cy != h) return m_canvas->Resize(w, h);
    return true;
  }

  // A window resized lets its canvas go; the next paint makes one of the
  // new size. A window is often resized before it is first painted (made,
  // then placed and maximised): a canvas made at each size would be drawn
  // never.
  void DropCanvasOfOtherSize(int w, int h) {
    if (!m_canvas) return;
    CSize size = m_canvas->GetSize();
    if (size.cx != std::max(1, w) || size.cy != std::max(1, h)) m_canvas = nullptr;
  }

  // Paints rc of the tree into the canvas.
  void PaintInto(IDMCanvas* canvas, const CRect& rc, bool opaque) {
    // The paint's own time: pictures decoded and fonts made on their first
    // draw count in their own spans, not twice.
    const long long begin = KVBASE::TimeSpanNow();
    // Totals of the nested spans before the drawing; the difference afterwards is what this paint
    // caused. A paint of 12 units in which 5 went to decoding and fonts adds 7 to DmPaint.
    const long long nested =
        KVBASE::GetTimeSpanTotal("DmSkinDecode") + KVBASE::GetTimeSpanTotal("DmFont");
    // The clip pushed next must not outlive this paint; RestoreCanvas with this value takes the
    // canvas back to its state before it.
    int saved = canvas->SaveCanvas();
    canvas->PushClip(&rc);
    canvas->ClearRect(&rc);
    if (opaque) {
      // A window that is not layered shows what it does not paint in the
      // system window colour, never as uninitialised black.
      COLORREF sys = ::GetSysColor(COLOR_WINDOW);
      canvas->FillSolidRect(&rc,
                            DMColor::FromRGBA(GetRValue(sys), GetGValue(sys), GetBValue(sys), 255));
    }
    m_owner->DV_RenderWindow(canvas);
    canvas->RestoreCanvas(saved);
    const long long nestedNow =
        KVBASE::GetTimeSpanTotal("DmSkinDecode") + KVBASE::GetTimeSpanTotal("DmFont");
    KVBASE::AddTimeSpan("DmPaint", KVBASE::TimeSpanNow() - begin - (nestedNow - nested));
  }

  // Paints the pending area, joined with extra when given, into the canvas without showing it;
  // Present, UpdateLayered or the WM_PAINT handler does that. If no canvas can be made it returns
  // before m_pending is touched, so the area stays due for a later paint.
  void PaintPending(const CRect* extra) {
    if (!Hwnd() || !EnsureCanvas()) return;
    CRect client;
    ::GetClientRect(Hwnd(), &client);
    CRect rc = m_pending;
    if (extra) {
      if (rc.IsRectEmpty()) {
        rc = *extra;
      } else {
        rc.UnionRect(rc, *extra);
      }
    }
    // Emptied before the drawing, not after: an invalidation raised by a control while it paints
    // must stay pending for the next round.
    m_pending.SetRectEmpty();
    if (!rc.IntersectRect(rc, client)) return;
    PaintInto(m_canvas, rc, !Translucent());
  }

  // Copies the canvas to the screen without painting. A null rcIn means the whole client area. A
  // layered window is sent whole whatever the rectangle. For an ordinary one the copied part is
  // then validated, so no WM_PAINT follows for it.
  void Present(const CRect* rcIn) {
    HWND hwnd = Hwnd();
    if (!hwnd || !m_canvas) return;
    if (Translucent()) {
      UpdateLayered();
      return;
    }
    CRect client;
    ::GetClientRect(hwnd, &client);
    CRect rc = rcIn ? CRect(*rcIn) : client;
    if (!rc.IntersectRect(rc, client)) return;
    KVBASE::KvWindowDC dc(hwnd);
    if (dc.IsValid()) {
      ::BitBlt(dc, rc.left, rc.top, rc.Width(), rc.Height(), m_canvas->GetDC(), rc.left, rc.top,
               SRCCOPY);
    }
    ::ValidateRect(hwnd, &rc);
  }

  // Sends the whole canvas to the system as the look of the window. Needs a canvas, and returns
  // false without one or when the system refuses.
  bool UpdateLayered() {
    HWND hwnd = Hwnd();
    if (!hwnd || !m_canvas) return false;
    CRect wr;
    ::GetWindowRect(hwnd, &wr);
    POINT dst = {wr.left, wr.top};
    // The size comes from the canvas and not from the window rectangle, so the source area cannot
    // reach past the bitmap.
    CSize size = m_canvas->GetSize();
    SIZE sz = {size.cx, size.cy};
    POINT src = {0, 0};
    // Constant alpha 0xFF leaves the blending to the alpha of each pixel in the canvas.
    BLENDFUNCTION bf = {AC_SRC_OVER, 0, 0xFF, AC_SRC_ALPHA};
    ::GdiFlush();
    KVBASE::KvWindowDC screen(nullptr);
    BOOL ok =
        ::UpdateLayeredWindow(hwnd, screen, &dst, &sz, m_canvas->GetDC(), &src, 0, &bf, ULW_ALPHA);
    return ok != FALSE;
  }

  // Cuts the window to a rounded shape for its present size, so it has to run again after each
  // resize. A minimised window is passed over, as its rectangle is not that of the restored
  // window.
  void ApplyRoundRgn() {
    HWND hwnd = Hwnd();
    if (!hwnd || m_roundRgn.cx <= 0 || m_roundRgn.cy <= 0) return;
    if (::IsIconic(hwnd)) return;
    CRect wr;
    ::GetWindowRect(hwnd, &wr);
    // The region leaves out its right and bottom edge, hence the added 1: a window 300 wide needs
    // 301 to keep its last column.
    HRGN rgn =
        ::CreateRoundRectRgn(0, 0, wr.Width() + 1, wr.Height() + 1, m_roundRgn.cx, m_roundRgn.cy);
    // After a successful call the system owns the region, so it is not deleted here.
    if (rgn) ::SetWindowRgn(hwnd, rgn, TRUE);
  }

  // Stops the real timers along with their entries. The loop goes on from the iterator erase
  // returns, since the erased one is no longer valid.
  void KillTimersOf(DUIWND h) {
    for (auto it = m_timers.begin(); it != m_timers.end();) {
      if (it->wnd == h) {
        if (Hwnd()) ::KillTimer(Hwnd(), it->hostId);
        it = m_timers.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Clearing the text is what makes the tip come back: UpdateTip accepts no empty text, so its
  // comparison is bound to find a difference the next time and activates the tip again.
  void HideTip() {
    if (m_tip) ::SendMessageW(m_tip, TTM_ACTIVATE, FALSE, 0);
    m_tipWnd = 0;
    m_tipText.clear();
  }

  // Asks the control under the pointer for a tip and then its parents, up to the host itself, and
  // takes the first non-empty text. The tip window is made on first need and holds a single tool,
  // whose rectangle and text move from control to control. relay may be null.
  void UpdateTip(DUIWND hit, CPoint pt, const MSG* relay) {
    DUIWindow* ctrl = Ctrl(hit);
    DMToolTipInfo info;
    bool has = false;
    for (DUIWindow* c = ctrl; c && !has; c = c->DM_GetWindow(GDW_PARENT)) {
      has = c->DV_OnUpdateToolTip(pt, info) == DM_ECODE_OK && !info.strTip.empty();
      // Tested after the host was asked, so the host can supply a tip for its whole area but
      // nothing above it is consulted.
      if (c == m_owner) break;
    }
    if (!has) {
      if (m_tipWnd) HideTip();
      return;
    }
    if (!m_tip) {
      INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
      ::InitCommonControlsEx(&icc);
      m_tip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Hwnd(),
                                nullptr, DMModule(), nullptr);
      if (!m_tip) return;
      TTTOOLINFOW ti = {};
      // The V2 size leaves out the last field of the structure. Common controls older than version
      // 6 refuse the full size, and then no tool would be added.
      ti.cbSize = TTTOOLINFOW_V2_SIZE;
      ti.hwnd = Hwnd();
      ti.uId = 1;
      ti.lpszText = const_cast<LPWSTR>(L"");
      ::SendMessageW(m_tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
      ::SendMessageW(m_tip, TTM_SETMAXTIPWIDTH, 0, 400);
    }
    // The tip window is set up anew just when the control, text or area changed, not with every
    // move of the pointer inside the same control.
    if (info.hDUIWnd != m_tipWnd || info.strTip != m_tipText || info.rcTarget != m_tipRect) {
      m_tipWnd = info.hDUIWnd;
      m_tipText = info.strTip;
      m_tipRect = info.rcTarget;
      TTTOOLINFOW ti = {};
      ti.cbSize = TTTOOLINFOW_V2_SIZE;
      ti.hwnd = Hwnd();
      ti.uId = 1;
      ti.rect = m_tipRect;
      ti.lpszText = const_cast<LPWSTR>(m_tipText.c_str());
      ::SendMessageW(m_tip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
      ::SendMessageW(m_tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
      ::SendMessageW(m_tip, TTM_SETDELAYTIME, TTDT_INITIAL, MAKELPARAM(info.iDelayTime, 0));
      ::SendMessageW(m_tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(info.iSpanTime, 0));
      ::SendMessageW(m_tip, TTM_ACTIVATE, TRUE, 0);
    }
    // The tip window sees no mouse input of the host by itself; its delay and hiding depend on
    // these relayed messages.
    if (relay) ::SendMessageW(m_tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(relay));
  }

  // The control under pt that takes input (null when disabled).
  DUIWindow* InputTarget(CPoint pt, DUIWND* rawHit) {
    // rawHit receives the control even when it is disabled and null is returned. OnMouseMove uses
    // that to show tips on disabled controls. A disabled control also blocks the input: it is not
    // offered to the parent.
    DUIWND hit = m_owner->HitTestPoint(pt);
    if (rawHit) *rawHit = hit;
    DUIWindow* ctrl = Ctrl(hit);
    if (ctrl && ctrl->DM_IsDisable(true)) return nullptr;
    return ctrl;
  }

  // pt: where the pointer is (client coordinates), for the new control.
  void SetHover(DUIWND h, CPoint pt) {
    // The new handle is stored before the old control hears WM_MOUSELEAVE, so a handler asking for
    // the hover gets the new state, and a nested SetHover can be noticed afterwards. The smart
    // pointers hold the controls while their handlers run.
    if (h == m_hover) return;
    DUIWND old = m_hover;
    m_hover = h;
    if (DUIWindow* o = Ctrl(old)) {
      DMSmartPtrT<DUIWindow> keep(o);
      o->DM_SendMessage(WM_MOUSELEAVE);
    }
    if (m_hover != h) return;  // the leave handler moved it on
    if (DUIWindow* n = Ctrl(h)) {
      DMSmartPtrT<DUIWindow> keep(n);
      n->DM_SendMessage(WM_MOUSEHOVER, 0, MAKELPARAM(pt.x, pt.y));
    }
  }
  // For changes without a pointer position, such as leaving the window; (-1,-1) lies outside the
  // client area.
  void SetHover(DUIWND h) { SetHover(h, CPoint(-1, -1)); }

  // Keeps hover and tip up to date and then passes the move on. With a capture, the captured
  // control gets the message wherever the pointer is, and the tip is left alone.
  void OnMouseMove(WPARAM wp, LPARAM lp) {
    CPoint pt(lp);
    if (!m_trackingLeave) {
      TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE, Hwnd(), 0};
      m_trackingLeave = ::TrackMouseEvent(&tme) != FALSE;
    }
    DUIWND raw = 0;
    DUIWindow* target = InputTarget(pt, &raw);
    if (m_capture) {
      DUIWindow* cap = Ctrl(m_capture);
      if (!cap) {
        // The captured control no longer exists: forget it and treat the move as an ordinary one.
        m_capture = 0;
      } else {
        // While captured only the captured control can be hovered.
        CRect rc;
        cap->DV_GetWindowRect(&rc);
        SetHover(rc.PtInRect(pt) ? m_capture : 0, pt);
        cap->DM_SendMessage(WM_MOUSEMOVE, wp, lp);
        return;
      }
    }
    SetHover(target ? target->GetDUIWnd() : 0, pt);
    MSG relay = {Hwnd(), WM_MOUSEMOVE, wp, lp, 0, {pt.x, pt.y}};
    UpdateTip(raw, pt, &relay);
    // Looked up through m_hover and not through target, because the hover handlers may have
    // destroyed that control or moved the hover elsewhere.
    if (DUIWindow* t = Ctrl(m_hover)) t->DM_SendMessage(WM_MOUSEMOVE, wp, lp);
  }

  // Delivers a button message to the captured control, or else to the one under the pointer. The
  // order matters: focus, hover and capture are settled before the control sees a press, and the
  // capture is released after it has seen the left release.
  void OnButton(UINT msg, WPARAM wp, LPARAM lp) {
    CPoint pt(lp);
    HideTip();
    DUIWindow* target = nullptr;
    if (m_capture) target = Ctrl(m_capture);
    if (!target) {
      m_capture = 0;
      target = InputTarget(pt, nullptr);
    }
    if (!target) return;
    DMSmartPtrT<DUIWindow> keep(target);
    bool down = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN ||
                msg == WM_LBUTTONDBLCLK;
    if (down) {
      // A press on a control that takes no focus clears the focus in the tree. For a focusable
      // one, just the real window gets the keyboard here; the focus handle is not changed.
      if (!target->DV_IsFocusable() && m_focus) m_owner->OnSetFocusWnd(0);
      if (::GetFocus() != Hwnd() && target->DV_IsFocusable() && m_owner->TakesKeyboardFocus())
        ::SetFocus(Hwnd());
      // Left presses capture, so that the release reaches the same control even if the pointer has
      // left it. Right and middle presses do not.
      if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
        if (m_hover != target->GetDUIWnd()) SetHover(target->GetDUIWnd(), pt);
        m_owner->OnSetCaptureWnd(target->GetDUIWnd());
      }
    }
    target->DM_SendMessage(msg, wp, lp);
    if (msg == WM_LBUTTONUP) {
      // The control's handler may have released the capture itself, or closed the window, so both
      // are tested again after the message.
      if (m_capture) m_owner->OnReleaseCaptureWnd();
      // The pointer may be over another control now.
      if (Hwnd() && ::IsWindow(Hwnd())) {
        DUIWindow* now = InputTarget(pt, nullptr);
        SetHover(now ? now->GetDUIWnd() : 0, pt);
      }
    }
  }

  // Tells which sizing edge or corner a screen point is on, HTCLIENT when none, not resizable or
  // maximised. With the window from x 100 to 500 and a border of 4, the left edge is 100 to 103
  // and the right edge 496 to 499. A border of 0 still leaves one pixel to grab.
  LRESULT HitTestBorder(CPoint screen) {
    HWND hwnd = Hwnd();
    if (!m_resize || ::IsZoomed(hwnd)) return HTCLIENT;
    CRect wr;
    ::GetWindowRect(hwnd, &wr);
    int b = std::max(1, m_resizeBorder);
    bool left = screen.x < wr.left + b;
    bool right = screen.x >= wr.right - b;
    bool top = screen.y < wr.top + b;
    bool bottom = screen.y >= wr.bottom - b;
    // Corners are tested before edges, since a corner point also satisfies the tests of both its
    // edges.
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
    return HTCLIENT;
  }

  // Lists focusable controls depth first, a parent before its children, which is the Tab order. A
  // hidden or disabled control is skipped with everything below it. The starting control itself is
  // not listed.
  void CollectFocusable(DUIWindow* w, std::vector<DUIWindow*>& out) {
    for (int i = 0; i < w->DM_GetChildCount(); ++i) {
      DUIWindow* c = w->DM_GetChild(i);
      if (!c->DM_IsVisible() || c->DM_IsDisable()) continue;
      if (c->DV_IsFocusable()) out.push_back(c);
      CollectFocusable(c, out);
    }
  }
};

// ---- DMHWnd -----------------------------------------------------------------

DMHWnd::DMHWnd() : m_pHWndImpl(new DMHWndImpl(this)) {
  m_bDragWnd = true;  // the free area of a window moves it
  SetContainer(this);
}

// The user data is cleared before DestroyWindow, so the messages sent by it go to the default
// procedure and do not enter an object that is being destroyed.
DMHWnd::~DMHWnd() {
  if (m_hWnd && ::IsWindow(m_hWnd)) {
    // Only reachable when the window was made on another object's behalf;
    // the framework's own reference normally keeps us until WM_NCDESTROY.
    ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
    ::DestroyWindow(m_hWnd);
  }
  if (m_pHWndImpl->m_tip && ::IsWindow(m_pHWndImpl->m_tip)) ::DestroyWindow(m_pHWndImpl->m_tip);
  // A tree that never got a window (creation failed) goes while its
  // container still exists.
  DM_DestroyAllChildWnd();
  SetContainer(nullptr);
}

// A class that is already registered counts as success, whether it is found beforehand or another
// registration came in between. CS_DBLCLKS is needed for the double click messages that OnButton
// handles.
bool DMHWnd::RegisterWndClass(LPCWSTR lpszClassName, bool bShadow) {
  if (str::IsEmpty(lpszClassName)) return false;
  HINSTANCE inst = DMModule();
  WNDCLASSEXW existing = {};
  existing.cbSize = sizeof(existing);
  if (::GetClassInfoExW(inst, lpszClassName, &existing)) return true;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS | (bShadow ? CS_DROPSHADOW : 0);
  wc.lpfnWndProc = &DMHWnd::WindowProc;
  wc.hInstance = inst;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = lpszClassName;
  if (!::RegisterClassExW(&wc)) {
    if (::GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return true;
    DMLOG(4, L"[dmhwnd] RegisterClassEx %s failed (%u)", lpszClassName,
          static_cast<unsigned>(::GetLastError()));
    return false;
  }
  return true;
}

HWND DMHWnd::DM_CreateWindow(LPCWSTR lpszXmlId, int x, int y, int nWidth, int nHeight,
                             HWND hWndParent, bool bShadow) {
  return DM_CreateWindowEx(
      lpszXmlId, L"DMWindow",
      WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0, x, y, nWidth,
      nHeight, hWndParent, nullptr, bShadow);
}

// A missing or unreadable layout does not stop the creation: root stays invalid, and the window
// comes up with no controls. A null result therefore means that the window failed, not the layout.
HWND DMHWnd::DM_CreateWindowEx(LPCWSTR lpszXmlId, LPCWSTR lpszWndClassName, DWORD dwStyle,
                               DWORD dwExStyle, int x, int y, int nWidth, int nHeight,
                               HWND hWndParent, PVOID lpParam, bool bShadow) {
  DMXmlDocument doc;
  DMXmlNode root;
  if (str::IsEmpty(lpszXmlId)) {
    DMLOG(3, L"[dmhwnd] no layout name: the window is empty");
  } else if (g_pDMApp->InitDMXmlDocument(doc, L"layout", lpszXmlId) == DM_ECODE_OK) {
    root = doc.Root();
  } else {
    DMLOG(3, L"[dmhwnd] layout %s did not load: the window is empty", lpszXmlId);
  }
  return DM_CreateWindowFromXml(root, lpszWndClassName, dwStyle, dwExStyle, x, y, nWidth, nHeight,
                                hWndParent, lpParam, bShadow);
}

// Builds the controls first and the real window second, because title, size and translucency come
// from the description and are needed by CreateWindowExW. Returns null without touching anything
// if this object has a live window.
HWND DMHWnd::DM_CreateWindowFromXml(DMXmlNode& XmlRoot, LPCWSTR lpszWndClassName, DWORD dwStyle,
                                    DWORD dwExStyle, int x, int y, int nWidth, int nHeight,
                                    HWND hWndParent, PVOID lpParam, bool bShadow) {
  if (m_hWnd && ::IsWindow(m_hWnd)) {
    DMLOG(3, L"[dmhwnd] the window exists already");
    return nullptr;
  }
  DMHWndImpl& impl = *m_pHWndImpl;
  // A window made again starts from an empty tree.
  DM_DestroyAllChildWnd();
  m_bDestroying = false;
  m_rcWindow.SetRect(POS_INIT, POS_INIT, POS_INIT, POS_INIT);
  SetContainer(this);

  if (XmlRoot.IsValid()) {
    // Skins are registered before the description is read, so that its controls can refer to them
    // by then.
    for (DMXmlNode skin = XmlRoot.FirstChild(L"skin"); skin.IsValid();
         skin = skin.NextSibling(L"skin")) {
      g_pDMApp->AddSkinPoolItem(skin);
    }
    // The description is the first child that is neither skin nor style: of skin, style, div it is
    // div. Later siblings are not used.
    DMXmlNode desc = XmlRoot.FirstChild();
    while (desc.IsValid() &&
           (_wcsicmp(desc.GetName(), L"skin") == 0 || _wcsicmp(desc.GetName(), L"style") == 0)) {
      desc = desc.NextSibling();
    }
    if (desc.IsValid()) {
      InitDMData(desc);
    } else {
      DMLOG(3, L"[dmhwnd] the layout has no description element");
    }
  }

  std::wstring cls = str::IsEmpty(lpszWndClassName) ? L"DMWindow" : lpszWndClassName;
  // The drop shadow is a style of the class, not of the window, so both kinds need their own
  // class: DMWindow and DMWindowShadow.
  if (bShadow) cls += L"Shadow";
  if (!RegisterWndClass(cls.c_str(), bShadow)) return nullptr;
  // Sizes of zero or less mean the one from the layout; a positive argument wins over it.
  if (nWidth <= 0) nWidth = impl.m_size.cx;
  if (nHeight <= 0) nHeight = impl.m_size.cy;
  if (impl.m_translucentAttr) dwExStyle |= WS_EX_LAYERED;
  // The creation parameter of the real window carries this object to WM_NCCREATE, so the caller's
  // own value is kept here.
  impl.m_createParam = lpParam;
  HWND hwnd = ::CreateWindowExW(dwExStyle, cls.c_str(), impl.m_title.c_str(), dwStyle, x, y,
                                std::max(0, nWidth), std::max(0, nHeight), hWndParent, nullptr,
                                DMModule(), static_cast<DMHWnd*>(this));
  if (!hwnd) {
    DMLOG(4, L"[dmhwnd] CreateWindowEx failed (%u)", static_cast<unsigned>(::GetLastError()));
    return nullptr;
  }
  // Lay the tree out for the size the window got (WM_SIZE may not have
  // come for a hidden window).
  CRect client;
  ::GetClientRect(hwnd, &client);
  SetWindowRectInternal(CRect(0, 0, client.Width(), client.Height()));
  impl.ApplyRoundRgn();
  OnInvalidateRect(nullptr);
  return hwnd;
}

// Stores the attributes of the window itself and leaves other names to DUIWindow. Names are
// compared in lower case and a null value counts as empty. While loading, values are mostly just
// stored, since the window that will use them is not made yet; later changes act on the live
// window too.
DMCode DMHWnd::SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) {
  if (str::IsEmpty(pszAttribute)) return DM_ECODE_FAIL;
  DMHWndImpl& impl = *m_pHWndImpl;
  LPCWSTR value = pszValue ? pszValue : L"";
  std::wstring name = str::Lower(pszAttribute);
  auto finish = [&](DMCode code) {
    if (code == DM_ECODE_FAIL) {
      DMLOG(3, L"[dmhwnd] window attribute %s=\"%s\" does not parse; it is left as it was",
            pszAttribute, value);
    }
    // Own attributes end through this lambda, so a failed parse is logged and the old value stays,
    // because the fields are written after parsing succeeded.
    return OnAttributeFinished(pszAttribute, value, bLoadXml, code);
  };
  if (name == L"size" || name == L"minsize" || name == L"maxsize" || name == L"roundrgn") {
    SIZE s;
    if (!DMAttributeDispatch::ParseSize(value, s) || s.cx < 0 || s.cy < 0) {
      return finish(DM_ECODE_FAIL);
    }
    if (name == L"size") {
      impl.m_size = s;
    } else if (name == L"minsize") {
      impl.m_minSize = s;
    } else if (name == L"maxsize") {
      impl.m_maxSize = s;
    } else {
      impl.m_roundRgn = s;
      if (!bLoadXml) impl.ApplyRoundRgn();
    }
    return finish(DM_ECODE_OK);
  }
  if (name == L"bresize" || name == L"btranslucent") {
    bool b = false;
    if (!DMAttributeDispatch::ParseBool(value, b)) return finish(DM_ECODE_FAIL);
    if (name == L"bresize") {
      impl.m_resize = b;
    } else {
      impl.m_translucentAttr = b;
      // The style has to change with the attribute, since Translucent looks at the style once
      // there is a window.
      if (!bLoadXml && m_hWnd) ModifyStyleEx(b ? 0 : WS_EX_LAYERED, b ? WS_EX_LAYERED : 0);
      if (!bLoadXml) RedrawAll();
    }
    return finish(DM_ECODE_OK);
  }
  if (name == L"resizeborder") {
    int v = 0;
    if (!DMAttributeDispatch::ParseInt(value, v) || v < 0) return finish(DM_ECODE_FAIL);
    impl.m_resizeBorder = v;
    return finish(DM_ECODE_OK);
  }
  if (name == L"title") {
    impl.m_title = value;
    if (m_hWnd) ::SetWindowTextW(m_hWnd, value);
    return finish(DM_ECODE_OK);
  }
  return DUIWindow::SetAttribute(pszAttribute, pszValue, bLoadXml);
}

bool DMHWnd::IsTranslucentWnd() const { return m_pHWndImpl->Translucent(); }
void DMHWnd::SetResizable(bool bResize) { m_pHWndImpl->m_resize = bResize; }

// Default for events that OnFireEvent passes on: reported as not handled.
DMCode DMHWnd::DMHandleEvent(DMEventArgs*) { return DM_ECODE_FAIL; }
// Called by WindowProc after WM_NCDESTROY, when m_hWnd is already null; the handle passed is no
// longer usable as a window.
void DMHWnd::OnFinalMessage(HWND) {}

// Links window and object and guards the object's life. WM_NCCREATE stores the pointer and takes a
// reference that WM_NCDESTROY gives back. A second reference spans each message, so the object
// outlives a handler that drops the others. Messages before WM_NCCREATE find no object and get the
// default handling.
LRESULT CALLBACK DMHWnd::WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  DMHWnd* self = nullptr;
  if (uMsg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    self = static_cast<DMHWnd*>(cs->lpCreateParams);
    if (self) {
      ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      // Set here and not after CreateWindowExW returns, because messages sent during the creation
      // already need the handle.
      self->m_hWnd = hWnd;
      self->AddRef();  // the framework's reference for the window's life
    }
  } else {
    self = reinterpret_cast<DMHWnd*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
  }
  if (!self) return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);

  self->AddRef();
  // Handlers cause nested messages. Restoring this copy lets the outer handler still pass on its
  // own message after the inner one returns.
  DMHWndImpl::CurMsg saved = self->m_pHWndImpl->m_cur;
  self->m_pHWndImpl->m_cur.valid = true;
  self->m_pHWndImpl->m_cur.msg = uMsg;
  self->m_pHWndImpl->m_cur.wp = wParam;
  self->m_pHWndImpl->m_cur.lp = lParam;
  LRESULT result = 0;
  BOOL handled = FALSE;
  try {
    handled = self->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, result, 0);
  } catch (...) {
    // Nothing may cross the window procedure.
    DMLOG(4, L"[dmhwnd] an exception left the handler of message 0x%x", uMsg);
    handled = FALSE;
  }
  // The default handling runs when no handler took the message or when one threw; it overwrites
  // whatever result had been set.
  if (!handled) result = ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  self->m_pHWndImpl->m_cur = saved;
  if (uMsg == WM_NCDESTROY) {
    // A derived map may have kept WM_DESTROY from the default handling:
    // the tree and the timers go here in any case.
    if (self->DM_GetChildCount() > 0) self->DestroySubtree();
    self->m_pHWndImpl->m_timers.clear();
    self->m_pHWndImpl->m_layeredPaintArmed = false;
    self->m_pHWndImpl->m_tip = nullptr;  // owned by the window: gone with it
    ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
    self->m_hWnd = nullptr;
    self->m_pHWndImpl->m_capture = 0;
    self->m_pHWndImpl->m_hover = 0;
    self->m_pHWndImpl->m_focus = 0;
    self->m_pHWndImpl->m_trackingLeave = false;
    try {
      self->OnFinalMessage(hWnd);
    } catch (...) {
      DMLOG(4, L"[dmhwnd] an exception left OnFinalMessage");
    }
    self->Release();  // the framework's reference
  }
  // This may be the last reference, so nothing of the object is used after it; result is a local.
  self->Release();
  return result;
}

// Default handling for the message being processed. Outside a message, or without a window, there
// is nothing to pass on and it returns 0.
LRESULT DMHWnd::DefWindowProcW() {
  const DMHWndImpl::CurMsg& cur = m_pHWndImpl->m_cur;
  if (!cur.valid || !m_hWnd) return 0;
  return ::DefWindowProcW(m_hWnd, cur.msg, cur.wp, cur.lp);
}

LRESULT DMHWnd::DefWindowProcW(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (!m_hWnd) return 0;
  return ::DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

// Returns FALSE to let the default procedure run as well, TRUE when lResult is the answer. Some
// cases do their work and still return FALSE on purpose. Map ids other than 0 are not served.
BOOL DMHWnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                  LRESULT& lResult, DWORD dwMsgMapID) {
  if (dwMsgMapID != 0) return FALSE;
  DMHWndImpl& impl = *m_pHWndImpl;
  lResult = 0;
  switch (uMsg) {
    // Claims the erasing as done: the canvas covers the whole client area, and a background drawn
    // first would flicker.
    case WM_ERASEBKGND:
      lResult = 1;
      return TRUE;
    case WM_PAINT: {
      // A layered window is validated by hand since BeginPaint is not used; without it the system
      // would keep sending WM_PAINT.
      if (impl.Translucent()) {
        ::ValidateRect(hWnd, nullptr);
        impl.PaintPending(nullptr);
        impl.UpdateLayered();
        return TRUE;
      }
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(hWnd, &ps);
      CRect rc(ps.rcPaint);
      // The part the system wants is joined with the pending area, so contents lost for reasons
      // the tree knows nothing of are drawn too.
      impl.PaintPending(&rc);
      if (dc && impl.m_canvas) {
        ::BitBlt(dc, rc.left, rc.top, rc.Width(), rc.Height(), impl.m_canvas->GetDC(), rc.left,
                 rc.top, SRCCOPY);
      }
      ::EndPaint(hWnd, &ps);
      return TRUE;
    }
    case WM_PRINTCLIENT: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      // Draws into a canvas of its own, leaving the pending area and the back buffer as they are.
      DMSmartPtrT<IDMCanvas> canvas = RenderToCanvas();
      if (dc && canvas) {
        CSize s = canvas->GetSize();
        ::BitBlt(dc, 0, 0, s.cx, s.cy, canvas->GetDC(), 0, 0, SRCCOPY);
      }
      return TRUE;
    }
    case WM_SIZE: {
      // Minimising keeps canvas and layout, so the tree is not squeezed into nothing and laid out
      // again on restore.
      if (wParam != SIZE_MINIMIZED) {
        int w = static_cast<short>(LOWORD(lParam));
        int h = static_cast<short>(HIWORD(lParam));
        impl.DropCanvasOfOtherSize(w, h);
        SetWindowRectInternal(CRect(0, 0, w, h));
        impl.ApplyRoundRgn();
        OnInvalidateRect(nullptr);
      }
      return TRUE;
    }
    case WM_GETMINMAXINFO: {
      auto* mmi = reinterpret_cast<LPMINMAXINFO>(lParam);
      HMONITOR mon = ::MonitorFromWindow(hWnd, MONITOR_DEFAULTTONEAREST);
      MONITORINFO mi = {};
      mi.cbSize = sizeof(mi);
      if (mon && ::GetMonitorInfoW(mon, &mi)) {
        // A borderless window maximises into the work area, not over the
        // task bar.
        mmi->ptMaxPosition.x = mi.rcWork.left - mi.rcMonitor.left;
        mmi->ptMaxPosition.y = mi.rcWork.top - mi.rcMonitor.top;
        mmi->ptMaxSize.x = mi.rcWork.right - mi.rcWork.left;
        mmi->ptMaxSize.y = mi.rcWork.bottom - mi.rcWork.top;
      }
      if (impl.m_minSize.cx > 0) mmi->ptMinTrackSize.x = impl.m_minSize.cx;
      if (impl.m_minSize.cy > 0) mmi->ptMinTrackSize.y = impl.m_minSize.cy;
      if (impl.m_maxSize.cx > 0) mmi->ptMaxTrackSize.x = impl.m_maxSize.cx;
      if (impl.m_maxSize.cy > 0) mmi->ptMaxTrackSize.y = impl.m_maxSize.cy;
      return TRUE;
    }
    case WM_NCHITTEST: {
      LRESULT hit = impl.HitTestBorder(CPoint(lParam));
      if (hit == HTCLIENT) return FALSE;  // the default answers for the client
      lResult = hit;
      return TRUE;
    }
    case WM_SETCURSOR: {
      if (LOWORD(lParam) != HTCLIENT) return FALSE;
      CPoint pt;
      ::GetCursorPos(&pt);
      ::ScreenToClient(hWnd, &pt);
      // During a capture the captured control chooses the cursor, even with the pointer elsewhere.
      // Otherwise the control under the pointer is asked and then its parents; the arrow is used
      // if none answers.
      DUIWindow* ctrl = impl.Ctrl(impl.m_capture ? impl.m_capture : HitTestPoint(pt));
      for (DUIWindow* c = ctrl; c; c = c->DM_GetWindow(GDW_PARENT)) {
        if (c->DV_OnSetCursor(pt) == DM_ECODE_OK) {
          lResult = TRUE;
          return TRUE;
        }
      }
      ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
      lResult = TRUE;
      return TRUE;
    }
    case WM_MOUSEMOVE:
      impl.OnMouseMove(wParam, lParam);
      return TRUE;
    case WM_MOUSELEAVE:
      impl.m_trackingLeave = false;
      impl.HideTip();
      if (!impl.m_capture) impl.SetHover(0);
      return TRUE;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      impl.OnButton(uMsg, wParam, lParam);
      return TRUE;
    case WM_MOUSEWHEEL: {
      // Wheel messages carry screen coordinates, unlike the other mouse messages here, so the
      // point is converted before the hit test and for the controls.
      CPoint pt(lParam);
      ::ScreenToClient(hWnd, &pt);
      DUIWindow* ctrl = impl.InputTarget(pt, nullptr);
      // Up the tree until a control takes it (scrolling containers).
      LPARAM clientLp = MAKELPARAM(pt.x, pt.y);
      for (DUIWindow* c = ctrl; c; c = c->DM_GetWindow(GDW_PARENT)) {
        BOOL took = FALSE;
        c->DM_SendMessage(WM_MOUSEWHEEL, wParam, clientLp, &took);
        if (took) return TRUE;
      }
      return FALSE;
    }
    case WM_CAPTURECHANGED:
      // lParam names the window that gains the capture. This serves a capture taken from outside:
      // OnReleaseCaptureWnd zeroes m_capture first and so does not get here. The handle is cleared
      // before the control is told, so its handler sees the capture as gone.
      if (reinterpret_cast<HWND>(lParam) != hWnd && impl.m_capture) {
        DUIWindow* cap = impl.Ctrl(impl.m_capture);
        impl.m_capture = 0;
        if (cap) {
          DMSmartPtrT<DUIWindow> keep(cap);
          cap->DM_SendMessage(WM_CAPTURECHANGED, 0, lParam);
          cap->DM_ModifyState(0, DUIWNDSTATE_PushDown);
        }
      }
      return FALSE;
    case WM_NCLBUTTONDOWN:
      if (wParam == HTCAPTION) {
        // The move loop runs until the button comes up; when it is up
        // already (a quick click, or a press that was only posted) it would
        // wait for a release that never comes.
        int vk = ::GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
        if (!(::GetAsyncKeyState(vk) & 0x8000)) return TRUE;
      }
      return FALSE;
    case WM_CANCELMODE:
      if (impl.m_capture) OnReleaseCaptureWnd();
      return FALSE;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_IME_CHAR: {
      DUIWindow* focus = impl.Ctrl(impl.m_focus);
      // Keys do not go to a disabled or hidden control, though it keeps the focus handle. With no
      // usable focus, Tab still works and other keys get the default handling.
      if (focus && (focus->DM_IsDisable(true) || !focus->DM_IsVisible(true))) focus = nullptr;
      UINT code = focus ? focus->DV_OnGetDlgCode() : DMDLGC_NONE;
      if (uMsg == WM_KEYDOWN && wParam == VK_TAB && !(code & DMDLGC_WANTTAB)) {
        FocusNext(::GetKeyState(VK_SHIFT) < 0);
        return TRUE;
      }
      // A Tab press is also translated into a WM_CHAR; it is swallowed here, since the key down
      // has already moved the focus.
      if (uMsg == WM_CHAR && wParam == L'\t' && !(code & DMDLGC_WANTTAB)) return TRUE;
      if (!focus) return FALSE;
      DMSmartPtrT<DUIWindow> keep(focus);
      BOOL took = FALSE;
      lResult = focus->DM_SendMessage(uMsg, wParam, lParam, &took);
      // Keys the control did not take go on to the default procedure, which among others handles
      // the system keys such as Alt+F4.
      return took;
    }
    case WM_TIMER:
      if (wParam == kLayeredPaintTimer) {
        ::KillTimer(hWnd, kLayeredPaintTimer);
        // Timer and flag are reset before the painting, so that an invalidation raised during it
        // can arm a new timer.
        impl.m_layeredPaintArmed = false;
        impl.PaintPending(nullptr);
        impl.UpdateLayered();
        return TRUE;
      }
      if (wParam >= kFirstDuiTimer) {
        OnDUITimer(static_cast<UINT_PTR>(wParam));
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY: {
      // Timers are stopped before the tree goes, so none can fire for a control already destroyed.
      // FALSE lets the default handling follow.
      impl.HideTip();
      for (const auto& t : impl.m_timers) ::KillTimer(hWnd, t.hostId);
      impl.m_timers.clear();
      if (impl.m_layeredPaintArmed) ::KillTimer(hWnd, kLayeredPaintTimer);
      impl.m_layeredPaintArmed = false;
      // Every control gets its WM_DESTROY while the window still exists.
      DestroySubtree();
      if (impl.m_tip && ::IsWindow(impl.m_tip)) ::DestroyWindow(impl.m_tip);
      impl.m_tip = nullptr;
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// Translates a host id back to the control and its own id. The entry is copied and the loop left
// right after the call, since the handler may set or kill timers and so change the list. If the
// control is gone, everything kept for it is dropped.
void DMHWnd::OnDUITimer(UINT_PTR idEvent) {
  DMHWndImpl& impl = *m_pHWndImpl;
  for (const auto& t : impl.m_timers) {
    if (t.hostId != idEvent) continue;
    DUIWindow* ctrl = impl.Ctrl(t.wnd);
    UINT_PTR id = t.id;
    if (!ctrl) {
      OnControlDestroyed(t.wnd);
      return;
    }
    DMSmartPtrT<DUIWindow> keep(ctrl);
    ctrl->DM_SendMessage(WM_TIMER, id, 0);
    return;
  }
  // An id we do not know (a timer that was killed while its message was
  // queued): make sure it stops.
  if (m_hWnd) ::KillTimer(m_hWnd, idEvent);
}

// Moves the focus in Tab order and wraps at the ends. With three controls, going back from index 0
// gives (0+3-1)%3 = 2, and forward from 2 gives 0. When none of them has the focus it starts at
// the first, or at the last when going back. False if there is nothing to focus.
bool DMHWnd::FocusNext(bool bPrev) {
  DMHWndImpl& impl = *m_pHWndImpl;
  std::vector<DUIWindow*> list;
  impl.CollectFocusable(this, list);
  if (list.empty()) return false;
  int cur = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i]->GetDUIWnd() == impl.m_focus) cur = static_cast<int>(i);
  }
  int n = static_cast<int>(list.size());
  int next = cur < 0 ? (bPrev ? n - 1 : 0) : (bPrev ? (cur + n - 1) % n : (cur + 1) % n);
  OnSetFocusWnd(list[static_cast<size_t>(next)]->GetDUIWnd());
  return true;
}

// ---- repaint ----------------------------------------------------------------

DMCode DMHWnd::RedrawAll() {
  if (!m_hWnd) return DM_ECODE_FAIL;
  CRect client;
  ::GetClientRect(m_hWnd, &client);
  // Replaces the pending area rather than joining it, as the whole client area covers it. Painted
  // and shown at once, without waiting for WM_PAINT.
  m_pHWndImpl->m_pending = client;
  m_pHWndImpl->PaintPending(nullptr);
  m_pHWndImpl->Present(nullptr);
  return DM_ECODE_OK;
}

// Repaints lpRect, or everything when null, and shows it at once. Older pending areas are drawn
// into the canvas too; in an ordinary window those outside lpRect reach the screen with the
// WM_PAINT already due for them.
DMCode DMHWnd::DM_UpdateShowCanvas(LPCRECT lpRect) {
  if (!m_hWnd) return DM_ECODE_FAIL;
  CRect client;
  ::GetClientRect(m_hWnd, &client);
  CRect rc = lpRect ? CRect(*lpRect) : client;
  m_pHWndImpl->PaintPending(&rc);
  m_pHWndImpl->Present(lpRect ? &rc : nullptr);
  return DM_ECODE_OK;
}

// Sends the canvas as it stands; pending areas are not painted first unless there is no canvas
// yet. Fails for windows that are not layered.
DMCode DMHWnd::DM_UpdateLayeredWindow() {
  if (!m_hWnd || !IsTranslucentWnd()) return DM_ECODE_FAIL;
  if (!m_pHWndImpl->m_canvas) m_pHWndImpl->PaintPending(nullptr);
  return m_pHWndImpl->UpdateLayered() ? DM_ECODE_OK : DM_ECODE_FAIL;
}

// Copies what the canvas already holds to the screen; controls are not asked to draw.
DMCode DMHWnd::UpdateHWnd(LPCRECT lpRect) {
  if (!m_hWnd || !m_pHWndImpl->m_canvas) return DM_ECODE_FAIL;
  CRect rc = lpRect ? CRect(*lpRect) : CRect();
  m_pHWndImpl->Present(lpRect ? &rc : nullptr);
  return DM_ECODE_OK;
}

// The host keeps ownership and lets the canvas go when the size changes, so the pointer should not
// be stored. Null before the first paint.
IDMCanvas* DMHWnd::GetCanvas() { return m_pHWndImpl->m_canvas.get(); }

// Returns a fresh picture of the whole tree and works without a window too: then the size comes
// from the layout rectangle, or is 1 by 1 when that was not set.
DMSmartPtrT<IDMCanvas> DMHWnd::RenderToCanvas() {
  CRect rc;
  if (m_hWnd) {
    ::GetClientRect(m_hWnd, &rc);
  } else if (!IsUnsetRect(m_rcWindow)) {
    rc = m_rcWindow;
  }
  DMSmartPtrT<IDMCanvas> canvas =
      DMRender::CreateCanvas(std::max<LONG>(1, rc.Width()), std::max<LONG>(1, rc.Height()));
  if (!canvas) return canvas;
  CRect all(0, 0, std::max<LONG>(1, rc.Width()), std::max<LONG>(1, rc.Height()));
  m_pHWndImpl->PaintInto(canvas, all, !IsTranslucentWnd());
  return canvas;
}

// ---- IDMContainer -----------------------------------------------------------

HWND DMHWnd::OnGetHWnd() { return m_hWnd; }

DMCode DMHWnd::OnFireEvent(DMEventArgs& evt) { return DMHandleEvent(&evt); }

// Moves the focus in the tree; 0 clears it, and an unknown handle fails with nothing changed. The
// old control gets WM_KILLFOCUS with the new handle, then the new one WM_SETFOCUS with the old
// handle.
DMCode DMHWnd::OnSetFocusWnd(DUIWND hWnd) {
  DMHWndImpl& impl = *m_pHWndImpl;
  if (hWnd == impl.m_focus) return DM_ECODE_OK;
  DUIWindow* next = impl.Ctrl(hWnd);
  if (hWnd && !next) return DM_ECODE_FAIL;
  DUIWND old = impl.m_focus;
  impl.m_focus = hWnd;
  if (DUIWindow* o = impl.Ctrl(old)) {
    DMSmartPtrT<DUIWindow> keep(o);
    o->DM_SendMessage(WM_KILLFOCUS, static_cast<WPARAM>(hWnd));
  }
  // Also covers a new control destroyed by that handler, since OnControlDestroyed zeroes m_focus.
  if (impl.m_focus != hWnd) return DM_ECODE_OK;  // moved on by the handler
  if (next) {
    // The keyboard is taken from another window only if this one is visible and wants it;
    // otherwise the focus moves inside the tree alone.
    if (m_hWnd && ::GetFocus() != m_hWnd && ::IsWindowVisible(m_hWnd) && TakesKeyboardFocus())
      ::SetFocus(m_hWnd);
    DMSmartPtrT<DUIWindow> keep(next);
    next->DM_SendMessage(WM_SETFOCUS, static_cast<WPARAM>(old));
  }
  return DM_ECODE_OK;
}

DUIWND DMHWnd::OnGetFocusWnd() { return m_pHWndImpl->m_focus; }

// Returns the handle that had the capture before. The real window takes the mouse as well, so that
// moves outside it still arrive.
DUIWND DMHWnd::OnSetCaptureWnd(DUIWND hWnd) {
  DMHWndImpl& impl = *m_pHWndImpl;
  DUIWND old = impl.m_capture;
  impl.m_capture = hWnd;
  if (m_hWnd && ::GetCapture() != m_hWnd) ::SetCapture(m_hWnd);
  return old;
}

DMCode DMHWnd::OnReleaseCaptureWnd() {
  DMHWndImpl& impl = *m_pHWndImpl;
  impl.m_capture = 0;  // first: ReleaseCapture sends WM_CAPTURECHANGED at once
  if (m_hWnd && ::GetCapture() == m_hWnd) ::ReleaseCapture();
  return DM_ECODE_OK;
}

DUIWND DMHWnd::OnGetCaptureWnd() { return m_pHWndImpl->m_capture; }
DUIWND DMHWnd::OnGetHoverWnd() { return m_pHWndImpl->m_hover; }

DMCode DMHWnd::OnInvalidateRect(LPCRECT rc) {
  DMHWndImpl& impl = *m_pHWndImpl;
  if (!m_hWnd) return DM_ECODE_FAIL;
  CRect client;
  ::GetClientRect(m_hWnd, &client);
  CRect area = rc ? CRect(*rc) : client;
  // An area wholly outside the client area counts as success with nothing to do.
  if (!area.IntersectRect(area, client)) return DM_ECODE_OK;
  if (impl.m_pending.IsRectEmpty()) {
    impl.m_pending = area;
  } else {
    impl.m_pending.UnionRect(impl.m_pending, area);
  }
  if (impl.Translucent()) {
    // Layered windows are repainted by timer, so many invalidations in a row become one paint. If
    // SetTimer fails the flag stays false and the next invalidation tries again.
    if (!impl.m_layeredPaintArmed) {
      impl.m_layeredPaintArmed =
          ::SetTimer(m_hWnd, kLayeredPaintTimer, USER_TIMER_MINIMUM, nullptr) != 0;
    }
  } else {
    ::InvalidateRect(m_hWnd, &area, FALSE);
  }
  return DM_ECODE_OK;
}

// Brings pending changes to the screen now, without waiting for the paint timer or for a queued
// WM_PAINT.
DMCode DMHWnd::OnUpdateWindow() {
  if (!m_hWnd) return DM_ECODE_FAIL;
  if (IsTranslucentWnd()) {
    m_pHWndImpl->PaintPending(nullptr);
    m_pHWndImpl->UpdateLayered();
  } else {
    ::UpdateWindow(m_hWnd);
  }
  return DM_ECODE_OK;
}

// Client rectangle of the window, or the layout rectangle as it stands while there is no window.
DMCode DMHWnd::OnGetContainerRect(LPRECT rc) {
  if (!rc) return DM_ECODE_FAIL;
  if (m_hWnd) {
    ::GetClientRect(m_hWnd, rc);
  } else {
    *rc = m_rcWindow;
  }
  return DM_ECODE_OK;
}

bool DMHWnd::OnIsTranslucent() { return IsTranslucentWnd(); }

DMCode DMHWnd::OnClientToScreen(LPPOINT pt) {
  if (!pt || !m_hWnd) return DM_ECODE_FAIL;
  return ::ClientToScreen(m_hWnd, pt) ? DM_ECODE_OK : DM_ECODE_FAIL;
}

DMCode DMHWnd::OnScreenToClient(LPPOINT pt) {
  if (!pt || !m_hWnd) return DM_ECODE_FAIL;
  return ::ScreenToClient(m_hWnd, pt) ? DM_ECODE_OK : DM_ECODE_FAIL;
}

DMCode DMHWnd::OnSetTimer(DUIWND hWnd, UINT_PTR id, UINT elapse) {
  DMHWndImpl& impl = *m_pHWndImpl;
  if (!m_hWnd || !DUIWindow::FromDUIWnd(hWnd)) return DM_ECODE_FAIL;
  for (const auto& t : impl.m_timers) {
    // Setting a timer again keeps its host id, so SetTimer replaces the running one and just the
    // interval changes.
    if (t.wnd == hWnd && t.id == id) {
      return ::SetTimer(m_hWnd, t.hostId, elapse, nullptr) ? DM_ECODE_OK : DM_ECODE_FAIL;
    }
  }
  // Host ids count upwards and are not handed out again after a kill, so a WM_TIMER still queued
  // for a dead timer cannot reach a new one. After a wrap to 0 the count restarts at
  // kFirstDuiTimer.
  UINT_PTR hostId = impl.m_nextTimer++;
  if (impl.m_nextTimer == 0) impl.m_nextTimer = kFirstDuiTimer;
  if (!::SetTimer(m_hWnd, hostId, elapse, nullptr)) return DM_ECODE_FAIL;
  // Entered after SetTimer succeeded, so the list holds no timer that was not started.
  impl.m_timers.push_back(DMHWndImpl::Timer{hostId, hWnd, id});
  return DM_ECODE_OK;
}

// Fails when the control has no timer with that id, which leaves everything unchanged.
DMCode DMHWnd::OnKillTimer(DUIWND hWnd, UINT_PTR id) {
  DMHWndImpl& impl = *m_pHWndImpl;
  for (auto it = impl.m_timers.begin(); it != impl.m_timers.end(); ++it) {
    if (it->wnd == hWnd && it->id == id) {
      if (m_hWnd) ::KillTimer(m_hWnd, it->hostId);
      impl.m_timers.erase(it);
      return DM_ECODE_OK;
    }
  }
  return DM_ECODE_FAIL;
}

// Removes every trace of a control that is going. Focus and hover are zeroed directly, without the
// kill-focus and leave messages, because the control should not be called any more.
void DMHWnd::OnControlDestroyed(DUIWND hWnd) {
  DMHWndImpl& impl = *m_pHWndImpl;
  if (impl.m_focus == hWnd) impl.m_focus = 0;
  if (impl.m_capture == hWnd) OnReleaseCaptureWnd();
  if (impl.m_hover == hWnd) impl.m_hover = 0;
  if (impl.m_tipWnd == hWnd) impl.HideTip();
  impl.KillTimersOf(hWnd);
}

// Unlike a destroyed control, a hidden one is still alive: it gets WM_KILLFOCUS and WM_MOUSELEAVE
// through the normal calls, and its timers keep running.
void DMHWnd::OnControlHidden(DUIWND hWnd) {
  DMHWndImpl& impl = *m_pHWndImpl;
  if (hWnd == GetDUIWnd()) return;  // the root follows the real window
  if (impl.m_focus == hWnd) OnSetFocusWnd(0);
  if (impl.m_capture == hWnd) OnReleaseCaptureWnd();
  if (impl.m_tipWnd == hWnd) impl.HideTip();
  if (impl.m_hover == hWnd) impl.SetHover(0);
}

}  // namespace DM
