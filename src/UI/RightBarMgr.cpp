/*
 * Gives game tabs their side bar and keeps the cache of side-bar pictures. A tab passes through
 * two maps keyed by its page: OnMainTabInserted puts a configuration into m_mapConfigs and starts
 * fetching it, and OnConfigDownloaded takes it out, builds a RightBar with it and notes the bar in
 * m_mapBars. Tab, full-screen and hot-key calls then reach the bar through GetBar. Pictures run
 * apart from this: DownloadRes returns a cached file or starts a download, whose report arrives in
 * OnCompleted and is announced as an event. Only the two download containers are guarded by
 * m_downloadLock. Init must come before DownloadRes, because it sets the cache folder.
 */
#include "RightBarMgr.h"

#include <cstring>
#include <utility>

#include "Bundle.h"
#include "CacheFileName.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "GPopMgr.h"
#include "KvContain.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvString.h"
#include "KvTabInfo.h"
#include "KvTabPage.h"
#include "KvUtils.h"
#include "LoginUserInfo.h"
#include "QnPath.h"
#include "RBConfig.h"
#include "RightBar.h"
#include "RightBarCmdHelper.h"

namespace {

constexpr const char* kEvtConfigDownloaded = "GSEVT_RIGHTBAR_CONFIGDOWNLOADED";
constexpr const char* kEvtResDownloaded = "GSEVT_RIGHTBAR_RESDOWNLOADED";
constexpr const char* kEvtHotKey = "GSEVT_RIGHTBAR_HOTKEY";

// Ordinal comparison, so the outcome does not change with the language settings of the machine.
bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                                      static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// A cache file named ".png" whose bytes are no PNG would stand in the cache
// for good: it is removed, so the bar shows no picture and a later tab asks
// again.
void DropIfNoPng(const HttpFile& download) {
  // The array has nine bytes with its closing null; the comparison below goes by the size of head
  // and so covers just the eight signature bytes.
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  const std::wstring path = KVBASE::a2w(download.GetLocalPath(), KVBASE::kCodePageUtf8);
  // The length test comes first because size() - 4 would wrap around for a shorter path. Files
  // with another ending are left alone, whatever they hold.
  if (path.size() < 4 || _wcsicmp(path.c_str() + path.size() - 4, L".png") != 0) return;
  char head[8] = {};
  DWORD read = 0;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const BOOL ok = ReadFile(file, head, sizeof(head), &read, nullptr);
  // Closed before the file may be deleted: the handle was opened without delete sharing, and
  // DeleteFileW would fail while it is open.
  CloseHandle(file);
  // A file shorter than eight bytes or one that can't be read fails this test too, and is removed
  // like a picture with the wrong bytes.
  if (ok && read == sizeof(head) && memcmp(head, kSignature, sizeof(head)) == 0) return;
  DMLOG(4, L"[rightbar] downloaded picture %s is no PNG; removed",
        AddressForLog(KVBASE::a2w(download.GetUrl(), KVBASE::kCodePageUtf8)).c_str());
  DeleteFileW(path.c_str());
}

}  // namespace

RightBarMgr::RightBarMgr() {
  EventGlobal::connectUiEvent(kEvtConfigDownloaded, this, &RightBarMgr::OnConfigDownloaded);
  EventGlobal::connectEvent(kEvtHotKey, this, &RightBarMgr::OnHotKey);
  m_bConnected = true;
}

RightBarMgr::~RightBarMgr() { Uninit(); }

void RightBarMgr::Init() {
  m_strPicFolder = KVBASE::QnPath::getTzGameAppDataPathEx(L"rightbar\\");
  // A folder that can't be made is only logged. The path stays set, so bars are still built,
  // though without cached pictures.
  if (!m_strPicFolder.empty() && !KVBASE::QnDirectory::CheckDirectoryExist(m_strPicFolder) &&
      !KVBASE::QnDirectory::CreateAllDirectory(m_strPicFolder)) {
    DMLOG(4, L"[rightbar] can't make the picture folder %s", m_strPicFolder.c_str());
  }
  RightBarCmdHelper::GetInstance().Init();
}

void RightBarMgr::Uninit() {
  // The destructor calls Uninit again after an explicit call; the flag keeps the second run from
  // disconnecting twice, and the containers are empty by then.
  if (m_bConnected) {
    EventGlobal::removeEventIfThis(this);
    m_bConnected = false;
  }
  // Taken out under the lock, freed after it: freeing a download waits for
  // its report when one runs, and that report takes the lock first.
  std::map<std::wstring, std::unique_ptr<HttpFile>> running;
  std::vector<std::unique_ptr<HttpFile>> finished;
  {
    std::lock_guard<std::mutex> hold(m_downloadLock);
    running.swap(m_mapDownloads);
    finished.swap(m_finished);
  }
  for (auto& entry : running) entry.second->FreeDownload();
  running.clear();
  finished.clear();
  RightBarCmdHelper::GetInstance().Uninit();
}

void RightBarMgr::OnMainTabInserted(KvContain* pContain) {
  if (!pContain) return;
  DM::DMSmartPtrT<KvTabInfo> info = pContain->GetTabInfo();
  if (!info || !info->m_pWebData) return;
  DM::DMSmartPtrT<KvWebData> web = info->m_pWebData;
  if (!web->m_bIsGame || !web->m_pGameData) return;
  const std::wstring gameId = web->m_pGameData->m_strGameId;
  const std::wstring serverId = web->m_pGameData->m_strServerId;
  const std::wstring passport = web->m_pGameData->m_strPassport;
  if (gameId.empty()) return;
  // A reference into the map, so the reset below stores the new configuration there and frees one
  // still waiting for the same page.
  std::unique_ptr<RBConfig>& slot = m_mapConfigs[pContain];
  slot.reset(new RBConfig());
  RBConfig* config = slot.get();
  // True when the game in the tab runs under another account than the one logged in. Case is
  // ignored, so "Anna" and "anna" count as the same user.
  const bool otherUser =
      !SameTextIgnoringCase(passport, LoginUserInfo::GetInstance()->GetUserName());
  config->Init(gameId, serverId, otherUser);
  KvMainImpl* impl = KvMain::CurrentImpl();
  if (impl && impl->m_startParams.GetParam(L"custom") == L"testflashcrash") {
    config->LoadTestConfig();
  } else {
    // The configuration is in m_mapConfigs before the fetch starts, since OnConfigDownloaded looks
    // for it there and ignores any it can't find.
    config->FetchConfig();
  }
}

bool RightBarMgr::OnConfigDownloaded(EventSender* sender, Bundle& data) {
  (void)sender;
  // The address serves only for comparison and is not followed, because the tab may have been
  // closed and the configuration freed while the event was under way.
  const intptr_t wanted = data.getIntPtr(L"config", 0);
  auto entry = m_mapConfigs.begin();
  while (entry != m_mapConfigs.end() && reinterpret_cast<intptr_t>(entry->second.get()) != wanted) {
    ++entry;
  }
  if (entry == m_mapConfigs.end()) return true;  // deleted with its tab, or built already
  KvContain* page = entry->first;
  // Released before the erase, which would otherwise delete the configuration the bar is about to
  // take over.
  RBConfig* config = entry->second.release();
  m_mapConfigs.erase(entry);
  std::wstring gameId, serverId, passport;
  // The tab is read again instead of remembering the ids from its insertion. If its game data is
  // gone by now, the three strings stay empty.
  DM::DMSmartPtrT<KvTabInfo> info = page->GetTabInfo();
  if (info && info->m_pWebData && info->m_pWebData->m_pGameData) {
    DM::DMSmartPtrT<GameWebData> game = info->m_pWebData->m_pGameData;
    gameId = game->m_strGameId;
    serverId = game->m_strServerId;
    passport = game->m_strPassport;
  }
  RightBar* bar = new RightBar();
  bar->SetConfig(config);
  bar->Init(gameId, serverId, passport, page);
  if (!bar->Build(page)) {
    // Not in the page: nobody else holds it, and the configuration goes
    // with it.
    DMLOG(4, L"[rightbar] the side bar of %s could not be built", TextForLog(gameId).c_str());
    bar->Release();
    return true;
  }
  KvMainImpl* impl = KvMain::CurrentImpl();
  KvMainWnd* mainWnd = impl ? impl->m_pMainWnd.get() : nullptr;
  // The download may end after the user has moved to another tab, so the new bar is active only if
  // its page is the one in front now. OnMainTabSelChanged keeps this up to date afterwards.
  bar->SetActive(mainWnd && mainWnd->GetCurContain() == page);
  // The map keeps a window handle and no pointer: the page destroys the bar without telling this
  // map, and GetBar can then find that the handle no longer leads to a bar.
  m_mapBars[page] = bar->GetDUIWnd();
  bar->Expand();
  return true;
}

void RightBarMgr::OnTabDeleted(KvContain* pContain) {
  // Only the entry goes; the bar itself is a child of the page. Erasing from m_mapConfigs does
  // free a configuration still waiting, and its later event then finds no match.
  m_mapBars.erase(pContain);
  m_mapConfigs.erase(pContain);
}

KvContain* RightBarMgr::FindPageByTabPage(DM::DUIWindow* pTabPage) const {
  if (!pTabPage) return nullptr;
  for (const auto& entry : m_mapBars) {
    // Has to come before entry.first is used: the key is a bare pointer, and a living bar is the
    // sign that its page still exists.
    if (!GetBar(entry.first)) continue;  // the page is gone with its bar
    DM::DMSmartPtrT<KvTabInfo> info = entry.first->GetTabInfo();
    if (info && static_cast<DM::DUIWindow*>(info->m_pTabPage) == pTabPage) return entry.first;
  }
  return nullptr;
}

void RightBarMgr::OnMainTabSelChanged(DM::DUIWindow* pNewPage, DM::DUIWindow* pOldPage) {
  if (!pNewPage) return;
  KvMainImpl* impl = KvMain::CurrentImpl();
  // Done before any bar is looked up, so the pop-up of the tab being left also closes when the new
  // tab has no side bar.
  if (impl && impl->m_pPopMgr) impl->m_pPopMgr->ClosePopUpWnd(L"POPKEY_RIGHTBAR", true);
  KvContain* newPage = FindPageByTabPage(pNewPage);
  KvContain* oldPage = FindPageByTabPage(pOldPage);
  // The old bar is switched off before the new one is switched on, so there are never two active
  // bars for OnHotKey to choose from. If both arguments name the same page, the bar ends up
  // active.
  if (RightBar* old = GetBar(oldPage)) old->SetActive(false);
  if (RightBar* bar = GetBar(newPage)) bar->SetActive(true);
}

void RightBarMgr::OnFullScreen(KvContain* pContain, bool bFullScreen) {
  RightBar* bar = GetBar(pContain);
  if (!bar) return;
  if (bFullScreen) {
    bar->Collapse();
  } else {
    bar->RestoreFromFullScreen();
  }
}

bool RightBarMgr::OnHotKey(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  for (const auto& entry : m_mapBars) {
    RightBar* bar = GetBar(entry.first);
    // The hot key works on the bar of the tab in front. When that tab has none, no bar is active
    // and nothing happens.
    if (bar && bar->IsActive()) {
      bar->Toggle();
      break;
    }
  }
  return true;
}

DM::DUIWindow* RightBarMgr::GetKeyToolFlag(KvContain* pContain) {
  // Without the first test, a null page would match a null m_pKeyToolContain and skip the regular
  // look-up.
  if (pContain && pContain == m_pKeyToolContain) return m_pKeyToolFlag;  // set by a test
  RightBar* bar = GetBar(pContain);
  return bar ? bar->GetKeyToolFlag() : nullptr;
}

DM::DUIWindow* RightBarMgr::GetSpeedToolButton(KvContain* pContain) {
  if (pContain && pContain == m_pSpeedContain) return m_pSpeedButton;  // set by a test
  RightBar* bar = GetBar(pContain);
  return bar ? bar->GetSpeedToolButton() : nullptr;
}

// Accepts null and pages without a bar, giving null for both; OnMainTabSelChanged relies on this
// when FindPageByTabPage finds nothing.
RightBar* RightBarMgr::GetBar(KvContain* pContain) const {
  auto entry = m_mapBars.find(pContain);
  if (entry == m_mapBars.end()) return nullptr;
  return dynamic_cast<RightBar*>(DM::DUIWindow::FromDUIWnd(entry->second));
}

RBConfig* RightBarMgr::GetPendingConfig(KvContain* pContain) const {
  auto entry = m_mapConfigs.find(pContain);
  return entry == m_mapConfigs.end() ? nullptr : entry->second.get();
}

bool RightBarMgr::GetLocalPath(const std::wstring& url, std::wstring& path) const {
  // The result is always true, so a caller has to test the path for being empty, as DownloadRes
  // does.
  path = MakeCacheFilePath(m_strPicFolder, url);
  return true;
}

// Returns a path only when the file is already there. An empty result can mean that a download has
// started or is running, and its end is told by "GSEVT_RIGHTBAR_RESDOWNLOADED" with the address as
// szUrl.
std::wstring RightBarMgr::DownloadRes(const std::wstring& url) {
  FreeFinishedDownloads();
  std::wstring path;
  GetLocalPath(url, path);
  if (path.empty()) return std::wstring();  // no URL, or no folder (before Init)
  if (KVBASE::QnFile::IsFileExist(path)) return path;
  std::lock_guard<std::mutex> hold(m_downloadLock);
  // One download per address: if three bars ask for the same picture, the first call starts it and
  // the single event at its end serves all three.
  if (m_mapDownloads.find(url) != m_mapDownloads.end()) return std::wstring();
  DMLOG(2, L"[httpfile]%s", AddressForLog(url).c_str());
  // Made under the lock: its report may come before the constructor
  // returns, and looks the download up under the same lock.
  m_mapDownloads[url].reset(new HttpFile(KVBASE::w2a(url, KVBASE::kCodePageUtf8).c_str(),
                                         KVBASE::w2a(path, KVBASE::kCodePageUtf8).c_str(), this,
                                         0));
  return std::wstring();
}

void RightBarMgr::OnCompleted(const HttpFile& download, int result) {
  DMLOG(2, L"[httpfile] ret");
  std::wstring url;
  {
    std::lock_guard<std::mutex> hold(m_downloadLock);
    auto entry = m_mapDownloads.begin();
    while (entry != m_mapDownloads.end() && entry->second.get() != &download) ++entry;
    if (entry == m_mapDownloads.end()) return;  // stopped by Uninit
    // Copied while the lock is held, because the key disappears with the entry two lines on and is
    // still needed for the log and the event.
    url = entry->first;
    // Parked instead of freed: freeing waits for a running report, and this is that report, so it
    // would wait for itself. The next DownloadRes or Uninit frees it.
    m_finished.push_back(std::move(entry->second));
    m_mapDownloads.erase(entry);
  }
  if (result != 0) {
    DMLOG(4, L"[rightbar] download of %s failed: result %d", AddressForLog(url).c_str(), result);
  } else {
    // Checked before the event goes out, so whoever reacts by asking for the path does not pick up
    // a file that is about to be removed.
    DropIfNoPng(download);
  }
  Bundle data;
  data.putStringW(L"szUrl", url);
  // Fired after a failure as well. The event carries the address but no result, so a receiver
  // learns the outcome by looking for the file.
  EventGlobal::fireEvent(kEvtResDownloaded, &data);
}

void RightBarMgr::FreeFinishedDownloads() {
  std::vector<std::unique_ptr<HttpFile>> finished;
  {
    std::lock_guard<std::mutex> hold(m_downloadLock);
    finished.swap(m_finished);
  }
  // Outside the lock: a report still running takes it before it ends.
}

// A copy of the addresses at this moment; downloads that have reported but are not yet freed are
// no longer among them.
std::vector<std::wstring> RightBarMgr::GetRunningDownloads() const {
  std::lock_guard<std::mutex> hold(m_downloadLock);
  std::vector<std::wstring> urls;
  for (const auto& entry : m_mapDownloads) urls.push_back(entry.first);
  return urls;
}
