#pragma once
#include <string>

#include "DMBase.h"
#include "KvExport.h"

// Typed access to the installation's settings file,
//   <data root>userconfig\commonconfig.ini
// shared by all accounts (window size and state, hot key, the guest id).
// The path is fixed when the object is made, so the file stays where it was
// when the hall started.
//
// Callable from any thread: each call opens the file anew.
class KV_EXPORT CommonConfigMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"CommonConfigMgr", 108)

 public:
  CommonConfigMgr();
  ~CommonConfigMgr() override;

  const std::wstring& GetConfigPath() const { return path_; }

  std::wstring ReadString(std::wstring section, std::wstring key, std::wstring default_value);
  bool WriteString(std::wstring section, std::wstring key, std::wstring value);
  int ReadInt32(std::wstring section, std::wstring key, int default_value);
  bool WriteInt32(std::wstring section, std::wstring key, int value);
  bool ReadBool(std::wstring section, std::wstring key, bool default_value);
  bool WriteBool(std::wstring section, std::wstring key, bool value);

 private:
  std::wstring path_;
};
