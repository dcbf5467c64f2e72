#pragma once
#include <windows.h>

#include <string>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "DUIIE.h"
#include "IDMMessageFilter.h"
#include "KvExport.h"

// The real window of an embedded web page: a small window built from the
// layout "dui_ie" whose web control "ieobj" shows the page of the address
// its placeholder (KvIERealWnd) hands it. The placeholder creates it, sends
// it WM_INITDIALOG and keeps it over the placeholder's rectangle.
//
// Every load adds the current time (whole seconds since 1970) as the last
// query parameter, so the page is never served from a cache. While the
// window is active it swallows Alt+F4: such a page is part of another
// window and must not close on its own.
//
// UI thread only (the thread that created the window).
class KV_EXPORT KvIEWnd : public DM::DMHWnd, public DM::IDMMessageFilter {
 public:
  // Posted to the owner on every activation change: wParam the activation
  // state (WA_INACTIVE, WA_ACTIVE, WA_CLICKACTIVE), lParam the other window.
  static constexpr UINT kMsgActivateNotify = 0x410;

  KvIEWnd();
  ~KvIEWnd() override;
  KvIEWnd(const KvIEWnd&) = delete;
  KvIEWnd& operator=(const KvIEWnd&) = delete;

  BEGIN_MSG_MAP_EX(KvIEWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_ACTIVATE(OnActivate)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

  // The address WM_INITDIALOG opens (empty: no page).
  void SetUrl(const std::wstring& url) { m_strUrl = url; }
  const std::wstring& GetUrl() const { return m_strUrl; }

  // The web control "ieobj"; null before WM_INITDIALOG and when the layout
  // has none. Owners bind their event sink to it and drive the page.
  DM::DUIIE* GetIE() const { return m_pIE; }

  // The address that is loaded for url at the given time: url with the
  // seconds as its last query parameter, joined with "?" when url has no
  // query and with "&" when it has one (nothing when the query already
  // ends in "?" or "&"); a fragment ("#...") stays at the end.
  static std::wstring BuildLoadAddress(const std::wstring& url, long long seconds);

  // IDMMessageFilter: Alt+F4 while this window is the active one.
  BOOL PreTranslateMessage(MSG* pMsg) override;

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  void OnActivate(UINT nState, BOOL bMinimized, HWND wndOther);
  void OnDestroy();

 private:
  DM::DUIIE* m_pIE = nullptr;
  std::wstring m_strUrl;
  bool m_bFilterAdded = false;
};
