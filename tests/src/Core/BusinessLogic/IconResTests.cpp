// The game icon cache with the real download service and the framework's skin
// pool, against LobbyServices.exe's icons and, for bodies and ids the service
// does not give, a loopback server.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "CacheFileName.h"
#include "CatalogueFixture.h"
#include "IDMCanvas.h"
#include "KvString.h"
#include "LoopbackServer.h"
#include "QnPath.h"
#include "TestFiles.h"
#include "httplib.h"

namespace {

using cataloguetest::CatalogueFixture;

class IconResTest : public CatalogueFixture {
 protected:
  void StartIcons(const std::wstring& base, bool init = true) {
    ASSERT_NO_FATAL_FAILURE(StartHallAt(base));
    ASSERT_EQ(base + L"/api/urlOnlineIconRes/", impl_->m_pCfgMgr->GetUrl(L"urlOnlineIconRes"));
    impl_->m_pOnlineIconResMgr.Attach(new OnlineIconResMgr());
    icons_ = impl_->m_pOnlineIconResMgr.get();
    events_.Listen({"GSEVT_GAMEICONUPDATED"});
    if (init) {
      ASSERT_TRUE(icons_->Init());
    }
  }
  bool Idle() {
    return kvtest::PumpUntil([&] { return icons_->GetPendingDownloadCountForTesting() == 0; }, 10000);
  }
  int Asked(const std::string& line) {
    int n = 0;
    for (const std::string& seen : LobbyRequests()) n += seen == line;
    return n;
  }
  static std::wstring Folder() { return KVBASE::QnPath::getTzGameAppDataPathEx(L"online_res\\"); }
  // Every file under folder, as paths relative to it.
  static void ListFiles(const std::wstring& folder, const std::wstring& prefix,
                        std::vector<std::wstring>& out) {
    for (const std::wstring& name : kvtest::FindNames(folder + L"*", kvtest::Entries::kFiles)) {
      out.push_back(prefix + name);
    }
    for (const std::wstring& name : kvtest::FindNames(folder + L"*", kvtest::Entries::kFolders)) {
      ListFiles(folder + name + L"\\", prefix + name + L"\\", out);
    }
  }
  OnlineIconResMgr* icons_ = nullptr;
};

TEST_F(IconResTest, OneDownloadPerIconWhateverTheCaseThenTheSkinWithoutTraffic) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  ASSERT_NO_FATAL_FAILURE(StartIcons(base));
  EXPECT_EQ(L"", icons_->GetGameIconRes(L"XHZT"));
  EXPECT_EQ(L"", icons_->GetGameIconRes(L"xhzt"));
  EXPECT_EQ(1u, icons_->GetPendingDownloadCountForTesting());
  ASSERT_TRUE(kvtest::PumpUntil([&] { return events_.Count("GSEVT_GAMEICONUPDATED") == 1; }, 10000))
      << lobby_.Log();
  ASSERT_TRUE(Idle());
  // The event names the game as the request that started the download
  // spelled it.
  EXPECT_EQ(std::vector<std::wstring>{L"XHZT"}, events_.GameIds());
  EXPECT_EQ(1, Asked("/api/urlOnlineIconRes/xhzt_16.png cookie=0"));

  const std::wstring url = OnlineIconResMgr::IconUrl(L"xhzt");
  EXPECT_EQ(base + L"/api/urlOnlineIconRes/xhzt_16.png", url);
  const std::wstring skin = icons_->GetGameIconRes(L"Xhzt");
  EXPECT_EQ(L"gameicon_" + MakeCacheFileName(url), skin);
  DM::DMSmartPtrT<DM::IDMSkin> registered = app_.GetSkin(skin.c_str());
  ASSERT_TRUE(registered.isValid());
  std::vector<std::wstring> files;
  ListFiles(Folder(), L"", files);
  EXPECT_EQ(std::vector<std::wstring>{L"icon16\\" + MakeCacheFileName(url)}, files);
  Settle(100);
  EXPECT_EQ(1, Asked("/api/urlOnlineIconRes/xhzt_16.png cookie=0"));
  EXPECT_EQ(1, events_.Count("GSEVT_GAMEICONUPDATED"));
}

TEST_F(IconResTest, AFailedDownloadFiresNothingAndALaterRequestRetries) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  ASSERT_NO_FATAL_FAILURE(StartIcons(base));
  for (int round = 1; round <= 2; ++round) {
    EXPECT_EQ(L"", icons_->GetGameIconRes(L"nosuchgame"));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(round, Asked("/api/urlOnlineIconRes/nosuchgame_16.png cookie=0"));
  }
  Settle(100);
  EXPECT_EQ(0, events_.Count("GSEVT_GAMEICONUPDATED"));
  EXPECT_EQ(0u, icons_->GetPendingIconCountForTesting());
}

TEST_F(IconResTest, ARequestBeforeInitWaitsAndInitStartsItsDownload) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  ASSERT_NO_FATAL_FAILURE(StartIcons(base, false));
  EXPECT_EQ(L"", icons_->GetGameIconRes(L"tlbb"));
  EXPECT_EQ(L"", icons_->GetGameIconRes(L"TLBB"));
  EXPECT_EQ(1u, icons_->GetPendingIconCountForTesting());
  EXPECT_EQ(0u, icons_->GetPendingDownloadCountForTesting());
  ASSERT_TRUE(icons_->Init());
  ASSERT_TRUE(kvtest::PumpUntil([&] { return events_.Count("GSEVT_GAMEICONUPDATED") == 1; }, 10000));
  EXPECT_EQ(std::vector<std::wstring>{L"tlbb"}, events_.GameIds());
  EXPECT_FALSE(icons_->GetGameIconRes(L"tlbb").empty());
}

// Bodies and ids the service does not give: any id is answered, with a
// PNG or with text, and the paths asked for are kept.
class IconLoopbackTest : public IconResTest {
 protected:
  void SetUp() override {
    const std::wstring png_path = root_.Sub(L"icon.png");
    DM::DMSmartPtrT<DM::IDMCanvas> canvas = DM::DMRender::CreateCanvas(16, 16);
    const RECT all = {0, 0, 16, 16};
    canvas->FillSolidRect(&all, DM::DMColor::FromRGBA(30, 90, 255, 255));
    ASSERT_EQ(DM::DM_ECODE_OK, canvas->SaveToPng(png_path.c_str()));
    png_ = kvtest::ReadFileBytes(png_path);
    DeleteFileW(png_path.c_str());
    server_.server().Get(R"(/api/urlOnlineIconRes/(.*))",
                         [this](const httplib::Request& req, httplib::Response& res) {
                           std::lock_guard<std::mutex> hold(lock_);
                           asked_.push_back(req.matches[1]);
                           const bool text = std::string(req.matches[1]).find("broken") == 0;
                           res.set_content(text ? "<html>not a picture</html>" : png_, "image/png");
                         });
    ASSERT_TRUE(server_.Start());
    ASSERT_NO_FATAL_FAILURE(StartIcons(server_.UrlW("")));
  }
  void TearDown() override {
    IconResTest::TearDown();
    server_.Stop();
  }
  std::vector<std::string> Asked() {
    std::lock_guard<std::mutex> hold(lock_);
    return asked_;
  }

  kvtest::LoopbackServer server_;
  std::mutex lock_;
  std::vector<std::string> asked_;
  std::string png_;
};

TEST_F(IconLoopbackTest, HostileIdsWriteNothingOutsideTheIconFolder) {
  const wchar_t* const ids[] = {L"..\\..\\x", L"a/b", L"C:x", L"..\\online_res\\y"};
  std::vector<std::wstring> expected;
  for (const wchar_t* id : ids) {
    SCOPED_TRACE(KVBASE::w2a(id, KVBASE::kCodePageUtf8));
    events_.Clear();
    EXPECT_EQ(L"", icons_->GetGameIconRes(id));
    ASSERT_TRUE(kvtest::PumpUntil([&] { return events_.Count("GSEVT_GAMEICONUPDATED") == 1; }, 10000));
    // The id reached the server as one path step, spelled as asked.
    std::wstring lower = id;
    KVBASE::ToLower(lower);
    EXPECT_EQ(KVBASE::w2a(lower, KVBASE::kCodePageUtf8) + "_16.png", Asked().back());
    expected.push_back(L"icon16\\" + MakeCacheFileName(OnlineIconResMgr::IconUrl(id)));
    EXPECT_FALSE(icons_->GetGameIconRes(id).empty());
  }
  ASSERT_TRUE(Idle());
  std::vector<std::wstring> files;
  ListFiles(Folder(), L"", files);
  std::sort(files.begin(), files.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, files);
  // Nothing beside the cache either: the data root holds what the test and
  // the hall wrote there before, and no "x", "b" or "y".
  std::vector<std::wstring> everything;
  ListFiles(root_.path() + L"\\", L"", everything);
  for (const std::wstring& path : everything) {
    const std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
    EXPECT_TRUE(name.find(L"x_16") == std::wstring::npos && name.find(L"b_16") == std::wstring::npos &&
                name.find(L"y_16") == std::wstring::npos)
        << KVBASE::w2a(path, KVBASE::kCodePageUtf8);
  }
}

TEST_F(IconLoopbackTest, AFileThatIsNoPictureIsDeletedAndFetchedAgain) {
  EXPECT_EQ(L"", icons_->GetGameIconRes(L"broken1"));
  ASSERT_TRUE(kvtest::PumpUntil([&] { return events_.Count("GSEVT_GAMEICONUPDATED") == 1; }, 10000));
  ASSERT_TRUE(Idle());
  const std::wstring path = icons_->IconPath(OnlineIconResMgr::IconUrl(L"broken1"));
  ASSERT_TRUE(KVBASE::QnFile::IsFileExist(path));
  // The tab manager asks again on the event: the file can't be a skin, so
  // it goes, with a log line.
  EXPECT_EQ(L"", icons_->GetGameIconRes(L"broken1"));
  EXPECT_FALSE(KVBASE::QnFile::IsFileExist(path));
  EXPECT_NE(std::string::npos, log_.Text().find("is no picture; deleted"));
  EXPECT_EQ(1u, Asked().size());
  // The next request downloads it again.
  EXPECT_EQ(L"", icons_->GetGameIconRes(L"broken1"));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(2u, Asked().size());
}

}  // namespace

namespace {

// A listener on the download thread that asks the manager from yet another
// thread: it is answered only when the event comes with no lock held.
struct LockProbe {
  static DWORD WINAPI Ask(void* arg) {
    static_cast<LockProbe*>(arg)->icons->GetPendingIconCountForTesting();
    return 0;
  }
  OnlineIconResMgr* icons = nullptr;
  std::atomic<int> answered{0};
  std::atomic<int> stuck{0};
  bool On(EventSender*, Bundle&) {
    HANDLE thread = CreateThread(nullptr, 0, &LockProbe::Ask, this, 0, nullptr);
    if (thread == nullptr) return true;
    (WaitForSingleObject(thread, 3000) == WAIT_OBJECT_0 ? answered : stuck)++;
    // A stuck probe ends once the lock is released, after this handler.
    CloseHandle(thread);
    return true;
  }
};

TEST_F(IconLoopbackTest, TheEventComesWithNoLockHeld) {
  LockProbe probe;
  probe.icons = icons_;
  ASSERT_TRUE(EventGlobal::connectEvent("GSEVT_GAMEICONUPDATED", &probe, &LockProbe::On));
  EXPECT_EQ(L"", icons_->GetGameIconRes(L"probe"));
  ASSERT_TRUE(kvtest::PumpUntil([&] { return probe.answered + probe.stuck == 1; }, 10000));
  EventGlobal::removeEventIfThis(&probe);
  EXPECT_EQ(1, probe.answered.load());
  EXPECT_EQ(0, probe.stuck.load());
  ASSERT_TRUE(Idle());
}

}  // namespace
