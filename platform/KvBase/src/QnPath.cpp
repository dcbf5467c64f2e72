#include "QnPath.h"

#include <windows.h>

#include <vector>

#include "DataRoot.h"
#include "Log.h"
#include "ModuleFile.h"
#include "SysText.h"

namespace KVBASE {
namespace {

// Longest relative name a getter takes; far beyond any name the hall uses,
// and short enough that the joined path stays a sane length.
constexpr size_t kMaxNameLength = 1024;

bool IsReservedDeviceName(const std::wstring& component) {
  // Windows maps these names to devices whatever the extension, and ignores
  // trailing blanks before it ("nul .txt" is still the device).
  std::wstring base = component.substr(0, component.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  base = systext::Lower(base);
  static const wchar_t* const kNames[] = {L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$"};
  for (const wchar_t* n : kNames) {
    if (base == n) return true;
  }
  if (base.size() == 4 && (base.compare(0, 3, L"com") == 0 || base.compare(0, 3, L"lpt") == 0) &&
      base[3] >= L'0' && base[3] <= L'9')
    return true;
  return false;
}

void LogRefused(const wchar_t* what, const std::wstring& text, const wchar_t* why) {
  KVLOG(Log::LEVEL_WARN, std::wstring(L"[path] refused ") + what + L" \"" + text + L"\": " + why);
}

// Checks and normalises a name relative to a folder (see QnPath.h). out is
// empty for an empty name.
bool NormaliseRelativeName(const wchar_t* name, std::wstring& out) {
  out.clear();
  if (name == nullptr || *name == L'\0') return true;
  std::wstring text(name);
  if (text.size() > kMaxNameLength) {
    LogRefused(L"name", text.substr(0, 64) + L"...", L"too long");
    return false;
  }
  for (auto& c : text) {
    if (c == L'/') c = L'\\';
  }
  if (text[0] == L'\\') {
    LogRefused(L"name", text, L"absolute");
    return false;
  }
  for (wchar_t c : text) {
    if (c < 0x20 || c == L'<' || c == L'>' || c == L'"' || c == L'|' || c == L'?' || c == L'*' ||
        c == L':') {
      LogRefused(L"name", text, L"character not allowed in a relative name");
      return false;
    }
  }
  const bool folder = text.back() == L'\\';
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(L'\\', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring part = text.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == L".") continue;
    if (part.find_first_not_of(L". ") == std::wstring::npos) {
      LogRefused(L"name", text, L"climbs out of its folder");
      return false;
    }
    if (IsReservedDeviceName(part)) {
      LogRefused(L"name", text, L"device name");
      return false;
    }
    out += part;
    out += L'\\';
  }
  if (!folder && !out.empty()) out.pop_back();
  return true;
}

// One folder name, no separators.
bool NormaliseFolderName(const wchar_t* name, const wchar_t* what, std::wstring& out) {
  out.clear();
  if (name == nullptr || *name == L'\0') {
    LogRefused(what, L"", L"empty");
    return false;
  }
  std::wstring text(name);
  if (text.find_first_of(L"\\/") != std::wstring::npos) {
    LogRefused(what, text, L"holds a separator");
    return false;
  }
  if (!NormaliseRelativeName(name, out) || out.empty()) {
    out.clear();
    return false;
  }
  return true;
}

// True when the folder that holds the item exists afterwards.
bool EnsureParentFolder(const std::wstring& path) {
  size_t cut = path.find_last_of(L'\\');
  if (cut == std::wstring::npos) return true;
  std::wstring folder = path.substr(0, cut + 1);
  return QnDirectory::CheckDirectoryExist(folder.c_str()) ||
         QnDirectory::CreateAllDirectory(folder.c_str());
}

bool JoinUnder(const wchar_t* category, const wchar_t* name, std::wstring& path) {
  path.clear();
  std::wstring relative;
  if (!NormaliseRelativeName(name, relative)) return false;
  path = GetDataRoot();
  if (category) path += category;
  path += relative;
  // The path stays given either way, so the caller can name it in its log.
  return EnsureParentFolder(path);
}

bool ModuleDirOf(const void* address, const wchar_t* name, std::wstring& path) {
  path.clear();
  std::wstring relative;
  if (!NormaliseRelativeName(name, relative)) return false;
  std::wstring file = kvutil::ModuleFileName(kvutil::ModuleOfAddress(address));
  size_t cut = file.find_last_of(L"\\/");
  if (cut == std::wstring::npos) {
    KVLOG(Log::LEVEL_ERROR, L"[path] no module file name, error " + std::to_wstring(GetLastError()));
    return false;
  }
  path = file.substr(0, cut + 1) + relative;
  return true;
}

// The text forms of the getters: the path, or an empty text when the bool
// form refused (it leaves the path empty then).
template <class... Args>
std::wstring PathOrEmpty(bool (*get)(std::wstring&, Args...), Args... args) {
  std::wstring path;
  get(path, args...);
  return path;
}

}  // namespace

namespace QnPath {

bool getTzGameAppDataPathEx(std::wstring& path, const wchar_t* name) {
  return JoinUnder(nullptr, name, path);
}
std::wstring getTzGameAppDataPathEx(const wchar_t* name) {
  return PathOrEmpty(&getTzGameAppDataPathEx, name);
}

bool getTzGameConfigPathEx(std::wstring& path, const wchar_t* name) {
  return JoinUnder(L"config\\", name, path);
}
std::wstring getTzGameConfigPathEx(const wchar_t* name) {
  return PathOrEmpty(&getTzGameConfigPathEx, name);
}

bool getTzGameResPathEx(std::wstring& path, const wchar_t* name) {
  return JoinUnder(L"res\\", name, path);
}
std::wstring getTzGameResPathEx(const wchar_t* name) {
  return PathOrEmpty(&getTzGameResPathEx, name);
}

bool getTzGameGamePluginPathEx(std::wstring& path, const wchar_t* name) {
  return JoinUnder(L"gameplugin\\", name, path);
}
std::wstring getTzGameGamePluginPathEx(const wchar_t* name) {
  return PathOrEmpty(&getTzGameGamePluginPathEx, name);
}

bool getTzUserAppDataPathEx(std::wstring& path, const wchar_t* name) {
  return JoinUnder(L"userdata\\", name, path);
}
std::wstring getTzUserAppDataPathEx(const wchar_t* name) {
  return PathOrEmpty(&getTzUserAppDataPathEx, name);
}

bool getTzGameMCGamePath(std::wstring& path, const wchar_t* game_id, const wchar_t* version) {
  path.clear();
  std::wstring id, ver;
  if (!NormaliseFolderName(game_id, L"game id", id)) return false;
  if (!NormaliseFolderName(version, L"game version", ver)) return false;
  std::wstring relative = L"mcgame\\" + id + L"\\" + ver + L"\\";
  return JoinUnder(nullptr, relative.c_str(), path);
}
std::wstring getTzGameMCGamePath(const wchar_t* game_id, const wchar_t* version) {
  return PathOrEmpty(&getTzGameMCGamePath, game_id, version);
}

// The caller's own module is found from the return address: these two are
// exported, so the address lies in the code of whoever called them (the
// inline std::wstring forms included, which compile into the caller).
bool getCurrentModuleDirEx(std::wstring& path, const wchar_t* name) {
  return ModuleDirOf(__builtin_return_address(0), name, path);
}
std::wstring getCurrentModuleDirEx(const wchar_t* name) {
  std::wstring path;
  ModuleDirOf(__builtin_return_address(0), name, path);
  return path;
}

bool getAppPath(std::wstring& path) {
  path = kvutil::ModuleFileName(nullptr);
  return !path.empty();
}
std::wstring getAppPath() { return kvutil::ModuleFileName(nullptr); }

std::wstring& pathFormat(std::wstring& path) {
  if (path.empty()) return path;
  std::wstring out;
  out.reserve(path.size() + 1);
  size_t i = 0;
  // A network path ("\\host\share") or a "\\?\" path keeps its two leading
  // separators; elsewhere a run of separators is one.
  if (path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') &&
      (path[1] == L'\\' || path[1] == L'/')) {
    out = L"\\\\";
    i = 2;
  }
  for (; i < path.size(); ++i) {
    wchar_t c = path[i] == L'/' ? L'\\' : path[i];
    if (c == L'\\' && !out.empty() && out.back() == L'\\') continue;
    out.push_back(c);
  }
  if (out.back() != L'\\') out.push_back(L'\\');
  path.swap(out);
  return path;
}

std::wstring pathFormat(const wchar_t* path) {
  std::wstring text = path ? path : L"";
  pathFormat(text);
  return text;
}

}  // namespace QnPath

namespace QnDirectory {

bool CheckDirectoryExist(const wchar_t* path) {
  if (path == nullptr || *path == L'\0') return false;
  DWORD attr = GetFileAttributesW(path);
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateAllDirectory(const wchar_t* path) {
  if (path == nullptr || *path == L'\0') return false;
  std::wstring full(path);
  for (auto& c : full) {
    if (c == L'/') c = L'\\';
  }
  while (full.size() > 1 && full.back() == L'\\') full.pop_back();
  if (CheckDirectoryExist(full.c_str())) return true;

  // Walk forward and make each missing step. Steps that can't be made on
  // their own (a drive "C:", a server "\\host") simply exist or not; the
  // final test decides.
  DWORD last_error = 0;
  size_t pos = 0;
  if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\') pos = 2;
  for (;;) {
    size_t next = full.find(L'\\', pos);
    std::wstring step = next == std::wstring::npos ? full : full.substr(0, next);
    if (!step.empty() && !CheckDirectoryExist(step.c_str())) {
      if (!CreateDirectoryW(step.c_str(), nullptr)) {
        DWORD e = GetLastError();
        if (e != ERROR_ALREADY_EXISTS) last_error = e;
      }
    }
    if (next == std::wstring::npos) break;
    pos = next + 1;
  }
  if (CheckDirectoryExist(full.c_str())) return true;
  KVLOG(Log::LEVEL_WARN, L"[path] can't create folder \"" + full + L"\", error " +
                             std::to_wstring(last_error ? last_error : ERROR_ALREADY_EXISTS));
  return false;
}

}  // namespace QnDirectory

namespace QnFile {

bool IsFileExist(const wchar_t* path) {
  if (path == nullptr || *path == L'\0') return false;
  DWORD attr = GetFileAttributesW(path);
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace QnFile

namespace QnFileInfo {

bool GetFileVersion(const wchar_t* path, DWORD& file_ms, DWORD& file_ls, DWORD& product_ms,
                    DWORD& product_ls) {
  file_ms = file_ls = product_ms = product_ls = 0;
  if (path == nullptr || *path == L'\0') return false;
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (size == 0) {
    KVLOG(Log::LEVEL_INFO, std::wstring(L"[path] no version resource in \"") + path + L"\", error " +
                               std::to_wstring(GetLastError()));
    return false;
  }
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(path, 0, size, data.data())) return false;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &len) || info == nullptr ||
      len < sizeof(VS_FIXEDFILEINFO) || info->dwSignature != 0xFEEF04BD) {
    KVLOG(Log::LEVEL_WARN, std::wstring(L"[path] broken version resource in \"") + path + L"\"");
    return false;
  }
  file_ms = info->dwFileVersionMS;
  file_ls = info->dwFileVersionLS;
  product_ms = info->dwProductVersionMS;
  product_ls = info->dwProductVersionLS;
  return true;
}

}  // namespace QnFileInfo
}  // namespace KVBASE
