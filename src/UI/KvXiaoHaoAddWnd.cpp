#include "KvXiaoHaoAddWnd.h"

#include <cwchar>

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
#include "KvXmlKeys.h"
#include "KvWebEvent.h"
#include "LoginUserInfo.h"
#include "QnWindowMgr.h"
#include "UrlHelper.h"

namespace {

struct PageFunction {
  const wchar_t* name;
  DISPID id;
};
constexpr PageFunction kPageFunctions[] = {
    {L"SubaccountAdd", KvXiaoHaoAddWnd::kSubaccountAddId},
    {L"SubaccountRegister", KvXiaoHaoAddWnd::kSubaccountRegisterId},
    {L"addSubaccountCallback", KvXiaoHaoAddWnd::kAddSubaccountCallbackId},
};

std::wstring Setting(const wchar_t* key) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(key) : std::wstring();
}

std::wstring HostOf(const std::wstring& url) {
  UrlHelper::UrlParts parts;
  return UrlHelper::CrackUrl(url, &parts) ? parts.host : std::wstring(L"(none)");
}

}  // namespace

KvXiaoHaoAddWnd::KvXiaoHaoAddWnd(HWND owner) : m_hOwner(owner) {}

KvXiaoHaoAddWnd::~KvXiaoHaoAddWnd() {
  if (DM::DUIIE* page = GetPage()) page->SetEvtHandler(nullptr);
}

DM::DUIIE* KvXiaoHaoAddWnd::GetPage() const {
  if (m_pIE == nullptr || m_pIE->GetRealWnd() == nullptr) return nullptr;
  return m_pIE->GetRealWnd()->GetIE();
}

bool KvXiaoHaoAddWnd::Show(int x, int y) {
  if (!IsWindow()) {
    if (!DM_CreateWindow(L"xiaohaoadd", 0, 0, 0, 0, m_hOwner)) return false;
    SendMessageW(WM_INITDIALOG, 0, 0);
  }
  if (!IsWindowVisible()) LoadAddPage(x, y);
  ShowWindow(SW_SHOW);
  Invalidate();
  return true;
}

bool KvXiaoHaoAddWnd::Hide() {
  if (IsWindow() && IsWindowVisible()) ShowWindow(SW_HIDE);
  return true;
}

BOOL KvXiaoHaoAddWnd::OnInitDialog(HWND, LPARAM) {
  m_pIE = FindChildByNameT<KvIERealWnd>(L"ieobj");
  if (DM::DUIIE* page = GetPage()) {
    page->SetEvtHandler(this);
    page->SetScrollBarShow(false);
    page->DM_Invalidate();
  }
  return TRUE;
}

void KvXiaoHaoAddWnd::OnDestroy() {
  if (DM::DUIIE* page = GetPage()) page->SetEvtHandler(nullptr);
  m_pIE = nullptr;
  SetMsgHandled(FALSE);
}

void KvXiaoHaoAddWnd::OpenPage(const std::wstring& url, int x, int y, int width, int height) {
  if (DM::DUIIE* page = GetPage()) {
    // A page names the address to open: the login cookie goes only to the
    // hall's own domain.
    if (UrlHelper::IsUnderMainDomain(url)) {
      UrlHelper::SetCookieForUrl(url, LoginUserInfo::GetInstance()->GetCookieString());
    } else {
      DMLOG(3, L"[account] page on host %s opened without the login cookie",
            TextForLog(HostOf(url)).c_str());
    }
    page->OpenUrl(url.c_str());
  }
  RECT rc = {};
  GetWindowRect(&rc);
  if (x != 0 || y != 0) {
    rc.left = x;
    rc.top = y;
  }
  SetWindowPos(nullptr, rc.left, rc.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void KvXiaoHaoAddWnd::LoadAddPage(int x, int y) { OpenPage(Setting(L"hallAddSubAccount"), x, y, 346, 298); }

void KvXiaoHaoAddWnd::LoadRegisterPage(std::wstring url) {
  if (url.empty()) url = Setting(L"hallRegisterSubAccount");
  OpenPage(url, 0, 0, 676, 616);
}

void KvXiaoHaoAddWnd::OnAddResult(const std::vector<std::wstring>& args) {
  if (args.empty()) return;
  const bool ok = KVBASE::CompareNoCase(args[0], L"true") == 0;
  std::wstring text = args.size() > 1 ? args[1] : std::wstring(ok ? L"添加成功" : L"添加失败");
  if (ok) {
    KvMainImpl* impl = KvMain::CurrentImpl();
    if (impl && impl->m_pWindowMgr) impl->m_pWindowMgr->ShowXiaoHaoWnd(0);
  }
  Bundle tip;
  tip.putInt(XML_TYPE, ok ? 2 : 0);
  tip.putStringW(XML_CONTENT, text);
  tip.putInt(XML_HWND, static_cast<int>(reinterpret_cast<INT_PTR>(m_hOwner)));
  EventGlobal::fireEvent("GSEVT_SHOW_TIPS_EVT", &tip);
  if (ok) {
    Hide();
    KvContainHall::Get().PostUsageEvent(L"click/lby_cb/cb_a_mpp/cb_mppadd", L"点击/客户端/小号/添加小号成功");
  } else {
    LoadAddPage(0, 0);
  }
}

HRESULT KvXiaoHaoAddWnd::GetIDsOfNames(DM::DUIWND, REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                                       DISPID* rgDispId) {
  if (rgszNames == nullptr || rgDispId == nullptr || cNames == 0) return E_FAIL;
  bool last = false;
  for (UINT i = 0; i < cNames; ++i) {
    last = false;
    for (const PageFunction& f : kPageFunctions) {
      if (rgszNames[i] != nullptr && KVBASE::CompareNoCase(rgszNames[i], f.name) == 0) {
        rgDispId[i] = f.id;
        last = true;
      }
    }
  }
  return last ? S_OK : E_INVALIDARG;
}

HRESULT KvXiaoHaoAddWnd::Invoke(DM::DUIWND, DISPID dispIdMember, REFIID, LCID, WORD wFlags,
                                DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO*, UINT*) {
  if ((wFlags & DISPATCH_PROPERTYGET) != 0 && pVarResult != nullptr) {
    VariantInit(pVarResult);
    pVarResult->vt = VT_BOOL;
    pVarResult->boolVal = 1;
  }
  if ((wFlags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
  const std::vector<std::wstring> args = KvWebEvent::PageArgs(pDispParams);
  switch (dispIdMember) {
    case kAddSubaccountCallbackId:
      OnAddResult(args);
      return S_OK;
    case kSubaccountRegisterId:
      LoadRegisterPage(args.empty() ? std::wstring() : args[0]);
      return S_OK;
    case kSubaccountAddId:
      LoadAddPage(0, 0);
      return S_OK;
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

DM::DMCode KvXiaoHaoAddWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom &&
      wcscmp(pEvt->m_szNameFrom, L"closebutton") == 0) {
    Hide();
    return DM::DM_ECODE_OK;
  }
  return DM::DMHWnd::DMHandleEvent(pEvt);
}
