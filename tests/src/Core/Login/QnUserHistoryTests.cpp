// The remembered users and their file, with the real DPAPI of the Wine
// user: what the file holds, what it never holds, and what a planted or
// broken file gives.
#include <windows.h>

#include <string>
#include <vector>

#include "KvCodec.h"
#include "KvString.h"
#include "QnUserHistory.h"
#include "SecretScan.h"
#include "VrnTestSupport.h"
#include "TempDataRoot.h"
#include "TestFiles.h"
#include "gtest/gtest.h"

namespace {

// A digest as the login window makes it: the SHA-1 text of the password.
const std::wstring kDigest = KVBASE::a2w(base::crypto::takeSha1("pa55word"), KVBASE::kCodePageUtf8);
// A name no single-byte or East Asian ANSI code page holds whole: CJK,
// Greek, Cyrillic and a character beyond the BMP.
const wchar_t kWideName[] = L"张三·Ωмега\U0001F600";

LoginUserRecord Record(const std::wstring& uid, const std::wstring& name, const std::wstring& psw,
                       bool rempsw, bool autologin, int pn = 0) {
  LoginUserRecord r;
  r.uid = uid;
  r.name = name;
  r.psw = psw;
  r.pn = pn;
  r.rempsw = rempsw;
  r.autologin = autologin;
  return r;
}

std::vector<std::wstring> Uids(const QnUserHistory& list) {
  std::vector<std::wstring> uids;
  for (int i = 0; i < list.GetCount(); ++i) uids.push_back(list.GetAt(i).uid);
  return uids;
}

class QnUserHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list_->ClearForTesting();
  }
  void TearDown() override { list_->ClearForTesting(); }

  // The file as the XML text it decodes to (bytes in the ANSI code page).
  static std::string FileXml() {
    return KVBASE::Base64Decode(kvtest::ReadFileBytes(QnUserHistory::GetFilePath()));
  }
  // A file holding xml (UTF-8 here: the tests' XML is ASCII).
  static void PlantFile(const std::string& xml) {
    ASSERT_TRUE(kvtest::WriteFileBytes(QnUserHistory::GetFilePath(), KVBASE::Base64Encode(xml)));
  }
  // A value in the protected form, made by saving a remembering entry.
  std::string ProtectedValue(const std::wstring& digest) {
    list_->ClearForTesting();
    list_->AddUser(Record(L"9", L"p", digest, true, false));
    EXPECT_TRUE(list_->Save());
    const std::string xml = FileXml();
    const size_t at = xml.find(" psw=\"");
    list_->ClearForTesting();
    if (at == std::string::npos) return std::string();
    return xml.substr(at + 6, xml.find('"', at + 6) - at - 6);
  }

  kvtest::TempDataRoot root_;
  kvtest::TestLog log_{root_};
  QnUserHistory* list_ = QnUserHistory::GetInstance();
};

TEST_F(QnUserHistoryTest, RoundTripsWithRealDpapiIncludingANameOutsideTheCodePage) {
  list_->AddUser(Record(L"3", L"carol", kDigest, true, false, 8));
  list_->AddUser(Record(L"2", L"bob", kDigest, false, false, 8));
  list_->AddUser(Record(L"1", kWideName, kDigest, true, true, 8));
  ASSERT_TRUE(list_->Save());

  const std::string xml = FileXml();
  ASSERT_NE(std::string::npos, xml.find("<login_user>")) << xml;
  // Two entries remember their password; neither digest nor length is
  // there in the clear.
  int psw = 0;
  for (size_t at = xml.find(" psw=\""); at != std::string::npos; at = xml.find(" psw=\"", at + 1)) ++psw;
  EXPECT_EQ(2, psw) << xml;
  EXPECT_EQ(std::string::npos, xml.find(KVBASE::w2a(kDigest, KVBASE::kCodePageUtf8))) << xml;
  EXPECT_EQ(std::string::npos, xml.find(" pn=")) << xml;
  if (GetACP() != CP_UTF8) {
    // The characters the code page lacks are character references.
    EXPECT_NE(std::string::npos, xml.find("&#x1F600;")) << xml;
  }
  // Written through a temporary file that is gone.
  EXPECT_TRUE(kvtest::FindNames(QnUserHistory::GetFilePath() + L"*.tmp").empty());

  list_->ClearForTesting();
  list_->Load();
  ASSERT_EQ((std::vector<std::wstring>{L"1", L"2", L"3"}), Uids(*list_));
  LoginUserRecord wide;
  ASSERT_TRUE(list_->FindByName(kWideName, wide));
  EXPECT_EQ(L"1", wide.uid);
  EXPECT_EQ(kDigest, wide.psw);
  EXPECT_TRUE(wide.rempsw);
  EXPECT_TRUE(wide.autologin);
  EXPECT_EQ(0, wide.pn);
  const LoginUserRecord bob = list_->GetAt(1);
  EXPECT_EQ(L"bob", bob.name);
  EXPECT_EQ(L"", bob.psw);
  EXPECT_FALSE(bob.rempsw);
  EXPECT_EQ(kDigest, list_->GetAt(2).psw);

  // Save and load again: the same list.
  ASSERT_TRUE(list_->Save());
  list_->ClearForTesting();
  list_->Load();
  EXPECT_EQ((std::vector<std::wstring>{L"1", L"2", L"3"}), Uids(*list_));
  EXPECT_EQ(kWideName, list_->GetAt(0).name);

  EXPECT_TRUE(kvtest::FindSecrets({root_.path()}, {}, {kDigest, L"pa55word"}).empty());
}

TEST_F(QnUserHistoryTest, APasswordIsKeptOnlyWhileItIsRemembered) {
  list_->AddUser(Record(L"1", L"a", kDigest, false, false, 8));
  EXPECT_EQ(L"", list_->GetAt(0).psw);
  EXPECT_EQ(8, list_->GetAt(0).pn);  // in memory only
  ASSERT_TRUE(list_->Save());
  const std::string xml = FileXml();
  EXPECT_EQ(std::string::npos, xml.find(" psw=")) << xml;
  EXPECT_EQ(std::string::npos, xml.find(" pn=")) << xml;
  EXPECT_NE(std::string::npos, xml.find("rempsw=\"0\"")) << xml;
}

struct StoredCase {
  const char* what;
  std::string psw;  // the attribute's value; "@protected" for a real one
  const char* rempsw;
  bool keeps;       // the entry reads back with the digest
  const char* log;  // what the log says (empty: nothing about the password)
};

class StoredPassword : public QnUserHistoryTest,
                       public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredPassword, IsTakenOnlyInTheProtectedFormOfARememberingEntry) {
  const StoredCase& c = GetParam();
  std::string value = c.psw;
  if (value == "@protected") value = ProtectedValue(kDigest);
  ASSERT_FALSE(c.psw.size() && value.empty());
  ASSERT_NO_FATAL_FAILURE(PlantFile("<login_user><user uid=\"1\" name=\"a\" rempsw=\"" +
                                    std::string(c.rempsw) + "\" psw=\"" + value +
                                    "\" pn=\"8\" autologin=\"0\"/></login_user>"));
  list_->Load();
  ASSERT_EQ(1, list_->GetCount());
  const LoginUserRecord r = list_->GetAt(0);
  EXPECT_EQ(L"a", r.name);
  EXPECT_EQ(c.keeps ? kDigest : L"", r.psw);
  EXPECT_EQ(0, r.pn);  // an older file's length is ignored
  const std::string log = log_.Text();
  if (*c.log) {
    EXPECT_NE(std::string::npos, log.find(c.log)) << log;
  }
  if (!value.empty()) {
    EXPECT_EQ(std::string::npos, log.find(value)) << log;
  }
  EXPECT_EQ(std::string::npos, log.find(KVBASE::w2a(kDigest, KVBASE::kCodePageUtf8))) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Values, StoredPassword,
    ::testing::Values(
        StoredCase{"protected", "@protected", "1", true, ""},
        StoredCase{"plain_digest", KVBASE::w2a(kDigest, KVBASE::kCodePageUtf8), "1", false,
                   "not in the protected form"},
        StoredCase{"base64_of_no_blob", KVBASE::Base64Encode("not a protected blob at all"), "1",
                   false, "not in the protected form"},
        StoredCase{"protected_but_not_remembered", "@protected", "0", false,
                   "does not remember its password"},
        StoredCase{"none", "", "1", false, ""}),
    [](const ::testing::TestParamInfo<StoredCase>& info) { return info.param.what; });

TEST_F(QnUserHistoryTest, AddingKeepsOneEntryPerUidAndOneAutologin) {
  list_->AddUser(Record(L"1", L"a", L"", false, true));
  list_->AddUser(Record(L"2", L"b", L"", false, true));
  list_->AddUser(Record(L"3", L"c", L"", false, false));
  EXPECT_EQ((std::vector<std::wstring>{L"3", L"2", L"1"}), Uids(*list_));
  // Only the newest autologin entry keeps its flag; one without it leaves
  // the others alone.
  EXPECT_FALSE(list_->GetAt(2).autologin);
  EXPECT_TRUE(list_->GetAt(1).autologin);
  // A listed uid moves to the front with its new values.
  list_->AddUser(Record(L"1", L"a2", L"", false, false));
  EXPECT_EQ((std::vector<std::wstring>{L"1", L"3", L"2"}), Uids(*list_));
  EXPECT_EQ(L"a2", list_->GetAt(0).name);
  EXPECT_TRUE(list_->GetAt(2).autologin);
  // An autologin entry without a uid clears no other flag.
  list_->AddUser(Record(L"", L"anon", L"", false, true));
  EXPECT_TRUE(list_->GetAt(3).autologin);
  list_->RemoveByUid(L"3");
  EXPECT_EQ((std::vector<std::wstring>{L"", L"1", L"2"}), Uids(*list_));
  list_->RemoveByUid(L"none");
  EXPECT_EQ(3, list_->GetCount());
}

TEST_F(QnUserHistoryTest, LookupsAreExactAndOutOfRangeGivesEmptyRecords) {
  list_->AddUser(Record(L"1", L"Alice", L"", false, false));
  LoginUserRecord out = Record(L"x", L"untouched", L"", false, false);
  EXPECT_FALSE(list_->FindByName(L"alice", out));
  EXPECT_FALSE(list_->FindByUid(L"2", out));
  EXPECT_EQ(L"untouched", out.name);
  EXPECT_TRUE(list_->FindByName(L"Alice", out));
  EXPECT_EQ(L"1", out.uid);
  for (int index : {-1, 1, 100}) {
    const LoginUserRecord r = list_->GetAt(index);
    EXPECT_TRUE(r.uid.empty() && r.name.empty() && r.psw.empty() && !r.rempsw && !r.autologin)
        << index;
  }
}

struct FileCase {
  const char* what;
  std::string bytes;  // the file as it is on disk
  std::vector<std::wstring> uids;
};

class FileContent : public QnUserHistoryTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileContent, ReplacesOrKeepsTheList) {
  list_->AddUser(Record(L"kept", L"k", L"", false, false));
  ASSERT_TRUE(kvtest::WriteFileBytes(QnUserHistory::GetFilePath(), GetParam().bytes));
  list_->Load();
  EXPECT_EQ(GetParam().uids, Uids(*list_));
}

std::string B64(const std::string& xml) { return KVBASE::Base64Encode(xml); }
std::string Lines(const std::string& b64) {
  std::string out;
  for (size_t i = 0; i < b64.size(); i += 8) out += b64.substr(i, 8) + "\r\n";
  return out;
}
const char kTwo[] = "<login_user><user uid=\"1\"/><user uid=\"2\"/></login_user>";

INSTANTIATE_TEST_SUITE_P(
    Files, FileContent,
    ::testing::Values(
        FileCase{"two_entries", B64(kTwo), {L"1", L"2"}},
        FileCase{"lines_of_a_multiple_of_four", Lines(B64(kTwo)), {L"1", L"2"}},
        FileCase{"a_root_without_users", B64("<login_user/>"), {}},
        FileCase{"every_element_from_the_first_user_on",
                 B64("<login_user><x uid=\"0\"/><user uid=\"1\"/><other uid=\"2\"/></login_user>"),
                 {L"1", L"2"}},
        FileCase{"not_xml", B64("this is no list"), {L"kept"}},
        FileCase{"not_base64", "%%%%", {L"kept"}},
        FileCase{"empty", "", {L"kept"}}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.what; });

TEST_F(QnUserHistoryTest, AMissingFileLeavesTheListAndSaveReplacesAnOldFile) {
  list_->AddUser(Record(L"kept", L"k", L"", false, false));
  list_->Load();
  EXPECT_EQ(1, list_->GetCount());
  ASSERT_TRUE(kvtest::WriteFileBytes(QnUserHistory::GetFilePath(), B64(kTwo)));
  ASSERT_TRUE(list_->Save());
  list_->ClearForTesting();
  list_->Load();
  EXPECT_EQ((std::vector<std::wstring>{L"kept"}), Uids(*list_));
}

}  // namespace
