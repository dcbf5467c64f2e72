#pragma once
// What the voice-chat clients reported in the last user-info exchange, and
// the last ticket one of them handed out. One object per process.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CSynchronousObject.h"
#include "KvExport.h"

// One client while its replies are collected, and once it is complete.
struct TzUserRecord {
  std::wstring ImgPath;
  std::wstring Account;
  std::wstring Nick;
  uint64_t TzId = 0;
  uint64_t Uid = 0;
  int32_t Ver = 0;
  HWND Wnd = nullptr;
};

class KV_EXPORT TzUserStore {
 public:
  static TzUserStore* GetInstance();

  void Clear();
  void Append(const TzUserRecord& record);
  // The completed records, in the order in which they completed.
  std::vector<TzUserRecord> Records() const;
  // A copy of the first record of that uid / account; an empty record when none.
  // Callers of the ticket exchange know a uid by its low 32 bits only, so a
  // record matches when its uid's low 32 bits are that uid: a user whose id
  // is above 32 bits is still found.
  TzUserRecord FindByUid(uint32_t uid) const;
  TzUserRecord FindByAccount(const std::wstring& account) const;

  void SetTicket(const std::wstring& ticket);
  std::wstring GetTicket() const;

 private:
  TzUserStore() = default;
  TzUserStore(const TzUserStore&) = delete;
  TzUserStore& operator=(const TzUserStore&) = delete;

  mutable CCriticalSectionObj lock_;
  std::vector<TzUserRecord> records_;
  std::wstring ticket_;
};
