#include "KvSafeName.h"

#include <string>

#include "TestText.h"
#include "gtest/gtest.h"

namespace {

struct NameRow {
  const wchar_t* name;
  const wchar_t* why;  // null: the name passes
};

const wchar_t kDots[] = L"\".\" or \"..\" component";
const wchar_t kTrailing[] = L"a component ends in a dot or a blank";
const wchar_t kDevice[] = L"device name";

const NameRow kNameRows[] = {
    // Relative names inside the folder.
    {L"a.txt", nullptr},
    {L"a/b/c.txt", nullptr},
    {L"a\\b.txt", nullptr},
    {L"..a", nullptr},
    {L"a..b", nullptr},
    {L"a/.cfg", nullptr},
    {L"icon.d/x", nullptr},
    {L"a//b.txt", nullptr},
    {L"данные/файл", nullptr},
    {L" lead.txt", nullptr},
    // Device look-alikes that Windows opens as files.
    {L"COM10.txt", nullptr},
    {L"nul_file.txt", nullptr},
    {L"Console.txt", nullptr},
    {L"LPT", nullptr},
    {L"a.con", nullptr},
    // Leaving the folder.
    {L"", L"empty name"},
    {nullptr, L"empty name"},
    {L"/x", L"absolute path"},
    {L"\\x", L"absolute path"},
    {L"\\\\host\\s\\x", L"UNC or device path"},
    {L"//host/s/x", L"UNC or device path"},
    {L"C:\\x", L"drive or stream (\":\")"},
    {L"C:x", L"drive or stream (\":\")"},
    {L"a/b:c", L"drive or stream (\":\")"},
    {L"..", kDots},
    {L"../x", kDots},
    {L"a/..", kDots},
    {L"a\\..\\b", kDots},
    {L"a/..\\..\\b", kDots},
    {L".", kDots},
    {L"./x", kDots},
    {L"...", kDots},
    {L".. ", kDots},
    {L" ..", kDots},
    {L"a/. /b", kDots},
    // Names Windows would rename: "a." and "a " are both written as "a".
    {L"a.", kTrailing},
    {L"a ", kTrailing},
    {L"a.txt.", kTrailing},
    {L"sub./x.txt", kTrailing},
    {L"sub /x.txt", kTrailing},
    {L"a/b. . ", kTrailing},
    // Devices, with or without an extension.
    {L"CON", kDevice},
    {L"con.txt", kDevice},
    {L"con.d/x", kDevice},
    {L"a/NUL", kDevice},
    {L"Com1", kDevice},
    {L"COM1.xml", kDevice},
    {L"LPT1", kDevice},
    {L"LPT9.log", kDevice},
    {L"aux .txt", kDevice},
    {L"prn.tar.gz", kDevice},
    {L"CONOUT$", kDevice},
    {L"com\u00B9", kDevice},
    // Control characters can't be in a Windows name and could forge log lines.
    {L"a\tb.txt", L"control character"},
    {L"a/b\r\n.txt", L"control character"},
    {L"x\x7F", L"control character"},
};

TEST(SafeRelativeNameTest, TakesOnlyNamesThatStayAndMeanOneFile) {
  for (const NameRow& row : kNameRows) {
    SCOPED_TRACE(row.name ? kvtest::Utf8(row.name) : std::string("(null)"));
    const wchar_t* why = L"unset";
    EXPECT_EQ(row.why == nullptr, IsSafeRelativeName(row.name, &why));
    if (row.why == nullptr) {
      EXPECT_EQ(nullptr, why);
    } else {
      ASSERT_NE(nullptr, why);
      EXPECT_STREQ(row.why, why);
    }
    EXPECT_EQ(row.why == nullptr, IsSafeRelativeName(row.name));  // why is optional
  }
}

}  // namespace
