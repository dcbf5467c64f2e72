/*
 * Keeps the finished client records and the current ticket behind one lock; each read hands out a
 * copy, so a result stays valid when another thread clears the store.
 */
#include "TzUserStore.h"

TzUserStore* TzUserStore::GetInstance() {
  static TzUserStore store;
  return &store;
}

void TzUserStore::Clear() {
  CAutoLock hold(lock_);
  records_.clear();
}

void TzUserStore::Append(const TzUserRecord& record) {
  CAutoLock hold(lock_);
  records_.push_back(record);
}

std::vector<TzUserRecord> TzUserStore::Records() const {
  CAutoLock hold(lock_);
  return records_;
}

TzUserRecord TzUserStore::FindByUid(uint32_t uid) const {
  CAutoLock hold(lock_);
  for (const TzUserRecord& r : records_) {
    // A Uid of 0x100000005 keeps 5 after the mask, so it is found by uid 5.
    if (static_cast<uint32_t>(r.Uid & 0xFFFFFFFFu) == uid) return r;
  }
  return TzUserRecord();
}

TzUserRecord TzUserStore::FindByAccount(const std::wstring& account) const {
  CAutoLock hold(lock_);
  for (const TzUserRecord& r : records_) {
    if (r.Account == account) return r;
  }
  return TzUserRecord();
}

void TzUserStore::SetTicket(const std::wstring& ticket) {
  CAutoLock hold(lock_);
  ticket_ = ticket;
}

std::wstring TzUserStore::GetTicket() const {
  CAutoLock hold(lock_);
  return ticket_;
}
