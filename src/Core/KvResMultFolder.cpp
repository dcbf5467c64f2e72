#include "KvResMultFolder.h"

#include <windows.h>

#include <cstring>

#include "DMLogDispatch.h"
#include "KvString.h"
#include "QnPath.h"

namespace {

const char kLobbyTag[] = "{lobby}";
const char kDefaultLobby[] = "http://127.0.0.1:18080";
const wchar_t kLobbyVar[] = L"KV_LOBBY_URL";
// A lobby address is short; anything longer is not one of ours.
const DWORD kMaxLobbyChars = 256;

bool IsPlainAddress(const std::wstring& text) {
  if (text.rfind(L"http://", 0) != 0 && text.rfind(L"https://", 0) != 0) return false;
  for (wchar_t c : text) {
    bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
              c == L'.' || c == L':' || c == L'/' || c == L'_' || c == L'-';
    if (!ok) return false;
  }
  return true;
}

std::wstring& BaseFolderOverride() {
  static std::wstring folder;
  return folder;
}

}  // namespace

void KvResMultFolder::SetBaseFolderForTesting(const std::wstring& folder) {
  BaseFolderOverride() = folder;
}

KvResMultFolder::KvResMultFolder() = default;
KvResMultFolder::~KvResMultFolder() = default;

DM::DMCode KvResMultFolder::OpenPack(WPARAM wp, LPARAM lp) {
  LPCWSTR path = reinterpret_cast<LPCWSTR>(wp);
  if (path == nullptr || *path == 0) return DMResFolder::OpenPack(wp, lp);
  std::wstring full = path;
  bool absolute = (full.size() >= 2 && full[1] == L':') || full[0] == L'\\' || full[0] == L'/';
  if (!absolute) {
    const std::wstring& base = BaseFolderOverride();
    full = base.empty() ? KVBASE::QnPath::getCurrentModuleDirEx(path) : base + path;
  }
  return DMResFolder::OpenPack(reinterpret_cast<WPARAM>(full.c_str()), lp);
}

std::string KvResMultFolder::GetLobbyBase() {
  wchar_t value[kMaxLobbyChars + 1] = L"";
  DWORD n = GetEnvironmentVariableW(kLobbyVar, value, kMaxLobbyChars + 1);
  if (n == 0) return kDefaultLobby;
  std::wstring text = n <= kMaxLobbyChars ? std::wstring(value, n) : std::wstring();
  while (!text.empty() && text.back() == L'/') text.pop_back();
  if (!IsPlainAddress(text)) {
    DMLOG(4, L"[respack] KV_LOBBY_URL is not a plain http address; using the default");
    return kDefaultLobby;
  }
  return KVBASE::w2a(text, CP_UTF8);
}

std::string KvResMultFolder::ReplaceLobby(const std::string& text, const std::string& base) {
  std::string out;
  const size_t tag_len = sizeof(kLobbyTag) - 1;
  size_t from = 0;
  for (size_t at = text.find(kLobbyTag); at != std::string::npos;
       at = text.find(kLobbyTag, from)) {
    out.append(text, from, at - from);
    out += base;
    from = at + tag_len;
  }
  out.append(text, from, std::string::npos);
  return out;
}

bool KvResMultFolder::ReadResolved(LPCWSTR type, LPCWSTR name, LPCWSTR theme, std::string& out) {
  ULONG size = 0;
  if (DMResFolder::ItemSize(type, name, size, theme) != DM::DM_ECODE_OK || size == 0) {
    return false;
  }
  std::string raw(size, '\0');
  if (DMResFolder::ReadItem(type, name, &raw[0], size, theme) != DM::DM_ECODE_OK) return false;
  out = raw.find(kLobbyTag) == std::string::npos ? raw : ReplaceLobby(raw, GetLobbyBase());
  return true;
}

DM::DMCode KvResMultFolder::ItemSize(LPCWSTR type, LPCWSTR name, ULONG& size, LPCWSTR theme) {
  if (type == nullptr || _wcsicmp(type, L"layout") != 0) {
    return DMResFolder::ItemSize(type, name, size, theme);
  }
  std::string text;
  if (!ReadResolved(type, name, theme, text)) return DM::DM_ECODE_FAIL;
  size = static_cast<ULONG>(text.size());
  return DM::DM_ECODE_OK;
}

DM::DMCode KvResMultFolder::ReadItem(LPCWSTR type, LPCWSTR name, void* buf, DWORD size,
                                 LPCWSTR theme) {
  if (type == nullptr || _wcsicmp(type, L"layout") != 0) {
    return DMResFolder::ReadItem(type, name, buf, size, theme);
  }
  std::string text;
  if (buf == nullptr || !ReadResolved(type, name, theme, text) || size < text.size()) {
    return DM::DM_ECODE_FAIL;
  }
  memcpy(buf, text.data(), text.size());
  return DM::DM_ECODE_OK;
}
