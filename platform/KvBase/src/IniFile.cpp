/*
 * Reads and writes typed values in an INI file through the Windows profile functions. The typed
 * readers go through ReadRaw() and fall back to the caller's default when the key is missing or
 * its text doesn't parse; the typed writers format their value and go through WriteString(). A
 * write checks the text, takes the process-wide lock, lets PrepareFile() see to the file's
 * encoding and then stores the form Protect() gives. Reads take no lock.
 */
#include "IniFile.h"

#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "KvHandle.h"
#include "KvString.h"
#include "Log.h"

namespace {

// The profile functions fill in their default for a missing key; this one
// can't be a stored value (no line of a file holds U+0001 and U+FFFF).
constexpr const wchar_t* kMissing = L"\x0001kv-missing\xFFFF";

// Serialises this process's writes: the byte-order-mark step and the write
// that follows it must not interleave with another thread's.
std::mutex& WriteLock() {
  // Allocated and not freed, so a write during static destruction at process exit still finds a
  // live mutex.
  static std::mutex* lock = new std::mutex();
  return *lock;
}

bool HasLineBreak(const std::wstring& s) { return s.find_first_of(L"\r\n") != std::wstring::npos; }

// Not KVBASE::w2a: this needs WC_NO_BEST_FIT_CHARS and the lossy flag.
bool FitsAnsi(const std::wstring& s) {
  // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered here.
  if (s.empty()) return true;
  BOOL lossy = FALSE;
  // Without WC_NO_BEST_FIT_CHARS a lookalike character could be stored in place of the real one
  // with lossy still FALSE.
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0,
                              nullptr, &lossy);
  return n > 0 && !lossy;
}

bool ReadWholeFile(const std::wstring& path, std::string* bytes) {
  KVBASE::KvHandle f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.IsValid()) return false;
  LARGE_INTEGER size;
  // Files over 64 MiB are refused, which also keeps the size within the DWORD that ReadFile takes.
  if (!GetFileSizeEx(f, &size) || size.QuadPart > 64 * 1024 * 1024) return false;
  bytes->resize(static_cast<size_t>(size.QuadPart));
  DWORD got = 0;
  if (!bytes->empty() && (!ReadFile(f, &(*bytes)[0], static_cast<DWORD>(bytes->size()), &got, nullptr) ||
                          got != bytes->size())) {
    return false;
  }
  return true;
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes, DWORD disposition) {
  KVBASE::KvHandle f(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.IsValid()) return false;
  DWORD put = 0;
  return WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size();
}

// Makes sure the file can hold text: a new file starts with the UTF-16LE
// byte-order mark; an existing ANSI file is rewritten as UTF-16LE when the
// text to be stored would not survive the ANSI code page. False when the
// file can't be created (the folder is missing, access denied).
bool PrepareFile(const std::wstring& path, const std::wstring& text) {
  static const char kBom[] = "\xFF\xFE";
  DWORD attr = GetFileAttributesW(path.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES) {
    if (WriteWholeFile(path, std::string(kBom, 2), CREATE_NEW)) return true;
    return GetLastError() == ERROR_FILE_EXISTS;  // another process just made it
  }
  if (attr & FILE_ATTRIBUTE_DIRECTORY) return false;
  if (FitsAnsi(text)) return true;
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) return true;  // leave it to the profile functions
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
    return true;
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return true;
  const std::wstring wide = KVBASE::a2w(bytes, KVBASE::kCodePageAnsi);
  // Bytes that decode to nothing mean the conversion failed; rewriting now would wipe the file.
  if (!bytes.empty() && wide.empty()) return true;
  std::string converted(kBom, 2);
  // wchar_t is UTF-16LE in memory on Windows, so its raw bytes can follow the mark as they are.
  converted.append(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
  if (!WriteWholeFile(path, converted, CREATE_ALWAYS)) {
    KVLOG(Log::LEVEL_WARN, L"[ini] could not convert " + path + L" to UTF-16");
  }
  return true;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The form of value that reads back as value.
std::wstring Protect(const std::wstring& value) {
  if (value.empty()) return value;
  wchar_t first = value.front(), last = value.back();
  bool quoted = value.size() >= 2 && (first == L'"' || first == L'\'') && last == first;
  // Reading strips outer blanks and one pair of matching quotes, so such a value gets an extra
  // pair to lose: "a" with its quotes is stored as ""a"".
  if (IsBlank(first) || IsBlank(last) || quoted) return L"\"" + value + L"\"";
  return value;
}

bool ParseInt64(const std::wstring& text, long long* out) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  if (b == e) return false;
  std::wstring digits = text.substr(b, e - b);
  wchar_t* end = nullptr;
  errno = 0;
  long long v = std::wcstoll(digits.c_str(), &end, 10);
  // The whole text must be the number: "42" passes, "42x" and "abc" don't. Overflow shows only in
  // errno, since wcstoll answers the nearest limit, so errno is cleared before the call.
  if (errno == ERANGE || end == digits.c_str() || *end != L'\0') return false;
  *out = v;
  return true;
}

}  // namespace

// Makes the path absolute, because the profile functions look for a bare file name in the Windows
// folder. It also ties the object to the current directory of this moment. If the full path can't
// be had, path_ stays as given.
IniFile::IniFile(const std::wstring& path) : path_(path) {
  if (path.empty()) return;
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return;
  std::wstring full(n, L'\0');
  DWORD got = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
  // The first call counts the terminator and the second doesn't: for a path of 8 characters n is 9
  // and got is 8. A larger got means the result didn't fit.
  if (got > 0 && got < n) {
    full.resize(got);
    path_ = full;
  }
}

bool IniFile::ReadRaw(const std::wstring& section, const std::wstring& key, std::wstring* value) const {
  if (path_.empty() || GetFileAttributesW(path_.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  // Grows until the value fits: the functions truncate silently and answer
  // size - 1 when the buffer is too small.
  for (DWORD size = 1024; size <= 64u * 1024 * 1024; size *= 4) {
    std::vector<wchar_t> buf(size);
    DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), kMissing, buf.data(), size, path_.c_str());
    // With size 1024 an answer of 1023 may be a cut value, so the next try uses 4096; a value of
    // exactly 1023 characters costs one extra round.
    if (n < size - 1) {
      value->assign(buf.data(), n);
      return *value != kMissing;
    }
  }
  KVLOG(Log::LEVEL_WARN, L"[ini] value too long in " + path_);
  return false;
}

std::wstring IniFile::ReadString(const std::wstring& section, const std::wstring& key,
                                 const std::wstring& default_value) const {
  std::wstring value;
  return ReadRaw(section, key, &value) ? value : default_value;
}

bool IniFile::WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
  if (path_.empty()) return false;
  // These characters would break the line structure: a ']' ends the section name early, an '='
  // ends the key, and a line break starts a new line.
  if (HasLineBreak(section) || section.find(L']') != std::wstring::npos || key.empty() || HasLineBreak(key) ||
      key.find(L'=') != std::wstring::npos || HasLineBreak(value)) {
    KVLOG(Log::LEVEL_WARN, L"[ini] refused a write to " + path_ + L" [" + section + L"] " + key +
                               L": the text can't be stored in an INI line");
    return false;
  }
  std::lock_guard<std::mutex> hold(WriteLock());
  if (!PrepareFile(path_, section + key + value)) {
    KVLOG(Log::LEVEL_WARN, L"[ini] can't create " + path_ + L" (error " + std::to_wstring(GetLastError()) + L")");
    return false;
  }
  if (!WritePrivateProfileStringW(section.c_str(), key.c_str(), Protect(value).c_str(), path_.c_str())) {
    KVLOG(Log::LEVEL_WARN, L"[ini] write failed on " + path_ + L" (error " + std::to_wstring(GetLastError()) + L")");
    return false;
  }
  return true;
}

int IniFile::ReadInt32(const std::wstring& section, const std::wstring& key, int default_value) const {
  std::wstring text;
  long long v = 0;
  // Parsed as 64 bits and range-checked, so 3000000000 gives the default and not a wrapped number.
  if (!ReadRaw(section, key, &text) || !ParseInt64(text, &v) || v < INT_MIN || v > INT_MAX) return default_value;
  return static_cast<int>(v);
}

bool IniFile::WriteInt32(const std::wstring& section, const std::wstring& key, int value) {
  return WriteString(section, key, std::to_wstring(value));
}

long long IniFile::ReadInt64(const std::wstring& section, const std::wstring& key, long long default_value) const {
  std::wstring text;
  long long v = 0;
  if (!ReadRaw(section, key, &text) || !ParseInt64(text, &v)) return default_value;
  return v;
}

bool IniFile::WriteInt64(const std::wstring& section, const std::wstring& key, long long value) {
  return WriteString(section, key, std::to_wstring(value));
}

bool IniFile::ReadBool(const std::wstring& section, const std::wstring& key, bool default_value) const {
  std::wstring text;
  if (!ReadRaw(section, key, &text)) return default_value;
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  text = text.substr(b, e - b);
  // Folds ASCII capitals, so " TRUE " counts as true; other text such as "2" gives the default.
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
  }
  if (text == L"1" || text == L"true" || text == L"yes") return true;
  if (text == L"0" || text == L"false" || text == L"no") return false;
  return default_value;
}

bool IniFile::WriteBool(const std::wstring& section, const std::wstring& key, bool value) {
  return WriteString(section, key, value ? L"1" : L"0");
}
