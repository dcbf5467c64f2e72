#include "RemoteConfigMgr.h"

#include <process.h>

#include <atomic>
#include <string>

#include "Bundle.h"
#include "DMApp.h"
#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "EventGlobal.h"
#include "HttpReq.h"
#include "IOutputer.h"
#include "KvCfgMgr.h"
#include "KvSafeName.h"
#include "QnPath.h"

namespace {

std::atomic<RemoteConfigMgr::RefreshFunc> g_refresh_for_testing{nullptr};
std::atomic<DWORD> g_stop_wait_ms{0};

const char kUpdatedEvent[] = "GSEVT_CONFIGFILEUPDATED";

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr,
                      nullptr);
  return out;
}

// The address without its query, for log lines: a query may carry values
// that are nobody's business in a log.
std::wstring ForLog(const std::wstring& url) { return url.substr(0, url.find_first_of(L"?#")); }

// Wakes the refresh thread when an asynchronous exchange has ended.
class DoneSignal : public IHttpReqCallback {
 public:
  DoneSignal() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~DoneSignal() {
    if (event_) CloseHandle(event_);
  }
  DoneSignal(const DoneSignal&) = delete;
  DoneSignal& operator=(const DoneSignal&) = delete;
  void OnStateChanged() override { SetEvent(event_); }
  HANDLE event() const { return event_; }

 private:
  HANDLE event_;
};

// Frees a request on every path out of a fetch; FreeHttpReq cancels an
// exchange still in flight and waits for a callback that is running, so the
// DoneSignal it points to may go right after.
class ReqHolder {
 public:
  explicit ReqHolder(IHttpReq* req) : req_(req) {}
  ~ReqHolder() { FreeHttpReq(req_); }
  ReqHolder(const ReqHolder&) = delete;
  ReqHolder& operator=(const ReqHolder&) = delete;
  IHttpReq* get() const { return req_; }

 private:
  IHttpReq* req_;
};

// The "ver" of a document's root "root"; 0 when missing or not a number.
int64_t RootVersion(const DM::DMXmlDocument& doc) {
  DM::DMXmlNode root = doc.Root(L"root");
  return root.IsValid() ? root.AttributeInt64(L"ver", 0) : 0;
}

bool HasRoot(const DM::DMXmlDocument& doc) { return doc.Root(L"root").IsValid(); }

bool LoadLayout(const std::wstring& name, DM::DMXmlDocument& doc) {
  if (g_pDMApp == nullptr || name.empty()) return false;
  return g_pDMApp->InitDMXmlDocument(doc, L"layout", name.c_str()) == DM::DM_ECODE_OK;
}

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Creates the folders above path (names may hold sub-folders); existing
// ones are left alone.
void EnsureParentFolders(const std::wstring& path) {
  for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
}

// SaveToFile writes a temporary file and renames it over path.
bool SaveDocument(const DM::DMXmlDocument& doc, const std::wstring& path) {
  EnsureParentFolders(path);
  if (!doc.SaveToFile(path.c_str())) {
    DMLOG(4, L"[remotecfg] %s could not be written", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

RemoteConfigMgr::RemoteConfigMgr(KvCfgMgr* cfg) : cfg_(cfg) {
  stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

RemoteConfigMgr::~RemoteConfigMgr() {
  Stop();
  if (thread_ != nullptr) {
    DMLOG(4, L"[remotecfg] the loader is destroyed while its refresh thread still runs");
    CloseHandle(thread_);
  }
  if (stop_event_) CloseHandle(stop_event_);
}

void RemoteConfigMgr::OnFinalRelease() {
  Stop();
  // Without a thread, or once it has left, nobody else will free us.
  if (thread_ == nullptr || one_side_left_.exchange(true)) delete this;
}

void RemoteConfigMgr::SetRefreshForTesting(RefreshFunc fn) { g_refresh_for_testing = fn; }

void RemoteConfigMgr::SetStopWaitForTesting(DWORD ms) { g_stop_wait_ms = ms; }

bool RemoteConfigMgr::Start() {
  if (started_ || stop_event_ == nullptr) return false;
  started_ = true;
  // The thread takes no reference: the destructor joins it, so the object
  // always outlives its refresh, and the last Release never runs on the
  // refresh thread (which would then wait for itself).
  unsigned id = 0;
  uintptr_t handle = _beginthreadex(nullptr, 0, &RemoteConfigMgr::ThreadProc, this, 0, &id);
  if (handle == 0) {
    DMLOG(4, L"[remotecfg] the refresh thread did not start");
    return false;
  }
  thread_ = reinterpret_cast<HANDLE>(handle);
  thread_id_ = id;
  return true;
}

unsigned __stdcall RemoteConfigMgr::ThreadProc(void* arg) {
  RemoteConfigMgr* self = static_cast<RemoteConfigMgr*>(arg);
  RefreshFunc fn = g_refresh_for_testing.load();
  if (fn) {
    fn(self);
  } else {
    self->Run();
  }
  // The owner let go of the object while Stop's wait ran out: it is ours to
  // free (its destructor sees it runs on this thread and waits for nobody).
  if (self->one_side_left_.exchange(true)) delete self;
  return 0;
}

bool RemoteConfigMgr::IsSafeConfigName(const std::wstring& name, const wchar_t** why) {
  if (!IsSafeRelativeName(name.c_str(), why)) return false;
  if (name.back() == L'\\' || name.back() == L'/') {
    if (why) *why = L"names a folder";
    return false;
  }
  return true;
}

std::wstring RemoteConfigMgr::ResolveUrl(const std::wstring& url, const std::wstring& index_url) {
  if (url.size() < 1 || url[0] != L'/' || (url.size() > 1 && url[1] == L'/')) return url;
  size_t scheme = index_url.find(L"://");
  if (scheme == std::wstring::npos) return url;
  size_t path = index_url.find_first_of(L"/?#", scheme + 3);
  return index_url.substr(0, path) + url;
}

bool RemoteConfigMgr::Fetch(const std::wstring& url, DM::DMXmlDocument& doc) {
  if (IsStopRequested()) return false;
  ReqHolder req(CreateHttpReq(false));
  if (req.get() == nullptr) return false;
  DoneSignal done;
  if (done.event() == nullptr) return false;
  req.get()->SetCallback(&done);
  // An unusable URL (an empty one too) still runs and ends with an error.
  req.get()->Open("GET", ToUtf8(url).c_str(), 1);
  req.get()->SetHeader("Accept-Charset", "utf-8,gb2312");
  req.get()->SetHeader("Connection", "Keep-Alive");
  if (!req.get()->Send(nullptr)) return false;
  HANDLE waits[2] = {done.event(), stop_event_};
  if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return false;
  IHttpReq* r = req.get();
  if (r->GetState() != HTTPREQ_STATE_DONE || r->GetStatus() != 200) {
    DMLOG(2, L"[remotecfg] %s: no usable reply (status %d, error %d)", ForLog(url).c_str(), r->GetStatus(),
          r->GetError());
    return false;
  }
  std::string body = r->GetResponseBody();
  if (body.empty()) {
    DMLOG(4, L"[remotecfg] %s: empty reply", ForLog(url).c_str());
    return false;
  }
  if (!doc.LoadFromBuffer(body.data(), body.size())) {
    DMLOG(4, L"[remotecfg] %s: the reply is not XML, nothing written", ForLog(url).c_str());
    return false;
  }
  return true;
}

void RemoteConfigMgr::Run() {
  const std::wstring index_path = KVBASE::QnPath::getTzGameConfigPathEx(L"config.xml");
  index_url_ = cfg_ ? cfg_->GetUrl(L"urlConfigFile") : std::wstring();

  DM::DMXmlDocument fetched;
  if (!Fetch(index_url_, fetched)) {
    fetched.Reset();
  } else if (HasRoot(fetched)) {
    SaveDocument(fetched, index_path);
  } else {
    // An error page of a proxy or of the service parses as XML too; the
    // kept index must survive it.
    DMLOG(4, L"[remotecfg] %s: the reply has no root \"root\", no index; the kept one stays",
          ForLog(index_url_).c_str());
    fetched.Reset();
  }
  if (IsStopRequested()) return;

  DM::DMXmlDocument kept;
  if (!HasRoot(fetched) && FileExists(index_path)) {
    if (!kept.LoadFromFile(index_path.c_str())) kept.Reset();
  }
  DM::DMXmlDocument built_in;
  if (!HasRoot(fetched) && !HasRoot(kept)) {
    if (LoadLayout(L"config", built_in) && HasRoot(built_in)) {
      SaveDocument(built_in, index_path);
    }
  }

  const DM::DMXmlDocument* index = HasRoot(fetched)  ? &fetched
                                   : HasRoot(kept)   ? &kept
                                   : HasRoot(built_in) ? &built_in
                                                     : nullptr;
  if (index == nullptr) {
    DMLOG(4, L"[remotecfg] no usable configuration index; nothing refreshed");
    return;
  }

  for (DM::DMXmlNode file = index->Root(L"root").FirstChild(L"file"); file.IsValid();
       file = file.NextSibling(L"file")) {
    if (IsStopRequested()) return;
    LPCWSTR key = file.Attribute(L"key");
    LPCWSTR name = file.Attribute(L"name");
    LPCWSTR url = file.Attribute(L"url");
    ProcessEntry(key ? key : L"", name ? name : L"", url ? url : L"", file.AttributeInt64(L"ver", 0));
  }
}

void RemoteConfigMgr::ProcessEntry(const std::wstring& key, const std::wstring& name,
                                   const std::wstring& url, int64_t listed_ver) {
  const wchar_t* why = nullptr;
  if (!IsSafeConfigName(name, &why)) {
    DMLOG(4, L"[remotecfg] refused the index entry %s: %s", EntryNameForLog(name.c_str()).c_str(),
          why);
    return;
  }
  std::wstring relative = name;
  for (wchar_t& c : relative) {
    if (c == L'/') c = L'\\';
  }

  DM::DMXmlDocument built_in;
  int64_t built_in_ver = 0;
  if (LoadLayout(key, built_in)) {
    built_in_ver = RootVersion(built_in);
  } else {
    built_in.Reset();
  }

  const std::wstring folder_path = KVBASE::QnPath::getTzGameConfigPathEx(relative.c_str());
  int64_t folder_ver = 0;
  if (FileExists(folder_path)) {
    DM::DMXmlDocument folder;
    if (folder.LoadFromFile(folder_path.c_str())) folder_ver = RootVersion(folder);
  }

  if (listed_ver > built_in_ver && listed_ver > folder_ver) {
    DM::DMXmlDocument downloaded;
    if (Fetch(ResolveUrl(url, index_url_), downloaded)) SaveDocument(downloaded, folder_path);
  } else if (built_in_ver > folder_ver && built_in.IsValid()) {
    SaveDocument(built_in, folder_path);
  }
  if (IsStopRequested()) return;

  Bundle data;
  data.putStringW(L"configfile_key", key);
  EventGlobal::fireEvent(kUpdatedEvent, data);
}

bool RemoteConfigMgr::IsStopRequested() const {
  return stop_event_ == nullptr || WaitForSingleObject(stop_event_, 0) == WAIT_OBJECT_0;
}

void RemoteConfigMgr::Stop() {
  if (stop_event_) SetEvent(stop_event_);
  if (thread_ == nullptr) return;
  if (GetCurrentThreadId() != thread_id_) {
    // The bound holds for the whole shut-down: once given up, later calls
    // (the last Release, say) only look.
    const DWORD bound = stop_gave_up_           ? 0
                        : g_stop_wait_ms.load() ? g_stop_wait_ms.load()
                                                : kStopWaitMs;
    if (WaitForSingleObject(thread_, bound) != WAIT_OBJECT_0) {
      if (!stop_gave_up_) {
        DMLOG(4,
              L"[remotecfg] the refresh did not end within %lu ms of the stop; shut-down goes on",
              static_cast<unsigned long>(bound));
      }
      stop_gave_up_ = true;
      return;
    }
  }
  CloseHandle(thread_);
  thread_ = nullptr;
  thread_id_ = 0;
}
