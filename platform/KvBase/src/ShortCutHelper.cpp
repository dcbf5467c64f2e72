/*
 * Builds, checks and writes the desktop .lnk files that start the application with an edition
 * argument. GetShortCutPath turns an edition id into a file path, and both the existence check and
 * the creation begin with it, so an id it refuses stops them early. Both then drive the shell's
 * link object through a chain of HRESULT tests in which a step runs only if the one before it
 * succeeded. The folder override is shared by all threads and guarded by one mutex.
 */
#include "ShortCutHelper.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <mutex>

#include "KvHandle.h"
#include "Log.h"
#include "QnPath.h"
#include "SysText.h"

namespace {

constexpr wchar_t kProductName[] = L"Tz游戏";
constexpr size_t kMaxEditionLength = 32;

std::mutex& FolderLock() {
  static std::mutex lock;
  return lock;
}
std::wstring& FolderOverride() {
  static std::wstring folder;
  return folder;
}

// An empty id passes and stands for the plain edition. The narrow alphabet matters because the id
// ends up both in a file name and, unquoted, in the link's command line.
bool ValidEdition(const std::wstring& id) {
  if (id.size() > kMaxEditionLength) return false;
  for (wchar_t c : id) {
    bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
              c == L'_' || c == L'-';
    if (!ok) return false;
  }
  return true;
}

// A non-empty result ends in a separator, so callers append the file name directly; empty means no
// desktop folder was found.
std::wstring ShortcutFolder() {
  {
    std::lock_guard<std::mutex> hold(FolderLock());
    if (!FolderOverride().empty()) return FolderOverride();
  }
  wchar_t buf[MAX_PATH];
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, buf))) {
    KVLOG(Log::LEVEL_WARN, L"[shortcut] no desktop folder");
    return std::wstring();
  }
  std::wstring folder(buf);
  if (folder.back() != L'\\') folder.push_back(L'\\');
  return folder;
}

std::wstring EditionArguments(const std::wstring& id) {
  return L"-oemid " + (id.empty() ? std::wstring(L"0") : id);
}

}  // namespace

// Both "" and "0" give "Tz游戏.lnk", while "abc" gives "Tz游戏(abc).lnk". An empty result means a
// refused id or no folder.
std::wstring ShortCutHelper::GetShortCutPath(const std::wstring& edition_id) {
  if (!ValidEdition(edition_id)) {
    KVLOG(Log::LEVEL_WARN, L"[shortcut] refused edition id \"" + edition_id + L"\"");
    return std::wstring();
  }
  std::wstring folder = ShortcutFolder();
  if (folder.empty()) return folder;
  if (edition_id.empty() || edition_id == L"0") return folder + kProductName + L".lnk";
  return folder + kProductName + L"(" + edition_id + L").lnk";
}

// A link counts only if it points at this application's path; one left by a copy in another folder
// gives false. Its arguments are not compared.
bool ShortCutHelper::IsShortCutExist(const std::wstring& edition_id) {
  std::wstring path = GetShortCutPath(edition_id);
  if (path.empty() || !KVBASE::QnFile::IsFileExist(path)) return false;

  // Declared before the interface pointers so that it is destroyed after them.
  KVBASE::KvComInit com;
  KVBASE::KvComPtr<IShellLinkW> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.ReceiveVoid());
  KVBASE::KvComPtr<IPersistFile> file;
  if (SUCCEEDED(hr)) hr = link.QueryTo(IID_IPersistFile, file);
  if (SUCCEEDED(hr)) hr = file->Load(path.c_str(), STGM_READ);
  // Starts empty because GetPath can return S_FALSE, which passes the FAILED test, without giving
  // a path.
  wchar_t target[MAX_PATH] = L"";
  if (SUCCEEDED(hr)) hr = link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
  if (FAILED(hr)) {
    KVLOG(Log::LEVEL_WARN, L"[shortcut] unreadable shortcut " + path + L", hr " +
                               std::to_wstring(static_cast<long>(hr)));
    return false;
  }
  return KVBASE::systext::EqualsNoCase(target, KVBASE::QnPath::getAppPath());
}

bool ShortCutHelper::DoCreateShortCut(const std::wstring& edition_id) {
  std::wstring path = GetShortCutPath(edition_id);
  std::wstring app = KVBASE::QnPath::getAppPath();
  if (path.empty() || app.empty()) return false;
  // Keeps the trailing backslash: "C:\Tz\a.exe" gives "C:\Tz\". Without a backslash, npos + 1
  // wraps to 0 and the folder is empty.
  std::wstring app_folder = app.substr(0, app.find_last_of(L'\\') + 1);

  KVBASE::KvComInit com;
  KVBASE::KvComPtr<IShellLinkW> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.ReceiveVoid());
  if (SUCCEEDED(hr)) hr = link->SetPath(app.c_str());
  if (SUCCEEDED(hr)) hr = link->SetArguments(EditionArguments(edition_id).c_str());
  if (SUCCEEDED(hr)) hr = link->SetWorkingDirectory(app_folder.c_str());
  if (SUCCEEDED(hr)) hr = link->SetIconLocation(app.c_str(), 0);
  if (SUCCEEDED(hr)) hr = link->SetDescription(kProductName);
  KVBASE::KvComPtr<IPersistFile> file;
  if (SUCCEEDED(hr)) hr = link.QueryTo(IID_IPersistFile, file);
  if (SUCCEEDED(hr)) hr = file->Save(path.c_str(), TRUE);
  if (FAILED(hr)) {
    KVLOG(Log::LEVEL_ERROR, L"[shortcut] can't save " + path + L", hr " +
                                std::to_wstring(static_cast<long>(hr)));
    return false;
  }
  // Tells the shell about the new file so that the desktop can show it without a manual refresh.
  SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW, path.c_str(), nullptr);
  KVLOG(Log::LEVEL_INFO, L"[shortcut] created " + path);
  return true;
}

// An empty folder switches back to the real desktop.
void ShortCutHelper::SetShortCutFolderForTesting(const std::wstring& folder) {
  std::lock_guard<std::mutex> hold(FolderLock());
  FolderOverride() = folder;
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') FolderOverride() += L'\\';
}
