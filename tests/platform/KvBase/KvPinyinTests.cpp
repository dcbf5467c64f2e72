#include "KvPinyin.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KvPinyinTest, CommonCharactersAndMixedText) {
  struct Row {
    std::wstring text, full, initials;
  };
  const Row kRows[] = {
      {L"", L"", L""},
      {L"\u4e2d\u56fd", L"zhongguo", L"zg"},                          // 中国
      {L"\u5929\u9f99\u516b\u90e8", L"tianlongbabu", L"tlbb"},        // 天龙八部
      {L"\u9b54\u57df2", L"moyu2", L"my2"},                           // 魔域2
      {L"9\u4eba", L"9ren", L"9r"},                                   // 9人
      {L"QQ\u98de\u8f66", L"QQfeiche", L"QQfc"},                      // QQ飞车
      {L"Anhei", L"Anhei", L"Anhei"},
      {L"\u5973", L"nv", L"n"},                                       // 女: ü is written v
      {L"\u4e00 \u4e8c\uff0c\u4e09!", L"yi er\uff0csan!", L"y e\uff0cs!"},  // blanks and punctuation stay
      {L"\xD840\xDC00", L"he", L"h"},                                 // U+20000, beyond the BMP
      {L"\xD83D\xDE00", L"\xD83D\xDE00", L"\xD83D\xDE00"},            // no reading: kept
      {L"\xD840", L"\xD840", L"\xD840"},                              // a lone surrogate: kept
  };
  for (const Row& row : kRows) {
    EXPECT_EQ(row.full, KVBASE::ChineseConvertPy(row.text));
    EXPECT_EQ(row.initials, KVBASE::ChineseConvertPy(row.text, true));
  }
}

TEST(KvPinyinTest, OutputIsPlainLowerCaseAscii) {
  // Every character of the main CJK block comes out as letters a-z only.
  std::wstring all;
  for (wchar_t c = 0x4E00; c <= 0x9FA5; ++c) all.push_back(c);
  std::wstring py = KVBASE::ChineseConvertPy(all, false);
  size_t kept = 0;
  for (wchar_t c : py) {
    if (c >= 0x4E00) {
      ++kept;
      continue;
    }
    EXPECT_TRUE(c >= L'a' && c <= L'z') << static_cast<unsigned>(c);
  }
  EXPECT_LT(kept, 50u);  // nearly every one has a reading
}

}  // namespace
