#pragma once
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DMAttributeDispatch.h"
#include "DMBase.h"
#include "DMCode.h"
#include "DMEventMgr.h"
#include "DMGeometry.h"
#include "DMMsgCrack.h"
#include "DMSmartPtrT.h"
#include "DMXmlNode.h"
#include "DmMainDef.h"
#include "IDMCanvas.h"
#include "IDMSkin.h"

namespace DM {

// The handle of a control: a process-wide number given at construction
// (never reused while the process runs), 0 for none. A handle outlives its
// control: DUIWindow::FromDUIWnd answers null once the control is gone.
typedef int DUIWND;

// Control states (bits). The skin state drawn for a state is
// DUIWindow::GetSkinState: 0 normal, 1 hover, 2 pushed, 3 disabled.
enum DUIWNDSTATE : DWORD {
  DUIWNDSTATE_Normal = 0,
  DUIWNDSTATE_Hover = 1,
  DUIWNDSTATE_PushDown = 2,
  DUIWNDSTATE_Check = 4,
  DUIWNDSTATE_Disable = 8,
  DUIWNDSTATE_Focus = 16,
};

// DM_GetWindow codes.
enum DMGetWindowCode {
  GDW_FIRSTCHILD = 0,
  GDW_LASTCHILD = 1,
  GDW_PREVSIBLING = 2,
  GDW_NEXTSIBLING = 3,
  GDW_PARENT = 4,
  GDW_OWNER = 5,  // the owner (DM_SetOwnerWnd), or null
};

// DV_OnGetDlgCode answers: which keys the focused control keeps for itself
// instead of the host's navigation (Tab moves the focus, Enter/Escape go to
// the dialog).
enum DMDlgCode : UINT {
  DMDLGC_NONE = 0,
  DMDLGC_WANTARROWS = 0x0001,
  DMDLGC_WANTTAB = 0x0002,
  DMDLGC_WANTRETURN = 0x0004,
  DMDLGC_WANTCHARS = 0x0008,
  DMDLGC_WANTALLKEYS = 0xFFFF,
};

// Insertion places for DM_InsertChild.
DUIWindow* const DUIWND_FIRST = reinterpret_cast<DUIWindow*>(static_cast<INT_PTR>(-1));
DUIWindow* const DUIWND_LAST = nullptr;

// The coordinate value of a window rectangle that no layout has set yet.
constexpr LONG POS_INIT = -0x7FFFFFF;

// What a control's tool tip shows (DV_OnUpdateToolTip fills it).
struct DMToolTipInfo {
  DUIWND hDUIWnd = 0;       // the control the tip belongs to
  HWND hHostWnd = nullptr;  // its host window
  CRect rcTarget;           // where the tip applies, host client coordinates
  std::wstring strTip;      // the text ("" = no tip)
  int iDelayTime = 500;     // ms before it shows ("tipdelay")
  int iSpanTime = 5000;     // ms it stays ("tipspan")
};

// What holds controls: a host window (DMHWnd) or a panel that draws
// controls inside another control (list item panels). Every control of a
// tree reaches its container through GetContainer(); the container routes
// focus, capture, timers, repaints and events for the controls it holds.
// Coordinates are the container's client coordinates. UI thread only.
class IDMContainer {
 public:
  virtual ~IDMContainer() {}
  // The real window that finally shows the controls.
  virtual HWND OnGetHWnd() = 0;
  // An event the controls did not stop (DMHWnd::DMHandleEvent).
  virtual DMCode OnFireEvent(DMEventArgs& evt) = 0;
  virtual DMCode OnSetFocusWnd(DUIWND hWnd) = 0;
  virtual DUIWND OnGetFocusWnd() = 0;
  // Mouse capture: every mouse message goes to that control until release.
  virtual DUIWND OnSetCaptureWnd(DUIWND hWnd) = 0;
  virtual DMCode OnReleaseCaptureWnd() = 0;
  virtual DUIWND OnGetCaptureWnd() = 0;
  virtual DUIWND OnGetHoverWnd() = 0;
  // Marks rc (container coordinates; null: everything) for repainting.
  virtual DMCode OnInvalidateRect(LPCRECT rc) = 0;
  // Paints what is marked now.
  virtual DMCode OnUpdateWindow() = 0;
  virtual DMCode OnGetContainerRect(LPRECT rc) = 0;
  // Whether the container shows per-pixel alpha (a layered host).
  virtual bool OnIsTranslucent() = 0;
  // Container client coordinates to screen coordinates and back.
  virtual DMCode OnClientToScreen(LPPOINT pt) = 0;
  virtual DMCode OnScreenToClient(LPPOINT pt) = 0;
  // Control timers: WM_TIMER with wParam = id reaches the control's
  // ProcessDuiMessage every elapse ms until killed (or the control goes).
  virtual DMCode OnSetTimer(DUIWND hWnd, UINT_PTR id, UINT elapse) = 0;
  virtual DMCode OnKillTimer(DUIWND hWnd, UINT_PTR id) = 0;
  // A control of the tree is going away: the container forgets it (focus,
  // capture, hover, timers).
  virtual void OnControlDestroyed(DUIWND hWnd) = 0;
  // A control was hidden: focus, capture and hover inside it go.
  virtual void OnControlHidden(DUIWND hWnd) { (void)hWnd; }
};

// The look of a control: the text, background and alpha settings that the
// style attributes set. "style" applies the attributes of a global style
// element (DMApp::GetStyle) first. Colours are per state: normal, hover,
// pushed, disabled (a state without its own colour uses the normal one).
struct DM_EXPORT DUIWindowStyle {
  DUIWindowStyle();
  DMColor crText[4];         // "clrtext", "clrtexthover", "clrtextpush", "clrtextdisable"
  bool bTextSet[4];          // whether crText[i] was given
  DMColor crBg[4];           // "clrbg", "clrbghover", "clrbgpush", "clrbgdisable"
  bool bBgSet[4];
  DMColor crNc[4];           // "clrnc", "clrnchover", "clrncpush", "clrncdisable": the ncmargin band
  bool bNcSet[4];
  DMColor crBorder;          // "clrborder"
  int nBorder;               // "border" (width; default 1 when clrborder is given, else 0)
  std::wstring strFont;      // "font" description (IDMCanvas.h)
  HFONT hFont;               // from strFont, or null for the default font
  UINT uTextFormat;          // DT_* bits from "textalign", "valign", "bdot", "bmultilines"
  BYTE byAlpha;              // "alpha" 0..255, whole-control alpha, default 255
  CRect rcTextMargin;        // "textmargin" l,t,r,b inside the client rectangle
  CRect rcNcMargin;          // "ncmargin": border band outside the client rectangle
  std::wstring strCursor;    // "cursor": "arrow", "hand", "ibeam", "sizewe", ...
};

// The base of every control, and of host windows' root element.
//
// A control lives in a tree: its parent holds one reference on it, and a
// host window (DMHWnd) is the tree's root and container. Controls are built
// from layout elements (InitDMData: attributes with loading true, then
// DV_CreateChildWnds with the element's children), and can be changed later
// through SetAttribute with loading false, which repaints or lays out again
// as the attribute needs.
//
// Geometry ("pos"): each control's rectangle is in its host's client
// coordinates; "pos" places it inside its parent's child area
// (DV_GetChildMeasureLayout). Each of the four numbers is
//   N    N pixels from the parent area's left (x) or top (y)
//   -N   N pixels from its right or bottom edge ("-0" is the edge itself)
//   N%   N percent of the way across
//   |N   N pixels from the centre (|-N to the left or up)
// and the right and bottom numbers may also be
//   @N   a size: N pixels from this control's own left or top.
// Two numbers "x,y" place the control at its "width"/"height" or, without
// them, its desired size (DV_GetDesiredSize). Flow layouts (DUIFlowLayout)
// place their children themselves and read "width", "height" and "margin".
//
// Messages reach a control through ProcessDuiMessage (the message maps of
// DMMsgCrack.h); DM_SendMessage calls it with the handled flag saved.
// Events go out through DV_FireEvent.
//
// Thread rules: UI thread only (the thread of its host window).
class DM_EXPORT DUIWindow : public DMBase {
  DMDECLARE_CLASS_NAME(DMBase, L"window", DMREG_Window)
 public:
  DUIWindow();
  ~DUIWindow() override;

  // ---- attributes -------------------------------------------------------
  // Known names (all controls): "id", "name", "pos", "width", "height",
  // "margin", "text", "tiptext", "tipdelay", "tipspan", "skin", "ncskin",
  // "visible", "disable", "tabstop", "bdragwnd", "bmousepass", "data"
  // ("key:value;key:value"), "style", and the style names of
  // DUIWindowStyle. A value that does not parse leaves the setting as it
  // was and logs a line; an unknown name logs a line (DefAttributeProc).
  // With loading false the control repaints (or lays out again for
  // geometry) as the attribute needs.
  DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml = false) override;
  // Acts on a handler's result when not loading: 2 repaints the control, 3
  // its parent, 4 lays it out again; these then answer DM_ECODE_OK.
  DMCode OnAttributeFinished(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml,
                             DMCode iErrCode) override;
  // Builds the control from its element: "style" first, then the other
  // attributes, the children (DV_CreateChildWnds), OnFinished; a control
  // added to a tree that is laid out already is placed at once.
  DMCode InitDMData(DMXmlNode& XmlNode) override;

  // ---- slots of controls ------------------------------------------------
  // Creates a child for every child element (class = element name, through
  // the registry, type 4 then 11), inserts it and initialises it from the
  // element. An unknown class is logged and skipped; the rest go on.
  virtual DMCode DV_CreateChildWnds(DMXmlNode& XmlNode);
  // The tool tip at pt (host coordinates): the default gives "tiptext" over
  // the whole window rectangle. DM_ECODE_OK when info was filled.
  virtual DMCode DV_OnUpdateToolTip(CPoint pt, DMToolTipInfo& tipInfo);
  // The area children are placed in (host coordinates): the client
  // rectangle by default.
  virtual DMCode DV_GetChildMeasureLayout(LPRECT lpRect);
  // Sets the cursor for pt; DM_ECODE_OK when it did ("cursor" style).
  virtual DMCode DV_OnSetCursor(const CPoint& pt);
  virtual UINT DV_OnGetDlgCode();
  // The message handler of the control (see DMMsgCrack.h). TRUE when
  // handled, with the result in lResult.
  virtual BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  virtual DMCode DV_SetWindowText(LPCWSTR lpszText);
  virtual std::wstring DV_GetWindowText();
  // The text the control shows for a text (translation hook; as given).
  virtual std::wstring DV_GetTransText(const std::wstring& strSrc);
  // The size the control wants: the skin's state size, or the text's
  // extent plus the text margins when that is larger. pRcContainer (may be
  // null) bounds multi-line text.
  virtual CSize DV_GetDesiredSize(LPRECT pRcContainer);
  // The size a flow layout gives the control in avail: "width"/"height"
  // when set, else the desired size.
  virtual CSize DV_Measure(const CSize& avail);
  // Places every child by its "pos" in DV_GetChildMeasureLayout, then
  // lays out each child's children.
  virtual DMCode DV_UpdateChildLayout();
  // Draws the control's text: the style's font, the colour of the current
  // state and the style alpha (times alpha when given below 255).
  virtual DMCode DV_DrawText(IDMCanvas* pCanvas, LPCWSTR pszBuf, int cchText, LPRECT lpRect,
                             UINT uFormat);
  // Sends an event: the control's own subscribers run first; unless one of
  // them set evt.m_bHandled, or the event manager is muted, the event then
  // goes to the owner's DV_FireEvent when there is an owner, else to the
  // container (the host window's DMHandleEvent). The control is kept alive
  // while the event runs.
  virtual DMCode DV_FireEvent(DMEventArgs& Evt);
  // Whether Tab can move the focus here ("tabstop"; controls that take
  // keys answer true by default).
  virtual bool DV_IsFocusable();
  // A state change: repaints by default.
  virtual void DV_OnStateChanged(DWORD dwOldState, DWORD dwNewState);
  // Paints the control and its children into pCanvas (host coordinates),
  // limited to the canvas clip and the control's rectangle: WM_PAINT (whose
  // default handler sends WM_ERASEBKGND for the background, the skin, and
  // then draws the text), the children (clipped to the client rectangle),
  // then WM_NCPAINT, inside a draw environment with the style's font and
  // text colour selected.
  virtual DMCode DV_RenderWindow(IDMCanvas* pCanvas);

  // ---- identity ---------------------------------------------------------
  DUIWND GetDUIWnd() const { return m_hDUIWnd; }
  static DUIWindow* FromDUIWnd(DUIWND hWnd);
  LPCWSTR GetName() const { return m_strName.c_str(); }
  void SetName(LPCWSTR name) { m_strName = name ? name : L""; }
  int GetID() const { return m_iID; }
  void SetID(int id) { m_iID = id; }

  // ---- the tree -----------------------------------------------------------
  DUIWindow* DM_GetWindow(int iCode);
  int DM_GetChildCount() const { return static_cast<int>(m_Children.size()); }
  DUIWindow* DM_GetChild(int index) const;
  // Depth first among the descendants; names compare without regard to
  // case. Null when none. Each control is asked, after its own children,
  // for the controls it keeps outside the tree (DV_FindChildInPanels: the
  // rows of a DUIListBoxEx), so a row's controls are found from the host
  // window too. bPanelFind is kept for callers that pass it; panels are
  // searched either way.
  DUIWindow* FindChildByName(LPCWSTR lpszName, bool bPanelFind = false);
  DUIWindow* FindChildById(int id, bool bPanelFind = false);
  // The hook of the two lookups above for controls that own item panels
  // (not children): the first panel, or control inside one, whose name
  // (bByName) or id matches. None by default.
  virtual DUIWindow* DV_FindChildInPanels(LPCWSTR lpszName, int id, bool bByName) {
    (void)lpszName;
    (void)id;
    (void)bByName;
    return nullptr;
  }
  template <class T>
  T* FindChildByNameT(LPCWSTR lpszName) {
    DUIWindow* p = FindChildByName(lpszName);
    return (p && p->IsClass(T::GetClassName())) ? static_cast<T*>(p) : nullptr;
  }
  template <class T>
  T* FindChildByIdT(int id) {
    DUIWindow* p = FindChildById(id);
    return (p && p->IsClass(T::GetClassName())) ? static_cast<T*>(p) : nullptr;
  }
  // Adds pChild after pAfter (DUIWND_FIRST, DUIWND_LAST or a child). The
  // parent takes over the reference the caller holds (a fresh object from
  // `new` or CreateRegObj), so the caller does not release it. A child
  // that has a parent already, this control itself, or one of its own
  // ancestors is refused (DM_ECODE_FAIL, nothing changes).
  DMCode DM_InsertChild(DUIWindow* pChild, DUIWindow* pAfter = DUIWND_LAST);
  // Takes pChild out of the tree without destroying it; the caller gets
  // the parent's reference.
  DMCode DM_RemoveChild(DUIWindow* pChild);
  // Destroys pChild and its subtree (WM_DESTROY to each, parents first),
  // takes it out and drops the parent's reference.
  DMCode DM_DestroyChildWnd(DUIWindow* pChild);
  DMCode DM_DestroyAllChildWnd();
  // Destroys this control (through its parent when it has one).
  DMCode DM_DestroyWindow();
  bool DM_IsParentWnd(DUIWindow* pWnd);  // pWnd is an ancestor of this
  // The owner: a control whose DV_FireEvent gets this control's events
  // instead of the container (drop-down lists of combo boxes). Not
  // counted; the owner must outlive the link or clear it.
  void DM_SetOwnerWnd(DUIWindow* pOwner) { m_pOwner = pOwner; }
  DUIWindow* DM_GetOwnerWnd() const { return m_pOwner; }
  // The deepest visible control at pt (host coordinates) that takes mouse
  // input ("bmousepass" lets it through), this one when no child; 0 when
  // pt is outside.
  virtual DUIWND HitTestPoint(CPoint pt, bool bFindNoMsg = false);
  // Moves the control to the front of its siblings (painted last, hit
  // first).
  DMCode DM_SetWndToTop();

  // ---- container ------------------------------------------------------------
  IDMContainer* GetContainer() const { return m_pContainer; }
  // Sets the container of this control and its subtree.
  void SetContainer(IDMContainer* pContainer);
  HWND GetContainerHWnd();

  // ---- visibility and state -------------------------------------------------
  // Shows or hides the control: WM_SHOWWINDOW goes to it and on to its
  // visible children (lParam SW_PARENTOPENING / SW_PARENTCLOSING), hiding
  // drops focus, capture and hover in its subtree, and the area repaints.
  DMCode DM_SetVisible(bool bVisible, bool bUpdate = false);
  // With bCheckParent, false when any ancestor is hidden.
  bool DM_IsVisible(bool bCheckParent = false);
  DMCode DM_EnableWindow(bool bEnable, bool bUpdate = false);
  bool DM_IsDisable(bool bCheckParent = false);
  DMCode DM_SetCheck(bool bCheck);
  bool DM_IsChecked() const { return (m_dwState & DUIWNDSTATE_Check) != 0; }
  DWORD DM_GetState() const { return m_dwState; }
  // Adds and removes state bits; DV_OnStateChanged when they changed.
  DWORD DM_ModifyState(DWORD dwAdd, DWORD dwRemove, bool bUpdate = false);
  // The skin state for the current state: 3 disabled, 2 pushed, 1 hover,
  // 0 normal.
  int GetSkinState() const;

  // ---- painting -------------------------------------------------------------
  DMCode DM_Invalidate();
  DMCode DM_InvalidateRect(LPCRECT lpRect);
  // Paints the marked area of the host now.
  DMCode DM_UpdateWindow();

  // ---- geometry -------------------------------------------------------------
  DMCode DV_GetWindowRect(LPRECT lpRect);
  // The window rectangle less the "ncmargin" band.
  DMCode DV_GetClientRect(LPRECT lpRect);
  // Puts the control at rc (host coordinates) directly, lays out its
  // children and repaints both places; "pos" no longer applies until set
  // again.
  DMCode DM_FloatLayout(LPCRECT lpRect);
  // Sets the rectangle a layout computed (flow layouts place their
  // children with it); lays the children out and repaints.
  DMCode DM_SetLayoutRect(LPCRECT lpRect);
  // Layout settings that containers read.
  const CRect& GetLayoutMargin() const { return m_rcMargin; }
  int GetLayoutWidth() const { return m_nWidth; }    // pixels, -1 auto, -2 fill
  int GetLayoutHeight() const { return m_nHeight; }
  // Places the control again by its "pos" (or lets its flow-layout parent
  // place all its children again), then repaints.
  DMCode DM_UpdateLayout();
  // The rectangle "pos" gives in a parent area rcParent, false when the
  // control has no four-number "pos" (exposed for tests and layouts).
  bool CalcPosRect(const CRect& rcParent, CRect& rcOut);
  // Whether "pos" parses; the parser behind SetAttribute("pos").
  static bool ParsePos(LPCWSTR value);

  // ---- text, tool tip, data ---------------------------------------------------
  LPCWSTR GetTipText() const { return m_strTipText.c_str(); }
  // Per-control data by key (case-sensitive). SetData with bReplace false
  // keeps an existing value (DM_ECODE_FAIL).
  DMCode SetData(LPCWSTR lpszKey, LPCWSTR lpszValue, bool bReplace = true);
  std::wstring GetData(LPCWSTR lpszKey);
  DMCode RemoveData(LPCWSTR lpszKey);

  // ---- focus, capture, timers -------------------------------------------------
  DMCode DV_SetFocusWnd();
  DMCode DV_KillFocusWnd();
  bool DM_IsFocusWnd();
  DUIWND DM_SetCapture();
  DMCode DM_ReleaseCapture();
  DMCode DM_SetTimer(UINT_PTR id, UINT elapse);
  DMCode DM_KillTimer(UINT_PTR id);

  // ---- messages and events ----------------------------------------------------
  LRESULT DM_SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0,
                         BOOL* pbMsgHandled = nullptr);
  DMEventMgr* GetEventMgrPtr() { return &m_EventMgr; }
  BOOL IsMsgHandled() const { return m_bMsgHandled; }
  void SetMsgHandled(BOOL bHandled) { m_bMsgHandled = bHandled; }

  // The flag that lets a press on the control move the host window
  // ("bdragwnd"; the root's default is true).
  bool IsDragWnd() const { return m_bDragWnd; }
  void SetDragWnd(bool bDrag) { m_bDragWnd = bDrag; }

  // ---- looks ----------------------------------------------------------------
  IDMSkin* GetSkin() const { return m_pSkin.get(); }
  IDMSkin* GetNcSkin() const { return m_pNcSkin.get(); }
  DUIWindowStyle& GetDUIStyle() { return m_Style; }
  BYTE GetStyleAlpha() const { return m_Style.byAlpha; }
  // The text colour of the current state.
  DMColor GetTextColor();
  // Selects the style's font and the state's text colour on pCanvas.
  void SetDrawEnvironment(IDMCanvas* pCanvas);
  // Whether the host is a layered window (text and fills keep alpha).
  bool IsTranslucent();

 protected:
  // Default message handling (the base map of every control).
  void DM_OnPaint(IDMCanvas* pCanvas);
  BOOL DM_OnEraseBkgnd(IDMCanvas* pCanvas);
  void DM_OnNcPaint(IDMCanvas* pCanvas);
  void OnShowWindow(BOOL bShow, UINT nStatus);
  void OnSize(UINT nType, CSize size);
  void OnLButtonDown(UINT nFlags, CPoint pt);
  void OnLButtonUp(UINT nFlags, CPoint pt);
  void OnRButtonDown(UINT nFlags, CPoint pt);
  void OnMouseHover(WPARAM wParam, CPoint pt);
  void OnMouseLeave();
  void OnSetFocus(DUIWND wndOld);
  void OnKillFocus(DUIWND wndFocus);
  void OnDestroy();

  struct PosItem;
  static bool ParsePosItems(LPCWSTR value, PosItem* items, int& count);
  bool ParsePosInto(LPCWSTR value);
  // Sets m_rcWindow, repaints the old and new places, and lays the
  // children out (WM_SIZE when the size changed).
  void SetWindowRectInternal(const CRect& rc);
  // Tells the container that the subtree is gone (destroyed) or hidden.
  void ForgetSubtree(bool destroyed);
  // WM_DESTROY to this control, then its children are destroyed.
  void DestroySubtree();
  // WM_SHOWWINDOW (SW_PARENTOPENING / SW_PARENTCLOSING) to the visible
  // descendants.
  void NotifyParentShow(bool bShow);
  // Repaints rc even when the control is hidden (its old place).
  void InvalidateAlways(const CRect& rc);

  // Applies a skin attribute (null value: none); false for a name that is
  // not in the pool (logged; the old skin stays).
  bool SetSkinAttr(DMSmartPtrT<IDMSkin>& skin, LPCWSTR value, LPCWSTR attrName);
  // Handles the style names; DM_ECODE_NOTIMPL when the name is not one.
  DMCode SetStyleAttribute(LPCWSTR name, LPCWSTR value, bool loading);
  // Called with the parent's child area to compute the rectangle and lay
  // out the children.
  void LayoutSelf(const CRect& rcParent);
  // The text rectangle: the client rectangle less "textmargin".
  CRect GetTextRect();
  void UpdateFont();

  DUIWND m_hDUIWnd;
  DUIWindow* m_pParent;
  DUIWindow* m_pOwner;
  std::vector<DUIWindow*> m_Children;  // each holds one reference, in z order
  IDMContainer* m_pContainer;

  std::wstring m_strName;
  int m_iID;
  std::wstring m_strText;
  std::wstring m_strTipText;
  int m_iTipDelay;
  int m_iTipSpan;

  CRect m_rcWindow;      // host coordinates; POS_INIT until laid out
  DWORD m_dwState;
  bool m_bVisible;
  bool m_bTabStop;
  bool m_bTabStopSet;    // "tabstop" was given
  bool m_bDragWnd;       // a press on the control moves the host window
  bool m_bMousePass;     // hit tests go through to what is below
  bool m_bFloat;         // placed by DM_FloatLayout

  // "pos": up to four items; count 0 = none.
  struct PosItem {
    enum Kind { Abs, FromEnd, Percent, Center, Size };
    Kind kind = Abs;
    double value = 0;
  };
  PosItem m_Pos[4];
  int m_nPosCount;
  int m_nWidth;          // "width": >= 0 pixels, -1 auto (desired), -2 fill ("*")
  int m_nHeight;
  CRect m_rcMargin;      // "margin" around the control in flow layouts

  DUIWindowStyle m_Style;
  DMSmartPtrT<IDMSkin> m_pSkin;    // "skin": the background by state
  DMSmartPtrT<IDMSkin> m_pNcSkin;  // "ncskin": the band of "ncmargin"

  std::map<std::wstring, std::wstring> m_Data;
  DMEventMgr m_EventMgr;
  BOOL m_bMsgHandled;
  bool m_bDestroying;
  bool m_bLayouting;
};

// A container with no look of its own (the element name "window" makes a
// DUIWindow itself); "vlayout" stacks its children top to bottom and
// "hlayout" left to right (DUIFlowLayout.h).

}  // namespace DM
