#include "LoginUserInfo.h"

#include "KvString.h"

LoginUserInfo* LoginUserInfo::GetInstance() {
  // Never destroyed: readers on other threads may still ask while the
  // process ends.
  static LoginUserInfo* instance = new LoginUserInfo();
  return instance;
}

std::wstring LoginUserInfo::GetTzUid() {
  DM::DMAutoLock guard(&lock_);
  if (login_type_ == kGuest) return L"0";
  return tzuid_;
}

bool LoginUserInfo::IsLogined() {
  const std::wstring uid = GetTzUid();
  return !uid.empty() && uid != L"0";
}

int LoginUserInfo::GetLoginType() {
  DM::DMAutoLock guard(&lock_);
  return login_type_;
}

std::wstring LoginUserInfo::GetUserName() {
  DM::DMAutoLock guard(&lock_);
  if (login_type_ == kGuest) return L"guest";
  return user_name_;
}

std::wstring LoginUserInfo::GetNickName() { return GetUserName(); }

std::wstring LoginUserInfo::GetGuestGuid() {
  DM::DMAutoLock guard(&lock_);
  if (guest_guid_.empty()) guest_guid_ = KVBASE::GetGUID();
  return guest_guid_;
}

bool LoginUserInfo::IsFirstLogin() {
  DM::DMAutoLock guard(&lock_);
  return login_count_ == 1;
}

bool LoginUserInfo::IsNewRegistAccount() {
  DM::DMAutoLock guard(&lock_);
  return new_regist_account_;
}

std::wstring LoginUserInfo::GetCookieString() {
  DM::DMAutoLock guard(&lock_);
  return cookie_;
}

std::wstring LoginUserInfo::GetTzImId() {
  DM::DMAutoLock guard(&lock_);
  return tz_im_id_;
}

void LoginUserInfo::SetTzImIdForTesting(const std::wstring& im_id) {
  DM::DMAutoLock guard(&lock_);
  tz_im_id_ = im_id;
}

void LoginUserInfo::SetNewRegistAccountForTesting(bool is_new) {
  DM::DMAutoLock guard(&lock_);
  new_regist_account_ = is_new;
}

void LoginUserInfo::SetCookieStringForTesting(const std::wstring& cookie) {
  DM::DMAutoLock guard(&lock_);
  cookie_ = cookie;
}

void LoginUserInfo::SetLoginCountForTesting(int count) {
  DM::DMAutoLock guard(&lock_);
  login_count_ = count;
}

void LoginUserInfo::SetIdentityForTesting(int login_type, const std::wstring& user_name,
                                          const std::wstring& tzuid) {
  DM::DMAutoLock guard(&lock_);
  login_type_ = login_type;
  user_name_ = login_type == kGuest ? std::wstring() : user_name;
  tzuid_ = login_type == kGuest ? std::wstring() : tzuid;
  if (login_type == kGuest) {
    new_regist_account_ = false;
    cookie_.clear();
    tz_im_id_.clear();
  }
}
