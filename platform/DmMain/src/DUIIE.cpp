/*
 * Fetches a web page and shows its title and a shortened plain text as a scrollable control.
 * Navigate starts a load and OnLoaded ends it, settling state and history before it reports to the
 * host's event handler. Calls run both ways: statements in marked script blocks reach the handler
 * through InvokeExternal, while ExecuteScriptFuntion records the host's calls and gives them to a
 * script handler. Callbacks may swap the event handler or release the control, so m_pEvtHandler is
 * tested again between events and the longer methods hold a reference to the control.
 */
#include "DUIIE.h"

#include <oleauto.h>

#include <cwctype>

#include "DMBuiltinReg.h"
#include "DMCtrlUtil.h"
#include "DMWebLoader.h"
#include "DMWebPage.h"
#include "HttpReq.h"
#include "KvString.h"
#include "Log.h"

namespace DM {
namespace {

// The browser's transport error codes (urlmon's INET_E_*), as
// NavigateError reports them when there is no HTTP status.
constexpr long kInetInvalidUrl = static_cast<long>(0x800C0002L);
constexpr long kInetCannotConnect = static_cast<long>(0x800C0004L);
constexpr long kInetResourceNotFound = static_cast<long>(0x800C0005L);
constexpr long kInetDownloadFailure = static_cast<long>(0x800C0008L);
constexpr long kInetTimeout = static_cast<long>(0x800C000BL);
constexpr long kCscNavigateForward = 1;
constexpr long kCscNavigateBack = 2;
// The page text the control shows is cut here; it is a preview, not a
// renderer.
constexpr size_t kMaxShownText = 4000;
// UpdateContentRange and DM_OnPaint must both use this value, or the scroll range no longer
// matches the drawn text.
constexpr int kPadding = 8;
// Both lists keep their last entries only: a control may live for the
// whole session, with the hall calling its page's functions all along.
constexpr size_t kMaxScriptCalls = 50;
constexpr size_t kMaxHistory = 50;

const wchar_t kLoadingText[] = L"正在打开网页…";
const wchar_t kFailedText[] = L"无法显示此网页";

// An HTTP status of 400 or more is passed on as it is, so 503 stays 503. Otherwise the loader's
// error is mapped to an INET_E_* code, with a general download failure for errors that have no
// case here.
long TransportErrorCode(const DMWebLoadResult& r) {
  if (r.status >= 400) return r.status;
  switch (r.error) {
    case HTTPREQ_ERR_BAD_URL:
      return kInetInvalidUrl;
    case HTTPREQ_ERR_CONNECT:
      return kInetCannotConnect;
    case HTTPREQ_ERR_TIMEOUT:
      return kInetTimeout;
    default:
      break;
  }
  if (r.status == 404) return kInetResourceNotFound;
  return kInetDownloadFailure;
}

// Booleans are handled before the OLE conversion, which would turn them into "-1" or "0". Empty,
// null and unconvertible values give an empty string. SysStringLen keeps zeros inside a BSTR.
std::wstring VariantText(const VARIANT& v) {
  if (v.vt == VT_BSTR) return v.bstrVal ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal)) : L"";
  if (v.vt == VT_BOOL) return v.boolVal ? L"true" : L"false";
  if (v.vt == VT_EMPTY || v.vt == VT_NULL) return L"";
  VARIANT copy;
  VariantInit(&copy);
  std::wstring out;
  if (SUCCEEDED(VariantChangeType(&copy, const_cast<VARIANT*>(&v), 0, VT_BSTR)) && copy.bstrVal)
    out.assign(copy.bstrVal, SysStringLen(copy.bstrVal));
  VariantClear(&copy);
  return out;
}

// One statement of a page's external calls: name and arguments.
struct PageCall {
  std::wstring name;
  // A VARIANT does not free its contents when the vector goes, so a filled PageCall must go
  // through FreeCall, also after a failed parse.
  std::vector<VARIANT> args;
};

void FreeCall(PageCall& c) {
  for (VARIANT& v : c.args) VariantClear(&v);
  c.args.clear();
}

// Reads one call such as window.external.Open("a", 3, true) and succeeds when nothing is left
// over. The prefix is optional. Arguments are quoted strings, true, false, null or whole numbers
// of 32 bits; expressions are refused. On false, out may already hold arguments that the caller
// has to free.
bool ParseStatement(const std::wstring& s, PageCall& out) {
  size_t i = 0;
  auto skip = [&] {
    while (i < s.size() && std::iswspace(s[i])) ++i;
  };
  skip();
  const std::wstring prefix = L"window.external.";
  if (s.compare(i, prefix.size(), prefix) == 0) i += prefix.size();
  size_t nameStart = i;
  while (i < s.size() && (std::iswalnum(s[i]) || s[i] == L'_')) ++i;
  out.name = s.substr(nameStart, i - nameStart);
  if (out.name.empty()) return false;
  skip();
  if (i >= s.size() || s[i] != L'(') return false;
  ++i;
  skip();
  while (i < s.size() && s[i] != L')') {
    VARIANT v;
    VariantInit(&v);
    if (s[i] == L'"' || s[i] == L'\'') {
      wchar_t q = s[i++];
      std::wstring text;
      while (i < s.size() && s[i] != q) {
        // The backslash and the next character are taken together, so an escaped quote does not
        // end the string; n and t become newline and tab.
        if (s[i] == L'\\' && i + 1 < s.size()) {
          ++i;
          text.push_back(s[i] == L'n' ? L'\n' : (s[i] == L't' ? L'\t' : s[i]));
        } else {
          text.push_back(s[i]);
        }
        ++i;
      }
      if (i >= s.size()) return false;
      ++i;
      v.vt = VT_BSTR;
      v.bstrVal = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
    } else if (s.compare(i, 4, L"true") == 0 || s.compare(i, 5, L"false") == 0) {
      bool t = s[i] == L't';
      i += t ? 4 : 5;
      v.vt = VT_BOOL;
      v.boolVal = t ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (s.compare(i, 4, L"null") == 0) {
      i += 4;
      v.vt = VT_NULL;
    } else if (std::iswdigit(s[i]) || s[i] == L'-' || s[i] == L'+') {
      size_t start = i;
      ++i;
      while (i < s.size() && std::iswdigit(s[i])) ++i;
      // _wtoi64 stops at its limits on longer numbers, so the range check catches those too.
      // 3000000000 is refused here; 1.5 is read as 1 and then refused at the dot.
      long long n = _wtoi64(s.substr(start, i - start).c_str());
      if (n < INT_MIN || n > INT_MAX) return false;
      v.vt = VT_I4;
      v.lVal = static_cast<LONG>(n);
    } else {
      return false;
    }
    out.args.push_back(v);
    skip();
    if (i < s.size() && s[i] == L',') {
      ++i;
      skip();
    } else if (i < s.size() && s[i] != L')') {
      return false;
    }
  }
  if (i >= s.size()) return false;
  ++i;
  skip();
  return i == s.size();
}

// Splits a script block at ";" and line ends that are outside quotes.
std::vector<std::wstring> SplitStatements(const std::wstring& body) {
  std::vector<std::wstring> out;
  std::wstring cur;
  // The open quote character, or 0 outside quotes. Because of it, Log("a;b"); Close() gives two
  // statements and not three.
  wchar_t quote = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    wchar_t c = body[i];
    if (quote) {
      cur.push_back(c);
      // The backslash stays in the text, as ParseStatement resolves the escapes later.
      if (c == L'\\' && i + 1 < body.size())
        cur.push_back(body[++i]);
      else if (c == quote)
        quote = 0;
      continue;
    }
    if (c == L'"' || c == L'\'') quote = c;
    if (c == L';' || c == L'\n' || c == L'\r') {
      if (!str::Trim(cur).empty()) out.push_back(str::Trim(cur));
      cur.clear();
      continue;
    }
    cur.push_back(c);
  }
  if (!str::Trim(cur).empty()) out.push_back(str::Trim(cur));
  return out;
}

}  // namespace

DUIIE::DUIIE()
    : m_pEvtHandler(nullptr),
      m_bPendingPush(true),
      m_bLoading(false),
      m_bHasDocument(false),
      m_bFailed(false),
      m_nLastStatus(0),
      m_bScrollBar(true),
      m_nHistoryPos(-1),
      m_nContentHeight(0) {
  m_bTabStop = true;
  // The callback holds a bare pointer to this control, so the loader must not outlive it.
  m_pLoader.reset(new DMWebLoader([this](const DMWebLoadResult& r) { OnLoaded(r); }));
}

DUIIE::~DUIIE() {
  // No completion reaches a control that is going.
  m_pLoader.reset();
}

// A url from the layout is stored until OnFinished opens it; one set later opens at once, unless
// it is empty. Names other than url and bscrollbar go to the base.
DMCode DUIIE::SetAttribute(LPCWSTR name, LPCWSTR value, bool bLoadXml) {
  if (!ctl::IsOneOf(name, {L"url", L"bscrollbar"}))
    return DUIScrollBase::SetAttribute(name, value, bLoadXml);
  OnAttributeStart(name, value, bLoadXml);
  DMCode code = DM_ECODE_OK;
  if (ctl::Is(name, L"url")) {
    m_strStartUrl = ctl::Safe(value);
    if (!bLoadXml && !m_strStartUrl.empty()) OpenUrl(m_strStartUrl.c_str());
  } else {
    bool b = true;
    if (ctl::Bool(value, b))
      SetScrollBarShow(b);
    else
      code = ctl::Bad(this, name, value);
  }
  return OnAttributeFinished(name, value, bLoadXml, code);
}

DMCode DUIIE::OnFinished(DMXmlNode& XmlNode) {
  DMCode code = DUIScrollBase::OnFinished(XmlNode);
  if (!m_strStartUrl.empty()) OpenUrl(m_strStartUrl.c_str());
  return code;
}

DMCode DUIIE::SetEvtHandler(IDMWebEvent* pEventHandler) {
  m_pEvtHandler = pEventHandler;
  return DM_ECODE_OK;
}

HRESULT DUIIE::OpenUrl(LPCWSTR pszURL, int iFlags, LPCWSTR pszTargetFrameName, LPCWSTR pszHeaders,
                       LPCSTR pszPostData, int iPostDataLen) {
  (void)pszTargetFrameName;
  if (str::IsEmpty(pszURL)) {
    DMLOG(3, L"[dmweb] \"%s\": OpenUrl without an address", GetName());
    return E_INVALIDARG;
  }
  // A positive length takes exactly that many bytes, zeros included; a negative one reads up to
  // the terminating zero; 0 means no body.
  std::string post;
  if (pszPostData && iPostDataLen > 0)
    post.assign(pszPostData, static_cast<size_t>(iPostDataLen));
  else if (pszPostData && iPostDataLen < 0)
    post = pszPostData;
  return Navigate(pszURL, ctl::Safe(pszHeaders), post, iFlags, true);
}

// The common path for opening, refreshing and history moves. A veto in BeforeNavigate2 also
// returns S_OK and leaves the pending fields as they were, so S_OK does not promise a page.
// pushHistory waits in m_bPendingPush, since the history changes when the page has arrived.
HRESULT DUIIE::Navigate(const std::wstring& url, const std::wstring& headers,
                        const std::string& post, int flags, bool pushHistory) {
  // The host's callbacks may release the control; this reference keeps it alive until the method
  // returns.
  DMSmartPtrT<DUIWindow> keep(this);
  if (m_pEvtHandler) {
    VARIANT_BOOL cancel = VARIANT_FALSE;
    m_pEvtHandler->BeforeNavigate2(GetDUIWnd(), nullptr, url.c_str(), static_cast<DWORD>(flags),
                                   nullptr, post.empty() ? nullptr : post.c_str(),
                                   headers.empty() ? nullptr : headers.c_str(), &cancel);
    if (cancel != VARIANT_FALSE) return S_OK;
  }
  m_strPendingUrl = url;
  m_strPendingHeaders = headers;
  m_strPendingPost = post;
  m_bPendingPush = pushHistory;
  DMLOG(2, L"[dmweb] \"%s\" opens %s", GetName(), WebAddressForLog(url).c_str());
  if (!m_pLoader->Start(url, headers, post)) return E_FAIL;
  m_bLoading = true;
  DM_Invalidate();
  if (m_pEvtHandler) {
    m_pEvtHandler->DownloadBegin(GetDUIWnd());
    if (m_pEvtHandler) m_pEvtHandler->ProgressChange(GetDUIWnd(), 0, 100);
  }
  return S_OK;
}

// Ends a load. Text, history and scroll range are set before the first event, so a handler that
// queries the control finds the new page. A failed load sends NavigateError and DownloadComplete
// and leaves the history alone.
void DUIIE::OnLoaded(const DMWebLoadResult& r) {
  DMSmartPtrT<DUIWindow> keep(this);
  m_bLoading = false;
  m_nLastStatus = r.status;
  m_strUrl = r.url;
  bool ok = r.ok && r.status < 400;
  if (!ok) {
    DMLOG(3, L"[dmweb] \"%s\": %s could not be loaded (status %d, error %d)", GetName(),
          WebAddressForLog(r.url).c_str(), r.status, r.error);
    m_bFailed = true;
    m_bHasDocument = false;
    m_strTitle.clear();
    m_strText.clear();
    UpdateContentRange();
    DM_Invalidate();
    if (m_pEvtHandler) {
      VARIANT_BOOL cancel = VARIANT_FALSE;
      m_pEvtHandler->NavigateError(GetDUIWnd(), nullptr, r.url.c_str(), nullptr,
                                   TransportErrorCode(r), &cancel);
    }
    if (m_pEvtHandler) m_pEvtHandler->DownloadComplete(GetDUIWnd());
    return;
  }
  m_bFailed = false;
  m_bHasDocument = true;
  std::wstring html = webpage::DecodeBody(r.body, r.contentType);
  m_strTitle = webpage::ExtractTitle(html);
  m_strText = webpage::ExtractText(html, kMaxShownText);
  // Refresh and history moves skip this. A new page cuts off the forward entries: with A, B, C and
  // position 0, loading D leaves A, D and position 1. Loading the last address again adds no
  // entry, and beyond kMaxHistory the oldest one goes.
  if (m_bPendingPush) {
    if (m_nHistoryPos + 1 < static_cast<int>(m_History.size()))
      m_History.resize(static_cast<size_t>(m_nHistoryPos + 1));
    if (m_History.empty() || m_History.back() != r.url) m_History.push_back(r.url);
    if (m_History.size() > kMaxHistory) m_History.erase(m_History.begin());
    m_nHistoryPos = static_cast<int>(m_History.size()) - 1;
  }
  SetScrollPos(true, 0, false);
  UpdateContentRange();
  DM_Invalidate();
  DUIWND h = GetDUIWnd();
  if (m_pEvtHandler) m_pEvtHandler->NavigateComplete2(h, nullptr, r.url.c_str());
  if (m_pEvtHandler)
    m_pEvtHandler->TitleChange(h, m_strTitle.empty() ? r.url.c_str() : m_strTitle.c_str());
  FireCommandStates();
  if (m_pEvtHandler) m_pEvtHandler->ProgressChange(h, -1, 100);
  if (m_pEvtHandler) m_pEvtHandler->DownloadComplete(h);
  if (m_pEvtHandler) m_pEvtHandler->DocumentComplete(h, nullptr, r.url.c_str());
  // A handler may have started another load or gone; only the page that
  // is still current runs its calls.
  if (!m_bLoading && m_strUrl == r.url && DUIWindow::FromDUIWnd(h)) RunPageExternalCalls(html);
}

void DUIIE::FireCommandStates() {
  if (m_pEvtHandler)
    m_pEvtHandler->CommandStateChange(GetDUIWnd(), kCscNavigateBack,
                                      CanGoBack() ? VARIANT_TRUE : VARIANT_FALSE);
  if (m_pEvtHandler)
    m_pEvtHandler->CommandStateChange(GetDUIWnd(), kCscNavigateForward,
                                      CanGoForward() ? VARIANT_TRUE : VARIANT_FALSE);
}

// Runs the calls in script blocks whose tag contains text/x-dm-external and passes over other
// scripts. Tags are found in the lower-case copy, but bodies are cut from html, so names and
// strings keep their case. An unreadable statement is skipped and the next ones still run.
void DUIIE::RunPageExternalCalls(const std::wstring& html) {
  std::wstring low = html;
  KVBASE::ToLower(low);  // one unit for one: positions in low are positions in html
  size_t at = 0;
  while ((at = low.find(L"<script", at)) != std::wstring::npos) {
    size_t gt = low.find(L'>', at);
    if (gt == std::wstring::npos) break;
    std::wstring tag = low.substr(at, gt - at);
    size_t end = low.find(L"</script", gt);
    // An unclosed block reaches to the end of the page. Moving at before the type test takes the
    // search past skipped blocks too.
    if (end == std::wstring::npos) end = low.size();
    at = end;
    if (tag.find(L"text/x-dm-external") == std::wstring::npos) continue;
    std::wstring body = html.substr(gt + 1, end - gt - 1);
    for (const std::wstring& st : SplitStatements(body)) {
      PageCall call;
      if (!ParseStatement(st, call)) {
        DMLOG(3, L"[dmweb] \"%s\": a page call could not be read; skipped", GetName());
        FreeCall(call);
        continue;
      }
      VARIANT result;
      VariantInit(&result);
      InvokeExternal(call.name.c_str(), DISPATCH_METHOD | DISPATCH_PROPERTYGET, call.args, &result);
      VariantClear(&result);
      FreeCall(call);
    }
  }
}

HRESULT DUIIE::Refresh() { return Refresh2(0); }

// Repeats the last headers and post body without a new history entry. The pending address serves
// when no load has finished yet. nLevel has no effect.
HRESULT DUIIE::Refresh2(int nLevel) {
  (void)nLevel;
  std::wstring url = !m_strUrl.empty() ? m_strUrl : m_strPendingUrl;
  if (url.empty()) return E_FAIL;
  return Navigate(url, m_strPendingHeaders, m_strPendingPost, 0, false);
}

// The page already shown stays. DownloadComplete is sent from here to close the DownloadBegin that
// Navigate sent.
HRESULT DUIIE::Stop() {
  if (!m_bLoading) return S_OK;
  m_pLoader->Cancel();
  m_bLoading = false;
  DM_Invalidate();
  if (m_pEvtHandler) m_pEvtHandler->DownloadComplete(GetDUIWnd());
  return S_OK;
}

// Nothing is pushed, so OnLoaded keeps the list whole and GoForward can return. With A, B, C and
// position 2, this opens B at position 1.
HRESULT DUIIE::GoBack() {
  if (!CanGoBack()) return E_FAIL;
  --m_nHistoryPos;
  return Navigate(m_History[static_cast<size_t>(m_nHistoryPos)], L"", "", 0, false);
}

HRESULT DUIIE::GoForward() {
  if (!CanGoForward()) return E_FAIL;
  ++m_nHistoryPos;
  return Navigate(m_History[static_cast<size_t>(m_nHistoryPos)], L"", "", 0, false);
}

HRESULT DUIIE::ExecuteScript(LPCWSTR strScript) {
  // A text is a call without arguments whose "name" is the whole text.
  return ExecuteScriptFuntion(strScript, CArray<LPCWSTR>());
}

// No script engine runs here: the call is recorded and then given to m_ScriptHandler. Without a
// handler the answer is S_OK and an empty text. strRet is emptied first, so a failed call leaves
// no old text in it.
HRESULT DUIIE::ExecuteScriptFuntion(LPCWSTR strFun, const CArray<LPCWSTR>& vecParams, LPWSTR strRet,
                                    int nRetLen) {
  if (strRet && nRetLen > 0) strRet[0] = 0;
  if (str::IsEmpty(strFun)) return E_INVALIDARG;
  if (!m_bHasDocument) {
    DMLOG(3, L"[dmweb] \"%s\": script %s called without a page", GetName(), strFun);
    return E_FAIL;
  }
  ScriptCall call;
  call.strFunction = strFun;
  call.strUrl = m_strUrl;
  for (int i = 0; i < vecParams.GetCount(); ++i) call.vecArgs.push_back(ctl::Safe(vecParams[i]));
  if (m_ScriptCalls.size() >= kMaxScriptCalls) m_ScriptCalls.erase(m_ScriptCalls.begin());
  m_ScriptCalls.push_back(call);
  std::wstring result;
  HRESULT hr = S_OK;
  if (m_ScriptHandler) {
    // The handler may be anything the host set; nothing leaves it.
    try {
      // The handler works on the local copy, so a nested call that shifts m_ScriptCalls does not
      // move its arguments.
      hr = m_ScriptHandler(call.strFunction, call.vecArgs, result);
    } catch (...) {
      DMLOG(4, L"[dmweb] the script handler of \"%s\" threw", GetName());
      hr = E_FAIL;
    }
  }
  if (SUCCEEDED(hr) && strRet && nRetLen > 0) {
    // One place is reserved for the terminating zero: with nRetLen 5, "abcdefg" comes back as
    // "abcd".
    size_t n = result.size() < static_cast<size_t>(nRetLen - 1) ? result.size()
                                                                : static_cast<size_t>(nRetLen - 1);
    memcpy(strRet, result.c_str(), n * sizeof(wchar_t));
    strRet[n] = 0;
  }
  return hr;
}

// Looks up the name's id in the sink and invokes it. The caller keeps ownership of args, which are
// copied. pResult is initialised without being cleared, so it must own nothing on entry, and the
// caller clears it afterwards.
HRESULT DUIIE::InvokeExternal(LPCWSTR lpszName, WORD wFlags, const std::vector<VARIANT>& args,
                              VARIANT* pResult) {
  if (pResult) VariantInit(pResult);
  if (str::IsEmpty(lpszName)) return E_INVALIDARG;
  // GetIDsOfNames runs host code that may replace the handler. The first pointer is kept so that
  // the id is not used on a different sink.
  IDMWebEvent* sink = m_pEvtHandler;
  if (sink == nullptr) return E_FAIL;
  DMSmartPtrT<DUIWindow> keep(this);
  LPOLESTR names[1] = {const_cast<LPOLESTR>(lpszName)};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = sink->GetIDsOfNames(GetDUIWnd(), IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  // DISPPARAMS hold the arguments last first.
  std::vector<VARIANT> rev(args.size());
  // For f(1, 2, 3) this gives 3, 2, 1.
  for (size_t i = 0; i < args.size(); ++i) {
    VariantInit(&rev[i]);
    VariantCopy(&rev[i], const_cast<VARIANT*>(&args[args.size() - 1 - i]));
  }
  DISPPARAMS dp = {};
  dp.rgvarg = rev.empty() ? nullptr : rev.data();
  dp.cArgs = static_cast<UINT>(rev.size());
  EXCEPINFO excep = {};
  UINT argErr = 0;
  if (m_pEvtHandler == sink) {
    hr = sink->Invoke(GetDUIWnd(), id, IID_NULL, LOCALE_USER_DEFAULT, wFlags, &dp, pResult, &excep,
                      &argErr);
  } else {
    hr = E_FAIL;  // the lookup changed the sink
  }
  for (VARIANT& v : rev) VariantClear(&v);
  // Invoke leaves the EXCEPINFO strings to its caller to free.
  if (excep.bstrSource) SysFreeString(excep.bstrSource);
  if (excep.bstrDescription) SysFreeString(excep.bstrDescription);
  if (excep.bstrHelpFile) SysFreeString(excep.bstrHelpFile);
  return hr;
}

// Arguments travel as BSTRs, so "42" arrives as text and not as a number. The result is turned
// into text as well, and stays empty if the call set none.
HRESULT DUIIE::CallExternal(LPCWSTR lpszName, const std::vector<std::wstring>& args,
                            std::wstring* pResult) {
  std::vector<VARIANT> vars(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    VariantInit(&vars[i]);
    vars[i].vt = VT_BSTR;
    vars[i].bstrVal = SysAllocStringLen(args[i].c_str(), static_cast<UINT>(args[i].size()));
  }
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = InvokeExternal(lpszName, DISPATCH_METHOD | DISPATCH_PROPERTYGET, vars, &result);
  if (pResult) *pResult = VariantText(result);
  VariantClear(&result);
  for (VARIANT& v : vars) VariantClear(&v);
  return hr;
}

// The host window takes the system focus first, since keys go to that window before they can reach
// a control inside it.
HRESULT DUIIE::SetWebFocus() {
  HWND host = GetContainerHWnd();
  if (host && ::GetFocus() != host) ::SetFocus(host);
  return DV_SetFocusWnd() == DM_ECODE_OK ? S_OK : E_FAIL;
}

HRESULT DUIIE::SetScrollBarShow(bool bShow) {
  m_bScrollBar = bShow;
  m_bVertAllowed = bShow;
  m_bHorzAllowed = false;
  UpdateContentRange();
  DM_Invalidate();
  return S_OK;
}

void DUIIE::SetLoadTimeoutForTesting(int ms) { m_pLoader->SetTimeoutForTesting(ms); }

bool DUIIE::DV_IsFocusable() { return m_bTabStopSet ? m_bTabStop : true; }

UINT DUIIE::DV_OnGetDlgCode() { return DMDLGC_WANTARROWS; }

DMCode DUIIE::DV_UpdateChildLayout() {
  DMCode code = DUIScrollBase::DV_UpdateChildLayout();
  UpdateContentRange();
  return code;
}

// Measures title and text, wrapped to the view's width, and sets the scroll range. It has to run
// after changes of text, size or scroll bar. A title 20 high and a text 100 high give 16 + 28 +
// 108 = 152. Without a usable view the old range stays.
void DUIIE::UpdateContentRange() {
  CRect view;
  GetViewRect(&view);
  if (view.left == POS_INIT || view.IsRectEmpty()) return;
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return;
  HGDIOBJ old = SelectObject(dc, m_Style.hFont ? m_Style.hFont : DMRender::GetFont(nullptr));
  int width = view.Width() - 2 * kPadding;
  if (width < 1) width = 1;
  int height = 2 * kPadding;
  for (const std::wstring* t : {&m_strTitle, &m_strText}) {
    if (t->empty()) continue;
    RECT rc = {0, 0, width, 0};
    DrawTextW(dc, t->c_str(), static_cast<int>(t->size()), &rc,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    height += rc.bottom + kPadding;
  }
  // The old font goes back in before the DC is deleted, as GDI requires.
  SelectObject(dc, old);
  DeleteDC(dc);
  m_nContentHeight = height;
  SetRangeSize(CSize(0, height));
}

// The loading text is for a control without a page; during a reload the old page stays visible.
// Loading is tested before failure because m_bFailed keeps its value until the next load ends.
void DUIIE::DM_OnPaint(IDMCanvas* pCanvas) {
  CRect view;
  GetViewRect(&view);
  if (view.IsRectEmpty()) return;
  if (!m_Style.bBgSet[0])
    pCanvas->FillSolidRect(view, ctl::Faded(ctl::Rgba(0xFF, 0xFF, 0xFF), GetStyleAlpha()));
  pCanvas->PushClip(view);
  SetDrawEnvironment(pCanvas);
  CRect rc = view;
  rc.DeflateRect(kPadding, kPadding);
  rc.OffsetRect(0, -GetScrollPos(true));
  BYTE alpha = GetStyleAlpha();
  UINT fmt = DT_WORDBREAK | DT_NOPREFIX | DT_LEFT | DT_TOP;
  if (m_bLoading && !m_bHasDocument) {
    pCanvas->DrawText(kLoadingText, -1, rc, fmt, alpha);
  } else if (m_bFailed) {
    std::wstring t = std::wstring(kFailedText) + L"\n" + m_strUrl;
    pCanvas->DrawText(t.c_str(), -1, rc, fmt, alpha);
  } else {
    for (const std::wstring* t : {&m_strTitle, &m_strText}) {
      if (t->empty()) continue;
      // DT_CALCRECT changes the rectangle it is given, so it gets a copy and rc stays whole for
      // the drawing.
      CRect m = rc;
      pCanvas->DrawText(t->c_str(), -1, m, fmt | DT_CALCRECT, alpha);
      pCanvas->DrawText(t->c_str(), -1, rc, fmt, alpha);
      rc.top += m.Height() + kPadding;
    }
  }
  pCanvas->PopClip();
}

BOOL DUIIE::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (OnScrollBarMessage(uMsg, wParam, lParam, lResult)) return TRUE;
  lResult = 0;
  switch (uMsg) {
    case WM_PAINT:
      DM_SendMessage(WM_ERASEBKGND, wParam);  // the background first, as the base does
      DM_OnPaint(reinterpret_cast<IDMCanvas*>(wParam));
      return TRUE;
    case WM_LBUTTONDOWN:
      SetWebFocus();
      return TRUE;
    case WM_RBUTTONUP:
      if (m_pEvtHandler) {
        POINT pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (m_pContainer) m_pContainer->OnClientToScreen(&pt);
        m_pEvtHandler->ShowContextMenu(GetDUIWnd(), 0, &pt);
      }
      return TRUE;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // The host's accelerators come before the control's own scrolling; S_OK from the handler
      // ends the key here.
      if (m_pEvtHandler) {
        MSG msg = {
            GetContainerHWnd(), uMsg, wParam, lParam, static_cast<DWORD>(GetMessageTime()), {0, 0}};
        if (m_pEvtHandler->TranslateAccelerator(GetDUIWnd(), &msg) == S_OK) return TRUE;
      }
      if (uMsg == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN)) {
        SetScrollPos(true, GetScrollPos(true) + (wParam == VK_DOWN ? 1 : -1) * GetScrollStep(),
                     true);
        return TRUE;
      }
      break;
    // Cancelling comes before OnQuit and the base, so the handler hears of the end with no load
    // still running.
    case WM_DESTROY:
      m_pLoader->Cancel();
      m_bLoading = false;
      if (m_pEvtHandler) m_pEvtHandler->OnQuit(GetDUIWnd());
      break;
    default:
      break;
  }
  return DUIScrollBase::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

DM_BUILTIN_REG(DUIIE)

}  // namespace DM
