/*
 * Builds the hall's small tool bar and turns its clicks, and two hall-wide bus requests, into
 * events that open pages. The bus connections are made in the constructor and the button
 * subscriptions in DV_CreateChildWnds; both refer to this object, so WM_DESTROY takes them back,
 * and the destructor drops the bus connections again. Button handlers and bus slots share OpenPay
 * and OpenCustomService, and the usage reports stay in the click handlers. Separately,
 * UpdateLayout measures the main window and its tab strips and switches between the wide and
 * narrow form, with m_bWide remembering the form last applied.
 */
#include "HallToolBar.h"

#include "Bundle.h"
#include "DMApp.h"
#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "EventGlobal.h"
#include "KvCfgMgr.h"
#include "KvContain.h"
#include "KvLayoutRes.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvTabCtrl.h"
#include "KvTabInfo.h"
#include "KvXmlKeys.h"
#include "LoginUserInfo.h"
#include "MxrDataReport.h"

// Both positions end at the same offset, -333 + 186 = -273 + 126 = -147, so switching moves the
// left edge by 60 and leaves the right edge where it is. The 186 here must agree with kWideWidth,
// which the width rule uses.
const wchar_t HallToolBar::kWidePos[] = L"-333,48,@186,@28";
const wchar_t HallToolBar::kNarrowPos[] = L"-273,48,@126,@28";

namespace {

const wchar_t kVipName[] = L"gamebar_vip";
const wchar_t kPayName[] = L"gamebar_pay";
const wchar_t kServiceName[] = L"gamebar_customservice";

// Room the caption buttons and the bar's margin take right of the bar.
constexpr int kRightReserve = 140;
// The wide bar's width.
constexpr int kWideWidth = 186;

// Null while the KvMain singleton does not exist, so the helpers built on this check each step
// before going on.
KvMainImpl* Impl() {
  KvMain* facade = KvMain::getSingletonPtr();
  return facade ? facade->GetImpl() : nullptr;
}

KvMainWnd* MainWnd() {
  KvMainImpl* impl = Impl();
  return impl ? impl->m_pMainWnd.get() : nullptr;
}

// Empty when the hall or its configuration manager is not there.
std::wstring ConfiguredUrl(const wchar_t* key) {
  KvMainImpl* impl = Impl();
  return (impl && impl->m_pCfgMgr) ? impl->m_pCfgMgr->GetUrl(key) : std::wstring();
}

// The current page of the main window; null when there is none.
KvContain* CurrentPage() {
  KvMainWnd* wnd = MainWnd();
  return wnd ? wnd->GetCurContain() : nullptr;
}

// Tab info and web data may both be absent; such a page counts as not being a game page.
bool IsGamePage(KvContain* page) {
  if (!page) return false;
  DM::DMSmartPtrT<KvTabInfo> info = page->GetTabInfo();
  return info && info->m_pWebData && info->m_pWebData->m_bIsGame;
}

// A report with the key and label of the current page's kind (game page or
// home); nothing without a current page.
void ReportByPage(const wchar_t* gameKey, const wchar_t* gameLabel, const wchar_t* homeKey,
                  const wchar_t* homeLabel) {
  KvContain* page = CurrentPage();
  if (!page) return;
  KvMainImpl* impl = Impl();
  MxrDataReport* reporter = impl ? impl->GetDataReport() : nullptr;
  if (!reporter) return;
  if (IsGamePage(page))
    reporter->PostEvent(gameKey, gameLabel);
  else
    reporter->PostEvent(homeKey, homeLabel);
}

}  // namespace

HallToolBar::HallToolBar() : m_bWide(true), m_bConnected(false) {
  // The flag is true only when both connections were made. The && stops at the first failure, so
  // the pay request is not connected when the customer service one fails.
  m_bConnected =
      EventGlobal::connectUiEvent("GSEVT_OPENCUSTOMSERVICE", this, &HallToolBar::slotOpenCustomService) &&
      EventGlobal::connectUiEvent("GSEVT_TZURL_PAY", this, &HallToolBar::slotPay);
  if (!m_bConnected) DMLOG(3, L"[halltoolbar] the hall's requests are not connected (no event bus)");
}

HallToolBar::~HallToolBar() { Disconnect(); }

// Runs at WM_DESTROY and again from the destructor, which also covers a bar that never received
// that message.
void HallToolBar::Disconnect() {
  EventGlobal::removeEventIfThis(this);
  m_bConnected = false;
}

// ---- children -----------------------------------------------------------------

DM::DMCode HallToolBar::DV_CreateChildWnds(DM::DMXmlNode& XmlNode) {
  (void)XmlNode;
  // A layout that fails to load is only logged: the lookups below then find no buttons, and
  // creation still reports success.
  if (!CreateChildrenFromLayoutRes(this, L"HallToolBar"))
    DMLOG(4, L"[halltoolbar] the layout HallToolBar does not load; the bar stays empty");
  struct Button {
    const wchar_t* name;
    DM::DMCode (HallToolBar::*handler)(DM::DMEventArgs*);
  };
  const Button buttons[] = {{kVipName, &HallToolBar::OnVipClick},
                            {kPayName, &HallToolBar::OnPayClick},
                            {kServiceName, &HallToolBar::OnServiceClick}};
  for (const Button& b : buttons) {
    // A button missing from the layout is skipped and the others still work. The slot keeps a
    // plain pointer to this bar, which is why ProcessDuiMessage unsubscribes.
    if (DM::DUIWindow* button = FindChildByName(b.name))
      button->GetEventMgrPtr()->SubscribeEvent(DM::DMEVT_CMD,
                                               DM::DMMemberFunctionSlot<HallToolBar>(b.handler, this));
  }
  return DM::DM_ECODE_OK;
}

BOOL HallToolBar::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg == WM_DESTROY) {
    // Done before the base class handles the message, while the buttons can still be looked up by
    // name.
    Disconnect();
    for (const wchar_t* name : {kVipName, kPayName, kServiceName}) {
      if (DM::DUIWindow* button = FindChildByName(name)) button->GetEventMgrPtr()->UnSubscribeEventIfThis(this);
    }
  }
  return DM::DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

// ---- width --------------------------------------------------------------------

bool HallToolBar::WideFor(bool homeSelected, int windowWidth, int lastSubTabRight) {
  if (!homeSelected) return true;
  // With a window 1000 wide and the last sub tab ending at 674, 1000 - 674 - 140 = 186 is not
  // above 186, so the bar is narrow; a tab ending at 673 leaves 187 and the bar is wide.
  return windowWidth - lastSubTabRight - kRightReserve > kWideWidth;
}

void HallToolBar::UpdateLayout() {
  KvMainWnd* wnd = MainWnd();
  if (!wnd) return;
  KvTabCtrl* tabMain = wnd->FindChildByNameT<KvTabCtrl>(L"tab_main");
  // The home tab is index 0. Without a "tab_main" control the answer is not home, which makes the
  // bar wide.
  const bool home = tabMain && tabMain->GetCurSel() == 0;
  int right = 0;
  int width = 0;
  // Off the home tab both measures stay 0, which does no harm because WideFor does not look at
  // them then.
  if (home) {
    if (KvTabCtrl* tabSub = wnd->FindChildByNameT<KvTabCtrl>(L"tab_sub")) {
      const int last = tabSub->GetItemCount() - 1;
      // Without a sub tab the strip answers an empty rectangle.
      right = last >= 0 ? tabSub->GetItemRect(last).right : 0;
    }
    CRect rc;
    wnd->GetWindowRect(&rc);
    width = rc.Width();
  }
  const bool wide = WideFor(home, width, right);
  // m_bWide starts as true, so nothing is touched until the bar first has to become narrow; later
  // calls with the same answer cost no repaint.
  if (wide == m_bWide) return;
  m_bWide = wide;
  SetAttribute(L"pos", wide ? kWidePos : kNarrowPos, false);
  if (DM::DUIWindow* vip = FindChildByName(kVipName)) vip->DM_SetVisible(wide, false);
  DM_Invalidate();
}

// ---- clicks and requests --------------------------------------------------------

void HallToolBar::OpenPay() {
  Bundle data;
  KvContain* page = CurrentPage();
  // Only a game page adds its game and server ids; from other pages the event goes out with an
  // empty bundle.
  if (IsGamePage(page)) {
    DM::DMSmartPtrT<KvTabInfo> info = page->GetTabInfo();
    GameWebData* game = info->m_pWebData->m_pGameData.get();
    data.putStringW(XML_GAMEID, game->m_strGameId);
    data.putStringW(XML_SERVERID, game->m_strServerId);
  }
  EventGlobal::fireEvent("GSEVT_WEB_OPEN_PAYURL", data);
}

void HallToolBar::OpenCustomService() {
  Bundle data;
  data.putStringW(XML_URL, ConfiguredUrl(L"customservice"));
  EventGlobal::fireEvent("GSEVT_WEB_OPEN_URL", data);
}

DM::DMCode HallToolBar::OnVipClick(DM::DMEventArgs* pEvt) {
  (void)pEvt;
  // Without a login the click only asks for the login window: no page is opened and no click is
  // reported.
  if (!LoginUserInfo::GetInstance()->IsLogined()) {
    EventGlobal::fireEvent("GSEVT_POP_LOGINWND");
    return DM::DM_ECODE_OK;
  }
  Bundle data;
  data.putStringW(XML_URL, ConfiguredUrl(L"vip"));
  EventGlobal::fireEvent("GSEVT_WEB_OPEN_URL", data);
  ReportByPage(L"click/lby_cb/cb_a_group/huiyuan/gametop", L"点击/客户端/功能按钮/会员/游戏顶部",
               L"click/lby_cb/cb_a_group/huiyuan/home", L"点击/客户端/功能按钮/会员/首页");
  return DM::DM_ECODE_OK;
}

DM::DMCode HallToolBar::OnPayClick(DM::DMEventArgs* pEvt) {
  (void)pEvt;
  // Unlike the other two buttons, this one posts no usage report here.
  OpenPay();
  return DM::DM_ECODE_OK;
}

DM::DMCode HallToolBar::OnServiceClick(DM::DMEventArgs* pEvt) {
  (void)pEvt;
  OpenCustomService();
  ReportByPage(L"click/lby_cb/cb_a_group/cb_gamepage_kefu/gametop", L"点击/客户端/功能按钮/客服/游戏顶部",
               L"click/lby_cb/cb_a_group/cb_gamepage_kefu/home", L"点击/客户端/功能按钮/客服/首页");
  return DM::DM_ECODE_OK;
}

// Opens the same page as the button but skips ReportByPage, since no button of the bar was
// clicked.
bool HallToolBar::slotOpenCustomService(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  OpenCustomService();
  return true;
}

bool HallToolBar::slotPay(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  OpenPay();
  return true;
}
