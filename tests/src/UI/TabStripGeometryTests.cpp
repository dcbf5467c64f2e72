// The band, the header rectangles, shrinking, the content area, the close
// button and the attributes of the strip.
#include <string>
#include <vector>

#include "DMRectHelper.h"
#include "TabStripTestUtil.h"

namespace {

using tabstriptest::TabStripTest;

// Opens strips with varied attributes and checks the resulting layout, selection and attribute
// values, mostly against fixed pixel numbers for a strip 400 pixels wide and high. The table tests
// open a new strip for each row and destroy its window at the end of the row, so no row inherits
// the state of the one before. Rectangles are read back through the strip, while the content area
// is read from the page window itself.
class TabStripGeometryTest : public TabStripTest {};

struct ShrinkCase {
  const wchar_t* name;
  std::wstring strip_attrs;
  int items;
  const wchar_t* first_item_attrs;  // extra attributes of item 0
  const wchar_t* strip_pos;
  // This is the shared size; a header with an itemsize of its own may differ from it.
  CSize item_size;                  // after the layout
  std::vector<CRect> rects;         // of the first items
};

TEST_F(TabStripGeometryTest, ShrinksHeadersEvenlyToTheBand) {
  // The shared width is what is left of the band divided by the headers without a fixed size,
  // rounded down. One fixed at 100 gives (400 - 100) / 4 = 75; offsets and space give (400 - 10 -
  // 30 - 3 * 5) / 4 = 86. Ten headers in 100 pixels need 9 * 20 = 180 for spaces alone, so nothing
  // is left to share: header 0 is cut at 100 and header 1, due to start at 140, is empty.
  const std::vector<ShrinkCase> cases = {
      {L"five in 400", L"itemsize=\"120,30\"", 5, L"", L"0,0,@400,-0", CSize(80, 30),
       {CRect(0, 0, 80, 30), CRect(80, 0, 160, 30), CRect(160, 0, 240, 30)}},
      {L"one fixed at 100", L"itemsize=\"120,30\"", 5, L"itemsize=\"100,30\"", L"0,0,@400,-0", CSize(75, 30),
       {CRect(0, 0, 100, 30), CRect(100, 0, 175, 30)}},
      // Offsets and spaces are taken off before sharing.
      {L"offsets and space", L"itemsize=\"200,30\" firstitemoffset=\"10\" lastitemoffset=\"30\" itemspace=\"5\"", 4,
       L"", L"0,0,@400,-0", CSize(86, 30), {CRect(10, 0, 96, 30), CRect(101, 0, 187, 30)}},
      {L"room to spare keeps the configured size", L"itemsize=\"120,30\"", 2, L"", L"0,0,@400,-0", CSize(120, 30),
       {CRect(0, 0, 120, 30), CRect(120, 0, 240, 30)}},
      // No positive width fits: the size stays, the band cuts the headers.
      {L"ten that cannot fit", L"itemsize=\"120,30\" itemspace=\"20\"", 10, L"", L"0,0,@100,-0", CSize(120, 30),
       {CRect(0, 0, 100, 30), CRect()}},
  };
  for (const ShrinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> items = Pages(c.items);
    if (*c.first_item_attrs)
      items[0] = std::wstring(L"<KvTabPage title=\"fixed\" ") + c.first_item_attrs + L"/>";
    Open(c.strip_attrs, items, c.strip_pos);
    EXPECT_EQ(tab_->GetCurItemSize(), c.item_size);
    // A row may list fewer rectangles than it has headers; the others are not compared.
    for (size_t i = 0; i < c.rects.size(); ++i) {
      CRect rc = tab_->GetItemRect(static_cast<int>(i));
      EXPECT_EQ(rc, c.rects[i]) << "item " << i << ": " << rc.left << "," << rc.top << "," << rc.right << ","
                                << rc.bottom;
    }
    // An index one past the end or below zero yields an empty rectangle, so callers can test for
    // that.
    EXPECT_TRUE(tab_->GetItemRect(c.items).IsRectEmpty());
    EXPECT_TRUE(tab_->GetItemRect(-1).IsRectEmpty());
    wnd_->DestroyWindow();
  }
}

struct AlignCase {
  const wchar_t* align;
  CRect band;
  CRect item1;
  CRect content;
};

TEST_F(TabStripGeometryTest, PlacesTheBandOnTheChosenEdge) {
  // On the top and bottom edges the band is as thick as the header height, 30, and headers advance
  // by 50. On the left and right it is as thick as the header width, 50, and they advance by 30.
  // The content is the rest, such as 400 - 50 = 350 pixels of width beside a left band.
  const AlignCase cases[] = {
      {L"top", CRect(0, 0, 400, 30), CRect(50, 0, 100, 30), CRect(0, 30, 400, 400)},
      {L"bottom", CRect(0, 370, 400, 400), CRect(50, 370, 100, 400), CRect(0, 0, 400, 370)},
      {L"left", CRect(0, 0, 50, 400), CRect(0, 30, 50, 60), CRect(50, 0, 400, 400)},
      {L"right", CRect(350, 0, 400, 400), CRect(350, 30, 400, 60), CRect(0, 0, 350, 400)},
  };
  for (const AlignCase& c : cases) {
    SCOPED_TRACE(c.align);
    Open(std::wstring(L"itemsize=\"50,30\" tabalign=\"") + c.align + L"\"", Pages(2));
    EXPECT_EQ(tab_->GetTitleRect(), c.band);
    EXPECT_EQ(tab_->GetItemRect(1), c.item1);
    // Looking a header up by its page must agree with looking it up by index.
    EXPECT_EQ(tab_->GetItemRect(tab_->GetItem(1)), c.item1);
    CRect page;
    tab_->GetItem(0)->DV_GetWindowRect(&page);
    EXPECT_EQ(page, c.content);
    // The header under a point, and none off the headers.
    EXPECT_EQ(tab_->HitTest(c.item1.CenterPoint(), false), 1);
    // The point 200,200 lies in the content area for all four edges.
    EXPECT_EQ(tab_->HitTest(CPoint(200, 200), false), -1);
    wnd_->DestroyWindow();
  }
}

TEST_F(TabStripGeometryTest, AnUnknownAlignmentWordChangesNothing) {
  // The start value is not the default top edge, so a fall back to the default would show up as a
  // change.
  Open(L"itemsize=\"50,30\" tabalign=\"left\"", Pages(2));
  EXPECT_NE(tab_->SetAttribute(L"tabalign", L"middle", false), DM::DM_ECODE_OK);
  EXPECT_EQ(tab_->GetAlign(), KvTabCtrl::AlignLeft);
  EXPECT_EQ(tab_->SetAttribute(L"tabalign", L"bottom", false), DM::DM_ECODE_OK);
  // The band is read straight after the call, so the new edge has to take effect without a further
  // layout request.
  EXPECT_EQ(tab_->GetTitleRect(), CRect(0, 370, 400, 400));
}

TEST_F(TabStripGeometryTest, CreationFromXmlSelectsAValidItemAndShowsOnlyIt) {
  // Three pages have indexes 0 to 2, so a cursel of 5 is out of range and the first page is
  // selected instead.
  Open(L"itemsize=\"80,30\" cursel=\"5\"", Pages(3));
  EXPECT_EQ(tab_->GetCurSel(), 0);
  EXPECT_TRUE(tab_->GetItem(0)->DM_IsVisible());
  EXPECT_FALSE(tab_->GetItem(1)->DM_IsVisible());
  EXPECT_FALSE(tab_->GetItem(2)->DM_IsVisible());
  wnd_->DestroyWindow();

  Open(L"itemsize=\"80,30\" cursel=\"2\"", Pages(3));
  EXPECT_EQ(tab_->GetCurSel(), 2);
  EXPECT_TRUE(tab_->GetItem(2)->DM_IsVisible());
  wnd_->DestroyWindow();

  // Children that are no tab pages are left out; an empty strip selects none.
  Open(L"itemsize=\"80,30\"", {L"<button name=\"stray\"/>"});
  EXPECT_EQ(tab_->GetItemCount(), 0);
  EXPECT_EQ(tab_->GetCurSel(), -1);
}

TEST_F(TabStripGeometryTest, CloseButtonFollowsTheHeaderWidth) {
  struct Case {
    int width;
    bool selected;
    bool shown;
    bool centred;
  };
  // Below 80 pixels only the selected header has a button; 79 and 80 sit on either side of that
  // limit. At 80 the button is still centred, at 120 it is near the right edge.
  const Case cases[] = {
      {79, false, false, true}, {79, true, true, true}, {80, false, true, true}, {120, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Open(L"itemsize=\"" + std::to_wstring(c.width) + L",30\"", Pages(3, L"closeskin=\"tabtest:close\""));
    // Item 0 is selected on opening, so item 1 serves as the unselected header.
    const int index = c.selected ? 0 : 1;
    const CRect item = tab_->GetItemRect(index);
    // Three headers of at most 120 pixels take 360 of the 400, so no shrinking alters the width
    // under test.
    ASSERT_EQ(item.Width(), c.width);
    const CRect btn = tab_->GetItem(index)->CalcBtnRect(item);
    EXPECT_EQ(!btn.IsRectEmpty(), c.shown);
    if (c.shown) {
      const CRect centred(DM::MeetRect(item, SIZE{16, 16}));
      if (c.centred) {
        EXPECT_EQ(btn, centred);
      } else {
        // The button ends 20 pixels before the header's right edge and is 16 wide: header 1 at 120
        // to 240 has it from 204 to 220.
        EXPECT_EQ(btn, CRect(item.right - 20 - 16, centred.top, item.right - 20, centred.bottom));
      }
    }
    wnd_->DestroyWindow();
  }
  // Without a close skin there is no button at all.
  Open(L"itemsize=\"120,30\"", Pages(2));
  EXPECT_TRUE(tab_->GetItem(0)->CalcBtnRect(tab_->GetItemRect(0)).IsRectEmpty());
}

TEST_F(TabStripGeometryTest, AttributesParseOrKeepTheirValue) {
  Open(L"itemsize=\"100,28\" textpoint=\"6,7\" bSwap=\"0\" itemspace=\"3\"", Pages(1));
  EXPECT_EQ(tab_->GetConfiguredItemSize(), CSize(100, 28));
  EXPECT_EQ(tab_->GetTextPoint(), CPoint(6, 7));
  EXPECT_FALSE(tab_->IsSwapAllowed());
  EXPECT_EQ(tab_->GetItemSpace(), 3);
  // A value that does not parse is reported as an error and leaves the earlier one in force, here
  // 3.
  EXPECT_NE(tab_->SetAttribute(L"itemspace", L"wide", false), DM::DM_ECODE_OK);
  EXPECT_EQ(tab_->GetItemSpace(), 3);
  EXPECT_NE(tab_->SetAttribute(L"itemsize", L"big", false), DM::DM_ECODE_OK);
  EXPECT_EQ(tab_->GetConfiguredItemSize(), CSize(100, 28));
  EXPECT_NE(tab_->SetAttribute(L"mainbgskin", L"no-such-skin", false), DM::DM_ECODE_OK);
  // Names of the base still reach it.
  EXPECT_EQ(tab_->SetAttribute(L"tiptext", L"tip", false), DM::DM_ECODE_OK);
  EXPECT_STREQ(tab_->GetTipText(), L"tip");
  // A page's title is also its window text; SetItemTitle changes the header only.
  KvTabPage* page = tab_->GetItem(0);
  EXPECT_EQ(page->DV_GetWindowText(), L"t0");
  EXPECT_TRUE(tab_->SetItemTitle(0, L"renamed"));
  EXPECT_EQ(page->GetTitle(), L"renamed");
  EXPECT_EQ(page->DV_GetWindowText(), L"t0");
  // The strip has a single page, so index 1 is out of range and the call reports failure.
  EXPECT_FALSE(tab_->SetItemTitle(1, L"x"));
}

}  // namespace
