/*
 * Holds the login type, the cookie fields and the counters of the current login behind lock_, and
 * derives the user id, the names and the cookie text from them on request. Nothing derived is
 * stored, so a change of type or fields shows at the next getter call. Methods whose names end in
 * "Locked" expect the caller to hold lock_; the others take it themselves or go through one that
 * does. The handler of "GSEVT_USERINFOUPDATED" feeds later nick and number changes into the same
 * fields.
 */
#include "LoginUserInfo.h"

#include "CArray.h"
#include "DMLogDispatch.h"
#include "DumpReport.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvTabMgr.h"
#include "KvUtils.h"
#include "TzAccountLoginer.h"
#include "UserInfoMgr.h"

namespace {

const wchar_t kTzUid[] = L"tzuid";
const wchar_t kUserName[] = L"username";
const wchar_t kTzNickName[] = L"tznickname";
const wchar_t kQQNickName[] = L"newqq_nickname";
const wchar_t kTzImId[] = L"tzimid";
const wchar_t kVersionKey[] = L"tzgVer";

}  // namespace

LoginUserInfo* LoginUserInfo::GetInstance() {
  static LoginUserInfo* instance = new LoginUserInfo();
  return instance;
}

LoginUserInfo::LoginUserInfo() {
  // The fields are filled before the event is connected, so a handler call finds a complete
  // identity. No lock is needed yet, because no other thread can have the pointer during
  // construction.
  ResetCookieFieldsLocked();
  // For the life of the process: the identity is never destroyed.
  EventGlobal::connectEvent("GSEVT_USERINFOUPDATED", this,
                            &LoginUserInfo::OnReceiveTzNickAndSoOn);
}

int LoginUserInfo::GetLoginType() {
  DM::DMAutoLock guard(&lock_);
  return login_type_;
}

void LoginUserInfo::SetLoginType(int type) {
  DM::DMAutoLock guard(&lock_);
  login_type_ = type;
}

bool LoginUserInfo::IsNewRegistAccount() {
  DM::DMAutoLock guard(&lock_);
  return new_regist_account_;
}

void LoginUserInfo::SetNewRegistAccount(bool is_new) {
  DM::DMAutoLock guard(&lock_);
  new_regist_account_ = is_new;
}

void LoginUserInfo::IncLoginCount() {
  DM::DMAutoLock guard(&lock_);
  ++login_count_;
}

bool LoginUserInfo::IsFirstLogin() {
  DM::DMAutoLock guard(&lock_);
  return login_count_ == 1;
}

std::wstring LoginUserInfo::GetAccessToken() {
  DM::DMAutoLock guard(&lock_);
  return access_token_;
}

void LoginUserInfo::SetAccessToken(const std::wstring& token) {
  DM::DMAutoLock guard(&lock_);
  access_token_ = token;
}

// Looks up with find, not operator[], so that asking for an absent key doesn't add an empty field
// to the cookie text.
std::wstring LoginUserInfo::FieldLocked(const wchar_t* key) const {
  auto it = cookie_fields_.find(key);
  return it == cookie_fields_.end() ? std::wstring() : it->second;
}

std::wstring LoginUserInfo::GetCookieField(const std::wstring& key, bool decode) {
  DM::DMAutoLock guard(&lock_);
  const std::wstring value = FieldLocked(key.c_str());
  return decode ? KVBASE::URLDecode(value) : value;
}

void LoginUserInfo::SetCookieField(const std::wstring& key, const std::wstring& value) {
  DM::DMAutoLock guard(&lock_);
  cookie_fields_[key] = value;
}

std::wstring LoginUserInfo::GetCookieString() {
  DM::DMAutoLock guard(&lock_);
  return KVBASE::GetCookieString(cookie_fields_);
}

void LoginUserInfo::SetCookieString(const std::wstring& text) {
  DM::DMAutoLock guard(&lock_);
  // The default goes in before the pairs, so a "tzgVer" in text wins and a text without one keeps
  // the default. For example, "tzuid=12; username=a%20b" leaves three fields, and GetUserName then
  // gives "a b" for a type other than guest.
  ResetCookieFieldsLocked();
  ParseKeyValuePairs(text, cookie_fields_);
}

void LoginUserInfo::ResetCookieFieldsLocked() {
  cookie_fields_.clear();
  cookie_fields_[kVersionKey] = kDefaultVersion;
}

void LoginUserInfo::ResetCookieFields() {
  DM::DMAutoLock guard(&lock_);
  ResetCookieFieldsLocked();
}

void LoginUserInfo::Reset() {
  DM::DMAutoLock guard(&lock_);
  login_type_ = kGuest;
  new_regist_account_ = false;
  ResetCookieFieldsLocked();
}

std::wstring LoginUserInfo::GetTzUid() {
  DM::DMAutoLock guard(&lock_);
  // The type outranks the cookie: a "tzuid" field stays hidden behind "0" until SetLoginType
  // leaves guest.
  if (login_type_ == kGuest) return L"0";
  return FieldLocked(kTzUid);
}

bool LoginUserInfo::IsLogined() {
  const std::wstring uid = GetTzUid();
  return !uid.empty() && uid != L"0";
}

std::wstring LoginUserInfo::UserNameLocked() const {
  if (login_type_ == kGuest) return L"guest";
  return KVBASE::URLDecode(FieldLocked(kUserName));
}

std::wstring LoginUserInfo::GetUserName() {
  DM::DMAutoLock guard(&lock_);
  return UserNameLocked();
}

std::wstring LoginUserInfo::GetNickName() {
  DM::DMAutoLock guard(&lock_);
  std::wstring nick;
  if (login_type_ == kTzAccount) {
    nick = KVBASE::URLDecode(FieldLocked(kTzNickName));
  } else if (login_type_ == kQQAccount) {
    nick = KVBASE::URLDecode(FieldLocked(kQQNickName));
  }
  // UserNameLocked serves here because lock_ is already held. It also covers the guest, whose nick
  // stays empty above and comes out as "guest".
  return nick.empty() ? UserNameLocked() : nick;
}

std::wstring LoginUserInfo::GetTzImId() {
  DM::DMAutoLock guard(&lock_);
  return FieldLocked(kTzImId);
}

void LoginUserInfo::SetNickName(const std::wstring& nick) {
  SetCookieField(kTzNickName, KVBASE::URLEncode(nick));
}

void LoginUserInfo::SetTzImId(const std::wstring& number) { SetCookieField(kTzImId, number); }

std::wstring LoginUserInfo::GetGuestGuid() { return TzAccountLoginer::GetInstance()->GetGuestGuid(); }

bool LoginUserInfo::OnReceiveTzNickAndSoOn(EventSender* sender, Bundle& data) {
  (void)sender;
  const std::wstring uid = data.getStringW(kTzUid);
  // The event may concern another user, whose data must not overwrite this identity. Ignored
  // events return true as well.
  if (uid != GetTzUid()) return true;
  KvMainImpl* impl = KvMain::CurrentImpl();
  UserInfoMgr* users = impl ? impl->m_pUserInfoMgr.get() : nullptr;
  // Without a main object or its user manager there is no source for the values, so the stored
  // ones stay.
  if (users == nullptr) return true;
  SetNickName(users->GetNickName(uid));
  const std::wstring number = users->GetTzNo(uid);
  SetTzImId(number);
  if (impl->m_pDumpReport) impl->m_pDumpReport->SetProperty(kTzImId, number);
  DMLOG(2, L"[login] tzimid: %s", TextForLog(number).c_str());
  if (impl->m_pTabMgr) {
    // The array holds a pointer into number, so number must stay alive and unchanged until
    // UpdateHomeParams returns.
    DM::CArray<const wchar_t*> values;
    values.Add(number.c_str());
    impl->m_pTabMgr->UpdateHomeParams(L"userimid", values);
  }
  return true;
}

void LoginUserInfo::SetIdentityForTesting(int login_type, const std::wstring& user_name,
                                          const std::wstring& tzuid) {
  DM::DMAutoLock guard(&lock_);
  if (login_type == kGuest) {
    // Reset takes lock_ again on the same thread, so this relies on DMLock being re-entrant.
    Reset();
    return;
  }
  login_type_ = login_type;
  ResetCookieFieldsLocked();
  // Encoded because UserNameLocked decodes on reading; the id below is read as stored.
  cookie_fields_[kUserName] = KVBASE::URLEncode(user_name);
  cookie_fields_[kTzUid] = tzuid;
}

void LoginUserInfo::SetLoginCountForTesting(int count) {
  DM::DMAutoLock guard(&lock_);
  login_count_ = count;
}

void LoginUserInfo::SetNewRegistAccountForTesting(bool is_new) { SetNewRegistAccount(is_new); }

void LoginUserInfo::SetTzImIdForTesting(const std::wstring& im_id) { SetTzImId(im_id); }

void LoginUserInfo::SetCookieStringForTesting(const std::wstring& cookie) {
  DM::DMAutoLock guard(&lock_);
  // Both values are copied out first, since SetCookieString clears every field.
  const std::wstring uid = FieldLocked(kTzUid);
  const std::wstring user = FieldLocked(kUserName);
  SetCookieString(cookie);
  // emplace leaves an existing key alone. With an earlier "tzuid" of 7, the text "a=1" keeps 7,
  // while "tzuid=9" gives 9.
  if (!uid.empty()) cookie_fields_.emplace(kTzUid, uid);
  if (!user.empty()) cookie_fields_.emplace(kUserName, user);
}
