/*
 * Derives a fixed-length answer from a challenge text: the text is vetted, converted to UTF-8,
 * appended to a constant prefix and hashed through CryptoAPI. An empty string stands for a missing
 * code, a refused one and a failed hash alike; a null or empty code is the one case that leaves no
 * log line.
 */
#include "AntiClientHelper.h"

#include <windows.h>
#include <wincrypt.h>

#include <cwchar>

#include "KvCodec.h"
#include "KvHandle.h"
#include "KvString.h"
#include "Log.h"

namespace {

constexpr size_t kMaxCodeLength = 4096;
constexpr char kSalt[] = "tzgame5.anticlient.v1\n";

bool Sha256(const std::string& bytes, BYTE (&digest)[32]) {
  KVBASE::KvCryptProv prov;
  if (!CryptAcquireContextW(prov.Receive(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
    return false;
  // Declared after prov, so it is destroyed first: a hash object belongs to its provider.
  KVBASE::KvCryptHash hash;
  if (!CryptCreateHash(prov, CALG_SHA_256, 0, 0, hash.Receive())) return false;
  if (!CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()),
                     static_cast<DWORD>(bytes.size()), 0))
    return false;
  DWORD size = sizeof(digest);
  return CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && size == sizeof(digest);
}

}  // namespace

std::wstring AntiClientHelper::calcAntiCodeRes(const wchar_t* code) {
  if (code == nullptr || *code == L'\0') return std::wstring();
  // The scan stops after 4097 characters, enough to tell 4096 (accepted) from too long without
  // walking an endless text.
  size_t length = wcsnlen(code, kMaxCodeLength + 1);
  if (length > kMaxCodeLength) {
    KVLOG(Log::LEVEL_WARN, L"[anticlient] code too long");
    return std::wstring();
  }
  std::wstring text(code, length);
  for (wchar_t c : text) {
    if (c < 0x20 || c == 0x7F) {
      KVLOG(Log::LEVEL_WARN, L"[anticlient] code holds a control character");
      return std::wstring();
    }
  }
  BYTE digest[32];
  if (!Sha256(kSalt + KVBASE::w2a(text, KVBASE::kCodePageUtf8), digest)) {
    KVLOG(Log::LEVEL_ERROR, L"[anticlient] SHA-256 unavailable, error " + std::to_wstring(GetLastError()));
    return std::wstring();
  }
  // The answer is the first half of the digest in lower-case hex.
  const std::string hex = KVBASE::Bytes2Hex(std::string(reinterpret_cast<const char*>(digest), 16));
  return std::wstring(hex.begin(), hex.end());
}
