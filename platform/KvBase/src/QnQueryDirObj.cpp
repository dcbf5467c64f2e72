#include "QnQueryDirObj.h"

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <set>
#include <vector>

#include "Log.h"
#include "SysText.h"

namespace {

constexpr wchar_t kDefaultPrefix[] = L"TzGameExist-";
constexpr size_t kMaxOemLength = 32;
// Far more entries than any session holds; ends a listing that would not.
constexpr unsigned kMaxEntries = 1000000;

constexpr NTSTATUS kStatusMoreEntries = 0x00000105;
constexpr NTSTATUS kStatusNoMoreEntries = static_cast<NTSTATUS>(0x8000001A);
constexpr ACCESS_MASK kDirectoryQuery = 0x0001;

struct DirectoryEntry {  // OBJECT_DIRECTORY_INFORMATION
  UNICODE_STRING Name;
  UNICODE_STRING TypeName;
};

using OpenDirectoryFn = NTSTATUS(WINAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES);
using QueryDirectoryFn = NTSTATUS(WINAPI*)(HANDLE, PVOID, ULONG, BOOLEAN, BOOLEAN, PULONG, PULONG);

struct NtDirectoryApi {
  OpenDirectoryFn open = nullptr;
  QueryDirectoryFn query = nullptr;
};

const NtDirectoryApi& Api() {
  static const NtDirectoryApi api = [] {
    NtDirectoryApi a;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll) {
      a.open = reinterpret_cast<OpenDirectoryFn>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "NtOpenDirectoryObject")));
      a.query = reinterpret_cast<QueryDirectoryFn>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryDirectoryObject")));
    }
    return a;
  }();
  return api;
}

std::mutex& PrefixLock() {
  static std::mutex lock;
  return lock;
}
std::wstring& PrefixOverride() {
  static std::wstring prefix;
  return prefix;
}
std::wstring Prefix() {
  std::lock_guard<std::mutex> hold(PrefixLock());
  return PrefixOverride().empty() ? std::wstring(kDefaultPrefix) : PrefixOverride();
}

// The directory behind "Local\": the session's own, or the global one in
// session 0.
KVBASE::KvHandle OpenSessionDirectory() {
  const NtDirectoryApi& api = Api();
  if (!api.open || !api.query) return KVBASE::KvHandle();
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) session = 0;
  std::wstring path = session == 0 ? std::wstring(L"\\BaseNamedObjects")
                                   : L"\\Sessions\\" + std::to_wstring(session) + L"\\BaseNamedObjects";
  UNICODE_STRING name;
  name.Buffer = &path[0];
  name.Length = static_cast<USHORT>(path.size() * sizeof(wchar_t));
  name.MaximumLength = name.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE dir = nullptr;
  NTSTATUS status = api.open(&dir, kDirectoryQuery, &attributes);
  if (status != 0) {
    static std::atomic<bool> told{false};  // callers poll; say it once
    if (!told.exchange(true))
      KVLOG(Log::LEVEL_WARN, L"[dirobj] can't open " + path + L", status " +
                               std::to_wstring(static_cast<unsigned long>(status)));
    return KVBASE::KvHandle();
  }
  return KVBASE::KvHandle(dir);
}

// An entry's name when its text lies inside the buffer that was filled.
bool EntryName(const DirectoryEntry& e, const BYTE* buf, size_t size, std::wstring& name) {
  const BYTE* p = reinterpret_cast<const BYTE*>(e.Name.Buffer);
  if (!p || e.Name.Length == 0) return false;
  if (p < buf || p + e.Name.Length > buf + size) return false;
  name.assign(e.Name.Buffer, e.Name.Length / sizeof(wchar_t));
  return true;
}

// Calls fn with the name of each object of the session directory; false
// when the directory can't be listed. Windows returns many entries per
// call; Wine one, so both forms are read.
template <class Fn>
bool ForEachObjectName(Fn fn) {
  KVBASE::KvHandle dir = OpenSessionDirectory();
  if (!dir.IsValid()) return false;
  const QueryDirectoryFn query = Api().query;
  std::vector<BYTE> buf(64 * 1024);
  ULONG context = 0;
  bool single = false;
  unsigned seen = 0;
  std::wstring name;
  while (seen < kMaxEntries) {
    ULONG returned = 0;
    NTSTATUS status = query(dir, buf.data(), static_cast<ULONG>(buf.size()), single ? TRUE : FALSE,
                            context == 0 ? TRUE : FALSE, &context, &returned);
    if (status == kStatusNoMoreEntries) return true;
    if (status != 0 && status != kStatusMoreEntries) {
      if (!single && seen == 0) {  // no multi-entry listing here: one at a time
        single = true;
        context = 0;
        continue;
      }
      KVLOG(Log::LEVEL_WARN, L"[dirobj] listing stopped, status " +
                                 std::to_wstring(static_cast<unsigned long>(status)));
      return seen > 0;
    }
    const size_t filled = returned && returned <= buf.size() ? returned : buf.size();
    const size_t max_entries = filled / sizeof(DirectoryEntry);
    const DirectoryEntry* entries = reinterpret_cast<const DirectoryEntry*>(buf.data());
    size_t count = 0;
    for (size_t i = 0; i < max_entries && (!single || i == 0); ++i) {
      if (entries[i].Name.Buffer == nullptr && entries[i].Name.Length == 0) break;
      if (EntryName(entries[i], buf.data(), buf.size(), name)) fn(name);
      ++count;
    }
    seen += static_cast<unsigned>(count ? count : 1);
    if (status == 0 && !single) return true;  // everything fitted
  }
  return true;
}

// The names of the session directory that match, each once. Wine lists the
// directory one entry per call, by position, so an object that another
// process creates or closes meanwhile shifts the positions: one listing may
// give an entry twice (kept once here) or skip one. Halls come and go rarely
// while every program's own objects churn, so the names of several listings
// are joined, until two listings in a row add no name that the earlier ones
// missed (one alone may skip the very entry they skipped, on a busy
// machine): an object is lost only when every listing skips it. False when
// the directory can't be listed.
template <class Match>
bool MatchingNames(Match match, std::set<std::wstring>* names) {
  constexpr int kMinListings = 3;
  constexpr int kMaxListings = 8;
  std::set<std::wstring> joined;
  int quiet = 0;  // listings in a row that added nothing
  for (int listing = 0; listing < kMaxListings; ++listing) {
    bool added = false;
    if (!ForEachObjectName([&](const std::wstring& name) {
          if (match(name) && joined.insert(name).second) added = true;
        }))
      return false;
    quiet = added ? 0 : quiet + 1;
    if (listing + 1 >= kMinListings && quiet >= 2) break;
  }
  *names = std::move(joined);
  return true;
}

std::wstring SanitiseOem(const std::wstring& oem) {
  std::wstring out;
  for (wchar_t c : oem) {
    if (out.size() >= kMaxOemLength) break;
    bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
              c == L'_' || c == L'.';
    out.push_back(ok ? c : L'_');
  }
  return out.empty() ? std::wstring(L"0") : out;
}

}  // namespace

QnQueryDirObj* QnQueryDirObj::instance() {
  static QnQueryDirObj* object = new QnQueryDirObj;  // lives to process exit
  return object;
}

QnQueryDirObj::QnQueryDirObj() : oem_(L"0") {}
QnQueryDirObj::~QnQueryDirObj() = default;

bool QnQueryDirObj::canWork() { return OpenSessionDirectory().IsValid(); }

unsigned int QnQueryDirObj::enumObjectsViaKeyword(const std::wstring& keyword) {
  if (keyword.empty()) return 0;
  std::set<std::wstring> names;
  MatchingNames(
      [&](const std::wstring& name) {
        return KVBASE::systext::FindNoCase(name, keyword) != std::wstring::npos;
      },
      &names);
  return static_cast<unsigned int>(names.size());
}

void QnQueryDirObj::setOEMFlag(const std::wstring& oem_id) {
  std::lock_guard<std::mutex> hold(lock_);
  std::wstring oem = SanitiseOem(oem_id);
  if (oem == oem_) return;
  oem_ = oem;
  if (marker_.IsValid()) {
    marker_.Reset();
    marker_name_.clear();
    CreateMarkerLocked();
  }
}

bool QnQueryDirObj::CreateMarkerLocked() {
  std::wstring name = Prefix() + oem_ + L"-" + std::to_wstring(GetCurrentProcessId());
  std::wstring full = L"Local\\" + name;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, full.c_str());
  if (!mutex) {
    KVLOG(Log::LEVEL_ERROR, L"[dirobj] can't create " + full + L", error " +
                                std::to_wstring(GetLastError()));
    return false;
  }
  marker_.Reset(mutex);
  marker_name_ = name;
  KVLOG(Log::LEVEL_INFO, L"[dirobj] hall marker " + full);
  return true;
}

bool QnQueryDirObj::createTzGameExistObj() {
  std::lock_guard<std::mutex> hold(lock_);
  if (marker_.IsValid()) return true;
  return CreateMarkerLocked();
}

unsigned int QnQueryDirObj::existTzGameCount() { return enumObjectsViaKeyword(Prefix()); }

bool QnQueryDirObj::isExistOtherTzGame() {
  std::wstring own;
  {
    std::lock_guard<std::mutex> hold(lock_);
    own = marker_name_;
  }
  const std::wstring prefix = Prefix();
  std::set<std::wstring> others;
  MatchingNames(
      [&](const std::wstring& name) {
        return KVBASE::systext::FindNoCase(name, prefix) != std::wstring::npos &&
               !KVBASE::systext::EqualsNoCase(name, own);
      },
      &others);
  return !others.empty();
}

std::wstring QnQueryDirObj::GetExistObjName() {
  std::lock_guard<std::mutex> hold(lock_);
  return marker_name_.empty() ? std::wstring() : L"Local\\" + marker_name_;
}

void QnQueryDirObj::SetNamePrefixForTesting(const std::wstring& prefix) {
  std::lock_guard<std::mutex> hold(PrefixLock());
  PrefixOverride() = prefix;
}

void QnQueryDirObj::ResetForTesting() {
  std::lock_guard<std::mutex> hold(lock_);
  marker_.Reset();
  marker_name_.clear();
  oem_ = L"0";
}
