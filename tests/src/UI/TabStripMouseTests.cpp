// The mouse through the host window: selecting by press, closing by press
// and release, dragging to reorder, hover, and the tool tip.
#include <string>
#include <vector>

#include "DMDragWnd.h"
#include "TabStripTestUtil.h"

namespace {

using tabstriptest::TabStripTest;
using ::testing::ElementsAre;

class TabStripMouseTest : public TabStripTest {
 protected:
  // Five headers of 80 pixels with close buttons (centred: a header of 80
  // keeps its button in the middle).
  void OpenFive() { Open(L"itemsize=\"80,30\"", Pages(5, L"closeskin=\"tabtest:close\"")); }
  // Three headers of 120 pixels, whose close buttons sit near their right edge.
  void OpenWide() { Open(L"itemsize=\"120,30\"", Pages(3, L"closeskin=\"tabtest:close\"")); }
  CPoint Center(int index) { return tab_->GetItemRect(index).CenterPoint(); }
  CPoint CloseOf(int index) {
    return tab_->GetItem(index)->CalcBtnRect(tab_->GetItemRect(index)).CenterPoint();
  }
  // A point of header index that is off its close button.
  CPoint Body(int index) {
    CRect rc = tab_->GetItemRect(index);
    return CPoint(rc.left + 5, rc.top + 5);
  }
};

TEST_F(TabStripMouseTest, APressOnAHeaderSelectsIt) {
  OpenFive();
  Press(Body(2));
  Release(Body(2));
  EXPECT_EQ(tab_->GetCurSel(), 2);
  EXPECT_THAT(wnd_->Ids(), ElementsAre(DMEVT_KVTABCTRL_SELCHANGING, DMEVT_KVTABCTRL_SELCHANGED));
  // A cancelled change by the owner keeps the old one.
  wnd_->cancel_selchanging = true;
  Press(Body(3));
  Release(Body(3));
  EXPECT_EQ(tab_->GetCurSel(), 2);
  EXPECT_EQ(tab_->GetItemCount(), 5);
}

TEST_F(TabStripMouseTest, CloseByPressAndReleaseOnCloseButtons) {
  OpenWide();
  // A press on a close button never selects.
  Press(CloseOf(1));
  EXPECT_EQ(tab_->GetCloseHoverIndex(), 1);
  EXPECT_TRUE(tab_->IsClosePressed());
  EXPECT_EQ(tab_->GetCurSel(), 0);
  Release(CloseOf(1));
  EXPECT_EQ(Order(), std::vector<std::wstring>({L"t0", L"t2"}));
  EXPECT_THAT(wnd_->Ids(), ElementsAre(DMEVT_KVTABCTRL_DELING, DMEVT_KVTABCTRL_DEL));

  // Pressed on one close button and released over another's: that other goes.
  Open(L"itemsize=\"120,30\"", Pages(3, L"closeskin=\"tabtest:close\""));
  Press(CloseOf(1));
  MoveDown(CloseOf(2));
  Release(CloseOf(2));
  EXPECT_EQ(Order(), std::vector<std::wstring>({L"t0", L"t1"}));

  // Released off every close button: nothing goes.
  Press(CloseOf(1));
  MoveDown(Body(1));
  Release(Body(1));
  EXPECT_EQ(tab_->GetItemCount(), 2);
  // A press elsewhere and a release on a close button: nothing goes either.
  Press(Body(1));
  MoveDown(CloseOf(0));
  Release(CloseOf(0));
  EXPECT_EQ(tab_->GetItemCount(), 2);
}

TEST_F(TabStripMouseTest, ClosingTheSelectedLastItemSelectsTheOneBefore) {
  OpenWide();
  ASSERT_TRUE(tab_->SetCurSel(2));
  wnd_->events.clear();
  Press(CloseOf(2));
  Release(CloseOf(2));
  EXPECT_EQ(tab_->GetItemCount(), 2);
  EXPECT_EQ(tab_->GetCurSel(), 1);
  ASSERT_THAT(wnd_->Ids(), ElementsAre(DMEVT_KVTABCTRL_DELING, DMEVT_KVTABCTRL_DEL, DMEVT_KVTABCTRL_SELCHANGING,
                                       DMEVT_KVTABCTRL_SELCHANGED));
  EXPECT_EQ(wnd_->events[2].old_sel, -1);
  EXPECT_EQ(wnd_->events[3].new_sel, 1);
}

TEST_F(TabStripMouseTest, DraggingPastTenPixelsReordersWithoutSelectionEvents) {
  OpenFive();
  const CPoint start = Body(3);
  Press(start);
  ASSERT_EQ(tab_->GetCurSel(), 3);
  wnd_->events.clear();
  MoveDown(CPoint(start.x - 10, start.y));
  EXPECT_FALSE(tab_->IsDragging());
  MoveDown(CPoint(start.x, start.y + 10));
  EXPECT_FALSE(tab_->IsDragging());
  MoveDown(CPoint(start.x - 11, start.y));
  ASSERT_TRUE(tab_->IsDragging());
  EXPECT_TRUE(DM::DMDragWnd::IsDragging());
  ASSERT_NE(tab_->GetDragCanvas(), nullptr);
  EXPECT_EQ(tab_->GetDragCanvas()->GetSize(), CSize(80, 30));
  // The image follows the mouse: its hot point is over header 2 now.
  EXPECT_EQ(tab_->GetDropIndex(), 2);
  // No tool tip while dragging.
  DM::DMToolTipInfo tip;
  EXPECT_NE(tab_->DV_OnUpdateToolTip(Center(1), tip), DM::DM_ECODE_OK);

  MoveDown(Body(1));
  EXPECT_EQ(tab_->GetDropIndex(), 1);
  Release(Body(1));
  EXPECT_FALSE(tab_->IsDragging());
  EXPECT_FALSE(DM::DMDragWnd::IsDragging());
  EXPECT_EQ(Order(), std::vector<std::wstring>({L"t0", L"t3", L"t1", L"t2", L"t4"}));
  EXPECT_EQ(tab_->GetCurSel(), 1);
  EXPECT_TRUE(tab_->GetItem(1)->DM_IsVisible());
  EXPECT_TRUE(wnd_->events.empty());

  // Dragged to the right past the last header: it goes last.
  Press(Body(1));
  MoveDown(CPoint(395, 10));
  EXPECT_EQ(tab_->GetDropIndex(), 4);
  Release(CPoint(395, 10));
  EXPECT_EQ(Order(), std::vector<std::wstring>({L"t0", L"t1", L"t2", L"t4", L"t3"}));
  EXPECT_EQ(tab_->GetCurSel(), 4);
}

TEST_F(TabStripMouseTest, TheFirstItemNeitherMovesNorIsReplaced) {
  OpenFive();
  Press(Body(0));
  MoveDown(CPoint(Body(0).x + 150, Body(0).y));
  EXPECT_FALSE(tab_->IsDragging());
  Release(CPoint(Body(0).x + 150, Body(0).y));
  // Dragged onto the first header, the image stops past it: slot 1 at best.
  Press(Body(2));
  MoveDown(CPoint(2, 10));
  ASSERT_TRUE(tab_->IsDragging());
  EXPECT_EQ(tab_->GetDropIndex(), 1);
  Release(CPoint(2, 10));
  EXPECT_EQ(Order(), std::vector<std::wstring>({L"t0", L"t2", L"t1", L"t3", L"t4"}));
  // Without bSwap nothing drags.
  ASSERT_EQ(tab_->SetAttribute(L"bSwap", L"0", false), DM::DM_ECODE_OK);
  Press(Body(3));
  MoveDown(CPoint(Body(3).x - 100, Body(3).y));
  EXPECT_FALSE(tab_->IsDragging());
  Release(CPoint(Body(3).x - 100, Body(3).y));
  EXPECT_EQ(tab_->GetItem(3)->GetTitle(), L"t3");
}

TEST_F(TabStripMouseTest, APressOnACloseButtonNeverStartsADrag) {
  OpenWide();
  Press(CloseOf(2));
  MoveDown(CPoint(CloseOf(2).x - 60, CloseOf(2).y));
  MoveDown(CPoint(CloseOf(2).x - 90, CloseOf(2).y));
  EXPECT_FALSE(tab_->IsDragging());
  Release(CPoint(CloseOf(2).x - 90, CloseOf(2).y));
  EXPECT_EQ(tab_->GetItemCount(), 3);
  EXPECT_EQ(tab_->GetCurSel(), 0);
}

TEST_F(TabStripMouseTest, HoverFollowsTheMouseAndLeavesWithIt) {
  OpenWide();
  Send(WM_MOUSEMOVE, Body(2), 0);
  EXPECT_EQ(tab_->GetHoverIndex(), 2);
  EXPECT_EQ(tab_->GetCloseHoverIndex(), -1);
  Send(WM_MOUSEMOVE, CloseOf(1), 0);
  EXPECT_EQ(tab_->GetHoverIndex(), 1);
  EXPECT_EQ(tab_->GetCloseHoverIndex(), 1);
  tab_->DM_SendMessage(WM_MOUSELEAVE);
  EXPECT_EQ(tab_->GetHoverIndex(), -1);
  EXPECT_EQ(tab_->GetCloseHoverIndex(), -1);
}

TEST_F(TabStripMouseTest, TheToolTipShowsThePageText) {
  Open(L"itemsize=\"120,30\"",
       {L"<KvTabPage title=\"首页\" tipdelay=\"250\"/>", L"<KvTabPage/>"});
  DM::DMToolTipInfo tip;
  ASSERT_EQ(tab_->DV_OnUpdateToolTip(Center(0), tip), DM::DM_ECODE_OK);
  EXPECT_EQ(tip.strTip, L"首页");
  EXPECT_EQ(tip.rcTarget, tab_->GetItemRect(0));
  EXPECT_EQ(tip.hDUIWnd, tab_->GetDUIWnd());
  EXPECT_EQ(tip.hHostWnd, wnd_->GetSafeHwnd());
  EXPECT_EQ(tip.iDelayTime, 250);
  // A page without text, and a point off the headers, show none.
  EXPECT_NE(tab_->DV_OnUpdateToolTip(Center(1), tip), DM::DM_ECODE_OK);
  EXPECT_NE(tab_->DV_OnUpdateToolTip(CPoint(300, 200), tip), DM::DM_ECODE_OK);
}

}  // namespace
