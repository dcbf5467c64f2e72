#pragma once
#include <string>

#include "DMBase.h"
#include "KvExport.h"

// Typed access to the logged-in user's settings file,
//   <data root>userconfig\<tzuid>\userconfig.ini
// where tzuid is the login identity's user id ("0" for a guest and before
// any login). The path follows the login identity on every call, so a user
// switch moves all later accesses to the new user's file; nothing is cached.
//
// The tzuid comes from a cookie field, so it is used as a folder name only
// when it is a plain decimal number (1 to 20 digits). Anything else (a
// separator, "..", a drive, an empty text) is refused with a log line: the
// settings then go to no file at all (reads give their defaults, writes
// answer false).
//
// Callable from any thread: each call opens the file anew and shares no
// object with other calls.
class KV_EXPORT UserConfigMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"UserConfigMgr", 107)

 public:
  UserConfigMgr();
  ~UserConfigMgr() override;

  // Nothing to set up; called when the managers start.
  void Init();

  // The current user's file, its folder created when missing; empty when
  // the user id can't name a folder.
  std::wstring GetConfigPath();

  std::wstring ReadString(std::wstring section, std::wstring key, std::wstring default_value);
  bool WriteString(std::wstring section, std::wstring key, std::wstring value);
  int ReadInt32(std::wstring section, std::wstring key, int default_value);
  bool WriteInt32(std::wstring section, std::wstring key, int value);
  long long ReadInt64(std::wstring section, std::wstring key, long long default_value);
  bool WriteInt64(std::wstring section, std::wstring key, long long value);
  bool ReadBool(std::wstring section, std::wstring key, bool default_value);
  bool WriteBool(std::wstring section, std::wstring key, bool value);

  // Whether text may name a user's settings folder: 1 to 20 ASCII digits.
  static bool IsValidUserFolderName(const std::wstring& text);
};
