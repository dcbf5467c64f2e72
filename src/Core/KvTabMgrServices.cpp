// The tab manager's services for pages that are already open: page-host
// answers routed to the right page proxy, tab selection by event, titles,
// navigation state, icons, the current game for the game-SDK host, cookies
// and parameters of the home page, load-time reports and the new-user
// guide.
#include <cwchar>

#include "DMLogDispatch.h"
#include "DebugHelper.h"
#include "GameListMgr.h"
#include "GameSdkBridge.h"
#include "KeyToolMgr.h"
#include "KvContain.h"
#include "KvTabCtrl.h"
#include "KvTabInfo.h"
#include "KvTabMgr.h"
#include "KvTabMgrInternal.h"
#include "KvTabPage.h"
#include "KvXmlKeys.h"
#include "MxrDataReport.h"
#include "OnlineIconResMgr.h"
#include "RightBarMgr.h"
#include "SubTabConfigMgr.h"
#include "UserConfigMgr.h"
#include "GameNavBar.h"

using kvtabmgr::EqualNoCase;
using kvtabmgr::Impl;

namespace {

// Connects events about open pages with the tabs that show them. Most slots take a tag from the
// event, find the tab through FindTabInfo or ProxyByTag and act on its page proxy; a tag without a
// tab is passed over and the event still counts as handled. Two strips are shared by all of it:
// m_pTabMain, whose index 0 is the home tab, and m_pTabSub, which lives inside that tab. Selection
// changes in either strip also feed the usage reports, the side bar and the game-SDK host.
void PostUsage(const std::wstring& key, const std::wstring& label) {
  KvMainImpl* impl = Impl();
  MxrDataReport* reporter = impl ? impl->GetDataReport() : nullptr;
  if (reporter) reporter->PostEvent(key, label);
}

// A whole unsigned decimal number (at most 20 digits, no sign, no blanks);
// false for anything else, so a broken payload posts no made-up time.
bool ParseUnsigned64(const std::wstring& text, unsigned long long& value) {
  // Twenty digits are the length of the largest 64-bit value, so longer text is refused at once,
  // even if it is all leading zeros. The output is written only on success.
  if (text.empty() || text.size() > 20) return false;
  unsigned long long v = 0;
  for (wchar_t ch : text) {
    if (ch < L'0' || ch > L'9') return false;
    const unsigned digit = static_cast<unsigned>(ch - L'0');
    // Tests for overflow before multiplying, since unsigned arithmetic would wrap silently. With v
    // at 1844674407370955161 a next digit of 5 still fits and gives 18446744073709551615; a 6
    // lowers the limit to 1844674407370955160 and is refused.
    if (v > (~0ULL - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

}  // namespace

// The result is a bare pointer and doesn't keep the tab alive, because the smart pointer is
// released on return. Callers test it for null, use it at once and don't store it.
KvContain* KvTabMgr::ProxyByTag(const std::wstring& tag, int where) {
  DM::DMSmartPtrT<KvTabInfo> info;
  FindTabInfo(info, tag, where);
  return info ? info->m_pContain : nullptr;
}

// ---- page-host answers ------------------------------------------------------------

bool KvTabMgr::slotContainException(EventSender*, Bundle& data) {
  // The tag may belong to either strip, so both are searched. An answer for a tab that is no
  // longer there finds no proxy and is ignored.
  if (KvContain* proxy = ProxyByTag(data.getStringW(XML_TAGS), kFindSubTabs | kFindMainTabs)) {
    proxy->OnException();
  }
  return true;
}

bool KvTabMgr::slotContainExceptionRestore(EventSender*, Bundle& data) {
  if (KvContain* proxy = ProxyByTag(data.getStringW(XML_TAGS), kFindSubTabs | kFindMainTabs)) {
    proxy->OnExceptionRestore();
  }
  return true;
}

bool KvTabMgr::slotRecvRenderCrash(EventSender*, Bundle& data) {
  if (KvContain* proxy = ProxyByTag(data.getStringW(XML_TAGS), kFindSubTabs | kFindMainTabs)) {
    proxy->OnRenderCrash();
  }
  return true;
}

bool KvTabMgr::slotTabRefresh(EventSender*, Bundle& data) {
  // Main tabs only: the sub tabs refresh through their own F5 and the main
  // window's refresh.
  if (KvContain* proxy = ProxyByTag(data.getStringW(XML_TAGS), kFindMainTabs)) {
    proxy->OnRefresh();
  }
  return true;
}

bool KvTabMgr::slotContainOnMonitor(EventSender*, Bundle&) {
  // One restart per sweep at most, so a page host that keeps refusing is
  // not flooded: sub tabs first, then the current main tab, then the rest.
  if (m_pTabSub) {
    for (int i = 0; i < m_pTabSub->GetItemCount(); ++i) {
      KvContain* proxy = ProxyOf(m_pTabSub->GetItem(i));
      // A true from OnMonitor ends the sweep and becomes the result of the slot; false at the very
      // end means no page acted.
      if (proxy && proxy->OnMonitor()) return true;
    }
  }
  if (m_pTabMain) {
    if (KvContain* proxy = ProxyOf(m_pTabMain->GetItem(m_pTabMain->GetCurSel()))) {
      if (proxy->OnMonitor()) return true;
    }
    // Starts at 1 because the pages of the home tab were already asked through the sub strip. The
    // current tab is asked a second time here, after it has declined once.
    for (int i = 1; i < m_pTabMain->GetItemCount(); ++i) {
      KvContain* proxy = ProxyOf(m_pTabMain->GetItem(i));
      if (proxy && proxy->OnMonitor()) return true;
    }
  }
  return false;
}

// ---- selection by event ------------------------------------------------------------

bool KvTabMgr::slotSelMainTab(EventSender*, Bundle& data) {
  const std::wstring tag = data.getStringW(XML_TAGS);
  if (tag.empty() || m_pTabMain == nullptr) return true;
  DM::DMSmartPtrT<KvTabInfo> info;
  FindTabInfo(info, tag, kFindMainTabs);
  if (!info || info->m_pTabPage == nullptr) return true;
  // The lookup gives a page but no position, so the index is found by comparing page pointers. If
  // the page isn't in the strip, the selection stays as it is.
  for (int i = 0; i < m_pTabMain->GetItemCount(); ++i) {
    if (m_pTabMain->GetItem(i) == info->m_pTabPage) {
      m_pTabMain->SetCurSel(i);
      break;
    }
  }
  return true;
}

// Brings a sub tab to the front by its ticket tag and can send it to another address on the way. A
// tag that isn't configured changes nothing, neither address nor selection.
bool KvTabMgr::slotSelSubTab(EventSender*, Bundle& data) {
  const std::wstring ticket_tag = data.getStringW(XML_URLTICKETTAG);
  if (ticket_tag.empty()) return true;
  SubTabConfigMgr* config = SubTabConfigMgr::GetInstance();
  const int index = config->FindIndexByUrlTicketTag(ticket_tag);
  const SubTabItem* item = config->FindItemByUrlTicketTag(ticket_tag);
  if (index < 0 || item == nullptr) return true;
  const std::wstring item_tags = item->tags;
  std::wstring url = data.getStringW(XML_URL);
  const std::wstring param = data.getStringW(XML_URLPARAM);
  // An address in the event wins over the parameter. With a configured "page?a=1" and the
  // parameter "b=2" the tab loads "page?a=1&b=2"; with neither given, the page keeps what it
  // shows.
  if (url.empty() && !param.empty()) {
    // A configured address may carry a query of its own already.
    url = item->url + (item->url.find(L'?') != std::wstring::npos ? L"&" : L"?") + param;
  }
  DM::DMSmartPtrT<KvTabInfo> info;
  FindTabInfo(info, item_tags, kFindSubTabs);
  if (!url.empty() && info && info->m_pContain) info->m_pContain->SetUrl(url.c_str());
  if (m_pTabSub) {
    // The configured index counts the login-only tabs a guest does not
    // have, so the tab is selected by its page when it is in the strip.
    if (info && info->m_pTabPage) {
      m_pTabSub->SetCurSel(info->m_pTabPage);
    } else {
      DMLOG(2, L"[tabmgr] no sub tab for the ticket tag %s", ticket_tag.c_str());
    }
  }
  // The sub strip is visible only on the home tab, so that one must be in front too. This happens
  // even when the sub tab itself was not found.
  if (m_pTabMain) m_pTabMain->SetCurSel(0);
  return true;
}

// ---- tab headers and navigation ------------------------------------------------------

bool KvTabMgr::slotTabCommandStateChange(EventSender*, Bundle& data) {
  DM::DMSmartPtrT<KvTabInfo> info;
  FindTabInfo(info, data.getStringW(XML_TAGS), kFindMainTabs);
  if (!info || info->m_pContain == nullptr) return true;
  const int command = data.getInt(XML_COMMAND);
  const bool enable = data.getInt(XML_ENABLE) != 0;
  KvContain* proxy = info->m_pContain;
  // Command 1 is forward and 2 is back; other values are ignored. The state is stored on the proxy
  // and also passed to the bar together with that proxy, so it is tied to its page and not to
  // whichever tab is current.
  if (command == 1) {
    proxy->m_bCanGoForward = enable;
    if (m_pGameNavBar) m_pGameNavBar->SetForwardEnabled(proxy, enable);
  } else if (command == 2) {
    proxy->m_bCanGoBack = enable;
    if (m_pGameNavBar) m_pGameNavBar->SetBackwardEnabled(proxy, enable);
  }
  return true;
}

bool KvTabMgr::slotTabUpdateTitle(EventSender*, Bundle& data) {
  DM::DMSmartPtrT<KvTabInfo> info;
  FindTabInfo(info, data.getStringW(XML_TAGS), kFindMainTabs);
  // A tab opened with a fixed title keeps it.
  if (!info || info->m_pTabPage == nullptr || !info->m_strTitle.empty()) return true;
  info->m_pTabPage->SetAttribute(DMAttr::KvTabPageAttr::STRING_title,
                                 data.getStringW(XML_TITLE).c_str());
  return true;
}

bool KvTabMgr::slotGameIconUpdated(EventSender*, Bundle& data) {
  const std::wstring game_id = data.getStringW(L"gameid");
  KvMainImpl* impl = Impl();
  // Without an icon resource for the game the tabs keep the icon they have.
  if (game_id.empty() || impl == nullptr || !impl->m_pOnlineIconResMgr) return true;
  const std::wstring skin = impl->m_pOnlineIconResMgr->GetGameIconRes(game_id);
  if (skin.empty()) return true;
  for (const DM::DMSmartPtrT<KvTabInfo>& info : GetMainTabInfos()) {
    // The game flag is tested before m_pGameData is read on the next line; keep that order. The
    // loop doesn't stop at a match, as one game can be open in several tabs for different servers
    // or accounts.
    if (!info || !info->m_pWebData->m_bIsGame || info->m_pTabPage == nullptr) continue;
    if (info->m_pWebData->m_pGameData->m_strGameId != game_id) continue;
    info->m_pTabPage->SetAttribute(DMAttr::KvTabPageAttr::SKIN_iconskin, skin.c_str());
  }
  return true;
}

// ---- the current tab ---------------------------------------------------------------

void KvTabMgr::NotifyCurrentGameToSdk() {
  if (m_pTabMain == nullptr) return;
  KvTabPage* page = m_pTabMain->GetItem(m_pTabMain->GetCurSel());
  if (page == nullptr) return;
  std::wstring name;
  DM::DMSmartPtrT<KvTabInfo> info = page->GetTabInfo();
  // A tab that is no game leaves the name empty, and the empty name is sent all the same, so the
  // host learns that no game is in front. Only a missing strip or page sends nothing.
  if (info && info->m_pWebData->m_bIsGame) {
    const std::wstring game_id = info->m_pWebData->m_pGameData->m_strGameId;
    KvMainImpl* impl = Impl();
    if (impl && impl->m_pGameListMgr) {
      name = impl->m_pGameListMgr->GetGameName(game_id);
    } else {
      name = game_id;
    }
  }
  GameSdkBridge::Instance().NotifyCurrentGame(name);
}

bool KvTabMgr::slotNotifyTzCurrentGame(EventSender*, Bundle&) {
  NotifyCurrentGameToSdk();
  return true;
}

DM::DMCode KvTabMgr::OnTabMainSelChanged(DM::DMEventArgs* pEvt) {
  KvTabCtrlSelChangedArgs* args = static_cast<KvTabCtrlSelChangedArgs*>(pEvt);
  if (args == nullptr || m_pTabMain == nullptr) return DM::DM_ECODE_OK;
  KvTabPage* new_page = m_pTabMain->GetItem(args->m_nNewSel);
  // An old index of -1 means nothing was selected before, so the side bar gets a null page for it.
  KvTabPage* old_page = args->m_nOldSel == -1 ? nullptr : m_pTabMain->GetItem(args->m_nOldSel);
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pRightBarMgr) impl->m_pRightBarMgr->OnMainTabSelChanged(new_page, old_page);
  if (impl && impl->m_pKeyToolMgr) impl->m_pKeyToolMgr->HideKeyTool(L"");
  // Reads the selection from the strip itself and not from the event's arguments.
  NotifyCurrentGameToSdk();
  return DM::DM_ECODE_OK;
}

DM::DMCode KvTabMgr::OnTabSubSelChanged(DM::DMEventArgs* pEvt) {
  KvTabCtrlSelChangedArgs* args = static_cast<KvTabCtrlSelChangedArgs*>(pEvt);
  if (args == nullptr || m_pTabSub == nullptr) return DM::DM_ECODE_OK;
  const int index = args->m_nNewSel;
  SubTabConfigMgr* config = SubTabConfigMgr::GetInstance();
  std::wstring tags, name;
  // The strip leaves out the login-only tabs for a guest, so its index is
  // not always the configured one: the item is found by the tab's tag.
  KvTabPage* page = m_pTabSub->GetItem(index);
  DM::DMSmartPtrT<KvTabInfo> info = page ? page->GetTabInfo() : DM::DMSmartPtrT<KvTabInfo>();
  bool found = false;
  if (info) {
    // Say A, B and C are configured and B needs a login: a guest's strip holds A and C, so index 1
    // is C there but B in the configuration. Comparing tags finds C.
    for (const SubTabItem& item : config->GetItems()) {
      if (!item.tags.empty() && EqualNoCase(item.tags, info->m_pWebData->m_strTags)) {
        tags = item.tags;
        name = item.name;
        found = true;
        break;
      }
    }
  }
  // Only a tab without info or without a matching tag falls back to the strip's index.
  if (!found) config->GetItemTagsAndName(index, tags, name);
  PostUsage(L"click/LBY_CB/DHL/" + tags, L"点击/客户端/二级导航栏/" + name);
  wchar_t flag[260] = {};
  // The mark is a child of the strip and is named after the strip's index, as in "subtab_flag_2",
  // not after the configured one. Choosing the tab hides its mark.
  swprintf(flag, 260, L"subtab_flag_%d", index);
  if (DM::DUIWindow* mark = m_pTabSub->FindChildByName(flag)) mark->DM_SetVisible(false, true);
  return DM::DM_ECODE_OK;
}

bool KvTabMgr::CloseCurrentMainTab() {
  // With fewer than two tabs only the home tab can be there, so there is nothing to close.
  if (m_pTabMain == nullptr || m_pTabMain->GetItemCount() < 2) return false;
  const int current = m_pTabMain->GetCurSel();
  // The home tab holds the sub strip and the home page; it is never closed.
  if (current <= 0) return false;
  return m_pTabMain->DeleteItem(current, 0);
}

// The argument is a set of bits, so one call can serve both strips. Each page is told its own
// current visibility, not a common value, which makes the call repeatable after any show or hide.
void KvTabMgr::NotifyTabsVisibility(int which) {
  auto notify = [](KvTabCtrl* strip) {
    if (strip == nullptr) return;
    for (int i = 0; i < strip->GetItemCount(); ++i) {
      KvContain* proxy = ProxyOf(strip->GetItem(i));
      if (proxy) proxy->Fire_OnShow(proxy->DM_IsVisible(true));
    }
  };
  if (which & kFindSubTabs) notify(m_pTabSub);
  if (which & kFindMainTabs) notify(m_pTabMain);
}

// ---- the home page -------------------------------------------------------------------

void KvTabMgr::SetCookies(std::wstring tag, const std::wstring& cookie) {
  KvContain* proxy = ProxyByTag(tag, kFindSubTabs);
  // An empty cookie stops the call before the account update as well, so the page is left wholly
  // untouched.
  if (proxy == nullptr || cookie.empty()) return;
  proxy->UpdateAccount();
  DM::CArray<const wchar_t*> args;
  // The array holds only a pointer into the caller's string, so the text must stay alive until the
  // script call returns.
  args.Add(cookie.c_str());
  proxy->OnExecuteScriptFuntion(L"SetCookies", args, nullptr, 0);
}

void KvTabMgr::UpdateHomeParams(std::wstring name, DM::CArray<const wchar_t*>& values) {
  if (KvContain* proxy = ProxyByTag(GetHomeTag(), kFindSubTabs)) {
    proxy->UpdateParams(name.c_str(), values);
  }
}

bool KvTabMgr::slotPageLoadSuccess(EventSender*, Bundle& data) {
  // Only the page tagged "default" is timed here; other pages pass through without a report.
  if (!EqualNoCase(data.getStringW(XML_TAGS), L"default")) return true;
  unsigned long long time = 0;
  if (!ParseUnsigned64(data.getStringW(XML_TIME), time)) {
    DMLOG(3, L"[tabmgr] the home page's load time is not a number");
    return true;
  }
  KvMainImpl* impl = Impl();
  const std::wstring oem = impl ? impl->m_startParams.GetParam(L"-oemid") : std::wstring();
  MxrDataReport* reporter = impl ? impl->GetDataReport() : nullptr;
  // The oem id closes both the key and the label. When it is empty they end in the slash, and the
  // time is still posted.
  if (reporter) reporter->PostEvent(L"time/HomePageLogin/" + oem, L"耗时/首页登录/" + oem, time);
  return true;
}

void KvTabMgr::OpenNewUserGuide() {
  DebugHelper::FmtDebugOut(L"[tzgame5] OpenNewUserGuide");
  Bundle script;
  script.putStringW(XML_JSFUN, L"openNewActivity");
  // Goes through the event instead of calling the page directly, so a home page that is still
  // loading gets the call from the waiting queue later.
  EventGlobal::fireEvent("GSEVT_HOME_EXECJS", &script);
  KvMainImpl* impl = Impl();
  // The mark is written right away, whether or not the script has run yet. A failed write is only
  // logged.
  if (impl && impl->m_pUserCfgMgr && !impl->m_pUserCfgMgr->WriteBool(L"UserGuide", L"Show", true)) {
    DMLOG(3, L"[tabmgr] the new-user guide's mark could not be stored");
  }
}
