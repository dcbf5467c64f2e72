/*
 * Checks reading resources from pack folders, first for one pack with its themes and then for a
 * set of packs asked in load order. The tests open fixture packs, read items as text through a
 * common helper and compare the content, which tells the theme or pack that answered. Paths and
 * names travel as WPARAM and LPARAM, so small converters wrap the pointers. Theme switches report
 * their changed resources through a static hook that a recorder sets and clears.
 */
#include "KvResMultFolder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "CoreFixtures.h"

namespace {

std::wstring Pack(const wchar_t* name) { return coretest::Fixtures() + L"respacks\\" + name; }

// Passes on a pointer into the string without copying, so the string must outlive the call. A
// temporary such as W(Pack(name)) is fine inside one full expression.
WPARAM W(const std::wstring& s) { return reinterpret_cast<WPARAM>(s.c_str()); }
LPARAM L(const wchar_t* s) { return reinterpret_cast<LPARAM>(s); }

DM::DMSmartPtrT<KvResFolder> OpenFolder(const wchar_t* name) {
  DM::DMSmartPtrT<KvResFolder> pack;
  pack.Attach(new KvResFolder());
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns the pack.
  EXPECT_EQ(DM::DM_ECODE_OK, pack->OpenPack(W(Pack(name)), 0)) << name;
  return pack;
}

// Asks for the size, then reads into a buffer of just that size. The two markers tell an item
// without a size from one whose reading failed. A null theme leaves the choice of theme to the
// pack.
std::string Read(DM::IDMRes* res, const wchar_t* type, const wchar_t* name,
                 const wchar_t* theme = nullptr) {
  ULONG size = 0;
  if (res->ItemSize(type, name, size, theme) != DM::DM_ECODE_OK) return "<none>";
  std::string text(size, '\0');
  if (res->ReadItem(type, name, &text[0], size, theme) != DM::DM_ECODE_OK) return "<unread>";
  return text;
}

// Records the changed-resource lists of theme switches for one test.
class SkinRecorder {
 public:
  SkinRecorder() {
    // The hook keeps a pointer to this recorder, so the destructor must clear it before the object
    // is gone.
    KvResFolder::SetSkinUpdateForTesting(
        [this](const std::wstring& list) { lists.push_back(list); });
  }
  ~SkinRecorder() { KvResFolder::SetSkinUpdateForTesting(nullptr); }
  std::vector<std::wstring> lists;
};

TEST(KvResFolder, FindsItemsByTypeAndNameWithoutCase) {
  auto pack = OpenFolder(L"packA");
  // The first entry of a type and name counts.
  EXPECT_EQ("<dm addr=\"{lobby}/api/x\"/>", Read(pack.get(), L"Layout", L"MAIN"));
  EXPECT_EQ("<global/>", Read(pack.get(), L"GLOBAL", L"global"));
  EXPECT_EQ(DM::DM_ECODE_FAIL, pack->HasItem(L"layout", L"nopath"));  // empty path skipped
  EXPECT_EQ(DM::DM_ECODE_FAIL, pack->HasItem(L"layout", L"missing"));
  EXPECT_EQ(DM::DM_ECODE_FAIL, pack->HasItem(nullptr, L"main"));
  EXPECT_EQ(DM::DM_ECODE_FAIL, pack->HasItem(L"layout", nullptr));
  // Layout types come from the layout index only, never from a theme.
  EXPECT_EQ(DM::DM_ECODE_FAIL, pack->HasItem(L"layout", L"bg"));
  // An empty file is there in the index but has no size.
  ULONG size = 0;
  EXPECT_EQ(DM::DM_ECODE_OK, pack->HasItem(L"image", L"empty", L"green"));
  EXPECT_EQ(DM::DM_ECODE_FAIL, pack->ItemSize(L"image", L"empty", size, L"green"));
  // A buffer one byte short is refused.
  char small[3];
  EXPECT_EQ(DM::DM_ECODE_FAIL, pack->ReadItem(L"image", L"btn", small, 2));
}

TEST(KvResFolder, LongTypesAndNamesAreKeptWhole) {
  auto pack = OpenFolder(L"packA");
  std::wstring type(40, L'a'), name(150, L'n');
  EXPECT_EQ("long", Read(pack.get(), type.c_str(), name.c_str(), L"green"));
  // The first 29 characters of the type, or 99 of the name, must not match. They would if either
  // were cut to a fixed length when stored or compared.
  EXPECT_EQ(DM::DM_ECODE_FAIL, pack->HasItem(type.substr(0, 29).c_str(), name.c_str(), L"green"));
  EXPECT_EQ(DM::DM_ECODE_FAIL, pack->HasItem(type.c_str(), name.substr(0, 99).c_str(), L"green"));
}

TEST(KvResFolder, ThemeListSelectsThemesAndDropsBrokenOrDuplicateOnes) {
  auto pack = OpenFolder(L"packA");
  // The group's "BLUE" selects "blue" without regard to case.
  EXPECT_EQ(L"BLUE", pack->GetCurThemeName());
  EXPECT_EQ("blue-bg", Read(pack.get(), L"image", L"bg"));
  EXPECT_EQ("red-bg", Read(pack.get(), L"IMAGE", L"BG", L"RED"));
  EXPECT_EQ(DM::DM_ECODE_FAIL, pack->HasItem(L"image", L"bg", L"nosuch"));
  EXPECT_FALSE(pack->GetAssert());
  // red, blue, green: the duplicate "Red" and the broken theme are dropped.
  UINT32 needed = 0;
  // With 0 as the second argument the call writes the needed size in bytes to the UINT32.
  pack->SendExpandInfo(reinterpret_cast<WPARAM>(&needed), 0);
  std::wstring expected = L"red;blue;green;";
  // "red;blue;green;" has 4 + 5 + 6 = 15 characters, so 15 * 2 + 2 = 32 bytes with the closing
  // zero.
  ASSERT_EQ(expected.size() * 2 + 2, needed);
  std::wstring text(expected.size() + 1, L'#');
  pack->SendExpandInfo(reinterpret_cast<WPARAM>(&text[0]), static_cast<LPARAM>(needed));
  EXPECT_EQ(expected, std::wstring(text.c_str()));
  // Too small a buffer writes nothing.
  std::wstring tiny(4, L'#');
  // 8 bytes hold four wide characters, less than the 32 needed, and the filler must stay whole.
  pack->SendExpandInfo(reinterpret_cast<WPARAM>(&tiny[0]), 8);
  EXPECT_EQ(L"####", tiny);
}

TEST(KvResFolder, LoopSearchesEveryThemeOnlyWhenOn) {
  auto loop = OpenFolder(L"packA");
  // The current theme is the one the group names, "BLUE", and the item is in green. It is found
  // without naming a theme because the search goes on through the others.
  EXPECT_EQ("green", Read(loop.get(), L"image", L"onlygreen"));
  auto noloop = OpenFolder(L"noloop");
  // No theme matches "nomatch": the first is current and names it.
  EXPECT_EQ(L"a", noloop->GetCurThemeName());
  EXPECT_FALSE(noloop->GetLoop());
  EXPECT_EQ(DM::DM_ECODE_OK, noloop->HasItem(L"image", L"x"));
  // The item is in theme b while a is current. With the loop off it is found only when the theme
  // is named, as on the next line.
  EXPECT_EQ(DM::DM_ECODE_FAIL, noloop->HasItem(L"image", L"onlyb"));
  EXPECT_EQ(DM::DM_ECODE_OK, noloop->HasItem(L"image", L"onlyb", L"b"));
  UINT32 needed = 0;
  noloop->SendExpandInfo(reinterpret_cast<WPARAM>(&needed), 0);
  // Four characters and the closing zero, two bytes each.
  EXPECT_EQ(10u, needed);  // "a;b;"
}

TEST(KvResFolder, SwitchReportsChangedResources) {
  SkinRecorder skins;
  auto pack = OpenFolder(L"packA");
  // The filler proves that the old name is really written.
  std::wstring old = L"#";
  ASSERT_EQ(DM::DM_ECODE_OK, pack->SwitchTheme(L"red", &old));
  EXPECT_EQ(L"BLUE", old);
  ASSERT_EQ(1u, skins.lists.size());
  EXPECT_EQ(L"image:bg;", skins.lists[0]);  // only the path of bg differs
  EXPECT_EQ("red-bg", Read(pack.get(), L"image", L"bg"));
  // The same name again changes nothing.
  EXPECT_EQ(DM::DM_ECODE_OK, pack->SwitchTheme(L"red", nullptr));
  EXPECT_EQ(1u, skins.lists.size());
  // With boutstyle every resource of the theme is listed, once.
  pack->SetAttribute(L"boutstyle", L"1", false);
  EXPECT_EQ(DM::DM_ECODE_OK, pack->SwitchTheme(L"red", nullptr));
  ASSERT_EQ(2u, skins.lists.size());
  EXPECT_EQ(L"image:bg;image:btn;", skins.lists[1]);
  EXPECT_FALSE(pack->GetOutStyle());
  EXPECT_EQ(DM::DM_ECODE_FAIL, pack->SwitchTheme(L"nosuch", nullptr));
  EXPECT_EQ(DM::DM_ECODE_FAIL, pack->SwitchTheme(nullptr, nullptr));
  // The two failed switches left the current theme as it was.
  EXPECT_EQ(L"red", pack->GetCurThemeName());
}

// A theme's name is handed back whole, however long: it once went into a
// buffer of MAX_PATH characters and came back cut.
TEST(KvResFolder, SwitchingAwayFromALongNamedThemeGivesItsWholeName) {
  SkinRecorder skins;
  auto pack = OpenFolder(L"noloop");
  // Longer than MAX_PATH, which is 260.
  const std::wstring long_name(400, L't');
  ASSERT_EQ(DM::DM_ECODE_OK,
            pack->AddTheme(W(Pack(L"noloop") + L"\\themes\\c.xml"), L(long_name.c_str())));
  ASSERT_EQ(DM::DM_ECODE_OK, pack->SwitchTheme(long_name.c_str(), nullptr));
  std::wstring old;
  // Switching away is what hands back the long name, so the theme has to be added and made current
  // first.
  ASSERT_EQ(DM::DM_ECODE_OK, pack->SwitchTheme(L"a", &old));
  EXPECT_EQ(long_name, old);
}

TEST(KvResFolder, AddThemeAppendsWithoutSwitching) {
  auto pack = OpenFolder(L"noloop");
  std::wstring index = Pack(L"noloop") + L"\\themes\\c.xml";
  // Adding reads the index under the given name, but the current theme stays "a". The new items
  // are reached by naming the theme.
  EXPECT_EQ(DM::DM_ECODE_OK, pack->AddTheme(W(index), L(L"c")));
  EXPECT_EQ(DM::DM_ECODE_FAIL, pack->AddTheme(W(index), L(L"C")));  // name taken
  EXPECT_EQ(DM::DM_ECODE_FAIL, pack->AddTheme(W(index + L".missing"), L(L"d")));
  EXPECT_EQ(DM::DM_ECODE_FAIL, pack->AddTheme(0, L(L"e")));
  EXPECT_EQ(DM::DM_ECODE_FAIL, pack->AddTheme(W(index), 0));
  DM::DMSmartPtrT<KvResFolder> unloaded;
  unloaded.Attach(new KvResFolder());
  // A pack that was never opened refuses themes, even with a valid index.
  EXPECT_EQ(DM::DM_ECODE_FAIL, unloaded->AddTheme(W(index), L(L"c")));
  EXPECT_EQ(L"a", pack->GetCurThemeName());
  EXPECT_EQ(DM::DM_ECODE_OK, pack->HasItem(L"image", L"onlyc", L"c"));
}

TEST(KvResFolder, BrokenPackPathsFail) {
  // 303 characters, beyond MAX_PATH.
  std::wstring tooLong = L"C:\\" + std::wstring(300, L'x');
  std::vector<std::wstring> paths = {L"", Pack(L"nosuchpack"), Pack(L"nothemes"), tooLong};
  for (const std::wstring& path : paths) {
    DM::DMSmartPtrT<KvResFolder> pack;
    pack.Attach(new KvResFolder());
    EXPECT_EQ(DM::DM_ECODE_FAIL, pack->OpenPack(W(path), 0)) << path.substr(0, 80);
    // A failed open leaves the pack without items, and asking it is answered with a plain failure.
    EXPECT_EQ(DM::DM_ECODE_FAIL, pack->HasItem(L"layout", L"main"));
  }
  DM::DMSmartPtrT<KvResFolder> pack;
  pack.Attach(new KvResFolder());
  EXPECT_EQ(DM::DM_ECODE_FAIL, pack->OpenPack(0, 0));
}

TEST(KvResMultFolder, RefusesBrokenUnnamedAndDuplicatePacks) {
  DM::DMSmartPtrT<KvResMultFolder> res;
  res.Attach(new KvResMultFolder());
  EXPECT_EQ(DM::DM_ECODE_FAIL, res->OpenPack(0, L(L"x")));
  EXPECT_EQ(DM::DM_ECODE_FAIL, res->OpenPack(W(std::wstring()), L(L"x")));
  EXPECT_EQ(DM::DM_ECODE_FAIL, res->OpenPack(W(Pack(L"nosuchpack")), L(L"x")));
  EXPECT_EQ(DM::DM_ECODE_FAIL, res->OpenPack(W(Pack(L"nothemes")), L(L"x")));
  EXPECT_EQ(DM::DM_ECODE_FAIL, res->OpenPack(W(Pack(L"packA")), 0));
  EXPECT_EQ(DM::DM_ECODE_FAIL, res->OpenPack(W(Pack(L"packA")), L(L"")));
  EXPECT_EQ(0u, res->GetPackCount());
  EXPECT_EQ(DM::DM_ECODE_FAIL, res->HasItem(L"layout", L"main"));  // no pack
  ASSERT_EQ(DM::DM_ECODE_OK, res->OpenPack(W(Pack(L"packA")), L(L"packA")));
  // Names are compared without case, so "PACKA" is taken by packA. A different folder under a
  // taken name is refused, while the same folder is accepted below.
  EXPECT_EQ(DM::DM_ECODE_FAIL, res->OpenPack(W(Pack(L"packB")), L(L"PACKA")));
  EXPECT_EQ(1u, res->GetPackCount());
  // The same folder under its own name is read again in place.
  EXPECT_EQ(DM::DM_ECODE_OK, res->OpenPack(W(Pack(L"packA")), L(L"packA")));
  EXPECT_EQ(1u, res->GetPackCount());
  ASSERT_NE(nullptr, res->FindPack(L"packa"));
  EXPECT_TRUE(res->FindPack(L"packa")->GetAssert() == false);
  // Themes belong to the single packs; the set answers that it does not implement these calls.
  EXPECT_EQ(DM::DM_ECODE_NOTIMPL, res->SwitchTheme(L"red", nullptr));
  EXPECT_EQ(DM::DM_ECODE_NOTIMPL, res->AddTheme(0, 0));
}

TEST(KvResMultFolder, AsksPacksInLoadOrderAndRemovesByName) {
  DM::DMSmartPtrT<KvResMultFolder> res;
  res.Attach(new KvResMultFolder());
  ASSERT_EQ(DM::DM_ECODE_OK, res->OpenPack(W(Pack(L"packA")), L(L"A")));
  ASSERT_EQ(DM::DM_ECODE_OK, res->OpenPack(W(Pack(L"packB")), L(L"B")));
  // Both packs have this item, and the order of loading decides.
  EXPECT_EQ("blue-bg", Read(res.get(), L"image", L"bg"));  // the pack loaded first
  EXPECT_EQ("b-bg", Read(res.get(), L"image", L"bonly"));
  EXPECT_EQ("b-main", Read(res.get(), L"layout", L"bonly"));
  EXPECT_EQ(DM::DM_ECODE_FAIL, res->HasItem(L"image", L"nowhere"));
  // Layouts have "{lobby}" replaced.
  SetEnvironmentVariableW(L"KV_LOBBY_URL", L"http://127.0.0.1:5555/");
  // The address ends with a slash and the layout continues with one, yet the result has just one
  // between them. A single KvResFolder returns the same layout with "{lobby}" still in it.
  EXPECT_EQ("<dm addr=\"http://127.0.0.1:5555/api/x\"/>", Read(res.get(), L"layout", L"main"));
  SetEnvironmentVariableW(L"KV_LOBBY_URL", nullptr);
  // Removing "a" leaves B answering; the pack can then be loaded again.
  EXPECT_EQ(DM::DM_ECODE_OK, res->SendExpandInfo(0, L(L"a")));
  EXPECT_EQ(DM::DM_ECODE_OK, res->SendExpandInfo(0, L(L"nosuch")));
  EXPECT_EQ(1u, res->GetPackCount());
  EXPECT_EQ("b-bg", Read(res.get(), L"image", L"bg"));
  EXPECT_EQ("b-main", Read(res.get(), L"layout", L"main"));
  EXPECT_EQ(DM::DM_ECODE_OK, res->OpenPack(W(Pack(L"packA")), L(L"A")));
  // Pack A was loaded again after B, so it now stands behind it and B answers first.
  EXPECT_EQ("b-bg", Read(res.get(), L"image", L"bg"));
}

}  // namespace

namespace {

// Uses the pack by its plain name "KvRes" instead of a fixture path, to check that the real
// resources can be found and have the expected layouts and theme.
TEST(KvResMultFolder, TheShippedPackAnswersLayoutsAndItsTheme) {
  DM::DMSmartPtrT<KvResMultFolder> res;
  res.Attach(new KvResMultFolder());
  ASSERT_EQ(DM::DM_ECODE_OK, res->OpenPack(reinterpret_cast<WPARAM>(L"KvRes"), L(L"KvRes")));
  for (const wchar_t* name : {L"main", L"urls", L"tzgame"}) {
    EXPECT_EQ(DM::DM_ECODE_OK, res->HasItem(L"layout", name)) << name;
  }
  EXPECT_EQ(DM::DM_ECODE_OK, res->HasItem(L"global", L"global"));
  KvResFolder* pack = res->FindPack(L"kvres");
  ASSERT_NE(nullptr, pack);
  EXPECT_EQ(L"default", pack->GetCurThemeName());
  std::wstring names(16, L'#');
  // The buffer has 16 wide characters, which is 32 bytes; "default;" needs 8 * 2 + 2 = 18, so it
  // fits.
  pack->SendExpandInfo(reinterpret_cast<WPARAM>(&names[0]), 32);
  EXPECT_EQ(L"default;", std::wstring(names.c_str()));
}

}  // namespace
