// The list box, the list of item panels and the combo box, driven by real
// mouse and keyboard messages.
#include <windows.h>
#include <richedit.h>

#include <string>
#include <vector>

#include "DMDropWnd.h"
#include "DUIComboBox.h"
#include "DUIListBox.h"
#include "DUIListBoxEx.h"
#include "DmCtlTestUtil.h"
#include "UiPump.h"
#include "gmock/gmock.h"

namespace {

using dmtest::Center;
using dmtest::Click;
using dmtest::CtlPackTest;
using dmtest::Key;
using dmtest::OpenWnd;
using ::testing::ElementsAre;

class DMListCtrlTest : public CtlPackTest {};

CPoint RowCenter(DM::DUIListBox* list, int i) {
  CRect rc;
  list->GetItemRect(i, &rc);
  return rc.CenterPoint();
}

TEST_F(DMListCtrlTest, ListBoxLoadsItsItemsAndSelectsByMouse) {
  OpenWnd wnd(L"listwnd");
  ASSERT_NE(wnd.hwnd(), nullptr);
  auto* list = wnd.Find<DM::DUIListBox>(L"list");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 7);
  EXPECT_EQ(list->GetCurSel(), 1);  // "cursel" of the layout, without events
  EXPECT_EQ(list->GetText(4), L"西瓜");
  EXPECT_EQ(list->GetItemData(4), 15);
  EXPECT_EQ(list->GetItemHeight(4), 30);
  EXPECT_TRUE(wnd->events.empty());
  // 6 x 20 + 30 = 150 pixels in a view of 100: the bar shows.
  EXPECT_TRUE(list->HasScrollBar(true));

  Click(wnd.hwnd(), RowCenter(list, 2));
  EXPECT_EQ(list->GetCurSel(), 2);
  EXPECT_TRUE(list->DM_IsFocusWnd());
  EXPECT_THAT(wnd->Ids(), ElementsAre(DM::DMEVT_LB_SELCHANGING, DM::DMEVT_LB_SELCHANGED));
  auto changed = wnd->Of(DM::DMEVT_LB_SELCHANGED);
  EXPECT_EQ(changed[0].name, L"list");
  EXPECT_EQ(changed[0].a, 2);
  EXPECT_EQ(changed[0].b, 1);

  // A click on the selected row changes nothing; a handler can refuse.
  wnd->events.clear();
  Click(wnd.hwnd(), RowCenter(list, 2));
  EXPECT_TRUE(wnd->Of(DM::DMEVT_LB_SELCHANGED).empty());
  wnd->cancelChanging = true;
  Click(wnd.hwnd(), RowCenter(list, 0));
  EXPECT_EQ(list->GetCurSel(), 2);
  EXPECT_EQ(wnd->Of(DM::DMEVT_LB_SELCHANGING).size(), 1u);
  EXPECT_TRUE(wnd->Of(DM::DMEVT_LB_SELCHANGED).empty());
}

TEST_F(DMListCtrlTest, ListBoxFollowsTheKeyboardAndScrollsTheSelectionIntoView) {
  OpenWnd wnd(L"listwnd");
  auto* list = wnd.Find<DM::DUIListBox>(L"list");
  ASSERT_NE(list, nullptr);
  list->DV_SetFocusWnd();
  Key(wnd.hwnd(), VK_DOWN);
  EXPECT_EQ(list->GetCurSel(), 2);
  Key(wnd.hwnd(), VK_UP);
  Key(wnd.hwnd(), VK_UP);
  Key(wnd.hwnd(), VK_UP);  // stays on the first row
  EXPECT_EQ(list->GetCurSel(), 0);
  EXPECT_EQ(list->GetScrollPos(true), 0);
  Key(wnd.hwnd(), VK_END);
  EXPECT_EQ(list->GetCurSel(), 6);
  // The last row ends at 150; the view is 100 high.
  EXPECT_EQ(list->GetScrollPos(true), 50);
  Key(wnd.hwnd(), VK_DOWN);  // nothing past the end
  EXPECT_EQ(list->GetCurSel(), 6);
  Key(wnd.hwnd(), VK_HOME);
  EXPECT_EQ(list->GetCurSel(), 0);
  EXPECT_EQ(list->GetScrollPos(true), 0);
  // Every move that changed the row fired one change (Down, Up, Up, End, Home).
  EXPECT_EQ(wnd->Of(DM::DMEVT_LB_SELCHANGED).size(), 5u);

  // The wheel scrolls, Tab leaves for the next control.
  CPoint pt = Center(list);
  POINT screen = pt;
  ClientToScreen(wnd.hwnd(), &screen);
  PostMessageW(wnd.hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)),
               MAKELPARAM(screen.x, screen.y));
  kvtest::PumpPending();
  EXPECT_EQ(list->GetScrollPos(true), 50);  // 3 steps of 20, clamped at the end
  Key(wnd.hwnd(), VK_TAB);
  EXPECT_TRUE(wnd->FindChildByName(L"other")->DM_IsFocusWnd());
}

TEST_F(DMListCtrlTest, ListBoxEditsItsRowsAndKeepsTheSelectionOnTheSameItem) {
  OpenWnd wnd(L"listwnd");
  auto* list = wnd.Find<DM::DUIListBox>(L"list");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->InsertString(0, L"新"), 0);
  EXPECT_EQ(list->GetCurSel(), 2);  // the same item moved down
  EXPECT_EQ(list->AddString(L"末尾", 99), 8);
  EXPECT_EQ(list->InsertString(100, L"更末尾"), 9);
  EXPECT_EQ(list->FindString(-1, L"西"), 5);
  EXPECT_TRUE(list->DeleteString(0));
  EXPECT_EQ(list->GetCurSel(), 1);
  EXPECT_TRUE(list->DeleteString(1));
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_FALSE(list->DeleteString(100));
  EXPECT_FALSE(list->SetCurSel(list->GetCount()));
  EXPECT_TRUE(wnd->events.empty());
  EXPECT_TRUE(list->SetCurSel(3));
  EXPECT_TRUE(list->SetCurSel(-5));  // clears it, with the events
  auto changed = wnd->Of(DM::DMEVT_LB_SELCHANGED);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[1].a, -1);
  EXPECT_EQ(changed[1].b, 3);
  list->DeleteAll();
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_FALSE(list->HasScrollBar(true));
}

TEST_F(DMListCtrlTest, ItemPanelsRouteClicksAndKeysAndReportTheirControlsEvents) {
  OpenWnd wnd(L"listexwnd");
  auto* rows = wnd.Find<DM::DUIListBoxEx>(L"rows");
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->GetCount(), 3);
  EXPECT_EQ(rows->GetItemHeight(0), 30);
  EXPECT_EQ(rows->GetItemHeight(1), 40);
  EXPECT_EQ(rows->GetItemData(1), 7);
  EXPECT_EQ(rows->GetTotalHeight(), 100);
  EXPECT_EQ(rows->FindItemByName(L"row1"), 1);
  DM::DUIItemPanel* p1 = rows->GetItemPanel(1);
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(p1->GetItemId(), 1);
  // Controls inside a row are reached through its panel.
  DM::DUIWindow* del1 = p1->FindChildByName(L"delbtn");
  ASSERT_NE(del1, nullptr);

  // A click on the row's label selects the row (16001 and 21001).
  CRect r1;
  rows->GetItemRect(1, &r1);
  Click(wnd.hwnd(), CPoint(r1.left + 20, r1.top + 15));
  EXPECT_EQ(rows->GetCurSel(), 1);
  auto changed = wnd->Of(DM::DMEVT_LB_SELCHANGED);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].a, 1);
  ASSERT_EQ(wnd->Of(DM::DMEVT_LC_SELCHANGED).size(), 1u);
  EXPECT_TRUE(p1->DM_GetState() & DM::DUIWNDSTATE_PushDown);

  // A click on the row's button reaches the window as 17000 with the
  // panel and the button's own click.
  wnd->events.clear();
  CRect b;
  del1->DV_GetWindowRect(&b);  // panel coordinates
  Click(wnd.hwnd(), CPoint(r1.left + b.CenterPoint().x, r1.top + b.CenterPoint().y));
  auto of = wnd->Of(DM::DMEVT_OFEVENT);
  std::vector<UINT> inner;
  for (const auto& e : of) {
    EXPECT_EQ(e.name, L"rows");
    EXPECT_EQ(e.panel, L"row1");
    EXPECT_EQ(e.a, 1);
    if (e.innerId == DM::DMEVT_CMD) {
      EXPECT_EQ(e.inner, L"delbtn");
    }
    inner.push_back(e.innerId);
  }
  EXPECT_THAT(inner, ::testing::Contains(static_cast<UINT>(DM::DMEVT_CMD)));

  // Keys: the list moves its selection; an edit inside a row takes the
  // characters and Enter (14001 through the row).
  wnd->events.clear();
  Key(wnd.hwnd(), VK_DOWN);
  EXPECT_EQ(rows->GetCurSel(), 2);
  Key(wnd.hwnd(), VK_UP);
  Key(wnd.hwnd(), VK_UP);
  EXPECT_EQ(rows->GetCurSel(), 0);
  Key(wnd.hwnd(), VK_UP);  // nothing before the first
  EXPECT_EQ(rows->GetCurSel(), 0);
  CRect r2;
  rows->GetItemRect(2, &r2);
  Click(wnd.hwnd(), CPoint(r2.left + 30, r2.top + 14));
  auto* nick = static_cast<DM::DUIRichEdit*>(rows->GetItemPanel(2)->FindChildByName(L"nick"));
  ASSERT_NE(nick, nullptr);
  dmtest::Type(wnd.hwnd(), L"昵称");
  EXPECT_EQ(nick->GetWindowText(), L"昵称");
  wnd->events.clear();
  Key(wnd.hwnd(), VK_RETURN);
  bool sawReturn = false;
  for (const auto& e : wnd->Of(DM::DMEVT_OFEVENT))
    sawReturn |= e.innerId == DM::DMEVT_RE_WANTRETURN && e.inner == L"nick";
  EXPECT_TRUE(sawReturn);
  EXPECT_EQ(rows->GetCurSel(), 2);  // Enter went to the edit, not to the list
}

// The host window's lookups reach into the rows: panels and their controls,
// by name and by id, in row order, after the window's own controls.
TEST_F(DMListCtrlTest, WindowLookupsFindControlsInsideItemPanels) {
  OpenWnd wnd(L"listexwnd");
  auto* rows = wnd.Find<DM::DUIListBoxEx>(L"rows");
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->GetCount(), 3);
  DM::DUIWindow* nick = rows->GetItemPanel(2)->FindChildByName(L"nick");
  ASSERT_NE(nick, nullptr);
  EXPECT_EQ(wnd->FindChildByName(L"nick"), nick);
  EXPECT_EQ(wnd->FindChildByName(L"NICK"), nick);
  EXPECT_EQ(wnd->FindChildByName(L"nick", true), nick);
  EXPECT_EQ(wnd->FindChildByName(L"row1"), rows->GetItemPanel(1));
  EXPECT_EQ(wnd->FindChildByName(L"delbtn"), rows->GetItemPanel(0)->FindChildByName(L"delbtn"));
  EXPECT_EQ(wnd->FindChildByName(L"nosuch"), nullptr);

  nick->SetID(4711);
  rows->GetItemPanel(1)->SetID(4712);
  EXPECT_EQ(wnd->FindChildById(4711), nick);
  EXPECT_EQ(wnd->FindChildById(4712), rows->GetItemPanel(1));
  EXPECT_EQ(wnd->FindChildById(4713), nullptr);

  // A row that goes is no longer found.
  rows->DeleteItem(2);
  EXPECT_EQ(wnd->FindChildByName(L"nick"), nullptr);
  EXPECT_EQ(wnd->FindChildById(4711), nullptr);
}

TEST_F(DMListCtrlTest, ItemPanelListInsertsDeletesAndKeepsIndexesInStep) {
  OpenWnd wnd(L"listexwnd");
  auto* rows = wnd.Find<DM::DUIListBoxEx>(L"rows");
  ASSERT_NE(rows, nullptr);
  DM::DMXmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(
      L"<item name=\"new\" height=\"25\" data=\"9\"><static name=\"label\" text=\"新\"/></item>"));
  DM::DMXmlNode node = doc.Root();
  ASSERT_TRUE(rows->SetCurSel(2));
  EXPECT_EQ(rows->InsertItem(0, node), 0);
  EXPECT_EQ(rows->GetCurSel(), 3);
  EXPECT_EQ(rows->GetItemHeight(0), 25);
  EXPECT_EQ(rows->GetItemData(0), 9);
  EXPECT_EQ(rows->InsertItem(-1, node), 4);
  EXPECT_EQ(rows->InsertItem(99, node), 5);
  for (int i = 0; i < rows->GetCount(); ++i) EXPECT_EQ(rows->GetItemPanel(i)->GetItemId(), i);
  rows->DeleteItem(0);
  EXPECT_EQ(rows->GetCurSel(), 2);
  rows->DeleteItem(2);
  EXPECT_EQ(rows->GetCurSel(), -1);
  for (int i = 0; i < rows->GetCount(); ++i) EXPECT_EQ(rows->GetItemPanel(i)->GetItemId(), i);
  DM::DMXmlNode invalid;
  EXPECT_EQ(rows->InsertItem(0, invalid), -1);
  EXPECT_EQ(rows->SetItemHeight(0, -1), -1);
  EXPECT_EQ(rows->SetItemHeight(99, 10), -1);
  // Enough rows to scroll, then bring the last into view.
  for (int i = 0; i < 6; ++i) rows->InsertItem(-1, node);
  EXPECT_TRUE(rows->HasScrollBar(true));
  rows->EnsureVisible(rows->GetCount() - 1);
  CRect view;
  rows->GetViewRect(&view);
  CRect last;
  rows->GetItemRect(rows->GetCount() - 1, &last);
  EXPECT_EQ(last.bottom, view.bottom);
  EXPECT_GT(rows->GetTopIndex(), 0);
  rows->DeleteAllItems();
  EXPECT_EQ(rows->GetCount(), 0);
  EXPECT_EQ(rows->GetScrollPos(true), 0);
}

TEST_F(DMListCtrlTest, ComboBoxOpensByMouseAndTakesTheClickedItem) {
  OpenWnd wnd(L"combownd");
  auto* combo = wnd.Find<DM::DUIComboBox>(L"combo");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->GetCount(), 7);
  EXPECT_EQ(combo->GetCurSel(), 0);
  EXPECT_EQ(combo->GetCBText(), L"零");
  EXPECT_EQ(combo->GetListBoxHeight(), 100);  // 7 x 20 = 140, limited by "dropheight"

  Click(wnd.hwnd(), Center(combo));
  ASSERT_TRUE(combo->IsDropDown());
  DM::DMDropWnd* drop = combo->GetDropDownWnd();
  ASSERT_NE(drop, nullptr);
  EXPECT_TRUE(IsWindowVisible(drop->GetSafeHwnd()));
  CRect wr;
  GetWindowRect(drop->GetSafeHwnd(), &wr);
  CRect face;
  combo->DV_GetWindowRect(&face);
  POINT below = {face.left, face.bottom};
  ClientToScreen(wnd.hwnd(), &below);
  EXPECT_EQ(wr.left, below.x);
  EXPECT_EQ(wr.top, below.y);
  EXPECT_EQ(wr.Height(), 100);

  // The list lives in the drop-down now; a click on its fourth item
  // chooses it and closes.
  DM::DUIListBox* list = combo->GetListBox();
  CRect item;
  list->GetItemRect(3, &item);
  Click(drop->GetSafeHwnd(), item.CenterPoint());
  EXPECT_FALSE(combo->IsDropDown());
  EXPECT_FALSE(IsWindowVisible(drop->GetSafeHwnd()));
  EXPECT_EQ(combo->GetCurSel(), 3);
  EXPECT_EQ(combo->GetCBText(), L"三");
  auto sel = wnd->Of(DM::DMEVT_CB_SELCHANGE);
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0].name, L"combo");
  EXPECT_EQ(sel[0].a, 3);
  // The list's own change came with it, from the list (id -200) through
  // the combo box.
  auto listChanged = wnd->Of(DM::DMEVT_LB_SELCHANGED);
  ASSERT_FALSE(listChanged.empty());
  EXPECT_EQ(listChanged.back().ctrlId, DM::DMCB_LISTID);
  // The click that chose closes without a command reaching the window.
  EXPECT_TRUE(wnd->Of(DM::DMEVT_CMD).empty());

  // A second click on the face opens again; one more closes.
  Click(wnd.hwnd(), Center(combo));
  EXPECT_TRUE(combo->IsDropDown());
  Click(wnd.hwnd(), Center(combo));
  EXPECT_FALSE(combo->IsDropDown());
  EXPECT_EQ(combo->GetCurSel(), 3);
}

TEST_F(DMListCtrlTest, ComboBoxFollowsTheKeyboardOpenAndClosed) {
  OpenWnd wnd(L"combownd");
  auto* combo = wnd.Find<DM::DUIComboBox>(L"combo");
  ASSERT_NE(combo, nullptr);
  combo->DV_SetFocusWnd();
  Key(wnd.hwnd(), VK_DOWN);
  Key(wnd.hwnd(), VK_DOWN);
  EXPECT_EQ(combo->GetCurSel(), 2);
  Key(wnd.hwnd(), VK_UP);
  EXPECT_EQ(combo->GetCurSel(), 1);
  EXPECT_EQ(wnd->Of(DM::DMEVT_CB_SELCHANGE).size(), 3u);

  // F4 opens without taking the keyboard from the window; Down twice in
  // the list and Enter choose.
  wnd->events.clear();
  Key(wnd.hwnd(), VK_F4);
  ASSERT_TRUE(combo->IsDropDown());
  EXPECT_TRUE(combo->DM_IsFocusWnd());
  EXPECT_NE(GetActiveWindow(), combo->GetDropDownWnd()->GetSafeHwnd());
  Key(wnd.hwnd(), VK_DOWN);
  Key(wnd.hwnd(), VK_DOWN);
  EXPECT_EQ(combo->GetListBox()->GetCurSel(), 3);
  EXPECT_TRUE(wnd->Of(DM::DMEVT_CB_SELCHANGE).empty());  // nothing chosen yet
  Key(wnd.hwnd(), VK_RETURN);
  EXPECT_FALSE(combo->IsDropDown());
  EXPECT_EQ(combo->GetCurSel(), 3);
  ASSERT_EQ(wnd->Of(DM::DMEVT_CB_SELCHANGE).size(), 1u);

  // Escape closes without a choice and puts the list back.
  wnd->events.clear();
  Key(wnd.hwnd(), VK_F4);
  ASSERT_TRUE(combo->IsDropDown());
  Key(wnd.hwnd(), VK_DOWN);
  Key(wnd.hwnd(), VK_ESCAPE);
  EXPECT_FALSE(combo->IsDropDown());
  EXPECT_EQ(combo->GetCurSel(), 3);
  EXPECT_EQ(combo->GetListBox()->GetCurSel(), 3);
  EXPECT_TRUE(wnd->Of(DM::DMEVT_CB_SELCHANGE).empty());

  // A press outside the open drop-down closes it without a choice.
  Key(wnd.hwnd(), VK_F4);
  ASSERT_TRUE(combo->IsDropDown());
  POINT outside = {290, 190};
  ClientToScreen(wnd.hwnd(), &outside);
  combo->GetDropDownWnd()->OnOutsidePress(outside);
  EXPECT_FALSE(combo->IsDropDown());
  EXPECT_EQ(combo->GetCurSel(), 3);
}

TEST_F(DMListCtrlTest, EditableComboWritesTheChoiceIntoItsEditWithoutAChangeEvent) {
  OpenWnd wnd(L"combownd");
  auto* combo = wnd.Find<DM::DUIComboBox>(L"ecombo");
  ASSERT_NE(combo, nullptr);
  DM::DUIRichEdit* edit = combo->GetEdit();
  ASSERT_NE(edit, nullptr);
  EXPECT_STREQ(edit->GetName(), L"ecombo_edit");
  edit->SetEventMask(ENM_CHANGE);
  EXPECT_TRUE(combo->SetCurSel(1));
  EXPECT_EQ(edit->GetWindowText(), L"李四");
  EXPECT_EQ(combo->GetCBText(), L"李四");
  EXPECT_TRUE(wnd->Of(DM::DMEVT_RENOTIFY).empty());
  ASSERT_EQ(wnd->Of(DM::DMEVT_CB_SELCHANGE).size(), 1u);
  // Typed text is the combo's text; it fires the edit's change.
  edit->DV_SetFocusWnd();
  edit->SetSel(0, -1);
  dmtest::Type(wnd.hwnd(), L"王五");
  EXPECT_EQ(combo->GetCBText(), L"王五");
  EXPECT_FALSE(wnd->Of(DM::DMEVT_RENOTIFY).empty());

  // The edit hands the combo the keys it does not use: F4 opens, Down
  // moves, Enter chooses.
  wnd->events.clear();
  Key(wnd.hwnd(), VK_F4);
  ASSERT_TRUE(combo->IsDropDown());
  Key(wnd.hwnd(), VK_UP);
  Key(wnd.hwnd(), VK_RETURN);
  EXPECT_FALSE(combo->IsDropDown());
  EXPECT_EQ(combo->GetCurSel(), 0);
  EXPECT_EQ(edit->GetWindowText(), L"张三");

  // A combo without items opens nothing.
  auto* empty = wnd.Find<DM::DUIComboBox>(L"empty");
  ASSERT_NE(empty, nullptr);
  Click(wnd.hwnd(), Center(empty));
  EXPECT_FALSE(empty->IsDropDown());
  combo->ResetContent();
  EXPECT_EQ(combo->GetCount(), 0);
  EXPECT_EQ(combo->GetCurSel(), -1);
}

}  // namespace
