// Drawing through a recording canvas: the band, header states, separators,
// icons, close buttons, titles and the dragging state.
#include <string>
#include <vector>

#include "DMRectHelper.h"
#include "TabStripTestUtil.h"

namespace {

using tabstriptest::DrawOp;
using tabstriptest::RecordingCanvas;
using tabstriptest::TabStripTest;

// Paints the strip into a recording canvas and checks the logged operations, picked out by skin
// name or as texts, mostly against rectangles the strip itself reports. Tests open a strip, bring
// it into a state by selection or mouse messages, and then send WM_PAINT with the canvas.
// Selection, hover, press and drag live in the strip, so those steps must come before the paint
// that is checked.
class TabStripDrawTest : public TabStripTest {
 protected:
  // Six headers of 63 pixels (400 less five spaces of 4, shared), each with
  // an icon and close buttons.
  void OpenSix(const std::wstring& extra = L"") {
    Open(L"itemsize=\"100,30\" itemspace=\"4\" mainbgskin=\"tabtest:mainbg\" itembgskin=\"tabtest:itembg\" "
         L"spaceskin=\"tabtest:space\" " + extra,
         Pages(6, L"closeskin=\"tabtest:close\" closeskinpushed=\"tabtest:closesel\" iconskin=\"tabtest:icon\""));
    // A failed assertion here leaves only this helper; the calling test still runs on, with
    // rectangles that no longer fit its numbers.
    ASSERT_EQ(tab_->GetCurItemSize(), CSize(63, 30));
  }
  DM::DMSmartPtrT<RecordingCanvas> Paint() {
    DM::DMSmartPtrT<RecordingCanvas> canvas;
    canvas.Attach(new RecordingCanvas(600, 400));
    // The pointer is cast to IDMCanvas first, because a WPARAM carries no type and the address
    // must be that of the interface, not of the derived class.
    tab_->DM_SendMessage(WM_PAINT, reinterpret_cast<WPARAM>(static_cast<DM::IDMCanvas*>(canvas.get())));
    return canvas;
  }
  // Three pixels in from the corner misses the close button: 16 pixels high and centred in a
  // header of 30, it starts at y = 7.
  CPoint Body(int index) {
    CRect rc = tab_->GetItemRect(index);
    return CPoint(rc.left + 3, rc.top + 3);
  }
  static std::vector<int> States(const std::vector<DrawOp>& ops) {
    std::vector<int> states;
    for (const DrawOp& op : ops) states.push_back(op.state);
    return states;
  }
};

TEST_F(TabStripDrawTest, PaintsTheBandAndEachHeaderByState) {
  OpenSix();
  ASSERT_TRUE(tab_->SetCurSel(1));
  Send(WM_MOUSEMOVE, Body(2), 0);
  ASSERT_EQ(tab_->GetHoverIndex(), 2);
  auto canvas = Paint();

  auto main_bg = canvas->Skins(L"mainbg");
  ASSERT_EQ(main_bg.size(), 1u);
  EXPECT_EQ(main_bg[0].rc, CRect(0, 0, 400, 30));

  auto item_bg = canvas->Skins(L"itembg");
  ASSERT_EQ(item_bg.size(), 6u);
  // State 2 is the selected header 1, state 1 the hovered header 2, and 0 the rest.
  EXPECT_EQ(States(item_bg), std::vector<int>({0, 2, 1, 0, 0, 0}));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(item_bg[static_cast<size_t>(i)].rc, tab_->GetItemRect(i));

  // No separator touches the selected or the hovered header.
  auto spaces = canvas->Skins(L"space");
  // Six headers have five gaps. Those after headers 0, 1 and 2 touch header 1 or 2, which leaves
  // the gaps after 3 and 4.
  ASSERT_EQ(spaces.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    const CRect item = tab_->GetItemRect(static_cast<int>(k) + 3);
    EXPECT_EQ(spaces[k].rc, CRect(item.right, item.top, item.right + 4, item.bottom));
  }

  // Narrow headers: the selected one shows its close button and no icon;
  // the others keep their icons and have no close button.
  auto icons = canvas->Skins(L"icon");
  ASSERT_EQ(icons.size(), 5u);
  EXPECT_EQ(icons[0].rc, CRect(20, 6, 38, 24));
  EXPECT_TRUE(canvas->Skins(L"close").empty());
  auto close_sel = canvas->Skins(L"closesel");
  ASSERT_EQ(close_sel.size(), 1u);
  const CRect btn(DM::MeetRect(tab_->GetItemRect(1), SIZE{16, 16}));
  EXPECT_EQ(close_sel[0].rc, btn);
  // The mouse is over header 2, so the button of header 1 is drawn in its normal state.
  EXPECT_EQ(close_sel[0].state, 0);

  // Titles in order, cut with an ellipsis, stopping at the close button.
  auto texts = canvas->Texts();
  ASSERT_EQ(texts.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    const DrawOp& t = texts[static_cast<size_t>(i)];
    EXPECT_EQ(t.what, L"t" + std::to_wstring(i));
    EXPECT_TRUE(t.state & DT_END_ELLIPSIS);
    CRect expected = tab_->GetItemRect(i);
    if (i == 1) expected.right = btn.left;
    EXPECT_EQ(t.rc, expected) << i;
  }
}

TEST_F(TabStripDrawTest, CloseButtonsShowHoverAndPress) {
  OpenSix();
  // Header 0 is selected on opening, and at 63 pixels only the selected header has a button to aim
  // at.
  const CPoint close = tab_->GetItem(0)->CalcBtnRect(tab_->GetItemRect(0)).CenterPoint();
  Send(WM_MOUSEMOVE, close, 0);
  ASSERT_EQ(tab_->GetCloseHoverIndex(), 0);
  EXPECT_EQ(States(Paint()->Skins(L"closesel")), std::vector<int>({1}));
  // The button is not released, since a release here would close the tab before the pressed state
  // could be painted.
  Send(WM_LBUTTONDOWN, close, MK_LBUTTON);
  EXPECT_EQ(States(Paint()->Skins(L"closesel")), std::vector<int>({2}));
}

TEST_F(TabStripDrawTest, TitlesFollowTheTextPoint) {
  struct Case {
    const wchar_t* point;
    int dx, dy;
    UINT keep;  // bits of the page's own format that stay
    bool fixed_format;
  };
  // A coordinate of -1 leaves that axis to the page's own format. With the header at 0,0,150,30,
  // "6,7" gives the text 8,7,150,30, "-1,7" gives 0,7,150,30 and "6,-1" gives 8,0,150,30.
  const Case cases[] = {
      {L"6,7", 6, 7, 0, true},
      {L"-1,7", 0, 7, DT_LEFT | DT_CENTER | DT_RIGHT | DT_SINGLELINE, false},
      {L"6,-1", 6, 0, DT_TOP | DT_VCENTER | DT_BOTTOM | DT_SINGLELINE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    Open(std::wstring(L"itemsize=\"150,30\" textpoint=\"") + c.point + L"\"",
         {L"<KvTabPage title=\"home\" textoffset=\"2\" textalign=\"center\" valign=\"center\"/>"});
    auto texts = Paint()->Texts();
    ASSERT_EQ(texts.size(), 1u);
    const CRect item = tab_->GetItemRect(0);
    // The page's textoffset of 2 is added only when the text point sets x, so 6 becomes 8 while -1
    // stays at 0.
    const int dx = c.dx ? c.dx + 2 : 0;
    EXPECT_EQ(texts[0].rc, CRect(item.left + dx, item.top + c.dy, item.right, item.bottom));
    // DT_NOPREFIX is masked out, so the comparison holds whether or not the strip sets it.
    const UINT format = static_cast<UINT>(texts[0].state) & ~static_cast<UINT>(DT_NOPREFIX);
    const UINT own = tab_->GetItem(0)->GetDUIStyle().uTextFormat;
    if (c.fixed_format)
      EXPECT_EQ(format, static_cast<UINT>(DT_LEFT | DT_TOP | DT_SINGLELINE | DT_END_ELLIPSIS));
    else
      EXPECT_EQ(format, (own & c.keep) | DT_END_ELLIPSIS);
  }
}

TEST_F(TabStripDrawTest, DraggingLeavesTheDraggedSlotEmpty) {
  OpenSix();
  Press(Body(3));
  // Body(3) is at x = 204 and Body(1) at x = 70, far enough apart for the press to turn into a
  // drag.
  MoveDown(Body(1));
  ASSERT_TRUE(tab_->IsDragging());
  ASSERT_EQ(tab_->GetDropIndex(), 1);
  auto canvas = Paint();
  auto texts = canvas->Texts();
  const std::vector<std::wstring> titles = {L"t0", L"t1", L"t2", L"t4", L"t5"};
  // Slot 1 is kept open for the drop, so t1 and t2 each move one slot right, into the place t3
  // left; t4 and t5 stay.
  const std::vector<int> slots = {0, 2, 3, 4, 5};
  ASSERT_EQ(texts.size(), titles.size());
  for (size_t k = 0; k < titles.size(); ++k) {
    EXPECT_EQ(texts[k].what, titles[k]);
    EXPECT_EQ(texts[k].rc.left, tab_->GetItemRect(slots[k]).left);
  }
  // Separators only between slots that both hold a header, a pixel lower.
  auto spaces = canvas->Skins(L"space");
  // The gaps on both sides of the empty slot 1 are left out, so three of five remain, the first of
  // them after slot 2.
  ASSERT_EQ(spaces.size(), 3u);
  const CRect slot2 = tab_->GetItemRect(2);
  EXPECT_EQ(spaces[0].rc, CRect(slot2.right, slot2.top + 1, slot2.right + 4, slot2.bottom));
  Release(Body(1));
  EXPECT_FALSE(tab_->IsDragging());
  // This canvas was filled before the release, so the check shows that the band is painted during
  // a drag too.
  EXPECT_EQ(canvas->Skins(L"mainbg").size(), 1u);
}

TEST_F(TabStripDrawTest, AnEmptyClipDrawsNothing) {
  OpenSix();
  DM::DMSmartPtrT<RecordingCanvas> canvas;
  canvas.Attach(new RecordingCanvas(600, 400));
  CRect none(0, 0, 0, 0);
  // The clip is set before the paint message, which is why the canvas is built here and not by
  // Paint().
  canvas->PushClip(none, RGN_AND);
  tab_->DM_SendMessage(WM_PAINT, reinterpret_cast<WPARAM>(static_cast<DM::IDMCanvas*>(canvas.get())));
  EXPECT_TRUE(canvas->ops.empty());
}

}  // namespace
