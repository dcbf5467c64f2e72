/*
 * Finds paths relative to the running executable and gets file sizes and contents through Win32.
 * GetRootFullPath builds on GetRootDir, while the other functions take the path as given. Failure
 * shows only as false, 0 or an empty string. Both readers fetch the file with one ReadFile and
 * treat a short read as failure.
 */
#include "DMFileHelper.h"

#include <vector>

#include "DMStringUtil.h"
#include "KvHandle.h"

namespace DM {

std::wstring GetRootDir() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::wstring();
    // A truncated path returns the full buffer size, so only a smaller result is complete. The
    // buffer doubles from 260 up to 33280 before giving up.
    if (n < buf.size()) break;
    if (buf.size() >= 32768) return std::wstring();
    buf.resize(buf.size() * 2);
  }
  std::wstring path(buf.data());
  size_t slash = path.find_last_of(L"\\/");
  // The trailing slash is kept, so a relative path can be appended directly.
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

bool GetRootFullPath(LPCWSTR path, LPWSTR fullPath, int size) {
  if (str::IsEmpty(path) || fullPath == nullptr || size <= 0) return false;
  std::wstring combined = path;
  bool relative = !(combined.size() >= 2 && combined[1] == L':') &&  // "C:..."
                  !(combined[0] == L'\\' || combined[0] == L'/');    // "\\server", "\\root"
  if (relative) {
    std::wstring root = GetRootDir();
    if (root.empty()) return false;
    combined = root + combined;
  }
  DWORD n = GetFullPathNameW(combined.c_str(), 0, nullptr, nullptr);
  if (n == 0) return false;
  std::vector<wchar_t> out(n + 1);
  DWORD m = GetFullPathNameW(combined.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
  if (m == 0 || m >= out.size()) return false;
  // The second call returns the length without the terminator, so a path of 10 characters needs a
  // size of 11. fullPath is not written on failure.
  if (static_cast<int>(m) + 1 > size) return false;
  wmemcpy(fullPath, out.data(), m + 1);
  return true;
}

bool CheckFileExistW(LPCWSTR path) {
  if (str::IsEmpty(path)) return false;
  DWORD attrs = GetFileAttributesW(path);
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

DWORD GetFileSizeW(LPCWSTR path) {
  if (str::IsEmpty(path)) return 0;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return 0;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
  // Files of 4 GiB and more also answer 0, so 0 does not prove that a file is empty or absent.
  if (data.nFileSizeHigh != 0) return 0;
  return data.nFileSizeLow;
}

bool GetFileBufW(LPCWSTR path, void* buf, DWORD size, DWORD* readSize) {
  if (readSize) *readSize = 0;
  if (str::IsEmpty(path) || (buf == nullptr && size != 0)) return false;
  KVBASE::KvHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return false;
  bool ok = false;
  LARGE_INTEGER length;
  if (GetFileSizeEx(file, &length) && length.QuadPart <= static_cast<LONGLONG>(size)) {
    DWORD want = static_cast<DWORD>(length.QuadPart);
    DWORD got = 0;
    // An empty file succeeds without a read and leaves *readSize at 0. The buffer gets no
    // terminator.
    ok = want == 0 || (ReadFile(file, buf, want, &got, nullptr) && got == want);
    if (ok && readSize) *readSize = got;
  }
  return ok;
}

bool ReadWholeFileW(LPCWSTR path, std::string& out, DWORD maxSize) {
  out.clear();
  if (str::IsEmpty(path)) return false;
  KVBASE::KvHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return false;
  LARGE_INTEGER length;
  // Unlike in GetFileBufW, an empty file is a failure here. The upper bound also keeps the later
  // cast to DWORD lossless.
  if (!GetFileSizeEx(file, &length) || length.QuadPart <= 0 ||
      length.QuadPart > static_cast<LONGLONG>(maxSize)) {
    return false;
  }
  out.resize(static_cast<size_t>(length.QuadPart));
  DWORD got = 0;
  if (!ReadFile(file, &out[0], static_cast<DWORD>(out.size()), &got, nullptr) || got != out.size()) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace DM
