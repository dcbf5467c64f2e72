/*
 * Turns hall events into windows, tab flags and page-script calls. Init connects the slot methods
 * to the event bus, and those that need arguments read them from the Bundle. The managers are
 * reached through Impl(), which may be null, so the helpers fall back to an empty text, a null
 * page or a count of 0. Some slots feed others: the pay and bind-account prompts fire the event
 * that slotPopRegister handles, and the flag that slotTabOpenGameFail sets is what
 * CountRunningGames later reads to choose the guest's pay text.
 */
#include "SlotCenter.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "BindAccountDlg.h"
#include "CArray.h"
#include "DMHWnd.h"
#include "DMLogDispatch.h"
#include "DMSmartPtrT.h"
#include "DebugHelper.h"
#include "GPopMgr.h"
#include "GameHistoryMgr.h"
#include "GuestPayTipDlg.h"
#include "KFClockMgr.h"
#include "KvCfgMgr.h"
#include "KvContain.h"
#include "KvContainHall.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvSelectServerDlg.h"
#include "KvStartMenuWnd.h"
#include "KvString.h"
#include "KvTabCtrl.h"
#include "KvTabInfo.h"
#include "KvTabMgr.h"
#include "KvTabPage.h"
#include "KvXmlKeys.h"
#include "LoginMaskWnd.h"
#include "LoginUserInfo.h"
#include "QnWindowMgr.h"
#include "RegisterAccountWnd.h"
#include "TzAccountLoginer.h"

// Each window has its own flag, so an open registration window does not block the select-server
// window, nor the other way round.
bool SlotCenter::s_bRegisterOpen = false;
bool SlotCenter::s_bSelectServerOpen = false;

// Raises the flag without looking at its old value and keeps no count, so two guards on one flag
// would let the inner one drop it too early. Callers therefore test the flag before they build a
// guard. A null flag turns the guard into a no-op.
CAntiReEntry::CAntiReEntry(bool* flag) : m_pFlag(flag) { Enter(); }
CAntiReEntry::~CAntiReEntry() { Exit(); }
void CAntiReEntry::Enter() {
  if (m_pFlag) *m_pFlag = true;
}
void CAntiReEntry::Exit() {
  if (m_pFlag) *m_pFlag = false;
}

namespace {

const wchar_t kPayAppId[] = L"3810";

KvMainImpl* Impl() {
  KvMain* hall = KvMain::getSingletonPtr();
  return hall ? hall->GetImpl() : nullptr;
}

// One row of the service-page table.
struct ServicePage {
  // Compared with the lower-cased service of the event, so a name with a capital letter would
  // never match.
  const wchar_t* name;
  const wchar_t* title;
  const wchar_t* icon;
  const wchar_t* urlKey;
};
const ServicePage kServicePages[] = {
    {L"home", L"服务中心", L"servicepage_home", L"url_servicepage_home"},
    {L"gx", L"酷炫Dored", L"servicepage_gx", L"url_servicepage_gx"},
    {L"mai", L"Tz商城", L"servicepage_mai", L"url_servicepage_mai"},
    {L"tq", L"游戏特权", L"servicepage_tq", L"url_servicepage_tq"},
    {L"vip", L"Tz会员", L"servicepage_vip", L"url_servicepage_vip"},
    {L"yxzb", L"游戏直播", L"servicepage_yxzb", L"url_servicepage_yxzb"},
};

std::wstring ConfigUrl(const wchar_t* key) {
  KvMainImpl* impl = Impl();
  return impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(key) : std::wstring();
}

std::wstring IntText(int value) {
  wchar_t buf[20] = L"";
  _itow_s(value, buf, 20, 10);
  return buf;
}

// Script arguments as the page proxies and the start menu take them: the
// texts must outlive the call.
struct ScriptArgs {
  // The texts are moved into values first, and only then does list take pointers into them.
  // Changing values afterwards, or copying the struct and dropping the source, would leave those
  // pointers dangling, so the helpers take it by reference.
  explicit ScriptArgs(std::vector<std::wstring> texts) : values(std::move(texts)) {
    for (const std::wstring& v : values) list.Add(v.c_str());
  }
  std::vector<std::wstring> values;
  DM::CArray<const wchar_t*> list;
};

// The home page's proxy: the tab tagged "default" (sub tabs first), when
// it has one.
KvContain* HomePage() {
  KvMainImpl* impl = Impl();
  if (!impl || !impl->m_pTabMgr) return nullptr;
  DM::DMSmartPtrT<KvTabInfo> info;
  impl->m_pTabMgr->FindTabInfo(info, L"default", 3);
  // The page comes back without a reference of its own, so callers use it at once and do not store
  // it.
  return info ? info->m_pContain : nullptr;
}

KvStartMenuWnd* StartMenu() {
  KvMainImpl* impl = Impl();
  return impl && impl->m_pWindowMgr ? impl->m_pWindowMgr->GetStartMenuWnd() : nullptr;
}

void RunOnHome(KvContain* home, const wchar_t* function, ScriptArgs& args) {
  if (home) home->OnExecuteScriptFuntion(function, args.list, nullptr, -1);
}

void RunOnStartMenu(const wchar_t* function, ScriptArgs& args) {
  if (KvStartMenuWnd* menu = StartMenu()) menu->ExecScript(function, args.list, nullptr, -1);
}

// Sets a flag of a main tab's page proxy, found by "TAGS".
template <class Setter>
void MarkMainTab(Bundle& data, Setter set) {
  KvMainImpl* impl = Impl();
  if (!impl || !impl->m_pTabMgr) return;
  DM::DMSmartPtrT<KvTabInfo> info;
  impl->m_pTabMgr->FindTabInfo(info, data.getStringW(XML_TAGS), ITabMgr::kFindMainTabs);
  // A tab that is gone, or has no page, is passed over in silence; the slots still answer true.
  if (info && info->m_pContain) set(*info->m_pContain);
}

// Main tabs showing a game whose start did not fail.
int CountRunningGames() {
  // Walks the main tab strip and skips pages without tab data, tabs that are no game and games
  // marked by slotTabOpenGameFail. With three game tabs, one of them failed, and one plain web tab
  // the result is 2.
  KvMainImpl* impl = Impl();
  KvTabCtrl* strip = impl && impl->m_pTabMgr ? impl->m_pTabMgr->GetMainTab() : nullptr;
  if (!strip) return 0;
  int count = 0;
  for (int i = 0; i < strip->GetItemCount(); ++i) {
    KvTabPage* page = strip->GetItem(i);
    DM::DMSmartPtrT<KvTabInfo> info = page ? page->GetTabInfo() : DM::DMSmartPtrT<KvTabInfo>();
    if (!info || !info->m_pWebData || !info->m_pWebData->m_bIsGame) continue;
    if (info->m_pContain && info->m_pContain->m_bOpenGameFail) continue;
    ++count;
  }
  return count;
}

}  // namespace

SlotCenter::SlotCenter() = default;
SlotCenter::~SlotCenter() = default;

void SlotCenter::Init() {
  EventGlobal::connectUiEvent("GSEVT_WEB_OPEN_PAYURL", this, &SlotCenter::slotOpenPayUrl, -1);
  EventGlobal::connectUiEvent("GSEVT_POP_BINDACCOUNTWND", this, &SlotCenter::slotPopBindAccountWnd,
                              -1);
  EventGlobal::connectUiEvent("GSEVT_TAB_BINDACCOUNTWNDONCLOSE", this,
                              &SlotCenter::slotTabBindAccountWndOnClose, -1);
  EventGlobal::connectUiEvent("GSEVT_TAB_OPENGAMEFAIL", this, &SlotCenter::slotTabOpenGameFail, -1);
  EventGlobal::connectUiEvent("GSEVT_CLOCK_KF_REFRESH", this, &SlotCenter::slotKFClockRefresh, -1);
  EventGlobal::connectUiEvent("GSEVT_GHISTORY_WEB_UPDATE", this,
                              &SlotCenter::slotGameHistoryRefresh, -1);
  EventGlobal::connectUiEvent("GSEVT_GHISTORY_SORT_WEB_UPDATE", this,
                              &SlotCenter::slotGameHistorySort, -1);
  // Separate from the event above: its slot tells only the start menu, not the home page.
  EventGlobal::connectUiEvent("GSEVT_GHISTORY_SORT_WEB_UPDATE_SETTINGWND", this,
                              &SlotCenter::slotGameHistorySort_SettingWnd, -1);
  EventGlobal::connectUiEvent("GSEVT_POP_REGISTER", this, &SlotCenter::slotPopRegister, -1);
  EventGlobal::connectUiEvent("GSEVT_POP_SELECTSERVER", this, &SlotCenter::slotPopSelectServer, -1);
  EventGlobal::connectUiEvent("GSEVT_OPENSERVICEPAGE", this, &SlotCenter::slotOpenServicePage, -1);
}

// The destructor here removes nothing, so this call is what takes the connections off the bus
// before the object goes.
void SlotCenter::Uninit() { EventGlobal::removeEventIfThis(this); }

// ---- pay centre -------------------------------------------------------------------------

void SlotCenter::AppendQuery(std::wstring& url, const wchar_t* name, const std::wstring& value) {
  // The value goes in as it is, so callers encode it first. For example, "/pay" becomes
  // "/pay?token=x", and product=7 appended to that gives "/pay?token=x&product=7".
  url += url.find(L'?') == std::wstring::npos ? L'?' : L'&';
  url += name;
  url += L'=';
  url += value;
}

std::wstring SlotCenter::GetUrlPath(const std::wstring& url) {
  std::wstring rest = url;
  // The scheme has to go first, because its own "//" would otherwise be found as the start of the
  // path. A scheme followed by "host/a/b?c=1" leaves "/a/b?c=1".
  if (rest.compare(0, 8, L"https://") == 0) rest.erase(0, 8);
  if (rest.compare(0, 7, L"http://") == 0) rest.erase(0, 7);
  const size_t slash = rest.find(L'/');
  if (slash != std::wstring::npos) rest.erase(0, slash);
  return rest;
}

std::wstring SlotCenter::BuildPayUrl(const std::wstring& gameId, const std::wstring& serverId,
                                     const std::wstring& pageUrl) {
  // Three sign-in levels are tried in turn: an exchange code on the "recharge" address, a login
  // ticket on "recharge_tzticket", and otherwise the bare "recharge" address. Only one of code and
  // ticket is sent, and the game and the way back are added after that choice, because the ticket
  // branch replaces the whole address.
  std::wstring address = ConfigUrl(L"recharge");
  const std::wstring backPath = pageUrl.empty() ? std::wstring() : GetUrlPath(pageUrl);

  // The values are percent-encoded, so that a code, ticket or id holding
  // "&", "+" or "#" can't break the query apart (plain values stay as they
  // are).
  TzAccountLoginer* loginer = TzAccountLoginer::GetInstance();
  const std::wstring code = loginer->GetExchangeCode(std::wstring(), std::wstring(), kPayAppId);
  if (!code.empty()) {
    AppendQuery(address, L"token", KVBASE::URLEncode(code));
    address += L"&appid=";
    address += kPayAppId;
    address += L"&sessionId=" + KVBASE::URLEncode(loginer->GetSessionId());
  } else {
    const std::wstring ticket = loginer->GetTzTicket(std::wstring());
    if (!ticket.empty()) {
      // The configured address ends where the ticket goes.
      address = ConfigUrl(L"recharge_tzticket") + KVBASE::URLEncode(ticket);
    }
  }
  // Without a game id the server is left out as well, even when the caller gave one.
  if (!gameId.empty()) {
    AppendQuery(address, L"product", KVBASE::URLEncode(gameId));
    address += L"&server=" + KVBASE::URLEncode(serverId);
  }
  if (!backPath.empty()) address += L"&redirect=" + KVBASE::URLEncode(backPath);
  return address;
}

bool SlotCenter::slotOpenPayUrl(EventSender*, Bundle& data) {
  KvContainHall& hall = KvContainHall::Get();
  if (!LoginUserInfo::GetInstance()->IsLogined()) {
    DM::DMSmartPtrT<GuestPayTipDlg> dlg;
    dlg.Attach(new GuestPayTipDlg());
    // A guest with a running game is also told about saving its progress; with none running the
    // shorter text is used.
    if (CountRunningGames() == 0) {
      dlg->SetTextLines(std::wstring(), L"您当前为游客模式，请转为正式账号再进行充值");
    } else {
      dlg->SetTextLines(L"您当前为游客模式，请转为正式账号保存", L"游戏进度后再进行充值");
    }
    // Result 2 is the one that leads on to registration; the event is fired after the modal loop
    // has ended, so slotPopRegister opens its window with the prompt already finished.
    if (dlg->DoModal() == 2) EventGlobal::fireEvent("GSEVT_POP_REGISTER");
    return false;
  }

  const std::wstring game = data.getStringW(XML_GAMEID);
  const std::wstring server = data.getStringW(XML_SERVERID);
  const std::wstring page = data.getStringW(XML_URL);
  if (game.empty()) {
    hall.PostUsageEvent(L"click/lby_cb/cb_a_group/cb_pay/cb_pay_zy", L"点击/客户端/功能按钮/充值/首页");
  } else {
    hall.PostUsageEvent(L"click/lby_cb/cb_a_group/cb_pay/cb_pay_yx",
                        L"点击/客户端/功能按钮/充值/游戏顶部");
  }
  const std::wstring address = BuildPayUrl(game, server, page);
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pPopMgr) {
    impl->m_pPopMgr->ShowPopUpWnd(L"POPKEY_PAYCENTER", L"充值中心", 0, 0, 995, 580, std::wstring(),
                                  address, hall.GetMainWnd(), 212, 4);
  }
  return true;
}

// ---- guest windows ----------------------------------------------------------------------

bool SlotCenter::slotPopBindAccountWnd(EventSender*, Bundle&) {
  DM::DMSmartPtrT<BindAccountDlg> dlg;
  dlg.Attach(new BindAccountDlg());
  dlg->SetInfo(L"20,150,-10,@50", L"face:微软雅黑,size:13",
               L"您当前为游客模式，如需领奖和保存游戏进度请注册新账号进行绑定。如选择退出不保存，活动奖励及游戏进度将清除",
               L"退出不保存", L"绑定新账号");
  if (dlg->DoModal() == 2) EventGlobal::fireEvent("GSEVT_POP_REGISTER");
  return true;
}

bool SlotCenter::slotPopRegister(EventSender*, Bundle&) {
  // Tested before the guard is built, since the guard would set the flag itself. A second request
  // counts as handled and opens nothing.
  if (s_bRegisterOpen) return true;
  CAntiReEntry guard(&s_bRegisterOpen);
  DM::DMSmartPtrT<RegisterAccountWnd> wnd;
  wnd.Attach(new RegisterAccountWnd());
  wnd->DoModal(L"dui_registermain", KvContainHall::Get().GetMainWnd(), false, RECT{0, 0, 0, 0});
  return true;
}

bool SlotCenter::slotPopSelectServer(EventSender*, Bundle& data) {
  if (s_bSelectServerOpen) return true;
  CAntiReEntry guard(&s_bSelectServerOpen);
  const std::wstring url = data.getStringW(XML_URL);
  const int width = data.getInt(XML_WIDTH);
  const int height = data.getInt(XML_HEIGHT);
  const HWND main = KvContainHall::Get().GetMainWnd();

  // The mask is made before the dialog so that it can be the dialog's parent; when there is no
  // mask window the main window takes that place.
  DM::DMSmartPtrT<DM::DMHWnd> mask = CreateLoginMask(main);
  DM::DMSmartPtrT<KvSelectServerDlg> dlg;
  dlg.Attach(new KvSelectServerDlg());
  dlg->DoModal(mask->IsWindow() ? mask->GetSafeHwnd() : main, url, width, height);
  if (mask->IsWindow()) mask->DestroyWindow();
  return true;
}

// ---- tab marks --------------------------------------------------------------------------

bool SlotCenter::slotTabBindAccountWndOnClose(EventSender*, Bundle& data) {
  MarkMainTab(data, [](KvContain& c) { c.m_bBindAccountOnClose = true; });
  return true;
}

bool SlotCenter::slotTabOpenGameFail(EventSender*, Bundle& data) {
  MarkMainTab(data, [](KvContain& c) { c.m_bOpenGameFail = true; });
  return true;
}

// ---- page scripts -----------------------------------------------------------------------

bool SlotCenter::slotKFClockRefresh(EventSender*, Bundle&) {
  DebugHelper::FmtDebugOut(L"[tzgame5] %s", L"SlotCenter::slotKFClockRefresh");
  KvMainImpl* impl = Impl();
  const std::wstring json =
      impl && impl->m_pKFClockMgr ? impl->m_pKFClockMgr->GetClockListJson() : std::wstring();
  KvContain* home = HomePage();
  // Without a home page the start menu gets no clock list either; the history slots below still
  // update it in that case.
  if (!home) return true;
  DebugHelper::FmtDebugOut(L"[tzgame5] kfclock %s", json);
  ScriptArgs args({json});
  RunOnHome(home, L"KFClockList", args);
  RunOnStartMenu(L"KFClockList", args);
  return true;
}

bool SlotCenter::slotGameHistoryRefresh(EventSender*, Bundle& data) {
  DebugHelper::FmtDebugOut(L"[tzgame5] %s", L"SlotCenter::slotGameHistoryRefresh");
  if (!LoginUserInfo::GetInstance()->IsLogined()) return true;
  const int sort = data.getInt(L"sort");
  const int type = data.getInt(L"type");
  KvMainImpl* impl = Impl();
  const std::wstring json = impl && impl->m_pGameHistoryMgr
                                ? impl->m_pGameHistoryMgr->GetList(sort, type)
                                : std::wstring();
  DebugHelper::FmtDebugOut(L"[tzgame5] sort:%d type:%d %s", sort, type, json);
  // The script functions take the values by position: sort, type, list. Both targets get the same
  // three texts.
  ScriptArgs args({IntText(sort), IntText(type), json});
  KvContain* home = HomePage();
  // The home page is sent only type 1; the start menu gets the list whatever its type.
  if (home && type == 1) {
    DebugHelper::FmtDebugOut(L"[tzgame5] OnExecuteScriptFuntion GameHistoryList");
    RunOnHome(home, L"GameHistoryList", args);
  }
  RunOnStartMenu(L"UpdateGameHistory", args);
  return true;
}

bool SlotCenter::slotGameHistorySort(EventSender*, Bundle& data) {
  DebugHelper::FmtDebugOut(L"[tzgame5] %s", L"SlotCenter::slotGameHistorySort");
  const int sort = data.getInt(L"sort");
  DebugHelper::FmtDebugOut(L"[tzgame5] sort:%d", sort);
  ScriptArgs args({IntText(sort)});
  if (KvContain* home = HomePage()) {
    DebugHelper::FmtDebugOut(L"[tzgame5] OnExecuteScriptFuntion GameHistorySort");
    RunOnHome(home, L"GameHistorySort", args);
  }
  RunOnStartMenu(L"ChangeSort", args);
  return true;
}

bool SlotCenter::slotGameHistorySort_SettingWnd(EventSender*, Bundle& data) {
  DebugHelper::FmtDebugOut(L"[tzgame5] %s", L"SlotCenter::slotGameHistorySort_SettingWnd");
  const int sort = data.getInt(L"sort");
  DebugHelper::FmtDebugOut(L"[tzgame5] sort:%d", sort);
  ScriptArgs args({IntText(sort)});
  RunOnStartMenu(L"ChangeSort", args);
  return true;
}

// ---- service pages ----------------------------------------------------------------------

bool SlotCenter::slotOpenServicePage(EventSender*, Bundle& data) {
  std::wstring service = data.getStringW(XML_SERVICE);
  if (service.empty()) return true;
  // The lower-cased name serves both the table search and the tab tag, so "VIP" finds the row
  // "vip" and opens under "tabtag_servicepage_vip". A name that is not in the table is ignored,
  // and the slot still answers true.
  KVBASE::ToLower(service);
  const ServicePage* row = nullptr;
  for (const ServicePage& p : kServicePages) {
    if (service == p.name) {
      row = &p;
      break;
    }
  }
  if (!row) return true;
  std::wstring url = data.getStringW(XML_URL);
  if (url.empty()) url = ConfigUrl(row->urlKey);
  Bundle open;
  open.putStringW(XML_TITLE, row->title);
  open.putStringW(XML_TAGS, L"tabtag_servicepage_" + service);
  open.putStringW(XML_URL, url);
  open.putStringW(XML_ICON, row->icon);
  EventGlobal::fireEvent("GSEVT_WEB_OPEN_URL", open);
  return true;
}
