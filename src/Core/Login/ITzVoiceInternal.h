#pragma once
// The per-process entry to the link with the voice-chat clients running on
// this desktop: it lists their accounts and fetches a login ticket for one of
// them. Every module of the process that carries this code shares one object.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "KvExport.h"

// One running client, handed across modules as a fixed-width record. Texts
// are zero-terminated and cut at their field's size.
struct TzUserInfo {
  wchar_t ImgPath[1024];
  wchar_t Account[256];
  wchar_t Nick[256];
  uint64_t TzId;
  uint64_t Uid;
  int32_t Ver;
  HWND Wnd;
};
static_assert(offsetof(TzUserInfo, Account) == 2048, "record layout");
static_assert(offsetof(TzUserInfo, Nick) == 2560, "record layout");
static_assert(offsetof(TzUserInfo, TzId) == 3072, "record layout");
static_assert(offsetof(TzUserInfo, Uid) == 3080, "record layout");
static_assert(offsetof(TzUserInfo, Ver) == 3088, "record layout");
static_assert(offsetof(TzUserInfo, Wnd) == 3092, "record layout");

// A list of records that owns its array (one zero-filled array; copies copy
// it; Clear releases it).
class KV_EXPORT TzUserInfoList {
 public:
  TzUserInfoList() = default;
  ~TzUserInfoList();
  TzUserInfoList(const TzUserInfoList& other);
  TzUserInfoList& operator=(const TzUserInfoList& other);

  // Replaces the contents by `count` zeroed records.
  void Resize(uint32_t count);
  void Clear();
  uint32_t Count() const { return count_; }
  TzUserInfo* Items() { return items_; }
  const TzUserInfo* Items() const { return items_; }

 private:
  uint32_t count_ = 0;
  TzUserInfo* items_ = nullptr;
};

class KV_EXPORT ITzVoiceInternal {
 public:
  // Result codes of the operations below.
  enum : int {
    kDone = 0,
    kNoSuchClient = 2,
    kWaitFailed = 4,
    kBadBuffer = 5,
    kTimedOut = 6,
    kNoClientWindow = 18,
    kNotStarted = 19,
  };

  // The process's object, found or made on first use.
  static ITzVoiceInternal* GetInstance();
  // Tests: the next GetInstance looks the instance record up again.
  static void ForgetInstanceForTesting();

  virtual ~ITzVoiceInternal() {}
  // 0 started or already started, 4 the link's thread did not start.
  virtual int Init() = 0;
  virtual int Uninit() = 0;
  // 0 with every client that answered, 18 no client, 6 not all answered in
  // 2,000 ms, 4 the wait failed, 19 not started. The list is left as it
  // was except on success.
  virtual int GetUserList(TzUserInfoList& list) = 0;
  // The ticket of the client with this uid in the last list: 0 done, 2 no
  // such client, 5 no buffer (or one too small for the ticket: a cut ticket
  // is none), 6 no answer in 10,000 ms, 4 the wait failed, 19 not started.
  virtual int GetTicket(uint32_t uid, wchar_t* buffer, int size) = 0;
};
