#include <cstring>
#include <new>
#include <string>

#include "CSynchronousObject.h"
#include "DMLogDispatch.h"
#include "ITzVoiceInternal.h"
#include "TzDataProcessor.h"
#include "TzUserStore.h"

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

constexpr DWORD kUserListWaitMs = 2000;
constexpr DWORD kTicketWaitMs = 10000;

// A text into a fixed field: cut at the field's size, always terminated.
template <size_t N>
void CopyField(wchar_t (&field)[N], const std::wstring& text) {
  const size_t n = text.size() < N ? text.size() : N - 1;
  if (n > 0) std::memcpy(field, text.data(), n * sizeof(wchar_t));
  field[n] = L'\0';
}

// Either of two events within the limit: 0 the first, 1 the second, 2 the
// time ran out, 3 the wait failed.
int WaitEither(HANDLE first, HANDLE second, DWORD limitMs) {
  HANDLE both[2] = {first, second};
  const DWORD r = WaitForMultipleObjects(2, both, FALSE, limitMs);
  if (r == WAIT_OBJECT_0) return 0;
  if (r == WAIT_OBJECT_0 + 1) return 1;
  return r == WAIT_TIMEOUT ? 2 : 3;
}

// The link's entry: the use count says whether the processor's thread runs.
// One user-info exchange and one ticket request run at a time (they share
// the processor's events and the store), whichever thread asks.
class TzVoiceInternalImp : public ITzVoiceInternal {
 public:
  int Init() override {
    CAutoLock hold(lock_);
    if (count_ > 0) {
      ++count_;
      return kDone;
    }
    if (!TzDataProcessor::GetInstance()->Start()) {
      DMLOG(4, L"[tzvoice] the voice-client link did not start");
      return kWaitFailed;
    }
    count_ = 1;
    return kDone;
  }

  int Uninit() override {
    CAutoLock hold(lock_);
    if (count_ == 0) return kDone;
    if (--count_ == 0) {
      TzDataProcessor* processor = TzDataProcessor::GetInstance();
      processor->Close();
      // The window ends its loop at once; a thread that does not end is
      // left rather than blocking the caller (a later Init then fails).
      if (!processor->Stop(5000)) DMLOG(4, L"[tzvoice] the link's thread did not end");
    }
    return kDone;
  }

  int GetUserList(TzUserInfoList& list) override {
    if (!Started()) return kNotStarted;
    CAutoLock exchange(user_list_exchange_);
    TzDataProcessor* processor = TzDataProcessor::GetInstance();
    processor->RequestUserInfo();
    switch (WaitEither(processor->UserInfoDoneEvent(), processor->UserInfoFailedEvent(), kUserListWaitMs)) {
      case 0:
        break;
      case 1:
        return kNoClientWindow;
      case 2:
        DMLOG(3, L"[tzvoice] not every voice client answered within %lu ms", kUserListWaitMs);
        return kTimedOut;
      default:
        return kWaitFailed;
    }
    const std::vector<TzUserRecord> records = TzUserStore::GetInstance()->Records();
    list.Resize(static_cast<uint32_t>(records.size()));
    for (size_t i = 0; i < records.size(); ++i) {
      const TzUserRecord& r = records[i];
      TzUserInfo& info = list.Items()[i];
      CopyField(info.ImgPath, r.ImgPath);
      CopyField(info.Account, r.Account);
      CopyField(info.Nick, r.Nick);
      info.TzId = r.TzId;
      info.Uid = r.Uid;
      info.Ver = r.Ver;
      info.Wnd = r.Wnd;
    }
    return kDone;
  }

  int GetTicket(uint32_t uid, wchar_t* buffer, int size) override {
    if (!Started()) return kNotStarted;
    if (!buffer || size <= 0) return kBadBuffer;
    buffer[0] = L'\0';
    CAutoLock exchange(ticket_exchange_);
    TzDataProcessor* processor = TzDataProcessor::GetInstance();
    const TzUserTicketHandler::Result asked = processor->RequestTicket(uid);
    switch (WaitEither(processor->TicketDoneEvent(), processor->TicketFailedEvent(), kTicketWaitMs)) {
      case 0:
        break;
      case 1:
        return asked == TzUserTicketHandler::kNoAnswer ? kTimedOut : kNoSuchClient;
      case 2:
        return kTimedOut;
      default:
        return kWaitFailed;
    }
    const std::wstring ticket = TzUserStore::GetInstance()->GetTicket();
    if (ticket.size() >= static_cast<size_t>(size)) {
      // A cut ticket is no ticket: the caller gets none.
      DMLOG(3, L"[tzvoice] the ticket does not fit the caller's buffer of %d characters", size);
      return kBadBuffer;
    }
    std::memcpy(buffer, ticket.c_str(), (ticket.size() + 1) * sizeof(wchar_t));
    return kDone;
  }

 private:
  bool Started() {
    CAutoLock hold(lock_);
    return count_ > 0;
  }

  uint32_t count_ = 0;
  CCriticalSectionObj lock_;
  CCriticalSectionObj user_list_exchange_;
  CCriticalSectionObj ticket_exchange_;
};

// The instance record: a 4-byte named mapping holding the address of the
// process's object, so that every module carrying this code can find it.
// Its name holds only the process id, so any process of the session can
// make it first; an address found there is used only when it is this
// module's own object, as no other address can be trusted to be one.
const DWORD g_pid = GetCurrentProcessId();
CCriticalSectionObj g_instance_lock;
TzVoiceInternalImp g_own;
ITzVoiceInternal* g_instance = nullptr;
HANDLE g_mapping = nullptr;  // kept open while the module lives

std::wstring MappingName() {
  return L"{F7BF32DA-CD92-4783-A3A8-0C510E476B20}TzVoiceInternalInstance" + std::to_wstring(g_pid);
}

uint32_t FindPublishedTzVoiceInternal() {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, MappingName().c_str());
  if (!mapping) return 0;
  uint32_t address = 0;
  if (void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(address))) {
    std::memcpy(&address, view, sizeof(address));
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return address;
}

void PublishTzVoiceInternal(ITzVoiceInternal* object) {
  if (!g_mapping) {
    g_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(uint32_t),
                                   MappingName().c_str());
  }
  if (!g_mapping) {
    DMLOG(3, L"[tzvoice] the instance record could not be made (error %lu)", GetLastError());
    return;
  }
  void* view = MapViewOfFile(g_mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(uint32_t));
  if (!view) return;
  const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object));
  std::memcpy(view, &address, sizeof(address));
  UnmapViewOfFile(view);
}

struct MappingCloser {
  ~MappingCloser() {
    if (g_mapping) CloseHandle(g_mapping);
  }
} g_mapping_closer;

}  // namespace

ITzVoiceInternal* ITzVoiceInternal::GetInstance() {
  CAutoLock hold(g_instance_lock);
  if (g_instance) return g_instance;
  const uint32_t found = FindPublishedTzVoiceInternal();
  if (found != 0 && found == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&g_own))) {
    g_instance = &g_own;
    return g_instance;
  }
  if (found != 0) {
    DMLOG(3, L"[tzvoice] the published instance record names no object of this module; the module's own is used");
  }
  g_instance = &g_own;
  PublishTzVoiceInternal(g_instance);
  return g_instance;
}

void ITzVoiceInternal::ForgetInstanceForTesting() {
  CAutoLock hold(g_instance_lock);
  g_instance = nullptr;
}
