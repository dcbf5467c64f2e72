// Selection with its events (and their cancelling), insertion and deletion
// with reselection.
#include <string>
#include <vector>

#include "DMXmlDocument.h"
#include "KvTabInfo.h"
#include "TabStripTestUtil.h"

namespace {

using tabstriptest::StripEvent;
using tabstriptest::TabStripTest;
using ::testing::ElementsAre;

// Drives a strip of four pages, "t0" to "t3", with page 0 selected at the start, and checks which
// page is selected and visible after selecting, inserting, deleting and destroying. Events the
// strip sends reach the host window, whose handler appends them to wnd_->events and can cancel a
// selection change or a deletion. The list is only ever added to, so a test that first moves the
// selection clears it before the step whose events it counts. Tests look at three things together:
// the return value, the recorded events in order, and the strip's state afterwards.
class TabStripSelectionTest : public TabStripTest {
 protected:
  void SetUp() override {
    TabStripTest::SetUp();
    Open(L"itemsize=\"90,30\"", Pages(4));
  }
  bool Visible(int index) { return tab_->GetItem(index)->DM_IsVisible(); }
  // Returns -2 when the XML itself does not parse, which keeps a broken test string apart from the
  // -1 expected when InsertItem refuses a node.
  int Insert(const wchar_t* xml, int index) {
    DM::DMXmlDocument doc;
    if (!doc.LoadFromString(xml)) return -2;
    DM::DMXmlNode node = doc.Root();
    return tab_->InsertItem(node, index, false);
  }
};

TEST_F(TabStripSelectionTest, SelectionFiresChangingThenChangedAndSwapsThePages) {
  EXPECT_TRUE(tab_->SetCurSel(2));
  // The list is not cleared beforehand, so an exact match also shows that opening the strip
  // recorded no event.
  ASSERT_THAT(wnd_->Ids(), ElementsAre(DMEVT_KVTABCTRL_SELCHANGING, DMEVT_KVTABCTRL_SELCHANGED));
  for (const StripEvent& e : wnd_->events) {
    EXPECT_EQ(e.old_sel, 0);
    EXPECT_EQ(e.new_sel, 2);
  }
  EXPECT_EQ(tab_->GetCurSel(), 2);
  EXPECT_TRUE(Visible(2));
  EXPECT_FALSE(Visible(0));

  // Emptied so that the check below covers just the refused calls: a refusal must not even fire
  // SELCHANGING.
  wnd_->events.clear();
  EXPECT_FALSE(tab_->SetCurSel(2));  // already selected
  EXPECT_FALSE(tab_->SetCurSel(4));  // out of range
  EXPECT_FALSE(tab_->SetCurSel(-1));
  // The cast picks the title overload; a bare nullptr would fit the window overload as well.
  EXPECT_FALSE(tab_->SetCurSel(static_cast<const wchar_t*>(nullptr)));
  EXPECT_FALSE(tab_->SetCurSel(L"none"));
  EXPECT_TRUE(wnd_->events.empty());

  EXPECT_TRUE(tab_->SetCurSel(L"T1"));  // titles compare without case
  EXPECT_EQ(tab_->GetCurSel(), 1);
  EXPECT_TRUE(tab_->SetCurSel(tab_->GetItem(3)));
  EXPECT_EQ(tab_->GetCurSel(), 3);
  // The host is a window but not a page of this strip, so it is refused.
  EXPECT_FALSE(tab_->SetCurSel(static_cast<DM::DUIWindow*>(wnd_.get())));
}

// The host sets m_bCancel while handling SELCHANGING. SetCurSel must then return false, send no
// SELCHANGED and leave both pages' visibility as it was.
TEST_F(TabStripSelectionTest, ACancelledChangeKeepsTheSelection) {
  wnd_->cancel_selchanging = true;
  EXPECT_FALSE(tab_->SetCurSel(1));
  EXPECT_THAT(wnd_->Ids(), ElementsAre(DMEVT_KVTABCTRL_SELCHANGING));
  EXPECT_EQ(tab_->GetCurSel(), 0);
  EXPECT_TRUE(Visible(0));
  EXPECT_FALSE(Visible(1));
}

TEST_F(TabStripSelectionTest, DeletingTheSelectedLastItemSelectsTheOneBefore) {
  ASSERT_TRUE(tab_->SetCurSel(3));
  wnd_->events.clear();
  // Taken before the deletion; afterwards the pointer is only compared with the recorded ones and
  // never followed.
  DM::DUIWindow* deleted = tab_->GetItem(3);
  EXPECT_TRUE(tab_->DeleteItem(3, 2));
  ASSERT_THAT(wnd_->Ids(), ElementsAre(DMEVT_KVTABCTRL_DELING, DMEVT_KVTABCTRL_DEL, DMEVT_KVTABCTRL_SELCHANGING,
                                       DMEVT_KVTABCTRL_SELCHANGED));
  EXPECT_EQ(wnd_->events[0].page, deleted);
  EXPECT_EQ(wnd_->events[1].page, deleted);
  EXPECT_FALSE(wnd_->events[1].all);
  // The old selection is -1, not 3: the selected item is already gone when the strip picks the new
  // one.
  EXPECT_EQ(wnd_->events[2].old_sel, -1);
  EXPECT_EQ(wnd_->events[2].new_sel, 2);
  EXPECT_EQ(wnd_->events[3].old_sel, -1);
  EXPECT_EQ(tab_->GetItemCount(), 3);
  EXPECT_EQ(tab_->GetCurSel(), 2);
  EXPECT_TRUE(Visible(2));
  EXPECT_EQ(wnd_->FindChildByName(L"p3"), nullptr);
}

TEST_F(TabStripSelectionTest, DeletingBeforeTheSelectionOnlyShiftsIt) {
  ASSERT_TRUE(tab_->SetCurSel(2));
  wnd_->events.clear();
  // The second argument asks for selection 0, but it has no effect because the selected page
  // survives. Page t2 merely moves from index 2 to 1, without selection events.
  EXPECT_TRUE(tab_->DeleteItem(tab_->GetItem(0), 0));
  EXPECT_THAT(wnd_->Ids(), ElementsAre(DMEVT_KVTABCTRL_DELING, DMEVT_KVTABCTRL_DEL));
  EXPECT_EQ(tab_->GetCurSel(), 1);
  EXPECT_EQ(tab_->GetItem(1)->GetTitle(), L"t2");
  // Deleting after it changes nothing of the selection; a clamped new
  // selection is taken when the selected one goes.
  EXPECT_TRUE(tab_->DeleteItem(2, 0));
  EXPECT_EQ(tab_->GetCurSel(), 1);
  // Two items are left, t1 and the selected t2. Deleting t2 leaves one, so the wanted 99 is
  // clamped to 0.
  EXPECT_TRUE(tab_->DeleteItem(1, 99));
  EXPECT_EQ(tab_->GetCurSel(), 0);
  EXPECT_EQ(Order(), std::vector<std::wstring>({L"t1"}));
  EXPECT_FALSE(tab_->DeleteItem(5, 0));
  EXPECT_FALSE(tab_->DeleteItem(static_cast<DM::DUIWindow*>(nullptr), 0));
  // The last one: nothing left to select.
  EXPECT_TRUE(tab_->DeleteItem(0, 0));
  EXPECT_EQ(tab_->GetCurSel(), -1);
}

// A cancelled DELING stops the deletion before DEL is sent, and the page's window stays in the
// tree.
TEST_F(TabStripSelectionTest, ACancelledDeletionKeepsTheItem) {
  wnd_->cancel_deling = true;
  EXPECT_FALSE(tab_->DeleteItem(1, 0));
  EXPECT_THAT(wnd_->Ids(), ElementsAre(DMEVT_KVTABCTRL_DELING));
  EXPECT_EQ(tab_->GetItemCount(), 4);
  EXPECT_NE(wnd_->FindChildByName(L"p1"), nullptr);
}

TEST_F(TabStripSelectionTest, DeleteAllFiresDelForEveryItemWithoutDeling) {
  std::vector<DM::DUIWindow*> pages;
  for (int i = 0; i < 4; ++i) pages.push_back(tab_->GetItem(i));
  tab_->DeleteAllItems();
  // Exactly four events also rules out DELING and selection events. It is an ASSERT because the
  // loop indexes the list.
  ASSERT_EQ(wnd_->events.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(wnd_->events[i].id, static_cast<UINT>(DMEVT_KVTABCTRL_DEL));
    EXPECT_TRUE(wnd_->events[i].all);
    EXPECT_EQ(wnd_->events[i].page, pages[i]);
  }
  EXPECT_EQ(tab_->GetItemCount(), 0);
  EXPECT_EQ(tab_->GetCurSel(), -1);
  EXPECT_EQ(wnd_->FindChildByName(L"p0"), nullptr);
}

TEST_F(TabStripSelectionTest, InsertionKeepsTheSelectedPageWithoutEvents) {
  ASSERT_TRUE(tab_->SetCurSel(1));
  wnd_->events.clear();
  // Inserting at 0 pushes the selected page from index 1 to 2; the selection follows the page, not
  // the number.
  EXPECT_EQ(Insert(L"<KvTabPage name=\"n\" title=\"new\"><window name=\"inner\"/></KvTabPage>", 0), 0);
  EXPECT_TRUE(wnd_->events.empty());
  EXPECT_EQ(tab_->GetItemCount(), 5);
  EXPECT_EQ(tab_->GetCurSel(), 2);
  EXPECT_EQ(tab_->GetItem(2)->GetTitle(), L"t1");
  KvTabPage* added = tab_->GetItem(0);
  EXPECT_EQ(added->GetParant(), tab_);
  EXPECT_FALSE(added->DM_IsVisible());
  // Its children come from the element; it fills the content area.
  EXPECT_NE(added->FindChildByName(L"inner"), nullptr);
  CRect rc;
  added->DV_GetWindowRect(&rc);
  // The strip is 400 wide and 400 high, and the 30 high items take the top, which leaves 30 to 400
  // for the page.
  EXPECT_EQ(rc, CRect(0, 30, 400, 400));
  // Past the end appends; after the selection leaves it alone.
  EXPECT_EQ(Insert(L"<kvtabpage title=\"end\"/>", 99), 5);
  EXPECT_EQ(tab_->GetCurSel(), 2);
  // Other elements are not items.
  EXPECT_EQ(Insert(L"<button name=\"b\"/>", 0), -1);
  DM::DMXmlNode invalid;
  EXPECT_EQ(tab_->InsertItem(invalid, 0, false), -1);
  EXPECT_EQ(tab_->GetItemCount(), 6);
}

TEST_F(TabStripSelectionTest, APageDestroyedElsewhereLeavesTheItems) {
  ASSERT_TRUE(tab_->SetCurSel(2));
  // Goes through the window tree instead of DeleteItem. The strip must still drop its item, or it
  // would keep a pointer to a dead page, and must shift the selection from 2 to 1.
  tab_->DM_DestroyChildWnd(tab_->GetItem(0));
  EXPECT_EQ(tab_->GetItemCount(), 3);
  EXPECT_EQ(tab_->GetCurSel(), 1);
  EXPECT_EQ(Order(), std::vector<std::wstring>({L"t1", L"t2", L"t3"}));
}

TEST_F(TabStripSelectionTest, APageFindsNoRecordWithoutATagOrATabManager) {
  KvTabPage* page = tab_->GetItem(0);
  EXPECT_FALSE(page->GetTabInfo().isValid());
  // With a tag set, the missing manager is the one reason left for an invalid record.
  page->SetData(L"TAGS", L"default");
  // No hall runs in this process, so there is no tab manager to ask.
  EXPECT_FALSE(page->GetTabInfo().isValid());
}

TEST_F(TabStripSelectionTest, DestroyingTheWindowDeletesEveryItem) {
  wnd_->DestroyWindow();
  int dels = 0;
  // Counts just the DEL events with the all flag, so other events during destruction do not
  // matter. The events stay readable because wnd_ still holds the host object.
  for (const StripEvent& e : wnd_->events) dels += (e.id == DMEVT_KVTABCTRL_DEL && e.all) ? 1 : 0;
  EXPECT_EQ(dels, 4);
}

}  // namespace
