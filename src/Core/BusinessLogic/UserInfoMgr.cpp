/*
 * Answers questions about users from an in-memory cache and fills that cache from the service on
 * demand. A query for an uncached user returns empty and sends a GET, so callers have to ask again
 * after the update event. The completion re-fires as an event, whose UI-thread slot finds the
 * request by serial, frees it and parses the body into m_mapUsers. A stored record leads on to the
 * image download, which reports back by the same route and ends in "GSEVT_USERHEADUPDATED". The
 * pending maps have no lock because the service-thread callbacks never touch them.
 */
#include "UserInfoMgr.h"

#include <utility>

#include "CacheFileName.h"
#include "DMHelper.h"
#include "DMLogDispatch.h"
#include "JSObject.h"
#include "KvCfgMgr.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvUtils.h"
#include "LoginUserInfo.h"
#include "QnPath.h"

namespace {

const char kReqReturn[] = "evt_userinfomgr_httpreq_return";
const char kFileReturn[] = "evt_userinfomgr_httpfile_return";
const wchar_t kKeyFile[] = L"httpfile";
const wchar_t kKeyCode[] = L"code";
const wchar_t kKeyTzUid[] = L"tzuid";

// The "data" object of a JSON reply; false when the body is no JSON or has
// no "data" object.
bool ParseData(const std::string& body, JSObject& doc, JSHandle& data) {
  // doc belongs to the caller, which declares it before data, so the handle goes out of scope
  // before the document it was taken from.
  if (body.empty() || !doc.jsonParse(body)) return false;
  data = doc["data"];
  return data.isObject();
}

// The maps are keyed by user id or image address, but a completion knows only its serial, hence
// the linear scan. The iterator lets the caller read the key and then erase the entry.
template <class Map>
typename Map::iterator FindSerial(Map& map, unsigned serial) {
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (it->second.serial == serial) return it;
  }
  return map.end();
}

}  // namespace

// The folder path is set before the body connects anything, so no slot can run without it.
UserInfoMgr::UserInfoMgr()
    : m_strHeadIconFolder(KVBASE::QnPath::getTzGameAppDataPathEx(L"headIcon\\")) {
  EventGlobal::connectUiEvent(kFileReturn, this, &UserInfoMgr::slotHttpFileReturn);
  EventGlobal::connectUiEvent(kReqReturn, this, &UserInfoMgr::slotHttpReqReturn);
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &UserInfoMgr::slotLoginSuccess);
}

UserInfoMgr::~UserInfoMgr() {
  // A manager that never saw Uninit (a failed start) must not leave a
  // connection to freed memory behind.
  EventGlobal::removeEventIfThis(this);
}

bool UserInfoMgr::Init() {
  // HeadIconPath gives an empty result for an empty folder too, so no download starts after this
  // failure.
  if (m_strHeadIconFolder.empty()) return false;
  if (KVBASE::QnDirectory::CheckDirectoryExist(m_strHeadIconFolder)) return true;
  return KVBASE::QnDirectory::CreateAllDirectory(m_strHeadIconFolder);
}

void UserInfoMgr::Uninit() {
  // Connections go first: a login event or a late reply must not reach a slot while the maps are
  // being emptied.
  EventGlobal::removeEventIfThis(this);
  // Freeing a download stops it and waits for a report that is running;
  // the same for requests. Their re-fired events find no connection.
  m_mapDownloads.clear();
  m_mapUserInfoReqs.clear();
  m_mapHeadInfoReqs.clear();
  m_mapUsers.clear();
}

std::wstring UserInfoMgr::BaseUrl() const {
  // Looked up for each request instead of being kept, so an address that is configured later is
  // still picked up.
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(L"urlUserInfo") : std::wstring();
}

std::wstring UserInfoMgr::ProfileField(const std::wstring& tzuid, std::wstring UserInfo::*field) {
  if (tzuid.empty()) return std::wstring();
  auto it = m_mapUsers.find(tzuid);
  // A cached record is answered as it stands. One made by ParseHeadInfo has only logoUrl, so its
  // nickName and tzno come back empty.
  if (it != m_mapUsers.end()) return it->second.*field;
  UpdateUserInfo(tzuid);
  return std::wstring();
}

std::wstring UserInfoMgr::GetNickName(std::wstring tzuid) {
  return ProfileField(tzuid, &UserInfo::nickName);
}

std::wstring UserInfoMgr::GetTzNo(std::wstring tzuid) { return ProfileField(tzuid, &UserInfo::tzno); }

std::wstring UserInfoMgr::GetHeadSkin(std::wstring tzuid) {
  if (tzuid.empty()) return std::wstring();
  auto it = m_mapUsers.find(tzuid);
  if (it == m_mapUsers.end()) {
    // Only the image address is needed here, so the head request is sent, which works for any user
    // id.
    UpdateHeadInfo(tzuid);
    return std::wstring();
  }
  const std::wstring path = HeadIconPath(it->second.logoUrl);
  // The record is stored before its image arrives, so the file can still be missing while the
  // download runs.
  if (path.empty() || !KVBASE::QnFile::IsFileExist(path)) return std::wstring();
  return DM::DMHelper::RegPngSkin(path.c_str(), L"userhead_", 1);
}

void UserInfoMgr::SendRequest(const std::wstring& tzuid, const std::wstring& url,
                              RequestMap& pending) {
  // Send logs "[httpreq] <url>" itself. A completion only queues an event
  // for this thread, so filing the request after the send loses nothing.
  std::unique_ptr<HttpReqEx> request = HttpReqEx::SendGet(
      this, HttpReqEx::HeaderProfile::kPage,
      KVBASE::w2a(LoginUserInfo::GetInstance()->GetCookieString(), KVBASE::kCodePageUtf8), url);
  // Nothing is filed on failure, so the next query for this user can try again.
  if (!request) {
    DMLOG(4, L"[userinfo] the request for user %s was not sent", TextForLog(tzuid).c_str());
    return;
  }
  // The callers have checked that tzuid has no entry in this map; otherwise the assignment below
  // would free a request still in flight.
  Pending<HttpReqEx>& entry = pending[tzuid];
  // The serial is read before the move, which leaves request empty.
  entry.serial = request->GetSerial();
  entry.item = std::move(request);
}

void UserInfoMgr::UpdateUserInfo(std::wstring tzuid) {
  if (tzuid.empty()) return;
  auto it = m_mapUsers.find(tzuid);
  // Only a full profile stops the request. A record with loaded false came from a head reply and
  // is still to be replaced by the profile.
  if (it != m_mapUsers.end() && it->second.loaded) return;
  if (m_mapUserInfoReqs.count(tzuid)) return;
  const std::wstring base = BaseUrl();
  if (base.empty()) {
    DMLOG(3, L"[userinfo] no address for \"urlUserInfo\"; user %s not asked",
          TextForLog(tzuid).c_str());
    return;
  }
  // No id in the address: the service answers for the user of the cookie.
  SendRequest(tzuid, base + L"info.do", m_mapUserInfoReqs);
}

void UserInfoMgr::UpdateHeadInfo(std::wstring tzuid) {
  if (tzuid.empty()) return;
  // Unlike UpdateUserInfo, a record of either kind is enough here, loaded or not.
  if (m_mapUsers.count(tzuid) || m_mapHeadInfoReqs.count(tzuid)) return;
  const std::wstring base = BaseUrl();
  if (base.empty()) {
    DMLOG(3, L"[userinfo] no address for \"urlUserInfo\"; head of %s not asked",
          TextForLog(tzuid).c_str());
    return;
  }
  // The id is encoded so that a character such as "&" in it can't change the query.
  SendRequest(tzuid, base + L"logoInfo.do?tzuid=" + KVBASE::URLEncode(tzuid), m_mapHeadInfoReqs);
}

void UserInfoMgr::OnCompleted(HttpReqEx* request) {
  DMLOG(2, L"[httpreq] user information reply %u: status %d", request->GetSerial(), request->GetStatus());
  RefireCompletion(kReqReturn, request);
}

bool UserInfoMgr::slotHttpReqReturn(EventSender* sender, Bundle& data) {
  (void)sender;
  const RefiredReply reply(data);
  const unsigned serial = reply.serial;
  // No status check is needed: the body is filled only for HTTP 200, and ParseData refuses an
  // empty one.
  const std::string& body = reply.body;
  bool user_info = true;
  // The map that holds the serial also decides which parser gets the body.
  auto it = FindSerial(m_mapUserInfoReqs, serial);
  if (it == m_mapUserInfoReqs.end()) {
    user_info = false;
    it = FindSerial(m_mapHeadInfoReqs, serial);
    if (it == m_mapHeadInfoReqs.end()) {
      DMLOG(2, L"[userinfo] reply %u is for no pending request; dropped", serial);
      return true;
    }
  }
  // A copy, because erasing the entry below destroys the key.
  const std::wstring tzuid = it->first;
  // Freed once, here: the slot leaves the map before the reply is used.
  std::unique_ptr<HttpReqEx> request = std::move(it->second.item);
  (user_info ? m_mapUserInfoReqs : m_mapHeadInfoReqs).erase(it);
  if (user_info) {
    ParseUserInfo(tzuid, body);
  } else {
    ParseHeadInfo(tzuid, body);
  }
  return true;
}

void UserInfoMgr::ParseUserInfo(const std::wstring& tzuid, const std::string& body) {
  JSObject doc;
  JSHandle data;
  // This "status" is the service's own, inside the JSON, apart from the HTTP status. A refused
  // reply stores nothing, so a later query asks again.
  if (!ParseData(body, doc, data) || doc["status"].toInt() != 200) {
    DMLOG(2, L"[userinfo] no profile for user %s in the reply", TextForLog(tzuid).c_str());
    return;
  }
  UserInfo info;
  // Read as 64 bits, so a number above 4294967295 keeps all its digits.
  info.tzno = std::to_wstring(data["tzno"].toUInt64Ex());
  info.birthday = data["birthday"].toStringW();
  info.logoUrl = data["logoUrl"].toStringW();
  info.hdLogoUrl = data["hdLogoUrl"].toStringW();
  info.sex = data["sex"].toStringW();
  info.nickName = data["nickName"].toStringW();
  info.passport = data["passport"].toStringW();
  info.vrnid = data["vrnid"].toStringW();
  info.loaded = true;
  // Replaces the whole record, including one made from a head reply. It must be stored before
  // DownloadHeadIcon, which reads the address from the map.
  m_mapUsers[tzuid] = std::move(info);
  FireUserEvent("GSEVT_USERINFOUPDATED", tzuid);
  DownloadHeadIcon(tzuid);
}

void UserInfoMgr::ParseHeadInfo(const std::wstring& tzuid, const std::string& body) {
  JSObject doc;
  JSHandle data;
  if (!ParseData(body, doc, data)) {
    DMLOG(2, L"[userinfo] no head information for user %s in the reply", TextForLog(tzuid).c_str());
    return;
  }
  const std::wstring logo = data["logoUrl"].toStringW();
  // A profile may have arrived while this request was in flight; overwriting it would lose its
  // name and loaded flag. With an empty address the user stays uncached, so GetHeadSkin asks
  // again.
  if (logo.empty() || m_mapUsers.count(tzuid)) return;
  UserInfo info;
  info.logoUrl = logo;
  m_mapUsers[tzuid] = std::move(info);
  DownloadHeadIcon(tzuid);
}

bool UserInfoMgr::GetFileNameFromUrl(const std::wstring& url, std::wstring& name) {
  const size_t slash = url.rfind(L'/');
  // "x/a.png" passes; "a.png" has no slash, and in "x/" the slash at 1 is the last of 2
  // characters, so both are refused.
  if (slash == std::wstring::npos || slash + 1 == url.size()) return false;
  name = MakeCacheFileName(url);
  return !name.empty();
}

std::wstring UserInfoMgr::HeadIconPath(const std::wstring& url) const {
  std::wstring name;
  if (m_strHeadIconFolder.empty() || !GetFileNameFromUrl(url, name)) return std::wstring();
  return m_strHeadIconFolder + name;
}

void UserInfoMgr::DownloadHeadIcon(std::wstring tzuid) {
  auto user = m_mapUsers.find(tzuid);
  // An unknown user becomes an empty address, so the one path check below covers a missing user,
  // address and folder.
  const std::wstring url = user == m_mapUsers.end() ? std::wstring() : user->second.logoUrl;
  const std::wstring path = HeadIconPath(url);
  if (path.empty()) return;
  if (KVBASE::QnFile::IsFileExist(path)) {
    FireUserEvent("GSEVT_USERHEADUPDATED", tzuid);
    return;
  }
  // Keyed by address, so users who share an image share one download.
  if (m_mapDownloads.count(url)) return;
  // The wrapper starts the download and logs "[httpfile] <url>". Its report
  // only queues an event for this thread, so it finds the entry filed.
  std::unique_ptr<HttpFile> download(
      new HttpFile(KVBASE::w2a(url, KVBASE::kCodePageUtf8).c_str(),
                   KVBASE::w2a(path, KVBASE::kCodePageUtf8).c_str(), this, 0));
  // Kept also without a download object: no other download of the address
  // is tried in this run.
  Pending<HttpFile>& entry = m_mapDownloads[url];
  entry.serial = download->GetSerial();
  entry.item = std::move(download);
}

void UserInfoMgr::OnCompleted(const HttpFile& download, int result) {
  Bundle data;
  // Stored as 64 bits because an unsigned serial above 2147483647 would not fit an int.
  data.putInt64(kKeyFile, download.GetSerial());
  data.putInt(kKeyCode, result);
  EventGlobal::fireEvent(kFileReturn, &data);
}

bool UserInfoMgr::slotHttpFileReturn(EventSender* sender, Bundle& data) {
  (void)sender;
  const unsigned serial = static_cast<unsigned>(data.getInt64(kKeyFile, 0));
  // A report without a code counts as failed, since only 0 means success.
  const int code = data.getInt(kKeyCode, -1);
  auto it = FindSerial(m_mapDownloads, serial);
  if (it == m_mapDownloads.end()) {
    DMLOG(2, L"[userinfo] download %u is not pending; its report is dropped", serial);
    return true;
  }
  const std::wstring url = it->first;
  std::unique_ptr<HttpFile> download = std::move(it->second.item);
  // The entry goes whatever the result, so after a failure a later DownloadHeadIcon call can try
  // the address again.
  m_mapDownloads.erase(it);
  if (code == 0) {
    OnHeadIconDownloaded(url);
  } else {
    DMLOG(3, L"[userinfo] a head image was not downloaded (code %d)", code);
  }
  return true;
}

void UserInfoMgr::OnHeadIconDownloaded(const std::wstring& url) {
  for (const auto& user : m_mapUsers) {
    // The map sorts ids as text: if "7" and "12" share the address, "12" comes first and is the
    // one named in the event.
    if (user.second.logoUrl == url) {
      FireUserEvent("GSEVT_USERHEADUPDATED", user.first);
      return;
    }
  }
}

bool UserInfoMgr::slotLoginSuccess(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  // A repeated login of a user whose profile is already loaded sends nothing.
  UpdateUserInfo(LoginUserInfo::GetInstance()->GetTzUid());
  return true;
}

void UserInfoMgr::FireUserEvent(const char* name, const std::wstring& tzuid) {
  Bundle data;
  data.putStringW(kKeyTzUid, tzuid);
  EventGlobal::fireEvent(name, &data);
}

size_t UserInfoMgr::GetPendingRequestCountForTesting() const {
  return m_mapUserInfoReqs.size() + m_mapHeadInfoReqs.size();
}

bool UserInfoMgr::GetUserInfoForTesting(const std::wstring& tzuid, UserInfo& out) const {
  auto it = m_mapUsers.find(tzuid);
  if (it == m_mapUsers.end()) return false;
  // out is written only when a record exists; otherwise it keeps its old content.
  out = it->second;
  return true;
}
