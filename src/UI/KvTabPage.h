#pragma once
#include <windows.h>

#include <string>

#include "DMSmartPtrT.h"
#include "DUIWindow.h"
#include "IDMCanvas.h"
#include "IDMSkin.h"
#include "KvExport.h"

class KvTabCtrl;
class KvTabInfo;

namespace DMAttr {
// XML names of a page's attributes ("STRING_title" is "title").
class KvTabPageAttr {
 public:
  static LPCWSTR STRING_title;
  static LPCWSTR SKIN_itemskin;
  static LPCWSTR SKIN_iconskin;
  static LPCWSTR SKIN_closeskin;
  static LPCWSTR SKIN_closeskinpushed;
  static LPCWSTR SIZE_itemsize;
  static LPCWSTR INT_iconoffset;
  static LPCWSTR INT_textoffset;
};
}  // namespace DMAttr

// One item of a KvTabCtrl: at once the header the strip draws in its band
// (title, icon, close button, item skin) and the container of the item's
// content (normally one page proxy, made from the item's XML).
//
// The title is also the page's window text, which the strip's tool tip
// shows; the page does not paint that text in its content area. The
// window data "TAGS" is the tab's tag, written by the tab manager.
//
// UI thread only.
class KV_EXPORT KvTabPage : public DM::DUIWindow {
  DMDECLARE_CLASS_NAME(DM::DUIWindow, L"KvTabPage", DM::DMREG_Window)
 public:
  KvTabPage();
  ~KvTabPage() override;
  KvTabPage(const KvTabPage&) = delete;
  KvTabPage& operator=(const KvTabPage&) = delete;

  DM::DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml = false) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  // The strip that holds the page (null when none).
  void SetParant(KvTabCtrl* pTabCtrl) { m_pTabCtrl = pTabCtrl; }
  KvTabCtrl* GetParant() const { return m_pTabCtrl; }
  // The tab's record, found by the page's "TAGS" among the tab manager's
  // tabs; empty when no tab has that tag.
  DM::DMSmartPtrT<KvTabInfo> GetTabInfo();
  // The close button in the header rcItem; empty when there is none (no
  // strip, no close skin, an empty header, or a header under 80 pixels that
  // is not selected).
  CRect CalcBtnRect(CRect rcItem);
  // Draws the header into rcItem with the item state (0 normal, 1 hover,
  // 2 selected).
  void DrawItem(DM::IDMCanvas* pCanvas, const CRect& rcItem, int index, DWORD dwState);

  // ---- attribute handlers (store; repaint the strip when not loading) ----
  DM::DMCode OnItemTitle(LPCWSTR pszValue, bool bLoadXml);
  DM::DMCode OnItemSkin(LPCWSTR pszValue, bool bLoadXml);
  DM::DMCode OnItemIconSkin(LPCWSTR pszValue, bool bLoadXml);
  DM::DMCode OnItemCloseSkin(LPCWSTR pszValue, bool bLoadXml);
  DM::DMCode OnItemCloseSkinPushed(LPCWSTR pszValue, bool bLoadXml);
  DM::DMCode OnItemSize(LPCWSTR pszValue, bool bLoadXml);

  // ---- fields the strip reads ---------------------------------------------
  const std::wstring& GetTitle() const { return m_strTitle; }
  void SetTitle(const std::wstring& title) { m_strTitle = title; }
  // -1, -1: the strip's item size.
  CSize GetItemSize() const { return m_szItem; }
  DM::IDMSkin* GetCloseSkin() const { return m_pCloseSkin.get(); }
  int GetIconOffset() const { return m_nIconOffset; }
  int GetTextOffset() const { return m_nTextOffset; }
  int GetTipDelay() const { return m_iTipDelay; }
  int GetTipSpan() const { return m_iTipSpan; }

 private:
  void RepaintStrip(bool bLoadXml);

  std::wstring m_strTitle;
  DM::DMSmartPtrT<DM::IDMSkin> m_pItemSkin;
  DM::DMSmartPtrT<DM::IDMSkin> m_pIconSkin;
  DM::DMSmartPtrT<DM::IDMSkin> m_pCloseSkin;
  DM::DMSmartPtrT<DM::IDMSkin> m_pCloseSkinPushed;
  CSize m_szItem;
  KvTabCtrl* m_pTabCtrl;
  int m_nIconOffset;
  int m_nTextOffset;
};
