#pragma once
#include <windows.h>

#include "DUIWindow.h"
#include "DmMainDef.h"

namespace DM {

// The base of controls whose content is larger than their area (lists,
// multi-line edits, panels): a scroll range (the content's size), a scroll
// position, and the vertical and horizontal scroll bars that appear when
// the range does not fit.
//
// The content is shown in the view rectangle (GetViewRect): the client
// rectangle less the bars that are shown. A vertical bar appears when the
// range is taller than the view, a horizontal one when it is wider (either
// may make the other needed). The bars are drawn over the children (in the
// non-client paint step) and take the mouse: a press on the thumb drags it,
// a press on the track pages towards the press (repeating while held), the
// wheel scrolls by three steps per notch (the vertical bar, else the
// horizontal one). Positions run from 0 to range - view (never below 0).
//
// Attributes: "sbwidth" (bar width, default 12), "bvertsb" / "bhorzsb"
// (whether each bar may appear, default 1), "scrollstep" (pixels per wheel
// step, default 20), "clrsbtrack", "clrsbthumb", "clrsbthumbhover",
// "clrsbthumbpush" (colours of the flat bars), "sbskin" (a skin drawn for
// the thumb instead, states normal, hover, pushed).
//
// A derived control lays its content out in the view rectangle shifted by
// the scroll position, calls SetRangeSize when the content's size changes,
// hands messages to OnScrollBarMessage before its own handling (the
// default ProcessDuiMessage does) and may override OnRangeCurPosChanged.
//
// UI thread only.
class DM_EXPORT DUIScrollBase : public DUIWindow {
  DMDECLARE_CLASS_NAME(DUIWindow, L"scrollbase", DMREG_Window)
 public:
  DUIScrollBase();
  ~DUIScrollBase() override;

  DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  // Works out the bars for the new size, then lays out the children.
  DMCode DV_UpdateChildLayout() override;

  // The content's size; the position is clamped to the new range.
  void SetRangeSize(CSize szRange);
  CSize GetRangeSize() const { return m_szRange; }
  // Both positions at once (clamped); OnRangeCurPosChanged when it moved.
  void SetRangeCurPos(CPoint pt);
  CPoint GetRangeCurPos() const { return m_ptCurPos; }
  // One position (clamped). True when it moved.
  bool SetScrollPos(bool bVert, int nPos, bool bRedraw = true);
  int GetScrollPos(bool bVert) const { return bVert ? m_ptCurPos.y : m_ptCurPos.x; }
  // The largest position: range - view, at least 0.
  int GetScrollMax(bool bVert);
  // Whether the bar is shown now (after the last layout).
  bool HasScrollBar(bool bVert);
  int GetSbWidth() const { return m_nSbWidth; }
  int GetScrollStep() const { return m_nScrollStep; }

  // The view rectangle (host coordinates): the client rectangle less the
  // shown bars.
  void GetViewRect(LPRECT lpRect);
  // The bar rectangles (empty when not shown), host coordinates.
  void GetScrollBarRect(bool bVert, LPRECT lpRect);
  // The thumb rectangle inside a shown bar.
  void GetThumbRect(bool bVert, LPRECT lpRect);

  // The position moved (repaints by default).
  virtual void OnRangeCurPosChanged(CPoint ptOld, CPoint ptNew);

 protected:
  // Handles the bars' mouse input, the wheel, WM_SIZE and the paging timer.
  // TRUE when the message was the bars' (lResult set).
  BOOL OnScrollBarMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  // Draws the shown bars (the non-client paint step calls it).
  void DrawScrollBars(IDMCanvas* pCanvas);
  // Which bars the current range needs for the current size.
  void UpdateScrollBars();

  CSize m_szRange;
  CPoint m_ptCurPos;
  int m_nSbWidth;
  int m_nScrollStep;
  bool m_bVertAllowed;
  bool m_bHorzAllowed;
  bool m_bVertShown;
  bool m_bHorzShown;
  DMColor m_crTrack;
  DMColor m_crThumb;
  DMColor m_crThumbHover;
  DMColor m_crThumbPush;
  DMSmartPtrT<IDMSkin> m_pSbSkin;

 private:
  enum Part { PartNone, PartThumb, PartTrackBefore, PartTrackAfter };
  Part HitBar(CPoint pt, bool& bVert);
  void PageBy(bool bVert, int dir);

  // Dragging the thumb, or paging while the button is held.
  bool m_bDragging = false;
  bool m_bDragVert = false;
  int m_nDragStartMouse = 0;
  int m_nDragStartPos = 0;
  Part m_pagePart = PartNone;
  bool m_bPageVert = false;
  CPoint m_ptPage;
  // The thumb under the mouse (for its hover colour).
  int m_nHoverThumb = 0;  // 0 none, 1 vertical, 2 horizontal
};

}  // namespace DM
