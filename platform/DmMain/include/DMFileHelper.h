#pragma once
#include <windows.h>

#include <string>

#include "DmMainDef.h"

namespace DM {

// File helpers. Callable from any thread.

// The application folder (the folder of the running program), with a
// trailing backslash.
DM_EXPORT std::wstring GetRootDir();
// path made absolute: a relative path is taken against the application
// folder (".\\kvlog.cfg" is the file beside the program); "." and ".." are
// resolved. False when path is null or empty, or the result does not fit
// into size characters (with the terminating zero).
DM_EXPORT bool GetRootFullPath(LPCWSTR path, LPWSTR fullPath, int size);
// True when path names an existing file (not a folder).
DM_EXPORT bool CheckFileExistW(LPCWSTR path);
// The file's size in bytes; 0 when it is missing, unreadable or 4 GB or more.
DM_EXPORT DWORD GetFileSizeW(LPCWSTR path);
// Reads the whole file into buf. False when it cannot be read or is larger
// than size; readSize (may be null) receives the byte count.
DM_EXPORT bool GetFileBufW(LPCWSTR path, void* buf, DWORD size, DWORD* readSize = nullptr);
// Reads the whole file into out with one open. False (out empty) when it
// is missing, unreadable, empty or larger than maxSize bytes.
DM_EXPORT bool ReadWholeFileW(LPCWSTR path, std::string& out, DWORD maxSize);

}  // namespace DM
