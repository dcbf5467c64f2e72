// Windows built from layouts: the control tree, lookups, "pos" geometry,
// flow layouts, attributes, visibility and broken layouts.
#include <windows.h>

#include <string>

#include "DMApp.h"
#include "DMHWnd.h"
#include "DUIButton.h"
#include "DUICheckBox.h"
#include "DUIFlowLayout.h"
#include "DUIStatic.h"
#include "DmMain.h"  // the umbrella header must compile with everything in it
#include "DmWndTestUtil.h"
#include "gmock/gmock.h"

namespace {

using dmtest::RecordingWnd;
using dmtest::WinPackTest;
using dmtest::WndHolder;

class DMWindowTest : public WinPackTest {};

// The rectangle is in the client coordinates of the host window, not relative to the parent
// control: a child at "5,6" in an area starting at (10, 20) gives left 15 and top 26. The control
// must not be null.
CRect RectOf(DM::DUIWindow* w) {
  CRect rc;
  w->DV_GetWindowRect(&rc);
  return rc;
}

TEST_F(DMWindowTest, LayoutBuildsTheTreeAndControlsAreFoundByNameAndId) {
  WndHolder<RecordingWnd> wnd;
  // A width and height of 0 leave the size to the layout, which the next checks read back from the
  // real window.
  HWND hwnd = wnd->DM_CreateWindow(L"testwnd", 50, 60, 0, 0, nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(wnd->IsWindow());
  EXPECT_EQ(wnd->GetSafeHwnd(), hwnd);

  // The layout's size and title reach the real window.
  CRect wr;
  wnd->GetWindowRect(&wr);
  EXPECT_EQ(wr.Width(), 320);
  EXPECT_EQ(wr.Height(), 200);
  wchar_t title[64] = {};
  wnd->GetWindowTextW(title, 64);
  EXPECT_STREQ(title, L"测试窗口");
  EXPECT_STREQ(wnd->GetName(), L"testroot");

  DM::DUIWindow* ok = wnd->FindChildByName(L"OKBTN");  // names ignore case
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->IsClass(L"button"));
  EXPECT_EQ(ok->GetID(), 1);
  EXPECT_EQ(wnd->FindChildById(3), wnd->FindChildByName(L"remember"));
  EXPECT_EQ(wnd->FindChildById(999), nullptr);
  EXPECT_EQ(wnd->FindChildByName(L"nothere"), nullptr);
  EXPECT_NE(wnd->FindChildByNameT<DM::DUICheckBox>(L"remember"), nullptr);
  // The typed lookup checks the control's class as well as its name. "okbtn" exists but is a
  // button, so the result is null and not a pointer of the wrong type.
  EXPECT_EQ(wnd->FindChildByNameT<DM::DUICheckBox>(L"okbtn"), nullptr);

  // The tree: parent (4), siblings, first child.
  DM::DUIWindow* area = wnd->FindChildByName(L"area");
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(ok->DM_GetWindow(DM::GDW_PARENT), area);
  EXPECT_EQ(ok->DM_GetWindow(4), area);
  EXPECT_EQ(area->DM_GetWindow(DM::GDW_PARENT), wnd.get());
  EXPECT_EQ(area->DM_GetWindow(DM::GDW_FIRSTCHILD), wnd->FindChildByName(L"title"));
  EXPECT_EQ(ok->DM_GetWindow(DM::GDW_NEXTSIBLING), wnd->FindChildByName(L"cancelbtn"));
  EXPECT_EQ(area->DM_GetChildCount(), 7);

  // Geometry in client coordinates of the window.
  EXPECT_EQ(RectOf(ok), CRect(20, 60, 100, 88));
  EXPECT_EQ(RectOf(area), CRect(0, 0, 320, 200));
  CRect client;
  // The client rectangle is in the window's coordinates too and doesn't start at (0, 0).
  ok->DV_GetClientRect(&client);
  EXPECT_EQ(client, CRect(20, 60, 100, 88));

  // Text, styles and the disabled flag from the layout.
  EXPECT_EQ(ok->DV_GetWindowText(), L"确定");
  EXPECT_NE(ok->GetSkin(), nullptr);  // from the global style "bluebtn"
  EXPECT_TRUE(wnd->FindChildByName(L"disabled")->DM_IsDisable());
  EXPECT_TRUE(wnd->FindChildByName(L"r1")->DM_IsChecked());
  EXPECT_FALSE(wnd->FindChildByName(L"r2")->DM_IsChecked());

  // Handles lead back to the controls.
  EXPECT_EQ(DM::DUIWindow::FromDUIWnd(ok->GetDUIWnd()), ok);
  // The point lies in both the button and the area around it; the innermost control wins. The next
  // point is inside the area alone, and the one after it is outside the window, which gives 0.
  EXPECT_EQ(wnd->HitTestPoint(CPoint(30, 70)), ok->GetDUIWnd());
  EXPECT_EQ(wnd->HitTestPoint(CPoint(5, 190)), area->GetDUIWnd());
  EXPECT_EQ(wnd->HitTestPoint(CPoint(-5, 5)), 0);
}

// A plain number counts from the parent's left or top, one with "-" from its right or bottom, "%"
// takes a share of its size, "|" counts from its centre, and "@" in the last two places is a size.
// Sign matters even for zero: "0" is the near edge and "-0" the far one.
struct PosCase {
  const wchar_t* pos;
  CRect expected;
};

// The parent area is (10, 20, 390, 280).
const PosCase kPosCases[] = {
    {L"0,0,-0,-0", CRect(10, 20, 390, 280)},
    {L"5,6,-7,-8", CRect(15, 26, 383, 272)},
    {L"-70,0,-0,-0", CRect(320, 20, 390, 280)},
    {L"30,0,@360,@28", CRect(40, 20, 400, 48)},       // "%d,0,@%d,@28"
    {L"-40,12,-0,@16", CRect(350, 32, 390, 48)},      // "-%d,%d,-0,@%d"
    {L"-333,48,@186,@28", CRect(57, 68, 243, 96)},
    {L"15,7,-95,@30", CRect(25, 27, 295, 57)},
    {L"2,2,-2,-38", CRect(12, 22, 388, 242)},
    {L"0,-1,-0,-0", CRect(10, 279, 390, 280)},
    {L"0,0,0,0", CRect(10, 20, 10, 20)},
    {L"10,0,0,0", CRect(20, 20, 10, 20)},
    {L"50%,25%,-0,@10", CRect(200, 85, 390, 95)},
    {L"|-20,|0,@40,@20", CRect(180, 150, 220, 170)},
    {L" 1 , 2 , @3 , @4 ", CRect(11, 22, 14, 26)},
    {L"5,5", CRect(15, 25, 55, 37)},  // two numbers: "width" 40, "height" 12
};

// One box takes the forms in turn, so each has to replace the one before completely. For
// "-333,48,@186,@28" the left is 390 - 333 = 57 and the top 20 + 48 = 68, then 57 + 186 = 243 and
// 68 + 28 = 96. Nothing is clipped or put in order: "30,0,@360,@28" runs past the parent, and
// "10,0,0,0" has its right edge left of its left one.
TEST_F(DMWindowTest, EveryPosFormGivesItsRectangle) {
  WndHolder<RecordingWnd> wnd;
  ASSERT_NE(wnd->DM_CreateWindow(L"poswnd"), nullptr);
  DM::DUIWindow* box = wnd->FindChildByName(L"box");
  ASSERT_NE(box, nullptr);
  // The table is worked out from this rectangle, so it is checked first; if the area moved, the
  // failures below would mean nothing.
  EXPECT_EQ(RectOf(wnd->FindChildByName(L"area")), CRect(10, 20, 390, 280));
  for (const PosCase& c : kPosCases) {
    // The last argument says that no layout is being loaded. The new rectangle has to be in place
    // when the call returns, since nothing is pumped before it is read.
    EXPECT_EQ(box->SetAttribute(L"pos", c.pos, false), DM::DM_ECODE_OK) << c.pos;
    EXPECT_EQ(RectOf(box), c.expected) << c.pos;
  }
}

TEST_F(DMWindowTest, BadPosValuesAreLoggedAndLeaveTheRectangle) {
  WndHolder<RecordingWnd> wnd;
  ASSERT_NE(wnd->DM_CreateWindow(L"poswnd"), nullptr);
  DM::DUIWindow* box = wnd->FindChildByName(L"box");
  // Gives (11, 22, 14, 26), the rectangle that has to survive each bad value below.
  ASSERT_EQ(box->SetAttribute(L"pos", L"1,2,@3,@4", false), DM::DM_ECODE_OK);
  // In order: nothing, three parts, no numbers, a size where a position belongs, five parts, an
  // empty part, a negative size, a fraction, and a number out of range. Two and four parts are the
  // counts that pass.
  const wchar_t* bad[] = {L"", L"1,2,3", L"a,b,c,d", L"@5,0,1,1", L"1,2,3,4,5", L"1,,3,4",
                          L"1,2,@-3,4", L"1.5,2,3,4", L"99999999,0,1,1"};
  for (const wchar_t* v : bad) {
    // A new capture for each value, so a line logged for an earlier one can't satisfy the check.
    dmtest::LogCapture log;
    EXPECT_NE(box->SetAttribute(L"pos", v, false), DM::DM_ECODE_OK) << v;
    EXPECT_TRUE(log.Has(3, L"pos")) << v;
    EXPECT_EQ(RectOf(box), CRect(11, 22, 14, 26)) << v;
  }
  // ParsePos needs no control, so a value can be tested without changing anything.
  EXPECT_FALSE(DM::DUIWindow::ParsePos(L"1,2,3"));
  EXPECT_TRUE(DM::DUIWindow::ParsePos(L"-0,-0,-0,-0"));
}

TEST_F(DMWindowTest, ResizingTheWindowMovesControlsAnchoredToTheEdges) {
  WndHolder<RecordingWnd> wnd;
  ASSERT_NE(wnd->DM_CreateWindow(L"poswnd"), nullptr);
  DM::DUIWindow* box = wnd->FindChildByName(L"box");
  // Both horizontal edges hang on the parent's right side, so the box keeps its width of 70 and
  // moves when the window grows.
  box->SetAttribute(L"pos", L"-70,0,-0,@10", false);
  EXPECT_EQ(RectOf(box), CRect(320, 20, 390, 30));
  // Widens the window from 400 to 500. The area ends 10 before the right edge, at 490, and the box
  // follows to 490 - 70 = 420. The height doesn't change, so the vertical values stay.
  ASSERT_TRUE(wnd->SetWindowPos(nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER));
  kvtest::PumpPending();
  EXPECT_EQ(RectOf(wnd->FindChildByName(L"area")), CRect(10, 20, 490, 280));
  EXPECT_EQ(RectOf(box), CRect(420, 20, 490, 30));
}

TEST_F(DMWindowTest, FlowLayoutsPlaceTheirChildrenInARowOrAColumn) {
  WndHolder<RecordingWnd> wnd;
  ASSERT_NE(wnd->DM_CreateWindow(L"flowwnd"), nullptr);
  // Row of 300: a 40, b * (margins 3/3), c 60 (height 20), d *; spaces 5.
  // Fixed: 40 + 6 + 60 + 3 * 5 = 121; each star gets (300 - 121) / 2 = 89.
  EXPECT_EQ(RectOf(wnd->FindChildByName(L"a")), CRect(0, 0, 40, 40));
  // Starts at 40 + 5 + 3 = 48 and is 89 wide, so it ends at 137. The next child begins after the
  // right margin and the space, at 137 + 3 + 5 = 145. The two stars share 179, and the odd pixel
  // is left over: the row ends at 299, not 300.
  EXPECT_EQ(RectOf(wnd->FindChildByName(L"b")), CRect(48, 2, 137, 38));
  EXPECT_EQ(RectOf(wnd->FindChildByName(L"c")), CRect(145, 0, 205, 20));
  EXPECT_EQ(RectOf(wnd->FindChildByName(L"d")), CRect(210, 0, 299, 40));
  // Column: the hidden f takes no room.
  EXPECT_EQ(RectOf(wnd->FindChildByName(L"e")), CRect(0, 40, 50, 50));
  EXPECT_EQ(RectOf(wnd->FindChildByName(L"g")), CRect(0, 50, 50, 70));
  // Showing a child lays its siblings out again at once: f takes 15 and g moves from 50 to 65.
  wnd->FindChildByName(L"f")->DM_SetVisible(true);
  EXPECT_EQ(RectOf(wnd->FindChildByName(L"f")), CRect(0, 50, 50, 65));
  EXPECT_EQ(RectOf(wnd->FindChildByName(L"g")), CRect(0, 65, 50, 85));
  // A width change lays the whole row out again.
  wnd->FindChildByName(L"a")->SetAttribute(L"width", L"10", false);
  // The fixed part is now 10 + 6 + 60 + 15 = 91, so each star gets (300 - 91) / 2 = 104, and b
  // runs from 10 + 5 + 3 = 18 to 122.
  EXPECT_EQ(RectOf(wnd->FindChildByName(L"b")), CRect(18, 2, 122, 38));
  EXPECT_TRUE(wnd->FindChildByName(L"row")->IsClass(L"flowlayout"));
}

TEST_F(DMWindowTest, VisibilityFollowsParentsAndHiddenControlsAreNotHit) {
  WndHolder<RecordingWnd> wnd;
  ASSERT_NE(wnd->DM_CreateWindow(L"testwnd"), nullptr);
  DM::DUIWindow* area = wnd->FindChildByName(L"area");
  DM::DUIWindow* ok = wnd->FindChildByName(L"okbtn");
  EXPECT_TRUE(ok->DM_IsVisible(true));
  area->DM_SetVisible(false);
  // Without an argument the control's own flag is asked, which hiding the parent doesn't change.
  // With true the parents count as well.
  EXPECT_TRUE(ok->DM_IsVisible());
  EXPECT_FALSE(ok->DM_IsVisible(true));
  // A hidden parent takes its children out of the hit test, so the point falls through to the
  // window itself. With just the button hidden, below, it falls to the area.
  EXPECT_EQ(wnd->HitTestPoint(dmtest::CenterOf(ok)), wnd->GetDUIWnd());
  area->DM_SetVisible(true);
  ok->DM_SetVisible(false);
  EXPECT_FALSE(ok->DM_IsVisible());
  EXPECT_EQ(wnd->HitTestPoint(dmtest::CenterOf(ok)), area->GetDUIWnd());
  EXPECT_EQ(ok->SetAttribute(L"visible", L"1", false), DM::DM_ECODE_OK);
  EXPECT_TRUE(ok->DM_IsVisible());
}

TEST_F(DMWindowTest, AttributesChangeControlsAndBadValuesAreRefused) {
  WndHolder<RecordingWnd> wnd;
  ASSERT_NE(wnd->DM_CreateWindow(L"testwnd"), nullptr);
  DM::DUIWindow* title = wnd->FindChildByName(L"title");
  EXPECT_EQ(title->SetAttribute(L"text", L"新标题", false), DM::DM_ECODE_OK);
  EXPECT_EQ(title->DV_GetWindowText(), L"新标题");
  title->DV_SetWindowText(L"直接设置");
  EXPECT_EQ(title->DV_GetWindowText(), L"直接设置");
  // The parts stand in the order blue, green, red, alpha, so this is opaque red. Read as red,
  // green, blue it would be blue.
  EXPECT_EQ(title->SetAttribute(L"clrtext", L"pbgra(00,00,ff,ff)", false), DM::DM_ECODE_OK);
  EXPECT_EQ(title->GetTextColor(), DM::DMColor::FromRGBA(0xff, 0, 0, 0xff));
  EXPECT_EQ(title->SetAttribute(L"skin", L"testwnd:box", false), DM::DM_ECODE_OK);
  EXPECT_NE(title->GetSkin(), nullptr);
  EXPECT_EQ(title->SetAttribute(L"alpha", L"128", false), DM::DM_ECODE_OK);
  EXPECT_EQ(title->GetStyleAlpha(), 128);

  dmtest::LogCapture log;
  // A value out of range is refused and not cut to the limit, so the 128 set before stays.
  EXPECT_EQ(title->SetAttribute(L"alpha", L"300", false), DM::DM_ECODE_FAIL);
  EXPECT_EQ(title->GetStyleAlpha(), 128);
  EXPECT_EQ(title->SetAttribute(L"clrtext", L"blue-ish", false), DM::DM_ECODE_FAIL);
  EXPECT_EQ(title->SetAttribute(L"skin", L"nosuch", false), DM::DM_ECODE_FAIL);
  EXPECT_NE(title->GetSkin(), nullptr);  // the old one stays
  EXPECT_EQ(title->SetAttribute(L"nosuchattribute", L"1", false), DM::DM_ECODE_FAIL);
  EXPECT_TRUE(log.Has(3, L"nosuch"));
  EXPECT_TRUE(log.Has(2, L"nosuchattribute"));

  // Per-control data.
  EXPECT_EQ(title->SetData(L"TAGS", L"home"), DM::DM_ECODE_OK);
  EXPECT_EQ(title->GetData(L"TAGS"), L"home");
  // With false as the last argument a key that exists keeps its value and the call fails.
  EXPECT_EQ(title->SetData(L"TAGS", L"other", false), DM::DM_ECODE_FAIL);
  EXPECT_EQ(title->GetData(L"TAGS"), L"home");
  EXPECT_EQ(title->RemoveData(L"TAGS"), DM::DM_ECODE_OK);
  // A missing key reads as an empty string, so GetData can't tell it from a key whose value is
  // empty.
  EXPECT_EQ(title->GetData(L"TAGS"), L"");
}

// The names the hall's row templates write, at run time and while loading.
TEST_F(DMWindowTest, RowTemplateAttributeNamesAreUnderstood) {
  struct Case {
    const wchar_t* name;
    const wchar_t* value;
    bool loading;
    DM::DMCode code;
    // A plain function pointer, so the checks must be lambdas without captures.
    bool (*check)(DM::DUIWindow* w);
  };
  // DT_TOP is 0 and can't be tested as a bit, so the checks mask the vertical flags and compare.
  // It is static so that the lambdas can use it without capturing it.
  static const UINT s_kV = DT_TOP | DT_VCENTER | DT_BOTTOM;
  const Case cases[] = {
      {L"bvisible", L"0", false, DM::DM_ECODE_OK, [](DM::DUIWindow* w) { return !w->DM_IsVisible(); }},
      {L"bvisible", L"1", false, DM::DM_ECODE_OK, [](DM::DUIWindow* w) { return w->DM_IsVisible(); }},
      {L"bVisible", L"0", true, DM::DM_ECODE_OK, [](DM::DUIWindow* w) { return !w->DM_IsVisible(); }},
      {L"bvisible", L"1", true, DM::DM_ECODE_OK, [](DM::DUIWindow* w) { return w->DM_IsVisible(); }},
      {L"bdisable", L"1", false, DM::DM_ECODE_OK, [](DM::DUIWindow* w) { return w->DM_IsDisable(); }},
      {L"bdisable", L"0", false, DM::DM_ECODE_OK, [](DM::DUIWindow* w) { return !w->DM_IsDisable(); }},
      {L"bdisable", L"1", true, DM::DM_ECODE_OK, [](DM::DUIWindow* w) { return w->DM_IsDisable(); }},
      {L"bdisable", L"0", true, DM::DM_ECODE_OK, [](DM::DUIWindow* w) { return !w->DM_IsDisable(); }},
      {L"valign", L"top", false, DM::DM_ECODE_OK,
       [](DM::DUIWindow* w) { return (w->GetDUIStyle().uTextFormat & s_kV) == DT_TOP; }},
      {L"valign", L"bottom", false, DM::DM_ECODE_OK,
       [](DM::DUIWindow* w) {
         UINT f = w->GetDUIStyle().uTextFormat;
         // DrawText honours DT_BOTTOM and DT_VCENTER for single-line text alone, so the alignment
         // has to bring DT_SINGLELINE with it.
         return (f & s_kV) == DT_BOTTOM && (f & DT_SINGLELINE);
       }},
      {L"valign", L"center", true, DM::DM_ECODE_OK,
       [](DM::DUIWindow* w) {
         UINT f = w->GetDUIStyle().uTextFormat;
         // "center" is the vertical centre here; the horizontal alignment stays.
         return (f & s_kV) == DT_VCENTER && (f & DT_SINGLELINE) && !(f & DT_CENTER);
       }},
      {L"valign", L"sideways", false, DM::DM_ECODE_FAIL,
       [](DM::DUIWindow* w) { return (w->GetDUIStyle().uTextFormat & s_kV) == DT_VCENTER; }},
      {L"clrnc", L"rgba(ff,00,00,ff)", false, DM::DM_ECODE_OK,
       [](DM::DUIWindow* w) {
         // The index is the state: 0 normal, 1 hover, 2 pushed, 3 disabled. The flag says whether
         // a colour was given for that state.
         return w->GetDUIStyle().bNcSet[0] &&
                w->GetDUIStyle().crNc[0] == DM::DMColor::FromRGBA(0xff, 0, 0, 0xff);
       }},
      {L"clrnchover", L"rgba(00,ff,00,ff)", true, DM::DM_ECODE_OK,
       [](DM::DUIWindow* w) { return w->GetDUIStyle().bNcSet[1]; }},
      {L"clrncpush", L"rgba(00,00,ff,ff)", false, DM::DM_ECODE_OK,
       [](DM::DUIWindow* w) { return w->GetDUIStyle().bNcSet[2]; }},
      {L"clrNcDisable", L"rgba(f0,f0,f8,ff)", false, DM::DM_ECODE_OK,
       [](DM::DUIWindow* w) { return w->GetDUIStyle().bNcSet[3]; }},
      {L"clrncpush", L"", false, DM::DM_ECODE_OK,
       [](DM::DUIWindow* w) { return !w->GetDUIStyle().bNcSet[2]; }},
      {L"clrnc", L"reddish", false, DM::DM_ECODE_FAIL,
       [](DM::DUIWindow* w) { return w->GetDUIStyle().bNcSet[0]; }},
      {L"btranslucent", L"1", true, DM::DM_ECODE_OK, [](DM::DUIWindow*) { return true; }},
      {L"btranslucent", L"maybe", false, DM::DM_ECODE_FAIL, [](DM::DUIWindow*) { return true; }},
  };
  WndHolder<RecordingWnd> wnd;
  ASSERT_NE(wnd->DM_CreateWindow(L"testwnd"), nullptr);
  DM::DUIWindow* title = wnd->FindChildByName(L"title");
  ASSERT_NE(title, nullptr);
  dmtest::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.name) + L"=" + c.value);
    // Both the code and the control are checked, so a name that is accepted but has no effect
    // fails as well.
    EXPECT_EQ(title->SetAttribute(c.name, c.value, c.loading), c.code);
    EXPECT_TRUE(c.check(title));
  }
  // A name no control knows is logged at level 2, as for "nosuchattribute" above. Silence at that
  // level shows that these names were recognised, even where the value was refused.
  EXPECT_FALSE(log.Has(2, L"bvisible"));
  EXPECT_FALSE(log.Has(2, L"valign"));
  EXPECT_FALSE(log.Has(2, L"clrnc"));
  EXPECT_TRUE(log.Has(3, L"sideways"));
}

// "clrnc" fills the ncmargin band, by state, and leaves the client area alone.
TEST_F(DMWindowTest, NcColourFillsTheNcMarginBand) {
  WndHolder<RecordingWnd> wnd;
  ASSERT_NE(wnd->DM_CreateWindow(L"testwnd"), nullptr);
  DM::DUIWindow* title = wnd->FindChildByName(L"title");
  ASSERT_NE(title, nullptr);
  // Without text no glyph can cover the pixels sampled below.
  ASSERT_EQ(title->SetAttribute(L"text", L"", false), DM::DM_ECODE_OK);
  // A band of 6 on the left side alone: left + 2 is inside it and left + 10 is past it.
  ASSERT_EQ(title->SetAttribute(L"ncmargin", L"6,0,0,0", false), DM::DM_ECODE_OK);
  ASSERT_EQ(title->SetAttribute(L"clrnc", L"rgba(ff,00,00,ff)", false), DM::DM_ECODE_OK);
  ASSERT_EQ(title->SetAttribute(L"clrncdisable", L"rgba(00,00,ff,ff)", false), DM::DM_ECODE_OK);
  CRect rc = RectOf(title);
  wnd->ShowWindow(SW_SHOWNOACTIVATE);
  DM::DMSmartPtrT<DM::IDMCanvas> canvas = wnd->RenderToCanvas();
  ASSERT_TRUE(canvas.isValid());
  // Holds the canvas variable by reference, so after the second rendering it reads the new
  // picture. Rows follow each other by the canvas's own width.
  auto px = [&](int x, int y) { return canvas->GetPixelBits()[y * canvas->GetSize().cx + x]; };
  int y = rc.CenterPoint().y;
  // The pixels read as alpha, red, green, blue from the top byte down: this is opaque red, and the
  // value after the control is disabled is opaque blue.
  EXPECT_EQ(px(rc.left + 2, y), 0xFFFF0000u);
  EXPECT_EQ(px(rc.left + 10, y), 0xFFFFFFFFu);  // the client area shows the white root

  // The state picks the colour, so disabling the control has to switch the band without "clrnc"
  // being touched.
  ASSERT_EQ(title->SetAttribute(L"bdisable", L"1", false), DM::DM_ECODE_OK);
  canvas = wnd->RenderToCanvas();
  ASSERT_TRUE(canvas.isValid());
  EXPECT_EQ(px(rc.left + 2, y), 0xFF0000FFu);
}

TEST_F(DMWindowTest, DesiredSizeFollowsTheTextAndMultiLineText) {
  WndHolder<RecordingWnd> wnd;
  ASSERT_NE(wnd->DM_CreateWindow(L"testwnd"), nullptr);
  DM::DUIWindow* title = wnd->FindChildByName(L"title");
  title->DV_SetWindowText(L"ab");
  // With a null bound the text isn't limited in width.
  CSize small = title->DV_GetDesiredSize(nullptr);
  title->DV_SetWindowText(L"abababababab");
  CSize big = title->DV_GetDesiredSize(nullptr);
  EXPECT_GT(small.cx, 0);
  // Twelve characters against two would be about six times as wide; asking for more than three
  // leaves room for rounding and fixed parts.
  EXPECT_GT(big.cx, small.cx * 3);
  EXPECT_EQ(big.cy, small.cy);

  ASSERT_EQ(title->SetAttribute(L"bmultilines", L"1", false), DM::DM_ECODE_OK);
  ASSERT_EQ(title->SetAttribute(L"lineinter", L"4", false), DM::DM_ECODE_OK);
  title->DV_SetWindowText(L"ab\\ncd");  // the two characters of the layouts
  CRect bound(0, 0, 200, 200);
  CSize two = title->DV_GetDesiredSize(&bound);
  // The extra space lies between lines, so two lines have it once: twice the height of one line
  // plus 4.
  EXPECT_EQ(two.cy, small.cy * 2 + 4);
  // Wrapping at a narrow width gives more lines.
  title->DV_SetWindowText(L"ababababab");
  // One pixel wider than "ab", so a line holds about two of the ten characters and at least five
  // lines come out. Spaces between them add to the height, hence a lower limit.
  CRect narrow(0, 0, small.cx + 1, 200);
  EXPECT_GE(title->DV_GetDesiredSize(&narrow).cy, small.cy * 5);
}

// A control class of the test that records its attribute hooks and
// messages.
class ProbeWnd : public DM::DUIWindow {
  DMDECLARE_CLASS_NAME(DM::DUIWindow, L"probe", DM::DMREG_Window)
 public:
  DM::DMCode OnAttributeStart(LPCWSTR name, LPCWSTR, bool loading) override {
    log += std::wstring(L"start:") + name + (loading ? L"(l) " : L" ");
    return DM::DM_ECODE_OK;
  }
  DM::DMCode OnAttributeFinished(LPCWSTR name, LPCWSTR value, bool loading,
                                 DM::DMCode code) override {
    // Notes the result as a number and then lets the base class finish, so that watching an
    // attribute doesn't change how it ends.
    log += std::wstring(L"end:") + name + L"=" + std::to_wstring(code) + L" ";
    return DM::DUIWindow::OnAttributeFinished(name, value, loading, code);
  }
  DM_BEGIN_MSG_MAP()
    MSG_WM_SHOWWINDOW(OnShow)
    MSG_WM_DESTROY(OnDestroyed)
    DM_CHAIN_MSG_MAP(DM::DUIWindow)
  DM_END_MSG_MAP()
  void OnShow(BOOL show, UINT status) {
    shows += std::to_wstring(show) + L"/" + std::to_wstring(status) + L" ";
    // Marks the message as not handled, so the map goes on to the base class. Without this the
    // probe would swallow it and the control's normal handling of being shown would be skipped.
    SetMsgHandled(FALSE);
  }
  void OnDestroyed() {
    // The counter lives outside the probe, because the probe itself is gone when the test reads
    // it.
    ++*destroyed;
    SetMsgHandled(FALSE);
  }
  std::wstring log;
  std::wstring shows;
  // Points to the probe's own dummy until a test sets it, so OnDestroyed can write through it
  // without a check.
  int* destroyed = &dummy;
  int dummy = 0;
};

TEST_F(DMWindowTest, AttributeHooksRunAroundEveryAttribute) {
  DM::DMRegHelperT<ProbeWnd> helper;
  // The class has to be registered before the layout is built, or the "probe" element would name
  // an unknown control.
  ASSERT_EQ(app_.Register(helper), DM::DM_ECODE_OK);
  DM::DMXmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(
      L"<dm><root size=\"100,100\"><probe name=\"p\" pos=\"0,0,@10,@10\" id=\"x\"/></root></dm>"));
  DM::DMXmlNode root = doc.Root();
  WndHolder<RecordingWnd> wnd;
  ASSERT_NE(wnd->DM_CreateWindowFromXml(root, L"DMWindow", WS_POPUP, 0, 0, 0, 0, 0, nullptr),
            nullptr);
  auto* probe = static_cast<ProbeWnd*>(wnd->FindChildByName(L"p"));
  ASSERT_NE(probe, nullptr);
  // The pairs come in the order of the attributes in the layout, and "(l)" marks loading. The
  // number is the attribute's code. "x" is no valid id and ends with 1, so the closing hook runs
  // for a refused value too.
  EXPECT_EQ(probe->log, L"start:name(l) end:name=0 start:pos(l) end:pos=4 start:id(l) end:id=1 ");
  // Drops what loading wrote, so the next check sees the run-time change alone.
  probe->log.clear();
  probe->SetAttribute(L"text", L"t", false);
  EXPECT_EQ(probe->log, L"start:text end:text=0 ");
}

TEST_F(DMWindowTest, ShowingAParentTellsItsChildrenAndDestroyReachesEveryControl) {
  DM::DMRegHelperT<ProbeWnd> helper;
  ASSERT_EQ(app_.Register(helper), DM::DM_ECODE_OK);
  DM::DMXmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(
      L"<dm><root size=\"100,100\"><window name=\"w\"><probe name=\"p\"/>"
      L"<probe name=\"q\" visible=\"0\"/></window></root></dm>"));
  DM::DMXmlNode root = doc.Root();
  int destroyed = 0;
  {
    WndHolder<RecordingWnd> wnd;
    ASSERT_NE(wnd->DM_CreateWindowFromXml(root, L"DMWindow", WS_POPUP, 0, 0, 0, 0, 0, nullptr),
              nullptr);
    auto* p = static_cast<ProbeWnd*>(wnd->FindChildByName(L"p"));
    auto* q = static_cast<ProbeWnd*>(wnd->FindChildByName(L"q"));
    // The counters are set after the build and before the window goes at the end of the block.
    p->destroyed = &destroyed;
    q->destroyed = &destroyed;
    wnd->FindChildByName(L"w")->DM_SetVisible(false);
    wnd->FindChildByName(L"w")->DM_SetVisible(true);
    // The second number tells where the change came from: a parent's closing and opening carry
    // their own status, while a control shown directly, like q below, gets 0.
    EXPECT_EQ(p->shows, L"0/" + std::to_wstring(SW_PARENTCLOSING) + L" 1/" +
                            std::to_wstring(SW_PARENTOPENING) + L" ");
    EXPECT_EQ(q->shows, L"");  // hidden itself: not told
    q->DM_SetVisible(true);
    EXPECT_EQ(q->shows, L"1/0 ");
  }
  // Read after the block, when the holder has taken the window down.
  EXPECT_EQ(destroyed, 2);
}

TEST_F(DMWindowTest, ChildrenAreInsertedRemovedAndDestroyedAtRuntime) {
  WndHolder<RecordingWnd> wnd;
  ASSERT_NE(wnd->DM_CreateWindow(L"poswnd"), nullptr);
  DM::DUIWindow* area = wnd->FindChildByName(L"area");
  // The tree takes the control over when it is inserted; the test doesn't delete it and ends it
  // with DM_DestroyWindow.
  DM::DUIWindow* button = new DM::DUIButton();
  ASSERT_EQ(area->DM_InsertChild(button), DM::DM_ECODE_OK);
  EXPECT_EQ(button->GetContainer(), wnd.get());
  button->SetAttribute(L"name", L"late", true);
  button->SetAttribute(L"pos", L"1,1,@20,@20", false);
  EXPECT_EQ(RectOf(button), CRect(11, 21, 31, 41));
  EXPECT_EQ(wnd->FindChildByName(L"late"), button);
  // Loops and second parents are refused.
  EXPECT_EQ(button->DM_InsertChild(area), DM::DM_ECODE_FAIL);
  // The button already belongs to the area, and a control has one parent at a time. The calls
  // around this one would put a control inside its own child and inside itself.
  EXPECT_EQ(wnd->DM_InsertChild(button), DM::DM_ECODE_FAIL);
  EXPECT_EQ(area->DM_InsertChild(area), DM::DM_ECODE_FAIL);

  // Kept as a handle because the pointer must not be used after the destroy. The handle can still
  // be looked up and then gives null.
  DM::DUIWND handle = button->GetDUIWnd();
  ASSERT_EQ(button->DM_DestroyWindow(), DM::DM_ECODE_OK);
  EXPECT_EQ(DM::DUIWindow::FromDUIWnd(handle), nullptr);
  EXPECT_EQ(wnd->FindChildByName(L"late"), nullptr);
  // The area is not a child of itself, so there is nothing to destroy and the area stays.
  EXPECT_EQ(area->DM_DestroyChildWnd(area), DM::DM_ECODE_FAIL);
}

struct BadLayoutCase {
  const wchar_t* layout;
  const wchar_t* logPart;
  const wchar_t* survivor;  // a control that must still be there, or null
};

// One layout can hold several faults, so some appear in more than one row, each row looking for
// the log line of one fault. The last two can't be read as layouts at all and have no control to
// look for.
const BadLayoutCase kBadLayouts[] = {
    {L"badclass", L"nosuchcontrol", L"after"},
    {L"badattr", L"banana", L"s1"},
    {L"badattr", L"notacolour", L"b1"},
    {L"badattr", L"maybe", L"s1"},
    {L"badattr", L"nosuchattr", L"s1"},
    {L"badskin", L"missing:skin", L"b1"},
    {L"badskin", L"alsomissing", L"c1"},
    {L"badskin", L"doesnotexist", L"c1"},
    {L"notxml", L"notxml", nullptr},
    {L"nosuchlayout", L"nosuchlayout", nullptr},
};

TEST_F(DMWindowTest, BrokenLayoutsGiveALogLineAndAUsableWindow) {
  for (const BadLayoutCase& c : kBadLayouts) {
    dmtest::LogCapture log;
    WndHolder<RecordingWnd> wnd;
    // A size is passed in because a layout that can't be read has none to give.
    HWND hwnd = wnd->DM_CreateWindow(c.layout, 0, 0, 200, 100, nullptr);
    ASSERT_NE(hwnd, nullptr) << c.layout;
    bool found = false;
    for (const dmtest::LogLine& l : log.lines()) {
      // Looks for a level of at least 2, since the faults aren't all logged at the same one.
      if (l.level >= 2 && l.text.find(c.logPart) != std::wstring::npos) found = true;
    }
    // The stream takes narrow text; copying character by character is enough, because the search
    // words in the table are plain ASCII.
    EXPECT_TRUE(found) << c.layout << " / " << std::string(c.logPart, c.logPart + wcslen(c.logPart));
    if (c.survivor) {
      EXPECT_NE(wnd->FindChildByName(c.survivor), nullptr) << c.layout;
    }
    wnd->ShowWindow(SW_SHOWNOACTIVATE);
    // Painting and a click come after the build, because a missing skin can do harm long after the
    // layout has been read.
    EXPECT_EQ(wnd->RedrawAll(), DM::DM_ECODE_OK) << c.layout;
    dmtest::ClickAt(hwnd, CPoint(20, 20));
    EXPECT_TRUE(wnd->IsWindow()) << c.layout;
  }
}

TEST_F(DMWindowTest, WindowOperationsWorkOnTheRealWindow) {
  WndHolder<RecordingWnd> wnd;
  ASSERT_NE(wnd->DM_CreateWindow(L"testwnd", 10, 10, 0, 0, nullptr), nullptr);
  EXPECT_FALSE(wnd->IsWindowVisible());
  wnd->ShowWindow(SW_SHOWNOACTIVATE);
  EXPECT_TRUE(wnd->IsWindowVisible());
  // The last two arguments are a width and a height, so the rectangle ends at 100 + 300 = 400 and
  // 120 + 180 = 300.
  EXPECT_TRUE(wnd->MoveWindow(100, 120, 300, 180));
  CRect wr;
  wnd->GetWindowRect(&wr);
  EXPECT_EQ(wr, CRect(100, 120, 400, 300));
  EXPECT_TRUE(wnd->CenterWindow());
  EXPECT_TRUE(wnd->ModifyStyleEx(0, WS_EX_TOOLWINDOW));
  EXPECT_TRUE(wnd->GetExStyle() & WS_EX_TOOLWINDOW);
  EXPECT_TRUE(wnd->SetWindowTextW(L"新标题"));
  EXPECT_FALSE(wnd->IsIconic());
  // Set and killed with no message pumped between, so the timer can't fire during the test.
  EXPECT_NE(wnd->SetTimer(5, 1000), 0u);
  EXPECT_TRUE(wnd->KillTimer(5));
  EXPECT_EQ(wnd->DM_UpdateShowCanvas(), DM::DM_ECODE_OK);
  EXPECT_EQ(wnd->UpdateHWnd(), DM::DM_ECODE_OK);
  EXPECT_EQ(wnd->DM_UpdateLayeredWindow(), DM::DM_ECODE_FAIL);  // not layered
  EXPECT_TRUE(wnd->DestroyWindow());
  EXPECT_FALSE(wnd->IsWindow());
  EXPECT_EQ(wnd->GetSafeHwnd(), nullptr);
  EXPECT_EQ(wnd->FindChildByName(L"okbtn"), nullptr);  // the tree went with it
  // The same object makes its window again.
  ASSERT_NE(wnd->DM_CreateWindow(L"testwnd"), nullptr);
  // The controls are built anew from the layout; pointers taken before the window was destroyed
  // don't become valid again.
  EXPECT_NE(wnd->FindChildByName(L"okbtn"), nullptr);
}

TEST_F(DMWindowTest, LayeredWindowsAndRoundRegions) {
  WndHolder<RecordingWnd> wnd;
  ASSERT_NE(wnd->DM_CreateWindow(L"layered"), nullptr);
  EXPECT_TRUE(wnd->GetExStyle() & WS_EX_LAYERED);
  EXPECT_TRUE(wnd->IsTranslucentWnd());
  wnd->ShowWindow(SW_SHOWNOACTIVATE);
  EXPECT_EQ(wnd->RedrawAll(), DM::DM_ECODE_OK);
  EXPECT_EQ(wnd->DM_UpdateLayeredWindow(), DM::DM_ECODE_OK);
  // What the canvas holds keeps its alpha: the half-transparent blue.
  DM::DMSmartPtrT<DM::IDMCanvas> canvas = wnd->RenderToCanvas();
  ASSERT_TRUE(canvas.isValid());
  // The canvas is 120 wide, so this is the pixel at x 2, y 5, with the index 602.
  DWORD px = canvas->GetPixelBits()[5 * 120 + 2];
  // The top byte is the alpha. Painted as on an ordinary window it would be 0xFF, and the desktop
  // couldn't show through.
  EXPECT_EQ(px >> 24, 0x80u);

  WndHolder<RecordingWnd> round;
  ASSERT_NE(round->DM_CreateWindow(L"testwnd"), nullptr);
  ASSERT_EQ(round->SetAttribute(L"roundrgn", L"12,12", false), DM::DM_ECODE_OK);
  // GetWindowRgn copies into a region that must already exist, so an empty one is made first.
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  EXPECT_NE(GetWindowRgn(round->m_hWnd, rgn), ERROR);
  // The corner is cut off by the rounding, while (160, 100), the middle of the 320 by 200 window,
  // remains inside.
  EXPECT_FALSE(PtInRegion(rgn, 0, 0));
  EXPECT_TRUE(PtInRegion(rgn, 160, 100));
  // The copy belongs to the test; the region set on the window is the system's to free.
  DeleteObject(rgn);
}

}  // namespace
