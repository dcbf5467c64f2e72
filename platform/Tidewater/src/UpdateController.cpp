/*
 * Asks a local service for a version manifest, compares it with the callback's own module and
 * downloads a newer package, telling the callback about each stage. startUpdate builds the request
 * URL and starts Run on a worker, which goes through FetchManifest and DownloadPackage and ends in
 * Finish. The fields that the accessors read are shared under lock_; stop_event_ and worker_ are
 * not guarded by it, so init, startUpdate and uninit must not overlap. stop_event_ is
 * manual-reset: once set, it ends the worker's waits until the next startUpdate resets it. Between
 * the steps kOutcomeNone means "go on".
 */
#include "UpdateController.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "DataRoot.h"
#include "HttpFileService.h"
#include "HttpReq.h"
#include "JSObject.h"
#include "KvCodec.h"
#include "KvString.h"
#include "Log.h"
#include "QnPath.h"

namespace {

const wchar_t kLobbyVar[] = L"KV_LOBBY_URL";
const wchar_t kDefaultLobby[] = L"http://127.0.0.1:18080";
const wchar_t kManifestPath[] = L"/api/update/manifest";
// Longest KV_LOBBY_URL accepted, without its terminator; a longer one gives way to the default.
constexpr DWORD kMaxLobbyChars = 512;
constexpr int kManifestTimeoutMs = 10000;
// The manifest's answer is a few hundred bytes; anything far larger is no
// manifest.
constexpr size_t kMaxManifestBytes = 64 * 1024;

// A version "a.b.c.d" (one to four parts, each 0-65535, digits only) as its
// four words; false for anything else.
bool ParseVersion(const std::string& text, unsigned (&parts)[4]) {
  // Parts the text leaves out stay 0, so "1.2" reads as 1.2.0.0. After a false return the array
  // may be partly filled.
  for (unsigned& p : parts) p = 0;
  // Four parts of five digits and three dots make 23 characters.
  if (text.empty() || text.size() > 23) return false;
  size_t index = 0;
  size_t digits = 0;
  unsigned long value = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    // One step past the end counts as a dot and closes the last part: "7.12" stores 7 at its dot
    // and 12 at the end. A trailing dot fails there, as no digits precede the added one.
    const char c = i < text.size() ? text[i] : '.';
    if (c >= '0' && c <= '9') {
      // Five digits keep value at 99999 or less, so it can't overflow before the range check.
      if (++digits > 5) return false;
      value = value * 10 + static_cast<unsigned long>(c - '0');
      continue;
    }
    // The index test refuses a fifth part before it would be written past the array.
    if (c != '.' || digits == 0 || value > 0xFFFF || index >= 4) return false;
    parts[index++] = static_cast<unsigned>(value);
    digits = 0;
    value = 0;
  }
  return true;
}

bool IsNewer(const unsigned (&a)[4], const unsigned (&b)[4]) {
  for (int i = 0; i < 4; ++i) {
    if (a[i] != b[i]) return a[i] > b[i];
  }
  return false;
}

bool IsMd5Text(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

bool IsHttpUrl(const std::string& url) {
  // compare clamps to the text's length, so a short or empty text just fails to match. The scheme
  // must be in lower case.
  return url.compare(0, 7, "http://") == 0 || url.compare(0, 8, "https://") == 0;
}

// A URL for a log line: cut at the query and the fragment.
std::wstring ForLog(const std::wstring& url) { return url.substr(0, url.find_first_of(L"?#")); }

std::wstring LobbyBase() {
  wchar_t value[kMaxLobbyChars + 1] = L"";
  // Gives 0 for an unset variable and the needed size, above kMaxLobbyChars, for one that doesn't
  // fit; both lead to the default.
  const DWORD n = GetEnvironmentVariableW(kLobbyVar, value, kMaxLobbyChars + 1);
  std::wstring base = n > 0 && n <= kMaxLobbyChars ? std::wstring(value, n) : kDefaultLobby;
  while (!base.empty() && base.back() == L'/') base.pop_back();
  return base;
}

// The module whose code the callback is: the hall's own module.
std::wstring ModuleOf(UpdateNotifyCallback callback) {
  // Looked up by address without raising the module's reference count, so there is nothing to
  // release.
  HMODULE module = nullptr;
  if (callback == nullptr ||
      !GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(callback)), &module)) {
    return std::wstring();
  }
  wchar_t path[MAX_PATH] = L"";
  const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  // A length of MAX_PATH means the path was cut; the empty text returned instead makes Run count
  // the version as 0.0.0.0.
  return n > 0 && n < MAX_PATH ? std::wstring(path, n) : std::wstring();
}

std::wstring VersionText(const unsigned (&v)[4]) {
  wchar_t text[32];
  swprintf(text, 32, L"%u.%u.%u.%u", v[0], v[1], v[2], v[3]);
  return text;
}

// Waits for done or stop; true when done came first.
bool WaitDoneOrStop(HANDLE done, HANDLE stop) {
  // When both are signalled the lowest index is reported, so stop comes first and wins over done.
  HANDLE handles[2] = {stop, done};
  return WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
}

}  // namespace

// The texts as the manifest gave them. FetchManifest fills them before it checks them, so they
// count only once it has returned kOutcomeNone.
struct UpdateController::Manifest {
  std::string version;
  std::string url;
  std::string md5;
};

// One package download: its reports come on a service thread and end in
// the done event; the percentages go to the hall as they change.
class UpdateController::Download : public IHttpFileCallback {
 public:
  explicit Download(UpdateController* owner) : owner_(owner) {
    done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~Download() {
    if (done_) CloseHandle(done_);
  }
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  void OnCompleted(int result) override {
    // Stored before the event is set, because the worker reads it as soon as its wait ends.
    result_ = result;
    SetEvent(done_);
  }
  void OnProgress(const int* words) override {
    const int percent = words[HTTPFILE_WORD_PERCENT];
    // Only a rising percentage passes: reports of 0, 5, 5, 3, 6 give notices for 5 and 6. The 0 is
    // left out because DownloadPackage has already sent it.
    if (percent < 0 || percent > 100 || percent <= last_percent_ || owner_->Stopping()) return;
    last_percent_ = percent;
    owner_->Notify(kNoticeProgress, percent);
  }

  HANDLE done() const { return done_; }
  int result() const { return result_; }

 private:
  UpdateController* owner_;
  HANDLE done_ = nullptr;
  int result_ = HTTPFILE_ERR_NETWORK;
  int last_percent_ = 0;
};

UpdateController::UpdateController() = default;

UpdateController::~UpdateController() { uninit(); }

bool UpdateController::init(UpdateNotifyCallback callback, void* context, int notify_type,
                            const wchar_t* oem_id, const wchar_t* product_name) {
  // The old worker is joined before the fields change, so it can't report its check to the new
  // callback or overwrite the outcome reset below.
  StopWorker();
  std::lock_guard<std::mutex> hold(lock_);
  callback_ = callback;
  context_ = context;
  notify_type_ = notify_type;
  oem_id_ = oem_id ? oem_id : L"";
  product_name_ = product_name ? product_name : L"";
  start_update_count_ = 0;
  last_outcome_ = kOutcomeNone;
  return callback != nullptr;
}

bool UpdateController::startUpdate() {
  std::wstring url;
  UpdateNotifyCallback callback;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (callback_ == nullptr) return false;
    // Counts calls, including those that find a check already running.
    ++start_update_count_;
    if (checking_) return true;
    callback = callback_;
    // Both values are encoded so that a character such as "&" can't split the query. The worker
    // gets the finished URL and never reads these two fields.
    url = LobbyBase() + kManifestPath + L"?product=" + KVBASE::URLEncode(product_name_) +
          L"&oemid=" + KVBASE::URLEncode(oem_id_);
  }
  // A worker that has ended is joined before the next one starts.
  if (worker_.joinable()) worker_.join();
  if (stop_event_ == nullptr) stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stop_event_ == nullptr) {
    KVLOG(Log::LEVEL_ERROR, L"[update] no event for the update check; none runs");
    return false;
  }
  // init leaves the event set after stopping a worker. It is reset only after the join above, so
  // an old worker can't miss its stop.
  ResetEvent(stop_event_);
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Set before the thread starts: set afterwards, it could overwrite the false of a worker that
    // had already finished.
    checking_ = true;
  }
  worker_ = std::thread(&UpdateController::Run, this, std::move(url), ModuleOf(callback));
  return true;
}

void UpdateController::uninit() {
  // Has to come before the event is closed, since the worker and the download's reports still test
  // it.
  StopWorker();
  std::lock_guard<std::mutex> hold(lock_);
  callback_ = nullptr;
  context_ = nullptr;
  notify_type_ = 0;
  oem_id_.clear();
  product_name_.clear();
  start_update_count_ = 0;
  if (stop_event_) {
    CloseHandle(stop_event_);
    stop_event_ = nullptr;
  }
}

void UpdateController::StopWorker() {
  // Not under the lock: the worker takes it to notify and to finish.
  if (stop_event_) SetEvent(stop_event_);
  // The join has no time limit. A callback must therefore not call init or uninit from a notice,
  // nor wait for the thread that is joining here.
  if (worker_.joinable()) worker_.join();
}

bool UpdateController::IsInitialised() const {
  std::lock_guard<std::mutex> hold(lock_);
  return callback_ != nullptr;
}

int UpdateController::GetNotifyType() const {
  std::lock_guard<std::mutex> hold(lock_);
  return notify_type_;
}

std::wstring UpdateController::GetOemId() const {
  std::lock_guard<std::mutex> hold(lock_);
  return oem_id_;
}

std::wstring UpdateController::GetProductName() const {
  std::lock_guard<std::mutex> hold(lock_);
  return product_name_;
}

void* UpdateController::GetContext() const {
  std::lock_guard<std::mutex> hold(lock_);
  return context_;
}

int UpdateController::GetStartUpdateCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return start_update_count_;
}

UpdateController::Outcome UpdateController::GetLastOutcome() const {
  // While a check runs this is still the previous outcome, and uninit doesn't clear it.
  std::lock_guard<std::mutex> hold(lock_);
  return last_outcome_;
}

bool UpdateController::IsChecking() const {
  std::lock_guard<std::mutex> hold(lock_);
  return checking_;
}

std::wstring UpdateController::GetUpdateFolder() { return KVBASE::GetDataRoot() + L"update\\"; }

std::wstring UpdateController::GetPackagePath(const std::wstring& version) {
  // The version goes into the name unchanged; DownloadPackage passes one that ParseVersion
  // accepted, so it holds only digits and dots.
  return GetUpdateFolder() + version + L".pkg";
}

bool UpdateController::WaitForCheckForTesting(DWORD ms) const {
  const ULONGLONG until = GetTickCount64() + ms;
  while (IsChecking()) {
    if (GetTickCount64() >= until) return false;
    Sleep(10);
  }
  return true;
}

bool UpdateController::NotifyForTesting(int id, int progress) { return Notify(id, progress); }

bool UpdateController::Notify(int id, int progress) {
  UpdateNotifyCallback callback;
  void* context;
  {
    // Both are copied under one lock, so a callback is never paired with the context of another
    // init.
    std::lock_guard<std::mutex> hold(lock_);
    callback = callback_;
    context = context_;
  }
  // Called without the lock, so the callback may use the controller.
  if (callback == nullptr) return false;
  callback(id, progress, context);
  return true;
}

bool UpdateController::Stopping() const {
  // A wait of 0 ms only tests the event, and being manual-reset it stays set for the other waits.
  return WaitForSingleObject(stop_event_, 0) == WAIT_OBJECT_0;
}

void UpdateController::Finish(Outcome outcome) {
  // Written together, so whoever sees checking_ false also finds the outcome of that check.
  std::lock_guard<std::mutex> hold(lock_);
  last_outcome_ = outcome;
  checking_ = false;
}

void UpdateController::Run(std::wstring url, std::wstring version_module) {
  Manifest manifest;
  Outcome outcome = FetchManifest(url, &manifest);
  if (outcome == kOutcomeNone) {
    unsigned ours[4] = {0, 0, 0, 0};
    unsigned theirs[4] = {0, 0, 0, 0};
    DWORD ms = 0, ls = 0, product_ms = 0, product_ls = 0;
    if (!version_module.empty() &&
        KVBASE::QnFileInfo::GetFileVersion(version_module, ms, ls, product_ms, product_ls)) {
      // Each DWORD packs two parts: an ms of 0x00020003 gives 2 and 3.
      ours[0] = HIWORD(ms);
      ours[1] = LOWORD(ms);
      ours[2] = HIWORD(ls);
      ours[3] = LOWORD(ls);
    }
    // The result needs no test, as FetchManifest has already parsed the same text.
    ParseVersion(manifest.version, theirs);
    if (!IsNewer(theirs, ours)) {
      KVLOG(Log::LEVEL_INFO, L"[update] the manifest's version " + VersionText(theirs) +
                                 L" is not newer than " + VersionText(ours) + L"; no update");
      outcome = kOutcomeNotNewer;
    } else {
      KVLOG(Log::LEVEL_INFO, L"[update] version " + VersionText(theirs) + L" is newer than " +
                                 VersionText(ours) + L"; downloading it");
      outcome = DownloadPackage(manifest);
    }
  }
  // Comes after the last notice, so a callback still sees IsChecking() true.
  Finish(outcome);
}

UpdateController::Outcome UpdateController::FetchManifest(const std::wstring& url,
                                                          Manifest* manifest) {
  IHttpReq* request = CreateHttpReq(false);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (request == nullptr || done == nullptr) {
    if (request) FreeHttpReq(request);
    if (done) CloseHandle(done);
    KVLOG(Log::LEVEL_ERROR, L"[update] no request for the manifest; no update");
    return kOutcomeUnreachable;
  }
  // Lives on this stack frame, so the request that points to it must be freed before the function
  // returns.
  struct Completion : IHttpReqCallback {
    HANDLE done;
    explicit Completion(HANDLE event) : done(event) {}
    void OnStateChanged() override { SetEvent(done); }
  } completion(done);
  request->SetCallback(&completion);
  request->SetTimeout(kManifestTimeoutMs);
  const std::string narrow = KVBASE::w2a(url, CP_UTF8);
  bool sent = request->Open("GET", narrow.c_str(), 1) != 0;
  if (sent) {
    request->SetHeader("Accept-Charset", "utf-8,gb2312");
    sent = request->Send(nullptr) != 0;
  }
  const bool answered = sent && WaitDoneOrStop(done, stop_event_);
  const int status = answered ? request->GetStatus() : 0;
  const std::string body = answered ? request->GetResponseBody() : std::string();
  // Cancels an exchange still in flight and waits for its callback.
  FreeHttpReq(request);
  CloseHandle(done);
  // Tested before the status, so that a stop isn't logged as an unreachable service.
  if (Stopping()) return kOutcomeStopped;
  if (!answered || status != 200) {
    KVLOG(Log::LEVEL_WARN, L"[update] no manifest from " + ForLog(url) + L" (HTTP status " +
                               std::to_wstring(status) + L"); no update");
    return kOutcomeUnreachable;
  }
  JSObject doc;
  // The size is tested first, so an oversized body is never parsed. This status is the one inside
  // the JSON, apart from the HTTP status above.
  if (body.size() > kMaxManifestBytes || !doc.jsonParse(body) || doc["status"].toInt() != 200) {
    KVLOG(Log::LEVEL_WARN, L"[update] the manifest is no JSON answer of status 200; no update");
    return kOutcomeBroken;
  }
  JSHandle data = doc["data"];
  manifest->version = data["version"].toString();
  manifest->url = data["url"].toString();
  manifest->md5 = data["md5"].toString();
  unsigned parts[4];
  // The type checks refuse a value that would merely convert to text, such as a version given as
  // the number 1.2.
  if (!data["version"].isString() || !ParseVersion(manifest->version, parts) ||
      !data["url"].isString() || !IsHttpUrl(manifest->url) || !data["md5"].isString() ||
      !IsMd5Text(manifest->md5)) {
    KVLOG(Log::LEVEL_WARN,
          L"[update] the manifest lacks a version, an http address or an MD5; no update");
    return kOutcomeBroken;
  }
  return kOutcomeNone;
}

UpdateController::Outcome UpdateController::DownloadPackage(const Manifest& manifest) {
  const std::wstring version = KVBASE::a2w(manifest.version, CP_UTF8);
  const std::wstring path = GetPackagePath(version);
  // Evaluated left to right: no notice goes out after a stop, and the found notice precedes the
  // first progress. A missing callback counts as a stop.
  if (Stopping() || !Notify(kNoticeFound, 0) || !Notify(kNoticeProgress, 0)) return kOutcomeStopped;
  Download download(this);
  IHttpFile* file = download.done() == nullptr
                        ? nullptr
                        : CreateHttpFileEx(manifest.url.c_str(), KVBASE::w2a(path, CP_UTF8).c_str(),
                                           &download, HTTPFILE_LANE_LARGE);
  // Stays in place when the download can't start or ends in an error; both then lead to the cancel
  // notice.
  Outcome outcome = kOutcomeDownloadFailed;
  if (file == nullptr) {
    KVLOG(Log::LEVEL_ERROR, L"[update] the package download could not start");
  } else {
    file->Start(0);
    const bool ended = WaitDoneOrStop(download.done(), stop_event_);
    // Stops a transfer in flight; no report runs once this returns.
    FreeHttpFile(file);
    if (!ended) {
      outcome = kOutcomeStopped;
    } else if (download.result() != HTTPFILE_OK) {
      KVLOG(Log::LEVEL_WARN,
            L"[update] the package download failed (" + std::to_wstring(download.result()) + L")");
    } else {
      const std::wstring digest = KVBASE::MD5File(path);
      // An empty digest counts as a mismatch, so a package that could not be hashed is not
      // announced either.
      if (!digest.empty() &&
          KVBASE::CompareNoCase(KVBASE::w2a(digest, CP_UTF8), manifest.md5) == 0) {
        KVLOG(Log::LEVEL_INFO, L"[update] package " + version + L" is stored and checked");
        outcome = kOutcomeReady;
      } else {
        DeleteFileW(path.c_str());
        KVLOG(Log::LEVEL_WARN,
              L"[update] the package's MD5 does not match the manifest; package deleted");
        outcome = kOutcomeBadMd5;
      }
    }
  }
  // A stop that came while the package was checked ends quietly too.
  if (Stopping()) outcome = kOutcomeStopped;
  if (outcome == kOutcomeReady) {
    Notify(kNoticeReady, 100);
  } else if (outcome != kOutcomeStopped) {
    // The hall showed its update window on the first progress notice.
    Notify(kNoticeCancelled, 0);
  }
  return outcome;
}
