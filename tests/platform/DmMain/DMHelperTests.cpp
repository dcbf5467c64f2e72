// File and rectangle helpers.
#include <windows.h>

#include <string>

#include "DMFileHelper.h"
#include "DMRectHelper.h"
#include "DmTestUtil.h"
#include "TempDataRoot.h"
#include "gmock/gmock.h"

namespace {

// Compares the path, file and rectangle helpers with fixed expected results, failures included.
// Paths are resolved against the program's own folder, which must end in a backslash because file
// names are appended to it directly. The file checks work on small files in a temporary data root,
// and the rectangle checks run through a table of rows. Nothing is shared between the tests.
TEST(DMFileHelperTest, RootFullPath) {
  std::wstring bin = kvtest::BinDir();
  EXPECT_EQ(DM::GetRootDir(), bin);
  wchar_t out[MAX_PATH];
  ASSERT_TRUE(DM::GetRootFullPath(L".\\kvlog.cfg", out, MAX_PATH));
  EXPECT_EQ(std::wstring(out), bin + L"kvlog.cfg");
  ASSERT_TRUE(DM::GetRootFullPath(L"KvRes\\..\\launcher.exe", out, MAX_PATH));
  EXPECT_EQ(std::wstring(out), bin + L"launcher.exe");
  ASSERT_TRUE(DM::GetRootFullPath(L"C:\\a\\b\\..\\c.txt", out, MAX_PATH));
  EXPECT_STREQ(out, L"C:\\a\\c.txt");
  EXPECT_FALSE(DM::GetRootFullPath(L"", out, MAX_PATH));
  EXPECT_FALSE(DM::GetRootFullPath(nullptr, out, MAX_PATH));
  EXPECT_FALSE(DM::GetRootFullPath(L"x", nullptr, MAX_PATH));
  wchar_t tiny[4] = L"abc";
  EXPECT_FALSE(DM::GetRootFullPath(L"kvlog.cfg", tiny, 4));  // does not fit
}

TEST(DMFileHelperTest, ExistenceSizeAndReading) {
  kvtest::TempDataRoot root;
  std::wstring file = root.Sub(L"data.bin");
  ASSERT_TRUE(kvtest::WriteFileBytes(file, "hello"));
  kvtest::WriteFileBytes(root.Sub(L"empty.bin"), "");
  EXPECT_TRUE(DM::CheckFileExistW(file.c_str()));
  EXPECT_FALSE(DM::CheckFileExistW(root.path().c_str()));  // a folder
  EXPECT_FALSE(DM::CheckFileExistW(root.Sub(L"nope").c_str()));
  EXPECT_FALSE(DM::CheckFileExistW(nullptr));
  EXPECT_EQ(DM::GetFileSizeW(file.c_str()), 5u);
  EXPECT_EQ(DM::GetFileSizeW(root.Sub(L"nope").c_str()), 0u);
  EXPECT_EQ(DM::GetFileSizeW(root.path().c_str()), 0u);
  char buf[8] = {};
  DWORD got = 0;
  ASSERT_TRUE(DM::GetFileBufW(file.c_str(), buf, sizeof(buf), &got));
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(std::string(buf, got), "hello");
  // Five bytes do not fit into four, so nothing counts as read: got falls from 5 to 0 instead of
  // keeping the earlier count.
  EXPECT_FALSE(DM::GetFileBufW(file.c_str(), buf, 4, &got));  // larger than the buffer
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(DM::GetFileBufW(root.Sub(L"nope").c_str(), buf, sizeof(buf)));
  EXPECT_TRUE(DM::GetFileBufW(root.Sub(L"empty.bin").c_str(), buf, sizeof(buf), &got));
  EXPECT_EQ(got, 0u);
}

TEST(DMRectHelperTest, MeetRectCentresAndFits) {
  // The size is shrunk by the tighter ratio, never enlarged, then centred. For 40x20 in 50x10 the
  // height halves it to 20x10, and left is (50 - 20) / 2 = 15. In 10x50 a quarter gives 10x5, and
  // top is 22.5 cut to 22.
  struct Row {
    RECT dest;
    SIZE size;
    RECT expected;
  } rows[] = {
      {{0, 0, 100, 40}, {16, 16}, {42, 12, 58, 28}},   // centred
      {{10, 10, 30, 30}, {20, 20}, {10, 10, 30, 30}},  // exactly fits
      {{0, 0, 50, 10}, {40, 20}, {15, 0, 35, 10}},     // too tall: halves
      {{0, 0, 10, 50}, {40, 20}, {0, 22, 10, 27}},     // too wide: quarter
      {{0, 0, 0, 10}, {5, 5}, {0, 5, 0, 5}},           // empty dest
      {{0, 0, 10, 10}, {0, 5}, {5, 5, 5, 5}},          // empty size
  };
  for (const Row& r : rows) {
    RECT got = DM::MeetRect(r.dest, r.size);
    EXPECT_TRUE(EqualRect(&got, &r.expected))
        << got.left << "," << got.top << "," << got.right << "," << got.bottom;
  }
}

}  // namespace
