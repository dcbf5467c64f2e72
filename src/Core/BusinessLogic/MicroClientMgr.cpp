/*
 * Decides whether a game opens locally or on the web, and fetches, checks and unpacks the package
 * of a game that isn't installed. An open request that must wait is queued under its game id; the
 * transfer's completion installs the package on the download thread and fires a result event,
 * whose handler on the UI thread opens the queued requests again or shows an error. Configuration
 * is an immutable table that readers hold by shared pointer, so a new one can be published while
 * they work. Shut-down depends on its order: closing flag first, then transfers, then the wait for
 * a completion at work.
 */
#include "MicroClientMgr.h"

#include <cstdio>
#include <cwctype>

#include "DMApp.h"
#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "DebugHelper.h"
#include "EventGlobal.h"
#include "KvCodec.h"
#include "KvSafeName.h"
#include "KvString.h"
#include "KvUtils.h"
#include "KvXmlKeys.h"
#include "QnPath.h"
#include "UnZip7z.h"

namespace {

constexpr unsigned int kPreDownloadDelayMs = 30000;
// How long shut-down waits for a completion that is still checking or
// unpacking a package.
constexpr DWORD kCompletionWaitMs = 10000;
// The install record, in the install folder: the archive's MD5, written
// once the whole archive is unpacked.
const wchar_t kInstallRecord[] = L"mcinstall.rec";
// The code the error window shows for a result without one: a failed
// transfer.
const wchar_t kTransferFailedCode[] = L"0001";

// Atomic because it is set from outside while the download thread may be reading it in Install.
std::atomic<void (*)()> g_beforeUnpack{nullptr};

// Takes a start value from Now, in counter ticks, and divides the difference by the ticks per
// second: a start of 1000, a current count of 6000 and a frequency of 10000 give 0.5.
double SecondsSince(LONGLONG start) {
  LARGE_INTEGER now, freq;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&freq);
  return static_cast<double>(now.QuadPart - start) / static_cast<double>(freq.QuadPart);
}

LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

// The narrow form of a path in the system's ANSI code page, as the download
// service and the unpacking read it; empty when a character of it has no
// ANSI form (the file would land elsewhere).
std::string AnsiPath(const std::wstring& path) {
  // A character without an ANSI form is replaced or dropped in the narrow text, so converting back
  // gives a different path and the comparison catches it.
  std::string narrow = KVBASE::w2a(path);
  if (narrow.empty() || KVBASE::a2w(narrow) != path) return std::string();
  return narrow;
}

// A name from "mc.xml" that is joined to the install folder: empty, or a
// relative name that stays inside it.
bool IsAcceptableName(const std::wstring& name) {
  // An empty name passes because it leads nowhere: DownloadMC reports a game without downFile as
  // failed, and GetRunFilePath gives no path without runFile.
  return name.empty() || IsSafeRelativeName(name.c_str());
}

McGameConfig ReadGame(const DM::DMXmlNode& game) {
  McGameConfig config;
  config.id = XmlAttrText(game, L"id");
  config.name = XmlAttrText(game, L"name");
  config.ver = XmlAttrText(game, L"ver");
  config.downFile = XmlAttrText(game, L"downFile");
  config.downUrl = XmlAttrText(game.FirstChild(L"down_url"), L"url");
  config.md5 = XmlAttrText(game, L"md5");
  config.runFile = XmlAttrText(game, L"runFile");
  config.runParam = XmlAttrText(game, L"runParam");
  // Each flag is a number in the file, and anything but 0 turns it on; a missing attribute counts
  // as 0.
  config.forceMc = game.AttributeInt(L"forceMc", 0) != 0;
  config.autoDown = game.AttributeInt(L"autoDown", 0) != 0;
  config.monitorprocesstree = game.AttributeInt(L"monitorprocesstree", 0) != 0;
  config.showtoolbar = game.AttributeInt(L"showtoolbar", 0) != 0;
  config.toolbaroffsety = game.AttributeInt(L"toolbaroffsety", 0);
  config.processlist = XmlAttrText(game.FirstChild(L"processlist"), L"value");
  config.processNames = MicroClientMgr::SplitProcessList(config.processlist);
  config.blockUrl = XmlAttrText(game.FirstChild(L"block_url"), L"url");
  return config;
}

}  // namespace

// The table starts as an empty map, not a null pointer, so readers can use what Table returns
// without a check even before LoadConfig has run.
MicroClientMgr::MicroClientMgr()
    : m_table(std::make_shared<const ConfigTable>()), m_timer(this, &MicroClientMgr::OnTimer) {
  // Manual-reset and set from the start: with no completion at work, the wait in Uninit returns at
  // once.
  m_hIdle = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  // A result is fired on the download thread when a transfer ends, but its handler uses m_waiting
  // and the windows, which belong to the UI thread; hence the UI connection.
  EventGlobal::connectUiEvent("GSEVT_MC_DOWNLOADRESULT", this, &MicroClientMgr::OnDownloadResult);
  EventGlobal::connectEvent("GSEVT_MC_LOADINGWINDOWCLOSE", this, &MicroClientMgr::OnLoadingWindowClose);
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &MicroClientMgr::OnLoginSuccess);
  EventGlobal::connectUiEvent("GSEVT_MC_REDIRECTREQ_RETURN", this, &MicroClientMgr::OnRedirectReturn);
  ConnectRunEvents();
  m_bConnected = true;
  m_timer.Start(kPreDownloadDelayMs);
}

MicroClientMgr::~MicroClientMgr() {
  Uninit();
  // Closed only after Uninit, which waits on this handle.
  if (m_hIdle) CloseHandle(m_hIdle);
}

// ---- Configuration ---------------------------------------------------------

std::shared_ptr<const MicroClientMgr::ConfigTable> MicroClientMgr::Table() {
  // The lock covers just the copy of the pointer. The caller's copy keeps that table alive and
  // unchanged, even if Publish replaces it a moment later.
  DM::DMAutoLock guard(m_lock);
  return m_table;
}

void MicroClientMgr::Publish(std::shared_ptr<const ConfigTable> table, bool hook) {
  DM::DMAutoLock guard(m_lock);
  m_table = std::move(table);
  m_bHook = hook;
}

bool MicroClientMgr::IsHookOn() {
  DM::DMAutoLock guard(m_lock);
  return m_bHook;
}

// Cuts at each semicolon and adds the rest only when it isn't empty: "A.exe;B.exe;" gives "a.exe"
// and "b.exe". Two semicolons in a row do give an empty name between them, and an empty value
// gives no names. Blanks are kept.
std::vector<std::wstring> MicroClientMgr::SplitProcessList(const std::wstring& value) {
  const std::wstring lower = Lower(value);
  std::vector<std::wstring> names;
  size_t start = 0;
  for (size_t at = lower.find(L';'); at != std::wstring::npos; at = lower.find(L';', start)) {
    names.push_back(lower.substr(start, at - start));
    start = at + 1;
  }
  if (start < lower.size()) names.push_back(lower.substr(start));
  return names;
}

bool MicroClientMgr::LoadConfig() {
  // A copy that can't be read leaves an empty table and the hook switch as
  // it was; until then readers keep the table they have.
  const auto fail = [this] {
    // IsHookOn has released the lock again by the time Publish takes it.
    Publish(std::make_shared<const ConfigTable>(), IsHookOn());
    return false;
  };
  DM::DMXmlDocument builtIn;
  if (g_pDMApp == nullptr || g_pDMApp->InitDMXmlDocument(builtIn, L"layout", L"mc") != DM::DM_ECODE_OK) {
    DMLOG(4, L"[tzgame5-mc] the built-in mc configuration is missing");
    return fail();
  }
  const DM::DMXmlNode builtInRoot = builtIn.Root(L"root");
  if (!builtInRoot.IsValid()) {
    DMLOG(4, L"[tzgame5-mc] the built-in mc configuration has no root");
    return fail();
  }
  const int64_t builtInVer = builtInRoot.AttributeInt64(L"ver", 0);

  DM::DMXmlDocument folderCopy;
  // Stays 0 when the folder's copy is missing, unreadable or without a root, so a built-in version
  // of 0 or more then wins.
  int64_t folderVer = 0;
  const std::wstring folderPath = KVBASE::QnPath::getTzGameConfigPathEx(L"mc.xml");
  if (!folderPath.empty() && KVBASE::QnFile::IsFileExist(folderPath) &&
      folderCopy.LoadFromFile(folderPath.c_str())) {
    const DM::DMXmlNode root = folderCopy.Root(L"root");
    if (root.IsValid()) folderVer = root.AttributeInt64(L"ver", 0);
  }

  // With built-in version 5, a folder copy of version 5 is passed over and one of version 6 is
  // used.
  const bool useBuiltIn = builtInVer >= folderVer;
  DebugHelper::FmtDebugOut(L"[tzgame5-mc] %s", useBuiltIn ? L"mc use res config" : L"use appdata config");
  const DM::DMXmlDocument& chosen = useBuiltIn ? builtIn : folderCopy;
  const DM::DMXmlNode download = chosen.Root(L"root").FirstChild(L"mc_download");
  if (!download.IsValid()) {
    DMLOG(4, L"[tzgame5-mc] the mc configuration has no mc_download");
    return fail();
  }
  // Only the word "true", in any letter case, turns the switch on; "1" or a missing attribute
  // leaves micro clients off.
  const bool hook = KVBASE::CompareNoCase(XmlAttrText(download, L"hook"), L"true") == 0;

  auto table = std::make_shared<ConfigTable>();
  for (DM::DMXmlNode game = download.FirstChild(L"game"); game.IsValid(); game = game.NextSibling(L"game")) {
    McGameConfig config = ReadGame(game);
    // One bad name costs only its own game; the loop goes on and the rest of the catalogue is
    // still published.
    if (!IsAcceptableName(config.runFile) || !IsAcceptableName(config.downFile)) {
      DMLOG(4, L"[tzgame5-mc] game %s: runFile %s or downFile %s leaves its install folder; not configured",
            TextForLog(config.id).c_str(), TextForLog(config.runFile).c_str(),
            TextForLog(config.downFile).c_str());
      continue;
    }
    // Copied out first, so that the key doesn't depend on a record that is being moved from.
    const std::wstring id = config.id;
    table->emplace(id, std::move(config));  // a repeated id: the first one stays
  }
  Publish(std::move(table), hook);
  // The local pointer was moved into Publish, so the size is read from the published table.
  DMLOG(2, L"[tzgame5-mc] %d games, hook %d", static_cast<int>(Table()->size()), hook ? 1 : 0);
  return true;
}

bool MicroClientMgr::IsMcGame(const std::wstring& gameId) {
  const std::shared_ptr<const ConfigTable> table = Table();
  return table->count(Lower(gameId)) != 0;
}

bool MicroClientMgr::IsBlockedUrl(const std::wstring& url) {
  std::wstring lower = url;
  KVBASE::ToLower(lower);
  const std::shared_ptr<const ConfigTable> table = Table();
  for (const auto& entry : *table) {
    // An empty text is found at position 0 of every string, so without this skip a single game
    // without a block address would block every URL.
    if (entry.second.blockUrl.empty()) continue;
    std::wstring block = entry.second.blockUrl;
    KVBASE::ToLower(block);
    // The block address may stand anywhere in the URL, not just at its start, so a short one
    // matches widely.
    if (lower.find(block) != std::wstring::npos) return true;
  }
  return false;
}

bool MicroClientMgr::GetGameConfig(const std::wstring& gameId, McGameConfig& config) {
  const std::shared_ptr<const ConfigTable> table = Table();
  auto it = table->find(Lower(gameId));
  if (it == table->end()) return false;
  config = it->second;
  return true;
}

// ---- Install state ---------------------------------------------------------

std::wstring MicroClientMgr::GetInstallFolder(const McGameConfig& config) {
  // Without an id or a version no folder can be told apart from another game's or version's. The
  // empty result is passed on by the methods that build on it, which treat it as "no place".
  if (config.id.empty() || config.ver.empty()) return std::wstring();
  return KVBASE::QnPath::getTzGameMCGamePath(config.id.c_str(), config.ver.c_str());
}

std::wstring MicroClientMgr::GetInstallRecordPath(const McGameConfig& config) {
  const std::wstring folder = GetInstallFolder(config);
  return folder.empty() ? std::wstring() : folder + kInstallRecord;
}

std::wstring MicroClientMgr::GetRunFilePath(const McGameConfig& config) {
  const std::wstring folder = GetInstallFolder(config);
  // The name is checked again because a record need not come from LoadConfig:
  // SetGameConfigsForTesting stores records without that check.
  if (folder.empty() || config.runFile.empty() || !IsSafeRelativeName(config.runFile.c_str())) {
    return std::wstring();
  }
  return folder + config.runFile;
}

bool MicroClientMgr::IsGameInstalled(const McGameConfig& config) {
  const std::wstring exe = GetRunFilePath(config);
  // A game without a configured MD5 never counts as installed; otherwise an empty record file
  // would match it.
  if (exe.empty() || config.md5.empty() || !KVBASE::QnFile::IsFileExist(exe)) return false;
  FILE* record = _wfopen(GetInstallRecordPath(config).c_str(), L"rb");
  if (record == nullptr) return false;
  // Reads at most 63 bytes, enough for the 32 hex digits of an MD5 and a line end. The array is
  // zeroed, but the text's length comes from the count read, not from a terminator.
  char text[64] = {};
  const size_t n = fread(text, 1, sizeof(text) - 1, record);
  fclose(record);
  // Install ends the record with a line feed, which has to go before the comparison.
  std::string md5(text, n);
  while (!md5.empty() && (md5.back() == '\n' || md5.back() == '\r')) md5.pop_back();
  return KVBASE::CompareNoCase(KVBASE::a2w(md5), config.md5) == 0;
}

// ---- Opening and download --------------------------------------------------

bool MicroClientMgr::OpenGame(Bundle request) {
  // Noted before any check, so requests that are turned down below are in the list too.
  m_openRequests.push_back(request);
  if (!IsHookOn()) return false;
  const std::shared_ptr<const ConfigTable> table = Table();
  auto it = table->find(Lower(request.getStringW(XML_GAMEID)));
  if (it == table->end()) return false;
  // The reference points into the table, which the local shared pointer keeps alive for the whole
  // call.
  const McGameConfig& config = it->second;
  if (IsGameInstalled(config)) {
    RunGame(request);
    return true;
  }
  // The package is fetched in the background for a later opening, while this request goes on to
  // the web version.
  if (!config.forceMc) {
    DownloadMC(config);
    return false;
  }
  m_windows.ShowLoadingWindow(config.id, config.name);
  // Queued before DownloadMC, which can report a failure before it returns; the result handler
  // must then find the request. When a download for the game already runs, DownloadMC starts no
  // second one and the request shares its result.
  m_waiting[config.id].push_back(request);
  DownloadMC(config);
  return true;
}

bool MicroClientMgr::OpenGameFromNode(const DM::DMXmlNode& node) {
  Bundle request;
  for (const wchar_t* key :
       {XML_GAMEID, XML_SERVERID, XML_REF, XML_REFDESC, XML_EXTRA, XML_PASSPORT, XML_ALIAS}) {
    request.putStringW(key, XmlAttrText(node, key));
  }
  return OpenGame(request);
}

void MicroClientMgr::DownloadMC(McGameConfig config) {
  if (m_bClosing) return;
  {
    DM::DMAutoLock guard(m_lock);
    // The lock may be let go between this check and the insertion below, because entries are added
    // only here, on the UI thread; other threads only take them out.
    if (m_downloads.count(config.id) != 0) return;
  }
  const std::wstring folder = GetInstallFolder(config);
  const std::wstring archive = folder.empty() || config.downFile.empty() ? std::wstring() : folder + config.downFile;
  const std::string narrowArchive = archive.empty() ? std::string() : AnsiPath(archive);
  const std::string url = KVBASE::w2a(config.downUrl);
  // Without an address or a place for the archive no transfer would ever
  // report back, and a waiting request would wait for good.
  if (config.downUrl.empty() || narrowArchive.empty()) {
    DMLOG(4, L"[tzgame5-mc] game %s has no package address or archive place; reported as failed",
          TextForLog(config.id).c_str());
    FireDownloadResult(config.id, false, nullptr);
    return;
  }
  // The archive name may hold sub-folders, which must exist before the transfer writes there: a
  // downFile of "pkg\a.7z" makes the install folder's "pkg\" as well. The install folder ends in a
  // backslash, so the search finds one.
  const std::wstring archiveFolder = archive.substr(0, archive.find_last_of(L'\\') + 1);
  if (!KVBASE::QnDirectory::CheckDirectoryExist(archiveFolder) &&
      !KVBASE::QnDirectory::CreateAllDirectory(archiveFolder)) {
    DMLOG(4, L"[tzgame5-mc] the install folder of %s can't be made; reported as failed",
          TextForLog(config.id).c_str());
    FireDownloadResult(config.id, false, nullptr);
    return;
  }
  {
    // Held around the start: the completion may come before the wrapper's
    // constructor returns, and looks for its entry under the same lock.
    DM::DMAutoLock guard(m_lock);
    // Stored before the transfer is made, because OnCompleted works out the transfer time from it.
    m_downloadStarted[config.id] = Now();
    m_downloads[config.id].reset(
        new HttpFile(url.c_str(), narrowArchive.c_str(), this, 0, HttpFile::Lane::kLarge));
    ++m_nDownloadStarts;
  }
  DMLOG(2, L"[httpfile]%s", AddressForLog(config.downUrl).c_str());
}

// Taking the entry out of m_downloads and counting the completion as at work happen under one
// lock. Uninit, which empties the map under the same lock, therefore either gets the download
// itself or sees m_hIdle reset and waits.
void MicroClientMgr::OnCompleted(const HttpFile& download, int result) {
  std::wstring gameId;
  std::unique_ptr<HttpFile> done;
  InstallTimes times;
  {
    DM::DMAutoLock guard(m_lock);
    for (auto it = m_downloads.begin(); it != m_downloads.end(); ++it) {
      if (it->second && it->second->GetSerial() == download.GetSerial()) {
        gameId = it->first;
        done = std::move(it->second);
        m_downloads.erase(it);
        break;
      }
    }
    // No entry means that Uninit has already taken the downloads; the report then ends without an
    // event.
    if (!done) return;
    times.download = SecondsSince(m_downloadStarted[gameId]);
    m_downloadStarted.erase(gameId);
    // Shut-down (Uninit, also from the destructor) waits for this
    // completion until it has fired.
    if (++m_nWorking == 1) ResetEvent(m_hIdle);
  }
  done.reset();  // the wrapper may be freed inside its own report
  DMLOG(2, L"[httpfile] %s ret %d", TextForLog(gameId).c_str(), result);

  if (result != 0) {
    FireDownloadResult(gameId, false, nullptr);
  } else {
    // Looked up now instead of being kept from the start, so the package is checked against the
    // table valid at this moment. The pointer keeps the record alive through the long Install
    // call.
    const std::shared_ptr<const ConfigTable> table = Table();
    auto it = table->find(gameId);
    if (it == table->end()) {
      FireDownloadResult(gameId, false, L"0001");
    } else {
      const wchar_t* code = Install(it->second, times);
      FireDownloadResult(gameId, code == nullptr, code);
    }
  }

  {
    DM::DMAutoLock guard(m_lock);
    // Kept for failures as well; the steps that weren't reached stay at 0.
    m_lastTimes = times;
    if (--m_nWorking == 0) SetEvent(m_hIdle);
  }
}

// Runs in a fixed order: check the archive, remove the old record, unpack, write the new record.
// IsGameInstalled relies on it, since it takes a matching record as proof of a complete unpack.
// Once the MD5 has been computed, every way out deletes the archive, so a failed package is
// fetched anew and a good one takes no disk space.
const wchar_t* MicroClientMgr::Install(const McGameConfig& config, InstallTimes& times) {
  const std::wstring folder = GetInstallFolder(config);
  if (folder.empty() || config.downFile.empty()) return L"0006";
  const std::wstring archive = folder + config.downFile;
  LONGLONG start = Now();
  const std::wstring md5 = KVBASE::MD5File(archive);
  times.md5 = SecondsSince(start);
  // An empty result, from an archive that gave no MD5, is handled like a wrong one.
  if (md5.empty() || KVBASE::CompareNoCase(md5, config.md5) != 0) {
    DMLOG(4, L"[tzgame5-mc] game %s: the package's MD5 differs", TextForLog(config.id).c_str());
    DeleteFileW(archive.c_str());
    return L"0007";
  }
  // From here on the folder's files don't count until the record is back.
  const std::wstring record = GetInstallRecordPath(config);
  // A first install has no record, so "not found" is fine. Any other failure stops here: if an old
  // record with the same MD5 stayed and the unpacking then broke off, the half-written folder
  // would count as installed.
  if (!DeleteFileW(record.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    DMLOG(4, L"[tzgame5-mc] game %s: the old install record can't be removed", TextForLog(config.id).c_str());
    DeleteFileW(archive.c_str());
    return L"0006";
  }
  if (void (*hook)() = g_beforeUnpack.load()) hook();
  // The last look at the closing flag before the unpacking, which nothing here breaks off once it
  // has begun.
  if (m_bClosing) {
    // Shut-down waits for us: the package is fetched again at the next start.
    DeleteFileW(archive.c_str());
    return L"0006";
  }
  start = Now();
  const bool unpacked = UnZip7zToDiskEx(AnsiPath(archive).c_str(), AnsiPath(folder).c_str());
  times.unpack = SecondsSince(start);
  Unzip7zStats split{};
  GetUnzip7zStatsForTesting(&split);
  // The unpacker counts in microseconds: 2500000 becomes 2.5 seconds.
  times.decoding = split.decode_us / 1e6;
  times.pausing = split.pause_us / 1e6;
  times.pauses = split.pauses;
  times.writing = split.write_us / 1e6;
  if (!unpacked) {
    DMLOG(4, L"[tzgame5-mc] game %s: the package could not be unpacked", TextForLog(config.id).c_str());
    DeleteFileW(archive.c_str());
    return L"0006";
  }
  bool written = false;
  // Binary mode keeps the line feed a single byte, so the size compared below is the size written.
  if (FILE* out = _wfopen(record.c_str(), L"wb")) {
    const std::string text = KVBASE::w2a(Lower(config.md5)) + "\n";
    written = fwrite(text.data(), 1, text.size(), out) == text.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts because buffered text may reach the disk only then, and a full disk shows up
    // here.
    written = fclose(out) == 0 && written;
  }
  DeleteFileW(archive.c_str());
  if (!written) {
    DMLOG(4, L"[tzgame5-mc] game %s: the install record can't be written", TextForLog(config.id).c_str());
    // Removes a record that may be cut short. The unpacked files stay, but without a record they
    // don't count as an install.
    DeleteFileW(record.c_str());
    return L"0006";
  }
  return nullptr;
}

// Both the download thread and the UI thread call this. Once the closing flag is set, results are
// dropped here, so callers needn't check it themselves.
void MicroClientMgr::FireDownloadResult(const std::wstring& gameId, bool success, const wchar_t* errcode) {
  if (m_bClosing) return;
  Bundle data;
  data.putStringW(L"szGameId", gameId);
  data.putInt(L"bSuc", success ? 1 : 0);
  // Left out for a failed transfer; OnDownloadResult reads the missing code as empty and puts
  // kTransferFailedCode in its place.
  if (errcode != nullptr) data.putStringW(L"errcode", errcode);
  EventGlobal::fireEvent("GSEVT_MC_DOWNLOADRESULT", &data);
}

bool MicroClientMgr::OnDownloadResult(EventSender*, Bundle& data) {
  const std::wstring gameId = data.getStringW(L"szGameId");
  auto it = m_waiting.find(gameId);
  // Nobody waits for a pre-download or for a game that went on to the web version, so such results
  // pass without a window, even when they failed.
  if (it == m_waiting.end()) return true;
  // A copy: re-firing reaches OpenGame, which may add to this list.
  const std::vector<Bundle> waiting = it->second;
  // A result without "bSuc" counts as failed.
  if (data.getInt(L"bSuc", 0) != 0) {
    for (const Bundle& request : waiting) {
      // The event takes a Bundle its handlers can change, so each request is fired as a copy of
      // its own.
      Bundle copy = request;
      EventGlobal::fireEvent("GSEVT_WEB_OPEN_GAME", &copy);
    }
  } else if (!waiting.empty()) {
    std::wstring code = data.getStringW(L"errcode");
    if (code.empty()) code = kTransferFailedCode;
    // One window stands for all the requests waiting for this game; it gets the oldest.
    m_windows.ShowErrorWindow(code, &waiting.front());
  }
  m_windows.CloseLoadingWindow(gameId);
  return true;
}

// Closing the loading window gives up the waiting requests but not the transfer: the package is
// still installed and serves the next opening. The window keeper handles the same event for its
// own map.
bool MicroClientMgr::OnLoadingWindowClose(EventSender*, Bundle& data) {
  m_waiting.erase(data.getStringW(L"szGameId"));
  return true;
}

void MicroClientMgr::OnTimer() {
  const std::shared_ptr<const ConfigTable> table = Table();
  for (const auto& entry : *table) {
    // DownloadMC ignores a game whose transfer already runs, so one that was opened before the
    // timer fired isn't fetched twice. With the empty table of construction the loop does nothing.
    if (entry.second.autoDown && !IsGameInstalled(entry.second)) DownloadMC(entry.second);
  }
}

void MicroClientMgr::Uninit() {
  // Set before anything is stopped, so that a completion ending during shut-down fires nothing and
  // one that hasn't begun to unpack gives up.
  m_bClosing = true;
  StopWatchers();
  std::map<std::wstring, std::unique_ptr<HttpFile>> downloads;
  {
    DM::DMAutoLock guard(m_lock);
    // Swapped out so that the downloads are deleted without the lock. Deleting one waits for a
    // running report, and that report needs the lock to look for its entry; holding it here would
    // block both.
    downloads.swap(m_downloads);
    m_downloadStarted.clear();
  }
  // Deleting a download stops it and waits for its report if one runs; a
  // report that runs finds no entry any more and does nothing.
  downloads.clear();
  // Covers the completions that had taken their entry before the swap. The lock is free, as they
  // need it to count themselves down and set the event.
  if (m_hIdle && WaitForSingleObject(m_hIdle, kCompletionWaitMs) != WAIT_OBJECT_0) {
    DMLOG(4, L"[tzgame5-mc] a package completion still runs after %u ms; it fires nothing",
          static_cast<unsigned>(kCompletionWaitMs));
  }
  m_timer.Stop();
  if (m_bConnected) EventGlobal::removeEventIfThis(this);
  m_bConnected = false;
  m_waiting.clear();
  m_windows.Uninit();
}

// ---- Tests -----------------------------------------------------------------

void MicroClientMgr::SetBeforeUnpackForTesting(void (*hook)()) { g_beforeUnpack = hook; }

// The keys are lower-cased, but each record keeps its id as given, and OnCompleted looks up the
// table by the record's id. A test that downloads a package should therefore give lower-case ids.
void MicroClientMgr::SetGameConfigsForTesting(const std::vector<McGameConfig>& configs) {
  auto table = std::make_shared<ConfigTable>();
  for (const McGameConfig& config : configs) table->emplace(Lower(config.id), config);
  Publish(std::move(table), true);
}

void MicroClientMgr::SetConfigForTesting(std::vector<std::wstring> games, std::vector<std::wstring> blocked) {
  std::vector<McGameConfig> configs;
  for (size_t i = 0; i < games.size(); ++i) {
    // Without a version or an address the game is never installed, and DownloadMC reports it as
    // failed at once. With two games and one block address, the second game keeps an empty one and
    // blocks nothing.
    McGameConfig config;
    config.id = games[i];
    config.forceMc = true;
    if (i < blocked.size()) config.blockUrl = blocked[i];
    configs.push_back(config);
  }
  SetGameConfigsForTesting(configs);
}

bool MicroClientMgr::IsDownloadingForTesting(const std::wstring& gameId) {
  DM::DMAutoLock guard(m_lock);
  // False as soon as OnCompleted has taken the entry, so also while the package is still being
  // checked and unpacked.
  return m_downloads.count(gameId) != 0;
}

MicroClientMgr::InstallTimes MicroClientMgr::GetLastInstallTimesForTesting() {
  DM::DMAutoLock guard(m_lock);
  return m_lastTimes;
}

size_t MicroClientMgr::GetWaitingCountForTesting(const std::wstring& gameId) const {
  // Needs no lock because m_waiting belongs to the UI thread; find, unlike the index operator,
  // adds no entry for an unknown id.
  auto it = m_waiting.find(gameId);
  return it == m_waiting.end() ? 0 : it->second.size();
}
