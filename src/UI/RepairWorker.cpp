/*
 * Checks the repair items and repairs the selected ones on a worker thread, reporting each step
 * through events. Only items 3 to 5 are examined: the Flash cache, the URL cache and the Internet
 * Explorer version. CheckRun and RepairRun look at m_bStop between items and clear m_bRunning
 * last. SetRepairList stores order and selection under m_lock and RepairRun copies both at its
 * start, so the list must be set before StartRepair. The slot of the stop event holds a reference
 * to its worker until an exit stop or StopAll removes the connection.
 */
#include "RepairWorker.h"

#include <shellapi.h>

#include <mutex>

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "KvHandle.h"
#include "QnPath.h"
#include "UrlCache.h"

namespace {

using namespace GameRepairEvents;
constexpr size_t kPathChars = 260;

void FireItem(const char* name, int item, int state) {
  Bundle data;
  // The key's spelling is part of the event: a listener has to read it by exactly this name.
  data.putInt(L"CurruntItem", item);
  data.putInt(L"ItemState", state);
  EventGlobal::fireEvent(name, data);
}

// Every worker alive, for the shut-down.
std::mutex& RegistryLock() {
  // A static inside a function is built on first use, so it is ready whatever order the program's
  // global objects are set up in.
  static std::mutex lock;
  return lock;
}
std::vector<std::weak_ptr<RepairWorker>>& Registry() {
  static std::vector<std::weak_ptr<RepairWorker>> workers;
  return workers;
}

std::mutex& TestSourceLock() {
  static std::mutex lock;
  return lock;
}
std::function<unsigned()>& UrlCacheSizeSource() {
  static std::function<unsigned()> source;
  return source;
}

unsigned CurrentUrlCacheSizeMiB() {
  std::function<unsigned()> source;
  {
    // The source is copied under the lock and called outside it, so a source that takes long or
    // sets a new source does not block on this lock.
    std::lock_guard<std::mutex> guard(TestSourceLock());
    source = UrlCacheSizeSource();
  }
  return source ? source() : UrlCacheSizeMiB();
}

std::wstring AppDataFolder() {
  wchar_t buffer[kPathChars + 1] = {};
  const DWORD n = GetEnvironmentVariableW(L"APPDATA", buffer, kPathChars);
  // The call answers 0 for a missing variable and the needed size for one that does not fit. Both
  // give an empty path.
  if (n == 0 || n >= kPathChars) return std::wstring();
  return buffer;
}

std::vector<std::wstring> FlashCacheFolders() {
  const std::wstring appdata = AppDataFolder();
  // Without this test the paths would start with a backslash and mean folders at the root of the
  // current drive, which DeleteFlashCache would then delete.
  if (appdata.empty()) return {};
  return {appdata + L"\\Macromedia\\Flash Player", appdata + L"\\Adobe\\Flash Player\\AssetCache"};
}

bool DeleteFolder(const std::wstring& folder) {
  const std::wstring path = KVBASE::QnPath::pathFormat(folder);
  const DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return true;  // nothing to delete
  // The shell wants a list ended by two zeros, so two of the 260 places stay free: a path of 258
  // characters passes, one of 259 is refused.
  if (path.size() >= kPathChars - 1) {
    DMLOG(3, L"[gamerepair] the Flash cache path is too long to delete (%u characters)",
          static_cast<unsigned>(path.size()));
    return false;
  }
  SetFileAttributesW(path.c_str(), attrs & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  wchar_t from[kPathChars] = {};  // double-zero-terminated
  wcsncpy(from, path.c_str(), kPathChars - 2);
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from;
  op.fFlags = 0x614;  // silent, no confirmation, no error UI
  const int rc = SHFileOperationW(&op);
  // A return of 0 alone does not prove the deletion, so the folder must also be gone.
  return rc == 0 && !op.fAnyOperationsAborted &&
         GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

std::mutex& IEKeyLock() {
  static std::mutex lock;
  return lock;
}
HKEY g_ieRoot = nullptr;
std::wstring& IEKey() {
  static std::wstring key;
  return key;
}
std::atomic<int> g_ieMajor{0};

}  // namespace

std::shared_ptr<RepairWorker> RepairWorker::Create() {
  std::shared_ptr<RepairWorker> worker(new RepairWorker());
  // The slot holds the worker: the bus frees the slot, and so the worker,
  // only after a delivery that removed the connection has returned.
  RepairWorker* raw = worker.get();
  std::shared_ptr<RepairWorker> held = worker;
  EventGlobal::connectSlot(kStopThread,
                           new EventFunctionSlot(raw,
                                                 [held](EventSender* sender, Bundle& data) {
                                                   return held->OnStopThread(sender, data);
                                                 }),
                           EVENT_DELIVERY_ASYNC);
  std::lock_guard<std::mutex> guard(RegistryLock());
  auto& all = Registry();
  // Entries of workers that are gone are swept out here, which keeps the list from growing. After
  // an erase the next entry has moved to place i, so i advances only when nothing was removed.
  for (size_t i = 0; i < all.size();) {
    if (all[i].expired()) {
      all.erase(all.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  all.push_back(worker);
  return worker;
}

RepairWorker::~RepairWorker() {
  m_bStop = true;
  m_thread.Join();
}

void RepairWorker::StopAll() {
  // Strong references are collected under the lock and the workers stopped after it is released,
  // because Stop waits for a run and Create needs the same lock. The references also keep each
  // worker alive through removeEvent.
  std::vector<std::shared_ptr<RepairWorker>> live;
  {
    std::lock_guard<std::mutex> guard(RegistryLock());
    for (const auto& weak : Registry()) {
      if (auto worker = weak.lock()) live.push_back(worker);
    }
  }
  for (auto& worker : live) {
    worker->Stop();
    EventGlobal::removeEvent(kStopThread, worker.get());
  }
}

void RepairWorker::StartCheck() {
  if (!m_thread.StartRun(m_bRunning, m_bStop, &RepairWorker::CheckRun, this,
                         shared_from_this())) {
    DMLOG(3, L"[gamerepair] the check thread could not be started");
    EventGlobal::fireEvent(GameRepairEvents::kStopThread);
  }
}

void RepairWorker::StartRepair() {
  if (!m_thread.StartRun(m_bRunning, m_bStop, &RepairWorker::RepairRun, this,
                         shared_from_this())) {
    DMLOG(3, L"[gamerepair] the repair thread could not be started");
    // No run will announce its end, so the event is fired here in its place.
    EventGlobal::fireEvent(GameRepairEvents::kRepairComplete);
  }
}

void RepairWorker::Stop() {
  // The flag is set before the wait, since a run ends early only when it sees it.
  m_bStop = true;
  m_thread.Join();
}

bool RepairWorker::OnStopThread(EventSender* /*sender*/, Bundle& data) {
  Stop();
  if (data.getInt(L"exit", 0) == 1) {
    // Only this worker's own connection: a newer window's worker keeps its.
    EventGlobal::removeEvent(kStopThread, this);
  }
  return true;
}

int RepairWorker::UrlCacheState(unsigned mib) {
  // For example, 0 gives 10, 299 still gives 11, and 300 gives 12.
  if (mib == 0) return 10;
  return mib < 300 ? 11 : 12;
}

int RepairWorker::CheckItem(int item) {
  switch (item) {
    case 3:
      return FlashCacheSize() != 0 ? 11 : 10;
    case 4:
      return UrlCacheState(CurrentUrlCacheSizeMiB());
    case 5:
      return IEVersionOk() ? 10 : 11;
    default:
      return 10;
  }
}

void RepairWorker::CheckRun(void* self) {
  RepairWorker* worker = static_cast<RepairWorker*>(self);
  bool whole = true;
  for (int item = 1; item <= kItems; ++item) {
    if (worker->m_bStop) {
      // The item the stop came before is reported with 20, and kCheckComplete is held back so that
      // a partial check does not pass for a whole one.
      FireItem(kCheckMidway, item, 20);
      whole = false;
      break;
    }
    FireItem(kCheckMidway, item, 1);
    FireItem(kCheckMidway, item, CheckItem(item));
  }
  if (whole) EventGlobal::fireEvent(kCheckComplete);
  worker->m_bRunning = false;
}

void RepairWorker::RepairItem(int item) {
  if (item == 5) return;  // the window offers the download page instead
  FireItem(kRepairMidway, item, 40);
  bool deleted = true;
  if (item == 3) deleted = DeleteFlashCache();
  // The deletion gets the flag's address, so it can notice a stop while it runs.
  if (item == 4) DeleteAllUrlCacheEntries(&m_bStop);
  // A stop outranks the result: the item is reported with 42 even if its deletion had finished.
  if (m_bStop) {
    FireItem(kRepairMidway, item, 42);
    return;
  }
  // The deletion may leave the problem behind (a file in use, an entry
  // locked): what is left decides, not the deletion's own answer.
  const int after = (item == 3 || item == 4) ? CheckItem(item) : 10;
  // If 20 MiB of the URL cache remain, CheckItem gives 11, and the item is reported with 11
  // instead of 41.
  if (after != 10) {
    DMLOG(3, L"[gamerepair] item %d: the deletion %s, the problem remains (state %d)", item,
          deleted ? L"ended" : L"failed", after);
    FireItem(kRepairMidway, item, after);
    return;
  }
  FireItem(kRepairMidway, item, 41);
}

void RepairWorker::RepairRun(void* self) {
  RepairWorker* worker = static_cast<RepairWorker*>(self);
  if (!worker->m_bStop) {
    std::vector<int> list;
    bool selected[6] = {};
    {
      // The run works on its own copy, so a SetRepairList call made meanwhile counts only for the
      // next run.
      DM::DMAutoLock guard(worker->m_lock);
      list = worker->m_list;
      for (int i = 0; i < 6; ++i) selected[i] = worker->m_selected[i];
    }
    bool whole = true;
    for (int item : list) {
      // The range is tested first because item is the index into selected.
      if (item >= 1 && item <= kItems && selected[item]) worker->RepairItem(item);
      if (worker->m_bStop) {
        whole = false;
        break;
      }
    }
    // An empty list also ends here as complete, while a stop before or during the run fires no
    // completion.
    if (whole) EventGlobal::fireEvent(kRepairComplete);
  }
  worker->m_bRunning = false;
}

// Orders the items in four passes: state 12 among items 3 to 5, then 11, then 12 among items 1 and
// 2, then 10. States 10, 12, 11, 12, 10 for items 1 to 5 give the list 4, 3, 2, 1, 5. Items in
// other states are left out.
bool RepairWorker::SetRepairList(const int states[6], const bool selected[6],
                                 bool take_selection) {
  DM::DMAutoLock guard(m_lock);
  m_list.clear();
  auto add = [&](int item, bool takes) {
    m_list.push_back(item);
    // Items in state 10 keep their earlier selection, and so does the whole set when
    // take_selection is false.
    if (takes && take_selection) m_selected[item] = selected[item];
  };
  for (int item = 3; item <= 5; ++item) {
    if (states[item] == 12) add(item, true);
  }
  for (int item = 1; item <= kItems; ++item) {
    if (states[item] == 11) add(item, true);
  }
  for (int item = 1; item <= 2; ++item) {
    if (states[item] == 12) add(item, true);
  }
  for (int item = 1; item <= kItems; ++item) {
    if (states[item] == 10) add(item, false);
  }
  return true;
}

std::vector<int> RepairWorker::GetRepairList() const {
  DM::DMAutoLock guard(m_lock);
  return m_list;
}

bool RepairWorker::IsSelected(int item) const {
  DM::DMAutoLock guard(m_lock);
  return item >= 0 && item <= kItems && m_selected[item];
}

void RepairWorker::SetUrlCacheSizeForTesting(std::function<unsigned()> source) {
  std::lock_guard<std::mutex> guard(TestSourceLock());
  UrlCacheSizeSource() = std::move(source);
}

uint64_t DirectorySize(const std::wstring& path) {
  std::wstring folder = KVBASE::QnPath::pathFormat(path);
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  WIN32_FIND_DATAW data = {};
  KVBASE::KvFindHandle find(FindFirstFileW((folder + L"\\*.*").c_str(), &data));
  // A folder that is missing or cannot be listed counts as 0, just like an empty one.
  if (!find.IsValid()) return 0;
  uint64_t sum = 0;
  do {
    // Following these two entries would lead back into the same folder or its parent without end.
    if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      sum += DirectorySize(folder + L"\\" + data.cFileName);
    } else {
      // The size comes in two halves: high 1 and low 5 make 4294967296 + 5 = 4294967301.
      sum += (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
  } while (FindNextFileW(find.Get(), &data));
  return sum;
}

uint64_t FlashCacheSize() {
  uint64_t sum = 0;
  for (const std::wstring& folder : FlashCacheFolders()) sum += DirectorySize(folder);
  return sum;
}

bool DeleteFlashCache() {
  const std::vector<std::wstring> folders = FlashCacheFolders();
  // Without the APPDATA folder nothing could be looked at, which counts as a failure.
  if (folders.empty()) return false;
  for (const std::wstring& folder : folders) {
    if (!DeleteFolder(folder)) return false;
  }
  return true;
}

bool RegReadString(HKEY root, const std::wstring& key, const std::wstring& value,
                   std::wstring& out, size_t max_chars) {
  KVBASE::KvRegKey hkey;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, hkey.Receive()) != ERROR_SUCCESS) return false;
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(hkey.Get(), value.c_str(), nullptr, &type, nullptr, &bytes) !=
      ERROR_SUCCESS) {
    return false;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_DWORD) return false;
  // The zeroed buffer has at least the four bytes the REG_DWORD copy reads, and for longer data
  // one spare wide character: 8 bytes give 10.
  std::vector<BYTE> buffer(bytes < 4 ? 4 : bytes + sizeof(wchar_t), 0);
  DWORD got = bytes;
  if (RegQueryValueExW(hkey.Get(), value.c_str(), nullptr, &type, buffer.data(), &got) !=
      ERROR_SUCCESS) {
    return false;
  }
  if (type == REG_DWORD) {
    DWORD number = 0;
    memcpy(&number, buffer.data(), sizeof(number));
    out = std::to_wstring(number);
    return true;
  }
  // The value may have changed between the two queries, so its type is tested again.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  const wchar_t* text = reinterpret_cast<const wchar_t*>(buffer.data());
  // Stored text may or may not end in zeros, so the length comes from the byte count and trailing
  // zeros are cut off.
  size_t n = got / sizeof(wchar_t);
  while (n > 0 && text[n - 1] == L'\0') --n;
  out.assign(text, n < max_chars ? n : max_chars);
  return true;
}

bool SplitString(const std::wstring& text, wchar_t sep, std::vector<std::wstring>& parts) {
  parts.clear();
  if (text.empty()) return false;
  std::wstring rest = text;
  // A closing separator lets the loop end every part alike: "11.0" becomes "11.0." and gives "11"
  // and "0". Text that already ends in one gets no empty last part.
  if (rest.back() != sep) rest += sep;
  size_t start = 0;
  for (size_t at = rest.find(sep); at != std::wstring::npos; at = rest.find(sep, start)) {
    parts.push_back(rest.substr(start, at - start));
    start = at + 1;
  }
  return true;
}

int IEMajorVersion(HKEY root, const std::wstring& key) {
  std::wstring version;
  // From Internet Explorer 10 on, "Version" still starts with 9 and the real number is in
  // "svcUpdateVersion", so that one is asked first.
  if (!RegReadString(root, key, L"svcUpdateVersion", version) &&
      !RegReadString(root, key, L"Version", version)) {
    return 0;
  }
  std::vector<std::wstring> parts;
  if (!SplitString(version, L'.', parts) || parts.empty()) return 0;
  return _wtoi(parts[0].c_str());
}

bool IEVersionOk() {
  int major = g_ieMajor;
  if (major <= 0) {
    HKEY root = HKEY_LOCAL_MACHINE;
    std::wstring key = L"SOFTWARE\\Microsoft\\Internet Explorer";
    {
      std::lock_guard<std::mutex> guard(IEKeyLock());
      if (g_ieRoot) {
        root = g_ieRoot;
        key = IEKey();
      }
    }
    major = IEMajorVersion(root, key);
    // A failed read is not remembered, so the next call asks the registry again.
    if (major <= 0) return false;
    g_ieMajor = major;
  }
  return major > 6;
}

void SetIEVersionKeyForTesting(HKEY root, const std::wstring& key) {
  std::lock_guard<std::mutex> guard(IEKeyLock());
  g_ieRoot = root;
  IEKey() = key;
  // Forgets the remembered version; otherwise IEVersionOk would go on answering for the former
  // key.
  g_ieMajor = 0;
}
