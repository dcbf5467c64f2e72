#include "HttpFile.h"

#include "DMLogDispatch.h"
#include "KvString.h"
#include "Log.h"

namespace {

std::wstring ForLog(const std::string& text) {
  return KVBASE::a2w(Log::MaskSecrets(text), KVBASE::kCodePageUtf8);
}

}  // namespace

void HttpFile::IHttpFileCallbackImpl::OnCompleted(int result) {
  // Read before the call: the owner may delete the wrapper inside it.
  HttpFile* self = wrapper;
  Callback* target = owner;
  if (self == nullptr || target == nullptr) return;
  // This runs on a thread of the base library: nothing may be thrown into it.
  try {
    target->OnCompleted(*self, result);
  } catch (...) {
    DMLOG(4, L"[httpfile] the owner's completion ended with an exception");
  }
}

void HttpFile::IHttpFileCallbackImpl::OnProgress(const int* words) {
  HttpFile* self = wrapper;
  if (self == nullptr) return;
  if (words != nullptr) {
    std::lock_guard<std::mutex> hold(self->progress_lock_);
    for (int i = 0; i < kProgressWords; ++i) self->progress_[static_cast<size_t>(i)] = words[i];
  }
  Callback* target = owner;
  if (target == nullptr) return;
  try {
    target->OnProgress(*self, self->url_.c_str());
  } catch (...) {
    DMLOG(4, L"[httpfile] the owner's progress handler ended with an exception");
  }
}

HttpFile::HttpFile(const char* url, const char* path, Callback* owner, int tag) {
  adapter_.wrapper = this;
  adapter_.owner = owner;
  if (url == nullptr || *url == '\0' || path == nullptr || *path == '\0') {
    DMLOG(3, L"[httpfile] nothing to download: the address or the local path is empty");
    return;
  }
  url_ = url;
  path_ = path;
  tag_ = tag;
  DMLOG(2, L"[httpfile] %s", ForLog(url_).c_str());
  download_ = CreateHttpFile(url_.c_str(), path_.c_str(), &adapter_);
  if (download_ == nullptr) {
    DMLOG(4, L"[httpfile] the download of %s could not be started", ForLog(url_).c_str());
    return;
  }
  // The service holds reports until now, so none can reach the owner before
  // the download object is stored above.
  if (download_->Start(0) == 0) {
    DMLOG(4, L"[httpfile] the download service refused to start %s", ForLog(url_).c_str());
  }
}

HttpFile::~HttpFile() {
  // Stops an unfinished transfer and waits for a report running on another
  // thread, so the adapter stays valid for as long as it is used.
  if (download_ != nullptr) FreeHttpFile(download_);
  download_ = nullptr;
}

HttpFile::ProgressWords HttpFile::GetLastProgress() const {
  std::lock_guard<std::mutex> hold(progress_lock_);
  return progress_;
}
