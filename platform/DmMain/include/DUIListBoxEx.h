#pragma once
#include <windows.h>

#include <vector>

#include "DUIItemPanel.h"
#include "DUIScrollBase.h"
#include "DmMainDef.h"

namespace DM {

// One item of a DUIListBoxEx.
struct DMLBItemEx {
  DMSmartPtrT<DUIItemPanel> pPanel;
  int nHeight = 20;
  LPARAM lParam = 0;
};

// A vertically scrolling list whose items are item panels
// ("listboxex"): each item is a control tree built from an <item>
// element, with its own height and an integer of user data. The list
// keeps a selected item and a hot item (under the mouse) and routes mouse,
// keyboard, focus, cursor and tool-tip queries into the panels.
//
// Layout: "itemheight" (default height of items inserted later, 20),
// "cursel" (applied once the items exist; at run time SetCurSel),
// "clritembg", "clritemhoverbg", "clritemselbg" (row backgrounds drawn
// under the panels; the panels' own "clrbg*" draw over them),
// "bhottrack" (default 1). Children: <item height="30" data="5" ...>
// elements holding the row's controls; the item's own attributes go to
// its panel.
//
// Input: a left press selects the item under it (and gives the list the
// focus), then goes on to the panel; Up, Down, Home, End, PgUp and PgDn
// move the selection after the selected panel had its chance at the key.
//
// Events: 16000 (cancellable) and 16001, then 21001 (the list-control
// form of the same change), whenever the selection changes (also by
// SetCurSel); 16002 (DMEventLBGetDispInfoArgs) before each item is drawn;
// 17000 (DMEventOfPanelArgs) for every event of a control inside an item
// that its subscribers did not stop. With an owner (DM_SetOwnerWnd, a drop-down), a left
// release over an item fires 10000 and Escape / Enter go to the owner, and
// the events are handed to the owner's DV_FireEvent.
//
// UI thread only.
class DM_EXPORT DUIListBoxEx : public DUIScrollBase, public IDMItemPanelOwner {
  DMDECLARE_CLASS_NAME(DUIScrollBase, L"listboxex", DMREG_Window)
 public:
  DUIListBoxEx();
  ~DUIListBoxEx() override;

  DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) override;
  DMCode DV_CreateChildWnds(DMXmlNode& XmlNode) override;
  DMCode DV_OnUpdateToolTip(CPoint pt, DMToolTipInfo& tipInfo) override;
  DMCode DV_OnSetCursor(const CPoint& pt) override;
  UINT DV_OnGetDlgCode() override;
  bool DV_IsFocusable() override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  void OnRangeCurPosChanged(CPoint ptOld, CPoint ptNew) override;
  DMCode DV_UpdateChildLayout() override;

  // Items. InsertItem: an index of -1 or past the end appends; the node
  // describes the panel ("height" and "data" on it too). Answers the index
  // used, -1 for an invalid node.
  int InsertItem(int nIndex, DMXmlNode& XmlNode);
  void DeleteItem(int nIndex);
  void DeleteAllItems(bool bUpdate = true);
  int GetCount() const { return static_cast<int>(m_arrItems.size()); }
  DUIItemPanel* GetItemPanel(int nIndex) const;
  // The item whose panel has that name (exact comparison), -1 when none.
  int FindItemByName(LPCWSTR lpszName) const;

  int GetCurSel() const { return m_nCurSel; }
  // True when the selection changed (fires the events; a handler of 16000
  // may cancel). A negative index clears it; one past the end is refused.
  bool SetCurSel(int nIndex);
  int GetHotItem() const { return m_nHotItem; }

  LPARAM GetItemData(int nIndex) const;
  bool SetItemData(int nIndex, LPARAM lParam);
  int GetItemHeight(int nIndex) const;
  // 0, or -1 for a bad index or height.
  int SetItemHeight(int nIndex, int nHeight, bool bUpdate = true);
  int SetAllItemHeight(int nHeight, bool bUpdate = true);
  int GetDefItemHeight() const { return m_nItemHeight; }
  int GetTotalHeight() const;

  void EnsureVisible(int nIndex);
  int GetTopIndex();
  int SetTopIndex(int nIndex);
  // Host coordinates; empty for a bad index.
  bool GetItemRect(int nIndex, LPRECT lpRect);
  // The item at pt (host coordinates), -1 when none; pt is rewritten into
  // that panel's coordinates.
  int HitTest(CPoint& pt);
  void RedrawItem(int nIndex);
  // Fires 16002 and draws the item's background and panel in rc.
  virtual void DrawItem(IDMCanvas* pCanvas, const CRect& rc, int nIndex);

  // IDMItemPanelOwner.
  DUIWindow* GetOwnerWindow() override { return this; }
  DMCode OnSetCapture(DUIItemPanel* pPanel) override;
  DMCode OnReleaseCapture(DUIItemPanel* pPanel) override;
  DMCode OnGetPanelRect(DUIItemPanel* pPanel, LPRECT lpRect) override;
  void OnPanelFocusChanged(DUIItemPanel* pPanel, bool bFocus) override;

  // Depth-first search of the items' controls; FindChildByName and
  // FindChildById reach it through DV_FindChildInPanels.
  DUIWindow* FindChildInPanels(LPCWSTR lpszName, int id, bool bByName);
  DUIWindow* DV_FindChildInPanels(LPCWSTR lpszName, int id, bool bByName) override {
    return FindChildInPanels(lpszName, id, bByName);
  }

 protected:
  void DM_OnPaint(IDMCanvas* pCanvas);
  void UpdateRange();
  void RenumberFrom(int nIndex);
  int ItemTop(int nIndex) const;
  void LayoutItem(int nIndex);
  void SetHot(int nIndex, WPARAM wParam, CPoint pt);
  void ApplyPanelStates(int nIndex);
  BOOL OnMouseMsg(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  BOOL OnKeyMsg(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  std::vector<DMLBItemEx> m_arrItems;
  int m_nCurSel;
  int m_nHotItem;
  int m_nItemHeight;
  int m_nInitSel;
  bool m_bHotTrack;
  DMColor m_crItemBg;
  DMColor m_crItemHoverBg;
  DMColor m_crItemSelBg;
  DMSmartPtrT<DUIItemPanel> m_pCapturePanel;
  DMSmartPtrT<DUIItemPanel> m_pFocusPanel;
  bool m_bPressed;
};

}  // namespace DM
