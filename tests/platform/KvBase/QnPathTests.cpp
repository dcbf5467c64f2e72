/*
 * Checks how path names are turned into full paths, which folders get made on the way, and how
 * files, folders and version data are told apart. A getter joins a relative name to a fixed folder
 * under the data root, refuses names that could lead out of it, and creates the folder that will
 * hold the item. Each test that touches the data root makes its own TempDataRoot first, because
 * the static QnPath calls take no root as an argument. The later tests cover the helpers for
 * directories, files and version words directly.
 */
#include "QnPath.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "ChildProcess.h"
#include "TempDataRoot.h"

namespace {

using namespace KVBASE;

// Windows file names ignore case, so the module tests lower both sides before they compare.
std::wstring LowerText(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(towlower(c));
  return s;
}

struct GetterCase {
  const char* label;
  // The pointer's type picks the overload that fills a string and returns a bool; the same names
  // also have forms that return the path.
  bool (*getter)(std::wstring&, const wchar_t*);
  const wchar_t* name;
  const wchar_t* expected;  // relative to the data root
};

TEST(QnPathTest, EveryFolderResolvesUnderTheDataRoot) {
  kvtest::TempDataRoot root;
  // Slashes of both kinds become single backslashes, and "." steps vanish: ".\a\.\b\" gives
  // "a\b\". A separator at the end is kept, since it marks a folder. Null and empty names both
  // mean the folder itself, and dots inside a name are ordinary characters.
  const GetterCase cases[] = {
      {"appdata", QnPath::getTzGameAppDataPathEx, L"userconfig\\", L"userconfig\\"},
      {"appdata file", QnPath::getTzGameAppDataPathEx, L"hoverdeckconfig.xml", L"hoverdeckconfig.xml"},
      {"appdata nested", QnPath::getTzGameAppDataPathEx, L"online_res\\ad\\", L"online_res\\ad\\"},
      {"appdata root", QnPath::getTzGameAppDataPathEx, nullptr, L""},
      {"config", QnPath::getTzGameConfigPathEx, L"config.xml", L"config\\config.xml"},
      {"config root", QnPath::getTzGameConfigPathEx, L"", L"config\\"},
      {"res", QnPath::getTzGameResPathEx, L"layout\\config\\respreload.xml",
       L"res\\layout\\config\\respreload.xml"},
      {"res blank in name", QnPath::getTzGameResPathEx, L"layout\\config\\cefresource .xml",
       L"res\\layout\\config\\cefresource .xml"},
      {"gameplugin", QnPath::getTzGameGamePluginPathEx, L"setup.exe", L"gameplugin\\setup.exe"},
      {"userdata", QnPath::getTzUserAppDataPathEx, L"tzgame5\\user_history.dat",
       L"userdata\\tzgame5\\user_history.dat"},
      {"slashes", QnPath::getTzGameAppDataPathEx, L"a//b/c.txt", L"a\\b\\c.txt"},
      {"dot steps", QnPath::getTzGameAppDataPathEx, L".\\a\\.\\b\\", L"a\\b\\"},
      {"trailing slash", QnPath::getTzGameConfigPathEx, L"sub/", L"config\\sub\\"},
      {"dots inside a name", QnPath::getTzGameAppDataPathEx, L"a..b\\c...txt", L"a..b\\c...txt"},
      {"non-ASCII", QnPath::getTzGameAppDataPathEx, L"游戏\\图标.png", L"游戏\\图标.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts with other text to show that the getter replaces the string rather than appending to
    // it.
    std::wstring path = L"stale";
    ASSERT_TRUE(c.getter(path, c.name));
    EXPECT_EQ(root.path() + c.expected, path);
  }
  // The text forms give the same.
  EXPECT_EQ(root.Sub(L"config\\mc.xml"), QnPath::getTzGameConfigPathEx(L"mc.xml"));
  EXPECT_EQ(root.Sub(L"config\\mc.xml"), QnPath::getTzGameConfigPathEx(std::wstring(L"mc.xml")));
  EXPECT_EQ(root.Sub(L"res\\"), QnPath::getTzGameResPathEx());
  EXPECT_EQ(root.Sub(L"headIcon\\"), QnPath::getTzGameAppDataPathEx(L"headIcon\\"));
}

TEST(QnPathTest, NamesThatLeaveTheirFolderAreRefused) {
  kvtest::TempDataRoot root;
  // The groups are parent steps, also when disguised by blanks or extra dots; drive, rooted and
  // network paths; streams; device names, which Windows reserves even with an extension or inside
  // a folder; and characters that file names can't hold. One bad part refuses the whole name:
  // a/../b is refused although it would end up inside.
  const wchar_t* const refused[] = {
      L"..",           L"..\\x",          L"a\\..\\..\\x",   L"a/../b",        L"...\\x",
      L". .\\x",       L"a\\.. \\b",      L"C:\\Windows\\x", L"C:x",           L"\\x",
      L"/etc/passwd",  L"\\\\host\\s\\x", L"a:stream",       L"con",           L"NUL.txt",
      L"a\\com1\\b",   L"lpt9.log",       L"a|b",            L"a?b",           L"a*b",
      L"a<b",          L"a\"b",           L"a\tb",           L"\\\\?\\C:\\x",
  };
  for (const wchar_t* name : refused) {
    SCOPED_TRACE(testing::Message() << "name " << std::string(name, name + wcslen(name)).c_str());
    std::wstring path = L"stale";
    EXPECT_FALSE(QnPath::getTzGameAppDataPathEx(path, name));
    // A refusal also clears the string, so a caller who ignores the result doesn't go on with an
    // old path.
    EXPECT_TRUE(path.empty());
    EXPECT_TRUE(QnPath::getTzGameConfigPathEx(name).empty());
    EXPECT_TRUE(QnPath::getTzUserAppDataPathEx(name).empty());
  }
  // Far longer than the 255 characters that Windows file systems allow for one name.
  std::wstring long_name(2000, L'a');
  EXPECT_TRUE(QnPath::getTzGameResPathEx(long_name).empty());
}

TEST(QnPathTest, MicroClientFolderIsIdThenVersion) {
  kvtest::TempDataRoot root;
  std::wstring path;
  // The id and the version become two nested folders below mcgame, and the result ends in a
  // separator.
  ASSERT_TRUE(QnPath::getTzGameMCGamePath(path, L"g1001", L"12"));
  EXPECT_EQ(root.Sub(L"mcgame\\g1001\\12\\"), path);
  EXPECT_EQ(path, QnPath::getTzGameMCGamePath(std::wstring(L"g1001"), std::wstring(L"12")));
  // The folder is ready for the download to land in.
  EXPECT_TRUE(QnDirectory::CheckDirectoryExist(path));

  // Both parts are required and each must be a single plain folder name. That rules out
  // separators, as in a\b or 1/2, and also a lone dot, which would drop a level.
  struct {
    const wchar_t* id;
    const wchar_t* ver;
  } const refused[] = {{L"", L"1"},     {L"g", L""},      {nullptr, L"1"}, {L"g", nullptr},
                       {L"..", L"1"},   {L"g", L".."},    {L"a\\b", L"1"}, {L"g", L"1/2"},
                       {L"C:", L"1"},   {L"g", L"con"},   {L".", L"1"}};
  for (const auto& c : refused) {
    path = L"stale";
    EXPECT_FALSE(QnPath::getTzGameMCGamePath(path, c.id, c.ver));
    EXPECT_TRUE(path.empty());
  }
}

TEST(QnPathTest, GettersMakeTheFolderThatHoldsTheItem) {
  kvtest::TempDataRoot root;
  // Only the part up to the last separator is created: config for config.xml, but both KeyTool and
  // 12 for "KeyTool\12\".
  QnPath::getTzGameConfigPathEx(L"config.xml");
  EXPECT_TRUE(QnDirectory::CheckDirectoryExist(root.Sub(L"config")));
  EXPECT_FALSE(QnFile::IsFileExist(root.Sub(L"config\\config.xml")));  // only the folder
  QnPath::getTzUserAppDataPathEx(L"tzgame5\\user_history.dat");
  EXPECT_TRUE(QnDirectory::CheckDirectoryExist(root.Sub(L"userdata\\tzgame5")));
  QnPath::getTzGameAppDataPathEx(L"KeyTool\\12\\");
  EXPECT_TRUE(QnDirectory::CheckDirectoryExist(root.Sub(L"KeyTool\\12")));
  // A refused name makes nothing.
  QnPath::getTzGameAppDataPathEx(L"..\\escaped\\x");
  EXPECT_FALSE(QnDirectory::CheckDirectoryExist(root.Sub(L"..\\escaped")));
}

TEST(QnPathTest, AFolderThatCantBeMadeAnswersFalse) {
  kvtest::TempDataRoot root;
  // Files stand where the getters' folders should be.
  for (const wchar_t* blocker : {L"config", L"res", L"userdata", L"mcgame", L"blocked"}) {
    // A file and a folder can't share a name, so each of these files stops the folder from being
    // made.
    ASSERT_TRUE(kvtest::WriteFileBytes(root.Sub(blocker), "a file, not a folder"));
  }
  const GetterCase cases[] = {
      {"config file", QnPath::getTzGameConfigPathEx, L"config.xml", L"config\\config.xml"},
      {"config root", QnPath::getTzGameConfigPathEx, L"", L"config\\"},
      {"res nested", QnPath::getTzGameResPathEx, L"layout\\a.xml", L"res\\layout\\a.xml"},
      {"userdata", QnPath::getTzUserAppDataPathEx, L"tzgame5\\u.dat", L"userdata\\tzgame5\\u.dat"},
      {"appdata folder", QnPath::getTzGameAppDataPathEx, L"blocked\\", L"blocked\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::wstring path;
    // Unlike a refused name, this failure leaves the full path in the string; callers must go by
    // the bool, not by whether the path is empty.
    EXPECT_FALSE(c.getter(path, c.name));
    // The path is still given, so that a caller can name it in its log line.
    EXPECT_EQ(root.path() + c.expected, path);
  }
  std::wstring path;
  EXPECT_FALSE(QnPath::getTzGameMCGamePath(path, L"g1001", L"12"));
  // A file in the root itself needs no folder made.
  EXPECT_TRUE(QnPath::getTzGameAppDataPathEx(path, L"blocked"));
}

TEST(QnPathTest, ModuleAndProgramPaths) {
  std::wstring bin = LowerText(kvtest::BinDir());
  std::wstring dir;
  ASSERT_TRUE(QnPath::getCurrentModuleDirEx(dir, L"vrn.dll"));
  EXPECT_EQ(bin + L"vrn.dll", LowerText(dir));
  EXPECT_EQ(bin + L"player\\zeveruvudaru.exe",
            LowerText(QnPath::getCurrentModuleDirEx(L"player\\ZeVeruvudaru.exe")));
  EXPECT_EQ(bin, LowerText(QnPath::getCurrentModuleDirEx()));
  // Names relative to the module folder are held to the same rule as those under the data root.
  EXPECT_TRUE(QnPath::getCurrentModuleDirEx(L"..\\x").empty());

  std::wstring app;
  ASSERT_TRUE(QnPath::getAppPath(app));
  // The test is tied to the name of its own program; renaming the binary breaks it.
  EXPECT_EQ(bin + L"kvbasetests.exe", LowerText(app));
  EXPECT_EQ(app, QnPath::getAppPath());
  EXPECT_TRUE(QnFile::IsFileExist(app));
}

TEST(QnPathTest, PathFormatTable) {
  struct {
    const wchar_t* in;
    const wchar_t* out;
  } const cases[] = {
      {L"", L""},
      {L"C:\\a", L"C:\\a\\"},
      {L"C:\\a\\", L"C:\\a\\"},
      {L"C:/a//b///", L"C:\\a\\b\\"},
      {L"\\\\host\\share", L"\\\\host\\share\\"},
      {L"//host//share/", L"\\\\host\\share\\"},
      {L"\\\\?\\C:\\a", L"\\\\?\\C:\\a\\"},
      {L"rel\\dir", L"rel\\dir\\"},
  };
  for (const auto& c : cases) {
    // A copy is needed, because this overload changes its argument as well as returning the
    // result.
    std::wstring text = c.in;
    EXPECT_EQ(std::wstring(c.out), QnPath::pathFormat(text));
    EXPECT_EQ(std::wstring(c.out), text);  // in place
    EXPECT_EQ(std::wstring(c.out), QnPath::pathFormat(c.in));
  }
  EXPECT_EQ(L"", QnPath::pathFormat(static_cast<const wchar_t*>(nullptr)));
}

TEST(QnDirectoryTest, CreateAllDirectoryMakesEveryParent) {
  kvtest::TempDataRoot root;
  std::wstring deep = root.Sub(L"a\\b\\c\\d\\");
  EXPECT_FALSE(QnDirectory::CheckDirectoryExist(deep));
  EXPECT_TRUE(QnDirectory::CreateAllDirectory(deep));
  EXPECT_TRUE(QnDirectory::CheckDirectoryExist(deep));
  EXPECT_TRUE(QnDirectory::CheckDirectoryExist(root.Sub(L"a\\b\\c\\d")));
  // A folder that already exists counts as success, so callers needn't check first.
  EXPECT_TRUE(QnDirectory::CreateAllDirectory(deep));  // already there

  std::wstring slashes = root.path() + L"x/y//z";
  EXPECT_TRUE(QnDirectory::CreateAllDirectory(slashes));
  EXPECT_TRUE(QnDirectory::CheckDirectoryExist(root.Sub(L"x\\y\\z")));

  // A file where a folder should be.
  ASSERT_TRUE(kvtest::WriteFileBytes(root.Sub(L"file"), "x"));
  EXPECT_FALSE(QnDirectory::CreateAllDirectory(root.Sub(L"file\\sub")));
  // An existing file of that very name is still a failure: true means there is a folder.
  EXPECT_FALSE(QnDirectory::CreateAllDirectory(root.Sub(L"file")));
  EXPECT_FALSE(QnDirectory::CheckDirectoryExist(root.Sub(L"file")));

  EXPECT_FALSE(QnDirectory::CreateAllDirectory(L""));
  EXPECT_FALSE(QnDirectory::CreateAllDirectory(static_cast<const wchar_t*>(nullptr)));
  EXPECT_FALSE(QnDirectory::CheckDirectoryExist(L""));
  EXPECT_FALSE(QnDirectory::CheckDirectoryExist(static_cast<const wchar_t*>(nullptr)));
}

TEST(QnFileTest, IsFileExistTellsFilesFromFolders) {
  kvtest::TempDataRoot root;
  ASSERT_TRUE(kvtest::WriteFileBytes(root.Sub(L"f.txt"), "abc"));
  EXPECT_TRUE(QnFile::IsFileExist(root.Sub(L"f.txt")));
  // The data root exists, yet it is a folder, so the answer is false.
  EXPECT_FALSE(QnFile::IsFileExist(root.path()));
  EXPECT_FALSE(QnFile::IsFileExist(root.Sub(L"missing.txt")));
  EXPECT_FALSE(QnFile::IsFileExist(L""));
  EXPECT_FALSE(QnFile::IsFileExist(static_cast<const wchar_t*>(nullptr)));
}

// The test binary carries file version 1.2.3.4 and product version 5.6.7.8
// (QnFileInfoTests.rc), so this is the about box's road: the program's path,
// then its version words.
TEST(QnFileInfoTest, ReadsTheVersionWordsOfTheProgram) {
  // The nines make sure that the values below come from the call.
  DWORD a = 9, b = 9, c = 9, d = 9;
  ASSERT_TRUE(QnFileInfo::GetFileVersion(QnPath::getAppPath(), a, b, c, d));
  // Each word packs two 16-bit numbers with the first in the upper half, so 1.2 is 0x00010002. The
  // first two words hold the file version and the last two the product version.
  EXPECT_EQ(0x00010002u, a);
  EXPECT_EQ(0x00030004u, b);
  EXPECT_EQ(0x00050006u, c);
  EXPECT_EQ(0x00070008u, d);
}

TEST(QnFileInfoTest, FilesWithoutVersionAnswerFalseAndZeros) {
  kvtest::TempDataRoot root;
  ASSERT_TRUE(kvtest::WriteFileBytes(root.Sub(L"plain.dll"), "not a PE file"));
  // Three ways to have no version: a file that isn't a program, no file at all and an empty path.
  const std::wstring paths[] = {root.Sub(L"plain.dll"), root.Sub(L"missing.dll"), L""};
  for (const auto& p : paths) {
    DWORD a = 9, b = 9, c = 9, d = 9;
    EXPECT_FALSE(QnFileInfo::GetFileVersion(p, a, b, c, d));
    // The OR is zero only if all four are, so the nines must have been overwritten even though the
    // call failed.
    EXPECT_EQ(0u, a | b | c | d);
  }
}

}  // namespace
