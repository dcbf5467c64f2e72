/*
 * Shows one advert per run in the main window's title bar. After a start delay it asks the
 * common-settings service for the ad, downloads the two pictures it names, registers them as skins
 * and places the ad beside the last tab until a timer or the close button takes it down. HTTP
 * completions only re-fire as global events, so the pending request, the download map and the ad
 * data are handled in the UI-event handlers. Each stage starts from the event or return value of
 * the one before, and any failure ends the chain with a log line. The ad data read from the reply
 * serves all later steps.
 */
#include "TopAdMgr.h"

#include <climits>
#include <cwchar>
#include <utility>

#include "Bundle.h"
#include "CacheFileName.h"
#include "DMApp.h"
#include "DMHelper.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "JSObject.h"
#include "KvCfgMgr.h"
#include "KvContainHall.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvString.h"
#include "KvTabCtrl.h"
#include "KvUtils.h"
#include "KvXmlKeys.h"
#include "LoginUserInfo.h"
#include "QnPath.h"

namespace {

const char kEvtResDownloaded[] = "GSEVT_TOPAD_RESDOWNLOADED";
const char kEvtReqReturn[] = "GSEVT_HTTPREQCOMPLETED_TOPAD";
const char kEvtFileReturn[] = "evt_topadmgr_httpfile_return";
// Each of these can change the room to the right of the last tab. They are connected only once the
// ad is up, since its position means nothing before that.
const char* const kLayoutEvents[] = {"GSEVT_MAINWND_SIZECHANGE", "GSEVT_ADDMAINTAB",
                                     "GSEVT_DELMAINTAB"};
// Bundle keys shared by OnCompleted for a download, which writes them, and OnFileReturn, which
// reads them back.
const wchar_t kKeyFile[] = L"httpfile";
const wchar_t kKeyCode[] = L"code";
const wchar_t kAdName[] = L"topad";
const wchar_t kCloseName[] = L"topad_close";
const wchar_t kSkinPrefix[] = L"topad";
const char kRequestBody[] = "{\"protocol\":{\"applicationType\":\"tzGameAdvert\"}}";

// 0 keeps the normal delay. Init reads it once, so a test must set it before Init.
unsigned g_requestDelayForTesting = 0;

// A decimal number at the start of a text, as the service writes its
// numbers inside "jsonData"; no digits give 0, and the value saturates at
// the ends of the 32-bit range.
int LeadingInt(const std::wstring& text) {
  // Parsing stops at the first character that is no digit, so "12px" gives 12. wcstoll itself
  // saturates at 64 bits, which leaves the two checks below correct for digit strings of any
  // length: "3000000000" gives 2147483647.
  const long long value = std::wcstoll(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// For sums formed in 64 bits: the caller widens before adding, so the overflow is caught here and
// not wrapped beforehand.
int ClampToInt(long long value) {
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Looked up on every use, not kept, because the window may not exist yet or may be gone. Null is a
// normal answer, and callers also check IsWindow before they touch its children.
KvMainWnd* MainWnd() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl ? impl->m_pMainWnd.get() : nullptr;
}

}  // namespace

TopAdMgr::TopAdMgr() = default;

TopAdMgr::~TopAdMgr() {
  // A manager that never saw Uninit (a failed start) leaves nothing behind.
  Uninit();
}

void TopAdMgr::SetRequestDelayForTesting(unsigned ms) { g_requestDelayForTesting = ms; }

// The handlers are connected before the timer starts, so a reply cannot arrive without a listener.
// A missing ad folder is only logged here; it does not stop the start-up.
void TopAdMgr::Init() {
  EventGlobal::connectUiEvent(kEvtResDownloaded, this, &TopAdMgr::OnResDownloaded);
  EventGlobal::connectUiEvent(kEvtReqReturn, this, &TopAdMgr::OnReqReturn);
  EventGlobal::connectUiEvent(kEvtFileReturn, this, &TopAdMgr::OnFileReturn);
  m_strAdFolder = KVBASE::QnPath::getTzGameAppDataPathEx(L"online_res\\ad\\");
  if (!m_strAdFolder.empty() && !KVBASE::QnDirectory::CheckDirectoryExist(m_strAdFolder) &&
      !KVBASE::QnDirectory::CreateAllDirectory(m_strAdFolder.c_str())) {
    DMLOG(4, L"[topad] can't make the ad folder %s", m_strAdFolder.c_str());
  }
  // Never started again: one ad request per run.
  if (!m_requestTimer.Start(g_requestDelayForTesting ? g_requestDelayForTesting : kRequestDelayMs)) {
    DMLOG(4, L"[topad] the request timer could not be started; no ad this run");
  }
}

// Also run by the destructor, so each step must bear being repeated. Connections go first, so
// nothing new is started from an event while the timers, the request and the downloads are taken
// down.
void TopAdMgr::Uninit() {
  EventGlobal::removeEventIfThis(this);
  // The ad's controls belong to the window and can outlive this object; a subscription left behind
  // would call into a freed manager.
  UnsubscribeControls();
  m_requestTimer.Stop();
  m_autoCloseTimer.Stop();
  // Freeing cancels and waits for a completion that runs; what it re-fires
  // finds no connection.
  m_request.Reset();
  StopDownloads();
}

void TopAdMgr::StopDownloads() {
  // Taken out first, so nothing looks into the map while a download's
  // destructor waits for its running report.
  std::map<std::wstring, std::unique_ptr<HttpFile>> pending;
  pending.swap(m_downloads);
  for (auto& entry : pending) {
    if (entry.second) entry.second->FreeDownload();
  }
  pending.clear();
}

void TopAdMgr::UnsubscribeControls() {
  KvMainWnd* wnd = MainWnd();
  if (wnd == nullptr || !wnd->IsWindow()) return;
  for (const wchar_t* name : {kAdName, kCloseName}) {
    DM::DUIWindow* control = wnd->FindChildByName(name);
    if (control) control->GetEventMgrPtr()->UnSubscribeEventIfThis(this);
  }
}

// ---- the request ------------------------------------------------------------------

void TopAdMgr::RequestAd() {
  // Drops an earlier request, so at most one is pending and its serial identifies the reply.
  m_request.Reset();
  KvMainImpl* impl = KvMain::CurrentImpl();
  // Without a main object or configuration the address stays empty and takes the same way out as
  // an unknown key.
  const std::wstring url =
      impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(L"commonsSettings") : std::wstring();
  if (url.empty()) {
    DMLOG(3, L"[topad] no address for \"commonsSettings\"; no ad this run");
    return;
  }
  std::unique_ptr<HttpReqEx> request(new HttpReqEx(nullptr, false));
  request->SetOwner(this);
  // "Accept-Charset", "Connection" and the login cookie of this moment.
  request->SetHeaderProfile(HttpReqEx::HeaderProfile::kPage,
                            KVBASE::w2a(LoginUserInfo::GetInstance()->GetCookieString(),
                                        KVBASE::kCodePageUtf8));
  // The completion only queues an event for this thread, so the request is
  // filed in time however fast it comes back.
  if (request->Send("GET", KVBASE::w2a(url, KVBASE::kCodePageUtf8), 1, HttpReqEx::HeaderMap(),
                    kRequestBody) == 0) {
    DMLOG(4, L"[topad] the ad request was not sent; no ad this run");
    return;
  }
  // Filed only after a successful send. When Send returns 0 the local pointer frees the request
  // and m_request stays empty.
  m_request.Set(std::move(request));
}

// May run while the UI thread is busy with the manager, so it touches no member and only passes
// the reply on as an event.
void TopAdMgr::OnCompleted(HttpReqEx* request) {
  DMLOG(2, L"[httpreq] ad reply %u: status %d", request->GetSerial(), request->GetStatus());
  RefireCompletion(kEvtReqReturn, request);
}

bool TopAdMgr::OnReqReturn(EventSender*, Bundle& data) {
  const RefiredReply reply(data);
  std::unique_ptr<HttpReqEx> done;
  // Matches by serial and moves the request into done. A negative result means the request was
  // replaced or freed after its event was queued, so that reply must not be parsed.
  if (TakePendingRequest(&m_request, 1, reply.serial, done) < 0) {
    DMLOG(2, L"[topad] reply %u is for no pending request; dropped", reply.serial);
    return true;
  }
  // The request can go now: status and body are read from the event's data, not from the request.
  done.reset();
  if (reply.status != 200) {
    DMLOG(3, L"[topad] the common-settings service answered HTTP %d; no ad this run",
          reply.status);
    return true;
  }
  ParseAd(reply.body);
  return true;
}

// Fills data field by field and stops at the first one that is absent or of the wrong type. On
// false, data may hold part of an ad and must not be used.
bool TopAdMgr::ReadAd(const std::string& body, TopAdData& data) {
  JSObject doc;
  if (body.empty() || !doc.jsonParse(body)) {
    DMLOG(4, L"[topad] the ad reply is no JSON (%s); no ad this run",
          TextForLog(KVBASE::a2w(body, KVBASE::kCodePageUtf8)).c_str());
    return false;
  }
  JSHandle status = doc["status"];
  // The service's own status inside the JSON, separate from the HTTP status checked in
  // OnReqReturn; both have to be 200.
  if (!status.isNumber() || status.toDouble() != 200.0) {
    DMLOG(3, L"[topad] the ad reply's \"status\" is not 200; no ad this run");
    return false;
  }
  JSHandle list = doc["data"];
  if (!list.isArray()) {
    DMLOG(4, L"[topad] the ad reply has no \"data\" list; no ad this run");
    return false;
  }
  // An empty list is a valid answer meaning no ad, hence the milder log level than for a malformed
  // reply.
  if (list.arraySize() < 1) {
    DMLOG(2, L"[topad] the ad reply offers no ad");
    return false;
  }
  // Only the first entry is used; further ads in the list are ignored.
  JSHandle first = list[0];
  JSHandle id = first["id"];
  if (!id.isNumber()) {
    DMLOG(4, L"[topad] the ad's \"id\" is no number; no ad this run");
    return false;
  }
  data.id = id.toInt();
  JSHandle fields = first["jsonData"];
  // One row of the field table. Exactly one of the two member pointers is set, and it decides
  // whether the value is stored as text or converted to a number.
  struct Text {
    const char* key;
    std::wstring TopAdData::*text;  // null for a number
    int TopAdData::*number;
  };
  // Every row is mandatory: one missing field rejects the whole ad. A new field needs a row here
  // with one target.
  static const Text kFields[] = {
      {"advertPic", &TopAdData::advertPic, nullptr},
      {"closePic", &TopAdData::closePic, nullptr},
      {"showTime", nullptr, &TopAdData::showTime},
      {"clickValue", &TopAdData::clickValue, nullptr},
      {"marginLeft", nullptr, &TopAdData::marginLeft},
      {"closePicPosX", nullptr, &TopAdData::closePicPosX},
      {"closePicPosY", nullptr, &TopAdData::closePicPosY},
      {"closePicSubWidth", nullptr, &TopAdData::closePicSubWidth},
  };
  for (const Text& field : kFields) {
    JSHandle value = fields[field.key];
    // Numbers must arrive as JSON strings too: "15" is accepted, a bare 15 is refused. An empty
    // string passes and becomes 0 for a numeric field.
    if (!value.isString()) {
      DMLOG(4, L"[topad] the ad's \"%s\" is no text; no ad this run",
            KVBASE::a2w(field.key, KVBASE::kCodePageUtf8).c_str());
      return false;
    }
    if (field.text) {
      data.*field.text = value.toStringW();
    } else {
      data.*field.number = LeadingInt(value.toStringW());
    }
  }
  return true;
}

bool TopAdMgr::ParseAd(const std::string& body) {
  if (!ReadAd(body, m_adData)) return false;
  DownloadRes(m_adData.advertPic);
  DownloadRes(m_adData.closePic);
  // With both pictures already on disk no download is pending and nothing else would announce
  // them. If even one is pending, OnFileReturn fires this event after the last one ends.
  if (m_downloads.empty()) EventGlobal::fireEvent(kEvtResDownloaded);
  return true;
}

// ---- the pictures -----------------------------------------------------------------

std::wstring TopAdMgr::GetResPath(const std::wstring& url) const {
  // Downloading and skin registration both take the path from here, so a picture is looked for
  // exactly where it was written.
  return MakeCacheFilePath(m_strAdFolder, url);
}

void TopAdMgr::DownloadRes(const std::wstring& url) {
  const std::wstring path = GetResPath(url);
  if (path.empty()) {
    DMLOG(4, L"[topad] the ad names no picture (or there is no ad folder); nothing downloaded");
    return;
  }
  // A picture kept from an earlier run is reused and gets no map entry, so it does not hold back
  // the "all downloaded" event.
  if (KVBASE::QnFile::IsFileExist(path)) return;
  // When both pictures share one address, a single download serves them.
  if (m_downloads.find(url) != m_downloads.end()) return;
  const std::string narrow_url = KVBASE::w2a(url, KVBASE::kCodePageUtf8);
  const std::string narrow_path = KVBASE::w2a(path, KVBASE::kCodePageAnsi);
  DM::DMLogDispatch::LogW(2, "TopAdMgr::DownloadRes", __FILE__, __LINE__, L"[httpfile]%s",
                          AddressForLog(url).c_str());
  // Its end only queues an event for this thread, which finds the entry
  // filed by then. The wrapper lets the service's reports through itself.
  m_downloads[url].reset(new HttpFile(narrow_url.c_str(), narrow_path.c_str(), this, 0));
}

// Sends only the serial and the result code. The map is left alone here because it belongs to the
// UI thread.
void TopAdMgr::OnCompleted(const HttpFile& download, int result) {
  Bundle data;
  data.putInt64(kKeyFile, download.GetSerial());
  data.putInt(kKeyCode, result);
  EventGlobal::fireEvent(kEvtFileReturn, &data);
}

bool TopAdMgr::OnFileReturn(EventSender*, Bundle& data) {
  const unsigned serial = static_cast<unsigned>(data.getInt64(kKeyFile, 0));
  auto entry = m_downloads.begin();
  // The map is keyed by address while the event carries a serial, hence the walk; ParseAd files at
  // most two entries.
  while (entry != m_downloads.end() && (!entry->second || entry->second->GetSerial() != serial)) {
    ++entry;
  }
  if (entry == m_downloads.end()) {
    DMLOG(2, L"[topad] download %u is no longer pending; dropped", serial);
    return true;
  }
  const int code = data.getInt(kKeyCode, 0);
  if (code != 0) {
    DMLOG(4, L"[topad] the picture %s was not downloaded (%d)", AddressForLog(entry->first).c_str(),
          code);
  }
  // Moved out before the erase, so the map is already consistent while the download's destructor
  // runs.
  std::unique_ptr<HttpFile> done = std::move(entry->second);
  m_downloads.erase(entry);
  done.reset();
  // A failed download counts as finished too.
  if (m_downloads.empty()) EventGlobal::fireEvent(kEvtResDownloaded);
  return true;
}

// ---- the ad in the title bar ------------------------------------------------------------

DM::DUIWindow* TopAdMgr::FindAd() const {
  KvMainWnd* wnd = MainWnd();
  if (wnd == nullptr || !wnd->IsWindow()) return nullptr;
  return wnd->FindChildByName(kAdName);
}

void TopAdMgr::RepaintMainWnd() {
  KvMainWnd* wnd = MainWnd();
  if (wnd && wnd->IsWindow()) wnd->DM_Invalidate();
}

bool TopAdMgr::OnResDownloaded(EventSender*, Bundle&) {
  // The first flag prevents a second set of subscriptions, the second keeps an ad that was taken
  // down from coming back in this run.
  if (m_bShown || m_bClosed) return true;
  const std::wstring ad_skin_name =
      DM::DMHelper::RegPngSkin(GetResPath(m_adData.advertPic).c_str(), kSkinPrefix, 1);
  const std::wstring close_skin_name =
      DM::DMHelper::RegPngSkin(GetResPath(m_adData.closePic).c_str(), kSkinPrefix, 3);
  DM::DMSmartPtrT<DM::IDMSkin> ad_skin;
  DM::DMSmartPtrT<DM::IDMSkin> close_skin;
  if (g_pDMApp && !ad_skin_name.empty()) ad_skin = g_pDMApp->GetSkin(ad_skin_name.c_str());
  if (g_pDMApp && !close_skin_name.empty()) close_skin = g_pDMApp->GetSkin(close_skin_name.c_str());
  // Failed downloads end up here as well, since their file is missing. Nothing on screen has
  // changed yet, so returning leaves the title bar as it was.
  if (!ad_skin.isValid() || !close_skin.isValid()) {
    DMLOG(4, L"[topad] a picture of the ad is missing or no picture; the ad stays down");
    return true;
  }
  DM::DUIWindow* ad = FindAd();
  if (ad == nullptr) {
    DMLOG(4, L"[topad] the main window has no \"topad\"; the ad stays down");
    return true;
  }
  DM::DUIWindow* close = ad->FindChildByName(kCloseName);
  if (close == nullptr) {
    DMLOG(4, L"[topad] \"topad\" has no \"topad_close\"; the ad stays down");
    return true;
  }
  // Set only after all checks have passed; from here on layout events may move the ad.
  m_bShown = true;
  SIZE size = {0, 0};
  ad_skin->GetStateSize(size, 0);
  // Kept because UpdateAdPos needs the picture's own size each time it places the ad.
  m_nAdWidth = size.cx;
  m_nAdHeight = size.cy;
  ad->SetAttribute(L"skin", ad_skin_name.c_str(), false);
  ad->DM_SetVisible(true, true);
  ad->GetEventMgrPtr()->SubscribeEvent(DM::DMEventCmdArgs::EventID,
                                       DM::Subscriber(&TopAdMgr::OnAdClick, this));
  SIZE close_size = {0, 0};
  close_skin->GetStateSize(close_size, 0);
  wchar_t pos[96] = L"";
  // With a sub-width of 30, a y position of 4 and a picture 16 high this gives "-30,4,-0,@16".
  swprintf(pos, 96, L"-%d,%d,-0,@%d", m_adData.closePicSubWidth, m_adData.closePicPosY,
           static_cast<int>(close_size.cy));
  close->SetAttribute(L"pos", pos, false);
  close->SetAttribute(L"skin", close_skin_name.c_str(), false);
  close->GetEventMgrPtr()->SubscribeEvent(DM::DMEventCmdArgs::EventID,
                                          DM::Subscriber(&TopAdMgr::OnCloseClick, this));
  for (const char* name : kLayoutEvents) {
    EventGlobal::connectUiEvent(name, this, &TopAdMgr::OnMainWndChanged);
  }
  // Needs the size stored above, and may hide the ad again at once when the tabs leave too little
  // room.
  UpdateAdPos();
  // Seconds to milliseconds without overflow; a show time of 0 or less
  // closes the ad at the next turn of the loop.
  const long long ms = static_cast<long long>(m_adData.showTime) * 1000;
  m_autoCloseTimer.Stop();
  // A show time of 15 gives 15000 ms; 3000000 would give 3000000000 and is capped at 2147483647.
  m_autoCloseTimer.Start(static_cast<unsigned>(ms <= 0 ? 0 : ms > INT_MAX ? INT_MAX : ms));
  Report(L"Show", L"展示");
  return true;
}

void TopAdMgr::UpdateAdPos() {
  DM::DUIWindow* ad = FindAd();
  KvMainWnd* wnd = MainWnd();
  if (ad == nullptr || wnd == nullptr) return;
  KvTabCtrl* tabs = wnd->GetMainTab();
  const int count = tabs ? tabs->GetItemCount() : 0;
  // Without a tab there is nothing to place the ad against, so it keeps its present position and
  // visibility.
  if (count < 1) return;
  const CRect last = tabs->GetItemRect(count - 1);
  CRect window;
  wnd->GetWindowRect(&window);
  // Too little room hides the ad without closing it: m_bShown stays true, the auto-close timer
  // runs on, and a later layout event can bring it back.
  if (window.Width() - last.right <= kMinRoom) {
    ad->DM_SetVisible(false, true);
  } else {
    wchar_t pos[96] = L"";
    // A last tab ending at 600, a left margin of 10 and a 200 by 30 picture give "610,2,@200,@30".
    // The sum is formed in 64 bits, so a huge margin saturates instead of wrapping.
    swprintf(pos, 96, L"%d,%d,@%d,@%d",
             ClampToInt(static_cast<long long>(last.right) + m_adData.marginLeft), 2, m_nAdWidth,
             m_nAdHeight);
    ad->SetAttribute(L"pos", pos, false);
    ad->DM_SetVisible(true, true);
  }
  ad->DM_Invalidate();
  RepaintMainWnd();
}

bool TopAdMgr::OnMainWndChanged(EventSender*, Bundle&) {
  if (m_bShown) UpdateAdPos();
  return true;
}

// Takes the ad down for the rest of the run, unlike the temporary hiding in UpdateAdPos.
void TopAdMgr::HideAd() {
  DM::DUIWindow* ad = FindAd();
  if (ad == nullptr) return;
  ad->DM_SetVisible(false, true);
  RepaintMainWnd();
  // Drops all global connections, not just the layout ones, so no later event can start the ad
  // again. The click subscriptions on the controls remain until Uninit.
  EventGlobal::removeEventIfThis(this);
  m_autoCloseTimer.Stop();
  m_bShown = false;
  m_bClosed = true;
}

void TopAdMgr::OnAutoClose() {
  HideAd();
  Report(L"AutoClose", L"自动关闭");
}

DM::DMCode TopAdMgr::OnCloseClick(DM::DMEventArgs*) {
  HideAd();
  Report(L"Close", L"关闭");
  return DM::DM_ECODE_OK;
}

DM::DMCode TopAdMgr::OnAdClick(DM::DMEventArgs* args) {
  // The close button lies inside the ad: its own click is not the ad's.
  if (args && args->m_pSender && args->m_pSender != FindAd()) return DM::DM_ECODE_FAIL;
  // A click without an address opens nothing but is still reported below.
  if (m_adData.clickValue.empty()) {
    DMLOG(3, L"[topad] the ad names no address to open");
  } else {
    Bundle request;
    request.putStringW(XML_URL, m_adData.clickValue);
    EventGlobal::fireEvent("GSEVT_WEB_OPEN_URL", &request);
  }
  Report(L"Click", L"点击");
  return DM::DM_ECODE_OK;
}

// Posts the same action under two parallel paths. For ad 42, "Show" gives "Push/TitleBar/Show/42"
// and "推送/弹窗/展示/42". The id comes from m_adData, which stays filled after the ad is hidden, so
// closing can be reported after HideAd.
void TopAdMgr::Report(const wchar_t* what, const wchar_t* label) {
  const std::wstring id = std::to_wstring(m_adData.id);
  KvContainHall::Get().PostUsageEvent(L"Push/TitleBar/" + std::wstring(what) + L"/" + id,
                                      L"推送/弹窗/" + std::wstring(label) + L"/" + id);
}
