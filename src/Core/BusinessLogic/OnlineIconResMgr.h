#pragma once
#include <map>
#include <memory>
#include <string>

#include "DMBase.h"
#include "DMLock.h"
#include "HttpFile.h"
#include "KvExport.h"

// The downloaded 16-pixel game icons that game tabs show (type 118), cached
// in "online_res\\icon16\\" of the application-data folder and registered as
// skins ("gameicon_" prefix, one state).
//
// Names. A game id G (any letter case) is downloaded from the address of
// "urlOnlineIconRes" + the percent-encoded lower-cased G + "_16.png", into
// the file named by the hex MD5 of that address plus ".png": whatever G
// holds ("..\\", "/", a drive), the file stays in "icon16". Ids that differ in
// letter case share the file and the download.
//
// A cached file is used without any age check. One that can't be registered
// (not a PNG) is deleted, with a log line, so the next request downloads it
// again. A failed download fires nothing; the next request retries.
//
// Threads. GetGameIconRes runs on the UI thread, Init on the task worker,
// OnCompleted on the download service's thread, Uninit on the UI thread.
// One lock guards the pending tables and the cache folder. A request that
// comes before Init waits in the pending table; Init starts its download.
// "GSEVT_GAMEICONUPDATED" {"gameid": the id as the first request spelled
// it} is fired after a successful download, with the lock released.
class KV_EXPORT OnlineIconResMgr : public DM::DMBase, public HttpFile::Callback {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"OnlineIconResMgr", 118)
 public:
  OnlineIconResMgr();
  ~OnlineIconResMgr() override;
  OnlineIconResMgr(const OnlineIconResMgr&) = delete;
  OnlineIconResMgr& operator=(const OnlineIconResMgr&) = delete;

  // Sets the cache folder (made when missing) and starts the downloads that
  // were asked for before. False when the folder can't be made.
  bool Init();
  // Stops and frees every pending download and empties the tables.
  void Uninit();
  // The skin name of the game's icon, or empty while it is not cached (its
  // download is then under way).
  std::wstring GetGameIconRes(const std::wstring& gameId);
  void OnCompleted(const HttpFile& download, int result) override;

  // The icon file of a download address, empty before Init.
  std::wstring IconPath(const std::wstring& url);
  // The download address of a game id.
  static std::wstring IconUrl(const std::wstring& gameId);
  // Tests: downloads in flight and requests waiting for Init.
  size_t GetPendingDownloadCountForTesting();
  size_t GetPendingIconCountForTesting();

 private:
  struct Pending {
    unsigned serial = 0;
    std::unique_ptr<HttpFile> download;
  };
  // Starts the download of url under the lock; nothing when one is pending.
  void StartDownloadLocked(const std::wstring& url, const std::wstring& path);

  DM::DMLock m_lock;  // the fields below
  std::map<std::wstring, Pending> m_downloads;   // by address
  std::map<std::wstring, std::wstring> m_icons;  // address -> game id as asked
  std::wstring m_folder;                         // "...\\online_res\\", empty before Init
};
