#pragma once
// Looking into folders and texts from a test: the names a folder holds and
// a substring test. Written against Win32 and the standard library alone,
// so a test of the base library does not check it with itself.
#include <windows.h>

#include <string>
#include <vector>

namespace kvtest {

enum class Entries { kFiles, kFolders, kAll };

// The names (no folder) matching a FindFirstFile pattern such as
// L"C:\\x\\*.log", in the order the system gives them; "." and ".." are
// never among them. Empty when nothing matches.
inline std::vector<std::wstring> FindNames(const std::wstring& pattern,
                                           Entries which = Entries::kAll) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(pattern.c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    const bool folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((which == Entries::kFiles && folder) || (which == Entries::kFolders && !folder)) continue;
    names.push_back(name);
  } while (FindNextFileW(find, &fd));
  FindClose(find);
  return names;
}

inline bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

}  // namespace kvtest
