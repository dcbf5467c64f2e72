// Resource packs: loading, lookups of layouts and configuration files,
// themes, the global resource and calls from several threads.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "DMApp.h"
#include "DMImgListSkin.h"
#include "DMResFolder.h"
#include "DmTestUtil.h"
#include "TempDataRoot.h"
#include "TestText.h"
#include "gmock/gmock.h"

namespace {

using DM::DMApp;
using DM::DMXmlDocument;

WPARAM W(const std::wstring& s) { return reinterpret_cast<WPARAM>(s.c_str()); }
LPARAM L(const wchar_t* s) { return reinterpret_cast<LPARAM>(s); }

class DMResTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(app_.LoadResPack(W(dmtest::PackDir()), L(L"KvRes")), DM::DM_ECODE_OK);
  }
  DM::DMResFolder* folder() { return static_cast<DM::DMResFolder*>(app_.GetResObj()); }

  DMApp app_;
};

TEST_F(DMResTest, AnswersLayoutsAndConfigurationFiles) {
  ASSERT_NE(app_.GetResObj(), nullptr);
  EXPECT_TRUE(app_.GetResObj()->IsClass(L"DMResFolder"));
  EXPECT_TRUE(app_.GetResObj()->IsClass(L"idmres"));
  EXPECT_EQ(app_.GetResObj()->V_GetClassType(), DM::DMREG_Res);

  DMXmlDocument urls;
  ASSERT_EQ(app_.InitDMXmlDocument(urls, L"layout", L"urls"), DM::DM_ECODE_OK);
  DM::DMXmlNode first = urls.Root(L"root").FirstChild(L"URL");
  EXPECT_STREQ(first.Attribute(L"NAME"), L"urlGamelist");
  EXPECT_STREQ(first.NextSibling(L"URL").Attribute(L"ADDR"),
               L"http://127.0.0.1:8080/game?id=%s&sid=%s");

  DMXmlDocument strs;
  ASSERT_EQ(app_.InitDMXmlDocument(strs, L"layout", L"tzgame"), DM::DM_ECODE_OK);
  EXPECT_STREQ(strs.Root().FirstChild(L"STR").Attribute(L"CONTENT"),
               L"\u5FEB\u6765\u4E00\u8D77\u73A9");

  // Types and names match without case; the first entry of a name counts.
  DMXmlDocument main;
  ASSERT_EQ(app_.InitDMXmlDocument(main, L"Layout", L"MAIN"), DM::DM_ECODE_OK);
  EXPECT_STREQ(main.Root().GetName(), L"dm");
  EXPECT_STREQ(main.Root().FirstChild().Attribute(L"name"), L"main");
}

TEST_F(DMResTest, MissingOrBrokenResourcesFailWithALogLine) {
  struct Row {
    const wchar_t* type;
    const wchar_t* name;
    const wchar_t* logged;
  } rows[] = {
      {L"layout", L"nosuch", L"missing"}, {L"layout", L"broken", L"not XML"},
      {L"layout", L"nopath", L"missing"},  // an entry without path is skipped
      {L"layout", L"gone", L"missing"},    // listed, but no file
      {L"png", L"btn", L"not XML"},        // a picture is no document
      {L"layout", nullptr, L"missing"},
  };
  for (const Row& r : rows) {
    dmtest::LogCapture log;
    DMXmlDocument doc;
    EXPECT_EQ(app_.InitDMXmlDocument(doc, r.type, r.name), DM::DM_ECODE_FAIL)
        << r.type << ":" << (r.name ? r.name : L"");
    EXPECT_FALSE(doc.Root().IsValid());
    EXPECT_TRUE(log.Has(4, r.logged)) << (r.name ? r.name : L"");
  }
}

TEST_F(DMResTest, LayoutAndGlobalLiveInTheLayoutIndexOnly) {
  DM::IDMRes* res = app_.GetResObj();
  EXPECT_EQ(res->HasItem(L"global", L"global"), DM::DM_ECODE_OK);
  EXPECT_EQ(res->HasItem(L"GLOBAL", L"Global"), DM::DM_ECODE_OK);
  EXPECT_EQ(res->HasItem(L"png", L"main"), DM::DM_ECODE_FAIL);
  EXPECT_EQ(res->HasItem(L"layout", L"btn"), DM::DM_ECODE_FAIL);
  EXPECT_EQ(res->HasItem(nullptr, L"btn"), DM::DM_ECODE_FAIL);
  ULONG size = 0;
  ASSERT_EQ(res->ItemSize(L"layout", L"urls", size), DM::DM_ECODE_OK);
  std::string buf(size, '\0');
  EXPECT_EQ(res->ReadItem(L"layout", L"urls", &buf[0], size), DM::DM_ECODE_OK);
  EXPECT_NE(buf.find("urlGamelist"), std::string::npos);
  EXPECT_EQ(res->ReadItem(L"layout", L"urls", &buf[0], size - 1), DM::DM_ECODE_FAIL);  // too small
}

TEST_F(DMResTest, ThemesLoopAndNamedThemes) {
  DM::DMResFolder* f = folder();
  // The group's name "DEFAULT" selects the theme "default" without case.
  EXPECT_EQ(f->GetCurThemeName(), L"DEFAULT");
  EXPECT_NE(f->GetItemPath(L"png", L"btn").find(L"themes\\default\\btn.png"), std::wstring::npos);
  EXPECT_NE(f->GetItemPath(L"png", L"btn", L"blue").find(L"themes\\blue\\btn.png"),
            std::wstring::npos);
  // Only the blue theme has it; with bloop on it is found from "default".
  EXPECT_EQ(f->HasItem(L"png", L"onlyblue"), DM::DM_ECODE_OK);
  EXPECT_EQ(f->SetAttribute(L"bloop", L"0", false), DM::DM_ECODE_OK);
  EXPECT_EQ(f->HasItem(L"png", L"onlyblue"), DM::DM_ECODE_FAIL);
  EXPECT_EQ(f->HasItem(L"png", L"onlyblue", L"BLUE"), DM::DM_ECODE_OK);
  EXPECT_EQ(f->HasItem(L"png", L"btn", L"nosuchtheme"), DM::DM_ECODE_FAIL);
  EXPECT_EQ(f->SetAttribute(L"bloop", L"maybe", false), DM::DM_ECODE_FAIL);

  // Two themes named by the list ("Blue" repeats "blue", "broken" has no
  // index): their names, each followed by ";".
  UINT32 needed = 0;
  EXPECT_EQ(f->SendExpandInfo(reinterpret_cast<WPARAM>(&needed), 0), DM::DM_ECODE_OK);
  EXPECT_EQ(needed, (wcslen(L"default;blue;") * 2 + 2));
  std::vector<wchar_t> names(needed / 2, L'?');
  f->SendExpandInfo(reinterpret_cast<WPARAM>(names.data()), static_cast<LPARAM>(needed));
  EXPECT_STREQ(names.data(), L"default;blue;");
  std::vector<wchar_t> small(4, L'?');
  f->SendExpandInfo(reinterpret_cast<WPARAM>(small.data()), 8);  // too small: untouched
  EXPECT_EQ(small[0], L'?');
}

TEST_F(DMResTest, SwitchingThemeReloadsTheChangedSkins) {
  DM::DMXmlDocument doc;
  ASSERT_TRUE(
      doc.LoadFromString(L"<skin><imglist id=\"btn\" src=\"png:btn\" states=\"3\"/><img id=\"bg\" "
                         L"src=\"png:bg\"/></skin>"));
  DM::DMXmlNode node = doc.Root();
  ASSERT_EQ(app_.AddSkinPoolItem(node), DM::DM_ECODE_OK);
  DM::DMSmartPtrT<DM::IDMSkin> btn = app_.GetSkin(L"btn");
  DM::DMSmartPtrT<DM::IDMSkin> bg = app_.GetSkin(L"bg");
  ASSERT_TRUE(btn && bg);
  DM::DMSmartPtrT<DM::DMImage> before = btn->GetImage();
  DM::DMSmartPtrT<DM::DMImage> bgBefore = bg->GetImage();
  EXPECT_EQ(before->Pixel(0, 0), 0xFFFF0000u);  // red state 0 of the default theme

  std::wstring old;
  ASSERT_EQ(folder()->SwitchTheme(L"blue", &old), DM::DM_ECODE_OK);
  EXPECT_EQ(old, L"DEFAULT");
  EXPECT_EQ(btn->GetImage()->Pixel(0, 0), 0xFFFFFF00u);  // yellow: the blue theme's picture
  EXPECT_EQ(bg->GetImage().get(), bgBefore.get());       // same path in both themes: not reloaded
  EXPECT_EQ(folder()->SwitchTheme(L"blue", nullptr), DM::DM_ECODE_OK);  // no change
  EXPECT_EQ(folder()->SwitchTheme(L"nosuch", nullptr), DM::DM_ECODE_FAIL);

  // boutstyle lists everything once, even for the same theme.
  folder()->SetAttribute(L"boutstyle", L"1", false);
  ASSERT_EQ(folder()->SwitchTheme(L"blue", nullptr), DM::DM_ECODE_OK);
  EXPECT_NE(bg->GetImage().get(), bgBefore.get());
  DM::DMSmartPtrT<DM::DMImage> bgAfter = bg->GetImage();
  ASSERT_EQ(folder()->SwitchTheme(L"blue", nullptr), DM::DM_ECODE_OK);
  EXPECT_EQ(bg->GetImage().get(), bgAfter.get());
}

TEST_F(DMResTest, InitGlobalFillsTheSkinAndStylePools) {
  ASSERT_EQ(app_.InitGlobal(L"global"), DM::DM_ECODE_OK);
  EXPECT_EQ(app_.GetDefaultFont(), L"face:\u5B8B\u4F53,size:12");
  ASSERT_NE(app_.GetSkin(L"btn"), nullptr);
  EXPECT_EQ(app_.GetSkin(L"btn")->GetStates(), 3);
  ASSERT_NE(app_.GetSkin(L"tips:warning"), nullptr);
  EXPECT_EQ(app_.GetSkin(L"WARNING"), app_.GetSkin(L"tips:warning"));
  ASSERT_NE(app_.GetSkin(L"box"), nullptr);
  EXPECT_EQ(app_.GetSkin(L"box")->GetStates(), 2);
  DM::DMXmlNode style = app_.GetStyle(L"DEFAULT_BUTTON");
  ASSERT_TRUE(style.IsValid());
  EXPECT_STREQ(style.Attribute(L"skin"), L"btn");
  EXPECT_TRUE(app_.GetStyle(L"title").IsValid());
  EXPECT_FALSE(app_.GetStyle(L"noid").IsValid());
  dmtest::LogCapture log;
  EXPECT_EQ(app_.InitGlobal(L"nosuch"), DM::DM_ECODE_FAIL);
  EXPECT_TRUE(log.Has(4, L"global:nosuch"));
}

TEST_F(DMResTest, ReadsFromManyThreadsWhileThemesSwitch) {
  DM::DMXmlDocument doc;
  ASSERT_TRUE(
      doc.LoadFromString(L"<skin><imglist id=\"btn\" src=\"png:btn\" states=\"3\"/></skin>"));
  DM::DMXmlNode node = doc.Root();
  ASSERT_EQ(app_.AddSkinPoolItem(node), DM::DM_ECODE_OK);
  // The two themes' pictures differ in size: a read must give one of them
  // whole, never one theme's size filled from the other's file.
  const std::string blue = kvtest::ReadFileBytes(dmtest::PackDir() + L"\\themes\\blue\\btn.png");
  const std::string plain =
      kvtest::ReadFileBytes(dmtest::PackDir() + L"\\themes\\default\\btn.png");
  ASSERT_FALSE(blue.empty());
  ASSERT_NE(blue.size(), plain.size());
  std::atomic<int> failures{0}, torn{0}, running{4};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        DMXmlDocument layout;
        if (app_.InitDMXmlDocument(layout, L"layout", L"urls") != DM::DM_ECODE_OK) ++failures;
        std::string bytes;
        if (app_.GetResBuf(L"png", L"btn", bytes) != DM::DM_ECODE_OK) ++failures;
        else if (bytes != blue && bytes != plain) ++torn;
        if (!app_.GetSkin(L"btn")) ++failures;
      }
      --running;
    });
  }
  // Switching reports to the skins, which read back through the application
  // object: no lock order between the two may deadlock with the readers.
  // It goes on as long as they read.
  for (int i = 0; i < 20 || running > 0; ++i) {
    if (folder()->SwitchTheme(i % 2 ? L"default" : L"blue", nullptr) != DM::DM_ECODE_OK) ++failures;
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn.load(), 0);
}

// The framework's pack object, with another thread's theme switch started
// just as a resource's read begins: the two race for the pack.
class SwitchAfterSize : public DM::DMResFolder {
  DMDECLARE_CLASS_NAME(DM::DMResFolder, L"SwitchAfterSize", DM::DMREG_Res)
 public:
  DM::DMCode ReadWholeItem(LPCWSTR type, LPCWSTR name, std::string& out, ULONG maxSize,
                           LPCWSTR theme) override {
    if (!switch_to.empty() && !switcher.joinable()) {
      const std::wstring to = switch_to;
      switcher = std::thread([this, to] { SwitchTheme(to.c_str(), nullptr); });
    }
    return DMResFolder::ReadWholeItem(type, name, out, maxSize, theme);
  }
  static std::wstring switch_to;
  std::thread switcher;
};
std::wstring SwitchAfterSize::switch_to;

TEST(DMResSwitchTest, AReadIsOneThemesFileWhateverSwitchesMeanwhile) {
  DMApp app;
  DM::DMRegHelperT<SwitchAfterSize> helper;
  ASSERT_EQ(app.Register(helper), DM::DM_ECODE_OK);
  ASSERT_EQ(app.LoadResPack(W(dmtest::PackDir()), L(L"KvRes"), L"SwitchAfterSize"),
            DM::DM_ECODE_OK);
  const std::wstring themes = dmtest::PackDir() + L"\\themes\\";
  const std::string blue = kvtest::ReadFileBytes(themes + L"blue\\btn.png");
  const std::string plain = kvtest::ReadFileBytes(themes + L"default\\btn.png");
  ASSERT_NE(blue.size(), plain.size());  // each way round, sizes differ
  for (const wchar_t* from : {L"blue", L"default"}) {
    SCOPED_TRACE(kvtest::Utf8(from));
    ASSERT_EQ(app.GetResObj()->SwitchTheme(from, nullptr), DM::DM_ECODE_OK);
    SwitchAfterSize::switch_to = std::wstring(from) == L"blue" ? L"default" : L"blue";
    std::string bytes;
    EXPECT_EQ(app.GetResBuf(L"png", L"btn", bytes), DM::DM_ECODE_OK);
    EXPECT_TRUE(bytes == blue || bytes == plain) << bytes.size() << " bytes";
    SwitchAfterSize::switch_to.clear();
    auto* folder = static_cast<SwitchAfterSize*>(app.GetResObj());
    ASSERT_TRUE(folder->switcher.joinable());
    folder->switcher.join();
  }
}

// Builds a pack in a temporary folder.
class TempPack {
 public:
  TempPack() : dir_(kvtest::MakeTempFolder(L"dmpack")) {}
  ~TempPack() { kvtest::RemoveTree(dir_); }
  void Write(const std::wstring& rel, const std::string& bytes) {
    kvtest::WriteFileBytes(dir_ + rel, bytes);
  }
  const std::wstring& dir() const { return dir_; }

 private:
  std::wstring dir_;
};

const char kLayoutIndex[] =
    "<i><layout><file name=\"urls\" path=\"layout\\urls.xml\"/></layout></i>";
const char kThemeList[] = "<t><g><file name=\"a\" path=\"themes\\a.xml\"/></g></t>";

TEST(DMResPackTest, RefusesPacksWithoutIndexes) {
  dmtest::LogCapture log;
  DMApp app;
  TempPack noLayout;
  noLayout.Write(L"themes\\dmindex.xml", kThemeList);
  EXPECT_EQ(app.LoadResPack(W(noLayout.dir()), L(L"x")), DM::DM_ECODE_FAIL);
  EXPECT_TRUE(log.Has(4, L"layout\\dmindex.xml is missing"));

  TempPack noThemes;
  noThemes.Write(L"layout\\dmindex.xml", kLayoutIndex);
  EXPECT_EQ(app.LoadResPack(W(noThemes.dir()), L(L"x")), DM::DM_ECODE_FAIL);
  EXPECT_EQ(app.GetResObj(), nullptr);

  EXPECT_EQ(app.LoadResPack(0, 0), DM::DM_ECODE_FAIL);
  EXPECT_EQ(app.LoadResPack(W(dmtest::PackDir()), L(L"x"), L"NoSuchResClass"), DM::DM_ECODE_FAIL);
}

TEST(DMResPackTest, AFailedReopenKeepsTheLoadedPack) {
  DMApp app;
  TempPack pack;
  pack.Write(L"layout\\dmindex.xml", kLayoutIndex);
  pack.Write(L"layout\\urls.xml", "<root><URL NAME=\"k\" ADDR=\"v\"/></root>");
  pack.Write(L"themes\\dmindex.xml", kThemeList);
  pack.Write(L"themes\\a.xml", "<i><png><file name=\"p\" path=\"p.png\"/></png></i>");
  ASSERT_EQ(app.LoadResPack(W(pack.dir()), L(L"p")), DM::DM_ECODE_OK);
  // Same class: the object opens the pack itself; a broken theme list now
  // fails and the old content stays.
  pack.Write(L"themes\\dmindex.xml", "<t><broken");
  EXPECT_EQ(app.LoadResPack(W(pack.dir()), L(L"p")), DM::DM_ECODE_FAIL);
  DMXmlDocument doc;
  EXPECT_EQ(app.InitDMXmlDocument(doc, L"layout", L"urls"), DM::DM_ECODE_OK);
  EXPECT_EQ(app.GetResObj()->HasItem(L"png", L"p"), DM::DM_ECODE_OK);
}

TEST(DMResPackTest, AddThemeAfterLoading) {
  DMApp app;
  TempPack pack;
  pack.Write(L"layout\\dmindex.xml", kLayoutIndex);
  pack.Write(L"themes\\dmindex.xml", kThemeList);
  pack.Write(L"themes\\a.xml", "<i><png><file name=\"p\" path=\"p.png\"/></png></i>");
  pack.Write(L"extra.xml", "<i><png><file name=\"q\" path=\"q.png\"/></png></i>");
  pack.Write(L"q.png", "bytes");
  ASSERT_EQ(app.LoadResPack(W(pack.dir()), L(L"p")), DM::DM_ECODE_OK);
  DM::IDMRes* res = app.GetResObj();
  std::wstring extra = pack.dir() + L"extra.xml";
  EXPECT_EQ(res->AddTheme(W(extra), L(L"extra")), DM::DM_ECODE_OK);
  EXPECT_EQ(res->AddTheme(W(extra), L(L"EXTRA")), DM::DM_ECODE_FAIL);  // name taken
  EXPECT_EQ(res->AddTheme(0, L(L"x")), DM::DM_ECODE_FAIL);
  EXPECT_EQ(res->HasItem(L"png", L"q", L"extra"), DM::DM_ECODE_OK);
  EXPECT_EQ(static_cast<DM::DMResFolder*>(res)->GetCurThemeName(), L"a");  // unchanged
  ULONG size = 0;
  EXPECT_EQ(res->ItemSize(L"png", L"p", size), DM::DM_ECODE_FAIL);  // listed but no file
  EXPECT_EQ(res->ItemSize(L"png", L"q", size), DM::DM_ECODE_OK);    // found through bloop
  EXPECT_EQ(size, 5u);

  // A theme's name comes back whole from a switch, however long (it once
  // went into a buffer of MAX_PATH characters and came back cut).
  const std::wstring long_name(400, L'e');
  ASSERT_EQ(res->AddTheme(W(extra), L(long_name.c_str())), DM::DM_ECODE_OK);
  ASSERT_EQ(res->SwitchTheme(long_name.c_str(), nullptr), DM::DM_ECODE_OK);
  std::wstring old;
  ASSERT_EQ(res->SwitchTheme(L"a", &old), DM::DM_ECODE_OK);
  EXPECT_EQ(old, long_name);
}

}  // namespace
