#pragma once
#include <windows.h>

#include <string>

#include "DUIWindow.h"
#include "DmMainDef.h"

namespace DM {

// One page of a DUITabCtrl ("tabpage"): a container whose "title" (and
// "iconskin") the tab control shows in its header.
class DM_EXPORT DUITabPage : public DUIWindow {
  DMDECLARE_CLASS_NAME(DUIWindow, L"tabpage", DMREG_Window)
 public:
  DUITabPage();
  ~DUITabPage() override;
  DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) override;
  LPCWSTR GetTitle() const { return m_strTitle.c_str(); }
  void SetTitle(LPCWSTR lpszTitle);
  IDMSkin* GetIconSkin() const { return m_pIconSkin.get(); }

 protected:
  std::wstring m_strTitle;
  DMSmartPtrT<IDMSkin> m_pIconSkin;
};

// Pages with a header strip ("tabctrl"). The <tabpage> children are the
// pages, in order; only the selected one is shown, in the area under the
// headers.
//
// Attributes: "cursel" (default 0), "tabheight" (header strip height,
// default 28; 0 hides the strip, for controls that switch pages by code),
// "tabwidth" (default 80; 0 sizes each header to its title), "tabspace"
// (gap between headers), "tabskin" (per header, states normal, hover,
// selected), "clrtab", "clrtabhover", "clrtabsel" (header backgrounds
// without a skin), "clrtabtext", "clrtabseltext".
//
// Input: a left press on a header selects its page; Left/Right move the
// selection while the control has the focus ("tabstop" 1).
//
// Events: 22000 (DMEventTabSelChangingArgs, cancellable) and 22001
// (DMEventTabSelChangedArgs) when the selection changes, by the user or by
// SetCurSel.
//
// UI thread only.
class DM_EXPORT DUITabCtrl : public DUIWindow {
  DMDECLARE_CLASS_NAME(DUIWindow, L"tabctrl", DMREG_Window)
 public:
  DUITabCtrl();
  ~DUITabCtrl() override;

  DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) override;
  DMCode DV_CreateChildWnds(DMXmlNode& XmlNode) override;
  DMCode DV_GetChildMeasureLayout(LPRECT lpRect) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  UINT DV_OnGetDlgCode() override;

  int GetItemCount();
  DUITabPage* GetItem(int nIndex);
  int GetCurSel() const { return m_nCurSel; }
  // True when the page changed (a 22000 handler may refuse).
  bool SetCurSel(int nIndex);
  // Appends (or inserts before nIndex) a page with that title; null when
  // it could not be made.
  DUITabPage* InsertItem(LPCWSTR lpszTitle, int nIndex = -1);
  bool DeleteItem(int nIndex);
  // The header's rectangle (host coordinates); false for a bad index or
  // hidden headers.
  bool GetItemRect(int nIndex, LPRECT lpRect);
  int HitTestHeader(CPoint pt);

 protected:
  void DM_OnPaint(IDMCanvas* pCanvas);
  void ShowSelected();

  int m_nCurSel;
  int m_nInitSel;
  int m_nHotItem;
  int m_nTabHeight;
  int m_nTabWidth;
  int m_nTabSpace;
  DMSmartPtrT<IDMSkin> m_pTabSkin;
  DMColor m_crTab[3];
  DMColor m_crTabText;
  DMColor m_crTabSelText;
  bool m_bTabTextSet;
  bool m_bTabSelTextSet;
  bool m_bCreated;
};

}  // namespace DM
