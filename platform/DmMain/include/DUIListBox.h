#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "DUIScrollBase.h"
#include "DmMainDef.h"

namespace DM {

// A list of text rows ("listbox") with one selected row, a hot row under
// the mouse, keyboard navigation and a vertical scroll bar.
//
// Layout: attributes "itemheight" (default 20), "cursel" (default -1,
// applied after the items), "clritembg", "clritemhoverbg", "clritemselbg",
// "clritemtext", "clritemseltext", "itemskin" (a skin per row, states
// normal, hover, selected), "itemtextmargin" (l,t,r,b inside a row,
// default 4,0,4,0), "bhottrack" (the hot row is highlighted, default 1);
// children <item text="..." data="7" height="24"/> in order.
//
// Input: a left press selects the row under it and takes the focus; Up,
// Down, Home, End, PgUp and PgDn move the selection (and scroll it into
// view); the wheel and the bar scroll.
//
// Events: 16000 (DMEventLBSelChangingArgs, cancellable) and 16001
// (DMEventLBSelChangedArgs) whenever the selection changes, by the user
// or by SetCurSel. When an owner is set (DM_SetOwnerWnd: a combo box shows the list
// in its drop-down), a left release over a row also fires 10000 (the owner closes
// its drop-down), Escape and Enter go to the owner as WM_KEYDOWN, and the
// list's events are handed to the owner's DV_FireEvent instead of the
// host window.
//
// UI thread only.
class DM_EXPORT DUIListBox : public DUIScrollBase {
  DMDECLARE_CLASS_NAME(DUIScrollBase, L"listbox", DMREG_Window)
 public:
  DUIListBox();
  ~DUIListBox() override;

  DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) override;
  DMCode DV_CreateChildWnds(DMXmlNode& XmlNode) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  UINT DV_OnGetDlgCode() override;
  bool DV_IsFocusable() override;
  DMCode DV_UpdateChildLayout() override;

  // Rows. An index of -1 or past the end appends; height -1 takes
  // "itemheight". Answers the index used.
  int AddString(LPCWSTR lpszText, LPARAM lParam = 0, int nHeight = -1);
  int InsertString(int nIndex, LPCWSTR lpszText, LPARAM lParam = 0, int nHeight = -1);
  bool DeleteString(int nIndex);
  void DeleteAll();
  int GetCount() const { return static_cast<int>(m_Items.size()); }
  bool GetText(int nIndex, std::wstring& strText) const;
  std::wstring GetText(int nIndex) const;
  bool SetText(int nIndex, LPCWSTR lpszText);
  int GetTextLen(int nIndex) const;
  LPARAM GetItemData(int nIndex) const;
  bool SetItemData(int nIndex, LPARAM lParam);
  int GetItemHeight(int nIndex) const;
  bool SetItemHeight(int nIndex, int nHeight);
  int GetDefItemHeight() const { return m_nItemHeight; }
  // The first row at or after nStart (-1: from the top) whose text starts
  // with lpszText (without regard to case); -1 when none.
  int FindString(int nStart, LPCWSTR lpszText) const;

  // Selection. SetCurSel answers true when the selection changed (-1 or
  // any negative index clears it; an index past the end is refused).
  int GetCurSel() const { return m_nCurSel; }
  bool SetCurSel(int nIndex);
  int GetHotItem() const { return m_nHotItem; }

  // Scrolling and geometry (host coordinates).
  void EnsureVisible(int nIndex);
  int GetTopIndex();
  bool SetTopIndex(int nIndex);
  bool GetItemRect(int nIndex, LPRECT lpRect);
  // The row at pt, -1 when none.
  int HitTest(CPoint pt);
  void RedrawItem(int nIndex);

 protected:
  struct Item {
    std::wstring text;
    LPARAM data = 0;
    int height = 20;
  };
  // Paints one row in rc (its selected and hot looks, then the text).
  virtual void DrawItem(IDMCanvas* pCanvas, const CRect& rc, int nIndex);
  void DM_OnPaint(IDMCanvas* pCanvas);
  void UpdateRange();
  int ItemTop(int nIndex) const;
  int TotalHeight() const;
  // Selection by the user: fires the events and scrolls into view.
  void SelectByUser(int nIndex);

  std::vector<Item> m_Items;
  int m_nCurSel;
  int m_nHotItem;
  int m_nItemHeight;
  int m_nInitSel;  // "cursel" while loading
  bool m_bHotTrack;
  DMColor m_crItemBg;
  DMColor m_crItemHoverBg;
  DMColor m_crItemSelBg;
  DMColor m_crItemText;
  DMColor m_crItemSelText;
  bool m_bItemTextSet;
  bool m_bItemSelTextSet;
  CRect m_rcItemTextMargin;
  DMSmartPtrT<IDMSkin> m_pItemSkin;
  bool m_bPressed;  // the left button went down on the list
};

}  // namespace DM
