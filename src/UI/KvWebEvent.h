#pragma once
#include <windows.h>
#include <oaidl.h>

#include <string>
#include <vector>

#include "DMSmartPtrT.h"
#include "IDMWebEvent.h"
#include "KvExport.h"
#include "KvJSFun.h"

namespace DM {
class DUIIE;
}

// The hall's event sink for the web controls of its pop-up windows, panels
// and dialogs. A window mixes it in next to its window base class, registers
// itself with DUIIE::SetEvtHandler and then calls SetWebCtrl with the same
// control. The sink then
// - publishes the page's back/forward state ("GSEVT_TAB_COMMANDSTATECHANGE")
//   and its title ("GSEVT_TAB_UPDATA_TITLE") on the event bus, and logs each
//   document that has loaded;
// - sends the two pay pages of the new-window rule to the user's browser
//   instead of a new window of the control;
// - serves window.external from the page-function table (KvJSFun.h): name
//   lookups give DISPIDs 768 and up, calls pass the page's arguments as
//   strings and hand the function's result text back.
// A window that answers page calls of its own handles its names and DISPIDs
// (1536 and up) first and passes the rest to GetIDsOfNames and Invoke here.
//
// Until SetWebCtrl, every lookup answers DISP_E_UNKNOWNNAME, every call
// DISP_E_MEMBERNOTFOUND and a loaded document E_FAIL. The sink never clears
// the control: the window owns it and outlives its page.
//
// The pay pages are settings of the URL table (KvCfgMgr): "urlPayCardExchange"
// (the pay site's card-exchange page) and "urlCardShopHome" (the outside card
// shop's home page). Each is compared with the whole target address,
// ignoring letter case; an empty or missing setting matches nothing.
//
// Thread rules: UI thread only (the control calls its sink there). Nothing
// is thrown to the control: every outcome is an HRESULT.
class KV_EXPORT KvWebEvent : public DM::IDMWebEvent {
 public:
  KvWebEvent();
  ~KvWebEvent() override;
  KvWebEvent(const KvWebEvent&) = delete;
  KvWebEvent& operator=(const KvWebEvent&) = delete;

  void SetWebCtrl(DM::DUIIE* pWeb) { m_pWeb = pWeb; }
  DM::DUIIE* GetWebCtrl() const { return m_pWeb; }

  HRESULT CommandStateChange(DM::DUIWND hWnd, long lCommand, VARIANT_BOOL bEnable) override;
  HRESULT DocumentComplete(DM::DUIWND hWnd, IDispatch* pDisp, LPCWSTR pszUrl) override;
  HRESULT NewWindow3(DM::DUIWND hWnd, IDispatch** ppDisp, VARIANT_BOOL* pbCancel, DWORD dwFlags,
                     LPCWSTR pszUrlContext, LPCWSTR pszUrl) override;
  HRESULT TitleChange(DM::DUIWND hWnd, LPCWSTR pszTitle) override;
  HRESULT GetIDsOfNames(DM::DUIWND hWnd, REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                        DISPID* rgDispId) override;
  HRESULT Invoke(DM::DUIWND hWnd, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                 DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                 UINT* puArgErr) override;

  // The URL-table keys of the two pay pages.
  static const wchar_t kPayCardExchangeKey[];
  static const wchar_t kCardShopHomeKey[];
  // Whether the new-window rule sends url to the browser.
  static bool IsBrowserOnlyPage(const std::wstring& url);
  // The arguments of a page's call in the page's order (the block holds
  // them last first); a non-string argument gives an empty string.
  static std::vector<std::wstring> PageArgs(const DISPPARAMS* pDispParams);
  // The start of a window's own page call: a caller that also asks for a
  // value gets the boolean true as result; false when the call is no method
  // call (the window then answers DISP_E_MEMBERNOTFOUND).
  static bool BeginOwnCall(WORD wFlags, VARIANT* pVarResult);

 protected:
  DM::DUIIE* m_pWeb;
  DM::DMSmartPtrT<KvJSFun> m_pJSFun;
};
