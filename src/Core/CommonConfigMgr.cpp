/*
 * Each call wraps path_ in a temporary IniFile and forwards to it, so nothing is cached between
 * calls. An empty path_ switches the whole object off: reads return the caller's default and
 * writes return false.
 */
#include "CommonConfigMgr.h"

#include "IniFile.h"
#include "QnPath.h"

// The file name is appended without a separator, so the folder has to come back with the trailing
// backslash it was asked for with.
CommonConfigMgr::CommonConfigMgr() {
  // The helper makes sure the folder exists (and logs when it can't).
  std::wstring folder = KVBASE::QnPath::getTzGameAppDataPathEx(L"userconfig\\");
  // Without a data folder a bare file name would land in the current folder.
  if (!folder.empty()) path_ = folder + L"commonconfig.ini";
}

CommonConfigMgr::~CommonConfigMgr() = default;

std::wstring CommonConfigMgr::ReadString(std::wstring section, std::wstring key,
                                         std::wstring default_value) {
  if (path_.empty()) return default_value;
  return IniFile(path_).ReadString(section, key, default_value);
}

bool CommonConfigMgr::WriteString(std::wstring section, std::wstring key, std::wstring value) {
  // The && stops before an IniFile is made on an empty path; false therefore means no path or a
  // failed write.
  return !path_.empty() && IniFile(path_).WriteString(section, key, value);
}

int CommonConfigMgr::ReadInt32(std::wstring section, std::wstring key, int default_value) {
  if (path_.empty()) return default_value;
  return IniFile(path_).ReadInt32(section, key, default_value);
}

bool CommonConfigMgr::WriteInt32(std::wstring section, std::wstring key, int value) {
  return !path_.empty() && IniFile(path_).WriteInt32(section, key, value);
}

bool CommonConfigMgr::ReadBool(std::wstring section, std::wstring key, bool default_value) {
  if (path_.empty()) return default_value;
  return IniFile(path_).ReadBool(section, key, default_value);
}

bool CommonConfigMgr::WriteBool(std::wstring section, std::wstring key, bool value) {
  return !path_.empty() && IniFile(path_).WriteBool(section, key, value);
}
