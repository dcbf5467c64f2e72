/*
 * Turns one archive entry per call into a folder or a file below the root. Write judges the name
 * before it touches the disk, makes the parent folders, then either creates the folder or writes
 * the bytes piece by piece. The constructor ends a non-empty root with a backslash, so paths are
 * built by plain concatenation.
 */
#include "CDiskOutputer.h"

#include <windows.h>

#include <algorithm>

#include "KvHandle.h"
#include "KvSafeName.h"
#include "Log.h"

namespace {

// WriteFile takes a DWORD, and smaller pieces keep a slow disk from holding
// one call for long.
const size_t kWritePieceBytes = 4 * 1024 * 1024;

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool IsDirectory(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

CDiskOutputer::CDiskOutputer(const std::wstring& root) : root_(root) {
  std::replace(root_.begin(), root_.end(), L'/', L'\\');
  if (!root_.empty() && root_.back() != L'\\') root_ += L'\\';
}

bool CDiskOutputer::Write(const wchar_t* name, bool is_folder, const unsigned char* data,
                          const size_t* size) {
  const wchar_t* why = nullptr;
  if (!IsSafeRelativeName(name, &why)) {
    KVLOG(Log::LEVEL_ERROR, L"[unzip7z] refused entry " + EntryNameForLog(name) + L": " + why);
    return false;
  }
  // A missing size counts as zero bytes, so a file entry without one still becomes an empty file.
  // Null data is refused only when there is something to write.
  const size_t bytes = (is_folder || !size) ? 0 : *size;
  if (bytes > 0 && !data) {
    KVLOG(Log::LEVEL_ERROR, L"[unzip7z] entry " + EntryNameForLog(name) + L" has no data");
    return false;
  }

  // Parent folders first. Failures here (mostly "already exists") are left to
  // the creation of the entry itself, which reports what really went wrong.
  std::wstring relative(name);
  // For "a/b/c.txt" this makes root\a, then root\a\b; the last component has no separator behind
  // it and is left to the code below. Separators become backslashes on the way.
  for (size_t i = 0; i < relative.size(); ++i) {
    if (!IsSeparator(relative[i])) continue;
    relative[i] = L'\\';
    if (i > 0) CreateDirectoryW((root_ + relative.substr(0, i)).c_str(), nullptr);
  }
  const std::wstring path = root_ + relative;

  if (is_folder) {
    if (!CreateDirectoryW(path.c_str(), nullptr)) {
      // Read before IsDirectory, whose own system call could replace the error code. A folder that
      // already exists is a success; a file of that name is not.
      DWORD error = GetLastError();
      if (!IsDirectory(path)) {
        KVLOG(Log::LEVEL_ERROR, L"[unzip7z] can't create folder " + EntryNameForLog(name) + L", error " +
                                    std::to_wstring(error));
        return false;
      }
    }
    return true;
  }

  // CREATE_ALWAYS empties an existing file, so a shorter new version keeps no tail of the old one.
  KVBASE::KvHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) {
    DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
      KVLOG(Log::LEVEL_WARN, L"[unzip7z] skipped " + EntryNameForLog(name) + L": the file is in use (error " +
                                 std::to_wstring(error) + L")");
      return true;
    }
    KVLOG(Log::LEVEL_ERROR,
          L"[unzip7z] can't create " + EntryNameForLog(name) + L", error " + std::to_wstring(error));
    return false;
  }
  for (size_t done = 0; done < bytes;) {
    // 10 MiB go out as 4, 4 and 2 MiB; with zero bytes the loop never runs.
    DWORD piece = static_cast<DWORD>(std::min(bytes - done, kWritePieceBytes));
    DWORD written = 0;
    // A short write fails the entry even when WriteFile itself reports success.
    if (!WriteFile(file, data + done, piece, &written, nullptr) || written != piece) {
      KVLOG(Log::LEVEL_ERROR, L"[unzip7z] writing " + EntryNameForLog(name) + L" failed after " +
                                  std::to_wstring(done + written) + L" of " + std::to_wstring(bytes) +
                                  L" bytes, error " + std::to_wstring(GetLastError()));
      return false;
    }
    done += piece;
  }
  return true;
}
