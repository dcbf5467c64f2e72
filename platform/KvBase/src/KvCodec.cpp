#include "KvCodec.h"

#include <windows.h>
#include <wincrypt.h>

#include <memory>

#include "KvHandle.h"
#include "Log.h"
#include "Md5.h"
#include "UtilText.h"

namespace {

const char kHexLower[] = "0123456789abcdef";

std::string HexOf(const unsigned char* p, size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kHexLower[p[i] >> 4]);
    out.push_back(kHexLower[p[i] & 15]);
  }
  return out;
}

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;  // outside the alphabet counts as 0
}

template <typename Str>
std::string HexDecode(const Str& hex) {
  std::string out;
  if (hex.size() % 2) {
    KVLOG(Log::LEVEL_WARN, L"[hex] odd number of digits (" + std::to_wstring(hex.size()) + L"); nothing decoded");
    return out;
  }
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = kvutil::HexValue(static_cast<unsigned>(hex[i]));
    int lo = kvutil::HexValue(static_cast<unsigned>(hex[i + 1]));
    if (hi < 0 || lo < 0 || static_cast<unsigned>(hex[i]) > 0x7F || static_cast<unsigned>(hex[i + 1]) > 0x7F) {
      KVLOG(Log::LEVEL_WARN, L"[hex] not a hex digit at " + std::to_wstring(hi < 0 ? i : i + 1) + L"; nothing decoded");
      return std::string();
    }
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

}  // namespace

namespace KVBASE {

std::string Base64Encode(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size(), i = 0;
  for (; i + 3 <= n; i += 3) {
    unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  if (n - i == 1) {
    unsigned v = p[i] << 16;
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (n - i == 2) {
    unsigned v = (p[i] << 16) | (p[i + 1] << 8);
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::string Base64Decode(const std::string& text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0;
  while (i < n) {
    if (p[i] == '\r' || p[i] == '\n') {  // only where a group would start
      ++i;
      continue;
    }
    size_t left = n - i;
    if (left == 1) break;  // a single leftover character gives nothing
    unsigned v0 = static_cast<unsigned>(Base64Value(p[i]));
    unsigned v1 = static_cast<unsigned>(Base64Value(p[i + 1]));
    out.push_back(static_cast<char>((v0 << 2) | (v1 >> 4)));
    if (left == 2 || p[i + 2] == '=') {
      i += left < 4 ? left : 4;
      continue;
    }
    unsigned v2 = static_cast<unsigned>(Base64Value(p[i + 2]));
    out.push_back(static_cast<char>(((v1 & 15) << 4) | (v2 >> 2)));
    if (left == 3 || p[i + 3] == '=') {
      i += left < 4 ? left : 4;
      continue;
    }
    unsigned v3 = static_cast<unsigned>(Base64Value(p[i + 3]));
    out.push_back(static_cast<char>(((v2 & 3) << 6) | v3));
    i += 4;
  }
  return out;
}

std::string Hex2Bytes(const std::string& hex) { return HexDecode(hex); }
std::string Hex2Bytes(const std::wstring& hex) { return HexDecode(hex); }

std::string Bytes2Hex(const std::string& bytes) {
  return HexOf(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string MD5String(const std::string& bytes) {
  kvutil::Md5 md5;
  md5.Update(bytes.data(), bytes.size());
  unsigned char digest[16];
  md5.Final(digest);
  return HexOf(digest, 16);
}

std::wstring MD5File(const std::wstring& path) {
  KVBASE::KvHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.IsValid()) {
    KVLOG(Log::LEVEL_WARN, L"[md5] can't open " + path + L" (error " + std::to_wstring(GetLastError()) + L")");
    return std::wstring();
  }
  // Big blocks: each read costs a trip through the system, the hashing
  // itself is what should set the pace.
  constexpr DWORD kBlock = 4 * 1024 * 1024;
  std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[kBlock]);
  if (!buf) {
    KVLOG(Log::LEVEL_ERROR, L"[md5] out of memory");
    return std::wstring();
  }
  kvutil::Md5 md5;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buf.get(), kBlock, &got, nullptr)) {
      KVLOG(Log::LEVEL_WARN, L"[md5] read failed on " + path + L" (error " + std::to_wstring(GetLastError()) + L")");
      return std::wstring();
    }
    if (got == 0) break;
    md5.Update(buf.get(), got);
  }
  unsigned char digest[16];
  md5.Final(digest);
  std::string hex = HexOf(digest, 16);
  return std::wstring(hex.begin(), hex.end());
}

}  // namespace KVBASE

namespace base {
namespace crypto {

std::string takeSha1(const std::string& bytes) {
  // The hash is declared after its provider, so it is destroyed first.
  KVBASE::KvCryptProv prov;
  KVBASE::KvCryptHash hash;
  if (!CryptAcquireContextW(prov.Receive(), nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT) ||
      !CryptCreateHash(prov, CALG_SHA1, 0, 0, hash.Receive())) {
    KVLOG(Log::LEVEL_ERROR, L"[sha1] no CryptoAPI provider (error " + std::to_wstring(GetLastError()) + L")");
    return std::string();
  }
  // CryptHashData takes a DWORD length: feed large inputs in slices.
  const BYTE* p = reinterpret_cast<const BYTE*>(bytes.data());
  size_t left = bytes.size();
  while (left) {
    DWORD n = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    if (!CryptHashData(hash, p, n, 0)) {
      KVLOG(Log::LEVEL_ERROR, L"[sha1] hashing failed (error " + std::to_wstring(GetLastError()) + L")");
      return std::string();
    }
    p += n;
    left -= n;
  }
  BYTE digest[20];
  DWORD size = sizeof(digest);
  if (!CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) || size != 20) {
    KVLOG(Log::LEVEL_ERROR, L"[sha1] no hash value (error " + std::to_wstring(GetLastError()) + L")");
    return std::string();
  }
  return HexOf(digest, 20);
}

}  // namespace crypto
}  // namespace base
