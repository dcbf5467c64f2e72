#include <cstring>
#include <new>

#include "DMLogDispatch.h"
#include "ITzVoiceInternal.h"

TzUserInfoList::~TzUserInfoList() { Clear(); }

TzUserInfoList::TzUserInfoList(const TzUserInfoList& other) { *this = other; }

TzUserInfoList& TzUserInfoList::operator=(const TzUserInfoList& other) {
  if (this == &other) return *this;
  Resize(other.count_);
  if (count_ > 0) std::memcpy(items_, other.items_, sizeof(TzUserInfo) * count_);
  return *this;
}

void TzUserInfoList::Resize(uint32_t count) {
  Clear();
  if (count == 0) return;
  items_ = new TzUserInfo[count]();
  count_ = count;
}

void TzUserInfoList::Clear() {
  delete[] items_;
  items_ = nullptr;
  count_ = 0;
}

namespace {

// Not built yet: the window link with the voice-chat clients. Until it is,
// the link never starts and every request answers "not started".
class TzVoiceInternalImp : public ITzVoiceInternal {
 public:
  int Init() override {
    DMLOG(2, L"[tzvoice] the voice-client link is not available yet");
    return kWaitFailed;
  }
  int Uninit() override { return kDone; }
  int GetUserList(TzUserInfoList&) override { return kNotStarted; }
  int GetTicket(uint32_t, wchar_t*, int) override { return kNotStarted; }
};

}  // namespace

ITzVoiceInternal* ITzVoiceInternal::GetInstance() {
  static TzVoiceInternalImp instance;
  return &instance;
}
