// The class registry of the application object, by type and name.
#include <windows.h>

#include <string>

#include "DMApp.h"
#include "DMBase.h"
#include "DMResFolder.h"
#include "DmTestUtil.h"
#include "TestChild.h"
#include "gmock/gmock.h"

namespace {

using DM::DMApp;
using DM::DMRegHelperT;

// Tests the class registry of DMApp: classes go in through a DMRegHelperT and come out of
// CreateRegObj as objects that the caller must release. The GameListMgr family shares one name and
// type number, so tests read the tag to learn which class answered. The tests build their own
// DMApp, so registrations do not carry over between them. The last tests turn to the application
// object itself: a second one stays inert, and a child process checks that the first use of
// g_pDMApp creates one.
int g_made = 0;

class GameListMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"GameListMgr", 109)
 public:
  GameListMgr() { ++g_made; }
  int tag = 1;
};
// Same name, another base: a different class for the registry.
class GameListMgrEx : public GameListMgr {
  // The base name given here is what sets this class apart in the registry; the C++ base is still
  // GameListMgr, so TagOf can read it.
  DMDECLARE_CLASS_NAME_EX(GameListMgr, L"GameListMgr", L"IGameList", 109)
 public:
  // Runs after the base constructor, so the tag ends as 2 and not 1.
  GameListMgrEx() { tag = 2; }
};
// Same name and base as GameListMgr: an equal class.
class GameListMgrAgain : public GameListMgr {
 public:
  // These statics hide the inherited ones. The lower-case spellings make the class equal to
  // GameListMgr only if both name and base name are compared without case.
  static LPCWSTR GetClassName() { return L"gamelistmgr"; }
  static LPCWSTR GetBaseClassName() { return L"dmbase"; }
  static int GetClassType() { return 109; }
  GameListMgrAgain() { tag = 3; }
};

class Control : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"pnggif", DM::DMREG_Window)
};
class FoldLayout : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"FoldLayout", DM::DMREG_Layout)
};

// Takes an object the registry made and releases it.
int TagOf(void* obj) {
  auto* mgr = static_cast<GameListMgr*>(obj);
  // Copied before Release, which may destroy the object.
  int tag = mgr->tag;
  mgr->Release();
  return tag;
}

TEST(DMRegTest, CreatesByNameWithoutCaseAndByDefault) {
  DMApp app;
  // The temporary helper is gone after this statement, so the creation below shows that the
  // registry does not depend on its lifetime.
  EXPECT_EQ(app.Register(*std::make_unique<DMRegHelperT<GameListMgr>>(), false), DM::DM_ECODE_OK);
  void* obj = nullptr;
  ASSERT_EQ(app.CreateRegObj(&obj, L"gamelistmgr", 109), DM::DM_ECODE_OK);
  EXPECT_EQ(TagOf(obj), 1);
  // No default yet: the empty name names no class.
  obj = nullptr;
  EXPECT_EQ(app.CreateRegObj(&obj, nullptr, 109), DM::DM_ECODE_FAIL);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(app.SetDefRegObj(L"GameListMgr", 109), DM::DM_ECODE_OK);
  // With a default set, the empty name now resolves to GameListMgr.
  ASSERT_EQ(app.CreateRegObj(&obj, L"", 109), DM::DM_ECODE_OK);
  EXPECT_EQ(TagOf(obj), 1);
  std::wstring def;
  EXPECT_EQ(app.GetDefRegObj(def, 109), DM::DM_ECODE_OK);
  EXPECT_EQ(def, L"GameListMgr");
}

TEST(DMRegTest, ResultCodes) {
  dmtest::LogCapture log;
  DMApp app;
  DMRegHelperT<GameListMgr> helper;
  ASSERT_EQ(app.Register(helper), DM::DM_ECODE_OK);
  // A marker that is never dereferenced: if it is still there after the loop, no failing call
  // wrote to the out pointer.
  void* obj = reinterpret_cast<void*>(0x1);
  struct Row {
    const wchar_t* name;
    int type;
    bool out;
    DM::DMCode expected;
  } rows[] = {
      {L"GameListMgr", 999, true, DM::DM_ECODE_FAIL},  // unknown type
      {L"GameListMgr", 109, false, DM::DM_ECODE_REG_NOOUT},
      {L"NoSuchMgr", 109, true, DM::DM_ECODE_FAIL},  // unknown class, out untouched
  };
  for (const Row& r : rows) {
    EXPECT_EQ(app.CreateRegObj(r.out ? &obj : nullptr, r.name, r.type), r.expected)
        << r.name << " " << r.type;
  }
  EXPECT_EQ(obj, reinterpret_cast<void*>(0x1));
  EXPECT_TRUE(log.Has(4, L"RegType 999"));
  // The same helper again without replace: an equal class is already there, so it is refused.
  EXPECT_EQ(app.Register(helper, false), DM::DM_ECODE_REG_EXISTS);
  EXPECT_EQ(app.UnRegister(nullptr, 109), DM::DM_ECODE_FAIL);
  EXPECT_EQ(app.UnRegister(L"GameListMgr", 998), DM::DM_ECODE_FAIL);
  EXPECT_EQ(app.SetDefRegObj(L"GameListMgr", 997), DM::DM_ECODE_FAIL);
  EXPECT_EQ(app.SetDefRegObj(L"Unknown", 109), DM::DM_ECODE_FAIL);
  // Filled beforehand to show that a failed query leaves the string alone.
  std::wstring def = L"x";
  EXPECT_EQ(app.GetDefRegObj(def, 996), DM::DM_ECODE_FAIL);
  EXPECT_EQ(def, L"x");
}

TEST(DMRegTest, ReplaceMovesTheClassToTheEndAndDuplicatesAreRefused) {
  DMApp app;
  ASSERT_EQ(app.Register(*std::make_unique<DMRegHelperT<GameListMgr>>()), DM::DM_ECODE_OK);
  ASSERT_EQ(app.Register(*std::make_unique<DMRegHelperT<GameListMgrEx>>()),
            DM::DM_ECODE_OK);  // other base: kept
  void* obj = nullptr;
  ASSERT_EQ(app.CreateRegObj(&obj, L"GameListMgr", 109), DM::DM_ECODE_OK);
  EXPECT_EQ(TagOf(obj), 1);  // the first registered of that name
  // An equal class (same name and base, other case) is refused without
  // replace, and moves to the end with it.
  EXPECT_EQ(app.Register(*std::make_unique<DMRegHelperT<GameListMgrAgain>>(), false),
            DM::DM_ECODE_REG_EXISTS);
  // The order goes from tags 1, 2 to 2, 3: the equal class is taken out and its replacement is
  // appended. Replacing in place would give 3, 2, and the lookup below would then answer 3.
  ASSERT_EQ(app.Register(*std::make_unique<DMRegHelperT<GameListMgrAgain>>(), true),
            DM::DM_ECODE_OK);
  ASSERT_EQ(app.CreateRegObj(&obj, L"GameListMgr", 109), DM::DM_ECODE_OK);
  EXPECT_EQ(TagOf(obj), 2);  // the Ex class is first now
}

TEST(DMRegTest, UnregisterKeepsTheDefaultNameAndEmptyTypeAnswers402) {
  DMApp app;
  ASSERT_EQ(app.Register(*std::make_unique<DMRegHelperT<GameListMgr>>()), DM::DM_ECODE_OK);
  ASSERT_EQ(app.SetDefRegObj(L"GameListMgr", 109), DM::DM_ECODE_OK);
  // Exactly the same text as the current default gets its own code instead of OK.
  EXPECT_EQ(app.SetDefRegObj(L"GameListMgr", 109), DM::DM_ECODE_REG_ISDEFAULT);
  EXPECT_EQ(app.SetDefRegObj(L"gamelistmgr", 109), DM::DM_ECODE_OK);  // another text: a change
  EXPECT_EQ(app.UnRegister(L"GAMELISTMGR", 109), DM::DM_ECODE_OK);
  EXPECT_EQ(app.UnRegister(L"GameListMgr", 109), DM::DM_ECODE_FAIL);
  void* obj = nullptr;
  // The type is still known but holds no class, which is reported differently from a name that is
  // not found.
  EXPECT_EQ(app.CreateRegObj(&obj, nullptr, 109), DM::DM_ECODE_REG_EMPTY);
  std::wstring def;
  EXPECT_EQ(app.GetDefRegObj(def, 109), DM::DM_ECODE_OK);
  // The default is kept as text, in the spelling last set, and outlives the class it names.
  EXPECT_EQ(def, L"gamelistmgr");
}

TEST(DMRegTest, TypesAreSeparate) {
  DMApp app;
  ASSERT_EQ(app.Register(*std::make_unique<DMRegHelperT<Control>>()), DM::DM_ECODE_OK);
  ASSERT_EQ(app.Register(*std::make_unique<DMRegHelperT<FoldLayout>>()), DM::DM_ECODE_OK);
  void* obj = nullptr;
  // The name exists, but under the layout type, and lookup does not cross types.
  EXPECT_EQ(app.CreateRegObj(&obj, L"FoldLayout", DM::DMREG_Window), DM::DM_ECODE_FAIL);
  ASSERT_EQ(app.CreateRegObj(&obj, L"foldlayout", DM::DMREG_Layout), DM::DM_ECODE_OK);
  auto* made = static_cast<DM::DMBase*>(obj);
  EXPECT_TRUE(made->IsClass(L"FoldLayout"));
  made->Release();
  ASSERT_EQ(app.CreateRegObj(&obj, L"PNGGIF", DM::DMREG_Window), DM::DM_ECODE_OK);
  static_cast<DM::DMBase*>(obj)->Release();
}

TEST(DMRegTest, FrameworkClassesAreRegisteredAtStart) {
  DMApp app;
  std::wstring def;
  ASSERT_EQ(app.GetDefRegObj(def, DM::DMREG_Res), DM::DM_ECODE_OK);
  EXPECT_EQ(def, L"DMResFolder");
  // The test registers nothing itself, so these skin classes must come from DMApp.
  for (const wchar_t* kind : {L"imglist", L"img", L"color"}) {
    void* obj = nullptr;
    ASSERT_EQ(app.CreateRegObj(&obj, kind, DM::DMREG_Skin), DM::DM_ECODE_OK) << kind;
    auto* skin = static_cast<DM::IDMSkin*>(obj);
    EXPECT_TRUE(skin->IsClass(L"IDMSkin"));
    skin->Release();
  }
}

// A constructor that uses the registry itself: CreateRegObj makes objects
// without holding its lock.
class Reentrant : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"Reentrant", 120)
 public:
  Reentrant() {
    void* inner = nullptr;
    // Runs while the outer CreateRegObj is still making this object, so the call is nested in the
    // same thread.
    if (g_pDMApp->CreateRegObj(&inner, L"GameListMgr", 109) == DM::DM_ECODE_OK) {
      static_cast<GameListMgr*>(inner)->Release();
      made_inner = true;
    }
  }
  // Set before the constructor body runs, so the body's true is not overwritten.
  bool made_inner = false;
};

TEST(DMRegTest, ConstructorsMayUseTheRegistry) {
  DMApp app;
  // Must be registered before Reentrant is created; otherwise the inner creation fails and
  // made_inner stays false.
  ASSERT_EQ(app.Register(*std::make_unique<DMRegHelperT<GameListMgr>>()), DM::DM_ECODE_OK);
  ASSERT_EQ(app.Register(*std::make_unique<DMRegHelperT<Reentrant>>()), DM::DM_ECODE_OK);
  void* obj = nullptr;
  ASSERT_EQ(app.CreateRegObj(&obj, L"Reentrant", 120), DM::DM_ECODE_OK);
  auto* r = static_cast<Reentrant*>(obj);
  EXPECT_TRUE(r->made_inner);
  r->Release();
}

TEST(DMAppTest, ASecondApplicationObjectIsInert) {
  dmtest::LogCapture log;
  DMApp first;
  {
    // Scoped so that its destructor runs before the checks below, which show that g_pDMApp still
    // points to the first object.
    DMApp second;
    EXPECT_EQ(g_pDMApp, &first);
    EXPECT_EQ(second.Register(*std::make_unique<DMRegHelperT<GameListMgr>>()), DM::DM_ECODE_FAIL);
    EXPECT_TRUE(log.Has(4, L"exists already"));
  }
  EXPECT_EQ(g_pDMApp, &first);
  EXPECT_EQ(first.Register(*std::make_unique<DMRegHelperT<GameListMgr>>()), DM::DM_ECODE_OK);
}

}  // namespace

// Without a host-made application object the first g_pDMApp creates one.
KV_TEST_CHILD(DmLazyApp) {
  // This needs a process of its own, because other tests in the parent create DMApp objects
  // themselves. The exit code tells which step failed: 1 for the pointer checks, 2 for the default
  // resource class, 0 for success.
  DM::DMApp* app = g_pDMApp;
  if (app == nullptr || g_pDMApp != app || &DM::DMApp::getSingleton() != app) return 1;
  std::wstring def;
  if (app->GetDefRegObj(def, DM::DMREG_Res) != DM::DM_ECODE_OK || def != L"DMResFolder") return 2;
  return 0;
}

namespace {

TEST(DMAppTest, FirstUseCreatesTheApplicationObject) {
  kvtest::ChildProcess child;
  ASSERT_TRUE(kvtest::StartTestChild(child, L"DmLazyApp"));
  // Starts at a value the child never returns, so a code that was not filled in cannot pass as
  // success.
  DWORD code = 99;
  ASSERT_TRUE(child.Wait(20000, &code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
