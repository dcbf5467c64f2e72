#pragma once
// Codecs and digests of the base library. All functions are callable from any
// thread; none keeps state. Digest texts are lower-case hexadecimal.
#include <string>

#include "KvBaseDef.h"

namespace KVBASE {

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
KVBASE_API std::string Base64Encode(const std::string& bytes);
// Standard Base64 decoding, lenient the way stored files need it: groups of
// four characters give three bytes; a CR or LF where a group would start is
// skipped; "=" as the third or fourth character of a group ends that group
// after one or two bytes; characters outside the alphabet count as 0; a final
// group of two or three characters gives one or two bytes and a single
// leftover character gives nothing.
KVBASE_API std::string Base64Decode(const std::string& text);

// Hex digit pairs (either case) to bytes. Empty text gives empty bytes; an odd
// number of digits or a character that is no hex digit gives an empty result
// and a log line (never a partly decoded value).
KVBASE_API std::string Hex2Bytes(const std::string& hex);
KVBASE_API std::string Hex2Bytes(const std::wstring& hex);
// Bytes to lower-case hex digit pairs.
KVBASE_API std::string Bytes2Hex(const std::string& bytes);

// MD5 (CryptoAPI) of a file's content as 32 hex digits; empty (with a log
// line) when the file can't be opened or read, or the system's provider
// fails. The file is read in large blocks, shared for reading and writing,
// so a file another program holds open still hashes.
KVBASE_API std::wstring MD5File(const std::wstring& path);
// MD5 (CryptoAPI) of bytes as 32 hex digits; empty, with a log line, when the
// system's provider fails.
KVBASE_API std::string MD5String(const std::string& bytes);

}  // namespace KVBASE

namespace base {
namespace crypto {
// SHA-1 of bytes as 40 hex digits (CryptoAPI); empty, with a log line, when
// the system's provider fails.
KVBASE_API std::string takeSha1(const std::string& bytes);
}  // namespace crypto
}  // namespace base
