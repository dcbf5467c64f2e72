#pragma once
#include <string>

#include "DataRoot.h"

namespace kvtest {

inline constexpr const wchar_t* kDataRootVar = KVBASE::kDataRootEnvVar;

// A fresh, empty temporary folder that the hall's path helpers resolve
// under while this object lives. The folder and everything in it is removed
// and the previous setting restored on destruction.
class TempDataRoot {
 public:
  TempDataRoot();
  ~TempDataRoot();
  TempDataRoot(const TempDataRoot&) = delete;
  TempDataRoot& operator=(const TempDataRoot&) = delete;

  // The folder, with a trailing backslash.
  const std::wstring& path() const { return path_; }
  // path() + relative, with forward slashes turned into backslashes.
  std::wstring Sub(const std::wstring& relative) const;

 private:
  std::wstring path_;
  std::wstring previous_;
  bool had_previous_ = false;
};

// A new empty temporary folder (trailing backslash); the caller removes it.
std::wstring MakeTempFolder(const wchar_t* prefix);
// Removes a folder tree; false when something stayed behind.
bool RemoveTree(const std::wstring& folder);
// Writes bytes to a file, creating its folders. False on failure.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
// Reads a whole file; empty when it can't be read.
std::string ReadFileBytes(const std::wstring& path);

}  // namespace kvtest
