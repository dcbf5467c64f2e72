#pragma once
#include <windows.h>

#include "DUIWindow.h"
#include "DmMainDef.h"

namespace DM {

class DUIItemPanel;

// What a list that shows item panels offers its panels.
class IDMItemPanelOwner {
 public:
  virtual ~IDMItemPanelOwner() {}
  // The list control itself.
  virtual DUIWindow* GetOwnerWindow() = 0;
  // A control inside the panel took (released) the mouse capture: the list
  // captures (releases) the mouse and routes every mouse message to that
  // panel meanwhile.
  virtual DMCode OnSetCapture(DUIItemPanel* pPanel) = 0;
  virtual DMCode OnReleaseCapture(DUIItemPanel* pPanel) = 0;
  // The panel's rectangle now, in the list's host coordinates.
  virtual DMCode OnGetPanelRect(DUIItemPanel* pPanel, LPRECT lpRect) = 0;
  // A control inside the panel gained the keyboard focus (bFocus) or the
  // panel's focus went (optional).
  virtual void OnPanelFocusChanged(DUIItemPanel* pPanel, bool bFocus) {
    (void)pPanel;
    (void)bFocus;
  }
};

// One item of a list of item panels (DUIListBoxEx): a control tree built
// from the item's layout element, drawn by the list in the item's
// rectangle and fed with the list's mouse, keyboard and focus messages.
//
// The panel is the root and the container of its controls: their
// rectangles are in panel coordinates (the panel's top left is 0,0), and
// their focus, capture, hover, timers and repaints go through the panel,
// which converts to the list's host. An event of a control inside that
// nobody stopped reaches the list as DMEventOfPanelArgs (17000), carrying
// the list, this panel and the control's own event.
//
// The element's attributes configure the panel like any control
// ("clrbg", "clrbghover", "clrbgpush", "skin", "name", "id", ...): the
// list keeps the panel in the hover state while it is the hot item and in
// the pushed state while it is selected, so "clrbghover" and "clrbgpush"
// colour those rows.
//
// UI thread only.
class DM_EXPORT DUIItemPanel : public DUIWindow, public IDMContainer {
  DMDECLARE_CLASS_NAME(DUIWindow, L"itempanel", DMREG_Window)
 public:
  // Builds the panel from node (attributes and child controls).
  DUIItemPanel(DMXmlNode& node, IDMItemPanelOwner* pItemOwner);
  ~DUIItemPanel() override;

  // Messages from the list: mouse messages (point in panel coordinates),
  // WM_MOUSEHOVER / WM_MOUSELEAVE of the row, WM_SETCURSOR (lParam: the
  // point; TRUE when a control set the cursor), key and character messages
  // (to the focused control inside), WM_SETFOCUS / WM_KILLFOCUS (the list
  // gained or lost the keyboard focus). IsMsgHandled() tells afterwards
  // whether a control inside handled the message.
  LRESULT OnFrameEvent(UINT uMsg, WPARAM wParam, LPARAM lParam);
  // Paints the panel into rc of the list's canvas (host coordinates).
  void DrawItem(IDMCanvas* pCanvas, const CRect& rc);
  // Places the panel at its size (rc normally 0,0,width,height).
  void LayoutPanel(const CRect& rc);

  // The index of the item in its list (kept equal by the list).
  LPARAM GetItemId() const { return m_lItemId; }
  void SetItemId(LPARAM id) { m_lItemId = id; }
  IDMItemPanelOwner* GetItemOwner() const { return m_pItemOwner; }
  // Clears the focus of the controls inside (the panel keeps no focus).
  void ClearFocus() { OnSetFocusWnd(0); }
  // The panel's rectangle in the list's host (empty without an owner).
  CRect GetPanelRect();
  // Forgets the owner (the list is going).
  void DetachOwner() { m_pItemOwner = nullptr; }

  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  DMCode DV_OnSetCursor(const CPoint& pt) override;
  DMCode DV_OnUpdateToolTip(CPoint pt, DMToolTipInfo& tipInfo) override;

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

 protected:
  IDMContainer* HostContainer();
  void SetHover(DUIWND hWnd, WPARAM wParam, CPoint pt);
  // A control that goes (destroyed or hidden) keeps no focus, capture or
  // hover here; a capture it held is given back to the owner.
  void ForgetControl(DUIWND hWnd);

  IDMItemPanelOwner* m_pItemOwner;
  LPARAM m_lItemId;
  DUIWND m_hFocus;
  DUIWND m_hCapture;
  DUIWND m_hHover;
};

}  // namespace DM
