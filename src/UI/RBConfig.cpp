/*
 * Turns a JSON reply into side-bar records and announces them once no picture is outstanding.
 * FetchConfig sends the request, OnCompleted passes the completion on as an event, and
 * OnConfigReturn picks out its own reply and gives the body to HandleBody, which LoadTestConfig
 * also uses. ParseConfig fills the records and collects uncached picture addresses in
 * m_pendingRes; OnResDownloaded takes them out again. NotifyReady runs when that list is empty,
 * either right after parsing or after the last report. Init has to come before FetchConfig,
 * because the request is built from its values.
 */
#include "RBConfig.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "JSObject.h"
#include "KvCfgMgr.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvUtils.h"
#include "LoginUserInfo.h"
#include "RightBarMgr.h"
#include "UrlHelper.h"

namespace {

constexpr const char* kEvtConfigReturn = "GSEVT_HTTPREQCOMPLETED_RIGHTBARCONFIG";
constexpr const char* kEvtResDownloaded = "GSEVT_RIGHTBAR_RESDOWNLOADED";
constexpr const char* kEvtConfigDownloaded = "GSEVT_RIGHTBAR_CONFIGDOWNLOADED";

// Shared by every configuration of the process; never reset.
std::atomic<int32_t> g_nextRunId{1};

// The sample reply of the start parameter "custom" "testflashcrash": a bar
// with an expand picture, a button with a sub-menu and a plain button,
// without pictures, so it is announced at once.
const wchar_t kSampleReply[] =
    LR"({"status":200,"data":{)"
    LR"("expandPicConfVo":{"id":1,"picName":"活动","rightSidePicUrl":"","linkUrl":"about:blank",)"
    LR"("picRole":"popup","popSite":"downright","popWidth":300,"popHeight":200,"forcePopConfVo":null},)"
    LR"("functionPicConfVo":[)"
    LR"({"id":2,"picName":"礼包","rightSidePicUrl":"","linkUrl":"about:blank","newMark":true,)"
    LR"("picRole":"tab","order":1,"showSecmenu":true,"popWidth":0,"popHeight":0,)"
    LR"("listSecMenu":[{"id":21,"secMenuName":"新手礼包","linkUrl":"about:blank"}]},)"
    LR"({"id":3,"picName":"加速","rightSidePicUrl":"","linkUrl":"speed","newMark":false,)"
    LR"("picRole":"custom","order":2,"showSecmenu":false}],)"
    LR"("hotConfVo":{"id":4,"picName":"礼包"},"bubbleConfVo":null}})";

std::wstring TextOf(const JSHandle& value) { return value.toStringW(); }

// A missing or null node leaves pop untouched, so present stays false. With asSigned, a reply
// value of -1 becomes 4294967295 through the cast, a very late time once compared unsigned.
void ReadForcePop(const JSHandle& node, bool asSigned, RBForcePopConf& pop) {
  if (!node.isValid() || node.isNull()) return;
  pop.present = true;
  pop.id = node["id"].toInt();
  pop.priority = node["priority"].toInt();
  pop.timespan = asSigned ? static_cast<uint32_t>(node["timespan"].toInt()) : node["timespan"].toUInt();
}

// Looked up anew at each use and null while there is no current main object, so callers have to
// test the result.
RightBarMgr* Manager() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl ? impl->m_pRightBarMgr.get() : nullptr;
}

}  // namespace

RBConfig::RBConfig() {
  // Both events are heard by each configuration alive, including those meant for another one, so
  // the two handlers filter by URL or by request serial.
  EventGlobal::connectUiEvent(kEvtResDownloaded, this, &RBConfig::OnResDownloaded);
  EventGlobal::connectUiEvent(kEvtConfigReturn, this, &RBConfig::OnConfigReturn);
}

RBConfig::~RBConfig() {
  // Without this the event bus would still call into the deleted object.
  EventGlobal::removeEventIfThis(this);
  m_request.Reset();
}

void RBConfig::Init(const std::wstring& gameId, const std::wstring& serverId, bool otherUser) {
  m_strGameId = gameId;
  m_strServerId = serverId;
  m_bOtherUser = otherUser;
}

// fetch_add returns the value before the increment, so the first record of the process gets 1.
int32_t RBConfig::NextRunId() { return g_nextRunId.fetch_add(1); }

int32_t RBConfig::PeekNextRunIdForTesting() { return g_nextRunId.load(); }

void RBConfig::FetchConfig() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  // A missing main object or configuration manager ends in the same empty text as a missing entry,
  // so one test below covers all three.
  const std::wstring form =
      impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(L"urlRightbarConfig") : std::wstring();
  if (form.empty()) {
    DMLOG(3, L"[rightbar] no address for \"urlRightbarConfig\"; no side bar for %s",
          TextForLog(m_strGameId).c_str());
    return;
  }
  LoginUserInfo* user = LoginUserInfo::GetInstance();
  // The three texts are escaped so that a character such as & inside an id stays part of its
  // value; the flag needs no escaping.
  const std::wstring url = FillAddressTemplate(
      form, {KVBASE::URLEncode(m_strGameId), KVBASE::URLEncode(user->GetTzUid()),
             KVBASE::URLEncode(m_strServerId), m_bOtherUser ? L"1" : L"0"});
  // A repeated call drops the request still out, so only the newest one can deliver a reply.
  m_request.Reset();
  // SendGet logs "[httpreq] <url>". The completion only queues an event for
  // this thread, so the request is filed before its reply is read.
  m_request.Set(HttpReqEx::SendGet(this, HttpReqEx::HeaderProfile::kPage,
                                   KVBASE::w2a(user->GetCookieString(), KVBASE::kCodePageUtf8), url));
  if (!m_request.request) DMLOG(4, L"[rightbar] the configuration request was not sent");
}

void RBConfig::LoadTestConfig() {
  // Takes the same path as a network reply, including the refusal when a configuration was read
  // before. HandleBody expects UTF-8 bytes, hence the conversion.
  HandleBody(KVBASE::w2a(kSampleReply, KVBASE::kCodePageUtf8));
}

void RBConfig::OnCompleted(HttpReqEx* request) { RefireCompletion(kEvtConfigReturn, request); }

bool RBConfig::OnConfigReturn(EventSender* sender, Bundle& data) {
  (void)sender;
  RefiredReply reply(data);
  // The pending requests are passed as an array of one. A negative result means the serial belongs
  // to another configuration; otherwise the request moves into the local pointer.
  std::unique_ptr<HttpReqEx> request;
  // Every configuration hears every reply; only the pending one is ours.
  if (TakePendingRequest(&m_request, 1, reply.serial, request) < 0) return true;
  DMLOG(2, L"[httpreq]");
  request.reset();  // freed once, here; no retry
  if (reply.status != 200) {
    DMLOG(4, L"[rightbar] configuration of %s refused: HTTP status %d", TextForLog(m_strGameId).c_str(),
          reply.status);
    return true;
  }
  HandleBody(reply.body);
  return true;
}

// A missing or null list counts as empty without a log line, since a reply may leave it out. The
// texts what and outcome serve only the log.
size_t RBConfig::ElementsOf(const JSHandle& list, const std::wstring& what, const wchar_t* outcome) const {
  if (list.isArray()) return list.arraySize();
  if (list.isValid() && !list.isNull()) {
    DMLOG(4, L"[rightbar] configuration of %s: %s is no array; %s", TextForLog(m_strGameId).c_str(),
          what.c_str(), outcome);
  }
  return 0;
}

void RBConfig::HandleBody(const std::string& body) {
  // The order matters: parsing fills the pending list, so testing the list first would find it
  // empty and announce too early. A refused reply stops at the first operand.
  if (ParseConfig(body) && m_pendingRes.empty()) NotifyReady();
}

bool RBConfig::ParseConfig(const std::string& body) {
  // Parsing appends to m_items, so reading a second reply would double the buttons. The flag is
  // set only after the status and data checks, so a refused reply does not block a later good one.
  if (m_bParsed) {
    DMLOG(4, L"[rightbar] configuration of %s already read; a second reply is dropped",
          TextForLog(m_strGameId).c_str());
    return false;
  }
  JSObject doc;
  if (body.empty() || !doc.jsonParse(body)) {
    DMLOG(4, L"[rightbar] configuration of %s refused: the reply is no JSON (%s)",
          TextForLog(m_strGameId).c_str(), TextForLog(KVBASE::a2w(body, KVBASE::kCodePageUtf8)).c_str());
    return false;
  }
  JSHandle status = doc["status"];
  // The type is tested as well as the value: the text "200" is refused.
  if (!status.isInt() || status.toInt() != 200) {
    DMLOG(4, L"[rightbar] configuration of %s refused: \"status\" is not the number 200 (%s)",
          TextForLog(m_strGameId).c_str(), TextForLog(status.jsonWriteW(), 40).c_str());
    return false;
  }
  JSHandle data = doc["data"];
  if (!data.isValid() || data.isNull()) {
    DMLOG(4, L"[rightbar] configuration of %s refused: the reply has no \"data\"",
          TextForLog(m_strGameId).c_str());
    return false;
  }
  m_bParsed = true;

  JSHandle expand = data["expandPicConfVo"];
  if (expand.isValid() && !expand.isNull()) {
    m_expand.runId = NextRunId();
    m_expand.id = expand["id"].toInt();
    m_expand.picName = TextOf(expand["picName"]);
    m_expand.picUrl = TextOf(expand["rightSidePicUrl"]);
    m_expand.linkUrl = TextOf(expand["linkUrl"]);
    m_expand.picRole = TextOf(expand["picRole"]);
    // A null or a number here leaves popSite empty.
    if (expand["popSite"].isString()) m_expand.popSite = TextOf(expand["popSite"]);
    m_expand.popWidth = expand["popWidth"].toInt();
    m_expand.popHeight = expand["popHeight"].toInt();
    AddPendingRes(m_expand.picUrl);
    ReadForcePop(expand["forcePopConfVo"], true, m_expand.forcePop);
  }

  JSHandle items = data["functionPicConfVo"];
  const size_t count = ElementsOf(items, L"\"functionPicConfVo\"", L"no buttons");
  for (size_t i = 0; i < count; ++i) {
    JSHandle element = items[i];
    std::unique_ptr<RBFunctionPicConf> item(new RBFunctionPicConf());
    item->runId = NextRunId();
    item->id = element["id"].toInt();
    item->picName = TextOf(element["picName"]);
    item->picUrl = TextOf(element["rightSidePicUrl"]);
    item->linkUrl = TextOf(element["linkUrl"]);
    item->newMark = element["newMark"].toBool();
    item->picRole = TextOf(element["picRole"]);
    if (element["popSite"].isString()) item->popSite = TextOf(element["popSite"]);
    item->order = element["order"].toInt();
    item->showSecmenu = element["showSecmenu"].toBool();
    item->popHeight = element["popHeight"].toInt();
    item->popWidth = element["popWidth"].toInt();
    AddPendingRes(item->picUrl);
    ReadForcePop(element["forcePopConfVo"], false, item->forcePop);
    JSHandle menus = element["listSecMenu"];
    const size_t menuCount = ElementsOf(menus, L"\"listSecMenu\" of " + TextForLog(item->picName), L"no menu");
    for (size_t m = 0; m < menuCount; ++m) {
      JSHandle entry = menus[m];
      std::unique_ptr<RBSecMenuConf> menu(new RBSecMenuConf());
      // In a fresh process the built-in sample gives the expand record 1, the first button 2, its
      // menu entry 3 and the second button 4.
      menu->runId = NextRunId();
      menu->id = entry["id"].toInt();
      menu->secMenuName = TextOf(entry["secMenuName"]);
      menu->linkUrl = TextOf(entry["linkUrl"]);
      item->subMenus.push_back(std::move(menu));
    }
    m_items.push_back(std::move(item));
  }

  // The hot mark and the bubble refer to a record by picture name; they take no run id and queue
  // no picture.
  JSHandle hot = data["hotConfVo"];
  if (hot.isValid() && !hot.isNull()) {
    m_hot.id = hot["id"].toInt();
    m_hot.picName = TextOf(hot["picName"]);
  }

  JSHandle bubble = data["bubbleConfVo"];
  if (bubble.isValid() && !bubble.isNull()) {
    m_bubble.id = bubble["id"].toInt();
    m_bubble.picName = TextOf(bubble["picName"]);
    m_bubble.timespan = bubble["timespan"].toUInt();
    m_bubble.bubbleContent = TextOf(bubble["bubbleContent"]);
    m_bubble.buttonContent = TextOf(bubble["buttonContent"]);
    m_bubble.bubbleUrl = TextOf(bubble["bubbleUrl"]);
    m_bubble.bubbleUrlType = bubble["bubbleUrlType"].toInt();
  }
  return true;
}

// The tests run in order and the first that fails gives the reason; for an acceptable address
// *reason becomes null. The length limit is inclusive: 1024 characters pass, 1025 do not.
bool RBConfig::IsPicUrlAcceptable(const std::wstring& url, const wchar_t** reason) {
  const wchar_t* why = nullptr;
  if (url.empty()) {
    why = L"it is empty";
  } else if (url.size() > kMaxPicUrlLength) {
    why = L"it is too long";
  } else {
    // A ".." step, with either separator, in the path.
    const std::wstring path = url.substr(0, url.find_first_of(L"?#"));
    // Dots count only as a whole step between separators or at the end: "/a/../b" and "/a/.." are
    // refused, "/a..b.png" passes. Anything after ? or # was cut off before, so dots there do not
    // matter.
    for (size_t at = path.find(L".."); at != std::wstring::npos; at = path.find(L"..", at + 1)) {
      const bool startsStep = at > 0 && (path[at - 1] == L'/' || path[at - 1] == L'\\');
      const bool endsStep = at + 2 == path.size() || path[at + 2] == L'/' || path[at + 2] == L'\\';
      if (startsStep && endsStep) {
        why = L"it holds a \"..\" step";
        break;
      }
    }
    if (!why && !UrlHelper::IsValidUrl(url)) why = L"it is no http(s) address";
  }
  if (reason) *reason = why;
  return why == nullptr;
}

void RBConfig::AddPendingRes(const std::wstring& url) {
  if (url.empty()) return;  // no picture: never asked for, never pending
  const wchar_t* reason = nullptr;
  if (!IsPicUrlAcceptable(url, &reason)) {
    DMLOG(4, L"[rightbar] picture of %s refused: %s (%s)", TextForLog(m_strGameId).c_str(), reason,
          AddressForLog(url).c_str());
    return;
  }
  RightBarMgr* manager = Manager();
  // Without a cache folder the picture is not made pending, so it cannot hold up the announcement.
  if (!manager || manager->GetPicFolder().empty()) {
    DMLOG(4, L"[rightbar] no picture cache; the picture of %s stays out", TextForLog(m_strGameId).c_str());
    return;
  }
  if (!manager->DownloadRes(url).empty()) return;  // cached
  // Two buttons may share one picture. OnResDownloaded erases a single entry per report, so a
  // duplicate would keep the list from emptying after that report.
  if (std::find(m_pendingRes.begin(), m_pendingRes.end(), url) == m_pendingRes.end()) {
    m_pendingRes.push_back(url);
  }
}

// Only the address in the report is read, not whether the download worked, so a failed picture
// also stops being waited for.
bool RBConfig::OnResDownloaded(EventSender* sender, Bundle& data) {
  (void)sender;
  const std::wstring url = data.getStringW(L"szUrl");
  auto entry = std::find(m_pendingRes.begin(), m_pendingRes.end(), url);
  // This return also guards the time before any reply was read: the list is empty then, and a
  // report for another configuration would otherwise announce one without records.
  if (entry == m_pendingRes.end()) return true;
  m_pendingRes.erase(entry);
  if (m_pendingRes.empty()) NotifyReady();
  return true;
}

void RBConfig::NotifyReady() {
  if (m_bAnnounced) return;
  // Set before the event is fired, so a listener that leads back here cannot cause a second
  // announcement.
  m_bAnnounced = true;
  RightBarMgr* manager = Manager();
  // Repeats the acceptance test because refused addresses stay in the records although they were
  // not requested. The path is cleared first and stays empty when there is no manager.
  auto resolve = [manager](const std::wstring& url, std::wstring& path) {
    path.clear();
    if (manager && IsPicUrlAcceptable(url, nullptr)) manager->GetLocalPath(url, path);
  };
  resolve(m_expand.picUrl, m_expand.localPath);
  for (auto& item : m_items) resolve(item->picUrl, item->localPath);
  Bundle data;
  // Carries the bare address of the object as an RBConfig pointer, so a receiver must cast it back
  // to exactly that type.
  data.putIntPtr(L"config", reinterpret_cast<INT_PTR>(this));
  EventGlobal::fireEvent(kEvtConfigDownloaded, &data);
}

// The record stays owned by m_items. Nothing takes items out of that list, so the pointer holds
// until the configuration is deleted.
RBFunctionPicConf* RBConfig::FindItem(int32_t runId) const {
  if (runId == 0) return nullptr;
  for (const auto& item : m_items) {
    if (item->runId == runId) return item.get();
  }
  return nullptr;
}

// Either output pointer may be null, and both outputs are left unwritten when the result is false.
bool RBConfig::FindSubMenu(int32_t runId, RBFunctionPicConf** item, RBSecMenuConf** subMenu) const {
  if (runId == 0) return false;
  for (const auto& candidate : m_items) {
    for (const auto& menu : candidate->subMenus) {
      if (menu->runId != runId) continue;
      if (item) *item = candidate.get();
      if (subMenu) *subMenu = menu.get();
      return true;
    }
  }
  return false;
}

// An expand picture and a button may carry the same name; the expand picture then wins because it
// is compared first.
int32_t RBConfig::FindBubbleTarget(bool* isExpand) const {
  if (isExpand) *isExpand = false;
  if (m_bubble.picName == m_expand.picName) {
    if (isExpand) *isExpand = true;
    return m_expand.runId;
  }
  for (const auto& item : m_items) {
    if (item->picName == m_bubble.picName) return item->runId;
  }
  return 0;
}

// Link and role must both match; in the built-in sample that is the second button.
int32_t RBConfig::FindSpeedItem() const {
  for (const auto& item : m_items) {
    if (item->linkUrl == L"speed" && item->picRole == L"custom") return item->runId;
  }
  return 0;
}
