// The tab manager's open-game road: settling a request, the latest-server
// lookup, the game URL and the game tab.
#include "AccountMgr.h"
#include "DMLogDispatch.h"
#include "GameHistoryMgr.h"
#include "GameListMgr.h"
#include "GameNotifyMsgMgr.h"
#include "GamePluginMgr.h"
#include "HallCommand.h"
#include "KvCfgMgr.h"
#include "KvContain.h"
#include "KvTabCtrl.h"
#include "KvTabInfo.h"
#include "KvTabMgr.h"
#include "KvTabMgrInternal.h"
#include "KvUtils.h"
#include "KvXmlKeys.h"
#include "KvXmlMsg.h"
#include "LoginUserInfo.h"
#include "MicroClientMgr.h"
#include "UrlHelper.h"
#include "pugixml.hpp"

using kvtabmgr::EqualNoCase;
using kvtabmgr::Impl;
using kvtabmgr::StartsWith;

namespace {

// Turns a request to open a game into a tab, a micro-client start or a redirect page. A request is
// settled in one pass when it names a server; without one it is parked in m_mapLatestServerReqs
// under its HTTP object, and OnCompleted fires it again as GSEVT_WEB_OPEN_GAME once the server id
// is known. That map is shared between the sending and the completing side under m_reqLock, and
// whoever removes an entry must delete the HTTP object. The lookup asks at most twice: first as
// "QUORIN" for certain oem ids, then as "GENERAL".
constexpr const char* kRetryEvent = "evt_kvtabmgr_latestserver_retry";
constexpr const wchar_t* kQuorin = L"QUORIN";

// Splits "game-server" at the first "-" into the two ids; false without one.
bool SplitGameServer(std::wstring& game, std::wstring& server) {
  // "abc-12" gives "abc" and "12", and "abc-1-2" gives "abc" and "1-2". "abc-" returns true with
  // an empty server, so callers must still test the server id. The server is copied out before the
  // resize cuts it off.
  const size_t dash = game.find(L'-');
  if (dash == std::wstring::npos) return false;
  server = game.substr(dash + 1);
  game.resize(dash);
  return true;
}

std::wstring OemId() {
  KvMainImpl* impl = Impl();
  return impl ? impl->m_startParams.GetParam(L"-oemid") : std::wstring();
}

}  // namespace

// Returns true only when this call inserted a new tab. False also covers requests that were
// handled another way: by the micro client, a hall command, a redirect page or a lookup still
// under way.
bool KvTabMgr::slotWebOpenGame(EventSender* sender, Bundle& request) {
  (void)sender;
  std::wstring game_id = request.getStringW(XML_GAMEID);
  std::wstring server_id = request.getStringW(XML_SERVERID);
  std::wstring passport = request.getStringW(XML_PASSPORT);
  std::wstring alias = request.getStringW(XML_ALIAS);
  std::wstring from = request.getStringW(XML_FROM);
  std::wstring ref = request.getStringW(XML_REF);
  std::wstring ref_desc = request.getStringW(XML_REFDESC);
  std::wstring url = request.getStringW(XML_URL);
  const std::wstring extra = request.getStringW(XML_EXTRA);
  const std::wstring silent_text = request.getStringW(XML_BSILENT);
  KvMainImpl* impl = Impl();

  // Runs before the defaults for from and passport are filled in, so only a source and an account
  // named by the request itself can lead to a stored alias. An alias sent with the request wins
  // over the stored one.
  if (alias.empty() && impl) {
    if (EqualNoCase(from, L"from_subaccount") && impl->m_pAccountSubMgr) {
      SubAccountInfo record;
      if (impl->m_pAccountSubMgr->FindAccount(passport, record)) alias = record.aliasName;
    } else if (EqualNoCase(from, L"from_managed") && impl->m_pAccountTrusteeMgr) {
      TrustAccountInfo record;
      if (impl->m_pAccountTrusteeMgr->FindAccount(passport, game_id, server_id, record)) {
        alias = record.aliasName;
      }
    }
  }
  const bool silent = EqualNoCase(silent_text, L"1");
  const std::wstring rso = impl ? impl->m_strFrom : std::wstring(L"from_tzgame");
  const std::wstring rso_desc = impl ? impl->m_strFromDesc : std::wstring();
  const std::wstring product = impl ? impl->m_strReportProduct : std::wstring(L"tzgame");
  LoginUserInfo* login = LoginUserInfo::GetInstance();
  const std::wstring uid = login->GetTzUid();
  const std::wstring user_name = login->GetUserName();
  const std::wstring oem_id = OemId();

  // The order matters: from falls back to ref, so ref needs its own default first. With both
  // empty, the two end up as rso. An empty ref also replaces whatever description came with it.
  if (ref.empty()) {
    ref = rso;
    ref_desc = rso_desc;
  }
  if (from.empty()) from = ref;
  if (passport.empty()) passport = user_name;
  if (game_id.empty()) return false;

  // Ids starting with "qn0" never reach a game tab. "qn0tzgame" ids go whole to the hall command,
  // "qn0vi5-3" opens the redirect page for "qn0vi5" and server "3", and the rest are dropped.
  if (StartsWith(game_id, L"qn0")) {
    if (StartsWith(game_id, L"qn0tzgame")) {
      RunHallCommand(game_id);
    } else if (StartsWith(game_id, L"qn0vi")) {
      if (server_id.empty()) SplitGameServer(game_id, server_id);
      OpenRedirectPage(game_id, server_id, false);
    }
    return false;
  }

  Bundle copy = request;
  // The id is split only when no server was given, so a dash in a game id that comes with its
  // server stays. The copy gets the split ids but not the defaults set above; after a lookup the
  // next pass works those out again.
  if (server_id.empty() && SplitGameServer(game_id, server_id)) {
    copy.putStringW(XML_GAMEID, game_id);
    copy.putStringW(XML_SERVERID, server_id);
  }
  if (server_id.empty()) {
    GetGameLatestServerId(copy, false);
    return false;
  }

  const bool own_account = EqualNoCase(passport, user_name);
  // The micro client gets the first chance at the game. When it takes it, no tab is made, and the
  // history entry has to be written here because the one further down is never reached.
  if (impl && impl->m_pMicroClientMgr && impl->m_pMicroClientMgr->OpenGame(copy)) {
    if (own_account && impl->m_pGameHistoryMgr) {
      impl->m_pGameHistoryMgr->Add(1, game_id, server_id, passport, 0);
    }
    return false;
  }

  // Game "Foo" on server "S5" played for another account with alias "Bob" becomes "Foo[S5]-Bob".
  // Without the alias the passport stands there, and without a game list the bare ids do, as in
  // "abc[12]".
  std::wstring title;
  if (impl && impl->m_pGameListMgr) title = impl->m_pGameListMgr->GetGameName(game_id);
  if (title.empty()) title = game_id;
  if (!server_id.empty()) {
    std::wstring server_name = server_id;
    if (impl && impl->m_pGameListMgr) {
      server_name = impl->m_pGameListMgr->GetServerName(game_id, server_id);
    }
    title += L"[" + server_name + L"]";
  }
  if (!own_account) title += L"-" + (alias.empty() ? passport : alias);

  const std::wstring tag = UrlHelper::FormatUrlTags(game_id, server_id, passport, from);

  // Without an address of its own the request gets one from the configured template. A given
  // address is kept and only extended: "page?a=1" goes on with "&", plain "page" with "?".
  if (url.empty()) {
    const std::wstring templ =
        impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(L"game_redirect") : std::wstring();
    UrlHelper::FormatRedirectUrl(templ, game_id, server_id, from, rso, ref, product, url);
  } else {
    url += url.find(L'?') != std::wstring::npos ? L"&" : L"?";
    // Encoded, so that a "&" or "#" in a source can't add query fields.
    url += L"from=" + KVBASE::URLEncode(from) + L"&rso=" + KVBASE::URLEncode(rso) +
           L"&pro=" + KVBASE::URLEncode(product);
  }
  // The fields added from here on begin with "&", so they rely on the address having its "?" by
  // now. The account is named only when it differs from the signed-in user; slotWebNewWindow3
  // reads "entruste" back under the same rule.
  if (!own_account) {
    url += L"&entruste=" + KVBASE::URLEncode(passport);
    if (!alias.empty()) url += L"&entrusteAlias=" + KVBASE::URLEncode(alias);
  }
  if (login->GetLoginType() == LoginUserInfo::kGuest) {
    url += L"&guest&guestGuid=tzgame-" + login->GetGuestGuid();
  }

  KvXmlMsg msg(L"Game");
  msg.SetAttribute(XML_BSHOWSCROLL, L"0");
  msg.SetAttribute(XML_ISGAME, L"1");
  msg.SetAttribute(XML_TAGS, tag);
  msg.SetAttribute(XML_GAMEID, game_id);
  msg.SetAttribute(XML_SERVERID, server_id);
  msg.SetAttribute(XML_UID, uid);
  msg.SetAttribute(XML_PASSPORT, passport);
  // XML_PASSPORT holds the account that plays. The signed-in user is added beside it only when the
  // two differ.
  if (!own_account) msg.SetAttribute(XML_MPASSPORT, user_name);
  // Kept on the record too, so that re-titling after a catalogue update
  // shows the same alias as the title built here.
  if (!own_account && !alias.empty()) msg.SetAttribute(XML_ALIAS, alias);
  msg.SetAttribute(XML_REF, ref);
  msg.SetAttribute(XML_FROM, from);
  msg.SetAttribute(XML_REFDESC, ref_desc);
  msg.SetAttribute(XML_TITLE, title);
  msg.SetAttribute(XML_URL, url);
  msg.SetAttribute(XML_EXTRA, extra);
  msg.SetAttribute(XML_RSO, rso);
  msg.SetAttribute(XML_RSODESC, rso_desc);
  msg.SetAttributeInt(XML_WEBOPENTYPE, 2);
  msg.SetAttributeInt(XML_ISLOGINED, login->IsLogined() ? 1 : 0);
  msg.SetAttributeInt(XML_BSILENT, silent ? 1 : 0);
  {
    DM::DMXmlNode built(msg.Root());
    // TakeMuteState is handed the node as built so far, so attributes that describe the tab belong
    // above this point. Its answer must be on the node before the tab is inserted.
    msg.SetAttributeInt(XML_BMUTE, m_uncloseLogic.TakeMuteState(built) ? 1 : 0);
  }
  msg.SetAttribute(XML_OEMID, oem_id);

  DM::DMXmlNode node(msg.Root());
  const int index = _InsertMainTab(node);
  // A silent request still gets its tab, history entry, plug-in check and notices; it only leaves
  // the current selection alone. Games played for another account stay out of the history.
  if (index >= 0) {
    if (!silent && m_pTabMain) m_pTabMain->SetCurSel(index);
    if (own_account && impl && impl->m_pGameHistoryMgr) {
      impl->m_pGameHistoryMgr->Add(1, game_id, server_id, passport, 0);
    }
    if (impl && impl->m_pGamePluginMgr) impl->m_pGamePluginMgr->CheckGamePlugin(game_id, tag);
    if (impl && impl->m_pGameNotifyMsgMgr) {
      impl->m_pGameNotifyMsgMgr->Fetch(game_id.c_str(), server_id.c_str(), passport.c_str());
    }
    return true;
  }
  // No tab was added, but one with the same key may be open already. It is looked up by tag, or by
  // address when the tag is empty, and reloaded only if its game failed to open; a running game is
  // left undisturbed.
  if (index == -2) {
    std::wstring key = XmlAttrText(node, XML_TAGS);
    if (key.empty()) key = XmlAttrText(node, XML_URL);
    DM::DMSmartPtrT<KvTabInfo> info;
    if (!key.empty()) FindTabInfo(info, key, kFindSubTabs | kFindMainTabs);
    if (info && info->m_pContain && info->m_pContain->m_bOpenGameFail) {
      info->m_pContain->OnRefresh();
    }
  }
  return false;
}

// Works on its own copy of the request, so the mark set below does not reach the caller's bundle.
// retryGeneral forces the "GENERAL" query whatever the oem id is.
void KvTabMgr::GetGameLatestServerId(Bundle request, bool retryGeneral) {
  const std::wstring game_id = request.getStringW(XML_GAMEID);
  const std::wstring oem_id = OemId();
  const bool quorin =
      !retryGeneral && (EqualNoCase(oem_id, L"300") || EqualNoCase(oem_id, L"rqz"));
  // The mark travels with the stored request and tells OnCompleted whether a second try is left: 1
  // after "QUORIN", 0 after "GENERAL".
  request.putInt(kQuorin, quorin ? 1 : 0);
  KvMainImpl* impl = Impl();
  const std::wstring templ =
      impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(L"urlGetLatestServerId") : std::wstring();
  if (templ.empty()) {
    DMLOG(4, L"[tabmgr] no latest-server address; game %s not opened", game_id.c_str());
    return;
  }
  // The game id is encoded: it comes from pages and links and must stay one
  // query value. The template is configuration from the web, so its
  // placeholders are filled as text and nothing else in it is read as a
  // format.
  const std::wstring url_w = FillAddressTemplate(
      templ, {KVBASE::URLEncode(game_id), std::wstring(quorin ? L"QUORIN" : L"GENERAL")});
  const std::string url = KVBASE::w2a(url_w, KVBASE::kCodePageUtf8);
  HttpReqEx* http = new HttpReqEx(nullptr, false);
  http->SetOwner(this);
  http->SetHeader("Accept-Charset", "utf-8");
  http->SetHeader("Content-Type", "application/json");
  {
    // Filed before the send: the reply may come before Send returns.
    DM::DMAutoLock guard(&m_reqLock);
    m_mapLatestServerReqs[http] = request.detachedCopy();
  }
  // Send logs "[httpreq] <url>" itself, with secret-looking values masked.
  if (http->Send("GET", url, 1) == 0) {
    DMLOG(4, L"[tabmgr] latest-server request for game %s not sent", game_id.c_str());
    bool owned = false;
    {
      DM::DMAutoLock guard(&m_reqLock);
      owned = m_mapLatestServerReqs.erase(http) != 0;
    }
    if (owned) delete http;
  }
}

// A request that is not in the map is left alone and not deleted. The bundle is copied out before
// the erase that destroys the entry, and status and body are read before the request is deleted.
void KvTabMgr::OnCompleted(HttpReqEx* request) {
  Bundle stored;
  {
    DM::DMAutoLock guard(&m_reqLock);
    auto it = m_mapLatestServerReqs.find(request);
    if (it == m_mapLatestServerReqs.end()) return;
    stored = it->second;
    // The entry goes with every reply, whatever its status.
    m_mapLatestServerReqs.erase(it);
  }
  const int status = request->GetStatus();
  const std::string reply = status == 200 ? request->GetResponse() : std::string();
  // Ours now: freed here, inside the completion, as the wrapper allows.
  delete request;

  const std::wstring game_id = stored.getStringW(XML_GAMEID);
  const bool quorin = stored.getInt(kQuorin, 0) == 1;
  // A bad status ends the lookup at once, even when the "GENERAL" try is still open. Only a 200
  // reply without a usable server leads to the retry.
  if (status != 200) {
    DMLOG(2, L"[tabmgr] latest server of game %s: status %d, request dropped", game_id.c_str(),
          status);
    return;
  }
  bool found_game = false;
  std::wstring server_id;
  pugi::xml_document doc;
  if (doc.load_buffer(reply.data(), reply.size(), pugi::parse_default, pugi::encoding_utf8)) {
    for (pugi::xml_node game = doc.child(L"games").child(L"game"); game;
         game = game.next_sibling(L"game")) {
      // Ids are compared without regard to case. The first matching game decides and its first
      // server counts; if it has none, the search stops all the same.
      if (!EqualNoCase(game.attribute(L"ab").value(), game_id)) continue;
      pugi::xml_node server = game.child(L"server");
      if (server) {
        found_game = true;
        server_id = server.attribute(L"id").value();
      }
      break;
    }
  } else {
    DMLOG(2, L"[tabmgr] latest server of game %s: the reply is not XML", game_id.c_str());
  }
  // A server with an empty id would ask again and again: it counts as none.
  if (found_game && !server_id.empty()) {
    // The mark is taken off so that the request goes out again with just its own fields plus the
    // server id, which lets the next pass skip the lookup.
    stored.putStringW(XML_SERVERID, server_id);
    stored.remove(kQuorin);
    EventGlobal::fireEvent("GSEVT_WEB_OPEN_GAME", &stored);
    return;
  }
  if (quorin) {
    // The one retry, as "GENERAL"; started on the UI thread.
    EventGlobal::fireEvent(kRetryEvent, &stored);
    return;
  }
  DMLOG(2, L"[tabmgr] no latest server for game %s; request dropped", game_id.c_str());
}

// Passing true sets the mark to 0, so the reply to this second query can't fire the retry event
// again.
bool KvTabMgr::slotLatestServerRetry(EventSender* sender, Bundle& data) {
  (void)sender;
  GetGameLatestServerId(data, true);
  return true;
}

void KvTabMgr::OpenCmdLineGame() {
  KvMainImpl* impl = Impl();
  if (impl == nullptr) return;
  impl->m_startParams.FireOpenGames();
}

void KvTabMgr::OpenRedirectPage(std::wstring gameId, std::wstring serverId, bool silent) {
  KvMainImpl* impl = Impl();
  const std::wstring templ =
      impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(L"page_redirect") : std::wstring();
  const std::wstring rso = impl ? impl->m_strFrom : std::wstring(L"from_tzgame");
  const std::wstring product = impl ? impl->m_strReportProduct : std::wstring(L"tzgame");
  std::wstring url;
  UrlHelper::FormatRedirectUrl(templ, gameId, serverId, rso, rso, rso, product, url);
  Bundle request;
  request.putStringW(XML_URL, url);
  // The tag is built from the game id alone, so redirect pages of one game share it whatever the
  // server.
  request.putStringW(XML_TAGS, UrlHelper::FormatUrlTags(gameId, L"", L"", L""));
  request.putStringW(XML_BSILENT, silent ? L"1" : L"0");
  EventGlobal::fireEvent("GSEVT_WEB_OPEN_URL", &request);
}
