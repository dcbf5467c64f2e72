// The web control's page fetcher (see DMWebLoader.h).
#include "DMWebLoader.h"

// WinINet only for its cookie store; the transfer itself is the request
// service's (WinHTTP), which this file never includes.
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "DMStringUtil.h"
#include "DMWebPage.h"
#include "EventGlobal.h"
#include "HttpReq.h"
#include "KvHandle.h"
#include "KvString.h"
#include "Log.h"

namespace DM {
namespace {

const char kLoadedEvent[] = "DMEVT_WEBCTRL_LOADED";
// Pages bigger than this are not read from disk (the request service has
// its own in-memory limit for downloads).
constexpr LONGLONG kMaxFileBytes = 64LL * 1024 * 1024;
// A file is read in pieces of this size, so a cancelled read ends soon.
constexpr DWORD kFileChunk = 1024 * 1024;

std::atomic<int> g_nextId{1};

std::wstring Masked(const std::wstring& url) { return WebAddressForLog(url); }

bool IsHttpUrl(const std::wstring& url) {
  return _wcsnicmp(url.c_str(), L"http://", 7) == 0 || _wcsnicmp(url.c_str(), L"https://", 8) == 0;
}

// Reads a regular disk file whole; stops early (false, ERROR_CANCELLED) once
// cancelled is set. A device (CON, NUL, a pipe, a port) is refused: a read
// from it might never end.
bool ReadWholeFile(const std::wstring& path, std::string& out, DWORD& error,
                   const std::atomic<bool>& cancelled) {
  KVBASE::KvHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h.IsValid()) {
    error = GetLastError();
    return false;
  }
  if (GetFileType(h.Get()) != FILE_TYPE_DISK) {
    error = ERROR_INVALID_NAME;
    return false;
  }
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(h.Get(), &size) || size.QuadPart > kMaxFileBytes) {
    error = ERROR_FILE_TOO_LARGE;
    return false;
  }
  out.resize(static_cast<size_t>(size.QuadPart));
  size_t at = 0;
  while (at < out.size()) {
    if (cancelled.load()) {
      error = ERROR_CANCELLED;
      return false;
    }
    DWORD want = static_cast<DWORD>(std::min<size_t>(out.size() - at, kFileChunk));
    DWORD read = 0;
    if (!ReadFile(h.Get(), &out[at], want, &read, nullptr)) {
      error = GetLastError();
      return false;
    }
    if (read == 0) break;  // the file shrank under us
    at += read;
  }
  out.resize(at);
  return true;
}

void PutResult(Bundle& b, int id, const DMWebLoadResult& r) {
  b.putInt(L"ID", id);
  b.putStringW(L"URL", r.url);
  b.putInt(L"OK", r.ok ? 1 : 0);
  b.putInt(L"STATUS", r.status);
  b.putInt(L"ERROR", r.error);
  b.putString(L"BODY", r.body);
  b.putString(L"CTYPE", r.contentType);
}

std::wstring CookieFor(const std::wstring& url) {
  DWORD len = 0;
  if (!InternetGetCookieW(url.c_str(), nullptr, nullptr, &len) || len == 0) return L"";
  std::wstring buf(len / sizeof(wchar_t) + 2, L'\0');
  DWORD size = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
  if (!InternetGetCookieW(url.c_str(), nullptr, &buf[0], &size)) return L"";
  buf.resize(wcslen(buf.c_str()));
  return buf;
}

}  // namespace

std::wstring WebAddressForLog(const std::wstring& url) {
  return Log::MaskSecrets(url.substr(0, url.find_first_of(L"?#")));
}

// The bus connection's owner: an object of its own, so that an owner that
// removes "its" connections by address (a control derived from the web
// control, say) never drops the loader's.
class DMWebLoaderSink {
 public:
  explicit DMWebLoaderSink(DMWebLoader* owner) : m_owner(owner) {}
  bool OnLoaded(EventSender*, Bundle& b) {
    int id = b.getInt(L"ID");
    if (m_owner == nullptr || id == 0 || id != m_owner->m_pendingId) return true;
    DMWebLoadResult r;
    r.url = b.getStringW(L"URL");
    r.ok = b.getInt(L"OK") != 0;
    r.status = b.getInt(L"STATUS");
    r.error = b.getInt(L"ERROR");
    r.body = b.getString(L"BODY");
    r.contentType = b.getString(L"CTYPE");
    m_owner->OnDelivered(id, r);
    return true;
  }

 private:
  DMWebLoader* m_owner;
};

// One http exchange. The request pointer is handed over exactly once, under
// the shared lock: either the completion takes it (and then frees the
// request and the job itself), or Cancel does (and frees both after the
// request service has waited out a completion that is running).
struct DMWebLoader::JobShared {
  std::mutex mu;
  IHttpReq* req = nullptr;
};

struct DMWebLoader::Job : public IHttpReqCallback {
  virtual ~Job() = default;
  std::shared_ptr<JobShared> shared = std::make_shared<JobShared>();
  int id = 0;
  std::wstring url;

  void OnStateChanged() override {
    std::shared_ptr<JobShared> keep = shared;
    IHttpReq* r = nullptr;
    {
      std::lock_guard<std::mutex> guard(keep->mu);
      r = keep->req;
      keep->req = nullptr;
    }
    if (r == nullptr) return;  // Cancel owns the request and this job
    DMWebLoadResult res;
    res.url = url;
    res.error = r->GetError();
    res.status = r->GetStatus();
    res.ok = res.error == HTTPREQ_ERR_NONE && res.status != 0;
    if (res.ok) {
      res.body = r->GetResponseBody();
      const char* ct = r->GetResponseHeader("Content-Type");
      res.contentType = ct ? ct : "";
    }
    Bundle b;
    PutResult(b, id, res);
    EventGlobal::fireEvent(kLoadedEvent, &b);
    FreeHttpReq(r);
    delete this;
  }
};

// One read of a local page, on a thread of its own: a disk (a mapped
// network drive too) may keep a read waiting, and the UI thread never waits
// for one. The thread keeps this DLL loaded while it runs, touches nothing
// of the loader, and reports through the bus like an http load; Cancel only
// sets the flag, and a late report is dropped by its id.
struct DMWebLoader::FileRead {
  std::atomic<bool> cancelled{false};
  int id = 0;
  std::wstring url;
  std::wstring path;
};

namespace {

struct FileReadStart {
  std::shared_ptr<DMWebLoader::FileRead> read;
  HMODULE module = nullptr;
};

void RunFileRead(const DMWebLoader::FileRead& read) {
  DMWebLoadResult res;
  res.url = read.url;
  DWORD error = 0;
  res.ok = ReadWholeFile(read.path, res.body, error, read.cancelled);
  res.status = res.ok ? 200 : 404;
  res.error = static_cast<int>(error);
  res.contentType = "text/html";
  if (read.cancelled.load()) return;
  Bundle b;
  PutResult(b, read.id, res);
  EventGlobal::fireEvent(kLoadedEvent, &b);
}

DWORD WINAPI FileReadThread(void* param) {
  HMODULE module = nullptr;
  {
    std::unique_ptr<FileReadStart> start(static_cast<FileReadStart*>(param));
    module = start->module;
    try {
      RunFileRead(*start->read);
    } catch (...) {
      DMLOG(4, L"[dmweb] reading a local page failed with an exception");
    }
  }
  FreeLibraryAndExitThread(module, 0);
  return 0;
}

}  // namespace

DMWebLoader::DMWebLoader(Done done) : m_done(std::move(done)) {
  m_sink = new DMWebLoaderSink(this);
  EventGlobal::connectUiEvent(kLoadedEvent, m_sink, &DMWebLoaderSink::OnLoaded);
}

DMWebLoader::~DMWebLoader() {
  Cancel();
  EventGlobal::removeEventIfThis(m_sink);
  delete m_sink;
}

bool DMWebLoader::IsBusy() const { return m_pendingId != 0; }

void DMWebLoader::Cancel() {
  m_pendingId = 0;
  if (m_file) m_file->cancelled = true;
  m_file.reset();
  // The reader looks at the flag between blocks, so it ends within one.
  JoinFileThread();
  std::shared_ptr<JobShared> shared = std::move(m_shared);
  m_shared.reset();
  if (!shared) {
    m_job = nullptr;
    return;
  }
  IHttpReq* r = nullptr;
  {
    std::lock_guard<std::mutex> guard(shared->mu);
    r = shared->req;
    shared->req = nullptr;
  }
  if (r != nullptr) {
    FreeHttpReq(r);  // waits for a completion that already runs
    delete m_job;
  }
  // Otherwise the completion took the request and frees the job itself.
  m_job = nullptr;
}

bool DMWebLoader::Start(const std::wstring& url, const std::wstring& headers,
                        const std::string& postData) {
  Cancel();
  // The loader never binds the bus itself: the first thread that loaded a
  // page would become the UI thread of the whole process.
  if (EventGlobal::getUiThreadId() == 0) {
    DMLOG(4, L"[dmweb] no UI thread is bound yet (initEvent comes first); %s not loaded",
          Masked(url).c_str());
    return false;
  }
  if (!EventGlobal::isUiThread()) {
    DMLOG(4, L"[dmweb] a page can only be loaded on the UI thread; %s not loaded",
          Masked(url).c_str());
    return false;
  }
  int id = g_nextId.fetch_add(1);
  if (id == 0) id = g_nextId.fetch_add(1);
  m_pendingId = id;

  DMWebLoadResult res;
  res.url = url;
  std::wstring path;
  const webpage::LocalAddress local = webpage::LocalPathOf(url, &path);
  if (_wcsicmp(url.c_str(), L"about:blank") == 0 || url.empty()) {
    res.ok = true;
    res.status = 200;
  } else if (local == webpage::LocalAddress::kRefused) {
    DMLOG(3, L"[dmweb] refused %s: only local paths with a drive letter are read", Masked(url).c_str());
    res.error = HTTPREQ_ERR_BAD_URL;
  } else if (local == webpage::LocalAddress::kPath) {
    if (StartFileRead(id, url, path)) return true;
    DMLOG(4, L"[dmweb] no thread to read %s", Masked(url).c_str());
    res.error = static_cast<int>(ERROR_NOT_ENOUGH_MEMORY);
    res.status = 404;
  } else if (IsHttpUrl(url)) {
    IHttpReq* req = CreateHttpReq(false);
    if (req == nullptr) {
      res.error = HTTPREQ_ERR_STOPPED;
    } else {
      Job* job = new Job();
      job->id = id;
      job->url = url;
      req->SetCallback(job);
      if (m_timeoutMs > 0) req->SetTimeout(m_timeoutMs);
      bool post = !postData.empty();
      req->Open(post ? "POST" : "GET", KVBASE::w2a(url, KVBASE::kCodePageUtf8).c_str(), 1);
      bool hasCookie = false;
      std::wstring rest = headers;
      while (!rest.empty()) {
        size_t br = rest.find(L'\n');
        std::wstring line = str::Trim(rest.substr(0, br));
        rest = br == std::wstring::npos ? L"" : rest.substr(br + 1);
        if (line.empty()) continue;
        size_t colon = line.find(L':');
        if (colon == std::wstring::npos || colon == 0) {
          DMLOG(3, L"[dmweb] header line without a name ignored");
          continue;
        }
        std::wstring name = str::Trim(line.substr(0, colon));
        if (_wcsicmp(name.c_str(), L"Cookie") == 0) hasCookie = true;
        req->SetHeader(
            KVBASE::w2a(name, KVBASE::kCodePageUtf8).c_str(),
            KVBASE::w2a(str::Trim(line.substr(colon + 1)), KVBASE::kCodePageUtf8).c_str());
      }
      if (!hasCookie) {
        std::wstring cookie = CookieFor(url);
        if (!cookie.empty())
          req->SetHeader("Cookie", KVBASE::w2a(cookie, KVBASE::kCodePageUtf8).c_str());
      }
      {
        std::lock_guard<std::mutex> guard(job->shared->mu);
        job->shared->req = req;
      }
      m_job = job;
      m_shared = job->shared;
      req->Send(post ? postData.c_str() : nullptr);
      return true;
    }
  } else {
    DMLOG(3, L"[dmweb] unsupported address %s", Masked(url).c_str());
    res.error = HTTPREQ_ERR_BAD_URL;
  }
  Bundle b;
  PutResult(b, id, res);
  EventGlobal::fireEvent(kLoadedEvent, &b);
  return true;
}

bool DMWebLoader::StartFileRead(int id, const std::wstring& url, const std::wstring& path) {
  std::unique_ptr<FileReadStart> start(new FileReadStart);
  start->read = std::make_shared<FileRead>();
  start->read->id = id;
  start->read->url = url;
  start->read->path = path;
  // The thread's own reference on this DLL, dropped as it ends.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&FileReadThread), &start->module)) {
    return false;
  }
  std::shared_ptr<FileRead> read = start->read;
  HANDLE thread = CreateThread(nullptr, 0, &FileReadThread, start.get(), 0, nullptr);
  if (thread == nullptr) {
    FreeLibrary(start->module);
    return false;
  }
  start.release();  // the thread's now
  JoinFileThread();  // an earlier reader, cancelled already
  m_fileThread = thread;
  m_file = std::move(read);
  return true;
}

void DMWebLoader::JoinFileThread() {
  if (m_fileThread == nullptr) return;
  if (WaitForSingleObject(m_fileThread, 10000) != WAIT_OBJECT_0) {
    // It holds its own reference on this module, so it may finish later.
    DMLOG(3, L"[dmweb] a local page read did not end within 10 s; left to finish");
  }
  CloseHandle(m_fileThread);
  m_fileThread = nullptr;
}

void DMWebLoader::OnDelivered(int id, const DMWebLoadResult& result) {
  if (id != m_pendingId) return;
  m_pendingId = 0;
  m_file.reset();
  JoinFileThread();  // it has handed its result over and is ending
  m_job = nullptr;  // the completion freed it (or there was none)
  m_shared.reset();
  if (m_done) m_done(result);
}

}  // namespace DM
