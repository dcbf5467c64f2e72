/*
 * Keeps a KvTabInfo record for the tabs of the main and sub strips, found by a lower-case tag.
 * Init finds the strips in the main window, subscribes to their events and fills the sub strip
 * from the configuration, while _InsertMainTab adds main tabs. Both insert methods build a page
 * from a text template, store the record and hand the tab's XML to the page's proxy. When a strip
 * deletes a page, the tag stored on that page leads to the record to drop. m_lock guards the two
 * record maps and m_reqLock the pending server requests.
 */
#include "KvTabMgr.h"

#include <utility>

#include "DMApp.h"
#include "DMLogDispatch.h"
#include "GameNavBar.h"
#include "GameNotifyMsgMgr.h"
#include "KeyToolMgr.h"
#include "KvContain.h"
#include "KvMainWnd.h"
#include "KvTabCtrl.h"
#include "KvTabInfo.h"
#include "KvTabMgrInternal.h"
#include "KvTabPage.h"
#include "KvTabTemplate.h"
#include "KvXmlKeys.h"
#include "KvXmlMsg.h"
#include "LoginUserInfo.h"
#include "OnlineIconResMgr.h"
#include "RightBarMgr.h"
#include "SubTabConfigMgr.h"

using kvtabmgr::Impl;
using kvtabmgr::Lower;

namespace {

// Each template below takes this text as its last %s, for the label named tips, so the Fill calls
// pass it in third place.
constexpr const wchar_t* kLoadingText = L"加载中，请稍候";

// A sub tab's page: its header is the item skin, its content the page proxy
// with the loading label the proxy shows until the page host draws.
constexpr const wchar_t* kSubTabTemplate =
    L"<KvTabPage itemskin=\"%s\" itemsize=\"%s\"><KvContain pos=\"0,0,-0,-0\"><Static name=\"tips\" "
    L"pos=\"|0,|-16,@240,@30\" text=\"%s\" align=\"left\" "
    L"font=\"weight:700,charset:0,underline:0,italic:0,strike:0,size:-14,face:微软雅黑\" "
    L"clrtext=\"pbgra(80,80,80,ff)\" /></KvContain></KvTabPage>";

// A game tab: a black proxy with a centred loading label and the offer to
// clear the cache when loading is slow.
constexpr const wchar_t* kGameTabTemplate =
    L"<KvTabPage title=\"%s\" font=\"face:微软雅黑,size:12,weight:400\" "
    L"clrtext=\"pbgra(ff,ea,d7,ff)\" clrtexthover=\"pbgra(ff,ff,ff,ff)\" "
    L"clrtextpush=\"pbgra(49,40,3d,ff)\" iconoffset=\"17\" textoffset=\"-8\" iconskin=\"%s\" "
    L"closeskin=\"tab_close\" closeskinpushed=\"tab_close_pushed\"><KvContain pos=\"0,40,-0,-0\" "
    L"clrbg=\"pbgra(00,00,00,ff)\"><Static name=\"tips\" pos=\"|-200,|-16,@400,@30\" text=\"%s\" "
    L"align=\"center\" font=\"weight:800,charset:0,underline:0,italic:0,strike:0,size:-18,face:"
    L"微软雅黑\" clrtext=\"pbgra(ff,ff,ff,ff)\" /><Static pos=\"|-100,|16,@80,@30\" "
    L"text=\"加载太慢？\" align=\"left\" font=\"weight:700,charset:0,underline:0,italic:0,strike:0,"
    L"size:-14,face:微软雅黑\" clrtext=\"pbgra(80,80,80,ff)\" /><Window name=\"clearcache\" "
    L"pos=\"|-20,|16,@100,@30\" text=\"清一下缓存 \" align=\"left\" cursor=\"hand\" "
    L"font=\"weight:700,charset:0,underline:0,italic:0,strike:0,size:-14,face:微软雅黑\" "
    L"clrtext=\"pbgra(31,49,6d,ff)\" /><Static pos=\"|60,|16,@80,@30\" text=\"试试！\" "
    L"align=\"left\" font=\"weight:700,charset:0,underline:0,italic:0,strike:0,size:-14,face:"
    L"微软雅黑\" clrtext=\"pbgra(80,80,80,ff)\" /></KvContain></KvTabPage>";

// A page tab: a white proxy with the loading label.
constexpr const wchar_t* kPageTabTemplate =
    L"<KvTabPage title=\"%s\" font=\"face:微软雅黑,size:12,weight:400\" "
    L"clrtext=\"pbgra(ff,ea,d7,ff)\" clrtexthover=\"pbgra(ff,ff,ff,ff)\" "
    L"clrtextpush=\"pbgra(49,40,3d,ff)\" iconoffset=\"17\" textoffset=\"-8\" iconskin=\"%s\" "
    L"closeskin=\"tab_close\" closeskinpushed=\"tab_close_pushed\"><KvContain pos=\"0,40,-0,-0\" "
    L"clrbg=\"pbgra(ff,ff,ff,ff)\"><Static name=\"tips\" pos=\"|0,|-16,@240,@30\" text=\"%s\" "
    L"align=\"left\" font=\"weight:700,charset:0,underline:0,italic:0,strike:0,size:-14,face:"
    L"微软雅黑\" clrtext=\"pbgra(80,80,80,ff)\" /></KvContain></KvTabPage>";

KvMainWnd* MainWnd() {
  KvMainImpl* impl = Impl();
  return impl ? impl->m_pMainWnd.get() : nullptr;
}

// Inserts a page built from a filled template into a strip: the index, or
// -1 when the text does not parse or the strip refused it.
int InsertFromTemplate(KvTabCtrl* strip, const std::wstring& text, int index) {
  // The text is turned into UTF-8 because LoadFromUtf8 expects it. msg holds the document that
  // element belongs to, so it has to live until InsertItem returns.
  KvXmlMsg msg(L"KvTabPage");
  if (!msg.LoadFromUtf8(KVBASE::w2a(text, KVBASE::kCodePageUtf8))) return -1;
  DM::DMXmlNode element(msg.Root());
  return strip->InsertItem(element, index, false);
}

}  // namespace

// m_uncloseLogic gets a callback instead of a list, so it sees the tabs as they are when it asks.
KvTabMgr::KvTabMgr() : m_uncloseLogic([this] { return GetMainTabInfos(); }) {}

// Copies the record pointers under the lock, so a caller can walk the list without holding it.
// Each copy holds a reference, which keeps a record valid even if its tab is closed meanwhile.
std::vector<DM::DMSmartPtrT<KvTabInfo>> KvTabMgr::GetMainTabInfos() {
  std::vector<DM::DMSmartPtrT<KvTabInfo>> out;
  DM::DMAutoLock guard(&m_lock);
  for (const auto& entry : m_mapMainTabs) out.push_back(entry.second);
  return out;
}

KvTabMgr::~KvTabMgr() {
  // Also when Uninit never ran: no queued delivery may reach a freed manager.
  EventGlobal::removeEventIfThis(this);
  m_vecHomeScripts.clear();
  FreePendingRequests();
  DM::DMAutoLock guard(&m_lock);
  m_mapMainTabs.RemoveAll();
  m_mapSubTabs.RemoveAll();
}

// Without a window this still answers true, but nothing is subscribed or loaded. Otherwise the
// order matters: the strips are subscribed to before they are filled, so events raised by
// LoadSubTabs reach this object, and SubTabConfigMgr is initialised first because LoadSubTabs
// takes its items from there.
bool KvTabMgr::Init() {
  KvMainWnd* wnd = MainWnd();
  if (wnd == nullptr || !wnd->IsWindow()) return true;
  m_pTabMain = wnd->FindChildByNameT<KvTabCtrl>(L"tab_main");
  m_pTabSub = wnd->FindChildByNameT<KvTabCtrl>(L"tab_sub");
  // Kept for the page host's back and forward states.
  m_pGameNavBar = wnd->FindChildByNameT<GameNavBar>(L"gamenavbar");
  if (m_pTabSub) {
    DM::DMEventMgr* events = m_pTabSub->GetEventMgrPtr();
    events->SubscribeEvent(KvTabCtrlSelChangedArgs::EventID,
                           DM::DMMemberFunctionSlot<KvTabMgr>(&KvTabMgr::OnTabSubSelChanged, this));
    events->SubscribeEvent(KvTabCtrlDelArgs::EventID,
                           DM::DMMemberFunctionSlot<KvTabMgr>(&KvTabMgr::OnTabSubDel, this));
  }
  if (m_pTabMain) {
    DM::DMEventMgr* events = m_pTabMain->GetEventMgrPtr();
    events->SubscribeEvent(KvTabCtrlSelChangedArgs::EventID,
                           DM::DMMemberFunctionSlot<KvTabMgr>(&KvTabMgr::OnTabMainSelChanged, this));
    events->SubscribeEvent(KvTabCtrlDelArgs::EventID,
                           DM::DMMemberFunctionSlot<KvTabMgr>(&KvTabMgr::OnTabMainDel, this));
    events->SubscribeEvent(KvTabCtrlDelingArgs::EventID,
                           DM::DMMemberFunctionSlot<KvTabMgr>(&KvTabMgr::OnTabMainDeling, this));
  }
  SubTabConfigMgr::GetInstance()->Init();
  m_bInit = true;
  LoadSubTabs();
  ConnectEvents();
  m_bUserGuidePending = false;
  m_bHomePageReady = false;
  return true;
}

// Cuts off incoming calls before it frees what they use: first the global events and pending
// requests, then the strip events, and last the records and strip pointers.
bool KvTabMgr::Uninit() {
  SubTabConfigMgr::GetInstance()->Uninit();
  EventGlobal::removeEventIfThis(this);
  FreePendingRequests();
  KvMainWnd* wnd = MainWnd();
  // The strips live inside the main window. Once that is gone their pointers must not be followed,
  // so unsubscribing is skipped.
  if (wnd && wnd->IsWindow()) {
    if (m_pTabSub) m_pTabSub->GetEventMgrPtr()->UnSubscribeEventIfThis(this);
    if (m_pTabMain) m_pTabMain->GetEventMgrPtr()->UnSubscribeEventIfThis(this);
  }
  // The strips go with the window; the records that point at their pages
  // go now.
  {
    DM::DMAutoLock guard(&m_lock);
    m_mapSubTabs.RemoveAll();
    m_mapMainTabs.RemoveAll();
  }
  m_pTabMain = m_pTabSub = nullptr;
  m_pGameNavBar = nullptr;
  m_bInit = false;
  return true;
}

void KvTabMgr::FreePendingRequests() {
  // Taken out under the lock and deleted outside it: deleting a request
  // waits for its completion, which takes the same lock to find its entry.
  std::map<HttpReqEx*, Bundle> pending;
  {
    DM::DMAutoLock guard(&m_reqLock);
    // After the swap the member map is empty, so a completion that runs during the deletes finds
    // no entry there. The keys are the owned requests; the Bundles go with the local map.
    pending.swap(m_mapLatestServerReqs);
  }
  for (auto& entry : pending) delete entry.first;
}

size_t KvTabMgr::GetPendingLatestServerCount() {
  DM::DMAutoLock guard(&m_reqLock);
  return m_mapLatestServerReqs.size();
}

std::wstring KvTabMgr::GetHomeTag() const { return SubTabConfigMgr::GetInstance()->GetHomeTag(); }

bool KvTabMgr::ConnectEvents() {
  // Handlers connected with connectUiEvent are called on the UI thread, where the strips are used.
  // slotContainExit and slotSubTabConfigUpdated are connected with connectEvent and must not count
  // on that.
  EventGlobal::connectUiEvent("GSEVT_WEB_OPEN_GAME", this, &KvTabMgr::slotWebOpenGame);
  EventGlobal::connectUiEvent("GSEVT_WEB_OPEN_URL", this, &KvTabMgr::slotWebOpenUrl);
  EventGlobal::connectUiEvent("GSEVT_WEB_NEWWINDOW3", this, &KvTabMgr::slotWebNewWindow3);
  EventGlobal::connectUiEvent("GSEVT_TAB_UPDATA_TITLE", this, &KvTabMgr::slotTabUpdateTitle);
  EventGlobal::connectUiEvent("GSEVT_TAB_COMMANDSTATECHANGE", this,
                              &KvTabMgr::slotTabCommandStateChange);
  EventGlobal::connectUiEvent("GSEVT_GAMELIST_UPDATE", this, &KvTabMgr::slotGameListUpdate);
  EventGlobal::connectUiEvent("GSEVT_ONLINESERVERLIST_UPDATE", this,
                              &KvTabMgr::slotGameListUpdate);
  EventGlobal::connectUiEvent("KVEVT_CONTAIN_ONMONITOR", this, &KvTabMgr::slotContainOnMonitor);
  EventGlobal::connectUiEvent("GSEVT_CONTAIN_EXCEPTION", this, &KvTabMgr::slotContainException);
  EventGlobal::connectUiEvent("GSEVT_CONTAIN_EXCEPTION_RESTORE", this,
                              &KvTabMgr::slotContainExceptionRestore);
  EventGlobal::connectUiEvent("GSEVT_TAB_REFRESH", this, &KvTabMgr::slotTabRefresh);
  EventGlobal::connectUiEvent("GSEVT_GAMEICONUPDATED", this, &KvTabMgr::slotGameIconUpdated);
  EventGlobal::connectEvent("GSEVT_CONTAIN_EXIT", this, &KvTabMgr::slotContainExit);
  EventGlobal::connectEvent("GSEVT_SUBTABCONFIGUPDATED", this, &KvTabMgr::slotSubTabConfigUpdated);
  EventGlobal::connectUiEvent("GSEVT_SELMAINTAB", this, &KvTabMgr::slotSelMainTab);
  EventGlobal::connectUiEvent("GSEVT_SELSUBTAB", this, &KvTabMgr::slotSelSubTab);
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &KvTabMgr::slotLoginSuccess);
  EventGlobal::connectUiEvent("GSEVT_PAGE_LOADSUCCESS", this, &KvTabMgr::slotPageLoadSuccess);
  EventGlobal::connectUiEvent("GSEVT_HOME_EXECJS", this, &KvTabMgr::slotHomeExecJs);
  EventGlobal::connectUiEvent("GSEVT_CONTAIN_DOCCOMPLETE", this, &KvTabMgr::slotContainDocComplete);
  EventGlobal::connectUiEvent("GSEVT_NOTIFYTZCURRENTGAME", this,
                              &KvTabMgr::slotNotifyTzCurrentGame);
  EventGlobal::connectUiEvent("GSEVT_RECV_RENDER_CRASH", this, &KvTabMgr::slotRecvRenderCrash);
  // Ours, not one of the 22: a latest-server retry asked for on a service
  // thread is started from the UI thread, where requests are made.
  EventGlobal::connectUiEvent("evt_kvtabmgr_latestserver_retry", this,
                              &KvTabMgr::slotLatestServerRetry);
  return true;
}

// The sub tabs are searched first, so a tag present in both maps gives the sub tab when both flags
// are set. tag is a copy because it is lowered here to match the stored keys. out is null when
// nothing is found, and also for an empty tag.
void KvTabMgr::FindTabInfo(DM::DMSmartPtrT<KvTabInfo>& out, std::wstring tag, int where) {
  out.Release();
  if (tag.empty()) return;
  KVBASE::ToLower(tag);
  DM::DMAutoLock guard(&m_lock);
  if ((where & kFindSubTabs) && m_mapSubTabs.GetObjByKey(tag, out)) return;
  if ((where & kFindMainTabs) && m_mapMainTabs.GetObjByKey(tag, out)) return;
  out.Release();
}

// The templates above make the proxy the first child of the page. The class is checked before the
// cast, so another kind of child gives null, which callers have to allow for.
KvContain* KvTabMgr::ProxyOf(DM::DUIWindow* page) {
  DM::DUIWindow* first = page ? page->DM_GetWindow(DM::GDW_FIRSTCHILD) : nullptr;
  return (first && first->IsClass(KvContain::GetClassName())) ? static_cast<KvContain*>(first)
                                                              : nullptr;
}

void KvTabMgr::LoadSubTabs() {
  if (m_pTabSub == nullptr) return;
  m_pTabSub->DeleteAllItems();
  {
    DM::DMAutoLock guard(&m_lock);
    // The map has to be emptied along with the strip: _InsertSubTab refuses a tag that still has a
    // record, so old records would keep their tabs from coming back.
    m_mapSubTabs.RemoveAll();
  }
  SubTabConfigMgr* config = SubTabConfigMgr::GetInstance();
  std::string text;
  config->BuildItemsXml(text);
  DM::DMXmlDocument doc;
  if (!text.empty() && doc.LoadFromBuffer(text.data(), text.size())) {
    DM::DMXmlNode root = doc.Root(L"root");
    for (DM::DMXmlNode item = root.FirstChild(XML_ITEM); item.IsValid();
         item = item.NextSibling(XML_ITEM)) {
      _InsertSubTab(item, -1);
    }
  } else {
    DMLOG(4, L"[tabmgr] the sub-tab list did not parse");
  }
  m_pTabSub->SetCurSel(0);
  config->UpdateFlags(m_pTabSub);
}

// The tag falls back to the address, and an item with neither is refused. Only sub tabs are
// searched for a duplicate, so the first item with a tag wins and a main tab of the same tag is no
// obstacle.
bool KvTabMgr::_InsertSubTab(DM::DMXmlNode& item, int index) {
  if (m_pTabSub == nullptr || !item.IsValid()) return false;
  std::wstring tag = XmlAttrText(item, XML_TAGS);
  if (tag.empty()) tag = XmlAttrText(item, XML_URL);
  if (tag.empty()) return false;
  DM::DMSmartPtrT<KvTabInfo> existing;
  FindTabInfo(existing, tag, kFindSubTabs);
  if (existing) return false;

  const std::wstring text = KvTabTemplate::Fill(
      kSubTabTemplate, {XmlAttrText(item, XML_ITEMSKIN), XmlAttrText(item, XML_ITEMSIZE), kLoadingText});
  const int at = InsertFromTemplate(m_pTabSub, text, index);
  if (at < 0) return false;
  KvTabPage* page = m_pTabSub->GetItem(at);
  if (page == nullptr) return false;
  KvContain* proxy = ProxyOf(page);

  DM::DMSmartPtrT<KvTabInfo> info;
  info.Attach(new KvTabInfo(item, m_pTabSub, page, proxy));
  const std::wstring key = Lower(tag);
  {
    DM::DMAutoLock guard(&m_lock);
    m_mapSubTabs.AddKey(key, info);
  }
  // RemoveByPage reads this value when the page is deleted, so it has to be the same lowered key
  // that the map uses.
  page->SetData(XML_TAGS, key.c_str(), true);
  // Both attributes must be in item before InitXmlAndTabInfo receives it below.
  item.SetAttributeInt(XML_ISLOGINED, LoginUserInfo::GetInstance()->IsLogined() ? 1 : 0);
  item.SetAttributeInt(XML_BSUBTAB, 1);
  // The last argument is the one _InsertMainTab calls silent: false for the page at index 0, which
  // LoadSubTabs selects, and true for the pages after it.
  if (proxy) proxy->InitXmlAndTabInfo(item, info, at != 0);
  return true;
}

// Returns the new index, -1 when the tab cannot be made, or -2 when the tag is already open in
// either strip, in which case that tab is selected. On success the caller's node is changed too:
// it receives the lowered tag and the sub-tab flag.
int KvTabMgr::_InsertMainTab(DM::DMXmlNode& node) {
  if (m_pTabMain == nullptr || !node.IsValid()) return -1;
  std::wstring tag = XmlAttrText(node, XML_TAGS);
  if (tag.empty()) tag = XmlAttrText(node, XML_URL);
  if (tag.empty()) return -1;

  DM::DMSmartPtrT<KvTabInfo> existing;
  FindTabInfo(existing, tag, kFindSubTabs | kFindMainTabs);
  if (existing) {
    // An open sub tab takes two steps: the main strip goes to its first tab, then the sub strip
    // selects the page. An open main tab needs only the second.
    if (existing->m_pTabCtrl == m_pTabSub) m_pTabMain->SetCurSel(0);
    if (existing->m_pTabCtrl && existing->m_pTabPage) {
      existing->m_pTabCtrl->SetCurSel(existing->m_pTabPage);
    }
    return -2;
  }

  const std::wstring game_id = XmlAttrText(node, XML_GAMEID);
  // A game needs both the flag and an id. A node with the flag but no id gets the page template
  // and the page icon.
  const bool is_game = node.AttributeInt(XML_ISGAME, 0) != 0 && node.HasAttribute(XML_GAMEID);
  KvMainImpl* impl = Impl();
  std::wstring icon;
  if (is_game) {
    if (impl && impl->m_pOnlineIconResMgr) icon = impl->m_pOnlineIconResMgr->GetGameIconRes(game_id);
    if (icon.empty()) icon = L"subtab_deficon";
  } else {
    icon = XmlAttrText(node, XML_ICON);
    if (icon.empty()) icon = L"subtab_pageicon";
  }
  const std::wstring text = KvTabTemplate::Fill(is_game ? kGameTabTemplate : kPageTabTemplate,
                                                {XmlAttrText(node, XML_TITLE), icon, kLoadingText});
  const int at = InsertFromTemplate(m_pTabMain, text, -1);
  if (at < 0) return -1;
  DMLOG(2, L"insert main tab");
  KvTabPage* page = m_pTabMain->GetItem(at);
  if (page == nullptr) return -1;
  KvContain* proxy = ProxyOf(page);
  DM::DMSmartPtrT<KvTabInfo> info;
  info.Attach(new KvTabInfo(node, m_pTabMain, page, proxy));
  const std::wstring key = Lower(tag);
  {
    DM::DMAutoLock guard(&m_lock);
    m_mapMainTabs.AddKey(key, info);
  }
  page->SetData(XML_TAGS, key.c_str(), true);

  // The proxy should see the key under which the map holds the record, so the lowered form
  // replaces the original spelling: Game_1 becomes game_1. When the tag was missing, the lowered
  // address is written in its place.
  node.SetAttribute(XML_TAGS, key.c_str());
  node.SetAttributeInt(XML_BSUBTAB, 0);
  const bool silent = node.AttributeInt(XML_BSILENT, 0) != 0;
  if (proxy) {
    proxy->InitXmlAndTabInfo(node, info, silent);
    if (!info->m_strTitle.empty()) proxy->SetAttribute(L"title", info->m_strTitle.c_str(), false);
    // The right bar is told only after InitXmlAndTabInfo, so the proxy it receives already has its
    // data.
    if (is_game && impl && impl->m_pRightBarMgr) impl->m_pRightBarMgr->OnMainTabInserted(proxy);
  }
  // Fired after the record is stored and with m_lock released, so a handler can look up the new
  // tab through FindTabInfo.
  EventGlobal::fireEvent("GSEVT_ADDMAINTAB");
  return at;
}

void KvTabMgr::RemoveByPage(TabMap& map, DM::DUIWindow* page) {
  if (page == nullptr) return;
  const std::wstring key = page->GetData(XML_TAGS);
  DM::DMAutoLock guard(&m_lock);
  // The map gives up its reference here; a copy handed out by GetMainTabInfos keeps the record
  // itself alive.
  map.RemoveKey(key);
}

DM::DMCode KvTabMgr::OnTabSubDel(DM::DMEventArgs* pEvt) {
  KvTabCtrlDelArgs* args = static_cast<KvTabCtrlDelArgs*>(pEvt);
  if (args) RemoveByPage(m_mapSubTabs, args->m_pPage);
  return DM::DM_ECODE_OK;
}

// Tells the other managers first and drops the record last, because the notices use the proxy and
// the game's ids that the record holds.
DM::DMCode KvTabMgr::OnTabMainDel(DM::DMEventArgs* pEvt) {
  DMLOG(2, L"delete main tab");
  KvTabCtrlDelArgs* args = static_cast<KvTabCtrlDelArgs*>(pEvt);
  if (args == nullptr || args->m_pPage == nullptr) return DM::DM_ECODE_OK;
  const std::wstring key = args->m_pPage->GetData(XML_TAGS);
  // This reference keeps the record alive while the lock is released for the notices below, so
  // those managers can look up tabs without meeting a held lock.
  DM::DMSmartPtrT<KvTabInfo> info;
  {
    DM::DMAutoLock guard(&m_lock);
    if (!key.empty()) m_mapMainTabs.GetObjByKey(key, info);
  }
  if (!info || info->m_pContain == nullptr) return DM::DM_ECODE_OK;
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pRightBarMgr) impl->m_pRightBarMgr->OnTabDeleted(info->m_pContain);
  if (impl && impl->m_pKeyToolMgr) impl->m_pKeyToolMgr->NotifyTabClosed(key);
  // The flag is tested before m_pGameData is followed, so a page tab passes by without its game
  // data being read.
  if (info->m_pWebData->m_bIsGame && impl && impl->m_pGameNotifyMsgMgr) {
    const GameWebData* game = info->m_pWebData->m_pGameData.get();
    impl->m_pGameNotifyMsgMgr->Remove(game->m_strGameId.c_str(), game->m_strServerId.c_str(),
                                      game->m_strPassport.c_str());
  }
  {
    DM::DMAutoLock guard(&m_lock);
    m_mapMainTabs.RemoveKey(key);
  }
  // Comes after the removal, so a handler that calls GetMainTabInfos no longer sees the closed
  // tab.
  EventGlobal::fireEvent("GSEVT_DELMAINTAB");
  return DM::DM_ECODE_OK;
}

// The page services, the guest prompts and the reactions to a login live
// in KvTabMgrServices.cpp, KvTabMgrGuest.cpp and KvTabMgrLogin.cpp.

bool KvTabMgr::slotContainExit(EventSender*, Bundle&) { return true; }
