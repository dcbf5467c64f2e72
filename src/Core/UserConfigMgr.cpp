/*
 * Reads and writes typed values in an ini file that belongs to the current user. Each accessor
 * hands a small lambda to one helper, which asks GetConfigPath for the file, opens it for that
 * single operation and runs the lambda on it. When no path can be built, no file is opened and the
 * helper answers its fallback: the caller's default for a read, false for a write.
 */
#include "UserConfigMgr.h"

#include "DMLogDispatch.h"
#include "IniFile.h"
#include "LoginUserInfo.h"
#include "QnPath.h"

namespace {

const size_t kMaxUidDigits = 20;  // the longest unsigned 64-bit number

// Runs op on the user's file, or answers fallback when there is none.
template <class Op, class Result>
Result WithUserFile(UserConfigMgr& mgr, Op op, Result fallback) {
  // The path is resolved once per operation, so the whole read or write stays on one file even if
  // the login changes meanwhile.
  std::wstring path = mgr.GetConfigPath();
  if (path.empty()) return fallback;
  IniFile ini(path);
  return op(ini);
}

}  // namespace

UserConfigMgr::UserConfigMgr() = default;
UserConfigMgr::~UserConfigMgr() = default;

void UserConfigMgr::Init() {}

bool UserConfigMgr::IsValidUserFolderName(const std::wstring& text) {
  // The limit bounds the number of digits, not the value: twenty nines pass although they exceed
  // the 64-bit range, which does no harm in a folder name.
  if (text.empty() || text.size() > kMaxUidDigits) return false;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

std::wstring UserConfigMgr::GetConfigPath() {
  const std::wstring uid = LoginUserInfo::GetInstance()->GetTzUid();
  // This check must stay ahead of the joins below, because uid becomes part of a path that is then
  // created on disk.
  if (!IsValidUserFolderName(uid)) {
    // The value itself is not logged: it comes from the login cookie.
    DMLOG(4, L"[userconfig] user id (%d characters) is not a plain number; user settings are not kept",
          static_cast<int>(uid.size()));
    return std::wstring();
  }
  std::wstring folder = KVBASE::QnPath::getTzGameAppDataPathEx(L"userconfig\\");
  if (folder.empty()) return std::wstring();
  folder += uid;
  folder += L"\\";
  // Reads come through here too, so merely reading a setting creates the folder of a new user.
  if (!KVBASE::QnDirectory::CheckDirectoryExist(folder)) {
    // A failure is logged by the helper; the write that follows fails too.
    KVBASE::QnDirectory::CreateAllDirectory(folder);
  }
  return folder + L"userconfig.ini";
}

std::wstring UserConfigMgr::ReadString(std::wstring section, std::wstring key,
                                       std::wstring default_value) {
  // The default goes in twice: to the ini read, and to the helper as its answer when there is no
  // path. Capturing by reference is enough because the helper runs the lambda before it returns.
  return WithUserFile(
      *this, [&](IniFile& ini) { return ini.ReadString(section, key, default_value); },
      default_value);
}

bool UserConfigMgr::WriteString(std::wstring section, std::wstring key, std::wstring value) {
  // The fallback's type is also the helper's return type, so false makes this a bool.
  return WithUserFile(
      *this, [&](IniFile& ini) { return ini.WriteString(section, key, value); }, false);
}

int UserConfigMgr::ReadInt32(std::wstring section, std::wstring key, int default_value) {
  return WithUserFile(
      *this, [&](IniFile& ini) { return ini.ReadInt32(section, key, default_value); },
      default_value);
}

bool UserConfigMgr::WriteInt32(std::wstring section, std::wstring key, int value) {
  return WithUserFile(
      *this, [&](IniFile& ini) { return ini.WriteInt32(section, key, value); }, false);
}

long long UserConfigMgr::ReadInt64(std::wstring section, std::wstring key,
                                   long long default_value) {
  return WithUserFile(
      *this, [&](IniFile& ini) { return ini.ReadInt64(section, key, default_value); },
      default_value);
}

bool UserConfigMgr::WriteInt64(std::wstring section, std::wstring key, long long value) {
  return WithUserFile(
      *this, [&](IniFile& ini) { return ini.WriteInt64(section, key, value); }, false);
}

bool UserConfigMgr::ReadBool(std::wstring section, std::wstring key, bool default_value) {
  return WithUserFile(
      *this, [&](IniFile& ini) { return ini.ReadBool(section, key, default_value); },
      default_value);
}

bool UserConfigMgr::WriteBool(std::wstring section, std::wstring key, bool value) {
  return WithUserFile(
      *this, [&](IniFile& ini) { return ini.WriteBool(section, key, value); }, false);
}
