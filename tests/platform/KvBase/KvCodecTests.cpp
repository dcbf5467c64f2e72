/*
 * Runs the base64, hex, MD5 and SHA-1 helpers against tables of known results. The base64 and hex
 * tests also send all 256 byte values out and back. Bad input is handled in two ways: base64
 * decodes what it can, while hex gives up and returns an empty text. The file test writes real
 * files under a temporary folder and uses MD5String as the yardstick for MD5File, so it relies on
 * the MD5 vectors holding.
 */
#include "KvCodec.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "TempDataRoot.h"

namespace {

// Every byte value once, in order.
std::string AllBytes() {
  std::string all;
  // The counter is an int because a char can't hold 256 and the loop would not end. The cast keeps
  // the low eight bits, so 255 becomes the byte 0xff.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  return all;
}

TEST(KvCodecTest, Base64Vectors) {
  struct Row {
    std::string plain, encoded;
  };
  // "foob" shows the padding: "foo" fills the group "Zm9v" and the last byte alone gives "Yg==".
  // The row with a NUL byte needs its length spelled out, since a plain literal would stop at the
  // NUL.
  const Row kRows[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const Row& row : kRows) {
    EXPECT_EQ(row.encoded, KVBASE::Base64Encode(row.plain));
    EXPECT_EQ(row.plain, KVBASE::Base64Decode(row.encoded));
  }
  const std::string all = AllBytes();
  // 256 is 85 groups of three and one byte over, so this round trip covers padding too.
  EXPECT_EQ(all, KVBASE::Base64Decode(KVBASE::Base64Encode(all)));
}

TEST(KvCodecTest, Base64DecodeIsLenient) {
  struct Row {
    std::string in, out;
  };
  // In "Z!" the Z is 25 and the "!" counts as 0, so the byte is 25 * 4 + 0 = 100, which is "d". A
  // single leftover character carries only six bits, too few for a byte, and is dropped.
  const Row kRows[] = {
      {"Zm9v\r\nYmFy", "foobar"},  // line breaks where a group starts
      {"Zm9v\nYmFy\n", "foobar"},
      {"Zg", "f"},                 // short final groups
      {"Zm8", "fo"},
      {"Z", ""},                   // a single leftover character
      {"Zm9vY", "foo"},
      {"Zg==Zm8=", "ffo"},         // "=" ends its group only
      {"Zg=x", "f"},
      {"Z!", "d"},                 // outside the alphabet counts as 0
  };
  for (const Row& row : kRows) EXPECT_EQ(row.out, KVBASE::Base64Decode(row.in)) << row.in;
}

TEST(KvCodecTest, HexConversions) {
  struct Row {
    std::string hex, bytes;
  };
  const Row kRows[] = {
      {"", ""}, {"00ff10", std::string("\x00\xff\x10", 3)}, {"ABcd", "\xab\xcd"}, {"e4b8ad", "\xE4\xB8\xAD"},
  };
  for (const Row& row : kRows) {
    EXPECT_EQ(row.bytes, KVBASE::Hex2Bytes(row.hex));
    // Widening character by character is exact here because hex digits are ASCII.
    EXPECT_EQ(row.bytes, KVBASE::Hex2Bytes(std::wstring(row.hex.begin(), row.hex.end())));
  }
  // One bad digit or an odd length empties the whole result: "12 4" doesn't even keep its good
  // first byte. The "\xff" bytes are negative where char is signed, so a digit lookup can't use
  // them directly as an index.
  const char* const kBad[] = {"abc", "zz", "0g", "12 4", "\xff\xff"};
  for (const char* bad : kBad) EXPECT_EQ("", KVBASE::Hex2Bytes(std::string(bad))) << bad;
  EXPECT_EQ("", KVBASE::Hex2Bytes(std::wstring(L"\uff10\uff10")));  // full-width digits are no hex
  EXPECT_EQ("00ff7a", KVBASE::Bytes2Hex(std::string("\x00\xff\x7a", 3)));
  const std::string all = AllBytes();
  EXPECT_EQ(all, KVBASE::Hex2Bytes(KVBASE::Bytes2Hex(all)));
}

TEST(KvCodecTest, Md5Vectors) {
  struct Row {
    std::string in, md5;
  };
  // MD5 adds one marker byte and an 8-byte length, so 55 bytes just fill a block (55 + 1 + 8 = 64)
  // and 56 spill into a second one.
  const Row kRows[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // Around the 64-byte block and the 56-byte padding boundary.
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
      {std::string(127, 'a'), "020406e1d05cdc2aa287641f7ae2cc39"},
      {std::string(128, 'a'), "e510683b3f5ffe4093d021808bc6ff70"},
      {std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"},
  };
  for (const Row& row : kRows) EXPECT_EQ(row.md5, KVBASE::MD5String(row.in)) << row.in.size();
}

TEST(KvCodecTest, Md5FileMatchesMd5StringOfTheSameBytes) {
  kvtest::TempDataRoot root;
  // Larger than one read block, and not a multiple of 64.
  std::string bytes(9 * 1024 * 1024 + 17, '\0');
  unsigned seed = 7;
  // The fixed seed gives the same bytes in each run, and unsigned overflow simply wraps. The top
  // byte is taken because the low bits of such a generator repeat after a short cycle.
  for (char& c : bytes) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  std::wstring big = root.Sub(L"big.bin");
  ASSERT_TRUE(kvtest::WriteFileBytes(big, bytes));
  std::string want = KVBASE::MD5String(bytes);
  EXPECT_EQ(std::wstring(want.begin(), want.end()), KVBASE::MD5File(big));

  std::wstring small = root.Sub(L"\u4e2d\u6587.txt");  // a Chinese file name
  ASSERT_TRUE(kvtest::WriteFileBytes(small, "abc"));
  EXPECT_EQ(L"900150983cd24fb0d6963f7d28e17f72", KVBASE::MD5File(small));
  std::wstring empty = root.Sub(L"empty.bin");
  ASSERT_TRUE(kvtest::WriteFileBytes(empty, ""));
  EXPECT_EQ(L"d41d8cd98f00b204e9800998ecf8427e", KVBASE::MD5File(empty));

  // A file another program holds open for writing still hashes.
  HANDLE held = CreateFileW(small.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  // An open handle with write access makes another open fail unless that one shares writing, so
  // MD5File has to allow FILE_SHARE_WRITE.
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  EXPECT_EQ(L"900150983cd24fb0d6963f7d28e17f72", KVBASE::MD5File(small));
  CloseHandle(held);

  // Failure is an empty text, which can't be mistaken for the digest of an empty file checked
  // above.
  EXPECT_EQ(L"", KVBASE::MD5File(root.Sub(L"missing.bin")));
  EXPECT_EQ(L"", KVBASE::MD5File(root.path()));  // a folder
  EXPECT_EQ(L"", KVBASE::MD5File(L""));
}

TEST(KvCodecTest, Sha1Vectors) {
  struct Row {
    std::string in, sha1;
  };
  // The third message is 56 bytes long, so its padding needs a second block.
  const Row kRows[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Row& row : kRows) EXPECT_EQ(row.sha1, base::crypto::takeSha1(row.in)) << row.in.size();
}

}  // namespace
