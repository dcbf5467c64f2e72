#pragma once
// Folders and files of the hall: where its data lives, the program's and the
// calling module's own folders, and small file-system tests.
//
// Every data folder resolves under one data root (KVBASE::GetDataRoot(),
// DataRoot.h), which the KV_DATA_ROOT environment variable moves:
//
//   <root>                         getTzGameAppDataPathEx
//   <root>config\                  getTzGameConfigPathEx
//   <root>res\                     getTzGameResPathEx
//   <root>gameplugin\              getTzGameGamePluginPathEx
//   <root>mcgame\<id>\<ver>\       getTzGameMCGamePath
//   <root>userdata\                getTzUserAppDataPathEx
//
// The "Ex" getters take a name relative to their folder: a file ("config.xml"),
// a sub-folder ("headIcon\\") or both ("layout\\config\\respreload.xml"). The
// name is checked before it is joined, so that no path handed out leaves its
// folder: a name that is absolute ("C:\\x", "\\x", "\\\\host\\x"), holds a
// ':' (drive, stream or device), a ".." step (or any step made only of dots
// and blanks, which Windows reads as one), a reserved device name ("con",
// "nul.txt", "com1"...), or one of < > " | ? * or a control character is
// refused: the bool form answers false with an empty path, the text form an
// empty text, and a log line names the refused text. Accepted names are
// normalised: "/" becomes "\\", doubled separators and "." steps go, and a
// trailing separator stays (it marks a folder).
//
// A getter makes sure the folder that holds the item it names exists (for
// "headIcon\\" that is the folder itself), so a path it gave can be written
// at once. A folder that can't be created (a file stands in its place, the
// root is read-only) is logged and the bool form answers false; the path is
// still given, so that the caller can name it, and the text form gives it
// too (it has no way to answer a failure: callers that care use the bool
// form).
//
// All functions are callable from any thread and keep no state.
#include <windows.h>

#include <string>

#include "KvBaseDef.h"

namespace KVBASE {
namespace QnPath {

// The data root itself, joined with name.
KVBASE_API bool getTzGameAppDataPathEx(std::wstring& path, const wchar_t* name);
KVBASE_API std::wstring getTzGameAppDataPathEx(const wchar_t* name = nullptr);
// <root>config\: configuration files that may replace built-in copies.
KVBASE_API bool getTzGameConfigPathEx(std::wstring& path, const wchar_t* name);
KVBASE_API std::wstring getTzGameConfigPathEx(const wchar_t* name = nullptr);
// <root>res\: resources on disk.
KVBASE_API bool getTzGameResPathEx(std::wstring& path, const wchar_t* name);
KVBASE_API std::wstring getTzGameResPathEx(const wchar_t* name = nullptr);
// <root>gameplugin\: downloaded browser plug-in installers.
KVBASE_API bool getTzGameGamePluginPathEx(std::wstring& path, const wchar_t* name);
KVBASE_API std::wstring getTzGameGamePluginPathEx(const wchar_t* name = nullptr);
// <root>userdata\: the user's application-data folder, in which the hall
// keeps its own "tzgame5\\..." items (the remembered users, the Flash
// control).
KVBASE_API bool getTzUserAppDataPathEx(std::wstring& path, const wchar_t* name);
KVBASE_API std::wstring getTzUserAppDataPathEx(const wchar_t* name = nullptr);

// The install folder of a micro-client game, <root>mcgame\<id>\<ver>\ with a
// trailing backslash. Each of id and ver must be one non-empty folder name
// (the rules above, and no separator); otherwise false and an empty path.
KVBASE_API bool getTzGameMCGamePath(std::wstring& path, const wchar_t* game_id,
                                    const wchar_t* version);
KVBASE_API std::wstring getTzGameMCGamePath(const wchar_t* game_id, const wchar_t* version);

// The folder of the module that calls (the DLL or program whose code makes
// the call), with a trailing backslash, joined with name. The folder is not
// created.
KVBASE_API bool getCurrentModuleDirEx(std::wstring& path, const wchar_t* name);
KVBASE_API std::wstring getCurrentModuleDirEx(const wchar_t* name = nullptr);

// The full path of the running program's file (TzGame.exe in the hall).
KVBASE_API bool getAppPath(std::wstring& path);
KVBASE_API std::wstring getAppPath();

// The library's folder form, in place: "/" becomes "\\", runs of separators
// become one (a leading "\\\\" of a network or "\\\\?\\" path stays), and the
// text ends with one backslash. An empty text stays empty.
KVBASE_API std::wstring& pathFormat(std::wstring& path);
KVBASE_API std::wstring pathFormat(const wchar_t* path);

// std::wstring forms of the above.
inline bool getTzGameAppDataPathEx(std::wstring& path, const std::wstring& name) {
  return getTzGameAppDataPathEx(path, name.c_str());
}
inline std::wstring getTzGameAppDataPathEx(const std::wstring& name) {
  return getTzGameAppDataPathEx(name.c_str());
}
inline bool getTzGameConfigPathEx(std::wstring& path, const std::wstring& name) {
  return getTzGameConfigPathEx(path, name.c_str());
}
inline std::wstring getTzGameConfigPathEx(const std::wstring& name) {
  return getTzGameConfigPathEx(name.c_str());
}
inline bool getTzGameResPathEx(std::wstring& path, const std::wstring& name) {
  return getTzGameResPathEx(path, name.c_str());
}
inline std::wstring getTzGameResPathEx(const std::wstring& name) {
  return getTzGameResPathEx(name.c_str());
}
inline bool getTzGameGamePluginPathEx(std::wstring& path, const std::wstring& name) {
  return getTzGameGamePluginPathEx(path, name.c_str());
}
inline std::wstring getTzGameGamePluginPathEx(const std::wstring& name) {
  return getTzGameGamePluginPathEx(name.c_str());
}
inline bool getTzUserAppDataPathEx(std::wstring& path, const std::wstring& name) {
  return getTzUserAppDataPathEx(path, name.c_str());
}
inline std::wstring getTzUserAppDataPathEx(const std::wstring& name) {
  return getTzUserAppDataPathEx(name.c_str());
}
inline bool getTzGameMCGamePath(std::wstring& path, const std::wstring& game_id,
                                const std::wstring& version) {
  return getTzGameMCGamePath(path, game_id.c_str(), version.c_str());
}
inline std::wstring getTzGameMCGamePath(const std::wstring& game_id, const std::wstring& version) {
  return getTzGameMCGamePath(game_id.c_str(), version.c_str());
}
inline std::wstring pathFormat(const std::wstring& path) { return pathFormat(path.c_str()); }

}  // namespace QnPath

namespace QnDirectory {
// True when path names an existing folder (a trailing separator is allowed).
KVBASE_API bool CheckDirectoryExist(const wchar_t* path);
// Creates the folder and every missing parent. True when the folder exists
// afterwards; false (with a log line) when a step can't be made, for example
// because a file stands where a folder should be.
KVBASE_API bool CreateAllDirectory(const wchar_t* path);
inline bool CheckDirectoryExist(const std::wstring& path) { return CheckDirectoryExist(path.c_str()); }
inline bool CreateAllDirectory(const std::wstring& path) { return CreateAllDirectory(path.c_str()); }
}  // namespace QnDirectory

namespace QnFile {
// True when path names an existing file (not a folder).
KVBASE_API bool IsFileExist(const wchar_t* path);
inline bool IsFileExist(const std::wstring& path) { return IsFileExist(path.c_str()); }
}  // namespace QnFile

namespace QnFileInfo {
// The version words of a file's version resource: file_ms and file_ls are
// the file version (major << 16 | minor, build << 16 | revision),
// product_ms and product_ls the product version. False, with all four set
// to 0, when the file is missing or carries no version resource.
KVBASE_API bool GetFileVersion(const wchar_t* path, DWORD& file_ms, DWORD& file_ls,
                               DWORD& product_ms, DWORD& product_ls);
inline bool GetFileVersion(const std::wstring& path, DWORD& file_ms, DWORD& file_ls,
                           DWORD& product_ms, DWORD& product_ls) {
  return GetFileVersion(path.c_str(), file_ms, file_ls, product_ms, product_ls);
}
}  // namespace QnFileInfo

}  // namespace KVBASE
