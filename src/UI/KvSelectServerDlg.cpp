/*
 * Runs a modal dialog around a web page and lets the page's script end it. DoModal stores the
 * address; WM_INITDIALOG opens it and registers this object as the page control's event handler,
 * so script calls reach GetIDsOfNames and Invoke. Those two answer one name themselves and pass
 * the others to KvWebEvent, but refuse everything while no web control is set. The closing call
 * only starts a timer, and the timer's message ends the dialog. OnDestroy then takes the links to
 * the page apart.
 */
#include "KvSelectServerDlg.h"

#include <cwchar>

#include "DMEventMgr.h"
#include "DMLogDispatch.h"
#include "DUIIE.h"
#include "KvIERealWnd.h"
#include "KvIEWnd.h"
#include "KvString.h"

namespace {

constexpr wchar_t kCloseWnd[] = L"closeWnd";
constexpr UINT kCloseDelayMs = 150;

}  // namespace

KvSelectServerDlg::KvSelectServerDlg() = default;
KvSelectServerDlg::~KvSelectServerDlg() {
  // Covers a dialog that goes without OnDestroy having run; after OnDestroy m_pIE is null, so
  // PageCtrl finds nothing to unhook here.
  if (DM::DUIIE* page = PageCtrl()) page->SetEvtHandler(nullptr);
  SetWebCtrl(nullptr);
}

INT_PTR KvSelectServerDlg::DoModal(HWND parent, const std::wstring& url, int width, int height) {
  // Stored first, because OnInitDialog reads it while the base call below is still running.
  m_strUrl = url;
  return DM::DMHDialog::DoModal(L"selectserverwnd", parent, false, RECT{0, 0, width, height});
}

DM::DUIIE* KvSelectServerDlg::PageCtrl() const {
  if (m_pIE == nullptr || m_pIE->GetRealWnd() == nullptr) return nullptr;
  return m_pIE->GetRealWnd()->GetIE();
}

BOOL KvSelectServerDlg::OnInitDialog(HWND, LPARAM) {
  m_pIE = FindChildByNameT<KvIERealWnd>(L"ieobj");
  if (DM::DUIIE* page = PageCtrl()) {
    page->OpenUrl(m_strUrl.c_str());
    page->SetEvtHandler(static_cast<KvWebEvent*>(this));
    SetWebCtrl(page);
  } else {
    DMLOG(3, L"[selectserver] the dialog has no page control");
  }
  return TRUE;
}

void KvSelectServerDlg::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent != kCloseTimer) {
    SetMsgHandled(FALSE);
    return;
  }
  // A window timer repeats until it is killed, so it is stopped before the dialog ends.
  KillTimer(kCloseTimer);
  EndDialog(1);
}

void KvSelectServerDlg::OnDestroy() {
  KillTimer(kCloseTimer);
  // The page must not call into a dialog that is going.
  if (DM::DUIIE* page = PageCtrl()) page->SetEvtHandler(nullptr);
  SetWebCtrl(nullptr);
  m_pIE = nullptr;
  SetMsgHandled(FALSE);
}

HRESULT KvSelectServerDlg::GetIDsOfNames(DM::DUIWND hWnd, REFIID riid, LPOLESTR* rgszNames,
                                         UINT cNames, LCID lcid, DISPID* rgDispId) {
  if (GetWebCtrl() == nullptr || rgszNames == nullptr || rgDispId == nullptr) {
    return DISP_E_UNKNOWNNAME;
  }
  bool found = false;
  // Names are looked up one at a time, so KvWebEvent gets a count of 1 and writes straight into
  // slot i.
  for (UINT i = 0; i < cNames; ++i) {
    if (rgszNames[i] == nullptr) continue;
    if (KVBASE::CompareNoCase(rgszNames[i], kCloseWnd) == 0) {
      rgDispId[i] = kCloseWndId;
      found = true;
    } else if (SUCCEEDED(KvWebEvent::GetIDsOfNames(hWnd, riid, &rgszNames[i], 1, lcid,
                                                     &rgDispId[i]))) {
      found = true;
    }
  }
  return found ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT KvSelectServerDlg::Invoke(DM::DUIWND hWnd, DISPID dispIdMember, REFIID riid, LCID lcid,
                                  WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                  EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  if (GetWebCtrl() == nullptr) return DISP_E_MEMBERNOTFOUND;
  if (dispIdMember != kCloseWndId) {
    return KvWebEvent::Invoke(hWnd, dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult,
                              pExcepInfo, puArgErr);
  }
  // The flags can come combined: with 3 (method 1 plus property get 2) the result is filled here
  // and the timer below still starts. A second call within the delay restarts the same timer
  // instead of adding another.
  if ((wFlags & DISPATCH_PROPERTYGET) != 0 && pVarResult != nullptr) {
    VariantInit(pVarResult);
    pVarResult->vt = VT_BOOL;
    pVarResult->boolVal = 1;
  }
  if ((wFlags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
  // Ended from a timer: the page's call returns before its window goes.
  SetTimer(kCloseTimer, kCloseDelayMs);
  return S_OK;
}

DM::DMCode KvSelectServerDlg::DMHandleEvent(DM::DMEventArgs* pEvt) {
  // The frame's own close button: a page that failed to load can't call
  // "closeWnd", and the dialog is modal over the whole hall.
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom &&
      wcscmp(pEvt->m_szNameFrom, L"closebutton") == 0) {
    EndDialog(0);
    return DM::DM_ECODE_OK;
  }
  return DM::DMHDialog::DMHandleEvent(pEvt);
}

// Escape and WM_CLOSE end the dialog as its close button does.
void KvSelectServerDlg::OnCancel() { EndDialog(0); }
