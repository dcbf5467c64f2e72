/*
 * Checks the JSON document class JSObject and its JSHandle: strict parsing, typed reads, writes
 * through paths, and compact output. A typical test parses text or builds a document through
 * operator[] and the setters, then compares typed reads or the exact text of jsonWrite, often
 * parsing that text again. Failure is reported by return values: a failed parse leaves a null
 * document, a refused write returns false, and a read through a missing path gives an invalid
 * handle with zero or empty results. Handles share their document and find their value by path,
 * while copying a JSObject makes a separate document.
 */
#include "JSObject.h"

#include <gtest/gtest.h>

#include "KvString.h"

#include <chrono>
#include <climits>
#include <future>
#include <memory>
#include <thread>
#include <limits>
#include <string>
#include <vector>

namespace {

// Uses EXPECT because ASSERT can't be used in a function that returns a value. After a failure the
// caller goes on with a null document, so its own checks fail as well.
JSObject Parsed(const std::string& text) {
  JSObject o;
  EXPECT_TRUE(o.jsonParse(text)) << text;
  return o;
}

TEST(JSObjectTest, RejectsMalformedText) {
  const char* const kRows[] = {
      "",          " ",           "{",          "}",           "[1,2",         "{\"a\":}",    "{'a':1}",
      "nul",       "tru",         "[1,]",       "{\"a\":1,}",  "01",           "1 2",         "\"abc",
      "\"\\x\"",   "\"\\ud800\"", "[1]x",       "\xff",        "{\"a\" 1}",    "NaN",         "Infinity",
      "-",         "1.",          ".5",         "1e",          "{\"a\":1}}",   "[\"\x01\"]",  "{\"\xc3\x28\":1}",
      "/*c*/1",    "[1 2]",       "{1:2}",      "\"\\u12g4\"", "{\"a\":[}]",   "\xEF\xBB\xBF",
      // Lone and broken surrogates, escaped or raw; overlong and out-of-range UTF-8.
      "\"\\udc00\"", "\"\\ud800\\u0041\"", "[\"\xed\xa0\x80\"]", "[\"\xc0\xaf\"]", "[\"\xf4\x90\x80\x80\"]",
      "{\"\\udfff\":1}",
      // Numbers, separators, white space and literals that JSON does not have.
      "[-01]",     "[1.e1]",      "[0x1]",      "[+1]",        "[1,,2]",       "[,1]",        "{\"a\":1 \"b\":2}",
      "[\"\t\"]",   "\x0c[1]",     "[\"a\\\"]",  "\"\\u00\"",    "[true false]", "nulll",       "[.1]",
      "{\"a\"::1}",  "[\"\\a\"]",    "\xc2\xa0[1]",
  };
  for (const char* row : kRows) {
    JSObject o;
    // The old member is there so that a parse which fails halfway, or leaves the former content in
    // place, is noticed.
    o["stale"].setInt(1);
    // A std::string made from a char pointer ends at the first NUL, so rows with an embedded NUL
    // need explicit lengths and have their own test below.
    EXPECT_FALSE(o.jsonParse(std::string(row))) << row;
    EXPECT_TRUE(o.isNull()) << row;  // a failed parse leaves an empty document
    // Looking up the member again must not create it, even though the same expression with a
    // setter would.
    EXPECT_FALSE(o["stale"].isValid()) << row;
  }
  // A null pointer with a nonzero length has to be refused before it is read.
  EXPECT_FALSE(JSObject().jsonParse(nullptr, 5));
}

TEST(JSObjectTest, TextHoldingANulFails) {
  // Wherever it stands: after a value, inside a string or a name, alone, or
  // as the terminator that a NUL-terminated buffer would add.
  const std::string kRows[] = {
      std::string("123\0", 4),         std::string("{\"a\":1}\0", 8),  std::string("{\"a\":1}\0\0", 9),
      std::string("{\"a\":1}\0x", 9),  std::string("{\"a\0\":1}", 8),  std::string("[\"x\0\"]", 6),
      std::string("\0", 1),            std::string("\0" "1", 2),         std::string("[1,\0" "2]", 6),
  };
  // Both the string overload and the pointer and length overload are tried. PrintToString keeps
  // the NULs visible in a failure message.
  for (const std::string& row : kRows) {
    JSObject o;
    o["stale"].setInt(1);
    EXPECT_FALSE(o.jsonParse(row)) << testing::PrintToString(row);
    EXPECT_FALSE(o.jsonParse(row.data(), row.size())) << testing::PrintToString(row);
    EXPECT_TRUE(o.isNull());
  }
  // The same texts without the NUL parse.
  JSObject ok;
  // The length of 3 leaves the NUL just outside the text, so a caller with a terminated buffer
  // must pass the length without the terminator.
  EXPECT_TRUE(ok.jsonParse(std::string("123\0", 4).c_str(), 3));
  EXPECT_EQ(123, ok.toInt());
}

TEST(JSObjectTest, AcceptsEveryKindOfValue) {
  struct Row {
    const char* text;
    bool (JSHandle::*is)() const;
  };
  // Minus zero counts as an integer, while an exponent makes a double even though 1.5e3 is the
  // whole number 1500. A byte-order mark is skipped before a value, but on its own it is rejected
  // in the malformed table above.
  const Row kRows[] = {
      {" {} ", &JSHandle::isObject},    {"[]", &JSHandle::isArray},
      {"null", &JSHandle::isNull},      {"true", &JSHandle::isBool},
      {"0", &JSHandle::isInt},          {"-0", &JSHandle::isInt},
      {"1.5e3", &JSHandle::isDouble},   {"\"\"", &JSHandle::isString},
      {"\xEF\xBB\xBF{\"a\":1}", &JSHandle::isObject},  // byte-order mark
      {"\r\n\t[1]\n", &JSHandle::isArray},
  };
  for (const Row& row : kRows) {
    JSObject o;
    ASSERT_TRUE(o.jsonParse(std::string(row.text))) << row.text;
    EXPECT_TRUE(o.isValid());
    // The kind tests are JSHandle members, called here on a JSObject through the member pointer.
    EXPECT_TRUE((o.*row.is)()) << row.text;
  }
}

TEST(JSObjectTest, EveryTruncationOfADocumentFails) {
  const std::string text =
      "{\"status\":200,\"data\":[{\"id\":\"g1\",\"nm\":\"\xE5\xA4\xA9\xE9\xBE\x99\",\"s\":[1,2.5,true,null]},"
      "{\"id\":\"\\u4e2d\"}],\"message\":\"\"}";
  ASSERT_TRUE(JSObject().jsonParse(text));
  for (size_t n = 0; n < text.size(); ++n) {
    JSObject o;
    EXPECT_FALSE(o.jsonParse(text.substr(0, n))) << n;
  }
}

TEST(JSObjectTest, ReadsValuesAndMistypedValuesAsDocumented) {
  JSObject o = Parsed(
      "{\"i\":42,\"neg\":-7,\"big\":3000000000,\"i64\":9223372036854775807,\"u64\":18446744073709551615,"
      "\"huge\":18446744073709551616,\"d\":1.9,\"nd\":-1.9,\"t\":true,\"f\":false,\"n\":null,\"s\":\"5\","
      "\"digits\":\"12345678901234567890\",\"bad\":\"12a\",\"minus\":\"-5\",\"arr\":[1],\"obj\":{}}");
  struct Row {
    const char* key;
    int as_int;
    unsigned as_uint;
    long long as_int64;
    unsigned long long as_uint64;
    unsigned long long as_uint64_ex;
    bool as_bool;
  };
  // An out-of-range number reads as 0 and is neither clamped nor wrapped: 3000000000 gives 0 from
  // toInt but its full value from toUInt. Doubles are cut toward zero, so 1.9 gives 1 and -1.9
  // gives -1, which is 0 as unsigned. Only toUInt64Ex reads strings, and only if they are all
  // digits: "5" gives 5, "12a" and "-5" give 0. toBool is true for true and for nonzero numbers,
  // never for the strings here.
  const Row kRows[] = {
      {"i", 42, 42, 42, 42, 42, true},
      {"neg", -7, 0, -7, 0, 0, true},
      {"big", 0, 3000000000u, 3000000000LL, 3000000000ULL, 3000000000ULL, true},
      {"i64", 0, 0, LLONG_MAX, 9223372036854775807ULL, 9223372036854775807ULL, true},
      {"u64", 0, 0, 0, ULLONG_MAX, ULLONG_MAX, true},
      {"huge", 0, 0, 0, 0, 0, true},  // beyond 64 bits: a double, out of every integer range
      {"d", 1, 1, 1, 1, 1, true},
      {"nd", -1, 0, -1, 0, 0, true},
      {"t", 1, 1, 1, 1, 1, true},
      {"f", 0, 0, 0, 0, 0, false},
      {"n", 0, 0, 0, 0, 0, false},
      {"s", 0, 0, 0, 0, 5, false},
      {"digits", 0, 0, 0, 0, 12345678901234567890ULL, false},
      {"bad", 0, 0, 0, 0, 0, false},
      {"minus", 0, 0, 0, 0, 0, false},
      {"arr", 0, 0, 0, 0, 0, false},
      {"obj", 0, 0, 0, 0, 0, false},
      {"missing", 0, 0, 0, 0, 0, false},
  };
  for (const Row& row : kRows) {
    // A missing key gives a handle too, not an error, so the missing row runs through the same
    // checks.
    JSHandle h = o[row.key];
    EXPECT_EQ(row.as_int, h.toInt()) << row.key;
    EXPECT_EQ(row.as_uint, h.toUInt()) << row.key;
    EXPECT_EQ(row.as_int64, h.toInt64()) << row.key;
    EXPECT_EQ(row.as_uint64, h.toUInt64()) << row.key;
    EXPECT_EQ(row.as_uint64_ex, h.toUInt64Ex()) << row.key;
    EXPECT_EQ(row.as_bool, h.toBool()) << row.key;
  }
  // Kinds.
  EXPECT_TRUE(o["i"].isInt() && o["i"].isUInt() && o["i"].isNumber() && !o["i"].isDouble());
  // A negative integer is no unsigned one; the value of i above answers to both.
  EXPECT_TRUE(o["neg"].isInt() && !o["neg"].isUInt());
  EXPECT_TRUE(o["u64"].isInt() && o["u64"].isUInt());
  // One more than the largest unsigned 64-bit value can't be stored as an integer, so it changes
  // kind and becomes a double.
  EXPECT_TRUE(o["huge"].isDouble() && !o["huge"].isInt());
  EXPECT_TRUE(o["d"].isDouble() && !o["d"].isInt());
  EXPECT_DOUBLE_EQ(1.9, o["d"].toDouble());
  EXPECT_TRUE(o["t"].isBool() && !o["t"].isInt());
  EXPECT_TRUE(o["n"].isNull() && o["n"].isValid());
  // Null is a stored value, so it is valid. A missing member is neither null nor valid, which lets
  // callers tell the two apart.
  EXPECT_FALSE(o["missing"].isNull());
  EXPECT_FALSE(o["missing"].isValid());
  // Texts only from strings.
  EXPECT_EQ(L"5", o["s"].toStringW());
  // Numbers are not turned into text; a caller that expects digits here gets an empty string.
  EXPECT_EQ(L"", o["i"].toStringW());
  EXPECT_EQ(L"", o["n"].toStringW());
  EXPECT_EQ("", o["missing"].toString());
  // Paths through missing or mistyped values stay harmless.
  EXPECT_FALSE(o["i"]["x"][3]["y"].isValid());
  EXPECT_EQ(0, o["s"][0].toInt());
  EXPECT_EQ(0u, o["obj"].arraySize());
  EXPECT_TRUE(o["i"].memberNames().empty());
  // A negative index and an index just past the end both read as missing.
  EXPECT_FALSE(o["arr"][-1].isValid());
  EXPECT_FALSE(o["arr"][1].isValid());
  EXPECT_EQ(1, o["arr"][0].toInt());
  // A default handle belongs to no document. Reads and lookups through it do nothing, a write has
  // nowhere to go and returns false, and it is written as null.
  JSHandle none;
  EXPECT_FALSE(none.isValid());
  EXPECT_FALSE(none["a"].isValid());
  EXPECT_FALSE(none.setInt(1));
  EXPECT_EQ("null", none.jsonWrite());
}

TEST(JSObjectTest, DecodesUnicodeEscapesAndKeepsUtf8) {
  JSObject o = Parsed(
      "{\"e\":\"\\u4e2d\\u6587\",\"pair\":\"\\ud83d\\ude00\",\"raw\":\"\xE5\xA4\xA9\xE9\xBE\x99\","
      "\"nul\":\"a\\u0000b\",\"esc\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"}");
  EXPECT_EQ(L"\u4e2d\u6587", o["e"].toStringW());
  // The two escapes d83d and de00 form one character: two units in wide text, and the four bytes
  // checked below in UTF-8, not three bytes for each half.
  EXPECT_EQ(std::wstring(L"\xD83D\xDE00"), o["pair"].toStringW());
  EXPECT_EQ("\xF0\x9F\x98\x80", o["pair"].toString());
  EXPECT_EQ(L"\u5929\u9f99", o["raw"].toStringW());
  // The explicit length is needed, since a plain literal compared as a C string would stop at the
  // NUL after a.
  EXPECT_EQ(std::string("a\0b", 3), o["nul"].toString());
  EXPECT_EQ("\"\\/\b\f\n\r\t", o["esc"].toString());
  // Written back, the control characters are escaped and the text reparses.
  JSObject back = Parsed(o.jsonWrite());
  // The parser refuses a raw NUL, so getting here shows that jsonWrite wrote it as an escape.
  EXPECT_EQ(std::string("a\0b", 3), back["nul"].toString());
  EXPECT_EQ(o["esc"].toString(), back["esc"].toString());
  EXPECT_EQ(L"\u4e2d\u6587", back["e"].toStringW());
}

TEST(JSObjectTest, NestingIsLimited) {
  const size_t depth = JSHandle::kMaxDepth;
  JSObject ok;
  // The limit is inclusive: exactly kMaxDepth nested arrays parse, and one more fails.
  EXPECT_TRUE(ok.jsonParse(std::string(depth, '[') + std::string(depth, ']')));
  JSObject deep;
  EXPECT_FALSE(deep.jsonParse(std::string(depth + 1, '[') + std::string(depth + 1, ']')));
  // Far deeper text is refused without exhausting the stack.
  EXPECT_FALSE(deep.jsonParse(std::string(200000, '[') + std::string(200000, ']')));
  // Objects are nested as well, since a depth check that only counts arrays would let these
  // through.
  std::string objs;
  for (int i = 0; i < 100000; ++i) objs += "{\"a\":";
  EXPECT_FALSE(deep.jsonParse(objs + "1" + std::string(100000, '}')));
  EXPECT_TRUE(deep.isNull());
}

TEST(JSObjectTest, BigNumbers) {
  JSObject o;
  // Beyond a double's range: refused or read as a number, never a crash.
  if (o.jsonParse(std::string("[1e400]"))) {
    EXPECT_EQ(0, o[0].toInt());
    // An infinite number has no JSON form, so if the parser accepts 1e400 it has to be written as
    // null.
    EXPECT_EQ("[null]", o.jsonWrite());
  }
  // The values are, in order: the lowest 64-bit integer, which must stay exact; one too large for
  // 64 bits, which becomes a double; one too small for a double, which becomes 0 and is no error;
  // and a whole double that fits 64 bits but not an int.
  JSObject p = Parsed("[-9223372036854775808, 123456789012345678901234567890, 1e-400, 2.5e10]");
  EXPECT_EQ(LLONG_MIN, p[0].toInt64());
  EXPECT_TRUE(p[1].isDouble());
  EXPECT_EQ(0u, p[1].toUInt64());
  EXPECT_DOUBLE_EQ(0.0, p[2].toDouble());
  EXPECT_EQ(25000000000LL, p[3].toInt64());
  EXPECT_EQ(0, p[3].toInt());
}

TEST(JSObjectTest, MemberNamesKeepOrderAndLaterDuplicatesWin) {
  JSObject o = Parsed("{\"b\":1,\"a\":2,\"b\":3,\"\\u4e2d\":4}");
  // The repeated b keeps its first place but takes the value 3. The escaped name is decoded, so it
  // is found by its UTF-8 bytes.
  EXPECT_EQ((std::vector<std::string>{"b", "a", "\xE4\xB8\xAD"}), o.memberNames());
  EXPECT_EQ(3, o["b"].toInt());
  EXPECT_EQ(4, o["\xE4\xB8\xAD"].toInt());
  EXPECT_TRUE(o.hasMember("a"));
  EXPECT_FALSE(o.hasMember("c"));
  // A large object with duplicates far apart.
  std::string big = "{";
  // Each member leaves a trailing comma, which the closing k5 member then needs.
  for (int i = 0; i < 100; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  big += "\"k5\":500}";
  JSObject b = Parsed(big);
  // There are 101 members in the text but 100 names, since the second k5 replaces the value of the
  // first and adds no entry.
  EXPECT_EQ(100u, b.memberNames().size());
  EXPECT_EQ(500, b["k5"].toInt());
  EXPECT_EQ("k5", b.memberNames()[5]);
}

// Many duplicate member names, as a misbehaving server might send: the
// parse must stay linear. It runs on a thread of its own, watched with a
// bound far above a linear parse (well under a second) and far below what
// comparing every name with every other takes; a parse still running when
// the bound passes is left to the end of the process.
TEST(JSObjectTest, ManyDuplicateNamesParseInLinearTime) {
  constexpr int kKeys = 100000;
  // Padding to six digits gives the names equal length, so comparing lengths can't tell them apart
  // cheaply. It holds for numbers up to 999999; a longer one would make the pad count wrap around.
  auto name = [](int i) {
    std::string n = std::to_string(i);
    return "k" + std::string(6 - n.size(), '0') + n;
  };
  struct Row {
    const char* what;
    int distinct;    // names k000000, k000001, ... in this order
    int rounds;      // how often the run of names is repeated
    int tail_dups;   // then this many more members named k000000
    int first_value;  // what k000000 reads (members count up from 0)
    int last_value;   // what the last name reads
  };
  // Values count up over the whole text. In the first row the names run twice over 0 to 199999, so
  // k000000 ends with 100000 and the last name with 199999. In the second, one extra member gives
  // k000000 the value 100000, while k099999 keeps 99999. In the third, the first and the last name
  // are the same one.
  const Row kRows[] = {
      {"every name twice", kKeys, 2, 0, kKeys, 2 * kKeys - 1},
      {"distinct names, then one duplicate", kKeys, 1, 1, kKeys, kKeys - 1},
      {"one name over and over", 1, 1, kKeys, kKeys, kKeys},
  };
  for (const Row& row : kRows) {
    struct Job {
      std::string text;
      JSObject doc;
      bool ok = false;
    };
    // The test and the thread share ownership, because after a timeout the detached thread goes on
    // using the text and the document when this iteration is over.
    auto job = std::make_shared<Job>();
    job->text = "{";
    int value = 0;
    for (int r = 0; r < row.rounds; ++r) {
      for (int i = 0; i < row.distinct; ++i) job->text += "\"" + name(i) + "\":" + std::to_string(value++) + ",";
    }
    for (int i = 0; i < row.tail_dups; ++i) job->text += "\"" + name(0) + "\":" + std::to_string(value++) + ",";
    // Overwrites the last comma with the closing brace.
    job->text.back() = '}';
    std::promise<void> done;
    // The future has to be taken before the promise is moved into the thread.
    std::future<void> finished = done.get_future();
    // The lambda is mutable because set_value changes the promise it captured.
    std::thread([job, done = std::move(done)]() mutable {
      job->ok = job->doc.jsonParse(job->text);
      done.set_value();
    }).detach();
    if (finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << row.what << ": still parsing after 10 s";
      // After a timeout the worker may still be writing ok and doc, so they must not be read; the
      // test goes on to the next row.
      continue;
    }
    // Waiting for the future orders these reads after the worker's writes, so no lock is needed.
    ASSERT_TRUE(job->ok) << row.what;
    const JSObject& doc = job->doc;
    // One member per name, at the place of its first, with its last value.
    std::vector<std::string> names = doc.memberNames();
    // ASSERT guards the front and back calls below, which need a list that isn't empty.
    ASSERT_EQ(static_cast<size_t>(row.distinct), names.size()) << row.what;
    EXPECT_EQ(name(0), names.front()) << row.what;
    EXPECT_EQ(name(row.distinct - 1), names.back()) << row.what;
    EXPECT_EQ(row.first_value, doc[name(0)].toInt()) << row.what;
    EXPECT_EQ(row.last_value, doc[names.back()].toInt()) << row.what;
  }
}

TEST(JSObjectTest, WritesTheIpcFrameCompactly) {
  JSObject msg;
  EXPECT_TRUE(msg["message_id"].setInt(0x4000b));
  EXPECT_TRUE(msg["content"].setStringW(L"{\"dwPid\":1234}"));
  // 0x4000b is 262155 in decimal. The content is JSON kept as a string, so its quotes are escaped
  // and a reader has to parse twice, as the lines below do.
  EXPECT_EQ("{\"message_id\":262155,\"content\":\"{\\\"dwPid\\\":1234}\"}", msg.jsonWrite());
  JSObject read = Parsed(msg.jsonWrite());
  EXPECT_EQ(262155, read["message_id"].toInt());
  JSObject content = Parsed(read["content"].toString());
  EXPECT_EQ(1234, content["dwPid"].toInt());
}

TEST(JSObjectTest, EscapesQuotesBackslashesAndChineseInStrings) {
  JSObject item;
  item["id"].setStringW(L"m1");
  item["key"].setStringW(L"k\\ey");
  item["nick"].setStringW(L"\u5c0f\"\u660e\"\n");
  std::string text = item.jsonWrite();
  EXPECT_EQ("{\"id\":\"m1\",\"key\":\"k\\\\ey\",\"nick\":\"\xE5\xB0\x8F\\\"\xE6\x98\x8E\\\"\\n\"}", text);
  EXPECT_EQ(L"\u5c0f\"\u660e\"\n", Parsed(text)["nick"].toStringW());
  // The wide output must be the same text converted from UTF-8, with no escaping rules of its own.
  EXPECT_EQ(KVBASE::a2w(text, KVBASE::kCodePageUtf8), item.jsonWriteW());
}

TEST(JSObjectTest, BuildsListsByIndexInOrder) {
  JSObject list;
  for (int i = 0; i < 3; ++i) {
    // The element doesn't exist yet when the handle is made; the first setter below creates it,
    // along with the data array. Since i equals the current size, the list grows without gaps.
    JSHandle e = list["data"][i];
    EXPECT_TRUE(e["g"].setStringW(L"g" + std::to_wstring(i)));
    EXPECT_TRUE(e["f"].setInt(i));
    // The value needs more than 32 bits, so setUInt has to take and keep a 64-bit number.
    EXPECT_TRUE(e["t"].setUInt(1700000000000ULL + i));
  }
  EXPECT_TRUE(list["status"].setInt(200));
  EXPECT_TRUE(list["message"].setString(""));
  EXPECT_EQ(
      "{\"data\":[{\"g\":\"g0\",\"f\":0,\"t\":1700000000000},{\"g\":\"g1\",\"f\":1,\"t\":1700000000001},"
      "{\"g\":\"g2\",\"f\":2,\"t\":1700000000002}],\"status\":200,\"message\":\"\"}",
      list.jsonWrite());
  EXPECT_EQ(3u, list["data"].arraySize());
  // An empty document writes the empty value, which reads back as null.
  JSObject empty;
  EXPECT_EQ("null", empty.jsonWrite());
  EXPECT_TRUE(Parsed(empty.jsonWrite()).isNull());
  // Other value kinds.
  JSObject kinds;
  kinds["b"].setBool(false);
  kinds["d"].setDouble(2.5);
  // A whole double is written as 3.0, since a plain 3 would come back as an integer.
  kinds["whole"].setDouble(3);
  // JSON has no form for NaN or infinity. Both are written as null so that the output still
  // parses.
  kinds["nan"].setDouble(std::numeric_limits<double>::quiet_NaN());
  kinds["n"].setNull();
  kinds["inf"].setDouble(std::numeric_limits<double>::infinity());
  kinds["a"].setEmptyArray();
  kinds["o"].setEmptyObject();
  kinds["neg"].setInt(-5);
  EXPECT_EQ("{\"b\":false,\"d\":2.5,\"whole\":3.0,\"nan\":null,\"n\":null,\"inf\":null,\"a\":[],\"o\":{},\"neg\":-5}",
            kinds.jsonWrite());
  EXPECT_TRUE(Parsed(kinds.jsonWrite())["whole"].isDouble());
}

TEST(JSObjectTest, RefusedWritesChangeNothing) {
  JSObject o = Parsed("{\"s\":\"text\",\"a\":[1]}");
  const std::string before = o.jsonWrite();
  // A string can't take members or elements, and an array can't take a named member. The write
  // fails instead of replacing the value with a container of the needed kind.
  EXPECT_FALSE(o["s"]["x"].setInt(1));
  EXPECT_FALSE(o["s"][0].setInt(1));
  EXPECT_FALSE(o["a"]["x"].setInt(1));
  // The array has one element, so this index lies beyond the permitted gap; without a limit, one
  // bad index could fill memory with nulls.
  EXPECT_FALSE(o["a"][JSHandle::kMaxIndexGap + 5].setInt(1));
  EXPECT_FALSE(o["s"].append().isValid());
  EXPECT_FALSE(o["new"]["s"]["x"][0].isValid());
  JSHandle deep = o;
  // Runs kMaxDepth + 1 times, so the path is deeper than the limit. Making such a handle is
  // allowed; it is the write that is refused.
  for (size_t i = 0; i <= JSHandle::kMaxDepth; ++i) deep = deep["d"];
  EXPECT_FALSE(deep.setInt(1));
  // One comparison covers all the attempts above, including any half-built new or d member left by
  // a failed write or a mere lookup.
  EXPECT_EQ(before, o.jsonWrite());
  // A gap within the limit fills with nulls.
  EXPECT_TRUE(o["a"][3].setInt(4));
  // Writing index 3 of a one-element array fills indexes 1 and 2 with null.
  EXPECT_EQ("[1,null,null,4]", o["a"].jsonWrite());
}

TEST(JSObjectTest, InvalidUtf8IsWrittenAsReplacementCharacters) {
  JSObject o;
  // Byte c3 opens a two-byte character, but 28 can't continue it. So c3 alone becomes U+FFFD and
  // 28 stays as the bracket, and the final ff is replaced as well. The same happens in the member
  // name.
  EXPECT_TRUE(o["bad\xff"].setString(std::string("a\xc3\x28z\xff", 5)));
  std::string text = o.jsonWrite();
  JSObject back = Parsed(text);  // always valid JSON
  EXPECT_EQ(L"a\xFFFD(z\xFFFD", back["bad\xEF\xBF\xBD"].toStringW());
  // A lone surrogate from wide text, too.
  EXPECT_TRUE(o["w"].setStringW(std::wstring(L"x\xD800y")));
  // Half of a surrogate pair has no valid UTF-8 form, so it is replaced by one U+FFFD and its
  // neighbours stay.
  EXPECT_EQ(L"x\xFFFDy", Parsed(o.jsonWrite())["w"].toStringW());
}

TEST(JSObjectTest, HandlesFollowTheirPathThroughWrites) {
  JSObject o;
  // The handle remembers the path list, 0, name while none of it exists. The later write through
  // it creates all three levels.
  JSHandle first = o["list"][0]["name"];
  EXPECT_FALSE(first.isValid());
  EXPECT_TRUE(first.setStringW(L"one"));
  JSHandle list = o["list"];
  // Many writes move blocks around; old handles still find their values.
  for (int i = 1; i < 200; ++i) EXPECT_TRUE(list[i]["name"].setStringW(std::to_wstring(i)));
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(o["k" + std::to_string(i)].setInt(i));
  // This handle was made before some 250 writes to the document, so one that kept a pointer to its
  // value could now point at moved memory.
  EXPECT_EQ(L"one", first.toStringW());
  EXPECT_EQ(200u, list.arraySize());
  EXPECT_EQ(L"199", list[199]["name"].toStringW());
  // A handle rebinds on assignment and never writes through it.
  JSHandle h = o["k1"];
  // Assignment makes h refer to k2. To copy a value into k1, setValue is the call to use.
  h = o["k2"];
  EXPECT_EQ(1, o["k1"].toInt());
  EXPECT_EQ(2, h.toInt());
  // A handle outlives its object and keeps the document alive.
  JSHandle kept;
  {
    JSObject scoped = Parsed("{\"v\":7}");
    // The document is shared with kept, so it lives on when scoped is destroyed at the end of the
    // block.
    kept = scoped["v"];
  }
  EXPECT_EQ(7, kept.toInt());
  // A reparse replaces what handles see.
  JSHandle v = o["k3"];
  EXPECT_TRUE(o.jsonParse(std::string("{\"k3\":33}")));
  // The handle looks up k3 again in the new content and finds 33, where it would have read 3
  // before.
  EXPECT_EQ(33, v.toInt());
  // The new text has no list member, so the old path now leads nowhere and the handle turns
  // invalid.
  EXPECT_FALSE(first.isValid());
}

TEST(JSObjectTest, CopiesAppendsAndRemoves) {
  JSObject src = Parsed("{\"g\":{\"id\":\"a\",\"servers\":[{\"sid\":\"s1\"},{\"sid\":\"s2\"}]}}");
  JSObject copy = src;  // deep
  // Changing the copy must leave the source alone, unlike a handle, which would write into the
  // shared document.
  EXPECT_TRUE(copy["g"]["id"].setStringW(L"b"));
  EXPECT_EQ(L"a", src["g"]["id"].toStringW());
  JSObject assigned;
  // Assigning one JSObject to another copies the content, whereas assigning handles only rebinds
  // them.
  assigned = src;
  EXPECT_EQ(src.jsonWrite(), assigned.jsonWrite());

  // setValue across documents and within one (into a sibling and into an ancestor).
  JSObject dst;
  EXPECT_TRUE(dst["x"].setValue(src["g"]["servers"]));
  EXPECT_EQ("[{\"sid\":\"s1\"},{\"sid\":\"s2\"}]", dst["x"].jsonWrite());
  // Source and target are in the same document, so adding the copy member may move the very value
  // being read.
  EXPECT_TRUE(src["copy"].setValue(src["g"]));
  EXPECT_EQ(src["g"].jsonWrite(), src["copy"].jsonWrite());
  // The source lies inside the value it replaces, so it must be copied out before g is
  // overwritten, or it would be destroyed halfway.
  EXPECT_TRUE(src["g"].setValue(src["g"]["servers"][1]));
  EXPECT_EQ("{\"sid\":\"s2\"}", src["g"].jsonWrite());
  // A missing source is no error: it is stored as null, and the member then exists.
  EXPECT_TRUE(dst["missing"].setValue(src["nothing"]));
  EXPECT_TRUE(dst["missing"].isNull());

  JSObject arr;
  // Appending to a missing member creates the array, adds a null element and returns a handle to
  // it, which the caller then fills.
  JSHandle e = arr["items"].append();
  EXPECT_TRUE(e.isNull());
  EXPECT_TRUE(e.setInt(1));
  EXPECT_TRUE(arr["items"].append().setInt(2));
  EXPECT_EQ("{\"items\":[1,2]}", arr.jsonWrite());

  JSObject rm = Parsed("{\"a\":1,\"b\":2,\"c\":3}");
  EXPECT_TRUE(rm.removeMember("b"));
  // The second removal finds nothing and returns false, so the result tells whether a member was
  // there.
  EXPECT_FALSE(rm.removeMember("b"));
  EXPECT_EQ("{\"a\":1,\"c\":3}", rm.jsonWrite());
  // Lookup by name still has to work for a member that came after the removed one.
  EXPECT_EQ(3, rm["c"].toInt());
  rm.clear();
  EXPECT_TRUE(rm.isNull());
}

TEST(JSObjectTest, WideTextParsesAndRoundTrips) {
  JSObject o;
  // Wide text is converted on the way in; ASSERT stops the test here, as the reads below would
  // only repeat the failure.
  ASSERT_TRUE(o.jsonParse(std::wstring(L"{\"nm\":\"\u5929\u9f99\u516b\u90e8\",\"lds\":1}")));
  EXPECT_EQ(L"\u5929\u9f99\u516b\u90e8", o["nm"].toStringW());
  EXPECT_EQ(L"{\"nm\":\"\u5929\u9f99\u516b\u90e8\",\"lds\":1}", o.jsonWriteW());
  // A catalogue-shaped document survives write and reparse unchanged.
  std::string cat = "{\"status\":200,\"data\":[";
  for (int i = 0; i < 50; ++i) {
    if (i) cat += ",";
    // The scores end in .5, which a double holds exactly, so they are written back with the same
    // digits.
    cat += "{\"id\":\"g" + std::to_string(i) + "\",\"nm\":\"\xE6\xB8\xB8\xE6\x88\x8F" + std::to_string(i) +
           "\",\"info\":{\"score\":" + std::to_string(i) + ".5},\"servers\":[{\"sid\":\"s1\",\"online\":true}]}";
  }
  cat += "]}";
  JSObject a = Parsed(cat);
  // The texts can only match byte for byte because the input has no white space, its names are in
  // order without duplicates, and its Chinese is raw UTF-8, just as jsonWrite produces it.
  EXPECT_EQ(cat, a.jsonWrite());
}

}  // namespace
