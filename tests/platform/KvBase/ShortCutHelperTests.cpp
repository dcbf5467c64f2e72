/*
 * Points the shortcut helper at a fresh temporary folder and checks the link it writes for an
 * edition, that a damaged link counts as absent, and that ids with path characters are refused.
 * The helper works through static methods, so the folder is shared state: SetUp redirects it
 * before a test makes its first call, and TearDown undoes this before the folder is removed.
 */
#include "ShortCutHelper.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "QnPath.h"
#include "TempDataRoot.h"
#include "TestFiles.h"

namespace {

// Shortcuts land in a temporary folder, never on the desktop.
class ShortCutHelperTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = kvtest::MakeTempFolder(L"kvlnk");
    ASSERT_FALSE(folder_.empty());
    ShortCutHelper::SetShortCutFolderForTesting(folder_);
  }
  void TearDown() override {
    ShortCutHelper::SetShortCutFolderForTesting(L"");
    kvtest::RemoveTree(folder_);
  }
  // The link file stores its texts as UTF-16.
  static bool FileHoldsText(const std::wstring& path, const std::wstring& text) {
    std::string bytes = kvtest::ReadFileBytes(path);
    // Takes the text's own memory as bytes, so "0" is searched for as 30 00. The terminator is
    // left out, so a longer argument with the same beginning matches too.
    std::string needle(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return bytes.find(needle) != std::string::npos;
  }
  std::wstring folder_;
};

TEST_F(ShortCutHelperTest, CreatesTheEditionsShortcutToThisProgram) {
  const std::wstring path = folder_ + L"Tz游戏.lnk";
  EXPECT_EQ(path, ShortCutHelper::GetShortCutPath(L"0"));
  EXPECT_EQ(path, ShortCutHelper::GetShortCutPath(L""));
  EXPECT_FALSE(ShortCutHelper::IsShortCutExist(L"0"));

  ASSERT_TRUE(ShortCutHelper::DoCreateShortCut(L"0"));
  EXPECT_TRUE(KVBASE::QnFile::IsFileExist(path));
  EXPECT_TRUE(ShortCutHelper::IsShortCutExist(L"0"));
  EXPECT_TRUE(ShortCutHelper::IsShortCutExist(L""));
  EXPECT_TRUE(FileHoldsText(path, L"-oemid 0"));
  // Only the first edition's link exists so far; true here would mean that editions share a file.
  EXPECT_FALSE(ShortCutHelper::IsShortCutExist(L"300"));

  const std::wstring oem = folder_ + L"Tz游戏(300).lnk";
  EXPECT_EQ(oem, ShortCutHelper::GetShortCutPath(L"300"));
  ASSERT_TRUE(ShortCutHelper::DoCreateShortCut(L"300"));
  EXPECT_TRUE(ShortCutHelper::IsShortCutExist(L"300"));
  EXPECT_TRUE(FileHoldsText(oem, L"-oemid 300"));
  // Creating again replaces the file.
  EXPECT_TRUE(ShortCutHelper::DoCreateShortCut(L"300"));
  EXPECT_TRUE(ShortCutHelper::IsShortCutExist(L"300"));
}

TEST_F(ShortCutHelperTest, ABrokenShortcutDoesNotCountAndIsReplaced) {
  const std::wstring path = folder_ + L"Tz游戏(rqz).lnk";
  // The file has the right name but no link inside, so a check for mere presence would answer true
  // below.
  ASSERT_TRUE(kvtest::WriteFileBytes(path, "not a shell link"));
  EXPECT_FALSE(ShortCutHelper::IsShortCutExist(L"rqz"));
  ASSERT_TRUE(ShortCutHelper::DoCreateShortCut(L"rqz"));
  EXPECT_TRUE(ShortCutHelper::IsShortCutExist(L"rqz"));
}

TEST_F(ShortCutHelperTest, EditionIdsThatCouldSteerTheFileAreRefused) {
  const std::wstring refused[] = {L"..\\x", L"../x", L"a\\b", L"a b", L"a:b", L"a.b",
                                  std::wstring(33, L'a')};
  for (const auto& id : refused) {
    EXPECT_TRUE(ShortCutHelper::GetShortCutPath(id).empty());
    EXPECT_FALSE(ShortCutHelper::DoCreateShortCut(id));
    EXPECT_FALSE(ShortCutHelper::IsShortCutExist(id));
  }
  // A refused call must not leave a file behind either.
  EXPECT_EQ(std::vector<std::wstring>{}, kvtest::FindNames(folder_ + L"*.lnk"));
}

}  // namespace
