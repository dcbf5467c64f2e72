/*
 * Loads a local page into a web control and passes calls both ways between the panel and the
 * page's script. Setting "localurl" opens the page and registers the panel as its sink, and
 * DocumentComplete then hands the stored picture path to the script. In the other direction
 * GetIDsOfNames maps the script's function name to an id, which Invoke turns into a command event.
 * The setters only store a path, so it has to be set before the page completes.
 */
#include "RBExpandIE.h"

#include "DMEventMgr.h"
#include "DebugHelper.h"
#include "KvString.h"
#include "QnPath.h"

RBExpandIE::RBExpandIE() = default;

RBExpandIE::~RBExpandIE() {
  // The control must not call a sink that is going.
  DUIIE::SetEvtHandler(nullptr);
}

DM::DMCode RBExpandIE::SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) {
  if (pszAttribute == nullptr || _wcsicmp(pszAttribute, L"localurl") != 0) {
    return DUIIE::SetAttribute(pszAttribute, pszValue, bLoadXml);
  }
  const std::wstring page =
      KVBASE::QnPath::getTzGameResPathEx(L"layout\\xml\\") + std::wstring(pszValue ? pszValue : L"");
  OpenUrl(page.c_str());
  DUIIE::SetEvtHandler(this);
  KvWebEvent::SetWebCtrl(this);
  return DM::DM_ECODE_OK;
}

BOOL RBExpandIE::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  return DUIIE::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

HRESULT RBExpandIE::DocumentComplete(DM::DUIWND, IDispatch*, LPCWSTR) {
  DebugHelper::FmtDebugOut(L"[tzgame5]%s", L"RBExpandIE::DocumentComplete");
  const wchar_t* function = nullptr;
  const std::wstring* path = nullptr;
  if (!m_strPngSrc.empty()) {
    function = L"UpdatePngSrc";
    path = &m_strPngSrc;
  } else if (!m_strSwfSrc.empty()) {
    function = L"UpdateSwfSrc";
    path = &m_strSwfSrc;
  }
  if (function != nullptr) {
    // The array holds a bare pointer into the member string, which must stay unchanged during the
    // script call.
    DM::CArray<LPCWSTR> args;
    args.Add(path->c_str());
    ExecuteScriptFuntion(function, args);
  }
  return S_OK;
}

HRESULT RBExpandIE::GetIDsOfNames(DM::DUIWND hWnd, REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                  DISPID* rgDispId) {
  if (rgszNames == nullptr || rgDispId == nullptr || cNames == 0) return E_FAIL;
  HRESULT result = S_OK;
  // Names are resolved one at a time, so a failed one does not stop the rest; the last failure is
  // returned.
  for (UINT i = 0; i < cNames; ++i) {
    if (rgszNames[i] != nullptr && KVBASE::CompareNoCase(rgszNames[i], L"RightBarExtendClicked") == 0) {
      rgDispId[i] = kExtendClickedId;
      continue;
    }
    const HRESULT shared = KvWebEvent::GetIDsOfNames(hWnd, riid, &rgszNames[i], 1, lcid, &rgDispId[i]);
    if (FAILED(shared)) result = shared;
  }
  return result;
}

HRESULT RBExpandIE::Invoke(DM::DUIWND hWnd, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                           DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                           UINT* puArgErr) {
  // A script call may combine method and property-get flags: 1 | 2 = 3 passes, a plain read with 2
  // does not.
  if ((wFlags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
  if (dispIdMember != kExtendClickedId) {
    return KvWebEvent::Invoke(hWnd, dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo,
                              puArgErr);
  }
  // The page's arguments are read as strings and not used.
  (void)PageArgs(pDispParams);
  DM::DMEventCmdArgs evt(this);
  DV_FireEvent(evt);
  return S_OK;
}
