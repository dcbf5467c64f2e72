#include "KvCodec.h"

#include <windows.h>
#include <wincrypt.h>

#include <memory>

#include "KvHandle.h"
#include "Log.h"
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

// One digest of the system's CryptoAPI provider. A failure is logged once,
// under the tag, with the system's error code; every later call then fails
// too and Hex answers empty.
class SystemDigest {
 public:
  SystemDigest(ALG_ID alg, const wchar_t* tag) : tag_(tag) {
    ok_ = CryptAcquireContextW(prov_.Receive(), nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT) &&
          CryptCreateHash(prov_, alg, 0, 0, hash_.Receive());
    if (!ok_) Fail(L"no CryptoAPI provider");
  }

  bool Add(const void* data, size_t size) {
    // CryptHashData takes a DWORD length: large inputs go in slices.
    const BYTE* p = static_cast<const BYTE*>(data);
    while (ok_ && size) {
      DWORD n = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
      if (!CryptHashData(hash_, p, n, 0)) Fail(L"hashing failed");
      p += n;
      size -= n;
    }
    return ok_;
  }

  // The digest as lower-case hex; empty after any failure.
  std::string Hex(DWORD digest_size) {
    BYTE digest[64];
    DWORD size = sizeof(digest);
    if (ok_ && (!CryptGetHashParam(hash_, HP_HASHVAL, digest, &size, 0) || size != digest_size)) {
      Fail(L"no hash value");
    }
    return ok_ ? HexOf(digest, size) : std::string();
  }

 private:
  void Fail(const wchar_t* what) {
    const DWORD error = GetLastError();
    KVLOG(Log::LEVEL_ERROR, std::wstring(tag_) + L" " + what + L" (error " + std::to_wstring(error) + L")");
    ok_ = false;
  }

  const wchar_t* tag_;
  // The hash is declared after its provider, so it is destroyed first.
  KVBASE::KvCryptProv prov_;
  KVBASE::KvCryptHash hash_;
  bool ok_ = false;
};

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

// MD5 comes from the system's provider: under the emulation layer it hashes
// a large file within a few percent of the speed of a hand-written MD5
// (bench/UtilBench.cpp prints both figures), so there is no second copy.
std::string MD5String(const std::string& bytes) {
  SystemDigest md5(CALG_MD5, L"[md5]");
  md5.Add(bytes.data(), bytes.size());
  return md5.Hex(16);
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
  SystemDigest md5(CALG_MD5, L"[md5]");
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buf.get(), kBlock, &got, nullptr)) {
      KVLOG(Log::LEVEL_WARN, L"[md5] read failed on " + path + L" (error " + std::to_wstring(GetLastError()) + L")");
      return std::wstring();
    }
    if (got == 0) break;
    if (!md5.Add(buf.get(), got)) return std::wstring();
  }
  std::string hex = md5.Hex(16);
  return std::wstring(hex.begin(), hex.end());
}

}  // namespace KVBASE

namespace base {
namespace crypto {

std::string takeSha1(const std::string& bytes) {
  SystemDigest sha1(CALG_SHA1, L"[sha1]");
  sha1.Add(bytes.data(), bytes.size());
  return sha1.Hex(20);
}

}  // namespace crypto
}  // namespace base
