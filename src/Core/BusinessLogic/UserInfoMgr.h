#pragma once
#include <map>
#include <memory>
#include <string>

#include "DMBase.h"
#include "EventGlobal.h"
#include "HttpFile.h"
#include "HttpReqEx.h"
#include "KvExport.h"

// What the user-information service said about one user. Only nickName,
// tzno and logoUrl are used; the others are kept as the service sent them.
struct KV_EXPORT UserInfo {
  std::wstring nickName;
  std::wstring tzno;  // the account number, unsigned decimal
  std::wstring birthday;
  std::wstring logoUrl;  // the head image; the only field that drives downloads
  std::wstring hdLogoUrl;
  std::wstring sex;
  std::wstring passport;
  std::wstring vrnid;
  // True once a user-information reply was stored for the user (a record
  // made from a head-information reply alone stays false).
  bool loaded = false;
};

// User information and head images (type 121): the profile of the
// logged-in user and the head image of any user, cached per user id for
// the life of the process, with the images kept in "headIcon\\" of the
// data folder between runs.
//
// Service. The base address is the configuration key "urlUserInfo";
// "info.do" answers the profile of the user whose login cookie the request
// carries, "logoInfo.do?tzuid=<id>" the head-image address of any user.
// Both are GETs with the page header profile and the login cookie at the
// time of sending. At most one request per user and kind is in flight.
//
// Events: "GSEVT_USERINFOUPDATED" {"tzuid"} once a profile is stored;
// "GSEVT_USERHEADUPDATED" {"tzuid"} once the user's head image is on disk
// (found at once, or just downloaded: the first user in id order with that
// address). Both are fired on the UI thread.
//
// Head-image files are named by MakeCacheFileName (the hex MD5 of the
// address), never by the address's own text, so an address that a service
// chose can't put a file outside the folder. The download service writes a
// temporary file and renames it, so a file that exists is a whole image. A
// file that exists is taken as the user's image, in this run and later
// ones; at most one download per address is in flight.
//
// Threads. Everything runs on the UI thread except Init (on the task
// worker; it only makes sure the folder exists, whose path the constructor
// has fixed already) and the two OnCompleted (service threads). A
// completion does nothing but re-fire its serial number, status and body as
// an internal event connected for UI-thread delivery; the pending maps
// belong to the UI thread, and a reply is matched by its serial number.
// A reply whose request is no longer pending is dropped with a log line.
//
// Shut-down. Uninit removes the manager's connections, stops and frees
// every pending download and request (waiting for a completion that is
// running), and empties the cache: nothing fires after it.
class KV_EXPORT UserInfoMgr : public DM::DMBase,
                              public HttpFile::Callback,
                              public HttpReqEx::CompleteCallback {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"UserInfoMgr", 121)
 public:
  // Connects "GSEVT_LOGIN_SUCCESS" and the two internal events for UI
  // delivery, and fixes the head-image folder's path.
  UserInfoMgr();
  ~UserInfoMgr() override;
  UserInfoMgr(const UserInfoMgr&) = delete;
  UserInfoMgr& operator=(const UserInfoMgr&) = delete;

  // The start-up task: true when the head-image folder exists (it is made
  // when missing).
  bool Init();
  void Uninit();

  // The cached record's field; empty for an empty id. An uncached user gets
  // a user-information request (UpdateUserInfo) and an empty answer.
  std::wstring GetNickName(std::wstring tzuid);
  std::wstring GetTzNo(std::wstring tzuid);
  // The name of a skin registered from the user's head image ("userhead_"
  // prefix, one state), or empty. An uncached user gets a head-information
  // request; a cached one whose file is missing gets nothing.
  std::wstring GetHeadSkin(std::wstring tzuid);

  // The requests behind the queries (UI thread).
  void UpdateUserInfo(std::wstring tzuid);
  void UpdateHeadInfo(std::wstring tzuid);
  void DownloadHeadIcon(std::wstring tzuid);

  // The cache file name of a head-image address: false for an address that
  // names no file (no "/", or "/" as its last character).
  static bool GetFileNameFromUrl(const std::wstring& url, std::wstring& name);
  // The folder, with a trailing backslash.
  const std::wstring& GetHeadIconFolder() const { return m_strHeadIconFolder; }

  // Service threads: re-fire as "evt_userinfomgr_httpreq_return"
  // {"httpreq": serial, "status", "response" (only with status 200)} and
  // "evt_userinfomgr_httpfile_return" {"httpfile": serial, "code"}.
  void OnCompleted(HttpReqEx* request) override;
  void OnCompleted(const HttpFile& download, int result) override;

  bool slotHttpReqReturn(EventSender* sender, Bundle& data);
  bool slotHttpFileReturn(EventSender* sender, Bundle& data);
  bool slotLoginSuccess(EventSender* sender, Bundle& data);

  // Tests: what is in flight, and the cached record (false when none).
  size_t GetPendingRequestCountForTesting() const;
  size_t GetPendingDownloadCountForTesting() const { return m_mapDownloads.size(); }
  bool GetUserInfoForTesting(const std::wstring& tzuid, UserInfo& out) const;

 private:
  template <class T>
  struct Pending {
    unsigned serial = 0;
    std::unique_ptr<T> item;
  };
  using RequestMap = std::map<std::wstring, Pending<HttpReqEx>>;

  // The cached record's field; empty (and a profile request) when the user
  // is not cached, empty for an empty id.
  std::wstring ProfileField(const std::wstring& tzuid, std::wstring UserInfo::*field);
  // Sends a GET for tzuid and files it in pending; nothing when the
  // address is unknown or the request could not be sent.
  void SendRequest(const std::wstring& tzuid, const std::wstring& url, RequestMap& pending);
  void ParseUserInfo(const std::wstring& tzuid, const std::string& body);
  void ParseHeadInfo(const std::wstring& tzuid, const std::string& body);
  void OnHeadIconDownloaded(const std::wstring& url);
  // The file of a head-image address; empty when it names none.
  std::wstring HeadIconPath(const std::wstring& url) const;
  static void FireUserEvent(const char* name, const std::wstring& tzuid);
  std::wstring BaseUrl() const;

  std::map<std::wstring, UserInfo> m_mapUsers;
  std::map<std::wstring, Pending<HttpFile>> m_mapDownloads;  // by logo address
  RequestMap m_mapUserInfoReqs;
  RequestMap m_mapHeadInfoReqs;
  const std::wstring m_strHeadIconFolder;
};
