// A newer sub-tab list that names icons: the icons it lacks are downloaded
// from LobbyServices.exe into "subTab\" under names of the hall's own, the
// list comes into force after the last one with one update event, and the
// strip is rebuilt with the icons and the hot and new marks. A failed icon
// keeps the list out for the run.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "CacheFileName.h"
#include "DMLogDispatch.h"
#include "FoldToolBarTestUtil.h"
#include "LobbyProcess.h"
#include "LoopbackServer.h"
#include "QnPath.h"
#include "SubTabConfigMgr.h"
#include "TabMgrTestUtil.h"
#include "TestFiles.h"
#include "httplib.h"

namespace {

using tabmgrtest::TabMgrFixture;

bool IsFile(const std::wstring& path) {
  const DWORD attr = GetFileAttributesW(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::wstring& path) {
  const DWORD attr = GetFileAttributesW(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

// The log lines of the sub-tab manager and its downloads, from any thread.
struct LogLines {
  static LogLines& Get() {
    static LogLines lines;
    return lines;
  }
  static void Sink(int, const std::wstring&, const std::wstring&, int, const std::wstring& text) {
    if (text.rfind(L"[subtab]", 0) != 0 && text.rfind(L"[httpfile]", 0) != 0) return;
    std::lock_guard<std::mutex> hold(Get().lock);
    Get().lines.push_back(text);
  }
  std::string All() {
    std::lock_guard<std::mutex> hold(lock);
    std::string all;
    for (const std::wstring& l : lines) all += std::string(l.begin(), l.end()) + "\n";
    return all;
  }
  int Count(const std::wstring& prefix) {
    std::lock_guard<std::mutex> hold(lock);
    int n = 0;
    for (const std::wstring& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  std::mutex lock;
  std::vector<std::wstring> lines;
};

class SubTabIconTest : public TabMgrFixture {
 protected:
  void SetUp() override {
    LogLines::Get().lines.clear();
    DM::DMLogDispatch::SetSinkForTesting(&LogLines::Sink);
    ASSERT_TRUE(lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"port.txt"), root_.Sub(L"lobby.txt")))
        << lobby_.Log();
  }
  void TearDown() override {
    TabMgrFixture::TearDown();
    DM::DMLogDispatch::SetSinkForTesting(nullptr);
  }

  // The service's newer list, as the configuration refresh would store it.
  void StoreServedList(const char* path) {
    httplib::Client c("127.0.0.1", lobby_.port());
    auto reply = c.Get(path);
    ASSERT_TRUE(reply);
    ASSERT_EQ(200, reply->status);
    ASSERT_TRUE(kvtest::WriteFileBytes(root_.Sub(L"config/subtab.xml"), reply->body));
  }
  std::wstring Icon(const char* name) {
    return lobby_.Url() + L"/subtab/" + std::wstring(name, name + strlen(name)) + L".png";
  }
  std::wstring IconFolder() { return KVBASE::QnPath::getTzGameAppDataPathEx(L"subTab\\"); }
  // An icon already in the folder under its cache name.
  void SeedIcon(const char* name) {
    const std::string bytes = kvtest::ReadFileBytes(std::wstring(KV_LOBBY_DATA_DIR) + L"/subtab/" +
                                                    std::wstring(name, name + strlen(name)) + L".png");
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(kvtest::WriteFileBytes(MakeCacheFilePath(IconFolder(), Icon(name)), bytes));
  }
  // The service's requests for a path, from its request log.
  int Served(const std::string& line) {
    const std::string log = lobby_.Log();
    int n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }
  bool WaitForDownloads() {
    SubTabConfigMgr* config = SubTabConfigMgr::GetInstance();
    return kvtest::PumpUntil(
        [&] {
          EventGlobal::PumpUiEventsForTesting(20);
          return config->GetPendingDownloadCount() == 0;
        },
        15000);
  }

  kvtest::LobbyProcess lobby_;
};

TEST_F(SubTabIconTest, TheMissingIconsAreFetchedAndTheListComesIntoForceOnce) {
  ASSERT_NO_FATAL_FAILURE(StoreServedList("/config/subtab_icons.xml"));
  ASSERT_NO_FATAL_FAILURE(SeedIcon("home"));
  ASSERT_NO_FATAL_FAILURE(SeedIcon("games"));
  log_.Listen("GSEVT_SUBTABCONFIGUPDATED");
  StartHall(lobby_.Url());
  SubTabConfigMgr* config = SubTabConfigMgr::GetInstance();
  // Until the icons are there the built-in list stays in force. The
  // downloads run while the hall starts, so on a busy machine both may be
  // in already: the list then changes only on this thread, once they are.
  if (config->GetPendingDownloadCount() > 0) {
    EXPECT_FALSE(config->IsUsingConfigFolderList());
    EXPECT_EQ(1, config->GetCurrentVersion());
  }
  EXPECT_EQ(2, LogLines::Get().Count(L"[httpfile]http"));

  ASSERT_TRUE(WaitForDownloads());
  Pump();
  EXPECT_EQ(1, log_.Count("GSEVT_SUBTABCONFIGUPDATED"));
  EXPECT_EQ(1, LogLines::Get().Count(L"[subtab] icon all downloaded. fire event GSEVT_SUBTABCONFIGUPDATED"));
  EXPECT_EQ(2, LogLines::Get().Count(L"[httpfile] ret"));
  EXPECT_EQ(1, Served("GET /subtab/events.png 200"));
  EXPECT_EQ(1, Served("GET /subtab/mall.png 200"));
  EXPECT_EQ(0, Served("GET /subtab/home.png"));
  EXPECT_TRUE(config->IsUsingConfigFolderList());
  EXPECT_EQ(7, config->GetCurrentVersion());
  EXPECT_FALSE(config->HasIconDownloadFailed());

  // The strip is rebuilt from the newer list: its icons as the tabs' faces,
  // the marks over "活动中心" (hot) and "积分商城" (new).
  ASSERT_EQ(4, sub_->GetItemCount());
  const char* icons[] = {"home", "games", "events", "mall"};
  for (int i = 0; i < 4; ++i) {
    const std::wstring skin = L"subtab_" + MakeCacheFileName(Icon(icons[i]));
    EXPECT_EQ(skin, SubTabConfigMgr::IconSkinOf(Icon(icons[i])));
    EXPECT_TRUE(IsFile(MakeCacheFilePath(IconFolder(), Icon(icons[i])))) << icons[i];
    EXPECT_NE(nullptr, g_pDMApp->GetSkin(skin.c_str())) << icons[i];
  }
  struct Mark {
    int index;
    bool present;
  } marks[] = {{0, false}, {1, false}, {2, true}, {3, true}};
  for (const Mark& m : marks) {
    DM::DUIWindow* mark = sub_->FindChildByName((L"subtab_flag_" + std::to_wstring(m.index)).c_str());
    ASSERT_EQ(m.present, mark != nullptr) << m.index;
    if (!mark) continue;
    const CRect tab = sub_->GetItemRect(m.index);
    CRect rc;
    mark->DV_GetWindowRect(&rc);
    EXPECT_EQ(CRect(tab.right - 16, tab.top + 2, tab.right - 5, tab.top + 11), rc);
  }
  EXPECT_NE(nullptr, g_pDMApp->GetSkin(L"subtab_flag_hot"));
  EXPECT_NE(nullptr, g_pDMApp->GetSkin(L"subtab_flag_new"));

  // Screenshot: the strip's band with its new faces and marks.
  wnd_->ShowWindow(SW_SHOWNOACTIVATE);
  wnd_->RedrawAll();
  kvtest::PumpPending();
  DM::DMSmartPtrT<DM::IDMCanvas> whole = wnd_->RenderToCanvas();
  ASSERT_TRUE(whole.isValid());
  const CRect last = sub_->GetItemRect(3);
  DM::DMSmartPtrT<DM::IDMCanvas> shot = DM::DMRender::CreateCanvas(last.right + 40, last.bottom + 10);
  BitBlt(shot->GetDC(), 0, 0, last.right + 40, last.bottom + 10, whole->GetDC(), 0, 0, SRCCOPY);
  foldbartest::MakeOpaque(shot.get());
  EXPECT_EQ(DM::DM_ECODE_OK, shot->SaveToPng(foldbartest::ScreenshotPath(L"SubTabs_marked.png").c_str()));
  wnd_->ShowWindow(SW_HIDE);
}

TEST_F(SubTabIconTest, AFailedIconKeepsTheListOutForTheRun) {
  ASSERT_NO_FATAL_FAILURE(StoreServedList("/config/subtab_missing.xml"));
  log_.Listen("GSEVT_SUBTABCONFIGUPDATED");
  StartHall(lobby_.Url());
  SubTabConfigMgr* config = SubTabConfigMgr::GetInstance();
  ASSERT_TRUE(WaitForDownloads());
  EXPECT_EQ(4, LogLines::Get().Count(L"[httpfile]http"));
  Pump();
  EXPECT_EQ(1, Served("GET /subtab/gone.png 404"));
  EXPECT_EQ(1, LogLines::Get().Count(L"[subtab] download icon fail"));
  EXPECT_TRUE(config->HasIconDownloadFailed());
  EXPECT_EQ(0, log_.Count("GSEVT_SUBTABCONFIGUPDATED"));
  EXPECT_FALSE(config->IsUsingConfigFolderList());
  EXPECT_EQ(1, config->GetCurrentVersion());
  EXPECT_EQ(5, sub_->GetItemCount()) << "the built-in list stays";

  // The same list announced again is not checked again.
  Fire("GSEVT_CONFIGFILEUPDATED", Request({{L"configfile_key", L"subtab"}}));
  EXPECT_EQ(1, LogLines::Get().Count(L"[subtab] appdata_version not bigger than last appdata_version."));
  EXPECT_FALSE(config->IsUsingConfigFolderList());
  EXPECT_EQ(0, log_.Count("GSEVT_SUBTABCONFIGUPDATED"));
}

TEST_F(SubTabIconTest, IconsLandInTheIconFolderWhateverTheirAddressHolds) {
  StartHall(lobby_.Url());
  SubTabConfigMgr* config = SubTabConfigMgr::GetInstance();
  const std::wstring folder = config->GetIconFolder();
  ASSERT_EQ(IconFolder(), folder);
  EXPECT_TRUE(IsFolder(folder)) << "Init makes the folder";
  const wchar_t* urls[] = {
      L"http://127.0.0.1:1/icons/..\\..\\x.dll",
      L"http://127.0.0.1:1/icons/../../../x.png",
      L"http://127.0.0.1:1/icons/C:\\Windows\\x.png",
      L"http://127.0.0.1:1/icons/a.png?name=..\\..\\x.dll",
  };
  for (const wchar_t* url : urls) {
    const std::wstring path = config->IconPathOf(url);
    EXPECT_EQ(MakeCacheFileName(url), SubTabConfigMgr::FileNameFromUrl(url)) << url;
    EXPECT_EQ(folder + MakeCacheFileName(url), path) << url;
    EXPECT_EQ(std::wstring::npos, path.find(L"..")) << url;
    EXPECT_EQ(L"subtab_" + MakeCacheFileName(url), SubTabConfigMgr::IconSkinOf(url));
  }
  // No file name: no "/" in the address, or one at its end.
  EXPECT_EQ(L"", SubTabConfigMgr::FileNameFromUrl(L"icon.png"));
  EXPECT_EQ(L"", SubTabConfigMgr::FileNameFromUrl(L"http://h/icons/"));
  EXPECT_EQ(L"subtab_", SubTabConfigMgr::IconSkinOf(L""));

  // A real download of such an address stays inside the folder (the
  // download client takes no literal backslash, so it is encoded here).
  kvtest::LoopbackServer server;
  // Whatever path the client makes of the address, the same picture.
  server.server().Get(R"(.*)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kvtest::ReadFileBytes(std::wstring(KV_LOBBY_DATA_DIR) + L"/subtab/home.png"), "image/png");
  });
  ASSERT_TRUE(server.Start());
  // The address's own last step would climb out of the folder once decoded.
  const std::wstring evil = server.UrlW("/icons/x/..%5C..%5Cevil.dll");
  ASSERT_TRUE(kvtest::WriteFileBytes(
      root_.Sub(L"config/subtab.xml"),
      "<root ver=\"30\"><Oem id=\"default\"><tab id=\"a\"/></Oem><tabs><tab id=\"a\" name=\"A\" tags=\"a\" "
      "url=\"about:blank\" icoUrl=\"" +
          std::string(evil.begin(), evil.end()) + "\"/></tabs></root>"));
  log_.Listen("GSEVT_SUBTABCONFIGUPDATED");
  Fire("GSEVT_CONFIGFILEUPDATED", Request({{L"configfile_key", L"subtab"}}));
  ASSERT_TRUE(WaitForDownloads());
  Pump();
  EXPECT_EQ(1, log_.Count("GSEVT_SUBTABCONFIGUPDATED")) << LogLines::Get().All();
  EXPECT_TRUE(IsFile(config->IconPathOf(evil)));
  EXPECT_FALSE(IsFile(root_.Sub(L"evil.dll")));
  EXPECT_FALSE(IsFile(folder + L"..\\evil.dll"));
  EXPECT_FALSE(IsFile(folder + L"..\\..\\evil.dll"));
}

// Every mark the last pass placed goes, however many tabs there were.
TEST_F(SubTabIconTest, UpdateFlagsReplacesEveryMarkEvenPastTheTenth) {
  std::string tabs, ids;
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    ids += "<tab id=\"t" + n + "\"/>";
    tabs += "<tab id=\"t" + n + "\" name=\"T" + n + "\" tags=\"t" + n + "\" url=\"about:blank\" width=\"60\" hot=\"" +
            (i == 3 || i == 11 ? "1" : "0") + "\" new=\"" + (i == 5 || i == 10 ? "1" : "0") + "\"/>";
  }
  ASSERT_TRUE(kvtest::WriteFileBytes(root_.Sub(L"config/subtab.xml"),
                                     "<root ver=\"40\"><Oem id=\"default\">" + ids + "</Oem><tabs>" + tabs +
                                         "</tabs></root>"));
  StartHall(lobby_.Url());
  SubTabConfigMgr* config = SubTabConfigMgr::GetInstance();
  ASSERT_TRUE(config->IsUsingConfigFolderList());
  ASSERT_EQ(12, sub_->GetItemCount());
  for (int pass = 0; pass < 2; ++pass) {
    config->UpdateFlags(sub_);
    std::vector<std::wstring> names;
    for (int i = 0; i < sub_->DM_GetChildCount(); ++i) {
      const std::wstring name = sub_->DM_GetChild(i)->GetName();
      if (name.rfind(L"subtab_flag_", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::wstring>{L"subtab_flag_10", L"subtab_flag_11", L"subtab_flag_3", L"subtab_flag_5"}),
              names)
        << "pass " << pass;
  }
  config->UpdateFlags(nullptr);  // nothing happens
}

// A mark sits over the tab that shows its item, also when a login-only tab
// before it is left out for a guest.
TEST_F(SubTabIconTest, MarksFollowTheTabsAGuestDoesNotHave) {
  ASSERT_TRUE(kvtest::WriteFileBytes(
      root_.Sub(L"config/subtab.xml"),
      "<root ver=\"50\"><Oem id=\"default\"><tab id=\"a\"/><tab id=\"shop\"/><tab id=\"c\"/></Oem><tabs>"
      "<tab id=\"a\" name=\"A\" tags=\"a\" url=\"about:blank\" width=\"90\"/>"
      "<tab id=\"shop\" name=\"Shop\" tags=\"rwzx\" url=\"about:blank\" width=\"90\" hot=\"1\"/>"
      "<tab id=\"c\" name=\"C\" tags=\"c\" url=\"about:blank\" width=\"90\" new=\"1\"/></tabs></root>"));
  StartHall(lobby_.Url());
  auto corner = [](const CRect& tab) { return CRect(tab.right - 16, tab.top + 2, tab.right - 5, tab.top + 11); };
  auto mark = [this](int index) {
    DM::DUIWindow* w = sub_->FindChildByName((L"subtab_flag_" + std::to_wstring(index)).c_str());
    CRect rc;
    if (w) w->DV_GetWindowRect(&rc);
    return rc;
  };
  ASSERT_EQ(2, sub_->GetItemCount());
  EXPECT_EQ(nullptr, sub_->FindChildByName(L"subtab_flag_1"));
  EXPECT_EQ(corner(sub_->GetItemRect(1)), mark(2));

  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"player01", L"42");
  mgr_->LoadSubTabs();
  ASSERT_EQ(3, sub_->GetItemCount());
  EXPECT_EQ(corner(sub_->GetItemRect(1)), mark(1));
  EXPECT_EQ(corner(sub_->GetItemRect(2)), mark(2));
}

}  // namespace
