/*
 * Checks the registry that maps a type number to a list of classes and one default name, and
 * creates objects from it. Small probe classes share type 109 and carry a number, so a test can
 * tell which registration made an object. The helpers Register and Create wrap the calls; codes
 * such as 400 or 402 are compared as plain numbers. Other tests capture the log through a
 * process-wide sink or count live helpers to check who owns the copies.
 */
#include "KvRegMgr.h"

#include <string>
#include <vector>

#include "DMBase.h"
#include "DMLogDispatch.h"
#include "KvMain.h"
#include "gtest/gtest.h"

namespace {

// Objects that tell which registration made them.
class Probe : public DM::DMBase {
 public:
  // The number identifies the concrete class, which the class name cannot do here because several
  // probes share one.
  explicit Probe(int which) : which_(which) {}
  int which() const { return which_; }

 private:
  int which_;
};

class ListA : public Probe {
  // The three values are the class name, the base name and the type number. Name and base name
  // together decide whether two registrations are equal.
  DMDECLARE_CLASS_NAME_EX(Probe, L"GameListMgr", L"BaseA", 109)
 public:
  ListA() : Probe(1) {}
};
class ListB : public Probe {
  // Same name and type as ListA but another base name, so both can be registered side by side.
  DMDECLARE_CLASS_NAME_EX(Probe, L"GameListMgr", L"BaseB", 109)
 public:
  ListB() : Probe(2) {}
};
// Equal to ListA in every respect but the letter case.
class ListALower : public Probe {
  DMDECLARE_CLASS_NAME_EX(Probe, L"gamelistmgr", L"basea", 109)
 public:
  ListALower() : Probe(3) {}
};
class OtherList : public Probe {
  // A class without a base name, for the case of a second name under the same type.
  DMDECLARE_CLASS_NAME_EX(Probe, L"OtherListMgr", nullptr, 109)
 public:
  OtherList() : Probe(4) {}
};

// A helper that counts its live copies, to see who owns them.
int g_liveHelpers = 0;
class CountingHelper : public DM::DMRegHelperT<ListA> {
 public:
  CountingHelper() { ++g_liveHelpers; }
  // Counts the copy as well; without it the destructor would take the counter below the true
  // number.
  CountingHelper(const CountingHelper&) : DM::DMRegHelperT<ListA>() { ++g_liveHelpers; }
  ~CountingHelper() override { --g_liveHelpers; }
  // The registry receives a helper by reference and keeps a clone, so the caller's helper may go
  // away. Whoever clones owns the result.
  DM::IDMReg* Clone() const override { return new CountingHelper(*this); }
};

template <class X>
int Register(KvRegMgr& reg, bool replace, bool makeDefault) {
  // The helper ends with this call, so creation afterwards works from the registry's own copy.
  DM::DMRegHelperT<X> helper;
  return reg.Register(helper, replace, makeDefault);
}

// Creates an object and answers which registration made it (0: none).
int Create(KvRegMgr& reg, const wchar_t* name, int type, int* code = nullptr) {
  void* obj = nullptr;
  int result = reg.CreateRegObj(&obj, name, type);
  if (code) *code = result;
  if (obj == nullptr) return 0;
  // The void pointer was made from a DMBase pointer, so it goes back to that type first and then
  // down to Probe. This holds because the tests register probe classes only.
  Probe* probe = static_cast<Probe*>(static_cast<DM::DMBase*>(obj));
  int which = probe->which();
  // Gives up the reference that came with the creation, so the number is read beforehand.
  probe->Release();
  return which;
}

struct LogLine {
  int level;
  std::wstring func;
  std::wstring file;
  std::wstring text;
};
std::vector<LogLine> g_lines;
void CaptureLine(int level, const std::wstring& func, const std::wstring& file, int,
                 const std::wstring& text) {
  g_lines.push_back({level, func, file, text});
}

// Sets the sink for the life of a local variable, so it is reset even when a failing ASSERT leaves
// the test early.
class LogCapture {
 public:
  LogCapture() {
    g_lines.clear();
    DM::DMLogDispatch::SetSinkForTesting(&CaptureLine);
  }
  ~LogCapture() { DM::DMLogDispatch::SetSinkForTesting(nullptr); }
};

TEST(KvRegMgrTest, RegisteringAnEqualClassAgainNeedsReplace) {
  KvRegMgr reg;
  EXPECT_EQ(0, Register<ListA>(reg, false, true));
  EXPECT_EQ(400, Register<ListA>(reg, false, true));
  // Equality ignores case in both names.
  EXPECT_EQ(400, Register<ListALower>(reg, false, false));
  EXPECT_EQ(1, Create(reg, nullptr, 109));

  // A replaced class moves to the end of its list: the other class of the
  // same name is now the first one found.
  EXPECT_EQ(0, Register<ListB>(reg, false, false));
  EXPECT_EQ(1, Create(reg, L"GameListMgr", 109));
  EXPECT_EQ(0, Register<ListALower>(reg, true, false));
  // The list was ListA, ListB. Replacing ListA with its lower-case twin removes the first entry
  // and appends the new one, giving ListB, ListALower, and the search by name stops at ListB.
  EXPECT_EQ(2, Create(reg, L"GameListMgr", 109));

  // One copy of the replaced class is left: removing both names empties the
  // type.
  EXPECT_EQ(0, reg.UnRegister(L"GameListMgr", 109));
  EXPECT_EQ(0, reg.UnRegister(L"GameListMgr", 109));
  // Two classes carried the name and each call removed one, so the third finds nothing.
  EXPECT_EQ(1, reg.UnRegister(L"GameListMgr", 109));
  int code = -1;
  Create(reg, nullptr, 109, &code);
  EXPECT_EQ(402, code);
}

TEST(KvRegMgrTest, SameNameWithOtherBaseIsKeptAndTheFirstOneCreates) {
  KvRegMgr reg;
  EXPECT_EQ(0, Register<ListB>(reg, false, false));
  EXPECT_EQ(0, Register<ListA>(reg, false, false));
  EXPECT_EQ(2, Create(reg, L"GameListMgr", 109));
  EXPECT_EQ(0, reg.UnRegister(L"gamelistmgr", 109));
  // Removing by name took the first match, ListB, and ListA is now the first one found.
  EXPECT_EQ(1, Create(reg, L"GameListMgr", 109));
}

TEST(KvRegMgrTest, ResultCodes) {
  KvRegMgr reg;
  ASSERT_EQ(0, Register<ListA>(reg, true, true));
  ASSERT_EQ(0, Register<OtherList>(reg, true, false));
  // A marker passed as the out-pointer of failing calls; it must come back unchanged.
  void* untouched = reinterpret_cast<void*>(0x1234);
  struct Row {
    const char* what;
    int code;
    int actual;
  };
  std::wstring def;
  // The rows make their calls in the order written, so "get default" sees the state left by the
  // rows before it.
  const Row rows[] = {
      {"create, no entry", 1, reg.CreateRegObj(&untouched, L"GameListMgr", 108)},
      {"create, no out-pointer", 401, reg.CreateRegObj(nullptr, L"GameListMgr", 109)},
      {"create, unknown name", 1, reg.CreateRegObj(&untouched, L"NoSuchMgr", 109)},
      {"unregister, no entry", 1, reg.UnRegister(L"GameListMgr", 108)},
      {"unregister, null name", 1, reg.UnRegister(nullptr, 109)},
      {"unregister, unknown name", 1, reg.UnRegister(L"NoSuchMgr", 109)},
      {"set default, no entry", 1, reg.SetDefRegObj(L"GameListMgr", 108)},
      {"set default, already it", 403, reg.SetDefRegObj(L"GameListMgr", 109)},
      {"set default, unknown name", 1, reg.SetDefRegObj(L"NoSuchMgr", 109)},
      {"get default, no entry", 1, reg.GetDefRegObj(def, 108)},
      {"get default", 0, reg.GetDefRegObj(def, 109)},
  };
  for (const Row& row : rows) EXPECT_EQ(row.code, row.actual) << row.what;
  EXPECT_EQ(reinterpret_cast<void*>(0x1234), untouched);
  EXPECT_EQ(L"GameListMgr", def);
}

TEST(KvRegMgrTest, ClassNamesIgnoreCaseButTheDefaultIsComparedExactly) {
  KvRegMgr reg;
  ASSERT_EQ(0, Register<ListA>(reg, false, true));
  ASSERT_EQ(0, Register<OtherList>(reg, false, false));
  EXPECT_EQ(1, Create(reg, L"gamelistmgr", 109));
  EXPECT_EQ(4, Create(reg, L"OTHERLISTMGR", 109));

  EXPECT_EQ(403, reg.SetDefRegObj(L"GameListMgr", 109));
  // The name finds the class without regard to case, but it differs from the stored default as
  // text. The call therefore succeeds and stores the new spelling, and repeating it gives 403.
  EXPECT_EQ(0, reg.SetDefRegObj(L"gamelistmgr", 109));
  std::wstring def;
  ASSERT_EQ(0, reg.GetDefRegObj(def, 109));
  EXPECT_EQ(L"gamelistmgr", def);
  EXPECT_EQ(403, reg.SetDefRegObj(L"gamelistmgr", 109));
  EXPECT_EQ(1, Create(reg, nullptr, 109));

  EXPECT_EQ(0, reg.SetDefRegObj(L"OtherListMgr", 109));
  // An empty name selects the default just as a null one does.
  EXPECT_EQ(4, Create(reg, L"", 109));
}

TEST(KvRegMgrTest, NoDefaultNamesNoClass) {
  KvRegMgr reg;
  ASSERT_EQ(0, Register<ListA>(reg, false, false));
  int code = -1;
  EXPECT_EQ(0, Create(reg, nullptr, 109, &code));
  // The type has a class, but an empty default matches none, so the code is 1 and not the 402 of a
  // type without classes.
  EXPECT_EQ(1, code);
  std::wstring def = L"unchanged";
  EXPECT_EQ(0, reg.GetDefRegObj(def, 109));
  // The call succeeds and overwrites the old text with an empty default.
  EXPECT_EQ(L"", def);
}

TEST(KvRegMgrTest, UnregisteringEveryClassKeepsTheTypeAndItsDefaultName) {
  KvRegMgr reg;
  ASSERT_EQ(0, Register<ListA>(reg, false, true));
  ASSERT_EQ(0, reg.UnRegister(L"GameListMgr", 109));
  int code = -1;
  Create(reg, nullptr, 109, &code);
  EXPECT_EQ(402, code);
  // The empty list is noticed before any name is looked up, so asking by name gives 402 as well.
  Create(reg, L"GameListMgr", 109, &code);
  EXPECT_EQ(402, code);
  std::wstring def;
  EXPECT_EQ(0, reg.GetDefRegObj(def, 109));
  EXPECT_EQ(L"GameListMgr", def);
  // Registering again without make-default finds the old default name.
  ASSERT_EQ(0, Register<ListA>(reg, false, false));
  EXPECT_EQ(1, Create(reg, nullptr, 109));
}

TEST(KvRegMgrTest, CreationIsLoggedAndAnUnknownTypeNamed) {
  KvRegMgr reg;
  ASSERT_EQ(0, Register<ListA>(reg, false, true));
  // Starts after the registration, so that the captured lines come from the calls below alone.
  LogCapture capture;
  void* obj = nullptr;
  EXPECT_EQ(1, reg.CreateRegObj(&obj, nullptr, 99));
  EXPECT_EQ(nullptr, obj);
  EXPECT_EQ(0, Create(reg, L"NoSuchMgr", 109));
  std::wstring def;
  reg.GetDefRegObj(def, 98);

  // Type 99 gives a start line and an error, the unknown name in type 109 gives a start line only,
  // and GetDefRegObj for type 98 gives an error without a start line: 2 + 1 + 1 = 4.
  ASSERT_EQ(4u, g_lines.size());
  EXPECT_EQ(1, g_lines[0].level);
  // A null class name is logged as empty text.
  EXPECT_EQ(L"[start]lpszClassName:,RegType:99\n", g_lines[0].text);
  EXPECT_EQ(L"KvRegMgr::CreateRegObj", g_lines[0].func);
  EXPECT_EQ(L"..\\..\\..\\Plugins\\Korvane\\src\\Common\\KvRegMgr", g_lines[0].file);
  EXPECT_EQ(4, g_lines[1].level);
  EXPECT_EQ(L"RegType:99未注册", g_lines[1].text);
  EXPECT_EQ(L"[start]lpszClassName:NoSuchMgr,RegType:109\n", g_lines[2].text);
  EXPECT_EQ(4, g_lines[3].level);
  EXPECT_EQ(L"RegType:98未注册", g_lines[3].text);
  EXPECT_EQ(L"KvRegMgr::GetDefRegObj", g_lines[3].func);
}

TEST(KvRegMgrTest, TheRegistryOwnsItsCopiesAndDestroysThem) {
  {
    KvRegMgr reg;
    {
      CountingHelper helper;
      EXPECT_EQ(0, reg.Register(helper, false, true));
      // The local helper and the registry's clone.
      EXPECT_EQ(2, g_liveHelpers);
      // Replacing destroys the old copy.
      EXPECT_EQ(0, reg.Register(helper, true, true));
      EXPECT_EQ(2, g_liveHelpers);
    }
    EXPECT_EQ(1, g_liveHelpers);
    EXPECT_EQ(0, reg.UnRegister(L"GameListMgr", 109));
    EXPECT_EQ(0, g_liveHelpers);
    CountingHelper again;
    // Leaves one copy in the registry for its destructor to remove. The local helper goes first,
    // being declared later, and the count must then reach 0.
    EXPECT_EQ(0, reg.Register(again, false, false));
  }
  EXPECT_EQ(0, g_liveHelpers);
}

TEST(KvRegMgrTest, TheFacadeForwardsToTheRegistryOfItsImplementation) {
  KvMain hall;
  DM::DMRegHelperT<ListA> helper;
  EXPECT_EQ(0, hall.Register(helper, false, true));
  EXPECT_EQ(400, hall.Register(helper, false, true));
  EXPECT_EQ(0, hall.Register(helper, true, true));
}

}  // namespace
