#pragma once
#include <windows.h>

#include "DMArrayT.h"
#include "DMEventMgr.h"
#include "DMSmartPtrT.h"
#include "DUIWindow.h"
#include "IDMCanvas.h"
#include "IDMSkin.h"
#include "KvExport.h"

class KvTabPage;

namespace DMAttr {
// XML names of the strip's attributes ("POINT_textpoint" is "textpoint").
class KvTabCtrlAttr {
 public:
  static LPCWSTR POINT_textpoint;
  static LPCWSTR SKIN_mainbgskin;
  static LPCWSTR SKIN_itembgskin;
  static LPCWSTR SKIN_spaceskin;
  static LPCWSTR INT_firstitemoffset;
  static LPCWSTR INT_lastitemoffset;
  static LPCWSTR INT_itemspace;
  static LPCWSTR INT_cursel;
  static LPCWSTR SIZE_itemsize;
  static LPCWSTR bool_bSwap;
  static LPCWSTR OPTION_tabalign;
};
}  // namespace DMAttr

// Event ids of the strip (framework events, fired through DV_FireEvent).
enum KvTabCtrlEventId : UINT {
  DMEVT_KVTABCTRL_DELING = 30000,
  DMEVT_KVTABCTRL_DEL = 30001,
  DMEVT_KVTABCTRL_SELCHANGING = 30002,
  DMEVT_KVTABCTRL_SELCHANGED = 30003,
};

// An item is about to be deleted; a handler sets m_bCancel to keep it.
class KV_EXPORT KvTabCtrlDelingArgs : public DM::DMEventArgs {
 public:
  KvTabCtrlDelingArgs(DM::DUIWindow* pSender, DM::DUIWindow* pPage)
      : DM::DMEventArgs(pSender), m_pPage(pPage), m_bCancel(false) {}
  DMEVT_DECLARE(DMEVT_KVTABCTRL_DELING, "DMEVT_KVTABCTRL_DELING")
  DM::DUIWindow* m_pPage;
  bool m_bCancel;
};

// An item was taken out of the strip. The page is still alive while the
// handlers run and is destroyed right after. m_bAll: from DeleteAllItems.
class KV_EXPORT KvTabCtrlDelArgs : public DM::DMEventArgs {
 public:
  KvTabCtrlDelArgs(DM::DUIWindow* pSender, DM::DUIWindow* pPage, bool bAll)
      : DM::DMEventArgs(pSender), m_pPage(pPage), m_bAll(bAll) {}
  DMEVT_DECLARE(DMEVT_KVTABCTRL_DEL, "DMEVT_KVTABCTRL_DEL")
  DM::DUIWindow* m_pPage;
  bool m_bAll;
};

// The selection is about to change; a handler sets m_bCancel to keep it.
class KV_EXPORT KvTabCtrlSelChangingArgs : public DM::DMEventArgs {
 public:
  KvTabCtrlSelChangingArgs(DM::DUIWindow* pSender, int nOldSel, int nNewSel)
      : DM::DMEventArgs(pSender), m_nOldSel(nOldSel), m_nNewSel(nNewSel), m_bCancel(false) {}
  DMEVT_DECLARE(DMEVT_KVTABCTRL_SELCHANGING, "DMEVT_KVTABCTRL_SELCHANGING")
  int m_nOldSel;
  int m_nNewSel;
  bool m_bCancel;
};

class KV_EXPORT KvTabCtrlSelChangedArgs : public DM::DMEventArgs {
 public:
  KvTabCtrlSelChangedArgs(DM::DUIWindow* pSender, int nOldSel, int nNewSel)
      : DM::DMEventArgs(pSender), m_nOldSel(nOldSel), m_nNewSel(nNewSel) {}
  DMEVT_DECLARE(DMEVT_KVTABCTRL_SELCHANGED, "DMEVT_KVTABCTRL_SELCHANGED")
  int m_nOldSel;
  int m_nNewSel;
};

// A tab strip of the main window ("tab_main", "tab_sub").
//
// Each item is a KvTabPage child: its header is drawn by the strip in a band
// along one edge ("tabalign"), its content (normally one page proxy) fills
// the rest, and only the selected page is visible. Headers take the
// configured "itemsize" and shrink evenly when the band is too short; an
// item with its own "itemsize" keeps it. Headers past the band's end are
// cut off by the band.
//
// Mouse: a press on a header selects it; a press and release on close
// buttons deletes the item under the release; with "bSwap" an item other
// than the first can be dragged (after more than 10 pixels) to another
// position, which reorders without selection events. Tool tips show the
// page's window text.
//
// Events (30000-30003, see the argument classes above): SELCHANGING and
// DELING can be cancelled by a handler. Handlers may change the strip
// while they run; the strip re-checks its items afterwards and keeps
// itself alive during the event.
//
// Item pointers stay valid while they are items: a page destroyed by
// someone else takes itself out of its strip first.
//
// UI thread only; no locks.
class KV_EXPORT KvTabCtrl : public DM::DUIWindow, public DM::DMArrayT<KvTabPage*> {
  DMDECLARE_CLASS_NAME(DM::DUIWindow, L"KvTabCtrl", DM::DMREG_Window)
 public:
  // Band edge ("tabalign").
  enum Align { AlignTop = 0, AlignLeft = 1, AlignBottom = 2, AlignRight = 3 };

  KvTabCtrl();
  ~KvTabCtrl() override;
  KvTabCtrl(const KvTabCtrl&) = delete;
  KvTabCtrl& operator=(const KvTabCtrl&) = delete;

  // ---- framework slots ------------------------------------------------------
  DM::DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml = false) override;
  DM::DMCode DV_CreateChildWnds(DM::DMXmlNode& XmlNode) override;
  DM::DMCode DV_OnUpdateToolTip(CPoint pt, DM::DMToolTipInfo& tipInfo) override;
  DM::DMCode DV_GetChildMeasureLayout(LPRECT lpRect) override;
  UINT DV_OnGetDlgCode() override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  bool EqualArrayObj(KvTabPage* const& a, KvTabPage* const& b) override { return a == b; }
  void PreArrayObjRemove(KvTabPage* const&) override {}

  // ---- items ----------------------------------------------------------------
  // Creates a page from a "KvTabPage" element (with its children, so its
  // page proxy) at index (-1 or past the end appends), hidden. Without
  // loading, a selection at or after index moves up by one and the strip
  // lays out again; no event, the selection stays on the same page. The
  // index, or -1 for another element or a class that cannot be created.
  int InsertItem(DM::DMXmlNode& node, int index = -1, bool bLoading = false);
  // Fires DELING (cancellable), takes the item out, fires DEL and destroys
  // the page. A deleted selected item gives the selection to newSelection
  // (clamped to the items), with the selection events; false when out of
  // range or cancelled.
  bool DeleteItem(int index, int newSelection);
  bool DeleteItem(DM::DUIWindow* pPage, int newSelection);
  // DEL (all = true) for every item and the pages destroyed; no DELING.
  void DeleteAllItems();
  int GetItemCount() const { return static_cast<int>(GetCount()); }
  // Null for an index out of range.
  KvTabPage* GetItem(int index) const;
  // The item's index, or -1.
  int GetItemIndex(DM::DUIWindow* pPage) const;

  // ---- selection -------------------------------------------------------------
  // Fires SELCHANGING (cancellable), shows the new page, hides the old one,
  // fires SELCHANGED. False when out of range, already selected or cancelled.
  bool SetCurSel(int index);
  bool SetCurSel(DM::DUIWindow* pPage);
  // The first item whose title equals text without regard to case.
  bool SetCurSel(const wchar_t* title);
  int GetCurSel() const { return m_nCurSel; }
  // Changes the header text only (the page's window text, and so the tool
  // tip, keeps its value); false when out of range.
  bool SetItemTitle(int index, const wchar_t* title);

  // ---- geometry (host coordinates) ---------------------------------------
  // The band that holds the headers.
  CRect GetTitleRect();
  // The header of an item, clipped to the band; empty when out of range.
  CRect GetItemRect(int index);
  CRect GetItemRect(DM::DUIWindow* pPage);
  // The first item whose header holds point, or -1. With trackClose the
  // close-hover index follows the point (repainting both close buttons when
  // it changes).
  int HitTest(CPoint point, bool trackClose);
  // Shrinks the headers to the band (see the class comment) and repaints;
  // nothing when they fit at no positive width.
  void Layout();

  // ---- drawing --------------------------------------------------------------
  // One header: the item background by state (0 normal, 1 hover, 2
  // selected), then the page's own drawing.
  void DrawItem(DM::IDMCanvas* pCanvas, const CRect& rcItem, int index, DWORD dwState);
  // The band during a drag: the items in the order the drop would give,
  // the dragged one's slot left empty. With a null canvas it takes one for
  // the band itself and repaints it.
  void DrawDraggingState(DWORD dwDropIndex, DM::IDMCanvas* pCanvas);
  // The image of a dragged header (state 2); false for a bad index or an
  // empty rectangle.
  bool CreateDragCanvas(UINT index, CRect rcItem);

  // ---- attribute handlers ------------------------------------------------
  DM::DMCode OnCurSel(LPCWSTR pszValue, bool bLoadXml);
  DM::DMCode OnItemSize(LPCWSTR pszValue, bool bLoadXml);

  // ---- state (read by the pages and by tests) ----------------------------
  int GetAlign() const { return m_nAlign; }
  CSize GetCurItemSize() const { return m_szItem; }
  CSize GetConfiguredItemSize() const { return m_szItemConfig; }
  CPoint GetTextPoint() const { return m_ptText; }
  int GetItemSpace() const { return m_nItemSpace; }
  int GetHoverIndex() const { return m_nHoverIndex; }
  int GetCloseHoverIndex() const { return m_nCloseHoverIndex; }
  bool IsClosePressed() const { return m_bClosePressed; }
  bool IsLButtonDown() const { return m_bLButtonDown; }
  bool IsDragging() const { return m_bDragging; }
  int GetDragSourceIndex() const { return m_nDragSrcIndex; }
  int GetDropIndex() const { return m_nDropIndex; }
  bool IsSwapAllowed() const { return m_bSwap; }
  DM::IDMCanvas* GetDragCanvas() const { return m_pDragCanvas.get(); }

  // A page going away on its own (destroyed by another owner) leaves the
  // items without events.
  void OnItemDestroyed(KvTabPage* pPage);

 protected:
  // ---- messages ---------------------------------------------------------------
  void DM_OnPaint(DM::IDMCanvas* pCanvas);
  void OnLButtonDown(UINT nFlags, CPoint pt);
  void OnLButtonUp(UINT nFlags, CPoint pt);
  void OnMouseMove(UINT nFlags, CPoint pt);
  void OnMouseLeave();
  void OnDestroy();
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnSize(UINT nType, CSize size);

 private:
  // The width (horizontal bands) or height (vertical bands) of an item.
  CSize ItemSizeOf(int index) const;
  bool IsHorizontal() const { return m_nAlign == AlignTop || m_nAlign == AlignBottom; }
  // The unclipped header rectangle of slot index in band.
  CRect SlotRect(int index, const CRect& band) const;
  // The base's press/release with the window-drag flag narrowed to the
  // free part of the band.
  void CallBaseMouse(UINT uMsg, UINT nFlags, CPoint pt);
  void InvalidateCloseButton(int index);
  void HandleDragMove(CPoint pt);
  void EndDrag();
  // Draws separators between neighbours (dragging: between slots that do
  // not hold the dragged item, a pixel below the header top).
  void DrawSeparator(DM::IDMCanvas* pCanvas, const CRect& rcItem, int dy);
  void ShowPage(int index, bool bShow);

  DM::DMSmartPtrT<DM::IDMSkin> m_pMainBgSkin;
  DM::DMSmartPtrT<DM::IDMSkin> m_pItemBgSkin;
  DM::DMSmartPtrT<DM::IDMSkin> m_pSpaceSkin;
  int m_nHoverIndex;
  int m_nCurSel;
  int m_nItemSpace;
  int m_nFirstItemOffset;
  int m_nLastItemOffset;
  int m_nAlign;
  CSize m_szItem;
  CSize m_szItemConfig;
  CPoint m_ptText;
  bool m_bTitleBandDrag;
  bool m_bSwap;
  bool m_bDragging;
  DM::DMSmartPtrT<DM::IDMCanvas> m_pDragCanvas;
  int m_nDragSrcIndex;
  int m_nDropIndex;
  CPoint m_ptPress;
  int m_nCloseHoverIndex;
  bool m_bClosePressed;
  // Not of the strip's published state: the left button as the strip's
  // own messages report it (close buttons draw pressed while it is down).
  bool m_bLButtonDown;
  bool m_bCreated;
  // Where the press grabbed the header (drag image hot point).
  CPoint m_ptGrab;
};
