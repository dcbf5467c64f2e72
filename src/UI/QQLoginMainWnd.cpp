/*
 * Makes the dialog the event handler of its embedded web page and answers the script calls that
 * page makes. A call has its name turned into an id by GetIDsOfNames and then arrives in Invoke,
 * which restores the argument order and asks FromOwnPage. Only after that check does
 * OnQQLoginFinish fire the login result and end the dialog.
 */
#include "QQLoginMainWnd.h"

#include "Bundle.h"
#include "DMEventMgr.h"
#include "DMLogDispatch.h"
#include "DUIIE.h"
#include "EventGlobal.h"
#include "KvIERealWnd.h"
#include "KvString.h"
#include "KvUtils.h"
#include "UrlHelper.h"

CQQLoginMainWnd::CQQLoginMainWnd() = default;

CQQLoginMainWnd::~CQQLoginMainWnd() {
  // The stored pointer is used only while it is still the current control, because a control
  // replaced since OnInitDialog may be gone. Clearing the handler keeps the page from calling a
  // destroyed dialog.
  if (m_pBoundPage && m_pBoundPage == PageCtrl()) m_pBoundPage->SetEvtHandler(nullptr);
}

// Looks the control up on each call instead of trusting m_pBoundPage, so a replaced or missing
// control is noticed.
DM::DUIIE* CQQLoginMainWnd::PageCtrl() const {
  auto* holder = const_cast<CQQLoginMainWnd*>(this)->FindChildByNameT<KvIERealWnd>(L"qqieobj");
  if (!holder || !holder->GetRealWnd()) return nullptr;
  return holder->GetRealWnd()->GetIE();
}

BOOL CQQLoginMainWnd::OnInitDialog(HWND, LPARAM) {
  if (DM::DUIIE* page = PageCtrl()) {
    page->SetEvtHandler(this);
    m_pBoundPage = page;
  } else {
    DMLOG(2, L"[login] the QQ page has no web control");
  }
  return TRUE;
}

bool CQQLoginMainWnd::FromOwnPage() const {
  DM::DUIIE* page = PageCtrl();
  auto* holder = const_cast<CQQLoginMainWnd*>(this)->FindChildByNameT<KvIERealWnd>(L"qqieobj");
  if (page && holder && page->HasDocument() && UrlHelper::IsSameOrigin(page->GetUrl(), holder->GetUrl()))
    return true;
  // Only host and port reach the log, not the path or query: host "login" with port 443 gives
  // "login:443". Without a control or a readable address it is "(none)".
  UrlHelper::UrlParts parts;
  const std::wstring host =
      page && UrlHelper::CrackUrl(page->GetUrl(), &parts) ? parts.host + L":" + std::to_wstring(parts.port)
                                                           : std::wstring(L"(none)");
  DMLOG(2, L"[login] QQLoginFinish refused from a page on %s", TextForLog(host, 80).c_str());
  return false;
}

HRESULT CQQLoginMainWnd::GetIDsOfNames(DM::DUIWND, REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                                       DISPID* rgDispId) {
  if (!rgszNames || !rgDispId || cNames == 0) return E_INVALIDARG;
  bool last = false;
  for (UINT i = 0; i < cNames; ++i) {
    // Case does not matter here, so "qqloginfinish" gets the id 1540 as well.
    last = rgszNames[i] && KVBASE::CompareNoCase(std::wstring(rgszNames[i]), L"QQLoginFinish") == 0;
    if (last) rgDispId[i] = kDispQQLoginFinish;
  }
  return last ? S_OK : E_INVALIDARG;
}

HRESULT CQQLoginMainWnd::Invoke(DM::DUIWND, DISPID dispIdMember, REFIID, LCID, WORD wFlags,
                                DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO*, UINT*) {
  if ((wFlags & DISPATCH_PROPERTYGET) && pVarResult) {
    VariantInit(pVarResult);
    pVarResult->vt = VT_BOOL;
    pVarResult->boolVal = VARIANT_TRUE;
  }
  // A call can carry the method and the property flag together; it then goes on past this line,
  // and the empty string set at the end replaces the true from above.
  if (!(wFlags & DISPATCH_METHOD)) return S_OK;
  if (dispIdMember != kDispQQLoginFinish) return DISP_E_MEMBERNOTFOUND;
  // The arguments come last first.
  std::vector<std::wstring> args;
  const UINT count = pDispParams ? pDispParams->cArgs : 0;
  // With two arguments rgvarg[1] becomes args[0] and rgvarg[0] becomes args[1], the cookie.
  // Testing before the decrement takes effect ends the unsigned count at 0 without wrapping and
  // skips the loop when there are no arguments.
  for (UINT i = count; i-- > 0;) {
    const VARIANT& v = pDispParams->rgvarg[i];
    // An argument that is no string keeps its place as an empty one, so the positions and the
    // count still hold.
    args.push_back(v.vt == VT_BSTR && v.bstrVal ? std::wstring(v.bstrVal) : std::wstring());
  }
  if (FromOwnPage()) OnQQLoginFinish(args);
  if (pVarResult) {
    VariantClear(pVarResult);
    pVarResult->vt = VT_BSTR;
    pVarResult->bstrVal = SysAllocString(L"");
  }
  return S_OK;
}

void CQQLoginMainWnd::OnQQLoginFinish(const std::vector<std::wstring>& args) {
  Bundle result;
  // The cookie is the second argument and the first is not read, so fewer than two means no login.
  // The event is fired here too, so that listeners learn of the failure.
  if (args.size() < 2) {
    result.putInt(L"success", 0);
    EventGlobal::fireEvent("GSEVT_QQACCOUNT_LOGIN_RESULT", result);
    OnCancel();
    return;
  }
  std::wstring user_name, tzuid;
  ParseUserNameAndTzUid(args[1], user_name, tzuid);
  result.putInt(L"success", 1);
  result.putStringW(L"cookie", args[1]);
  result.putStringW(L"tzuid", tzuid);
  result.putStringW(L"passport", user_name);
  EventGlobal::fireEvent("GSEVT_QQACCOUNT_LOGIN_RESULT", result);
  OnOK();
}

DM::DMCode CQQLoginMainWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom) {
    if (KVBASE::CompareNoCase(pEvt->m_szNameFrom, L"CloseBtn") == 0) {
      OnCancel();
      return DM::DM_ECODE_OK;
    }
    if (KVBASE::CompareNoCase(pEvt->m_szNameFrom, L"RefreshBtn") == 0) {
      if (DM::DUIIE* page = PageCtrl()) page->Refresh2(3);
      return DM::DM_ECODE_OK;
    }
  }
  return DM::DMHDialog::DMHandleEvent(pEvt);
}
