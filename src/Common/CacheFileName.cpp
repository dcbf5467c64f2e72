/*
 * Turns a web address into a local cache file name: a digest of the whole address, a dot and a
 * short extension taken from its path, with a folder put in front on request.
 */
#include "CacheFileName.h"

#include "KvCodec.h"
#include "KvString.h"

namespace {

bool IsAsciiAlnum(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// The extension of the address's last path step (lower case), or "png".
std::wstring ExtensionOf(const std::wstring& url) {
  std::wstring path = url.substr(0, url.find_first_of(L"?#"));
  const size_t scheme = path.find(L"://");
  if (scheme != std::wstring::npos) {
    // The host is no path step: "http://example.com" has no extension.
    const size_t slash = path.find(L'/', scheme + 3);
    path = slash == std::wstring::npos ? std::wstring() : path.substr(slash);
  }
  const size_t step = path.find_last_of(L"/\\");
  const std::wstring last = step == std::wstring::npos ? path : path.substr(step + 1);
  const size_t dot = last.rfind(L'.');
  if (dot == std::wstring::npos) return L"png";
  std::wstring ext = last.substr(dot + 1);
  // Longer or non-alphanumeric endings fall back too, which keeps characters a file name can't
  // hold out of the result.
  if (ext.empty() || ext.size() > 4) return L"png";
  for (wchar_t& c : ext) {
    if (!IsAsciiAlnum(c)) return L"png";
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return ext;
}

}  // namespace

std::wstring MakeCacheFileName(const std::wstring& url) {
  if (url.empty()) return std::wstring();
  // The query counts here, so "a.png?v=1" and "a.png?v=2" get separate files.
  const std::string digest = KVBASE::MD5String(KVBASE::w2a(url, KVBASE::kCodePageUtf8));
  return KVBASE::a2w(digest, KVBASE::kCodePageUtf8) + L"." + ExtensionOf(url);
}

std::wstring MakeCacheFilePath(const std::wstring& folder, const std::wstring& url) {
  // Without the url check, an empty address would yield the bare folder path.
  if (folder.empty() || url.empty()) return std::wstring();
  std::wstring path = folder;
  if (path.back() != L'\\' && path.back() != L'/') path += L'\\';
  return path + MakeCacheFileName(url);
}
