// Cache file names: the hex MD5 of the address and a safe extension,
// whatever the address holds.
#include <string>

#include "CacheFileName.h"
#include "KvCodec.h"
#include "KvString.h"
#include "gtest/gtest.h"

namespace {

// The expected hash is worked out apart from the function under test: the address becomes UTF-8
// bytes first, and those bytes are hashed. The step matters in the cjk_name case, where another
// code page would give other bytes and so another name.
std::wstring Md5Of(const std::wstring& url) {
  return KVBASE::a2w(KVBASE::MD5String(KVBASE::w2a(url, KVBASE::kCodePageUtf8)), KVBASE::kCodePageUtf8);
}

struct NameCase {
  const char* what;
  const wchar_t* url;
  // Expected extension without its dot. It is lower case even where the address has capitals, so
  // b.JPEG gives jpeg, and png stands in when the address offers no usable one.
  const wchar_t* ext;
};

class CacheFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(CacheFileNameTest, IsTheMd5OfTheAddressAndASafeExtension) {
  const NameCase& c = GetParam();
  const std::wstring name = MakeCacheFileName(c.url);
  EXPECT_EQ(Md5Of(c.url) + L"." + c.ext, name);
  // 32 hex digits, one dot and the extension: 36 characters for png, 37 for jpeg.
  EXPECT_EQ(32u + 1u + wcslen(c.ext), name.size());
  EXPECT_EQ(std::wstring::npos, name.find_first_of(L"\\/:?*\"<>|")) << name;
  // The folder may come with or without its closing backslash; both forms must lead to the same
  // file.
  EXPECT_EQ(L"C:\\cache\\" + name, MakeCacheFilePath(L"C:\\cache", c.url));
  EXPECT_EQ(L"C:\\cache\\" + name, MakeCacheFilePath(L"C:\\cache\\", c.url));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, CacheFileNameTest,
    ::testing::Values(NameCase{"plain", L"http://h/head/1001.png", L"png"},
                      NameCase{"upper_case_jpeg", L"http://h/a/b.JPEG", L"jpeg"},
                      NameCase{"query_and_fragment", L"http://h/icon.gif?v=2#top", L"gif"},
                      NameCase{"five_characters", L"http://h/x.webp1", L"png"},       // five characters
                      NameCase{"not_alphanumeric", L"http://h/x.p-g", L"png"},         // not letters or digits
                      NameCase{"no_extension", L"http://h/noext", L"png"},
                      NameCase{"host_only", L"http://h.example.com", L"png"},   // the host is no step
                      NameCase{"dot_dot_in_the_query", L"http://h/x.png?/..\\..\\evil.exe", L"png"},
                      NameCase{"drive_in_the_query", L"http://h/x?f=C:\\evil.dll", L"png"},
                      NameCase{"backslash_steps", L"http://h/..\\..\\evil.bat", L"bat"},
                      NameCase{"cjk_name", L"http://h/\u5934\u50cf.png", L"png"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.what; });

TEST(CacheFileName, EmptyAddressesAndFoldersGiveNothing) {
  EXPECT_EQ(L"", MakeCacheFileName(L""));
  // A missing folder must not give a bare file name, which Windows would take relative to the
  // current directory.
  EXPECT_EQ(L"", MakeCacheFilePath(L"", L"http://h/a.png"));
  EXPECT_EQ(L"", MakeCacheFilePath(L"C:\\cache", L""));
  // Different addresses, different names.
  EXPECT_NE(MakeCacheFileName(L"http://h/a.png"), MakeCacheFileName(L"http://h/a.png?v=2"));
}

}  // namespace
