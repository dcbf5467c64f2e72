// The remote configuration refresh against the real lobby services
// (LobbyServices.exe over its shipped data folder) and the shipped resource
// pack "KvRes", as scripts/run puts them together.
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "Bundle.h"
#include "ConfigUpdateRecorder.h"
#include "DMApp.h"
#include "DMXmlDocument.h"
#include "EventGlobal.h"
#include "GPlugin.h"
#include "KvCfgMgr.h"
#include "KvMain.h"
#include "LobbyProcess.h"
#include "QnPath.h"
#include "RemoteConfigMgr.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"

namespace {

using KeyRecorder = coretest::ConfigUpdateRecorder;

class LobbyConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, g_pDMApp->InstallPlugin(&plugin_)); }
  void TearDown() override {
    SetEnvironmentVariableW(L"KV_LOBBY_URL", nullptr);
    g_pDMApp->UninstallPlugin(&plugin_);
  }

  // Starts the services on a free port; answers their address.
  std::wstring StartLobby() {
    if (!lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"port.txt"), root_.Sub(L"lobby.log")))
      return L"";
    return lobby_.Url();
  }
  // Loads the shipped pack with "{lobby}" standing for base.
  void UsePack(const std::wstring& base) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"KV_LOBBY_URL", base.c_str()));
    const std::wstring pack = kvtest::BinDir() + L"KvRes";
    ASSERT_EQ(DM::DM_ECODE_OK, g_pDMApp->LoadResPack(reinterpret_cast<WPARAM>(pack.c_str()),
                                                     reinterpret_cast<LPARAM>(L"KvRes")));
    ASSERT_TRUE(cfg_.LoadUrls(L"urls"));
    ASSERT_EQ(base + L"/config/config.xml", cfg_.GetUrl(L"urlConfigFile"));
  }
  static std::string Cfg(const wchar_t* name) {
    return kvtest::ReadFileBytes(KVBASE::QnPath::getTzGameConfigPathEx(name));
  }
  static bool Has(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
  }

  kvtest::TempDataRoot root_;
  KvMain hall_;
  GPlugin plugin_;
  kvtest::LobbyProcess lobby_;
  KvCfgMgr cfg_;
  KeyRecorder events_;
};

TEST_F(LobbyConfigTest, TheServicesIndexIsFetchedAndKept) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << kvtest::ReadFileBytes(root_.Sub(L"lobby.log"));
  UsePack(base);

  RemoteConfigMgr mgr(&cfg_);
  mgr.Run();

  const std::string served =
      kvtest::ReadFileBytes(std::wstring(KV_LOBBY_DATA_DIR) + L"/config/config.xml");
  ASSERT_FALSE(served.empty());
  DM::DMXmlDocument kept;
  ASSERT_TRUE(kept.LoadFromFile(KVBASE::QnPath::getTzGameConfigPathEx(L"config.xml").c_str()));
  std::vector<std::wstring> listed;
  for (DM::DMXmlNode f = kept.Root(L"root").FirstChild(L"file"); f.IsValid();
       f = f.NextSibling(L"file")) {
    listed.push_back(f.Attribute(L"key"));
  }
  EXPECT_EQ(listed, events_.keys());
  EXPECT_FALSE(listed.empty());
  // Every file the served index lists is there afterwards.
  EXPECT_TRUE(Has(Cfg(L"subtab.xml"), "<tabs>"));
  lobby_.Kill();
  EXPECT_TRUE(Has(kvtest::ReadFileBytes(root_.Sub(L"lobby.log")), "GET /config/config.xml 200"));
}

TEST_F(LobbyConfigTest, OfflineTheBuiltInIndexIsWrittenAndItsFilesAnnounced) {
  // Nothing listens on port 1, so the index request fails at once.
  UsePack(L"http://127.0.0.1:1");

  RemoteConfigMgr mgr(&cfg_);
  mgr.Run();

  const std::string index = Cfg(L"config.xml");
  EXPECT_TRUE(Has(index, "key=\"subtab\"")) << index;
  EXPECT_EQ((std::vector<std::wstring>{L"subtab", L"mc", L"gameplugin"}), events_.keys());
  // The built-in sub-tab list is newer than the empty folder, so it is there.
  EXPECT_TRUE(Has(Cfg(L"subtab.xml"), "<root")) << "subtab.xml";
}

TEST(LobbyConfigPack, TheBuiltInIndexNamesOnlySafeFiles) {
  kvtest::TempDataRoot root;
  KvMain hall;
  GPlugin plugin;
  ASSERT_EQ(0, g_pDMApp->InstallPlugin(&plugin));
  const std::wstring pack = kvtest::BinDir() + L"KvRes";
  ASSERT_EQ(DM::DM_ECODE_OK, g_pDMApp->LoadResPack(reinterpret_cast<WPARAM>(pack.c_str()),
                                                   reinterpret_cast<LPARAM>(L"KvRes")));
  DM::DMXmlDocument doc;
  ASSERT_EQ(DM::DM_ECODE_OK, g_pDMApp->InitDMXmlDocument(doc, L"layout", L"config"));
  int files = 0;
  for (DM::DMXmlNode f = doc.Root(L"root").FirstChild(L"file"); f.IsValid();
       f = f.NextSibling(L"file"), ++files) {
    ASSERT_NE(nullptr, f.Attribute(L"key"));
    ASSERT_NE(nullptr, f.Attribute(L"name"));
    EXPECT_TRUE(RemoteConfigMgr::IsSafeConfigName(f.Attribute(L"name"))) << f.Attribute(L"name");
    // Nothing in the built-in copy may be newer than the pack itself.
    EXPECT_EQ(0, f.AttributeInt64(L"ver", -1)) << f.Attribute(L"key");
  }
  EXPECT_EQ(3, files);
  g_pDMApp->UninstallPlugin(&plugin);
}

}  // namespace
