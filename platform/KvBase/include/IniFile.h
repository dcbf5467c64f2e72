#pragma once
// One INI file (sections in brackets, key=value lines), read and written
// through the system's profile functions (GetPrivateProfileStringW and
// WritePrivateProfileStringW).
//
// - A read of a missing file, section or key gives the caller's default; a
//   read never creates the file.
// - A write answers whether the value was stored. It fails, with a log line,
//   when the folder does not exist, and when a section holds "]" or a line
//   break, a key holds "=" or a line break or is empty, or a value holds a
//   line break: such text would corrupt the file or come back different.
// - A file that a write creates is UTF-16LE with a byte-order mark, so any
//   text survives; an existing file without one is converted the first time
//   a value would not survive the ANSI code page.
// - Values with leading or trailing blanks, or enclosed in a pair of quotes,
//   are written inside an extra pair of quotes (which the profile functions
//   strip on reading), so they read back exactly.
// - 64-bit numbers are stored as decimal digits, booleans as "1" and "0";
//   ReadBool also takes "true"/"false" and "yes"/"no", any case.
// - A relative path is taken against the current folder when the object is
//   constructed, never against the Windows folder.
//
// Callable from any thread. Writes from one process are serialised; writes
// from two processes to one file can lose one of them.
#include <string>

#include "KvBaseDef.h"

class KVBASE_API IniFile {
 public:
  explicit IniFile(const std::wstring& path);

  const std::wstring& GetPath() const { return path_; }

  std::wstring ReadString(const std::wstring& section, const std::wstring& key,
                          const std::wstring& default_value = std::wstring()) const;
  bool WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value);

  // Decimal text with an optional sign; text that is not a number in range
  // gives the default.
  int ReadInt32(const std::wstring& section, const std::wstring& key, int default_value = 0) const;
  bool WriteInt32(const std::wstring& section, const std::wstring& key, int value);
  long long ReadInt64(const std::wstring& section, const std::wstring& key, long long default_value = 0) const;
  bool WriteInt64(const std::wstring& section, const std::wstring& key, long long value);

  bool ReadBool(const std::wstring& section, const std::wstring& key, bool default_value = false) const;
  bool WriteBool(const std::wstring& section, const std::wstring& key, bool value);

 private:
  // The stored text, or false when the key (or the file) is missing.
  bool ReadRaw(const std::wstring& section, const std::wstring& key, std::wstring* value) const;

  std::wstring path_;
};
