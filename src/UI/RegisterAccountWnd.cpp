/*
 * Runs a modal window around a web page that registers an account, and turns the page's script
 * call into a login event. OnInitDialog makes the window the page's event handler and opens the
 * address. The page looks its callback up through GetIDsOfNames and calls it through Invoke, which
 * passes the arguments on. OnBindAccountCallback checks their number and the page's origin before
 * using them, then logs in directly for a guest or asks first through the second dialog. The
 * handler is taken off the page when the window is destroyed.
 */
#include "RegisterAccountWnd.h"

#include <cwchar>

#include "BindAccountDlg.h"
#include "Bundle.h"
#include "DMEventMgr.h"
#include "DMLogDispatch.h"
#include "DUIIE.h"
#include "EventGlobal.h"
#include "KvCfgMgr.h"
#include "KvContainHall.h"
#include "KvIERealWnd.h"
#include "KvIEWnd.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvUtils.h"
#include "KvWebEvent.h"
#include "LoginUserInfo.h"
#include "TzAccountLoginer.h"
#include "UrlHelper.h"

namespace {

constexpr wchar_t kRegisterUrlKey[] = L"urlRegisterAccount";
constexpr wchar_t kBindAccountCallback[] = L"BindAccountCallback";

// Empty when there is no hall instance or no configuration manager.
std::wstring RegisterPageSetting() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(kRegisterUrlKey) : std::wstring();
}

bool IsGuest() { return LoginUserInfo::GetInstance()->GetLoginType() == LoginUserInfo::kGuest; }

void FireNewAccountLogin(const std::wstring& tzuid, const std::wstring& cookie) {
  Bundle result;
  result.putInt(L"success", 1);
  result.putStringW(L"cookie", cookie);
  result.putStringW(L"tzuid", tzuid);
  result.putInt(L"newregistaccount", 1);
  EventGlobal::fireEvent("GSEVT_TZACCOUNT_LOGIN_RESULT", &result);
}

}  // namespace

RegisterAccountWnd::RegisterAccountWnd() = default;
RegisterAccountWnd::~RegisterAccountWnd() {
  if (DM::DUIIE* page = GetPage()) page->SetEvtHandler(nullptr);
}

std::wstring RegisterAccountWnd::BuildUrl() {
  // The tick count makes every opening a new address: no cached page
  // of an earlier registration comes back.
  return RegisterPageSetting() + TzAccountLoginer::GetInstance()->GetGuestGuid() + L"&" +
         std::to_wstring(static_cast<unsigned long>(GetTickCount()));
}

bool RegisterAccountWnd::IsRegisterPage(const std::wstring& url) {
  UrlHelper::UrlParts page, home;
  if (!UrlHelper::CrackUrl(url, &page) || !UrlHelper::CrackUrl(RegisterPageSetting(), &home)) {
    return false;
  }
  // Host names do not depend on case. Path and query are not compared, so a later page of the same
  // site passes too.
  return page.secure == home.secure && page.port == home.port &&
         KVBASE::CompareNoCase(page.host, home.host) == 0;
}

DM::DUIIE* RegisterAccountWnd::GetPage() const {
  if (m_pIE == nullptr || m_pIE->GetRealWnd() == nullptr) return nullptr;
  return m_pIE->GetRealWnd()->GetIE();
}

BOOL RegisterAccountWnd::OnInitDialog(HWND, LPARAM) {
  m_pIE = FindChildByNameT<KvIERealWnd>(L"ieobj");
  if (DM::DUIIE* page = GetPage()) {
    // The handler is set before the address is opened, so that a call from the loading page finds
    // it.
    page->SetEvtHandler(this);
    page->OpenUrl(BuildUrl().c_str());
  } else {
    DMLOG(3, L"[register] the registration window has no page control");
  }
  return TRUE;
}

void RegisterAccountWnd::OnDestroy() {
  // The page must not call into a window that is going.
  if (DM::DUIIE* page = GetPage()) page->SetEvtHandler(nullptr);
  // GetPage answers null from here on, so the destructor's own detaching has nothing left to do
  // after a normal close.
  m_pIE = nullptr;
  SetMsgHandled(FALSE);
}

HRESULT RegisterAccountWnd::GetIDsOfNames(DM::DUIWND, REFIID, LPOLESTR* rgszNames, UINT cNames,
                                          LCID, DISPID* rgDispId) {
  if (rgszNames == nullptr || rgDispId == nullptr || cNames == 0) return E_INVALIDARG;
  bool last = false;
  for (UINT i = 0; i < cNames; ++i) {
    last = rgszNames[i] != nullptr && KVBASE::CompareNoCase(rgszNames[i], kBindAccountCallback) == 0;
    // The script hands this id back to Invoke as dispIdMember.
    if (last) rgDispId[i] = kBindAccountCallbackId;
  }
  return last ? S_OK : E_INVALIDARG;
}

HRESULT RegisterAccountWnd::Invoke(DM::DUIWND, DISPID dispIdMember, REFIID, LCID, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO*,
                                   UINT*) {
  // The flags are a bit mask, so one call may ask for a property and a method together. It then
  // passes through both branches, and the string set at the end replaces this boolean.
  if ((wFlags & DISPATCH_PROPERTYGET) != 0 && pVarResult != nullptr) {
    VariantInit(pVarResult);
    pVarResult->vt = VT_BOOL;
    pVarResult->boolVal = 1;
  }
  if ((wFlags & DISPATCH_METHOD) == 0 || dispIdMember != kBindAccountCallbackId) {
    return DISP_E_MEMBERNOTFOUND;
  }
  OnBindAccountCallback(KvWebEvent::PageArgs(pDispParams));
  if (pVarResult != nullptr) {
    VariantClear(pVarResult);
    pVarResult->vt = VT_BSTR;
    // The string now belongs to the caller, who frees it with the result variant.
    pVarResult->bstrVal = SysAllocString(L"");
  }
  return S_OK;
}

void RegisterAccountWnd::OnBindAccountCallback(const std::vector<std::wstring>& args) {
  // The cookie is the third argument, so a shorter list is of no use. The second one is not read.
  if (args.size() < 3) {
    DMLOG(3, L"[register] BindAccountCallback with %u arguments: ignored",
          static_cast<unsigned>(args.size()));
    return;
  }
  // The call logs the hall in with the cookie it carries: only the
  // registration page itself may make it, not any page shown here later.
  DM::DUIIE* page = GetPage();
  const std::wstring url = page ? page->GetUrl() : std::wstring();
  if (!IsRegisterPage(url)) {
    UrlHelper::UrlParts parts;
    const std::wstring host = UrlHelper::CrackUrl(url, &parts) ? parts.host : std::wstring(L"(none)");
    DMLOG(3, L"[register] BindAccountCallback from a page on host %s refused",
          TextForLog(host).c_str());
    return;
  }
  const std::wstring& tzuid = args[0];
  const std::wstring& cookie = args[2];
  KvContainHall& hall = KvContainHall::Get();
  if (IsGuest()) {
    hall.PostUsageEvent(L"click/lby_cb/ykms/zcxzh/zddl", L"点击/客户端/游客模式/注册新账号/自动登录");
    DMLOG(2, L"[register] a guest registered user %s: logging in", TextForLog(tzuid).c_str());
    FireNewAccountLogin(tzuid, cookie);
    EndDialog(IDOK);
    return;
  }
  DM::DMSmartPtrT<KvRegisterLoginDlg> ask;
  ask.Attach(new KvRegisterLoginDlg());
  // Only 1 logs in. The other button, closing the question and a dialog that could not be made all
  // count as a no, and the present login stays.
  if (ask->DoModal() == 1) {
    hall.PostUsageEvent(L"click/lby_cb/UserLogin/regist/yes", L"");
    DMLOG(2, L"[register] user %s registered: logging in", TextForLog(tzuid).c_str());
    FireNewAccountLogin(tzuid, cookie);
  } else {
    hall.PostUsageEvent(L"click/lby_cb/UserLogin/regist/no", L"");
  }
  // The question ran a message loop of its own, in which this window may have been destroyed.
  if (IsWindow()) EndDialog(IDOK);
}

void RegisterAccountWnd::OnCloseBtn() {
  if (IsGuest()) {
    KvContainHall::Get().PostUsageEvent(L"click/lby_cb/ykms/zcxzh/gb",
                                        L"点击/客户端/游客模式/注册新账号/关闭");
  }
  EndDialog(IDCANCEL);
}

DM::DMCode RegisterAccountWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  // The sender's name is tested for null first because wcscmp cannot take a null pointer.
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom &&
      wcscmp(pEvt->m_szNameFrom, L"CloseBtn") == 0) {
    OnCloseBtn();
    return DM::DM_ECODE_OK;
  }
  return DM::DMHDialog::DMHandleEvent(pEvt);
}

// Escape and WM_CLOSE end the window as its close button does.
void RegisterAccountWnd::OnCancel() { OnCloseBtn(); }

// ---- the question after a registration ----------------------------------------------------

KvRegisterLoginDlg::KvRegisterLoginDlg() = default;
KvRegisterLoginDlg::~KvRegisterLoginDlg() = default;

INT_PTR KvRegisterLoginDlg::DoModal() {
  return DM::DMHDialog::DoModal(L"registerlogindlg", KvContainHall::Get().GetMainWnd(), false,
                                RECT{0, 0, 0, 0});
}

DM::DMCode KvRegisterLoginDlg::DMHandleEvent(DM::DMEventArgs* pEvt) {
  const int code = PromptButtonCode(pEvt);
  // A negative code means the event is not an answer to the question, so the base class handles
  // it.
  if (code < 0) return DM::DMHDialog::DMHandleEvent(pEvt);
  EndDialog(code);
  return DM::DM_ECODE_OK;
}

// Zero differs from both button codes, and the caller treats it as a no.
void KvRegisterLoginDlg::OnCancel() { EndDialog(0); }
