// The tab manager's reactions to a successful login, to a new sub-tab
// configuration and to a new game or server catalogue; and the save of the
// games left open at exit.
#include <cstdlib>
#include <string>
#include <vector>

#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "GameHistoryMgr.h"
#include "GameListMgr.h"
#include "HallToolBar.h"
#include "KvContain.h"
#include "KvMainWnd.h"
#include "KvTabCtrl.h"
#include "KvTabInfo.h"
#include "KvTabMgr.h"
#include "KvTabMgrInternal.h"
#include "KvTabPage.h"
#include "KvXmlKeys.h"
#include "LoginUserInfo.h"
#include "SubTabConfigMgr.h"
#include "UserConfigMgr.h"

using kvtabmgr::EqualNoCase;
using kvtabmgr::Impl;

bool KvTabMgr::SaveUncloseGames() { return m_uncloseLogic.Save(); }

bool KvTabMgr::slotLoginSuccess(EventSender*, Bundle&) {
  LoginUserInfo* login = LoginUserInfo::GetInstance();
  KvMainImpl* impl = Impl();
  const bool first_login = login->IsFirstLogin();

  // 1. Game tabs: a guest who has just registered keeps the games played so
  // far, now in the new account's history; any other login closes them.
  const std::vector<DM::DMSmartPtrT<KvTabInfo>> main_tabs = GetMainTabInfos();
  if (login->IsNewRegistAccount() && first_login) {
    for (const DM::DMSmartPtrT<KvTabInfo>& info : main_tabs) {
      if (!info || !info->m_pWebData->m_bIsGame) continue;
      const GameWebData* game = info->m_pWebData->m_pGameData.get();
      if (impl && impl->m_pGameHistoryMgr) {
        impl->m_pGameHistoryMgr->AddInServer(game->m_strGameId, game->m_strServerId);
      }
    }
  } else if (m_pTabMain) {
    std::vector<KvTabPage*> pages;
    for (const DM::DMSmartPtrT<KvTabInfo>& info : main_tabs) {
      if (info && info->m_pWebData->m_bIsGame && info->m_pTabPage) pages.push_back(info->m_pTabPage);
    }
    for (KvTabPage* page : pages) {
      // A deletion's events may have taken other tabs with it.
      if (m_pTabMain->GetItemIndex(page) >= 0) m_pTabMain->DeleteItem(page, 1);
    }
  }

  // 2. Pages show the new account's state once they are next selected.
  auto mark = [](KvTabCtrl* strip, int from) {
    if (strip == nullptr) return;
    for (int i = from; i < strip->GetItemCount(); ++i) {
      KvTabPage* page = strip->GetItem(i);
      DM::DMSmartPtrT<KvTabInfo> info = page ? page->GetTabInfo() : DM::DMSmartPtrT<KvTabInfo>();
      if (!info || info->m_pContain == nullptr) continue;
      if (info->m_pWebData->m_bIsGame) continue;
      info->m_pContain->SetData(XML_BNEEDREFRESH, L"1");
    }
  };
  mark(m_pTabMain, 0);
  mark(m_pTabSub, 1);

  // 3. The page on screen now is refreshed at once (not the home page, nor
  // a game), and not again when its tab is next selected.
  KvMainWnd* wnd = impl ? impl->m_pMainWnd.get() : nullptr;
  if (KvContain* current = wnd ? wnd->GetCurContain() : nullptr) {
    DM::DMSmartPtrT<KvTabInfo> info = current->GetTabInfo();
    const bool home =
        info && m_pTabSub && info->m_pTabPage && info->m_pTabPage == m_pTabSub->GetItem(0);
    const bool game = info && info->m_pWebData->m_bIsGame;
    if (!home && !game) current->OnRefresh();
    current->SetData(XML_BNEEDREFRESH, L"0");
  }

  // 4. The games left open at the last exit come back shortly.
  m_uncloseLogic.Load();

  // 5. The game named on the command line, once.
  if (first_login && impl) {
    const std::wstring game = impl->m_startParams.GetParam(L"-gameid");
    if (!game.empty() && game != L"default") {
      OpenCmdLineGame();
      impl->m_startParams.RemoveParam(L"-gameid");
    }
  }

  // 6. The sub tabs only a logged-in user has, at their configured places.
  if (first_login) {
    std::string text;
    SubTabConfigMgr::GetInstance()->BuildLoginOnlyItemsXml(text);
    DM::DMXmlDocument doc;
    if (!text.empty() && doc.LoadFromBuffer(text.data(), text.size())) {
      DM::DMXmlNode root = doc.Root(L"root");
      for (DM::DMXmlNode item = root.FirstChild(XML_ITEM); item.IsValid();
           item = item.NextSibling(XML_ITEM)) {
        _InsertSubTab(item, _wtoi(XmlAttrText(item, L"index").c_str()));
      }
    } else if (!text.empty()) {
      DMLOG(4, L"[tabmgr] the login-only sub tabs did not parse");
    }
    // The inserted tabs move the ones after them: their marks follow.
    SubTabConfigMgr::GetInstance()->UpdateFlags(m_pTabSub);
    if (wnd && wnd->IsWindow()) {
      if (HallToolBar* bar = wnd->FindChildByNameT<HallToolBar>(L"halltoolbar")) bar->UpdateLayout();
    }
  }

  // 7. The new-user guide: now on the first login, and once more for the
  // next home page a sub-tab reload brings.
  bool shown = false;
  if (impl && impl->m_pUserCfgMgr) shown = impl->m_pUserCfgMgr->ReadBool(L"UserGuide", L"Show", false);
  m_bUserGuidePending = !shown;
  if (m_bUserGuidePending && first_login) OpenNewUserGuide();
  return true;
}

bool KvTabMgr::slotSubTabConfigUpdated(EventSender*, Bundle&) {
  LoadSubTabs();
  // A new sub-tab list makes a new home page, which has not loaded yet.
  m_bHomePageReady = false;
  LoginUserInfo* login = LoginUserInfo::GetInstance();
  if (login->IsLogined()) SetCookies(GetHomeTag(), login->GetCookieString());
  if (m_bUserGuidePending) {
    OpenNewUserGuide();
    m_bUserGuidePending = false;
  }
  return true;
}

bool KvTabMgr::slotGameListUpdate(EventSender*, Bundle&) {
  KvMainImpl* impl = Impl();
  GameListMgr* games = impl ? impl->m_pGameListMgr.get() : nullptr;
  const std::wstring user_name = LoginUserInfo::GetInstance()->GetUserName();
  for (DM::DMSmartPtrT<KvTabInfo> info : GetMainTabInfos()) {
    if (!info || !info->m_pWebData->m_bIsGame) continue;
    const GameWebData* game = info->m_pWebData->m_pGameData.get();
    std::wstring title = game->m_strGameId;
    if (games) title = games->GetGameName(game->m_strGameId);
    if (!game->m_strServerId.empty()) {
      std::wstring server = game->m_strServerId;
      if (games) server = games->GetServerName(game->m_strGameId, game->m_strServerId);
      title += L"[" + server + L"]";
    }
    if (!EqualNoCase(game->m_strPassport, user_name)) {
      title += L"-" + (game->m_strAlias.empty() ? game->m_strPassport : game->m_strAlias);
    }
    info->m_strTitle = title;
    if (info->m_pTabPage) {
      info->m_pTabPage->SetAttribute(DMAttr::KvTabPageAttr::STRING_title, title.c_str(), false);
    }
    if (info->m_pContain) info->m_pContain->UpdateXml(info);
  }
  NotifyCurrentGameToSdk();
  return true;
}
