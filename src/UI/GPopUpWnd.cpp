/*
 * Shows one web page in a framed window that is filled anew by each Create and hidden, not
 * destroyed, on closing. Create makes the window if needed, and OnInitDialog then caches the
 * layout's controls and makes this object the page's event handler. From there the page drives the
 * rest: DocumentComplete reveals it once loaded, and its script can close the window through
 * GetIDsOfNames and Invoke. The cached pointers are valid only between WM_INITDIALOG and
 * WM_DESTROY, so users of them check for null.
 */
#include "GPopUpWnd.h"

#include <cwchar>

#include "DMEventMgr.h"
#include "DMLogDispatch.h"
#include "DUIIE.h"
#include "DumpReport.h"
#include "KvIERealWnd.h"
#include "KvIEWnd.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvUtils.h"
#include "QnPath.h"

namespace {

constexpr DWORD kStyle = WS_POPUP | WS_CLIPCHILDREN | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr int kStyleSwap = 1;
constexpr int kStyleClose = 4;
constexpr int kStyleMin = 16;
constexpr int kStyleMax = 32;
constexpr int kStyleRefresh = 64;
constexpr int kStyleTaskbar = 128;
constexpr int kStyleNoScroll = 256;

bool NameIs(const wchar_t* name, const wchar_t* expected) {
  return name != nullptr && wcscmp(name, expected) == 0;
}

RECT WorkArea() {
  // The full primary screen is the fallback: it stays in place if the system call fails.
  RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

}  // namespace

GPopUpWnd::GPopUpWnd() = default;

GPopUpWnd::~GPopUpWnd() {
  // After WM_DESTROY m_pIE is null and this does nothing; it matters when the object goes while
  // the page is still attached.
  if (DM::DUIIE* page = GetPage()) page->SetEvtHandler(nullptr);
}

DM::DUIIE* GPopUpWnd::GetPage() const {
  if (m_pIE == nullptr || m_pIE->GetRealWnd() == nullptr) return nullptr;
  return m_pIE->GetRealWnd()->GetIE();
}

POINT GPopUpWnd::ComputeOrigin(int refPos, const RECT& parent, const RECT& work, int x, int y,
                               int width, int height) {
  POINT pt = {0, 0};
  if (refPos < 0 || refPos > 9) return pt;
  // The two groups of five share one switch: 0-4 use parent and 5-9 use work, with refPos % 5
  // choosing the corner. For refPos 8 in a work area ending at (1920, 1040), with x = y = -18 and
  // a window of 436 by 368, the corner is (1920 + 18 - 436, 1040 + 18 - 368) = (1502, 690).
  // Centring ignores x and y.
  const RECT& r = refPos < 5 ? parent : work;
  switch (refPos % 5) {
    case 0:
      pt = {r.left + x, r.top + y};
      break;
    case 1:
      pt = {r.left + x, r.bottom - y - height};
      break;
    case 2:
      pt = {r.right - x - width, r.top + y};
      break;
    case 3:
      pt = {r.right - x - width, r.bottom - y - height};
      break;
    default:
      // Integer division rounds toward zero, as the placement rule says.
      pt = {(r.left + r.right - width) / 2, (r.top + r.bottom - height) / 2};
      break;
  }
  return pt;
}

bool GPopUpWnd::Create(const std::wstring& key, const std::wstring& title, int x, int y, int width,
                       int height, const std::wstring& skinName, const std::wstring& url,
                       HWND parent, int style, int refPos) {
  const DWORD exStyle = (style & kStyleTaskbar) != 0 ? WS_EX_APPWINDOW : 0;
  if (parent == nullptr) parent = GetDesktopWindow();
  bool created = false;
  if (!IsWindow()) {
    if (DM_CreateWindowEx(L"popupwnd", L"DMWindow", kStyle, exStyle, 0, 0, 0, 0, parent) ==
        nullptr) {
      DMLOG(4, L"[popup] the pop-up window for %s could not be made", TextForLog(key).c_str());
      return false;
    }
    // The key is stored only when the window is made; a later Create on the open window does not
    // change it.
    m_strKey = key;
    SendMessageW(WM_INITDIALOG, 0, 0);
    created = true;
  }
  // Keeps x and y as asked, before the frame offset, but the parent as resolved above. A failed
  // creation returns earlier and leaves the previous request in place.
  m_request = Request{title, x, y, width, height, skinName, url, parent, style, refPos};

  const int w = width + kFrameWidth;
  const int h = height + kFrameHeight;
  RECT work = WorkArea();
  // The work area stands in for the parent when that is the desktop or its rectangle cannot be
  // read.
  RECT parentRect = work;
  if (parent != GetDesktopWindow() && !::GetWindowRect(parent, &parentRect)) parentRect = work;
  // The size includes the frame while the offset moves the corner out by 18, half of the 36 added
  // to the width. A request for x = 100, width = 400 at the left edge thus spans 82 to 518, with
  // the asked 100 to 500 centred in it.
  const POINT at =
      ComputeOrigin(refPos, parentRect, work, x - kFrameOffset, y - kFrameOffset, w, h);

  // Hiding an open window brings WM_SHOWWINDOW to OnShowWindow, which hides the old page before
  // the new address is opened.
  ShowWindow(SW_HIDE);
  if (DM::DUIWindow* caption = FindChildByName(L"title")) {
    caption->DV_SetWindowText(title.c_str());
    caption->DM_Invalidate();
  }
  SetWindowTextW(title.c_str());

  if (DM::DUIIE* page = GetPage()) {
    page->OpenUrl(url.c_str());
    page->SetScrollBarShow((style & kStyleNoScroll) == 0);
  }
  m_strUrl = url;

  if (DM::DUIWindow* icon = FindChildByName(L"icon")) {
    icon->DM_SetVisible(!skinName.empty());
    if (!skinName.empty()) icon->SetAttribute(L"skin", skinName.c_str(), false);
  }
  ShowButton(L"min_btn", (style & kStyleMin) != 0);
  ShowButton(L"refresh_btn", (style & kStyleRefresh) != 0);
  ShowButton(L"close_btn", (style & kStyleClose) != 0);
  ShowButton(L"max_btn", (style & kStyleMax) != 0);
  // Set before MoveWindow, because a size change there sends WM_SIZE and OnSize reads this flag.
  m_bSwap = (style & kStyleSwap) != 0;

  MoveWindow(at.x, at.y, w, h, TRUE);
  DM_Invalidate();
  RECT client = {};
  GetClientRect(&client);
  RedrawAll();
  DM_UpdateShowCanvas(&client);
  DM_UpdateLayeredWindow();

  // A minimised window would stay an icon with SW_SHOW, so it is restored instead.
  ShowWindow(IsIconic() ? SW_RESTORE : SW_SHOW);
  BringWindowToTop();
  return created;
}

void GPopUpWnd::ShowButton(const wchar_t* name, bool show) {
  if (DM::DUIWindow* button = FindChildByName(name)) button->DM_SetVisible(show, true);
}

BOOL GPopUpWnd::OnInitDialog(HWND, LPARAM) {
  m_pMaxBtn = FindChildByName(L"max_btn");
  m_pRestoreBtn = FindChildByName(L"restore_btn");
  m_pIE = FindChildByNameT<KvIERealWnd>(L"ie");
  // A missing control is only reported, with the layout file added to the dump report; the window
  // still opens and works without that part.
  if (m_pMaxBtn == nullptr || m_pRestoreBtn == nullptr || m_pIE == nullptr) {
    DMLOG(4, L"[popup] layout popupwnd lacks max_btn, restore_btn or ie");
    KvMainImpl* impl = KvMain::CurrentImpl();
    if (impl && impl->m_pDumpReport) {
      impl->m_pDumpReport->AddReportFile(
          KVBASE::QnPath::getTzGameResPathEx(L"layout\\xml\\popupwnd.xml"));
    }
  }
  if (DM::DUIIE* page = GetPage()) {
    // Must happen before Create opens the address, or the load would complete without
    // DocumentComplete being called here.
    page->SetEvtHandler(this);
    SetWebCtrl(page);
  }
  return TRUE;
}

void GPopUpWnd::OnSize(UINT nType, CSize size) {
  // Without the swap style the buttons keep the visibility Create gave them. An empty size or a
  // minimise changes nothing either, so the pair still matches the state before it.
  if (m_bSwap && size.cx != 0 && size.cy != 0 && m_pMaxBtn && m_pRestoreBtn) {
    if (nType == SIZE_MAXIMIZED) {
      m_pMaxBtn->DM_SetVisible(false, true);
      m_pRestoreBtn->DM_SetVisible(true, true);
    } else if (nType == SIZE_RESTORED) {
      m_pMaxBtn->DM_SetVisible(true, true);
      m_pRestoreBtn->DM_SetVisible(false, true);
    }
  }
  SetMsgHandled(FALSE);
}

void GPopUpWnd::OnShowWindow(BOOL bShow, UINT) {
  // A hidden window hides its page too; the next page shows only when it
  // has loaded (DocumentComplete), never the old one first.
  if (!bShow && m_pIE) m_pIE->DM_SetVisible(false, true);
  SetMsgHandled(FALSE);
}

void GPopUpWnd::CloseToHidden() {
  // Opening a blank page unloads the old one, which would otherwise keep running behind the hidden
  // window. GetUrl and GetRequest still return the last request afterwards. As OnClose leaves
  // WM_CLOSE marked as handled, the default handling, which would destroy the window, does not
  // run.
  if (!IsWindow()) return;
  if (DM::DUIIE* page = GetPage()) page->OpenUrl(L"about:blank");
  ShowWindow(SW_HIDE);
}

// The window is never destroyed this way: the hub re-uses it by its key.
void GPopUpWnd::OnClose() { CloseToHidden(); }

void GPopUpWnd::OnDestroy() {
  // The page must not call into a window that is going.
  if (DM::DUIIE* page = GetPage()) page->SetEvtHandler(nullptr);
  SetWebCtrl(nullptr);
  m_pIE = nullptr;
  m_pMaxBtn = nullptr;
  m_pRestoreBtn = nullptr;
  SetMsgHandled(FALSE);
}

HRESULT GPopUpWnd::DocumentComplete(DM::DUIWND hWnd, IDispatch* pDisp, LPCWSTR pszUrl) {
  const HRESULT hr = KvWebEvent::DocumentComplete(hWnd, pDisp, pszUrl);
  // A document that completes while the window is hidden, such as the blank page of a close, must
  // not reveal the page. The focus is set only after the page is visible.
  if (IsWindow() && IsWindowVisible() && m_pIE) {
    m_pIE->DM_SetVisible(true, true);
    if (DM::DUIIE* page = GetPage()) page->SetWebFocus();
  }
  return hr;
}

HRESULT GPopUpWnd::GetIDsOfNames(DM::DUIWND hWnd, REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                 LCID lcid, DISPID* rgDispId) {
  if (rgszNames == nullptr || rgDispId == nullptr || cNames == 0) return E_FAIL;
  // Only the first name is the member; further ones would name its arguments and get no id here.
  // Other members are left to KvWebEvent.
  if (rgszNames[0] != nullptr && KVBASE::CompareNoCase(rgszNames[0], L"closeWnd") == 0) {
    rgDispId[0] = kCloseWndId;
    return S_OK;
  }
  return KvWebEvent::GetIDsOfNames(hWnd, riid, rgszNames, cNames, lcid, rgDispId);
}

HRESULT GPopUpWnd::Invoke(DM::DUIWND hWnd, DISPID dispIdMember, REFIID riid, LCID lcid,
                          WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                          EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  // Comes before the id is looked at, so closeWnd passes the same check as the inherited members.
  if (!BeginOwnCall(wFlags, pVarResult)) return DISP_E_MEMBERNOTFOUND;
  if (dispIdMember == kCloseWndId) {
    CloseToHidden();
    return S_OK;
  }
  return KvWebEvent::Invoke(hWnd, dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult,
                            pExcepInfo, puArgErr);
}

DM::DMCode GPopUpWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  // Control names are matched with exact letter case here, unlike the script's closeWnd. Unknown
  // names and other events, null included, go to the base window.
  if (pEvt == nullptr || pEvt->GetEventID() != DM::DMEVT_CMD || pEvt->m_szNameFrom == nullptr) {
    return DM::DMHWnd::DMHandleEvent(pEvt);
  }
  const wchar_t* name = pEvt->m_szNameFrom;
  if (NameIs(name, L"close_btn")) {
    // Closed from the message loop, not inside the button's own click.
    PostMessageW(WM_CLOSE, 0, 0);
  } else if (NameIs(name, L"refresh_btn")) {
    if (DM::DUIIE* page = GetPage()) page->Refresh2(0);
  } else if (NameIs(name, L"min_btn")) {
    ShowWindow(SW_MINIMIZE);
  } else if (NameIs(name, L"max_btn")) {
    ShowWindow(SW_MAXIMIZE);
  } else if (NameIs(name, L"restore_btn")) {
    ShowWindow(SW_RESTORE);
  } else {
    return DM::DMHWnd::DMHandleEvent(pEvt);
  }
  return DM::DM_ECODE_OK;
}
