#include "KvWebEvent.h"

#include <new>

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "KvCfgMgr.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvXmlKeys.h"
#include "UrlHelper.h"

namespace {

#define KV_WEBEVT_WIDEN_(text) L##text
#define KV_WEBEVT_WIDEN(text) KV_WEBEVT_WIDEN_(text)
#define KV_WEBEVT_FILE KV_WEBEVT_WIDEN(__FILE__)

const char kEvtCommandStateChange[] = "GSEVT_TAB_COMMANDSTATECHANGE";
const char kEvtUpdateTitle[] = "GSEVT_TAB_UPDATA_TITLE";

// The browser's navigate-forward and navigate-back commands.
constexpr long kCommandForward = 1;
constexpr long kCommandBack = 2;

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// A page's address may carry a login ticket in its query: the log gets the
// address up to it.
std::wstring AddressForLog(const std::wstring& url) {
  return url.substr(0, url.find_first_of(L"?#"));
}

std::wstring PageSetting(const wchar_t* key) {
  KvMain* hall = KvMain::getSingletonPtr();
  KvMainImpl* impl = hall ? hall->GetImpl() : nullptr;
  if (impl == nullptr || !impl->m_pCfgMgr) return std::wstring();
  return impl->m_pCfgMgr->GetUrl(key);
}

}  // namespace

const wchar_t KvWebEvent::kPayCardExchangeKey[] = L"urlPayCardExchange";
const wchar_t KvWebEvent::kCardShopHomeKey[] = L"urlCardShopHome";

KvWebEvent::KvWebEvent() : m_pWeb(nullptr) { m_pJSFun.Attach(new KvJSFun()); }

KvWebEvent::~KvWebEvent() = default;

bool KvWebEvent::IsBrowserOnlyPage(const std::wstring& url) {
  // An empty setting must not turn every address-less new window into a
  // browser launch.
  for (const wchar_t* key : {kPayCardExchangeKey, kCardShopHomeKey}) {
    const std::wstring page = PageSetting(key);
    if (!page.empty() && EqualsNoCase(url, page)) return true;
  }
  return false;
}

HRESULT KvWebEvent::CommandStateChange(DM::DUIWND, long lCommand, VARIANT_BOOL bEnable) {
  if (lCommand != kCommandForward && lCommand != kCommandBack) return S_OK;
  Bundle data;
  data.putInt(XML_COMMAND, static_cast<int>(lCommand));
  data.putInt(XML_ENABLE, bEnable != 0 ? 1 : 0);
  EventGlobal::fireEvent(kEvtCommandStateChange, data);
  return S_OK;
}

HRESULT KvWebEvent::DocumentComplete(DM::DUIWND, IDispatch*, LPCWSTR pszUrl) {
  if (m_pWeb == nullptr) return E_FAIL;
  const std::wstring url = pszUrl ? pszUrl : L"";
  if (url.empty() || EqualsNoCase(url, L"about:blank")) return E_FAIL;
  DM::DMLogDispatch::LogW(2, L"KvWebEvent::DocumentComplete", KV_WEBEVT_FILE, __LINE__,
                          L"%s load complete", AddressForLog(url).c_str());
  return S_OK;
}

HRESULT KvWebEvent::NewWindow3(DM::DUIWND, IDispatch**, VARIANT_BOOL* pbCancel, DWORD, LPCWSTR,
                               LPCWSTR pszUrl) {
  const std::wstring url = pszUrl ? pszUrl : L"";
  if (!IsBrowserOnlyPage(url)) return S_OK;
  if (pbCancel != nullptr) *pbCancel = VARIANT_TRUE;
  // Both pages take payment details, which the user's own browser shows
  // with its address bar and certificate.
  UrlHelper::OpenUrlByBrowser(url, false);
  return S_OK;
}

HRESULT KvWebEvent::TitleChange(DM::DUIWND, LPCWSTR pszTitle) {
  const std::wstring title = pszTitle ? pszTitle : L"";
  if (!UrlHelper::IsPageTitleValid(title)) return S_OK;
  Bundle data;
  data.putStringW(XML_TITLE, title);
  EventGlobal::fireEvent(kEvtUpdateTitle, data);
  return S_OK;
}

HRESULT KvWebEvent::GetIDsOfNames(DM::DUIWND, REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                                  DISPID* rgDispId) {
  HRESULT hr = DISP_E_UNKNOWNNAME;
  if (m_pWeb == nullptr || rgszNames == nullptr || rgDispId == nullptr) return hr;
  for (UINT i = 0; i < cNames; ++i) {
    if (rgszNames[i] == nullptr) continue;
    DISPID id = FindJSFunId(rgszNames[i]);
    if (id == 0) continue;  // the caller's value stays in the slot
    rgDispId[i] = id;
    hr = S_OK;
  }
  return hr;
}

bool KvWebEvent::BeginOwnCall(WORD wFlags, VARIANT* pVarResult) {
  if ((wFlags & DISPATCH_PROPERTYGET) != 0 && pVarResult != nullptr) {
    VariantInit(pVarResult);
    pVarResult->vt = VT_BOOL;
    pVarResult->boolVal = VARIANT_TRUE;
  }
  return (wFlags & DISPATCH_METHOD) != 0;
}

std::vector<std::wstring> KvWebEvent::PageArgs(const DISPPARAMS* pDispParams) {
  std::vector<std::wstring> args;
  if (pDispParams == nullptr || pDispParams->cArgs == 0) return args;
  if (pDispParams->rgvarg == nullptr) {
    DMLOG(3, L"[jsfun] a call has %u arguments but no argument block", pDispParams->cArgs);
    return args;
  }
  // The block holds the page's arguments last first.
  args.reserve(pDispParams->cArgs);
  for (UINT i = pDispParams->cArgs; i-- > 0;) {
    const VARIANT& v = pDispParams->rgvarg[i];
    if (v.vt == VT_BSTR && v.bstrVal != nullptr) {
      args.emplace_back(v.bstrVal, SysStringLen(v.bstrVal));
    } else {
      args.emplace_back();
    }
  }
  return args;
}

HRESULT KvWebEvent::Invoke(DM::DUIWND, DISPID dispIdMember, REFIID, LCID, WORD wFlags,
                           DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO*, UINT*) {
  if (m_pWeb == nullptr) return DISP_E_MEMBERNOTFOUND;
  // A page that reads a function as a property learns that it exists: the
  // answer of pages written for this bridge is a VT_BOOL of 1.
  if ((wFlags & DISPATCH_PROPERTYGET) != 0 && pVarResult != nullptr) {
    VariantInit(pVarResult);
    pVarResult->vt = VT_BOOL;
    pVarResult->boolVal = 1;
  }
  if ((wFlags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;

  try {
    const std::vector<std::wstring> args = PageArgs(pDispParams);

    const JSFunEntry* entry = FindJSFunEntry(dispIdMember);
    if (entry == nullptr) return DISP_E_MEMBERNOTFOUND;
    std::wstring result;
    HRESULT hr = (m_pJSFun.get()->*(entry->fun))(m_pWeb, dispIdMember, args, result);

    if (pVarResult != nullptr) {
      VariantClear(pVarResult);
      BSTR text = SysAllocStringLen(result.data(), static_cast<UINT>(result.size()));
      if (text == nullptr) return E_OUTOFMEMORY;
      pVarResult->vt = VT_BSTR;
      pVarResult->bstrVal = text;
    }
    return hr;
  } catch (const std::bad_alloc&) {
    DMLOG(4, L"[jsfun] call %ld ran out of memory", dispIdMember);
    return E_OUTOFMEMORY;
  } catch (...) {
    DMLOG(4, L"[jsfun] call %ld failed", dispIdMember);
    return E_FAIL;
  }
}
