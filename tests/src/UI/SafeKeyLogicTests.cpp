// The password box's key logic without windows: which keystrokes reach the
// window, what the store holds afterwards, and that a substitute goes out
// exactly when a character was stored.
#include <string>
#include <vector>

#include "SafeKeyLogic.h"
#include "gtest/gtest.h"

namespace {

SafeKeyStroke Down(UINT vk, int ch = 0, UINT scan = 0x1E) {
  SafeKeyStroke k;
  k.vk = vk;
  k.ch = ch;
  k.scan = scan;
  return k;
}

SafeKeyStroke Up(UINT vk, int ch = 0, UINT scan = 0x1E) {
  SafeKeyStroke k = Down(vk, ch, scan);
  k.up = true;
  return k;
}

struct Step {
  SafeKeyStroke key;
  bool swallow;
  bool substitute;
};

struct KeyCase {
  const char* name;
  const char* before;  // typed first, caret at the end
  unsigned sel_from, sel_to;
  std::vector<Step> steps;
  const wchar_t* after;
  unsigned caret;
};

// Types text into the store the way the hook does.
void Type(SafeKeyLogic& logic, const char* text, unsigned maxLen = 1024) {
  for (const char* p = text; *p; ++p) {
    SafeKeyVerdict v = logic.OnKey(Down('A', *p), maxLen);
    ASSERT_TRUE(v.swallow && v.substitute) << *p;
  }
}

TEST(SafeKeyLogicTest, KeystrokesTable) {
  SafeKeyStroke sub = Down(safekey::kSubstituteVk, '*', safekey::kSubstituteScan);
  SafeKeyStroke decoy = Down('C', 'c', safekey::kDecoyScan);
  SafeKeyStroke away = Down('Q', 'q');
  away.front = false;
  const KeyCase cases[] = {
      {"three letters", "", 0, 0,
       {{Down('A', 'a'), true, true}, {Up('A', 'a'), true, false}, {Down('B', 'B'), true, true},
        {Down('3', '3'), true, true}},
       L"aB3", 3},
      {"the guard's own keys pass and store nothing", "ab", 2, 2,
       {{sub, false, false}, {decoy, false, false}, {Up('C', 'c', safekey::kDecoyScan), false, false}},
       L"ab", 2},
      {"space, tab, control combos and function keys are swallowed, unstored", "ab", 2, 2,
       {{Down(VK_SPACE, ' '), true, false}, {Down(VK_TAB, '\t'), true, false},
        {Down('V', 0x16), true, false}, {Down(VK_F5), true, false}, {Down(VK_CONTROL), true, false},
        {Down(VK_HOME), true, false}, {Up(VK_SPACE, ' '), false, false}},
       L"ab", 2},
      {"enter and the arrows pass", "ab", 2, 2,
       {{Down(VK_RETURN, '\r'), false, false}, {Down(VK_LEFT), false, false},
        {Down(VK_RIGHT), false, false}},
       L"ab", 2},
      {"a key typed while another window is in front is not stored", "ab", 2, 2,
       {{away, true, false}}, L"ab", 2},
      {"backspace at the end", "abc", 3, 3, {{Down(VK_BACK, 8), false, false}}, L"ab", 2},
      {"backspace at the start changes nothing", "abc", 0, 0, {{Down(VK_BACK, 8), false, false}},
       L"abc", 0},
      {"backspace with everything selected empties", "abc", 0, 3,
       {{Down(VK_BACK, 8), false, false}}, L"", 0},
      {"backspace removes a part selection as the edit does", "abcde", 1, 3,
       {{Down(VK_BACK, 8), false, false}}, L"ade", 1},
      {"delete at the caret", "abc", 1, 1, {{Down(VK_DELETE), false, false}}, L"ac", 1},
      {"delete at the end changes nothing", "abc", 3, 3, {{Down(VK_DELETE), false, false}}, L"abc",
       3},
      {"delete with everything selected empties", "abc", 3, 0, {{Down(VK_DELETE), false, false}},
       L"", 0},
      {"a character replaces the selection", "abcd", 1, 3, {{Down('X', 'X'), true, true}}, L"aXd",
       2},
      {"a character goes in at the caret", "abcd", 2, 2, {{Down('Z', 'z'), true, true}}, L"abzcd",
       3},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    SafeKeyLogic logic;
    ASSERT_NO_FATAL_FAILURE(Type(logic, c.before));
    logic.SetSelection(c.sel_from, c.sel_to);
    for (const Step& s : c.steps) {
      SafeKeyVerdict v = logic.OnKey(s.key, 1024);
      EXPECT_EQ(s.swallow, v.swallow) << "vk " << s.key.vk;
      EXPECT_EQ(s.substitute, v.substitute) << "vk " << s.key.vk;
    }
    EXPECT_EQ(c.after, logic.GetText());
    EXPECT_EQ(c.caret, logic.Caret());
    EXPECT_EQ(c.caret, logic.SelEnd());
  }
}

// A full store (its own 1,024 or the edit's limit) takes nothing more and
// sends no substitute, so the box never shows more than it holds; room made
// by a deletion takes characters again.
TEST(SafeKeyLogicTest, FullStoreSendsNoSubstitute) {
  struct Limit {
    unsigned edit_limit;
    unsigned holds;
  } limits[] = {{4, 4}, {1024, 1024}, {5000, 1024}};
  for (const Limit& l : limits) {
    SCOPED_TRACE(l.edit_limit);
    SafeKeyLogic logic;
    unsigned sent = 0;
    for (unsigned i = 0; i < l.holds + 3; ++i) {
      SafeKeyVerdict v = logic.OnKey(Down('K', 'k'), l.edit_limit);
      EXPECT_TRUE(v.swallow);
      sent += v.substitute ? 1 : 0;
    }
    EXPECT_EQ(l.holds, sent);
    EXPECT_EQ(l.holds, logic.Length());
    // A selected character of a full store is replaced one for one, as
    // the edit replaces its selection at its limit.
    logic.SetSelection(0, 1);
    EXPECT_TRUE(logic.OnKey(Down('N', 'n'), l.edit_limit).substitute);
    EXPECT_EQ(l.holds, logic.Length());
    EXPECT_EQ(L'n', logic.GetText().front());
    logic.SetSelection(l.holds, l.holds);
    logic.OnKey(Down(VK_BACK, 8), l.edit_limit);
    EXPECT_TRUE(logic.OnKey(Down('M', 'm'), l.edit_limit).substitute);
    EXPECT_EQ(l.holds, logic.Length());
    EXPECT_EQ(L'm', logic.GetText().back());
  }
}

// Characters whose substitutes never reached the box (it lost the focus
// first) leave the store: they are the last ones typed, before the caret.
TEST(SafeKeyLogicTest, UnshownCharactersLeaveTheStore) {
  struct Case {
    unsigned caret;
    unsigned shown;
    const wchar_t* after;
  } cases[] = {{6, 4, L"abcd"}, {3, 4, L"adef"}, {6, 6, L"abcdef"}, {6, 9, L"abcdef"},
               {1, 0, L""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caret);
    SafeKeyLogic logic;
    ASSERT_NO_FATAL_FAILURE(Type(logic, "abcdef"));
    logic.SetSelection(c.caret, c.caret);
    logic.DropUnshown(c.shown);
    EXPECT_EQ(c.after, logic.GetText());
  }
}

TEST(SafeKeyLogicTest, StoreKeepsNoPlainTextAndClears) {
  SafeKeyLogic logic;
  ASSERT_NO_FATAL_FAILURE(Type(logic, "secret7"));
  const std::string kept(logic.MaskedBytes(), logic.Length());
  EXPECT_EQ(std::string::npos, kept.find("secret"));
  for (char ch : kept) EXPECT_EQ(std::string::npos, std::string("secret7").find(ch)) << ch;
  EXPECT_EQ(L"secret7", logic.GetText());
  // A selection outside the store is ignored.
  logic.SetSelection(2, 40);
  EXPECT_EQ(7u, logic.Caret());
  logic.ResetCaret();
  EXPECT_EQ(0u, logic.Caret());
  EXPECT_EQ(L"secret7", logic.GetText());
  logic.Clear();
  EXPECT_EQ(L"", logic.GetText());
  EXPECT_EQ(0u, logic.Length());
  EXPECT_EQ(0u, logic.Caret());
}

}  // namespace
