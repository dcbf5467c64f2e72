#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DMBase.h"
#include "HttpFile.h"
#include "KvExport.h"

class Bundle;
class EventSender;
class KvContain;
class RBConfig;
class RightBar;
namespace DM {
class DUIWindow;
}

// The side bar of every game tab (type 129). When the tab manager inserts a
// game tab, the manager makes the tab's configuration (RBConfig) and starts
// its request; when the configuration announces itself
// ("GSEVT_RIGHTBAR_CONFIGDOWNLOADED") the manager builds the tab's bar
// (RightBar) in the tab's page and hands the configuration to it. It follows
// the tab strip and the main window to activate, deactivate, collapse and
// expand the bars, toggles the active bar on "GSEVT_RIGHTBAR_HOTKEY", and
// answers the game tools' two look-ups.
//
// The picture cache: every side-bar picture is downloaded once per URL into
// "rightbar\" under the application data, named by MakeCacheFilePath (the
// MD5 of the URL, never a name the URL or a reply chooses), and kept for
// good. Each ended download, failed or not, is reported with
// "GSEVT_RIGHTBAR_RESDOWNLOADED" {"szUrl"}.
//
// Owner: the bar map observes the bars (each is a child window of its page
// and goes with it, so the map keeps their handles, not their addresses); the configuration map owns the configurations not yet
// announced; the download map owns the running downloads.
//
// Threads: everything runs on the UI thread except OnCompleted, which runs
// on a download thread. The download map is guarded by m_downloadLock, held
// only while the map is searched, filled or emptied; an ended download moves
// from the map to a list of finished ones, which the UI thread frees later
// (a download can't be freed while its own report still runs), and the
// report's event is fired after the lock is released. Uninit takes every
// entry out under the lock and stops and frees them after releasing it, so
// a report waiting for the lock can finish and the wait for it ends.
class KV_EXPORT RightBarMgr : public DM::DMBase, public HttpFile::Callback {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"RightBarMgr", 129)
 public:
  RightBarMgr();
  ~RightBarMgr() override;
  RightBarMgr(const RightBarMgr&) = delete;
  RightBarMgr& operator=(const RightBarMgr&) = delete;

  // Sets and creates the picture folder.
  void Init();
  // Removes the manager's connections and stops and frees every download.
  void Uninit();
  // Full screen collapses the page's bar; leaving it restores the bar
  // unless the user had collapsed it.
  void OnFullScreen(KvContain* pContain, bool bFullScreen);
  // A main tab was inserted: a game tab with a game id gets its
  // configuration requested.
  void OnMainTabInserted(KvContain* pContain);
  // Forgets the page's bar and deletes a configuration not yet announced.
  void OnTabDeleted(KvContain* pContain);
  // Hides the side-bar pop-up, deactivates the old page's bar and then
  // activates the new one's (pOldPage may be null; a null pNewPage does
  // nothing).
  void OnMainTabSelChanged(DM::DUIWindow* pNewPage, DM::DUIWindow* pOldPage);
  // The speed-tool button of that page's bar; null without a bar or a
  // speed item.
  DM::DUIWindow* GetSpeedToolButton(KvContain* pContain);
  // The window of the key-tool button (the parent of "keytool_flag") in
  // that page's bar; null without a bar or such a control.
  DM::DUIWindow* GetKeyToolFlag(KvContain* pContain);

  // The picture cache. DownloadRes answers the local path when the picture
  // is there; otherwise it answers empty and the picture is being
  // downloaded (a download already running for the URL is joined). An
  // empty URL is never downloaded.
  std::wstring DownloadRes(const std::wstring& url);
  // The cache path of url (empty for an empty URL); always true.
  bool GetLocalPath(const std::wstring& url, std::wstring& path) const;
  const std::wstring& GetPicFolder() const { return m_strPicFolder; }

  bool OnConfigDownloaded(EventSender* sender, Bundle& data);
  bool OnHotKey(EventSender* sender, Bundle& data);
  void OnCompleted(const HttpFile& download, int result) override;

  RightBar* GetBar(KvContain* pContain) const;
  RBConfig* GetPendingConfig(KvContain* pContain) const;
  // URLs whose download is running.
  std::vector<std::wstring> GetRunningDownloads() const;

  // Tests: the answers of the look-ups for that page, over its bar's.
  void SetKeyToolFlagForTesting(KvContain* pContain, DM::DUIWindow* pFlag) {
    m_pKeyToolContain = pContain;
    m_pKeyToolFlag = pFlag;
  }
  void SetSpeedToolButtonForTesting(KvContain* pContain, DM::DUIWindow* pButton) {
    m_pSpeedContain = pContain;
    m_pSpeedButton = pButton;
  }

 private:
  KvContain* FindPageByTabPage(DM::DUIWindow* pTabPage) const;
  // Frees the downloads that have ended (UI thread).
  void FreeFinishedDownloads();

  // The bars by their framework handle: a bar goes with its page's windows,
  // and a handle of a window that is gone finds nothing.
  std::map<KvContain*, int> m_mapBars;
  std::map<KvContain*, std::unique_ptr<RBConfig>> m_mapConfigs;
  mutable std::mutex m_downloadLock;
  std::map<std::wstring, std::unique_ptr<HttpFile>> m_mapDownloads;  // under m_downloadLock
  std::vector<std::unique_ptr<HttpFile>> m_finished;                 // under m_downloadLock
  std::wstring m_strPicFolder;
  bool m_bConnected = false;

  KvContain* m_pSpeedContain = nullptr;
  DM::DUIWindow* m_pSpeedButton = nullptr;
  KvContain* m_pKeyToolContain = nullptr;
  DM::DUIWindow* m_pKeyToolFlag = nullptr;
};
