/*
 * Ties the XML_ constants to their exact texts, then reads the hall's own source files to see
 * that, a few listed exceptions aside, they don't spell such a text as a literal. One table serves
 * both checks, first as names and values to compare, then as the list of literals to search for,
 * so a constant without a row is missed by both. Two constants are also compared at compile time,
 * and one is copied during dynamic initialisation to show that it is ready before main.
 */
#include "KvXmlKeys.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TempDataRoot.h"
#include "TestFiles.h"
#include "TestText.h"
#include "gtest/gtest.h"

namespace {

// A comparison the compiler can run inside static_assert, which wcscmp can't. The loop stops at
// the first difference or at the end of a; comparing the characters there also catches a text that
// is only the start of the other, as ID and IDS would end on zero against S.
constexpr bool SameText(const wchar_t* a, const wchar_t* b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// The keys are compile-time constants, so a payload built during start-up
// (before any dynamic initialisation) already carries the full names.
static_assert(SameText(XML_FIRST_OPENLOGIN, L"FIRST_OPENLOGIN"), "only the first underscore goes");
static_assert(SameText(XML_GAMEID, L"GAMEID"), "XML_GAMEID holds GAMEID");

// Read during dynamic initialisation, before main.
const std::wstring g_early_key = XML_FIRST_OPENLOGIN;

// The expected text is a literal of its own beside the constant's value, so a wrong value can't
// confirm itself. The constant's name is kept as text for the check of the prefix rule.
struct KeyRow {
  const wchar_t* constant_name;
  const wchar_t* value;
  const wchar_t* expected;
};

const KeyRow kKeys[] = {
      {L"XML_ALIAS", XML_ALIAS, L"ALIAS"},
      {L"XML_BCREATENEW", XML_BCREATENEW, L"BCREATENEW"},
      {L"XML_BDIRECTFLYTCK", XML_BDIRECTFLYTCK, L"BDIRECTFLYTCK"},
      {L"XML_BMUTE", XML_BMUTE, L"BMUTE"},
      {L"XML_BNEEDREFRESH", XML_BNEEDREFRESH, L"BNEEDREFRESH"},
      {L"XML_BRESTORE", XML_BRESTORE, L"BRESTORE"},
      {L"XML_BSHOW", XML_BSHOW, L"BSHOW"},
      {L"XML_BSHOWSCROLL", XML_BSHOWSCROLL, L"BSHOWSCROLL"},
      {L"XML_BSILENT", XML_BSILENT, L"BSILENT"},
      {L"XML_BSUBTAB", XML_BSUBTAB, L"BSUBTAB"},
      {L"XML_COMMAND", XML_COMMAND, L"COMMAND"},
      {L"XML_CONTENT", XML_CONTENT, L"CONTENT"},
      {L"XML_CONTEXT", XML_CONTEXT, L"CONTEXT"},
      {L"XML_COOKIE", XML_COOKIE, L"COOKIE"},
      {L"XML_DMCODE", XML_DMCODE, L"DMCODE"},
      {L"XML_ENABLE", XML_ENABLE, L"ENABLE"},
      {L"XML_EXTRA", XML_EXTRA, L"EXTRA"},
      {L"XML_FIRST_OPENLOGIN", XML_FIRST_OPENLOGIN, L"FIRST_OPENLOGIN"},
      {L"XML_FROM", XML_FROM, L"FROM"},
      {L"XML_FUNNAME", XML_FUNNAME, L"FUNNAME"},
      {L"XML_GAMEID", XML_GAMEID, L"GAMEID"},
      {L"XML_HEIGHT", XML_HEIGHT, L"HEIGHT"},
      {L"XML_HOTKEY", XML_HOTKEY, L"HOTKEY"},
      {L"XML_HWND", XML_HWND, L"HWND"},
      {L"XML_ICON", XML_ICON, L"ICON"},
      {L"XML_ID", XML_ID, L"ID"},
      {L"XML_ISGAME", XML_ISGAME, L"ISGAME"},
      {L"XML_ISLOGINED", XML_ISLOGINED, L"ISLOGINED"},
      {L"XML_ISUSECOOKIE", XML_ISUSECOOKIE, L"ISUSECOOKIE"},
      {L"XML_ITEM", XML_ITEM, L"ITEM"},
      {L"XML_ITEMSIZE", XML_ITEMSIZE, L"ITEMSIZE"},
      {L"XML_ITEMSKIN", XML_ITEMSKIN, L"ITEMSKIN"},
      {L"XML_JSFUN", XML_JSFUN, L"JSFUN"},
      {L"XML_JSON", XML_JSON, L"JSON"},
      {L"XML_MODIFIER", XML_MODIFIER, L"MODIFIER"},
      {L"XML_MPASSPORT", XML_MPASSPORT, L"MPASSPORT"},
      {L"XML_MSGCOUNT", XML_MSGCOUNT, L"MSGCOUNT"},
      {L"XML_NICKNAME", XML_NICKNAME, L"NICKNAME"},
      {L"XML_NUM", XML_NUM, L"NUM"},
      {L"XML_OEMID", XML_OEMID, L"OEMID"},
      {L"XML_PARAMTYPE", XML_PARAMTYPE, L"PARAMTYPE"},
      {L"XML_PASSPORT", XML_PASSPORT, L"PASSPORT"},
      {L"XML_RECT", XML_RECT, L"RECT"},
      {L"XML_REF", XML_REF, L"REF"},
      {L"XML_REFDESC", XML_REFDESC, L"REFDESC"},
      {L"XML_RSO", XML_RSO, L"RSO"},
      {L"XML_RSODESC", XML_RSODESC, L"RSODESC"},
      {L"XML_SERVERID", XML_SERVERID, L"SERVERID"},
      {L"XML_SERVICE", XML_SERVICE, L"SERVICE"},
      {L"XML_SESSIONID", XML_SESSIONID, L"SESSIONID"},
      {L"XML_SPEED", XML_SPEED, L"SPEED"},
      {L"XML_STYLE", XML_STYLE, L"STYLE"},
      {L"XML_SUBTAG", XML_SUBTAG, L"SUBTAG"},
      {L"XML_TAGS", XML_TAGS, L"TAGS"},
      {L"XML_TICK", XML_TICK, L"TICK"},
      {L"XML_TIME", XML_TIME, L"TIME"},
      {L"XML_TITLE", XML_TITLE, L"TITLE"},
      {L"XML_TYPE", XML_TYPE, L"TYPE"},
      {L"XML_TZIMID", XML_TZIMID, L"TZIMID"},
      {L"XML_TZUID", XML_TZUID, L"TZUID"},
      {L"XML_UID", XML_UID, L"UID"},
      {L"XML_UPDATAINFOID", XML_UPDATAINFOID, L"UPDATAINFOID"},
      {L"XML_URL", XML_URL, L"URL"},
      {L"XML_URLPARAM", XML_URLPARAM, L"URLPARAM"},
      {L"XML_URLTICKETTAG", XML_URLTICKETTAG, L"URLTICKETTAG"},
      {L"XML_VIRTUALKEY", XML_VIRTUALKEY, L"VIRTUALKEY"},
      {L"XML_WEBOPENTYPE", XML_WEBOPENTYPE, L"WEBOPENTYPE"},
      {L"XML_WIDTH", XML_WIDTH, L"WIDTH"},
      {L"XML_XML", XML_XML, L"XML"},
};

TEST(KvXmlKeysTest, FirstOpenLoginKeepsItsSecondUnderscore) {
  EXPECT_STREQ(L"FIRST_OPENLOGIN", XML_FIRST_OPENLOGIN);
  EXPECT_EQ(L"FIRST_OPENLOGIN", g_early_key);
}

TEST(KvXmlKeysTest, EveryKeyIsTheTextAfterTheFirstUnderscoreOfItsName) {
  std::set<std::wstring> values;
  for (const auto& row : kKeys) {
    std::wstring name = row.constant_name;
    // Must come before the other checks: the set below builds a std::wstring from this pointer,
    // which must not be null.
    ASSERT_NE(nullptr, row.value) << name;
    EXPECT_STREQ(row.expected, row.value) << name;
    // The first underscore is at index 3, so the key starts at 4. A search from the end would cut
    // XML_FIRST_OPENLOGIN down to OPENLOGIN.
    EXPECT_EQ(name.substr(name.find(L'_') + 1), row.value) << name;
    values.insert(row.value);
  }
  // The set drops repeats, so it holds fewer texts than there are rows as soon as two rows have
  // the same value.
  EXPECT_EQ(sizeof(kKeys) / sizeof(kKeys[0]), values.size()) << "two constants share a key";
}

// The hall's sources under a folder, recursively (headers and units).
void CollectSources(const std::wstring& folder, std::vector<std::wstring>& out) {
  // The folder must end in a backslash, because names are joined to it directly; the recursive
  // call adds one for the same reason.
  for (const std::wstring& name : kvtest::FindNames(folder + L"*", kvtest::Entries::kFolders)) {
    CollectSources(folder + name + L"\\", out);
  }
  for (const wchar_t* pattern : {L"*.cpp", L"*.h"}) {
    for (const std::wstring& name : kvtest::FindNames(folder + pattern, kvtest::Entries::kFiles)) {
      out.push_back(folder + name);
    }
  }
}

// A key written as a literal could drift from the one its reader uses, so
// the hall names every payload key by its constant.
TEST(KvXmlKeysTest, TheHallsSourcesNameEveryKeyByItsConstant) {
  // The configuration table's own element and attribute names, which only
  // look like keys.
  const std::set<std::pair<std::wstring, std::wstring>> not_keys = {
      {L"KvCfgMgr.cpp", L"URL"}, {L"KvCfgMgr.cpp", L"ID"}, {L"KvCfgMgr.cpp", L"CONTENT"},
      // The voice client's reply lines, a peer's protocol.
      {L"TzDataProcessor.cpp", L"UID"},
      // The server lists' attribute, the catalogue service's format.
      {L"GameListMgr.cpp", L"ID"}};
  std::vector<std::wstring> files;
  CollectSources(std::wstring(KV_HALL_SOURCE_DIR) + L"\\", files);
  // Guards against a wrong or empty folder: with no files the loop below would check nothing and
  // still pass.
  ASSERT_LT(100u, files.size());
  for (const std::wstring& file : files) {
    // The exceptions go by bare file name, whatever folder the file is in.
    const std::wstring name = file.substr(file.find_last_of(L"\\") + 1);
    const std::string text = kvtest::ReadFileBytes(file);
    for (const KeyRow& row : kKeys) {
      // An exception covers one key in one file; the other keys are still searched for there.
      if (not_keys.count({name, row.expected})) continue;
      // Builds the wide literal as it stands in source, quotes included, so that L"ID" isn't found
      // within L"IDS". The keys are plain ASCII, so narrowing each character loses nothing. The
      // search runs over the raw file text, so a literal inside a comment counts too.
      std::string literal = "L\"";
      for (const wchar_t* c = row.expected; *c; ++c) literal += static_cast<char>(*c);
      literal += "\"";
      EXPECT_FALSE(kvtest::Contains(text, literal)) << kvtest::Utf8(name) << ": " << literal;
    }
  }
}

}  // namespace
