#include "AdWnd.h"

#include "DMLogDispatch.h"
#include "DUIIE.h"
#include "ExitPopWndMgr.h"
#include "KvCfgMgr.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"

AdWnd::AdWnd() = default;

AdWnd::~AdWnd() { ReleasePage(); }

void AdWnd::ReleasePage() {
  // The page must not call into a sink that is going.
  if (m_pIE) m_pIE->SetEvtHandler(nullptr);
  SetWebCtrl(nullptr);
  m_pIE = nullptr;
}

void AdWnd::OnDestroy() {
  ReleasePage();
  SetMsgHandled(FALSE);
}

bool AdWnd::Create() {
  if (IsWindow()) return true;
  if (DM_CreateWindow(L"closeremind", 0, 0, 0, 0, nullptr) == nullptr) {
    DMLOG(4, L"[exitpop] the exit reminder window could not be made");
    return false;
  }
  ModifyStyleEx(0, WS_EX_TOOLWINDOW);
  KvMainImpl* impl = KvMain::CurrentImpl();
  const std::wstring url =
      impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(L"urlHallRemind") : std::wstring();
  m_pIE = FindChildByNameT<DM::DUIIE>(L"ie");
  if (m_pIE == nullptr) {
    DMLOG(4, L"[exitpop] the layout \"closeremind\" has no page control \"ie\"");
    return true;
  }
  if (url.empty()) DMLOG(3, L"[exitpop] no address for \"urlHallRemind\"");
  m_pIE->OpenUrl(url.c_str());
  m_pIE->SetEvtHandler(this);
  SetWebCtrl(m_pIE);
  return true;
}

HRESULT AdWnd::GetIDsOfNames(DM::DUIWND hWnd, REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                             LCID lcid, DISPID* rgDispId) {
  if (rgszNames == nullptr || rgDispId == nullptr || cNames == 0) return E_FAIL;
  if (rgszNames[0] != nullptr && KVBASE::CompareNoCase(rgszNames[0], L"CloseExitRemind") == 0) {
    rgDispId[0] = kCloseExitRemindId;
    return S_OK;
  }
  return KvWebEvent::GetIDsOfNames(hWnd, riid, rgszNames, cNames, lcid, rgDispId);
}

HRESULT AdWnd::Invoke(DM::DUIWND hWnd, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                      DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                      UINT* puArgErr) {
  if (!BeginOwnCall(wFlags, pVarResult)) return DISP_E_MEMBERNOTFOUND;
  if (dispIdMember == kCloseExitRemindId) {
    KvMainImpl* impl = KvMain::CurrentImpl();
    if (impl && impl->m_pExitPopWndMgr) impl->m_pExitPopWndMgr->ExitHall();
    return S_OK;
  }
  return KvWebEvent::Invoke(hWnd, dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult,
                            pExcepInfo, puArgErr);
}
