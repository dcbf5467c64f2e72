// The side-bar configuration read from its reply: the records and their
// process-wide run ids, the lookups over them, the refused replies, and the
// picture URLs that are never fetched.
#include <string>
#include <vector>

#include "RightBarDataTestUtil.h"

namespace rightbartest {
namespace {

// A configuration read from body, without the picture cache (no URLs).
struct Parsed {
  // The body of the constructor runs after the member initialisers, so the result of ParseConfig()
  // is not overwritten by the false below. The configuration is kept even when refused, which lets
  // a test look at what it then holds.
  explicit Parsed(const std::string& body) { accepted = config.ParseConfig(body); }
  RBConfig config;
  bool accepted = false;
};

// Several values are odd on purpose: a number as the first item's "popSite", the name E shared by
// the expand picture and the second item, "speed" beside "Speed", a span of -1 in two kinds of
// record, and a span above the signed 32-bit limit of 2147483647.
const char kFull[] =
    R"({"status":200,"data":{)"
    R"("expandPicConfVo":{"id":7,"picName":"E","linkUrl":"http://x/e","picRole":"popup","popSite":"upleft",)"
    R"("popWidth":300,"popHeight":200,"forcePopConfVo":{"id":70,"priority":3,"timespan":-1}},)"
    R"("functionPicConfVo":[)"
    R"({"id":8,"picName":"A","linkUrl":"speed","picRole":"custom","newMark":true,"popSite":5,"order":9,)"
    R"("showSecmenu":true,"popWidth":11,"popHeight":12,"forcePopConfVo":{"id":80,"priority":-2,"timespan":-1},)"
    R"("listSecMenu":[{"id":81,"secMenuName":"A1","linkUrl":"http://x/a1"},{"id":82,"secMenuName":"A2"}]},)"
    R"({"id":9,"picName":"E","linkUrl":"Speed","picRole":"custom","forcePopConfVo":{"timespan":4000000000}}],)"
    R"("hotConfVo":{"id":5,"picName":"A"},)"
    R"("bubbleConfVo":{"id":6,"picName":"E","timespan":3000,"bubbleContent":"c","buttonContent":"b",)"
    R"("bubbleUrl":"http://x/b","bubbleUrlType":2}}})";

TEST(RightBarConfig, RecordsTakeRunIdsInReplyOrderFromOneCounterOfTheProcess) {
  // Peeking takes no id. The ids are compared relative to this one, because other tests in the
  // same process may have used some already.
  const int32_t first = RBConfig::PeekNextRunIdForTesting();
  // Ids start at 1, since the lookups use 0 for "none".
  ASSERT_GE(first, 1);
  Parsed one(kFull);
  ASSERT_TRUE(one.accepted);
  const RBConfig& c = one.config;
  // Expand, item 1, its two sub-menus, item 2: consecutive.
  EXPECT_EQ(first, c.GetExpandConf().runId);
  ASSERT_EQ(2u, c.GetItems().size());
  EXPECT_EQ(first + 1, c.GetItems()[0]->runId);
  ASSERT_EQ(2u, c.GetItems()[0]->subMenus.size());
  EXPECT_EQ(first + 2, c.GetItems()[0]->subMenus[0]->runId);
  EXPECT_EQ(first + 3, c.GetItems()[0]->subMenus[1]->runId);
  EXPECT_EQ(first + 4, c.GetItems()[1]->runId);
  // A later configuration goes on counting.
  Parsed two(kFull);
  EXPECT_EQ(first + 5, two.config.GetExpandConf().runId);
  // Each reply uses five ids, one for the expand record, two for items and two for sub-menus, so
  // two replies use ten. The hot and bubble records take none.
  EXPECT_EQ(first + 10, RBConfig::PeekNextRunIdForTesting());
}

TEST(RightBarConfig, FieldsAreReadAsTheirKindsSay) {
  Parsed p(kFull);
  ASSERT_TRUE(p.accepted);
  const RBExpandPicConf& e = p.config.GetExpandConf();
  EXPECT_EQ(7, e.id);
  EXPECT_EQ(L"E", e.picName);
  EXPECT_EQ(L"http://x/e", e.linkUrl);
  EXPECT_EQ(L"popup", e.picRole);
  EXPECT_EQ(L"upleft", e.popSite);
  EXPECT_EQ(300, e.popWidth);
  EXPECT_EQ(200, e.popHeight);
  EXPECT_TRUE(e.forcePop.present);
  EXPECT_EQ(70, e.forcePop.id);
  EXPECT_EQ(3, e.forcePop.priority);
  // The expand record's span is read signed: -1 is the largest span.
  EXPECT_EQ(4294967295u, e.forcePop.timespan);

  const RBFunctionPicConf& a = *p.config.GetItems()[0];
  EXPECT_EQ(8, a.id);
  EXPECT_TRUE(a.newMark);
  EXPECT_EQ(L"", a.popSite) << "a number is no pop-up corner";
  EXPECT_EQ(9, a.order);
  EXPECT_TRUE(a.showSecmenu);
  EXPECT_EQ(11, a.popWidth);
  EXPECT_EQ(12, a.popHeight);
  EXPECT_EQ(-2, a.forcePop.priority);
  // An item's span is read unsigned: -1 reads as nothing.
  EXPECT_EQ(0u, a.forcePop.timespan);
  EXPECT_EQ(L"A2", a.subMenus[1]->secMenuName);
  // A text missing from the reply reads as empty; the sub-menu is still kept, with its name and
  // id.
  EXPECT_EQ(L"", a.subMenus[1]->linkUrl);
  EXPECT_EQ(82, a.subMenus[1]->id);
  const RBFunctionPicConf& b = *p.config.GetItems()[1];
  EXPECT_EQ(4000000000u, b.forcePop.timespan);
  EXPECT_FALSE(b.newMark);
  EXPECT_TRUE(b.subMenus.empty());

  EXPECT_EQ(5, p.config.GetHotConf().id);
  EXPECT_EQ(L"A", p.config.GetHotConf().picName);
  const RBBubbleConf& bubble = p.config.GetBubbleConf();
  EXPECT_EQ(6, bubble.id);
  EXPECT_EQ(3000u, bubble.timespan);
  EXPECT_EQ(L"c", bubble.bubbleContent);
  EXPECT_EQ(L"b", bubble.buttonContent);
  EXPECT_EQ(L"http://x/b", bubble.bubbleUrl);
  EXPECT_EQ(2, bubble.bubbleUrlType);
}

TEST(RightBarConfig, LookupsCompareExactlyAndTheExpandPictureWinsTheBubble) {
  Parsed p(kFull);
  ASSERT_TRUE(p.accepted);
  const RBConfig& c = p.config;
  const int32_t a = c.GetItems()[0]->runId;
  EXPECT_EQ(c.GetItems()[0].get(), c.FindItem(a));
  EXPECT_EQ(nullptr, c.FindItem(0));
  EXPECT_EQ(nullptr, c.FindItem(c.GetExpandConf().runId)) << "the expand record is no item";
  RBFunctionPicConf* item = nullptr;
  RBSecMenuConf* menu = nullptr;
  // The first item has the id a and its sub-menus a + 1 and a + 2, so this finds the second one
  // together with the item that owns it. The item's own id is refused below, as it names no
  // sub-menu.
  ASSERT_TRUE(c.FindSubMenu(a + 2, &item, &menu));
  EXPECT_EQ(c.GetItems()[0].get(), item);
  EXPECT_EQ(L"A2", menu->secMenuName);
  EXPECT_FALSE(c.FindSubMenu(a, &item, &menu));
  // "E" names the expand picture and the second item: the expand wins.
  bool isExpand = false;
  EXPECT_EQ(c.GetExpandConf().runId, c.FindBubbleTarget(&isExpand));
  EXPECT_TRUE(isExpand);
  // "speed"/"custom" only in these letters: the second item's "Speed" is not.
  EXPECT_EQ(a, c.FindSpeedItem());

  // The expand record is null, the first item's role is "Custom" with a capital, and the bubble
  // names the second item. So there is no speed item, and the bubble falls to an item instead of
  // the expand picture.
  Parsed none(R"({"status":200,"data":{"expandPicConfVo":null,"functionPicConfVo":[)"
              R"({"picName":"B","linkUrl":"speed","picRole":"Custom"},{"picName":"C"}],)"
              R"("bubbleConfVo":{"picName":"C"}}})");
  ASSERT_TRUE(none.accepted);
  EXPECT_EQ(0, none.config.GetExpandConf().runId) << "no expand picture";
  ASSERT_EQ(2u, none.config.GetItems().size()) << "items are read without it";
  EXPECT_EQ(0, none.config.FindSpeedItem());
  EXPECT_EQ(none.config.GetItems()[1]->runId, none.config.FindBubbleTarget(&isExpand));
  EXPECT_FALSE(isExpand);
  // The bubble names a picture that nobody has, which gives 0 and clears the flag.
  Parsed nobody(R"({"status":200,"data":{"functionPicConfVo":[{"picName":"B"}],"bubbleConfVo":{"picName":"Z"}}})");
  EXPECT_EQ(0, nobody.config.FindBubbleTarget(&isExpand));
  EXPECT_FALSE(isExpand);
}

TEST(RightBarConfig, BrokenRepliesAreRefusedWithOneLineNamingTheReason) {
  LogLines::Get().Clear();
  DM::DMLogDispatch::SetSinkForTesting(&LogLines::Sink);
  struct Case {
    const char* body;
    bool accepted;
    const wchar_t* reason;  // in the one "[rightbar]" line
    size_t items;
  } cases[] = {
      {"", false, L"no JSON", 0},
      {"<html>busy</html>", false, L"no JSON", 0},
      {R"({"status":200,"data":{)", false, L"no JSON", 0},
      {R"({"status":500,"data":{}})", false, L"\"status\" is not the number 200", 0},
      {R"({"status":"200","data":{}})", false, L"\"status\" is not the number 200", 0},
      {R"({"data":{}})", false, L"\"status\" is not the number 200", 0},
      {R"({"status":200})", false, L"no \"data\"", 0},
      {R"({"status":200,"data":null})", false, L"no \"data\"", 0},
      {R"({"status":200,"data":{"functionPicConfVo":{"id":1}}})", true, L"\"functionPicConfVo\" is no array", 0},
      {R"({"status":200,"data":{"functionPicConfVo":[{"picName":"A","listSecMenu":"x"}]}})", true,
       L"\"listSecMenu\" of A is no array", 1},
      {R"({"status":200,"data":{"functionPicConfVo":null}})", true, nullptr, 0},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so that exactly one line can be asked for.
    LogLines::Get().Clear();
    Parsed p(c.body);
    EXPECT_EQ(c.accepted, p.accepted) << c.body;
    EXPECT_EQ(c.items, p.config.GetItems().size()) << c.body;
    const std::vector<std::wstring> lines = LogLines::Get().Starting(L"[rightbar]");
    // A row without a reason demands silence, not just any outcome.
    if (!c.reason) {
      EXPECT_TRUE(lines.empty()) << c.body;
      continue;
    }
    ASSERT_EQ(1u, lines.size()) << c.body << "\n" << LogLines::Get().All();
    EXPECT_NE(std::wstring::npos, lines[0].find(c.reason)) << LogLines::Get().All();
  }
  DM::DMLogDispatch::SetSinkForTesting(nullptr);
}

TEST(RightBarConfig, PictureUrlsThatCouldClimbOrFloodAreRefused) {
  struct Case {
    std::wstring url;
    bool accepted;
  } cases[] = {
      {L"http://127.0.0.1:1/rightbar/pic/a.png", true},
      {L"https://cdn.example.com/a/b.c/pic..png?x=..", true},
      {L"http://127.0.0.1:1/rightbar/..\\..\\evil.png", false},
      {L"http://127.0.0.1:1/rightbar/pic/../../evil.png", false},
      {L"http://127.0.0.1:1/rightbar/pic/..", false},
      {L"http://127.0.0.1:1/" + std::wstring(1990, L'a') + L".png", false},
      {L"file:///c:/windows/win.ini", false},
      {L"c:\\evil.png", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    const wchar_t* reason = nullptr;
    EXPECT_EQ(c.accepted, RBConfig::IsPicUrlAcceptable(c.url, &reason)) << KVBASE::w2a(c.url, 65001);
    // The reason is set exactly when the address is refused, so a caller can report it without a
    // further check.
    EXPECT_EQ(c.accepted, reason == nullptr);
  }
}

}  // namespace
}  // namespace rightbartest
