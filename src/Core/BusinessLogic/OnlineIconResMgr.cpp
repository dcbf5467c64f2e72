#include "OnlineIconResMgr.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "CacheFileName.h"
#include "DMHelper.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "KvCfgMgr.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "QnPath.h"

namespace {
const wchar_t kIconFolder[] = L"icon16\\";
}  // namespace

OnlineIconResMgr::OnlineIconResMgr() = default;

OnlineIconResMgr::~OnlineIconResMgr() { Uninit(); }

bool OnlineIconResMgr::Init() {
  const std::wstring folder = KVBASE::QnPath::getTzGameAppDataPathEx(L"online_res\\");
  if (folder.empty()) return false;
  if (!KVBASE::QnDirectory::CheckDirectoryExist(folder) &&
      !KVBASE::QnDirectory::CreateAllDirectory(folder)) {
    DMLOG(4, L"[iconres] cannot make the icon folder %s", folder.c_str());
    return false;
  }
  KVBASE::QnDirectory::CreateAllDirectory(folder + kIconFolder);
  DM::DMAutoLock lock(m_lock);
  m_folder = folder;
  // The requests that came before the folder was known.
  std::vector<std::wstring> waiting;
  for (const auto& icon : m_icons) {
    if (!m_downloads.count(icon.first)) waiting.push_back(icon.first);
  }
  for (const std::wstring& url : waiting) {
    StartDownloadLocked(url, m_folder + kIconFolder + MakeCacheFileName(url));
  }
  return true;
}

void OnlineIconResMgr::Uninit() {
  std::map<std::wstring, Pending> downloads;
  {
    DM::DMAutoLock lock(m_lock);
    downloads.swap(m_downloads);
    m_icons.clear();
  }
  // Outside the lock: freeing stops the transfer and waits for a report
  // that is running, which takes the lock.
  downloads.clear();
}

std::wstring OnlineIconResMgr::IconUrl(const std::wstring& gameId) {
  std::wstring g = gameId;
  KVBASE::ToLower(g);
  KvMainImpl* impl = KvMain::CurrentImpl();
  const std::wstring base =
      impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(L"urlOnlineIconRes") : std::wstring();
  return base + KVBASE::URLEncode(g) + L"_16.png";
}

std::wstring OnlineIconResMgr::IconPath(const std::wstring& url) {
  DM::DMAutoLock lock(m_lock);
  return m_folder.empty() ? std::wstring() : m_folder + kIconFolder + MakeCacheFileName(url);
}

std::wstring OnlineIconResMgr::GetGameIconRes(const std::wstring& gameId) {
  if (gameId.empty()) return std::wstring();
  const std::wstring url = IconUrl(gameId);
  const std::wstring path = IconPath(url);
  if (!path.empty() && KVBASE::QnFile::IsFileExist(path)) {
    const std::wstring skin = DM::DMHelper::RegPngSkin(path.c_str(), L"gameicon_", 1);
    if (!skin.empty()) return skin;
    // Used for ever otherwise: a file that is no picture would never give
    // an icon. The next request downloads it again.
    DMLOG(4, L"[iconres] the icon file %s is no picture; deleted", path.c_str());
    DeleteFileW(path.c_str());
    return std::wstring();
  }
  DM::DMAutoLock lock(m_lock);
  if (m_downloads.count(url)) return std::wstring();
  m_icons.emplace(url, gameId);  // the first request's spelling stays
  if (m_folder.empty()) return std::wstring();  // Init starts it
  KVBASE::QnDirectory::CreateAllDirectory(m_folder + kIconFolder);
  StartDownloadLocked(url, path);
  return std::wstring();
}

void OnlineIconResMgr::StartDownloadLocked(const std::wstring& url, const std::wstring& path) {
  // Under the lock: the report may come before the constructor returns, and
  // it looks the download up in the table.
  std::unique_ptr<HttpFile> download(
      new HttpFile(KVBASE::w2a(url, KVBASE::kCodePageUtf8).c_str(),
                   KVBASE::w2a(path, KVBASE::kCodePageUtf8).c_str(), this, 0));
  DMLOG(2, L"[httpfile]%s", url.c_str());
  Pending& pending = m_downloads[url];
  pending.serial = download->GetSerial();
  pending.download = std::move(download);
}

void OnlineIconResMgr::OnCompleted(const HttpFile& download, int result) {
  DMLOG(2, L"[httpfile] ret %d", result);
  std::wstring url;
  std::wstring game_id;
  {
    DM::DMAutoLock lock(m_lock);
    auto it = m_downloads.begin();
    while (it != m_downloads.end() && it->second.serial != download.GetSerial()) ++it;
    if (it == m_downloads.end()) return;
    url = it->first;
    auto icon = m_icons.find(url);
    if (icon != m_icons.end()) {
      game_id = icon->second;
      m_icons.erase(icon);
    }
  }
  // No lock is held while an event is fired.
  if (result == 0 && !game_id.empty()) {
    Bundle data;
    data.putStringW(L"gameid", game_id);
    EventGlobal::fireEvent("GSEVT_GAMEICONUPDATED", &data);
  }
  // The download stayed filed until here, so Uninit, which frees it, waits
  // for this report; unless Uninit took it, it is freed inside its own
  // report, which the wrapper allows.
  std::unique_ptr<HttpFile> done;
  {
    DM::DMAutoLock lock(m_lock);
    auto it = m_downloads.find(url);
    if (it != m_downloads.end() && it->second.serial == download.GetSerial()) {
      done = std::move(it->second.download);
      m_downloads.erase(it);
    }
  }
}

size_t OnlineIconResMgr::GetPendingDownloadCountForTesting() {
  DM::DMAutoLock lock(m_lock);
  return m_downloads.size();
}

size_t OnlineIconResMgr::GetPendingIconCountForTesting() {
  DM::DMAutoLock lock(m_lock);
  return m_icons.size();
}
