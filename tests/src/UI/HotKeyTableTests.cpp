// The hot-key table with a recording register function that behaves as
// Windows does (a combination is refused while anybody holds it, the same
// window too): defaults and stored values, registration and conflicts,
// SetHotKey with its rollback, RestoreDefaults, duplicates and the key
// matches the main window dispatches on.
#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CommonConfigMgr.h"
#include "DMSmartPtrT.h"
#include "HotKeyMgr.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"

namespace {

using Combo = std::pair<UINT, UINT>;

// What the system holds: combinations of other programs, and ours by
// (window, id).
class FakeHotKeys {
 public:
  void Attach(HotKeyMgr& mgr) {
    mgr.SetRegisterFunctionsForTesting(
        [this](HWND hWnd, int id, UINT modifiers, UINT vk) { return Register(hWnd, id, modifiers, vk); },
        [this](HWND hWnd, int id) { return Unregister(hWnd, id); });
  }
  bool Register(HWND hWnd, int id, UINT modifiers, UINT vk) {
    calls.push_back("R" + std::to_string(id) + ":" + std::to_string(modifiers) + "," + std::to_string(vk));
    const Combo combo(modifiers, vk);
    if (others.count(combo)) return false;
    for (const auto& held : ours) {
      if (held.second == combo) return false;
    }
    ours[{hWnd, id}] = combo;
    return true;
  }
  bool Unregister(HWND hWnd, int id) {
    calls.push_back("U" + std::to_string(id));
    return ours.erase({hWnd, id}) != 0;
  }
  bool Holds(HWND hWnd, int id, Combo combo) const {
    auto it = ours.find({hWnd, id});
    return it != ours.end() && it->second == combo;
  }

  std::set<Combo> others;
  std::map<std::pair<HWND, int>, Combo> ours;
  std::vector<std::string> calls;
};

const HWND kWnd = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1234));

class HotKeyTable : public testing::Test {
 protected:
  void SetUp() override {
    mgr_.Attach(new HotKeyMgr());
    fake_.Attach(*mgr_);
  }
  void TearDown() override { mgr_.Release(); }
  Combo Of(int i) const {
    return Combo(static_cast<UINT>(mgr_->GetModifiers(i)), static_cast<UINT>(mgr_->GetVirtualKey(i)));
  }

  kvtest::TempDataRoot root_;
  DM::DMSmartPtrT<HotKeyMgr> mgr_;
  FakeHotKeys fake_;
};

struct TableRow {
  const wchar_t* name;
  const wchar_t* desc;
  const wchar_t* prompt;
  int modifiers;
  int virtual_key;
  bool global;
};

const TableRow kTable[] = {
    {L"hotkey_boss", L"desc_boss", L"prompt_boss", 2, 0x51, true},
    {L"hotkey_fullscreen", L"desc_fullscreen", L"prompt_fullscreen", 0, 0x7A, false},
    {L"hotkey_refresh", L"desc_refresh", L"prompt_refresh", 0, 0x74, false},
    {L"hotkey_printscreen", L"desc_printscreen", L"prompt_printscreen", 3, 0x58, true},
    {L"hotkey_switchtab", L"desc_switchtab", L"prompt_switchtab", 2, 0x09, false},
    {L"hotkey_closetab", L"desc_closetab", L"prompt_closetab", 2, 0x57, false},
    {L"hotkey_tool", L"desc_tool", L"prompt_tool", 2, 0x45, false},
};

TEST_F(HotKeyTable, HoldsTheSevenDefaultsAndAnswersNeutrallyOutOfRange) {
  EXPECT_STREQ(L"HotKeyMgr", mgr_->V_GetClassName());
  EXPECT_EQ(123, mgr_->V_GetClassType());
  EXPECT_TRUE(mgr_->IsClass(L"HotKeyMgr"));
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const TableRow& row = kTable[i];
    EXPECT_EQ(row.name, mgr_->GetName(i));
    EXPECT_EQ(row.desc, mgr_->GetDesc(i));
    EXPECT_EQ(row.prompt, mgr_->GetPrompt(i));
    EXPECT_EQ(row.modifiers, mgr_->GetModifiers(i));
    EXPECT_EQ(row.virtual_key, mgr_->GetVirtualKey(i));
    EXPECT_EQ(row.modifiers, mgr_->GetDefaultModifiers(i));
    EXPECT_EQ(row.virtual_key, mgr_->GetDefaultVirtualKey(i));
    EXPECT_EQ(row.global, mgr_->IsGlobal(i));
    EXPECT_FALSE(mgr_->IsConflict(i));
  }
  for (int i : {-1, 7, 100}) {
    EXPECT_EQ(L"", mgr_->GetName(i));
    EXPECT_EQ(L"", mgr_->GetDesc(i));
    EXPECT_EQ(L"", mgr_->GetPrompt(i));
    EXPECT_EQ(0, mgr_->GetModifiers(i));
    EXPECT_EQ(0, mgr_->GetVirtualKey(i));
    EXPECT_FALSE(mgr_->IsGlobal(i));
    EXPECT_FALSE(mgr_->SetHotKey(kWnd, i, 2, 0x41));
  }
  EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(HotKeyTable, ReadsStoredCombinationsAndKeepsTheDefaultForZeroOrUnusableValues) {
  CommonConfigMgr config;
  struct {
    const wchar_t* key;
    int stored;
    int modifiers, virtual_key;
  } rows[] = {
      {L"hotkey_boss", (2 << 16) | 0x4B, 2, 0x4B},          // Ctrl+K
      {L"hotkey_fullscreen", 0, 0, 0x7A},                   // zero: the default
      {L"hotkey_refresh", -1, 0, 0x74},                     // garbage
      {L"hotkey_printscreen", (8 << 16) | 0x41, 3, 0x58},   // an unknown modifier bit
      {L"hotkey_switchtab", 2 << 16, 2, 0x09},              // modifiers without a key
      {L"hotkey_closetab", (4 << 16) | VK_F1, 4, VK_F1},    // Shift+F1
      {L"hotkey_tool", 0x1FF, 2, 0x45},                     // a key past 254
  };
  for (const auto& row : rows) ASSERT_TRUE(config.WriteInt32(L"HotKey", row.key, row.stored));
  HotKeyMgr stored;
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].modifiers, stored.GetModifiers(i));
    EXPECT_EQ(rows[i].virtual_key, stored.GetVirtualKey(i));
  }
  EXPECT_EQ((2 << 16) | 0x4B, HotKeyMgr::PackStored(2, 0x4B));
}

TEST_F(HotKeyTable, InitKeepsGlobalKeysRegisteredTestsLocalOnesAndMarksConflicts) {
  fake_.others = {{2, 0x51}, {0, 0x74}};  // Ctrl+Q and F5 belong to someone else
  mgr_->Init(kWnd);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(i == 0 || i == 2, mgr_->IsConflict(i)) << i;
  // Only the screenshot key stays registered: the boss key is taken, the
  // local ones were undone at once.
  ASSERT_EQ(1u, fake_.ours.size());
  EXPECT_TRUE(fake_.Holds(kWnd, 3, {3, 0x58}));
  EXPECT_EQ((std::vector<std::string>{"R0:2,81", "R1:0,122", "U1", "R2:0,116", "R3:3,88", "R4:2,9",
                                      "U4", "R5:2,87", "U5", "R6:2,69", "U6"}),
            fake_.calls);

  // Another hall gave its keys up: Init again on the same window takes the
  // boss key and doesn't mistake its own screenshot key for a conflict.
  fake_.others.clear();
  mgr_->Init(kWnd);
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(mgr_->IsConflict(i)) << i;
  EXPECT_TRUE(fake_.Holds(kWnd, 0, {2, 0x51}));
  EXPECT_TRUE(fake_.Holds(kWnd, 3, {3, 0x58}));

  mgr_->UnregisterAll(kWnd);
  EXPECT_TRUE(fake_.ours.empty());

  // Without a window nothing is registered (its messages would go nowhere).
  fake_.calls.clear();
  mgr_->Init(nullptr);
  EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(HotKeyTable, SetHotKeyChangesClearsAndRetriesAndKeepsTheOldCombinationOnFailure) {
  mgr_->Init(kWnd);
  fake_.calls.clear();

  // A new free combination for a global entry: the old one goes first.
  EXPECT_TRUE(mgr_->SetHotKey(kWnd, 0, MOD_CONTROL | MOD_SHIFT, 'B'));
  EXPECT_EQ((std::vector<std::string>{"U0", "R0:6,66"}), fake_.calls);
  EXPECT_EQ(Combo(6, 'B'), Of(0));
  EXPECT_TRUE(fake_.Holds(kWnd, 0, {6, 'B'}));

  // The same combination again changes nothing.
  fake_.calls.clear();
  EXPECT_TRUE(mgr_->SetHotKey(kWnd, 0, 6, 'B'));
  EXPECT_TRUE(fake_.calls.empty());

  // A combination another program holds: false, the previous one is
  // registered again and the entry is not in conflict.
  fake_.others = {{MOD_ALT, 'Z'}};
  fake_.calls.clear();
  EXPECT_FALSE(mgr_->SetHotKey(kWnd, 0, MOD_ALT, 'Z'));
  EXPECT_EQ((std::vector<std::string>{"U0", "R0:1,90", "R0:6,66"}), fake_.calls);
  EXPECT_EQ(Combo(6, 'B'), Of(0));
  EXPECT_FALSE(mgr_->IsConflict(0));
  EXPECT_TRUE(fake_.Holds(kWnd, 0, {6, 'B'}));

  // The previous one was taken meanwhile as well: false, the old
  // combination kept, now in conflict.
  fake_.others.insert({6, 'B'});
  fake_.ours.clear();
  fake_.calls.clear();
  EXPECT_FALSE(mgr_->SetHotKey(kWnd, 0, MOD_ALT, 'Z'));
  EXPECT_EQ(Combo(6, 'B'), Of(0));
  EXPECT_TRUE(mgr_->IsConflict(0));

  // In conflict, the same combination is tried again: false while it is
  // held, true once it is free.
  fake_.calls.clear();
  EXPECT_FALSE(mgr_->SetHotKey(kWnd, 0, 6, 'B'));
  EXPECT_EQ((std::vector<std::string>{"R0:6,66"}), fake_.calls);
  EXPECT_TRUE(mgr_->IsConflict(0));
  fake_.others.clear();
  EXPECT_TRUE(mgr_->SetHotKey(kWnd, 0, 6, 'B'));
  EXPECT_FALSE(mgr_->IsConflict(0));
  EXPECT_TRUE(fake_.Holds(kWnd, 0, {6, 'B'}));

  // A local entry only tests its new combination.
  fake_.calls.clear();
  EXPECT_TRUE(mgr_->SetHotKey(kWnd, 4, MOD_CONTROL, VK_F2));
  EXPECT_EQ((std::vector<std::string>{"R4:2,113", "U4"}), fake_.calls);
  EXPECT_EQ(Combo(2, VK_F2), Of(4));

  // Clearing: a registered global entry lets go; a local one calls nothing.
  fake_.calls.clear();
  EXPECT_TRUE(mgr_->SetHotKey(kWnd, 0, 0, 0));
  EXPECT_TRUE(mgr_->SetHotKey(kWnd, 4, 0, 0));
  EXPECT_EQ((std::vector<std::string>{"U0"}), fake_.calls);
  EXPECT_EQ(Combo(0, 0), Of(0));
  EXPECT_EQ(Combo(0, 0), Of(4));
  EXPECT_FALSE(fake_.ours.count({kWnd, 0}));

  // A cleared entry whose new combination is taken stays cleared, with
  // nothing to register again.
  fake_.others = {{MOD_ALT, 'Z'}};
  fake_.calls.clear();
  EXPECT_FALSE(mgr_->SetHotKey(kWnd, 0, MOD_ALT, 'Z'));
  EXPECT_EQ((std::vector<std::string>{"R0:1,90"}), fake_.calls);
  EXPECT_EQ(Combo(0, 0), Of(0));
  EXPECT_FALSE(mgr_->IsConflict(0));

  // Unusable combinations are refused without a call.
  fake_.calls.clear();
  EXPECT_FALSE(mgr_->SetHotKey(kWnd, 1, MOD_CONTROL, 0));
  EXPECT_FALSE(mgr_->SetHotKey(kWnd, 1, 0x80, 'A'));
  EXPECT_FALSE(mgr_->SetHotKey(kWnd, 1, 0, 0x1FF));
  EXPECT_TRUE(fake_.calls.empty());
  EXPECT_EQ(Combo(0, 0x7A), Of(1));
}

TEST_F(HotKeyTable, RollBackPutsBackWhatChangedEvenWhenCombinationsSwappedEntries) {
  mgr_->Init(kWnd);
  const HotKeyMgr::Combinations before = mgr_->GetCombinations();
  const Combo boss = Of(HotKeyMgr::kBoss);
  const Combo shot = Of(HotKeyMgr::kPrintScreen);
  // The two system-wide keys change places (through a free combination,
  // as Apply would do them one after the other), a local key is cleared.
  ASSERT_TRUE(mgr_->SetHotKey(kWnd, HotKeyMgr::kBoss, MOD_ALT, VK_F2));
  ASSERT_TRUE(mgr_->SetHotKey(kWnd, HotKeyMgr::kPrintScreen, static_cast<int>(boss.first),
                              static_cast<int>(boss.second)));
  ASSERT_TRUE(mgr_->SetHotKey(kWnd, HotKeyMgr::kBoss, static_cast<int>(shot.first),
                              static_cast<int>(shot.second)));
  ASSERT_TRUE(mgr_->SetHotKey(kWnd, HotKeyMgr::kTool, 0, 0));
  ASSERT_TRUE(fake_.Holds(kWnd, HotKeyMgr::kBoss, shot));

  fake_.calls.clear();
  mgr_->RollBack(kWnd, before);
  for (int i = 0; i < HotKeyMgr::kCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(before.modifiers[i], mgr_->GetModifiers(i));
    EXPECT_EQ(before.virtual_key[i], mgr_->GetVirtualKey(i));
    EXPECT_FALSE(mgr_->IsConflict(i));
  }
  EXPECT_TRUE(fake_.Holds(kWnd, HotKeyMgr::kBoss, boss));
  EXPECT_TRUE(fake_.Holds(kWnd, HotKeyMgr::kPrintScreen, shot));
  // Only the three that changed were touched: both global ones let go
  // first, then each registered (the local one tested and let go).
  const std::vector<std::string> want = {
      "U0", "U3",
      "R0:" + std::to_string(boss.first) + "," + std::to_string(boss.second),
      "R3:" + std::to_string(shot.first) + "," + std::to_string(shot.second),
      "R6:" + std::to_string(before.modifiers[6]) + "," + std::to_string(before.virtual_key[6]),
      "U6"};
  EXPECT_EQ(want, fake_.calls);

  // One that another program took meanwhile is kept and marked.
  ASSERT_TRUE(mgr_->SetHotKey(kWnd, HotKeyMgr::kBoss, MOD_ALT, VK_F3));
  fake_.others.insert(boss);
  mgr_->RollBack(kWnd, before);
  EXPECT_EQ(boss, Of(HotKeyMgr::kBoss));
  EXPECT_TRUE(mgr_->IsConflict(HotKeyMgr::kBoss));
  EXPECT_FALSE(fake_.Holds(kWnd, HotKeyMgr::kBoss, boss));
}

TEST_F(HotKeyTable, RestoreDefaultsRegistersTheDefaultsAgain) {
  mgr_->Init(kWnd);
  ASSERT_TRUE(mgr_->SetHotKey(kWnd, 0, MOD_SHIFT, 'M'));
  ASSERT_TRUE(mgr_->SetHotKey(kWnd, 5, 0, 0));
  fake_.others = {{0, 0x7A}};  // F11 is someone else's now
  mgr_->RestoreDefaults(kWnd);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Combo(kTable[i].modifiers, kTable[i].virtual_key), Of(i));
    EXPECT_EQ(i == 1, mgr_->IsConflict(i));
  }
  EXPECT_EQ(2u, fake_.ours.size());
  EXPECT_TRUE(fake_.Holds(kWnd, 0, {2, 0x51}));
  EXPECT_TRUE(fake_.Holds(kWnd, 3, {3, 0x58}));
}

TEST_F(HotKeyTable, FindDuplicateIgnoresClearedEntriesAndLetsTheHighestLaterIndexDecide) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, Combo>> changes;
    int expected;
  } cases[] = {
      {"defaults", {}, -1},
      {"two cleared entries", {{1, {0, 0}}, {2, {0, 0}}}, -1},
      {"all cleared", {{0, {0, 0}}, {1, {0, 0}}, {2, {0, 0}}, {3, {0, 0}}, {4, {0, 0}}, {5, {0, 0}}, {6, {0, 0}}}, -1},
      {"one pair", {{6, {0, 0x7A}}}, 1},
      {"highest later index decides", {{2, {0, 0x7A}}, {6, {2, 0x51}}}, 0},
      {"earliest of three", {{4, {0, 0x74}}, {5, {0, 0x74}}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HotKeyMgr mgr;
    // Duplicates arise in the settings window's edits, not from Windows:
    // every registration succeeds here.
    mgr.SetRegisterFunctionsForTesting([](HWND, int, UINT, UINT) { return true; },
                                       [](HWND, int) { return true; });
    for (const auto& change : c.changes) {
      ASSERT_TRUE(mgr.SetHotKey(kWnd, change.first, static_cast<int>(change.second.first),
                                static_cast<int>(change.second.second)));
    }
    EXPECT_EQ(c.expected, mgr.FindDuplicate());
  }
}

TEST_F(HotKeyTable, MatchesGlobalKeysByCombinationAndLocalKeyDownsOnly) {
  EXPECT_EQ(std::vector<int>{0}, mgr_->MatchGlobal(2, 0x51));
  EXPECT_EQ(std::vector<int>{3}, mgr_->MatchGlobal(3, 0x58));
  EXPECT_TRUE(mgr_->MatchGlobal(2, 0x09).empty());  // local
  EXPECT_TRUE(mgr_->MatchGlobal(0, 0).empty());
  EXPECT_EQ(std::vector<int>{4}, mgr_->MatchLocal(2, VK_TAB));
  EXPECT_EQ(std::vector<int>{2}, mgr_->MatchLocal(0, VK_F5));
  EXPECT_TRUE(mgr_->MatchLocal(0, VK_TAB).empty());
  EXPECT_TRUE(mgr_->MatchLocal(2, 0x51).empty());  // global

  // Every matching entry is answered, and a cleared one matches nothing.
  mgr_->SetRegisterFunctionsForTesting([](HWND, int, UINT, UINT) { return true; },
                                       [](HWND, int) { return true; });
  ASSERT_TRUE(mgr_->SetHotKey(kWnd, 6, 0, VK_F5));
  ASSERT_TRUE(mgr_->SetHotKey(kWnd, 1, 0, 0));
  EXPECT_EQ((std::vector<int>{2, 6}), mgr_->MatchLocal(0, VK_F5));
  EXPECT_TRUE(mgr_->MatchLocal(0, 0).empty());

  MSG msg = {};
  msg.hwnd = kWnd;
  msg.wParam = VK_F5;
  struct {
    UINT message;
    LPARAM lParam;
    bool matched;
  } rows[] = {
      {WM_KEYDOWN, 0x003F0001, true},
      {WM_KEYDOWN, 0x403F0001, false},  // auto-repeat
      {WM_SYSKEYDOWN, 0x203F0001, false},
      {WM_KEYUP, static_cast<LPARAM>(0xC03F0001), false},
      {WM_CHAR, 0, false},
  };
  for (const auto& row : rows) {
    msg.message = row.message;
    msg.lParam = row.lParam;
    // No key is held by this test (the binary has the desktop's input to
    // itself), so F5 alone is what matches.
    EXPECT_EQ(row.matched, !mgr_->MatchKeyDown(msg).empty()) << row.message << " " << row.lParam;
  }
}

}  // namespace
