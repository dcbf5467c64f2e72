// The tab manager's page road: sorting addresses, page tabs, new windows
// and the home page's scripts.
#include "DMLogDispatch.h"
#include "DebugHelper.h"
#include "GameNotifyMsgMgr.h"
#include "GamePluginMgr.h"
#include "HallCommand.h"
#include "KvContain.h"
#include "KvTabCtrl.h"
#include "KvTabInfo.h"
#include "KvTabMgr.h"
#include "KvTabMgrInternal.h"
#include "KvXmlKeys.h"
#include "KvXmlMsg.h"
#include "LoginUserInfo.h"
#include "MicroClientMgr.h"
#include "TabReportMgr.h"
#include "UrlHelper.h"
#include "pugixml.hpp"

using kvtabmgr::EqualNoCase;
using kvtabmgr::Impl;

namespace {

// The value after marker up to the next "&" (or the end); empty when the
// marker is missing.
std::wstring QueryValue(const std::wstring& url, const wchar_t* marker) {
  // In "page?game=x1&server=7" the marker "game=" gives "x1" and "server=" gives "7", which runs
  // to the end. A missing marker and an empty value look the same to the caller, and the text is
  // returned exactly as it stands in the address.
  const size_t at = url.find(marker);
  if (at == std::wstring::npos) return std::wstring();
  const size_t start = at + std::char_traits<wchar_t>::length(marker);
  const size_t end = url.find(L'&', start);
  return url.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

}  // namespace

// Sorts an address by a chain of tests in which the first match wins; what matches none of them
// becomes a page tab. The slot returns true on each path, even when no tab could be inserted.
bool KvTabMgr::slotWebOpenUrl(EventSender* sender, Bundle& request) {
  (void)sender;
  const std::wstring url = request.getStringW(XML_URL);
  LoginUserInfo* login = LoginUserInfo::GetInstance();
  if (UrlHelper::IsUrlTicket(url)) {
    OpenTicketUrl(url);
    return true;
  }
  if (UrlHelper::IsDownloadUrl(url)) {
    UrlHelper::OpenUrlByBrowser(url, false);
    return true;
  }
  if (UrlHelper::IsPayUrl(url)) {
    Bundle pay;
    pay.putStringW(XML_URL, url);
    EventGlobal::fireEvent("GSEVT_WEB_OPEN_PAYURL", &pay);
    return true;
  }
  // Only a user who is not signed in is stopped here. With a login the address passes on and opens
  // as an ordinary page.
  if (UrlHelper::IsKFUrl(url) && !login->IsLogined()) {
    EventGlobal::fireEvent("GSEVT_POP_LOGINWND");
    return true;
  }
  // No tab is opened for this one. The sub tab with the ticket tag "rwzx" is selected instead, and
  // then the hall window is brought up to show it.
  if (UrlHelper::IsGoldStoreUrl(url)) {
    Bundle select;
    select.putStringW(XML_URLTICKETTAG, L"rwzx");
    EventGlobal::fireEvent("GSEVT_SELSUBTAB", &select);
    EventGlobal::fireEvent("GSEVT_SHOWHALLWINDOW");
    return true;
  }
  const std::wstring silent_text = request.getStringW(XML_BSILENT);
  KvXmlMsg msg(L"Page");
  msg.SetAttribute(XML_URL, url);
  msg.SetAttribute(XML_ISUSECOOKIE, request.getStringW(XML_ISUSECOOKIE));
  msg.SetAttribute(XML_TITLE, request.getStringW(XML_TITLE));
  msg.SetAttribute(XML_ICON, request.getStringW(XML_ICON));
  msg.SetAttribute(XML_TAGS, request.getStringW(XML_TAGS));
  msg.SetAttribute(XML_BSILENT, silent_text);
  msg.SetAttribute(XML_BSHOWSCROLL, L"1");
  msg.SetAttribute(XML_ISGAME, L"0");
  msg.SetAttributeInt(XML_WEBOPENTYPE, 2);
  msg.SetAttributeInt(XML_ISLOGINED, login->IsLogined() ? 1 : 0);
  DM::DMXmlNode node(msg.Root());
  const int index = _InsertMainTab(node);
  // Only the exact text "1" keeps the new tab in the background; an empty or different value
  // selects it.
  if (index >= 0 && !EqualNoCase(silent_text, L"1") && m_pTabMain) m_pTabMain->SetCurSel(index);
  return true;
}

// Takes a ready page node instead of single fields, and returns true only when the node got as far
// as the tab insertion. Each detour on the way, such as a download or a payment, returns false.
bool KvTabMgr::slotWebNewWindow3(EventSender* sender, Bundle& data) {
  (void)sender;
  pugi::xml_node stored = data.getXml(XML_XML);
  if (!stored) {
    DMLOG(2, L"[tabmgr] a new window without a page node");
    return false;
  }
  // Our own copy: the node is written below and handed to a tab.
  pugi::xml_document copy;
  pugi::xml_node root = copy.append_copy(stored);
  DM::DMXmlNode node(root);
  node.SetAttributeInt(XML_WEBOPENTYPE, 2);
  const std::wstring url = XmlAttrText(node, XML_URL);
  KvMainImpl* impl = Impl();
  MicroClientMgr* mc = impl ? impl->m_pMicroClientMgr.get() : nullptr;
  LoginUserInfo* login = LoginUserInfo::GetInstance();

  // Comes before the sorting by kind, so a blocked address goes to the micro client even if a
  // later test would match it too. The whole node is passed on, not just the address.
  if (mc && mc->IsBlockedUrl(url)) {
    mc->OpenGameFromNode(node);
    return false;
  }
  if (UrlHelper::IsUrlTicket(url)) {
    OpenTicketUrl(url);
    return false;
  }
  if (UrlHelper::IsDownloadUrl(url)) {
    UrlHelper::OpenUrlByBrowser(url, false);
    return false;
  }
  if (UrlHelper::IsPayUrl(url)) {
    Bundle pay;
    pay.putStringW(XML_URL, url);
    // The page node knows its game and server, so the payment request carries them along;
    // slotWebOpenUrl has only the address to give.
    pay.putStringW(XML_GAMEID, XmlAttrText(node, XML_GAMEID));
    pay.putStringW(XML_SERVERID, XmlAttrText(node, XML_SERVERID));
    EventGlobal::fireEvent("GSEVT_WEB_OPEN_PAYURL", &pay);
    return false;
  }
  if (UrlHelper::IsKFUrl(url) && !login->IsLogined()) {
    EventGlobal::fireEvent("GSEVT_POP_LOGINWND");
    return false;
  }
  // A redirect address for a micro-client game is taken apart and sent back as an open-game
  // request. Games the micro client doesn't know, and addresses without a game, fall through to
  // the plain tab below.
  if (UrlHelper::IsGameRedirectUrl(url)) {
    const std::wstring game = QueryValue(url, L"game=");
    if (!game.empty() && mc && mc->IsMcGame(game)) {
      std::wstring passport = QueryValue(url, L"entruste=");
      // slotWebOpenGame writes "entruste" only when playing for another account, so without it the
      // signed-in user is meant.
      if (passport.empty()) passport = login->GetUserName();
      Bundle open;
      open.putStringW(XML_GAMEID, game);
      // May be empty when the address names no server; the open-game road then looks up the latest
      // one.
      open.putStringW(XML_SERVERID, QueryValue(url, L"server="));
      open.putStringW(XML_PASSPORT, passport);
      open.putStringW(XML_REF, QueryValue(url, L"ref="));
      open.putStringW(XML_REFDESC, QueryValue(url, L"refdesc="));
      EventGlobal::fireEvent("GSEVT_WEB_OPEN_GAME", &open);
      return false;
    }
  }
  node.SetAttribute(XML_BSHOWSCROLL, L"1");
  node.SetAttributeInt(XML_ISLOGINED, login->IsLogined() ? 1 : 0);
  const int index = _InsertMainTab(node);
  // Unlike slotWebOpenUrl, this road has no silent mode: a tab that was inserted is always
  // selected.
  if (index >= 0 && m_pTabMain) m_pTabMain->SetCurSel(index);
  // A link that names its game opens a game tab: it gets its plug-in and
  // its notices like every game tab (the tab's close removes the notices).
  if (index >= 0 && impl && XmlAttrText(node, XML_ISGAME) == L"1") {
    const std::wstring game = XmlAttrText(node, XML_GAMEID);
    std::wstring tag = XmlAttrText(node, XML_TAGS);
    // The address stands in for a missing tag, the same order of keys slotWebOpenGame uses to find
    // an open tab.
    if (tag.empty()) tag = url;
    if (impl->m_pGamePluginMgr) impl->m_pGamePluginMgr->CheckGamePlugin(game, tag);
    if (impl->m_pGameNotifyMsgMgr) {
      impl->m_pGameNotifyMsgMgr->Fetch(game.c_str(), XmlAttrText(node, XML_SERVERID).c_str(),
                                       XmlAttrText(node, XML_PASSPORT).c_str());
    }
  }
  return true;
}

// Runs a home-page function now or keeps its name until slotContainDocComplete reports the page as
// loaded. Once the page is ready nothing is queued any more: if the home tab can't be found then,
// the call is simply lost.
bool KvTabMgr::slotHomeExecJs(EventSender* sender, Bundle& data) {
  (void)sender;
  const std::wstring function = data.getStringW(XML_JSFUN);
  if (m_bHomePageReady) {
    DebugHelper::FmtDebugOut(L"[tzgame5] slotHomeExecJs. exec js at once");
    DM::DMSmartPtrT<KvTabInfo> home;
    FindTabInfo(home, GetHomeTag(), kFindSubTabs);
    if (home && home->m_pContain) {
      DebugHelper::FmtDebugOut(L"[tzgame5] homepage doc completed. %s", function);
      DM::CArray<const wchar_t*> args;
      home->m_pContain->Fire_ExecScriptFun(function.c_str(), args);
    }
    return true;
  }
  DebugHelper::FmtDebugOut(L"[tzgame5] slotHomeExecJs. exec js delayed");
  // A home page that never finishes loading must not make the queue grow
  // without end: the oldest waiting script gives way.
  if (m_vecHomeScripts.size() >= kMaxPendingHomeScripts) {
    DMLOG(3, L"[tabmgr] %u home-page scripts wait already; the oldest, \"%s\", is dropped",
          static_cast<unsigned>(m_vecHomeScripts.size()),
          TextForLog(m_vecHomeScripts.front(), 64).c_str());
    m_vecHomeScripts.erase(m_vecHomeScripts.begin());
  }
  m_vecHomeScripts.push_back(function);
  return true;
}

// Does two jobs for each finished document: the first time the home page reports, it releases the
// waiting scripts, and for any page that sent a tick it reports the load.
bool KvTabMgr::slotContainDocComplete(EventSender* sender, Bundle& data) {
  (void)sender;
  const std::wstring home_tag = GetHomeTag();
  const std::wstring tags = data.getStringW(XML_TAGS);
  DM::DMXmlNode node(data.getXml(XML_XML));
  const std::wstring sub_tag = XmlAttrText(node, XML_SUBTAG);
  // Pages inside the home tab send the home tag in XML_TAGS and their own in XML_SUBTAG; the home
  // page itself sends the home tag in both. The test for an empty home tag keeps a message without
  // tags from passing as the home page.
  const bool from_home_tab = !home_tag.empty() && EqualNoCase(tags, home_tag);
  const bool home_page = from_home_tab && EqualNoCase(sub_tag, home_tag);
  if (!m_bHomePageReady && home_page) {
    DebugHelper::FmtDebugOut(L"[tzgame5] slotContainDocComplete. enter exec js");
    // The flag is set and the queue swapped out before the first script runs. A script request
    // arriving during the loop is then run at once and can't change the vector being walked. The
    // scripts are gone after this even if no home tab was found.
    m_bHomePageReady = true;
    DM::DMSmartPtrT<KvTabInfo> home;
    FindTabInfo(home, home_tag, kFindSubTabs);
    std::vector<std::wstring> scripts;
    scripts.swap(m_vecHomeScripts);
    if (home && home->m_pContain) {
      for (const std::wstring& function : scripts) {
        DebugHelper::FmtDebugOut(L"[tzgame5] %s", function);
        DM::CArray<const wchar_t*> args;
        home->m_pContain->Fire_ExecScriptFun(function.c_str(), args);
      }
    }
    DebugHelper::FmtDebugOut(L"[tzgame5] slotContainDocComplete. exit exec js");
  }
  // For a page inside the home tab the sub tag names the real page; using XML_TAGS there would
  // credit the load of each sub tab to the home page.
  const std::wstring report_tag = from_home_tab ? sub_tag : tags;
  DM::DMSmartPtrT<KvTabInfo> info;
  FindTabInfo(info, report_tag, kFindSubTabs | kFindMainTabs);
  const long long tick = node.AttributeInt64(XML_TICK, 0);
  KvMainImpl* impl = Impl();
  // A tick of 0, which is also the default for a missing attribute, means there is no start time
  // to report from.
  if (info && info->m_pContain && tick != 0 && impl && impl->m_pTabReportMgr) {
    impl->m_pTabReportMgr->ReportLoad(info->m_pContain, static_cast<unsigned long long>(tick));
  }
  return true;
}
