// The updater, end to end: the manifest from LobbyServices.exe over a test
// data folder, the package through the base library's download service, the
// MD5 check, the notices, and a stop in the middle of each wait.
#include <windows.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "HallTestSupport.h"
#include "HttpFileService.h"
#include "HttpReq.h"
#include "KvCodec.h"
#include "KvString.h"
#include "LobbyProcess.h"
#include "LoopbackServer.h"
#include "StallListener.h"
#include "TempDataRoot.h"
#include "UpdateController.h"
#include "VrnTestSupport.h"
#include "gtest/gtest.h"

namespace {

using kvtest::Contains;

struct Notice {
  int id;
  int progress;
};

// Notices as the hall's callback sees them, from whichever thread.
class NoticeLog {
 public:
  static void OnNotice(int id, int progress, void* context) {
    auto* self = static_cast<NoticeLog*>(context);
    std::lock_guard<std::mutex> hold(self->lock_);
    self->notices_.push_back(Notice{id, progress});
  }
  std::vector<Notice> Get() {
    std::lock_guard<std::mutex> hold(lock_);
    return notices_;
  }
  std::vector<int> Ids() {
    std::vector<int> ids;
    for (const Notice& n : Get()) {
      if (ids.empty() || ids.back() != n.id) ids.push_back(n.id);
    }
    return ids;
  }

 private:
  std::mutex lock_;
  std::vector<Notice> notices_;
};

// A package of a few megabytes, so the download reports progress more
// than once.
std::string PackageBytes() {
  std::string bytes(3 * 1024 * 1024, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return bytes;
}

class UpdateControllerTest : public testing::Test {
 protected:
  void SetUp() override { data_ = root_.Sub(L"lobby"); }

  void TearDown() override {
    updater_.uninit();
    lobby_env_.reset();
  }

  // A manifest of the product in the lobby's data folder, and the services
  // over it; KV_LOBBY_URL names them.
  void ServeManifest(const std::string& manifest_json) {
    ASSERT_TRUE(kvtest::WriteFileBytes(data_ + L"\\update\\TzGameLobby.json", manifest_json));
    ASSERT_TRUE(lobby_.Start(data_, root_.Sub(L"lobby.port"), root_.Sub(L"lobby.log")))
        << lobby_.Log();
    PointLobbyAt(lobby_.Url());
  }
  void PointLobbyAt(const std::wstring& url) {
    // The previous value goes back first, then the new one is set.
    lobby_env_.reset();
    lobby_env_.reset(new halltest::ScopedEnv(L"KV_LOBBY_URL", url));
  }

  void StartAndWait() {
    ASSERT_TRUE(updater_.init(&NoticeLog::OnNotice, &notices_, 2, L"15", L"TzGameLobby"));
    ASSERT_TRUE(updater_.startUpdate());
    ASSERT_TRUE(updater_.WaitForCheckForTesting(60000));
  }

  static std::string Manifest(const std::string& version, const std::string& package,
                              const std::string& md5) {
    return "{\"version\":\"" + version + "\",\"package\":\"" + package + "\",\"md5\":\"" + md5 +
           "\"}";
  }

  kvtest::TempDataRoot root_;
  kvtest::TestLog log_{root_};
  std::wstring data_;
  kvtest::LobbyProcess lobby_;
  std::unique_ptr<halltest::ScopedEnv> lobby_env_;
  NoticeLog notices_;
  UpdateController updater_;
};

TEST_F(UpdateControllerTest, ANewerManifestDownloadsAndChecksThePackageAndEndsReady) {
  const std::string package = PackageBytes();
  ASSERT_TRUE(kvtest::WriteFileBytes(data_ + L"\\update\\TzGameLobby.pkg", package));
  ASSERT_NO_FATAL_FAILURE(
      ServeManifest(Manifest("1.0.0.2", "/update/TzGameLobby.pkg", KVBASE::MD5String(package))));
  ASSERT_NO_FATAL_FAILURE(StartAndWait());

  EXPECT_EQ(UpdateController::kOutcomeReady, updater_.GetLastOutcome());
  // Found (the login window closes), the progress from 0 that opens the
  // update window, and the ready state last.
  EXPECT_EQ((std::vector<int>{2, 3, 4}), notices_.Ids());
  const std::vector<Notice> all = notices_.Get();
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(0, all[1].progress);
  int last = -1;
  for (const Notice& n : all) {
    if (n.id != 3) continue;
    EXPECT_GE(n.progress, last);
    last = n.progress;
  }
  EXPECT_EQ(100, last);
  EXPECT_EQ(100, all.back().progress);
  // The package waits in the updater's own folder, under a name of its own.
  const std::wstring stored = UpdateController::GetPackagePath(L"1.0.0.2");
  EXPECT_EQ(root_.Sub(L"update\\1.0.0.2.pkg"), stored);
  EXPECT_EQ(package, kvtest::ReadFileBytes(stored));
  EXPECT_TRUE(Contains(log_.Text(), "is stored and checked"));
}

TEST_F(UpdateControllerTest, ABadMd5DeletesThePackageAndNeverEndsReady) {
  const std::string package = PackageBytes();
  ASSERT_TRUE(kvtest::WriteFileBytes(data_ + L"\\update\\TzGameLobby.pkg", package));
  ASSERT_NO_FATAL_FAILURE(ServeManifest(
      Manifest("1.0.0.2", "/update/TzGameLobby.pkg", KVBASE::MD5String(package + "x"))));
  ASSERT_NO_FATAL_FAILURE(StartAndWait());

  EXPECT_EQ(UpdateController::kOutcomeBadMd5, updater_.GetLastOutcome());
  // The update window that the progress opened is taken down again.
  EXPECT_EQ((std::vector<int>{2, 3, 5}), notices_.Ids());
  EXPECT_TRUE(kvtest::FindNames(root_.Sub(L"update\\*")).empty());
  EXPECT_TRUE(Contains(log_.Text(), "MD5 does not match"));
}

TEST_F(UpdateControllerTest, AMissingPackageEndsCancelledWithoutAFile) {
  ASSERT_NO_FATAL_FAILURE(
      ServeManifest(Manifest("1.0.0.2", "/update/none.pkg", "0123456789abcdef0123456789abcdef")));
  ASSERT_NO_FATAL_FAILURE(StartAndWait());
  EXPECT_EQ(UpdateController::kOutcomeDownloadFailed, updater_.GetLastOutcome());
  EXPECT_EQ((std::vector<int>{2, 3, 5}), notices_.Ids());
  EXPECT_TRUE(kvtest::FindNames(root_.Sub(L"update\\*.pkg")).empty());
}

// Manifests that lead to no download: nothing reaches the hall, a line
// reaches the log.
struct QuietCase {
  const char* name;
  const char* manifest;  // null: no manifest for the product (404)
  UpdateController::Outcome outcome;
  const char* log_text;
};

class UpdateControllerQuietTest : public UpdateControllerTest,
                                  public testing::WithParamInterface<QuietCase> {};

TEST_P(UpdateControllerQuietTest, ReportsNothingAndSaysWhyInTheLog) {
  const QuietCase& c = GetParam();
  if (c.manifest) {
    ASSERT_NO_FATAL_FAILURE(ServeManifest(c.manifest));
  } else {
    ASSERT_TRUE(kvtest::WriteFileBytes(data_ + L"\\index.html", "x"));
    ASSERT_TRUE(lobby_.Start(data_, root_.Sub(L"lobby.port"), root_.Sub(L"lobby.log")));
    PointLobbyAt(lobby_.Url());
  }
  ASSERT_NO_FATAL_FAILURE(StartAndWait());
  EXPECT_EQ(c.outcome, updater_.GetLastOutcome());
  EXPECT_TRUE(notices_.Get().empty());
  EXPECT_TRUE(Contains(log_.Text(), c.log_text)) << log_.Text();
  EXPECT_TRUE(kvtest::FindNames(root_.Sub(L"update\\*")).empty());
}

// The test program carries no version resource: its version is 0.0.0.0.
INSTANTIATE_TEST_SUITE_P(
    Manifests, UpdateControllerQuietTest,
    testing::Values(
        QuietCase{
            "same",
            R"({"version":"0.0.0.0","package":"/p","md5":"0123456789abcdef0123456789abcdef"})",
            UpdateController::kOutcomeNotNewer, "is not newer"},
        QuietCase{"none", nullptr, UpdateController::kOutcomeUnreachable, "no manifest"},
        QuietCase{"notjson", "{version", UpdateController::kOutcomeUnreachable, "no manifest"},
        QuietCase{"badversion",
                  R"({"version":"1.x","package":"/p","md5":"0123456789abcdef0123456789abcdef"})",
                  UpdateController::kOutcomeBroken, "lacks a version"},
        QuietCase{
            "bigpart",
            R"({"version":"70000.0","package":"/p","md5":"0123456789abcdef0123456789abcdef"})",
            UpdateController::kOutcomeBroken, "lacks a version"},
        QuietCase{"badmd5text", R"({"version":"1.0","package":"/p","md5":"xyz"})",
                  UpdateController::kOutcomeBroken, "lacks a version"},
        QuietCase{
            "fileurl",
            R"({"version":"1.0","package":"file:///c:/x","md5":"0123456789abcdef0123456789abcdef"})",
            UpdateController::kOutcomeBroken, "lacks a version"}),
    [](const testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

// Answers of status 200 that the lobby services never give: a page, a JSON
// answer whose own status is not 200, a manifest without its data.
TEST_F(UpdateControllerTest, AnAnswerThatIsNoManifestReportsNothing) {
  const char* const bodies[] = {"<html>busy</html>", R"({"status":500,"data":{}})",
                                R"({"status":200})", "[1,2]"};
  for (const char* body : bodies) {
    kvtest::LoopbackServer server;
    server.server().Get("/api/update/manifest",
                        [body](const httplib::Request&, httplib::Response& res) {
                          res.set_content(body, "application/json");
                        });
    ASSERT_TRUE(server.Start());
    PointLobbyAt(server.UrlW(""));
    ASSERT_NO_FATAL_FAILURE(StartAndWait());
    EXPECT_EQ(UpdateController::kOutcomeBroken, updater_.GetLastOutcome()) << body;
    updater_.uninit();
  }
  EXPECT_TRUE(notices_.Get().empty());
  EXPECT_TRUE(Contains(log_.Text(), "no JSON answer of status 200"));
  EXPECT_TRUE(Contains(log_.Text(), "lacks a version"));
}

TEST_F(UpdateControllerTest, AnUnreachableLobbyReportsNothing) {
  // Nothing listens on the discard port of the loopback.
  PointLobbyAt(L"http://127.0.0.1:9/");
  ASSERT_NO_FATAL_FAILURE(StartAndWait());
  EXPECT_EQ(UpdateController::kOutcomeUnreachable, updater_.GetLastOutcome());
  EXPECT_TRUE(notices_.Get().empty());
  EXPECT_TRUE(Contains(log_.Text(), "no manifest from http://127.0.0.1:9/api/update/manifest ("));
}

TEST_F(UpdateControllerTest, StartsOneCheckAtATimeAndNothingBeforeInit) {
  EXPECT_FALSE(updater_.startUpdate());
  EXPECT_FALSE(updater_.IsChecking());
  kvtest::StallListener silent(kvtest::StallListener::Mode::kSilent);
  ASSERT_TRUE(silent.Start());
  PointLobbyAt(silent.UrlW(L""));
  ASSERT_TRUE(updater_.init(&NoticeLog::OnNotice, &notices_, 2, L"15", L"Tz Game&Lobby"));
  ASSERT_TRUE(updater_.startUpdate());
  EXPECT_TRUE(updater_.startUpdate());
  EXPECT_EQ(2, updater_.GetStartUpdateCount());
  EXPECT_TRUE(updater_.IsChecking());
  for (int i = 0; i < 600 && !silent.Saw("GET /api/update/manifest"); ++i) Sleep(25);
  // One request, with its values encoded.
  EXPECT_TRUE(silent.Saw("GET /api/update/manifest?product=Tz%20Game%26Lobby&oemid=15 "))
      << silent.Lines();
}

// uninit in the middle of each wait: it returns at once (well before the
// ten-second manifest limit or the download's stall time), the worker is
// joined and nothing more is reported.
class UpdateControllerStopTest : public UpdateControllerTest {
 protected:
  // Starts a check, waits until the listener has the request, then stops.
  void StartAndUninitOnce(kvtest::StallListener& listener, const char* request) {
    ASSERT_TRUE(updater_.init(&NoticeLog::OnNotice, &notices_, 2, L"15", L"TzGameLobby"));
    ASSERT_TRUE(updater_.startUpdate());
    for (int i = 0; i < 600 && !listener.Saw(request); ++i) Sleep(25);
    ASSERT_TRUE(listener.Saw(request)) << listener.Lines();
    const ULONGLONG before = GetTickCount64();
    updater_.uninit();
    EXPECT_LT(GetTickCount64() - before, 8000u);
    EXPECT_FALSE(updater_.IsChecking());
    EXPECT_EQ(UpdateController::kOutcomeStopped, updater_.GetLastOutcome());
  }
};

TEST_F(UpdateControllerStopTest, UninitStopsAManifestRequestInFlight) {
  kvtest::StallListener silent(kvtest::StallListener::Mode::kSilent);
  ASSERT_TRUE(silent.Start());
  PointLobbyAt(silent.UrlW(L""));
  ASSERT_NO_FATAL_FAILURE(StartAndUninitOnce(silent, "GET /api/update/manifest"));
  EXPECT_TRUE(notices_.Get().empty());
}

TEST_F(UpdateControllerStopTest, UninitStopsADownloadInFlight) {
  // The package trickles in a byte at a time and never ends.
  kvtest::StallListener trickle(kvtest::StallListener::Mode::kTrickle);
  ASSERT_TRUE(trickle.Start());
  const std::string url = KVBASE::w2a(trickle.UrlW(L"/slow.pkg"), CP_UTF8);
  ASSERT_NO_FATAL_FAILURE(
      ServeManifest(Manifest("1.0.0.2", url, "0123456789abcdef0123456789abcdef")));
  ASSERT_NO_FATAL_FAILURE(StartAndUninitOnce(trickle, "GET /slow.pkg"));
  const size_t seen = notices_.Get().size();
  EXPECT_EQ((std::vector<int>{2, 3}), notices_.Ids());
  Sleep(300);
  EXPECT_EQ(seen, notices_.Get().size());
  EXPECT_FALSE(updater_.NotifyForTesting(4, 100));
  // Neither the package nor a part of it stays behind.
  EXPECT_TRUE(kvtest::FindNames(root_.Sub(L"update\\*.pkg")).empty());
}

}  // namespace
