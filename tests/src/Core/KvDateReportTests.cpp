/*
 * Sends events through the reporter that KvDateReport owns and reads them back from the JSON-lines
 * files in a temporary data root. The order matters throughout: the root is created first, the
 * reporter is initialised before it takes events, and the files are read only after it has been
 * stopped or destroyed. ReportLines turns the files into objects and FindKey picks an event from
 * them by key. The last test reaches the same reporter through the hall's managers.
 */
#include "KvDateReport.h"

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "JSObject.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "MxrDataReport.h"
#include "TempDataRoot.h"
#include "TestText.h"
#include "gtest/gtest.h"

namespace {

using kvtest::Utf8;

// Every JSON line of every report file under <root>\report\, in file order.
std::vector<JSObject> ReportLines(const kvtest::TempDataRoot& root) {
  // A line that doesn't parse, or isn't an object, fails the running test and is left out, so
  // callers only get usable objects.
  std::vector<JSObject> out;
  const std::wstring folder = root.Sub(L"report/");
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"*.jsonl").c_str(), &found);
  // No matching file, or no folder at all, gives an empty list and not a failure; callers that
  // need lines check for them.
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    std::istringstream in(kvtest::ReadFileBytes(folder + found.cFileName));
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      JSObject j;
      const bool ok = j.jsonParse(line) && j.isObject();
      EXPECT_TRUE(ok) << line;
      if (ok) out.push_back(j);
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return out;
}

// Returns the first match, or null. The pointer leads into lines, so it holds only while that
// vector lives unchanged.
const JSObject* FindKey(const std::vector<JSObject>& lines, const std::string& key) {
  for (const JSObject& j : lines) {
    if (j["key"].toString() == key) return &j;
  }
  return nullptr;
}

TEST(KvDateReportTest, AnswersItsNamesAndTypeAndOwnsOneReporterForItsLife) {
  DM::DMSmartPtrT<KvDateReport> facade;
  facade.Attach(new KvDateReport());
  EXPECT_STREQ(L"KvDateReport", facade->V_GetClassName());
  EXPECT_EQ(103, facade->V_GetClassType());
  EXPECT_EQ(103, IDataReport::GetClassType());
  EXPECT_STREQ(L"IDataReport", IDataReport::GetClassName());
  // Both the class and its interface answer to their names, in any letter case.
  for (const wchar_t* name : {L"KvDateReport", L"kvdatereport", L"IDataReport", L"IDATAREPORT"}) {
    EXPECT_TRUE(facade->IsClass(name)) << Utf8(name);
  }
  EXPECT_FALSE(facade->IsClass(L"KvTabMgr"));
  EXPECT_FALSE(facade->IsClass(nullptr));

  // Asked through the interface and through the class, the facade must give the same reporter, not
  // a new one for each call.
  IDataReport* iface = facade.get();
  MxrDataReport* reporter = iface->GetDataReport();
  ASSERT_NE(nullptr, reporter);
  EXPECT_EQ(reporter, facade->GetDataReport());
}

TEST(KvDateReportTest, EventsReachTheReportFileWithTheirKeysLabelsAndValues) {
  kvtest::TempDataRoot root;
  {
    // The inner scope destroys the facade, and its reporter with it, before the files are read,
    // while root keeps the folder until the end of the test.
    KvDateReport facade;
    MxrDataReport* r = facade.GetDataReport();
    ASSERT_NE(nullptr, r);
    // As the start-up sequence sets it up.
    ASSERT_TRUE(r->Init(L"tzgame", L"5.0.2.24", L"pas", L"1001", nullptr));
    r->SetReportChannel(0xFFFF);
    // An empty label is accepted, and the line then reads back with an empty label.
    EXPECT_TRUE(r->PostEvent(L"run/1001", std::wstring()));
    EXPECT_TRUE(r->PostEvent(L"time/ClientInit/UILoad", L"耗时/客户端初始化/界面加载", 1234ull));
    EXPECT_TRUE(r->PostEvent(L"click/tab/home", L"点击/标签/首页"));
    // Comes after three events have been posted, so those must reach the file although no session
    // was set up yet.
    ASSERT_TRUE(r->InitSession(L"player01", L"42", L"from_tzgame", nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr));
    EXPECT_TRUE(r->Start());
    EXPECT_TRUE(r->PostEvent(L"login/result", L"登录/成功"));
    // InitSession must leave the cha value given to Init in place.
    EXPECT_EQ(L"1001", r->GetSessionData().cha);
    // Called before the scope ends, so the session/stop line expected below is written as well.
    EXPECT_TRUE(r->StopSync());
  }

  const std::vector<JSObject> lines = ReportLines(root);
  ASSERT_FALSE(lines.empty());
  struct Expected {
    std::string key;
    std::string label;  // empty: no label field
  };
  // Six lines are looked for although only four events are posted above; the reporter adds
  // session/start and session/stop itself. Their order in the file is not checked.
  const Expected expected[] = {
      {"run/1001", ""},
      {"time/ClientInit/UILoad", Utf8(L"耗时/客户端初始化/界面加载")},
      {"click/tab/home", Utf8(L"点击/标签/首页")},
      {"session/start", ""},
      {"login/result", Utf8(L"登录/成功")},
      {"session/stop", ""},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.key);
    const JSObject* line = FindKey(lines, e.key);
    // Ends the test when a key is missing, which is why the lookups after the loop can use some
    // results without a null check.
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(e.label, (*line)["label"].toString());
    EXPECT_EQ("tzgame", (*line)["product"].toString());
    EXPECT_EQ("5.0.2.24", (*line)["version"].toString());
    EXPECT_EQ("pas", (*line)["app"].toString());
    EXPECT_EQ("1001", (*line)["cha"].toString());
  }
  const JSObject* timing = FindKey(lines, "time/ClientInit/UILoad");
  ASSERT_NE(nullptr, timing);
  ASSERT_TRUE(timing->hasMember("value"));
  // The number passed as the third argument, 1234, is stored in its own field and not worked into
  // the label.
  EXPECT_EQ(1234u, (*timing)["value"].toUInt64());
  // An event posted without a number has no value field at all, so a reader can tell it from one
  // that measured 0.
  EXPECT_FALSE(FindKey(lines, "click/tab/home")->hasMember("value"));
  const JSObject* login = FindKey(lines, "login/result");
  // In the line, pas holds the first InitSession argument and tzuid the second.
  EXPECT_EQ("player01", (*login)["pas"].toString());
  EXPECT_EQ("42", (*login)["tzuid"].toString());
}

TEST(KvDateReportTest, ASecretInALabelNeverReachesTheReportFile) {
  kvtest::TempDataRoot root;
  {
    KvDateReport facade;
    MxrDataReport* r = facade.GetDataReport();
    ASSERT_TRUE(r->Init(L"tzgame", L"5.0.2.24", L"pas", L"1001", nullptr));
    // The event must be accepted, not refused: the secrets are taken out of the label and the rest
    // is still reported.
    EXPECT_TRUE(r->PostEvent(L"login/fail", L"user=player01&password=Hunter2Sekrit&ticket=TkT9911"));
    EXPECT_TRUE(r->StopSync());
  }
  const std::vector<JSObject> lines = ReportLines(root);
  const JSObject* line = FindKey(lines, "login/fail");
  ASSERT_NE(nullptr, line);
  const std::string label = (*line)["label"].toString();
  // The user part has to survive, so dropping the whole label would not pass.
  EXPECT_NE(std::string::npos, label.find("player01")) << label;
  EXPECT_EQ(std::string::npos, label.find("Hunter2Sekrit")) << label;
  EXPECT_EQ(std::string::npos, label.find("TkT9911")) << label;
  // Searches each line in full, so the password can't have slipped into another field or another
  // event.
  for (const JSObject& j : lines) EXPECT_EQ(std::string::npos, j.jsonWrite().find("Hunter2Sekrit"));
}

// The hall reaches its reporter through the type-103 member, which the
// registry creates; there is no other reporter.
TEST(KvDateReportTest, TheHallsReporterIsTheFacadesFromCreationToRelease) {
  kvtest::TempDataRoot root;
  KvMain hall;
  KvMainImpl& impl = *hall.GetImpl();
  // Before CreateManagers the hall answers null, so callers must cope with having no reporter that
  // early.
  EXPECT_EQ(nullptr, impl.GetDataReport());

  ASSERT_TRUE(impl.CreateManagers());
  ASSERT_TRUE(impl.m_pDateReport.isValid());
  // A borrowed pointer: the facade owns the reporter, so it must not be used after
  // ReleaseManagers.
  MxrDataReport* reporter = impl.GetDataReport();
  ASSERT_NE(nullptr, reporter);
  EXPECT_EQ(impl.m_pDateReport->GetDataReport(), reporter);

  void* handed = nullptr;
  ASSERT_EQ(0, impl.GetDefRegObj(&handed, 103));
  DM::DMSmartPtrT<IDataReport> iface;
  // The untyped pointer is cast to the concrete class first, so the compiler can adjust the
  // address when it converts to the interface.
  iface.Attach(static_cast<KvDateReport*>(handed));
  ASSERT_TRUE(iface.isValid());
  EXPECT_EQ(reporter, iface->GetDataReport());
  // Given back before ReleaseManagers, so this reference can't keep the facade and its reporter
  // alive past the release.
  iface.Release();

  ASSERT_TRUE(reporter->Init(L"tzgame", L"5.0.2.24", L"pas", L"1001", nullptr));
  EXPECT_TRUE(reporter->PostEvent(L"click/hall/probe", L"点击/大厅/探针"));

  // No StopSync comes before this, so the probe event can reach the file only if the release
  // itself writes out what is pending.
  EXPECT_TRUE(impl.ReleaseManagers());
  EXPECT_EQ(nullptr, impl.GetDataReport());
  // Releasing destroyed the reporter, which flushed what it held.
  const std::vector<JSObject> lines = ReportLines(root);
  const JSObject* line = FindKey(lines, "click/hall/probe");
  ASSERT_NE(nullptr, line);
  EXPECT_EQ(Utf8(L"点击/大厅/探针"), (*line)["label"].toString());
}

}  // namespace
