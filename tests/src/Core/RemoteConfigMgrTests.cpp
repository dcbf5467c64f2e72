/*
 * Runs the configuration refresh against a loopback HTTP server and checks which files it leaves
 * in the config folder and which keys it announces. Up to three versions of a file compete: the
 * built-in one in the resource pack, the one kept on disk and the one the server lists. The
 * fixture tests register their replies, start the server, pass its address to UseLobby and then
 * let the loader work. Most call Run() on the test's own thread; the tests about stopping use
 * Start() and Stop() with a worker thread. The test hooks of the loader are static, so a test that
 * sets them has to put them back.
 */
#include "RemoteConfigMgr.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Bundle.h"
#include "ConfigUpdateRecorder.h"
#include "CoreFixtures.h"
#include "DMApp.h"
#include "DMXmlDocument.h"
#include "EventGlobal.h"
#include "KvCfgMgr.h"
#include "LoopbackServer.h"
#include "QnPath.h"
#include "TempDataRoot.h"
#include "TestText.h"
#include "gtest/gtest.h"

namespace {

std::string Xml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + body;
}

using UpdateRecorder = coretest::ConfigUpdateRecorder;

// Copies the test pack to a temporary folder and gives it a "urls" layout
// whose "urlConfigFile" points at the test's server.
class RemoteConfigTest : public ::testing::Test {
 protected:
  // The refresh asks for keep-alive; one request per connection lets the
  // server stop without waiting out an idle connection.
  RemoteConfigTest() { server_.server().set_keep_alive_max_count(1); }

  // The assertions in here end only this helper, not the test that called it. Call it once the
  // server has started, as the index address is built from the server's own.
  void UseLobby(const std::wstring& base) {
    pack_ = kvtest::MakeTempFolder(L"rcpack");
    ASSERT_FALSE(pack_.empty());
    const std::wstring from = coretest::Fixtures() + L"remotecfgpack\\";
    CreateDirectoryW((pack_ + L"\\layout").c_str(), nullptr);
    CreateDirectoryW((pack_ + L"\\themes").c_str(), nullptr);
    for (const wchar_t* f : {L"themes\\dmindex.xml", L"layout\\dmindex.xml", L"layout\\config.xml",
                             L"layout\\alpha.xml", L"layout\\beta.xml", L"layout\\gamma.xml"}) {
      ASSERT_TRUE(CopyFileW((from + f).c_str(), (pack_ + L"\\" + f).c_str(), FALSE)) << f;
    }
    // Narrows character by character, which holds for a plain ASCII address such as the loopback
    // one.
    std::string addr(base.begin(), base.end());
    ASSERT_TRUE(kvtest::WriteFileBytes(
        pack_ + L"\\layout\\urls.xml",
        Xml("<root><URL NAME=\"urlConfigFile\" ADDR=\"" + addr + "/config/config.xml\"/></root>")));
    ASSERT_EQ(DM::DM_ECODE_OK, g_pDMApp->LoadResPack(reinterpret_cast<WPARAM>(pack_.c_str()),
                                                     reinterpret_cast<LPARAM>(L"KvRes")));
    cfg_.LoadUrls(L"urls");
    // Confirms that the address went through the pack's layout into cfg_, where the loader will
    // look it up.
    ASSERT_EQ(base + L"/config/config.xml", cfg_.GetUrl(L"urlConfigFile"));
  }
  // Also runs after a failed assertion; pack_ is still empty when the test ended before UseLobby
  // made the folder.
  void TearDown() override {
    if (!pack_.empty()) kvtest::RemoveTree(pack_);
  }

  static std::wstring Cfg(const wchar_t* name) { return KVBASE::QnPath::getTzGameConfigPathEx(name); }
  // Creates the config folder if needed; CreateDirectoryW just fails when it exists. Subfolders
  // are not created, so kept files go directly into it.
  static void Put(const wchar_t* name, const std::string& body) {
    CreateDirectoryW(KVBASE::QnPath::getTzGameConfigPathEx().c_str(), nullptr);
    ASSERT_TRUE(kvtest::WriteFileBytes(Cfg(name), body));
  }
  static std::string Get(const wchar_t* name) { return kvtest::ReadFileBytes(Cfg(name)); }
  static bool Has(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
  }

  std::wstring pack_;
  kvtest::TempDataRoot root_;
  kvtest::LoopbackServer server_;
  // Loaders hold a pointer to this. Those that are locals of a test body are destroyed before the
  // fixture's members.
  KvCfgMgr cfg_;
  UpdateRecorder events_;
};

// The handler runs later, on a server thread, so it holds its own copies of the body and status.
void Serve(httplib::Server& s, const std::string& path, const std::string& body, int status = 200) {
  s.Get(path, [body, status](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, "text/xml");
  });
}

TEST_F(RemoteConfigTest, BringsEachListedFileToTheNewestVersion) {
  // Version 5 is listed for the first three. For alpha it beats 4 and 3, so the file is
  // downloaded; beta's built-in 5 already matches it and replaces the kept 2; gamma's kept 7 beats
  // everything. The fourth has no local version and needs a new subfolder.
  Serve(server_.server(), "/config/config.xml",
        Xml("<root>"
            "<file key=\"alpha\" name=\"alpha.xml\" url=\"/files/alpha.xml\" ver=\"5\"/>"  // builtin 3, kept 4
            "<file key=\"beta\" name=\"beta.xml\" url=\"/files/beta.xml\" ver=\"5\"/>"     // builtin 5, kept 2
            "<file key=\"gamma\" name=\"gamma.xml\" url=\"/files/gamma.xml\" ver=\"5\"/>"  // builtin 2, kept 7
            "<file key=\"nobuiltin\" name=\"sub/delta.xml\" url=\"/files/delta.xml\" ver=\"1\"/>"
            "<file key=\"broken\" name=\"broken.xml\" url=\"/files/broken.xml\" ver=\"8\"/>"
            "<other/></root>"));
  Serve(server_.server(), "/files/alpha.xml", Xml("<root ver=\"5\" from=\"server\"/>"));
  // Beta and gamma are served although neither should be fetched: a needless download would show
  // up as from="server".
  Serve(server_.server(), "/files/beta.xml", Xml("<root ver=\"5\" from=\"server\"/>"));
  Serve(server_.server(), "/files/gamma.xml", Xml("<root ver=\"5\" from=\"server\"/>"));
  Serve(server_.server(), "/files/delta.xml", Xml("<root ver=\"1\" from=\"server\"/>"));
  Serve(server_.server(), "/files/broken.xml", "<root ver=\"8\"><unclosed");
  ASSERT_TRUE(server_.Start());
  UseLobby(server_.UrlW(""));
  Put(L"alpha.xml", Xml("<root ver=\"4\" from=\"kept\"/>"));
  Put(L"beta.xml", Xml("<root ver=\"2\" from=\"kept\"/>"));
  Put(L"gamma.xml", Xml("<root ver=\"7\" from=\"kept\"/>"));
  Put(L"broken.xml", Xml("<root ver=\"1\" from=\"kept\"/>"));

  RemoteConfigMgr mgr(&cfg_);
  // Run() does the whole refresh before it returns, so the results can be read straight away.
  mgr.Run();

  EXPECT_TRUE(Has(Get(L"alpha.xml"), "from=\"server\""));   // newer than both: downloaded
  EXPECT_TRUE(Has(Get(L"beta.xml"), "from=\"builtin\""));   // built-in newer than kept
  EXPECT_TRUE(Has(Get(L"gamma.xml"), "from=\"kept\""));     // kept is newest
  EXPECT_TRUE(Has(Get(L"sub\\delta.xml"), "from=\"server\""));
  EXPECT_TRUE(Has(Get(L"broken.xml"), "from=\"kept\""));    // a broken download changes nothing
  EXPECT_TRUE(Has(Get(L"config.xml"), "nobuiltin"));         // the fetched index is kept
  // Each file entry is announced in index order, even when nothing changed (gamma) or the download
  // was unusable (broken). The "other" element yields no key.
  EXPECT_EQ((std::vector<std::wstring>{L"alpha", L"beta", L"gamma", L"nobuiltin", L"broken"}),
            events_.keys());
  // No temporary file is left beside the written ones.
  WIN32_FIND_DATAW fd;
  // Cfg with an empty name gives the folder with its trailing backslash. The search covers that
  // folder only, not "sub".
  HANDLE find = FindFirstFileW((Cfg(L"") + L"*.tmp*").c_str(), &fd);
  EXPECT_EQ(INVALID_HANDLE_VALUE, find);
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

// All entries share one key, version and address, so an accepted hostile name would show as a
// second download and a second announcement.
TEST_F(RemoteConfigTest, RefusesNamesThatLeaveTheFolder) {
  const char* hostile[] = {"../evil.xml", "..\\evil.xml", "a/../../evil.xml", "C:\\evil.xml",
                           "\\evil.xml", "/evil.xml", "\\\\host\\share\\evil.xml", "x:evil.xml",
                           "sub\\..\\..\\evil.xml", ". ./evil.xml",
                           // Devices, which the refresh would open, and names Windows renames.
                           "CON", "nul.xml", "COM1.xml", "LPT1", "sub/aux.xml", "Con .xml",
                           "ok.xml.", "ok.xml ", "sub./ok.xml"};
  std::string index = "<root>";
  for (const char* name : hostile) {
    std::string n;
    for (const char* c = name; *c; ++c) n += *c == '"' ? std::string("&quot;") : std::string(1, *c);
    index += "<file key=\"alpha\" name=\"" + n + "\" url=\"/files/evil.xml\" ver=\"99\"/>";
  }
  // The harmless entry comes last, which also shows that a refused name does not end the loop over
  // the index.
  index += "<file key=\"alpha\" name=\"ok.xml\" url=\"/files/evil.xml\" ver=\"99\"/></root>";
  // Atomic because the handler counts on a server thread while the test reads here.
  std::atomic<int> downloads{0};
  Serve(server_.server(), "/config/config.xml", Xml(index));
  server_.server().Get("/files/evil.xml", [&downloads](const httplib::Request&, httplib::Response& res) {
    ++downloads;
    res.set_content(Xml("<root ver=\"99\"/>"), "text/xml");
  });
  ASSERT_TRUE(server_.Start());
  UseLobby(server_.UrlW(""));

  RemoteConfigMgr mgr(&cfg_);
  mgr.Run();

  EXPECT_EQ(1, downloads.load());  // only the harmless name
  EXPECT_TRUE(Has(Get(L"ok.xml"), "ver=\"99\""));
  EXPECT_EQ((std::vector<std::wstring>{L"alpha"}), events_.keys());
  std::wstring config = Cfg(L"");
  // Starting at size - 2 skips the trailing backslash: for "C:\d\cfg\" (size 9) the search begins
  // at 7 and finds the backslash at 4, which leaves "C:\d\".
  std::wstring parent = config.substr(0, config.find_last_of(L'\\', config.size() - 2) + 1);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((parent + L"evil.xml").c_str()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((root_.path() + L"\\evil.xml").c_str()));
}

// A refresh that ignores the stop request for a while; the test opens the
// gate when it is done looking.
HANDLE g_gate = nullptr;
// Stands in for the refresh. The three-second cap lets the thread end even if a failed assertion
// keeps the gate shut.
void IgnoreTheStopUntilTheGateOpens(RemoteConfigMgr*) { WaitForSingleObject(g_gate, 3000); }

// A loader whose destruction the test can see.
class WatchedLoader : public RemoteConfigMgr {
 public:
  // The atomic belongs to the test and must outlive the loader, which may be deleted on another
  // thread.
  explicit WatchedLoader(std::atomic<DWORD>* freed_on) : freed_on_(freed_on) {}
  // Stores the id of the deleting thread. Zero is no valid thread id, so it can mean "not freed
  // yet".
  ~WatchedLoader() override { *freed_on_ = GetCurrentThreadId(); }

 private:
  std::atomic<DWORD>* freed_on_;
};

TEST(RemoteConfigStopTest, TheWaitForAStuckRefreshIsBoundedAndTheThreadFreesTheLoader) {
  // The local copy matters because EXPECT_EQ binds its arguments by reference, which a static
  // constant may not allow without a definition of its own.
  const DWORD default_bound = RemoteConfigMgr::kStopWaitMs;
  EXPECT_EQ(5000u, default_bound);
  // Manual reset and initially closed: once set, the gate stays open for a wait that begins later.
  g_gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(nullptr, g_gate);
  // Both overrides must be in place before Start(), since the new thread may use them at once.
  RemoteConfigMgr::SetRefreshForTesting(&IgnoreTheStopUntilTheGateOpens);
  RemoteConfigMgr::SetStopWaitForTesting(300);
  coretest::LogLines log;
  std::atomic<DWORD> freed_on{0};

  // On the heap, because its life ends through Release() and may outlast the owner's use of it.
  WatchedLoader* mgr = new WatchedLoader(&freed_on);
  ASSERT_TRUE(mgr->Start());
  // A handle of the test's own stays valid after the loader is gone, so the thread's end can still
  // be awaited.
  HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, mgr->GetThreadId());
  ASSERT_NE(nullptr, thread);
  const DWORD refresh_thread = mgr->GetThreadId();
  const ULONGLONG begin = GetTickCount64();
  mgr->Stop();
  const ULONGLONG took = GetTickCount64() - begin;
  // Slightly under the 300 ms bound, to allow for the coarse steps of GetTickCount64.
  EXPECT_GE(took, 250u);
  EXPECT_LT(took, 4000u);  // the test's bound, not the usual 5 s
  // Tells a wait that gave up from one that lasted until the refresh ended: the latter would take
  // about 3 s, still under the 4 s limit above.
  EXPECT_TRUE(mgr->IsThreadRunning());
  EXPECT_EQ(1, log.Count(L"did not end within 300 ms")) << kvtest::Utf8(log.All());

  // The owner lets go while the refresh still runs: without waiting again,
  // the object stays until the refresh has ended, and its thread frees it.
  mgr->Release();
  EXPECT_EQ(0u, freed_on.load());
  EXPECT_EQ(1, log.Count(L"did not end within")) << kvtest::Utf8(log.All());  // no second wait
  SetEvent(g_gate);
  // The handle is signalled only when the thread has ended, so the destructor has run by then and
  // the gate is no longer in use and can be closed.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
  EXPECT_EQ(refresh_thread, freed_on.load());

  // The overrides are static and would otherwise carry over into later tests.
  RemoteConfigMgr::SetStopWaitForTesting(0);
  RemoteConfigMgr::SetRefreshForTesting(nullptr);
  CloseHandle(thread);
  CloseHandle(g_gate);
  g_gate = nullptr;
}

TEST(RemoteConfigNameTest, SafeNamesAndResolvedUrls) {
  // Every part of the path is judged. Dots inside a name are fine (a..b.xml), but a part that is
  // "." or ".." is refused. A device name counts with or without an extension, so nul.xml is
  // refused while console.xml, which merely begins with one, passes. A trailing separator is
  // refused as well.
  struct Row {
    const wchar_t* name;
    bool safe;
  } rows[] = {
      {L"subtab.xml", true},    {L"sub/a.xml", true}, {L"sub\\a.xml", true},   {L"./a.xml", false},
      {L"a..b.xml", true},      {L"", false},         {L"CON", false},         {L"nul.xml", false},
      {L"sub/COM1.xml", false}, {L"a.xml.", false},   {L"console.xml", true},  {L"..", false},
      {L"../a", false},         {L"a\\..\\b", false}, {L"C:a.xml", false},     {L"a:b", false},
      {L"\\a", false},          {L"/a", false},       {L"\\\\h\\s\\a", false}, {L"sub\\", false},
      {L"...\\a", false},       {L".. \\a", false},
  };
  for (const auto& r : rows) EXPECT_EQ(r.safe, RemoteConfigMgr::IsSafeConfigName(r.name)) << r.name;

  // The path and query are there to be dropped: "/files/a.xml" keeps just the scheme, host and
  // port of the index.
  const std::wstring index = L"http://127.0.0.1:81/config/config.xml?x=1";
  EXPECT_EQ(L"http://127.0.0.1:81/files/a.xml", RemoteConfigMgr::ResolveUrl(L"/files/a.xml", index));
  EXPECT_EQ(L"http://o.example/a", RemoteConfigMgr::ResolveUrl(L"http://o.example/a", index));
  // Two leading slashes name a host, so this is not joined to the index's host and comes back
  // unchanged.
  EXPECT_EQ(L"//o.example/a", RemoteConfigMgr::ResolveUrl(L"//o.example/a", index));
  // With no index address there is nothing to put in front, so the text stays as it is.
  EXPECT_EQ(L"/a", RemoteConfigMgr::ResolveUrl(L"/a", L""));
}

// A reply that can't be used as an index -- broken XML, an error page of a
// proxy, an index of another format -- must not cost the kept one.
struct UnusableReply {
  // Sent with status 200, so only the content can make the loader turn it down.
  const char* body;
  // A part of the log line that must appear exactly once.
  const wchar_t* logged;
};

class RemoteConfigUnusableReplyTest : public RemoteConfigTest,
                                      public ::testing::WithParamInterface<UnusableReply> {};

// The kept index lists gamma at version 1 while the kept file has 4, so nothing needs downloading.
// The announcement of gamma alone shows that the kept index was used for this run; alpha, which
// the last reply lists, must not appear.
TEST_P(RemoteConfigUnusableReplyTest, KeepsTheKeptIndexAndLosesNothing) {
  Serve(server_.server(), "/config/config.xml", GetParam().body);
  ASSERT_TRUE(server_.Start());
  UseLobby(server_.UrlW(""));
  const std::string kept_index =
      Xml("<root><file key=\"gamma\" name=\"gamma.xml\" url=\"/files/gamma.xml\" ver=\"1\"/></root>");
  Put(L"config.xml", kept_index);
  Put(L"gamma.xml", Xml("<root ver=\"4\" from=\"kept\"/>"));
  coretest::LogLines log;

  RemoteConfigMgr mgr(&cfg_);
  mgr.Run();

  // Compared byte for byte: the kept index must not even be written anew from its parsed form.
  EXPECT_EQ(kept_index, Get(L"config.xml"));
  EXPECT_TRUE(Has(Get(L"gamma.xml"), "from=\"kept\""));
  EXPECT_EQ((std::vector<std::wstring>{L"gamma"}), events_.keys());
  EXPECT_EQ(1, log.Count(GetParam().logged)) << kvtest::Utf8(log.All());
}

// The first reply is cut off and does not parse. The second is well-formed but is a web page, and
// the third has file entries under a root element other than "root".
INSTANTIATE_TEST_SUITE_P(
    Replies, RemoteConfigUnusableReplyTest,
    ::testing::Values(
        UnusableReply{"<root><file key=\"alpha\" name=", L"the reply is not XML"},
        UnusableReply{"<html><body><h1>Service unavailable</h1></body></html>",
                      L"no index; the kept one stays"},
        UnusableReply{
            "<config><file key=\"alpha\" name=\"alpha.xml\" url=\"/a\" ver=\"9\"/></config>",
            L"no index; the kept one stays"}));

TEST_F(RemoteConfigTest, OfflineWithoutAKeptIndexRestoresTheBuiltInOne) {
  // An error status plays the part of being offline; the body "gone" must not be taken for an
  // index.
  Serve(server_.server(), "/config/config.xml", "gone", 503);
  ASSERT_TRUE(server_.Start());
  UseLobby(server_.UrlW(""));
  Put(L"alpha.xml", Xml("<root ver=\"1\" from=\"kept\"/>"));

  RemoteConfigMgr mgr(&cfg_);
  mgr.Run();

  EXPECT_TRUE(Has(Get(L"config.xml"), "beta.xml"));        // the built-in index restored
  EXPECT_TRUE(Has(Get(L"beta.xml"), "from=\"builtin\""));   // built-in 5 over nothing
  // Alpha's built-in version is not used as a fallback for the failed download either.
  EXPECT_TRUE(Has(Get(L"alpha.xml"), "from=\"kept\""));     // listed 9: its download failed
  // The order is that of the built-in index, which lists beta before alpha.
  EXPECT_EQ((std::vector<std::wstring>{L"beta", L"alpha"}), events_.keys());
}

TEST_F(RemoteConfigTest, StopEndsASlowDownloadPromptly) {
  // Shared with the handler, which may outlive this body when an assertion
  // ends it early.
  auto entered = std::make_shared<std::atomic<bool>>(false);
  auto release = std::make_shared<std::atomic<bool>>(false);
  server_.server().Get("/config/config.xml", [entered, release](const httplib::Request&, httplib::Response& res) {
    *entered = true;
    // Holds the reply back for at most 1000 x 10 ms, about 10 s, so the handler ends even if
    // nobody releases it.
    for (int i = 0; i < 1000 && !*release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    res.set_content(Xml("<root/>"), "text/xml");
  });
  ASSERT_TRUE(server_.Start());
  UseLobby(server_.UrlW(""));

  RemoteConfigMgr mgr(&cfg_);
  ASSERT_TRUE(mgr.Start());
  // Waits up to 5 s for the request to reach the handler; otherwise Stop() might come before the
  // download had begun.
  for (int i = 0; i < 500 && !*entered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(entered->load());
  auto begin = std::chrono::steady_clock::now();
  mgr.Stop();
  auto took = std::chrono::steady_clock::now() - begin;
  *release = true;
  EXPECT_FALSE(mgr.IsThreadRunning());
  // Far below the handler's 10 s, and "release" is set only after the measurement, so Stop()
  // cannot have waited for the reply.
  EXPECT_LT(took, std::chrono::seconds(2));
  // A stopped refresh leaves no index behind, not even the built-in one, and announces nothing.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(Cfg(L"config.xml").c_str()));
  EXPECT_TRUE(events_.keys().empty());
  server_.Stop();
}

}  // namespace

namespace {

// KV_LOBBY_DATA_DIR has to be a wide string, supplied by the build.
std::string ShippedFile(const wchar_t* relative) {
  return kvtest::ReadFileBytes(std::wstring(KV_LOBBY_DATA_DIR) + L"/" + relative);
}

// Uses the lobby service's real index. Just two paths are served, so a download of any other
// listed file gets a 404, and its key must be announced all the same.
TEST_F(RemoteConfigTest, TheLobbyServicesIndexDeliversItsFiles) {
  const std::string index = ShippedFile(L"config/config.xml");
  const std::string subtab = ShippedFile(L"config/subtab.xml");
  // An unreadable file would otherwise be served as an empty body and fail further down with a
  // less clear message.
  ASSERT_FALSE(index.empty());
  ASSERT_FALSE(subtab.empty());
  Serve(server_.server(), "/config/config.xml", index);
  Serve(server_.server(), "/config/subtab.xml", subtab);
  ASSERT_TRUE(server_.Start());
  UseLobby(server_.UrlW(""));

  RemoteConfigMgr mgr(&cfg_);
  mgr.Run();

  EXPECT_TRUE(Has(Get(L"subtab.xml"), "<tabs>"));
  // Every entry of the index is announced, in its order, whether or not
  // this server has its file.
  DM::DMXmlDocument shipped;
  ASSERT_TRUE(shipped.LoadFromFile((std::wstring(KV_LOBBY_DATA_DIR) + L"/config/config.xml").c_str()));
  std::vector<std::wstring> listed;
  // Walks the file entries in document order, so the expected keys follow the shipped index when
  // entries are added to it.
  for (DM::DMXmlNode f = shipped.Root(L"root").FirstChild(L"file"); f.IsValid(); f = f.NextSibling(L"file")) {
    listed.push_back(f.Attribute(L"key"));
  }
  // Needed before front(), which is undefined on an empty vector; two empty lists would also
  // compare equal below.
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front(), L"subtab");
  EXPECT_EQ(listed, events_.keys());
}

}  // namespace
