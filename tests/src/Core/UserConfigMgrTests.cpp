/*
 * Checks that settings written to two kinds of ini file come back unchanged: one file per login
 * identity, in a folder named by its tzuid, and one common file beside those folders. Each test
 * makes its TempDataRoot before the manager, since the expected paths are built from that root,
 * then writes and reads through the manager and looks at the disk with small helpers. The login
 * identity and the log sink are process-wide, so TzUid and LogLines set them for a scope and reset
 * them at its end.
 */
#include "UserConfigMgr.h"

#include <windows.h>

#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include "CommonConfigMgr.h"
#include "DMLogDispatch.h"
#include "LoginUserInfo.h"
#include "QnPath.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"

namespace {

// Collects the framework's log lines while it lives.
class LogLines {
 public:
  LogLines() {
    Lines().clear();
    DM::DMLogDispatch::SetSinkForTesting(&Sink);
  }
  // Removes the sink whichever instance set it, so of two overlapping instances the first to end
  // stops the collecting for both.
  ~LogLines() { DM::DMLogDispatch::SetSinkForTesting(nullptr); }
  bool Has(const std::wstring& part) {
    std::lock_guard<std::mutex> hold(Lock());
    for (const auto& line : Lines()) {
      if (line.find(part) != std::wstring::npos) return true;
    }
    return false;
  }
  // Hands out a copy made under the lock, so the caller can loop over it while other threads go on
  // logging.
  std::vector<std::wstring> All() {
    std::lock_guard<std::mutex> hold(Lock());
    return Lines();
  }

 private:
  // Static like the lines below, because Sink is passed as a plain function pointer and has no
  // object to reach them by.
  static std::mutex& Lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::wstring>& Lines() {
    static std::vector<std::wstring> lines;
    return lines;
  }
  static void Sink(int, const std::wstring&, const std::wstring&, int, const std::wstring& text) {
    std::lock_guard<std::mutex> hold(Lock());
    Lines().push_back(text);
  }
};

// Logs an account with this tzuid in, for one test; a guest again after.
class TzUid {
 public:
  explicit TzUid(const std::wstring& uid) { Set(uid); }
  // The identity sits in a singleton that outlives the test; left as it was, a later test that
  // expects the guest's "0" would fail.
  ~TzUid() {
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
  }
  void Set(const std::wstring& uid) {
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"player", uid);
  }
};

bool FolderExists(const std::wstring& path) {
  DWORD attr = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so without the first check a
  // missing path would pass for a folder.
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const std::wstring& path) {
  DWORD attr = GetFileAttributesW(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

// The names inside a folder, "." and ".." left out.
std::vector<std::wstring> Entries(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
  // A missing folder gives an empty list as well, so an empty result does not prove that the
  // folder exists.
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

// Every typed round trip both files offer; Mgr is UserConfigMgr or
// CommonConfigMgr.
template <class Mgr>
void ExpectCommonRoundTrips(Mgr& mgr) {
  // Values an ini file can easily spoil: the Windows profile functions drop outer blanks and
  // quotes when reading, and "=" and ";" have a meaning of their own in the format.
  const std::wstring texts[] = {L"plain", L"", L"  blanks kept  ", L"\"quoted\"",
                                L"中文 设置", L"a=b;c", L"C:\\path\\file.txt"};
  for (const auto& t : texts) {
    ASSERT_TRUE(mgr.WriteString(L"Text", L"k", t)) << t;
    // "default" is none of the texts, so a read that falls back is caught; the empty text must
    // come back empty, not as the default.
    EXPECT_EQ(t, mgr.ReadString(L"Text", L"k", L"default")) << t;
  }
  const int ints[] = {0, 1, -1, 1500, INT_MAX, INT_MIN};
  for (int v : ints) {
    ASSERT_TRUE(mgr.WriteInt32(L"HallWnd", L"HallWidthLastRun", v)) << v;
    EXPECT_EQ(v, mgr.ReadInt32(L"HallWnd", L"HallWidthLastRun", 77)) << v;
  }
  for (bool v : {true, false, true}) {
    ASSERT_TRUE(mgr.WriteBool(L"HallWnd", L"Zoomed", v));
    // The default is the opposite of the value written, so falling back to it fails.
    EXPECT_EQ(v, mgr.ReadBool(L"HallWnd", L"Zoomed", !v));
  }
  // A missing section or key gives the caller's default.
  EXPECT_EQ(L"dflt", mgr.ReadString(L"NoSection", L"k", L"dflt"));
  EXPECT_EQ(L"dflt", mgr.ReadString(L"Text", L"nokey", L"dflt"));
  EXPECT_EQ(-5, mgr.ReadInt32(L"NoSection", L"k", -5));
  EXPECT_TRUE(mgr.ReadBool(L"NoSection", L"k", true));
  EXPECT_FALSE(mgr.ReadBool(L"NoSection", L"k", false));
}

TEST(UserConfigMgrTest, AnswerTheirClassInformation) {
  kvtest::TempDataRoot root;
  UserConfigMgr user;
  CommonConfigMgr common;
  EXPECT_STREQ(L"UserConfigMgr", user.V_GetClassName());
  EXPECT_EQ(107, UserConfigMgr::GetClassType());
  EXPECT_EQ(107, user.V_GetClassType());
  EXPECT_TRUE(user.IsClass(L"userconfigmgr"));
  EXPECT_STREQ(DM::DMBase::GetClassName(), UserConfigMgr::GetBaseClassName());
  EXPECT_STREQ(L"CommonConfigMgr", common.V_GetClassName());
  EXPECT_EQ(108, CommonConfigMgr::GetClassType());
  EXPECT_EQ(108, common.V_GetClassType());
  EXPECT_TRUE(common.IsClass(L"COMMONCONFIGMGR"));
  EXPECT_STREQ(DM::DMBase::GetClassName(), CommonConfigMgr::GetBaseClassName());
}

TEST(UserConfigMgrTest, ReadsOfAMissingFileGiveTheDefaults) {
  kvtest::TempDataRoot root;
  UserConfigMgr user;
  // The other tests here use the manager without Init, so reads and writes have to work either
  // way.
  user.Init();
  EXPECT_EQ(L"d", user.ReadString(L"Setting", L"OpenLastLabel", L"d"));
  EXPECT_EQ(3, user.ReadInt32(L"Setting", L"x", 3));
  // Below INT_MIN: a default cut to 32 bits would come back as 1294967296.
  EXPECT_EQ(-3000000000LL, user.ReadInt64(L"Setting", L"x", -3000000000LL));
  EXPECT_TRUE(user.ReadBool(L"Setting", L"ExitWhenCloseHall", true));
  EXPECT_FALSE(FileExists(root.Sub(L"userconfig/0/userconfig.ini")));  // reads create no file
}

TEST(UserConfigMgrTest, EveryTypeRoundTripsInTheUserFile) {
  kvtest::TempDataRoot root;
  TzUid uid(L"123456");
  UserConfigMgr user;
  ExpectCommonRoundTrips(user);
  // Values that show a cut to 32 bits: 4294967296 is 2^32 and would become 0, and -4294967297
  // would become -1.
  const long long wides[] = {0, 4294967296LL, -4294967297LL, LLONG_MAX, LLONG_MIN};
  for (long long v : wides) {
    ASSERT_TRUE(user.WriteInt64(L"Clock", L"LastTime", v)) << v;
    EXPECT_EQ(v, user.ReadInt64(L"Clock", L"LastTime", 1)) << v;
  }
  EXPECT_EQ(root.Sub(L"userconfig/123456/userconfig.ini"), user.GetConfigPath());
  EXPECT_TRUE(FileExists(root.Sub(L"userconfig/123456/userconfig.ini")));
}

TEST(UserConfigMgrTest, EveryTypeRoundTripsInTheCommonFile) {
  kvtest::TempDataRoot root;
  CommonConfigMgr common;
  EXPECT_EQ(root.Sub(L"userconfig/commonconfig.ini"), common.GetConfigPath());
  ExpectCommonRoundTrips(common);
  EXPECT_TRUE(FileExists(root.Sub(L"userconfig/commonconfig.ini")));
}

TEST(UserConfigMgrTest, TheUserFileFollowsTheLoginIdentity) {
  kvtest::TempDataRoot root;
  UserConfigMgr user;
  LoginUserInfo* login = LoginUserInfo::GetInstance();
  // A guest's tzuid is "0".
  ASSERT_EQ(L"0", login->GetTzUid());
  ASSERT_TRUE(user.WriteBool(L"UserGuide", L"Show", true));
  EXPECT_TRUE(FileExists(root.Sub(L"userconfig/0/userconfig.ini")));
  EXPECT_TRUE(user.ReadBool(L"UserGuide", L"Show", false));

  TzUid uid(L"123");
  EXPECT_FALSE(user.ReadBool(L"UserGuide", L"Show", false));  // nothing carried over
  EXPECT_EQ(root.Sub(L"userconfig/123/userconfig.ini"), user.GetConfigPath());
  ASSERT_TRUE(user.WriteString(L"HallWnd", L"UncloseGames", L"g1,g2"));
  // Another account has a file of its own.
  uid.Set(L"456");
  EXPECT_EQ(L"", user.ReadString(L"HallWnd", L"UncloseGames", L""));
  ASSERT_TRUE(user.WriteString(L"HallWnd", L"UncloseGames", L"g3"));

  login->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
  // The same manager object serves all the switches, so it must follow the identity at each call.
  // Going back also shows that a switch leaves the other files alone: the guest still has Show,
  // 123 has "g1,g2" and 456 has "g3".
  EXPECT_TRUE(user.ReadBool(L"UserGuide", L"Show", false));
  EXPECT_EQ(L"", user.ReadString(L"HallWnd", L"UncloseGames", L""));
  uid.Set(L"123");
  EXPECT_EQ(L"g1,g2", user.ReadString(L"HallWnd", L"UncloseGames", L""));
  uid.Set(L"456");
  EXPECT_EQ(L"g3", user.ReadString(L"HallWnd", L"UncloseGames", L""));
}

TEST(UserConfigMgrTest, AnIdThatIsNotAPlainNumberIsRefused) {
  kvtest::TempDataRoot root;
  // The id becomes a folder name, so anything but plain digits is refused: ".." or a separator
  // could lead elsewhere, and "nul" is a Windows device name. The length counts too: 21 digits are
  // refused here, 20 are accepted below.
  const std::wstring bad[] = {
      L"",          L"..",          L".",           L"..\\..\\evil", L"1\\2",
      L"1/2",       L"C:",          L"C:\\x",       L"\\\\host\\share", L"12a",
      L"-1",        L"+1",          L" 1",          L"1 ",          L"1.5",
      L"\uff11\uff12",  // full-width digits
      L"123456789012345678901",  // 21 digits
      L"nul",       L"1\n2",
  };
  TzUid uid(L"");
  for (const auto& id : bad) {
    uid.Set(id);
    // Made anew for each id: the constructor empties the shared lines, so a line logged for an
    // earlier id cannot satisfy the check below.
    LogLines log;
    UserConfigMgr user;
    EXPECT_FALSE(UserConfigMgr::IsValidUserFolderName(id)) << id;
    EXPECT_EQ(L"", user.GetConfigPath()) << id;
    EXPECT_FALSE(user.WriteString(L"S", L"k", L"v")) << id;
    EXPECT_FALSE(user.WriteInt32(L"S", L"k", 1)) << id;
    EXPECT_FALSE(user.WriteInt64(L"S", L"k", 1)) << id;
    EXPECT_FALSE(user.WriteBool(L"S", L"k", true)) << id;
    EXPECT_EQ(L"d", user.ReadString(L"S", L"k", L"d")) << id;
    EXPECT_EQ(9, user.ReadInt32(L"S", L"k", 9)) << id;
    EXPECT_EQ(9, user.ReadInt64(L"S", L"k", 9)) << id;
    EXPECT_TRUE(user.ReadBool(L"S", L"k", true)) << id;
    EXPECT_TRUE(log.Has(L"[userconfig] user id")) << id;
    for (const auto& line : log.All()) {
      // An empty string is found at position 0 of any line, so the empty id has to be left out.
      // For the id "." a full stop anywhere in a logged line fails the test, which limits how the
      // message may be worded.
      if (!id.empty()) {
        EXPECT_EQ(std::wstring::npos, line.find(id)) << "the id is never logged";
      }
    }
  }
  // Nothing was written anywhere under the data root.
  EXPECT_TRUE(Entries(root.path() + L"userconfig\\").empty());
  std::vector<std::wstring> top = Entries(root.path());
  EXPECT_TRUE(top.empty() || top == std::vector<std::wstring>{L"userconfig"});

  const std::wstring good[] = {L"0", L"7", L"123", L"00042", L"12345678901234567890"};
  for (const auto& id : good) EXPECT_TRUE(UserConfigMgr::IsValidUserFolderName(id)) << id;
}

TEST(UserConfigMgrTest, ADeletedUserFolderIsMadeAgain) {
  kvtest::TempDataRoot root;
  TzUid uid(L"55");
  UserConfigMgr user;
  ASSERT_TRUE(user.WriteInt32(L"S", L"k", 1));
  ASSERT_TRUE(kvtest::RemoveTree(root.Sub(L"userconfig/55/")));
  EXPECT_FALSE(FolderExists(root.Sub(L"userconfig/55")));
  // The manager is the one that wrote 1, so this fails if it answers from memory. The write that
  // follows must make the folder again rather than rely on having made it once.
  EXPECT_EQ(4, user.ReadInt32(L"S", L"k", 4));
  ASSERT_TRUE(user.WriteInt32(L"S", L"k", 2));
  EXPECT_EQ(2, user.ReadInt32(L"S", L"k", 4));
}

TEST(UserConfigMgrTest, TheCommonFileStaysWhereItWasWhenMade) {
  kvtest::TempDataRoot first;
  CommonConfigMgr common;
  {
    // A newer data root comes into force after the manager was made; the write must still go to
    // the first root, and the value must be readable once the second is gone.
    kvtest::TempDataRoot second;
    ASSERT_TRUE(common.WriteInt32(L"HotKey", L"Key", 42));
    EXPECT_FALSE(FileExists(second.Sub(L"userconfig/commonconfig.ini")));
  }
  EXPECT_TRUE(FileExists(first.Sub(L"userconfig/commonconfig.ini")));
  EXPECT_EQ(42, common.ReadInt32(L"HotKey", L"Key", 0));
}

}  // namespace
