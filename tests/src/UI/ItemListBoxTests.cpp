// The list of item panels: insertion, deletion, selection, scrolling, hit
// tests and keys as tables against a real window, the mouse through the
// window procedure and a real click on a row's button.
#include <windows.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "IDMCanvas.h"
#include "ItemListTestUtil.h"

namespace {

using itemlisttest::ItemListTest;
using itemlisttest::ListEvent;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Ids() is compared whole with these, so what ListWnd lets through matters: it also records panel
// commands, the edit's lost focus and the combo selection change, and drops other events
// unrecorded.
constexpr UINT kClose = DM::DMEVT_LISTCLOSE_CMD;
constexpr UINT kChanging = DM::DMEVT_LB_SELCHANGING;
constexpr UINT kChanged = DM::DMEVT_LB_SELCHANGED;

// The caller supplies doc so that the document outlives the node taken from it. A parse failure is
// reported but does not stop the test, and the root is returned all the same.
DM::DMXmlNode ItemNode(DM::DMXmlDocument& doc, const std::wstring& xml) {
  EXPECT_TRUE(doc.LoadFromString(xml.c_str()));
  return doc.Root();
}

TEST_F(ItemListTest, RegistersUnderItsNamesAndReadsItsItems) {
  Open(
      L"<kvlistboxex name=\"list\" pos=\"10,10,@200,@100\" itemheight=\"25\" cursel=\"1\">"
      L"<item name=\"a\"/><item name=\"b\" height=\"40\" data=\"7\"/><item name=\"c\"/>"
      L"</kvlistboxex>");
  DM::KvListBoxEx* list = List();
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->V_GetClassName(), L"KvListBoxEx");
  EXPECT_TRUE(list->IsClass(L"kvlistboxex"));
  EXPECT_TRUE(list->IsClass(L"listboxex"));
  EXPECT_EQ(list->V_GetClassType(), 4);
  EXPECT_STREQ(DM::KvListBoxEx::GetBaseClassName(), L"scrollbase");
  EXPECT_STREQ(DM::KvComboBoxEx::GetBaseClassName(), L"window");
  EXPECT_TRUE(list->DV_IsFocusable());
  EXPECT_EQ(list->DV_OnGetDlgCode(), 0xFFFFu);
  ASSERT_EQ(list->GetCount(), 3);
  EXPECT_EQ(list->GetItemHeight(0), 25);
  EXPECT_EQ(list->GetItemHeight(1), 40);
  EXPECT_EQ(list->GetItemData(1), 7);
  EXPECT_EQ(list->GetItemData(2), 0);
  // 25 + 40 + 25: the second item keeps its own height, the others take the list's.
  EXPECT_EQ(list->GetTotalHeight(), 90);
  // "cursel" waited for the items and was a real selection.
  EXPECT_EQ(list->GetCurSel(), 1);
  // Open makes a new ListWnd, so the record starts empty and this one pair stems from the layout's
  // cursel alone.
  EXPECT_THAT(wnd_->Ids(), ElementsAre(kChanging, kChanged));
  // An item without "height" takes the item height as it stood then.
  list->SetAttribute(L"itemheight", L"33", false);
  EXPECT_EQ(list->GetItemHeight(0), 25);
  DM::DMXmlDocument doc;
  DM::DMXmlNode node = ItemNode(doc, L"<item name=\"d\"/>");
  // -1 appends, and the result is the index used: 3 after items 0 to 2.
  EXPECT_EQ(list->InsertItem(-1, node), 3);
  EXPECT_EQ(list->GetItemHeight(3), 33);
  // At run time "cursel" selects at once.
  list->SetAttribute(L"cursel", L"2", false);
  EXPECT_EQ(list->GetCurSel(), 2);
}

// sel is the selection before the insertion (-1 for none), at the index passed in, used the index
// InsertItem must return.
struct InsertCase {
  const char* what;
  int sel;
  int at;
  int used;
  int sel_after;
};

// An insertion at or above the selected index pushes the selection down by one, so the same item
// stays selected: with 2 selected, inserting at 2 gives 3, while inserting at 3 leaves 2.
TEST_F(ItemListTest, InsertionPlacesTheItemAndMovesTheSelection) {
  const InsertCase cases[] = {
      {"at 0, nothing selected", -1, 0, 0, -1},
      {"at 0 below the selection", 2, 0, 0, 3},
      {"at the selection", 2, 2, 2, 3},
      {"after the selection", 2, 3, 3, 2},
      {"-1 appends", 2, -1, 5, 2},
      {"past the end appends", 2, 99, 5, 2},
  };
  for (const InsertCase& c : cases) {
    SCOPED_TRACE(c.what);
    DM::KvListBoxEx* list = OpenList(5);
    ASSERT_NE(list, nullptr);
    list->SetCurSel(c.sel);
    DM::DMXmlDocument doc;
    DM::DMXmlNode node = ItemNode(doc, L"<item name=\"new\" height=\"30\" data=\"9\"/>");
    EXPECT_EQ(list->InsertItem(c.at, node), c.used);
    EXPECT_EQ(list->GetCurSel(), c.sel_after);
    EXPECT_EQ(list->GetItemData(c.used), 9);
    EXPECT_EQ(list->GetItemHeight(c.used), 30);
    // Panel ids must stay equal to the positions. After an insertion at 0 the former panels 0 to 4
    // have to answer 1 to 5.
    for (int i = 0; i < list->GetCount(); ++i) EXPECT_EQ(list->GetItemPanel(i)->GetItemId(), i);
  }
  DM::KvListBoxEx* list = OpenList(1);
  // A default-constructed node holds no element. InsertItem refuses it with -1 and leaves the
  // count alone.
  DM::DMXmlNode invalid;
  EXPECT_EQ(list->InsertItem(0, invalid), -1);
  EXPECT_EQ(list->GetCount(), 1);
}

struct DeleteCase {
  const char* what;
  int sel;
  int at;
  int count_after;
  int sel_after;
};

// Deleting above the selection moves it up by one (2 becomes 1). Deleting the selected item clears
// the selection instead of passing it to a neighbour. Index 5 of five items and -1 are ignored.
TEST_F(ItemListTest, DeletionRemovesTheItemAndMovesTheSelection) {
  const DeleteCase cases[] = {
      {"the selected item", 2, 2, 4, -1},      {"one above the selection", 2, 0, 4, 1},
      {"one below the selection", 2, 3, 4, 2}, {"past the end", 2, 5, 5, 2},
      {"a negative index", 2, -1, 5, 2},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.what);
    DM::KvListBoxEx* list = OpenList(5);
    ASSERT_NE(list, nullptr);
    list->SetCurSel(c.sel);
    list->DeleteItem(c.at);
    EXPECT_EQ(list->GetCount(), c.count_after);
    EXPECT_EQ(list->GetCurSel(), c.sel_after);
    for (int i = 0; i < list->GetCount(); ++i) EXPECT_EQ(list->GetItemPanel(i)->GetItemId(), i);
  }
  DM::KvListBoxEx* list = OpenList(5);
  list->SetCurSel(3);
  // Besides the items, the selection, the hot index and the scroll range must be reset, since an
  // index kept from before would name a panel that is gone.
  list->DeleteAllItems(true);
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_EQ(list->GetHotItem(), -1);
  EXPECT_EQ(list->GetRangeSize().cy, 0);
}

// sel is set up first, call is then passed to SetCurSel, and changed is the result expected from
// it. new_sel matters only in rows that list events.
struct SelCase {
  const char* what;
  int count;
  int sel;
  int call;
  bool cancel;
  bool changed;
  int sel_after;
  std::vector<UINT> events;
  int new_sel;  // carried by the events
};

// SetCurSel returns true only when the selection really moved. Any negative index means none, so
// -5 is reported and stored as -1; an index equal to the count is refused without an event.
TEST_F(ItemListTest, SelectionFiresTheCancellableChangingThenTheChange) {
  const SelCase cases[] = {
      {"a valid index", 5, 1, 3, false, true, 3, {kChanging, kChanged}, 3},
      {"the count itself", 5, 1, 5, false, false, 1, {}, 0},
      {"the current selection", 5, 1, 1, false, false, 1, {}, 0},
      {"a negative index clears", 5, 3, -5, false, true, -1, {kChanging, kChanged}, -1},
      {"a cancelled change", 5, 1, 3, true, false, 1, {kChanging}, 3},
      {"an empty list", 0, -1, 0, false, false, -1, {}, 0},
  };
  for (const SelCase& c : cases) {
    SCOPED_TRACE(c.what);
    DM::KvListBoxEx* list = OpenList(c.count);
    ASSERT_NE(list, nullptr);
    list->SetCurSel(c.sel);
    // Selecting c.sel fires events of its own, so the record is cleared after it. The cancel flag
    // also has to wait until here, or it would block that first selection.
    wnd_->events.clear();
    wnd_->cancel_changing = c.cancel;
    EXPECT_EQ(list->SetCurSel(c.call), c.changed);
    EXPECT_EQ(list->GetCurSel(), c.sel_after);
    std::vector<UINT> ids;
    for (const ListEvent& e : wnd_->events) {
      if (e.id == kChanging || e.id == kChanged) {
        ids.push_back(e.id);
        // A cancelled change still names the index asked for: the event carries 3 while the
        // selection stays 1.
        EXPECT_EQ(e.new_sel, c.new_sel);
        EXPECT_EQ(e.old_sel, c.sel);
        EXPECT_EQ(e.name, L"list");
      }
    }
    EXPECT_THAT(ids, ElementsAreArray(c.events));
  }
}

// Every lookup of an empty list or of an index out of range answers none.
TEST_F(ItemListTest, EmptyListAndOutOfRangeIndexesAnswerNone) {
  for (int count : {0, 3}) {
    SCOPED_TRACE(count);
    DM::KvListBoxEx* list = OpenList(count);
    ASSERT_NE(list, nullptr);
    // For an empty list these are -1, 0 and 7; for three items -1, 3 and 10.
    for (int bad : {-1, count, count + 7}) {
      SCOPED_TRACE(bad);
      // Starts non-empty, so the check below proves that a failed GetItemRect clears the
      // rectangle.
      CRect rc(1, 2, 3, 4);
      EXPECT_FALSE(list->GetItemRect(bad, &rc));
      EXPECT_TRUE(rc.IsRectEmpty());
      EXPECT_EQ(list->GetItemData(bad), 0);
      EXPECT_FALSE(list->SetItemData(bad, 5));
      EXPECT_EQ(list->GetItemHeight(bad), -1);
      EXPECT_EQ(list->SetItemHeight(bad, 10, true), -1);
      EXPECT_EQ(list->SetTopIndex(bad), -1);
      EXPECT_EQ(list->GetItemPanel(bad), nullptr);
      // These three return nothing to check; they must simply leave the list as it was.
      list->EnsureVisible(bad);
      list->RedrawItem(bad);
      list->DeleteItem(bad);
      EXPECT_EQ(list->GetCount(), count);
    }
    // Below the last item (or anywhere in an empty list) nothing is hit.
    CRect client;
    list->DV_GetClientRect(&client);
    // Three rows of 20 end 60 below the list's top, and the view is 100 high, so a point 2 above
    // the bottom lies under the last row.
    CPoint pt(client.left + 5, client.bottom - 2);
    EXPECT_EQ(list->HitTest(pt), -1);
    // Mouse and keys over the empty part select nothing.
    wnd_->events.clear();
    // HitTest takes the point by reference but leaves it alone on a miss, so pt still holds host
    // coordinates for the click.
    Click(pt);
    list->DV_SetFocusWnd();
    // Up, because Down with nothing selected would choose row 0 of the three-row list.
    Key(VK_UP);
    EXPECT_EQ(list->GetCurSel(), -1);
    // The release fires the close-up command even over no row. No selection events follow, as the
    // selection was already none.
    EXPECT_THAT(wnd_->Ids(), ElementsAre(kClose));
  }
  // A combo box whose list was never made answers none as well.
  DM::DMSmartPtrT<DM::KvComboBoxEx> bare;
  bare.Attach(new DM::KvComboBoxEx());
  EXPECT_EQ(bare->GetListBox(), nullptr);
  // -1 tells a missing list from an empty one, for which a combo box answers 0.
  EXPECT_EQ(bare->GetCount(), -1);
  EXPECT_EQ(bare->GetListBoxHeight(), -1);
  EXPECT_EQ(bare->GetCurSel(), -1);
  EXPECT_FALSE(bare->SetCurSel(0));
  DM::DMXmlDocument doc;
  DM::DMXmlNode node = ItemNode(doc, L"<item/>");
  EXPECT_EQ(bare->InsertItem(0, node), -1);
}

struct HitCase {
  const char* what;
  int scroll;
  CPoint pt;  // host coordinates
  int index;
  CPoint in_panel;
};

// The list starts at (10,10) with rows of 20. For (25,59) the offset is (15,49): row 2, 9 below
// its top, hence (15,9). Scrolled by 30, y 15 becomes 5 + 30 = 35: row 1, 15 below its top. On a
// miss the point is not rewritten.
TEST_F(ItemListTest, HitTestFindsTheItemAndRewritesThePoint) {
  const HitCase cases[] = {
      {"first row", 0, CPoint(15, 15), 0, CPoint(5, 5)},
      {"third row", 0, CPoint(25, 59), 2, CPoint(15, 9)},
      {"scrolled by 30", 30, CPoint(15, 15), 1, CPoint(5, 15)},
      {"left of the list", 0, CPoint(5, 15), -1, CPoint(5, 15)},
      {"below the list", 0, CPoint(15, 111), -1, CPoint(15, 111)},
  };
  DM::KvListBoxEx* list = OpenList(10);
  ASSERT_NE(list, nullptr);
  for (const HitCase& c : cases) {
    SCOPED_TRACE(c.what);
    list->SetScrollPos(true, c.scroll, false);
    // A copy, because HitTest overwrites its argument.
    CPoint pt = c.pt;
    EXPECT_EQ(list->HitTest(pt), c.index);
    EXPECT_EQ(pt.x, c.in_panel.x);
    EXPECT_EQ(pt.y, c.in_panel.y);
  }
}

// scroll is the position before the call, scroll_after the one EnsureVisible must leave.
struct VisibleCase {
  const char* what;
  int scroll;
  int index;
  int scroll_after;
};

// A row below the view is aligned to the bottom: row 7 ends at 160, and 160 - 100 = 60. Row 5 ends
// at 120, so a position of 10 becomes 20. A row above is aligned to the top: row 2 starts at 40.
TEST_F(ItemListTest, EnsureVisibleScrollsOnlyAsFarAsNeeded) {
  // Ten rows of 20 in a view of 100.
  const VisibleCase cases[] = {
      {"already in view", 0, 2, 0},      {"below: at the bottom, whole rows above", 0, 7, 60},
      {"above: at the top", 100, 2, 40}, {"partly below", 10, 5, 20},
      {"the last row", 0, 9, 100},
  };
  DM::KvListBoxEx* list = OpenList(10);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->HasScrollBar(true));
  for (const VisibleCase& c : cases) {
    SCOPED_TRACE(c.what);
    list->SetScrollPos(true, c.scroll, false);
    list->EnsureVisible(c.index);
    EXPECT_EQ(list->GetScrollPos(true), c.scroll_after);
  }
  // A row taller than the view goes to the top.
  list->SetScrollPos(true, 0, false);
  // Success answers 0, against -1 for a bad index. Row 4 still starts at 4 * 20 = 80, which is the
  // position expected below.
  EXPECT_EQ(list->SetItemHeight(4, 150, true), 0);
  list->EnsureVisible(4);
  EXPECT_EQ(list->GetScrollPos(true), 80);
  EXPECT_EQ(list->GetTopIndex(), 4);
  EXPECT_EQ(list->SetTopIndex(2), 0);
  EXPECT_EQ(list->GetScrollPos(true), 40);
}

TEST_F(ItemListTest, ScrollBarRoomIsTakenOnlyWhenTheRowsDoNotFit) {
  for (int rows : {4, 8}) {
    SCOPED_TRACE(rows);
    DM::KvListBoxEx* list = OpenList(rows);
    ASSERT_NE(list, nullptr);
    CRect view;
    list->GetViewRect(&view);
    // Four rows need 80 of the 100 and fit; eight need 160 and do not.
    bool bar = rows * 20 > 100;
    EXPECT_EQ(list->HasScrollBar(true), bar);
    EXPECT_EQ(view.Width(), bar ? 200 - list->GetSbWidth() : 200);
    CRect row;
    list->GetItemRect(0, &row);
    // Rows must be as wide as the view, not the list, so that controls placed from a panel's right
    // edge stay clear of the scroll bar.
    EXPECT_EQ(row.Width(), view.Width());
  }
}

struct KeyCase {
  const char* what;
  int sel;
  UINT vk;
  int sel_after;
};

// The selection stops at both ends without wrapping. From none, Down enters at row 0 but Up stays
// at none.
TEST_F(ItemListTest, KeysMoveTheSelectionByOne) {
  const KeyCase cases[] = {
      {"Down from none", -1, VK_DOWN, 0},
      {"Up from none", -1, VK_UP, -1},
      {"Up on the first", 0, VK_UP, 0},
      {"Down on the last", 9, VK_DOWN, 9},
      {"Down", 3, VK_DOWN, 4},
      {"Up", 3, VK_UP, 2},
      {"Return without owner", 3, VK_RETURN, 3},
      {"Home is not ours", 3, VK_HOME, 3},
  };
  DM::KvListBoxEx* list = OpenList(10);
  ASSERT_NE(list, nullptr);
  // Key sends to the host window, so the list gets the keys only while it has the focus.
  list->DV_SetFocusWnd();
  ASSERT_TRUE(list->DM_IsFocusWnd());
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    list->SetCurSel(c.sel);
    list->SetScrollPos(true, 0, false);
    Key(c.vk);
    EXPECT_EQ(list->GetCurSel(), c.sel_after);
  }
  // Down to a row below the view brings it into view.
  list->SetCurSel(4);
  // Row 5 spans 100 to 120 and the view shows 0 to 100, so the list scrolls by 20.
  Key(VK_DOWN);
  EXPECT_EQ(list->GetCurSel(), 5);
  EXPECT_EQ(list->GetScrollPos(true), 20);
}

struct MouseCase {
  const char* what;
  int sel;
  int press_row;
  int release_row;  // -1: released off the list
  std::vector<UINT> events;
  int sel_after;
};

// The release fires the close-up command first, then selects the row under
// the mouse; a press dragged off the list and released there clears.
TEST_F(ItemListTest, ReleaseFiresTheCloseUpCommandBeforeTheSelection) {
  // The close-up command comes even when the selected row is clicked again, which changes nothing
  // else. Releasing off the list counts as a change to -1 and fires the full pair.
  const MouseCase cases[] = {
      {"click on a row", -1, 2, 2, {kClose, kChanging, kChanged}, 2},
      {"click on the selected row", 2, 2, 2, {kClose}, 2},
      {"pressed, dragged off and released", 1, 1, -1, {kClose, kChanging, kChanged}, -1},
  };
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(c.what);
    DM::KvListBoxEx* list = OpenList(4);
    ASSERT_NE(list, nullptr);
    list->SetCurSel(c.sel);
    wnd_->events.clear();
    // RowPoint aims 40 from the row's left edge, over the label. A click on the close button would
    // add a panel command to the record.
    CPoint press = RowPoint(list, c.press_row);
    Send(WM_MOUSEMOVE, press, 0);
    Send(WM_LBUTTONDOWN, press, MK_LBUTTON);
    EXPECT_TRUE(wnd_->events.empty());  // a press alone selects nothing
    EXPECT_TRUE(list->DM_IsFocusWnd());
    // (300,200) is inside the 320x240 host but outside the list, which ends at (210,110).
    CPoint release = c.release_row >= 0 ? RowPoint(list, c.release_row) : CPoint(300, 200);
    Send(WM_MOUSEMOVE, release, MK_LBUTTON);
    // Dragging off must reset the hot row to -1, and the selection after the release follows it.
    EXPECT_EQ(list->GetHotItem(), c.release_row);
    Send(WM_LBUTTONUP, release, 0);
    EXPECT_THAT(wnd_->Ids(), ElementsAreArray(c.events));
    EXPECT_EQ(list->GetCurSel(), c.sel_after);
    EXPECT_EQ(wnd_->events[0].name, L"list");
  }
}

// A real click (the system cursor and button) on a row's close button: the
// close-up command, then the selection, then the button's own click.
TEST_F(ItemListTest, RealClickOnARowsCloseButton) {
  DM::KvListBoxEx* list = OpenList(4);
  ASSERT_NE(list, nullptr);
  SetForegroundWindow(Hwnd());
  kvtest::PumpPending();
  DM::DUIWindow* btn = list->GetItemPanel(1)->FindChildByName(L"closebtn");
  ASSERT_NE(btn, nullptr);
  CRect b;
  btn->DV_GetWindowRect(&b);  // panel coordinates
  CRect row;
  list->GetItemRect(1, &row);
  // The button's rectangle is relative to its panel, so the row's origin is added. The button's
  // centre is (184,10) in a panel 200 wide and row 1 starts at (10,30), which gives (194,40) in
  // the host.
  POINT pt = {row.left + b.CenterPoint().x, row.top + b.CenterPoint().y};
  ClientToScreen(Hwnd(), &pt);
  kvtest::MoveCursorAndHold(pt);
  kvtest::PumpUntil([&] { return list->GetHotItem() == 1; }, 5000);
  // Four events make up the whole sequence, the button's own command being the last. The assertion
  // also guards the access to events[3] below.
  ASSERT_TRUE(kvtest::ClickUntil(pt, [&] { return wnd_->events.size() >= 4; }));
  // Takes the cursor off the window, to the point SetUp uses, so that it does not hover over a
  // later test's window.
  SetCursorPos(1279, 1023);
  EXPECT_THAT(wnd_->Ids(), ElementsAre(kClose, kChanging, kChanged, DM::DMEVT_OFEVENT));
  EXPECT_EQ(wnd_->events[3].inner_name, L"closebtn");
  EXPECT_EQ(list->GetCurSel(), 1);
}

// A list of players with their panels, the second row selected and the
// third under the mouse, saved with the build's screenshots.
TEST_F(ItemListTest, ScreenshotOfAListWithItemPanels) {
  std::wstring rows;
  const wchar_t* names[] = {L"风之子", L"夜行者", L"小月亮", L"老船长", L"青山"};
  const wchar_t* colours[] = {L"rgb(e5,73,73)", L"rgb(4a,90,d9)", L"rgb(f0,b4,29)",
                              L"rgb(5c,b8,5c)", L"rgb(9b,59,b6)"};
  // Five rows of 36 need 180 of the list's 200, so no scroll bar takes room in the picture.
  for (int i = 0; i < 5; ++i) {
    rows +=
        std::wstring(L"<item name=\"row") + std::to_wstring(i) +
        L"\" height=\"36\" clrbghover=\"rgb(ee,f5,fd)\" clrbgpush=\"rgb(d6,e8,fa)\">"
        L"<window pos=\"8,6,@24,@24\" clrbg=\"" +
        colours[i] +
        L"\"/>"
        L"<static pos=\"40,0,@120,-0\" text=\"" +
        names[i] +
        L"\" clrtext=\"rgb(33,33,33)\"/>"
        L"<static pos=\"150,0,@60,-0\" text=\"Lv." +
        std::to_wstring(10 + i * 7) +
        L"\" clrtext=\"rgb(99,99,99)\"/>"
        L"<button name=\"closebtn\" pos=\"-26,10,@16,@16\" text=\"×\" clrtext=\"rgb(80,80,80)\"/>"
        L"</item>";
  }
  Open(
      L"<static pos=\"10,6,@200,@22\" text=\"好友列表\" clrtext=\"rgb(20,40,90)\"/>"
      L"<KvListBoxEx name=\"list\" pos=\"10,30,@280,@200\" clrbg=\"rgb(fa,fa,fa)\">" +
      rows + L"</KvListBoxEx>");
  DM::KvListBoxEx* list = List();
  ASSERT_NE(list, nullptr);
  list->SetCurSel(1);
  Send(WM_MOUSEMOVE, RowPoint(list, 2), 0);
  ASSERT_EQ(list->GetHotItem(), 2);
  // Paints the selected and hot states now, since the picture is copied from the window's DC.
  ASSERT_EQ(wnd_->RedrawAll(), DM::DM_ECODE_OK);
  kvtest::PumpPending();
  DM::DMSmartPtrT<DM::IDMCanvas> shot = DM::DMRender::CreateCanvas(320, 240);
  ASSERT_TRUE(shot.isValid());
  HDC dc = GetDC(Hwnd());
  BitBlt(shot->GetDC(), 0, 0, 320, 240, dc, 0, 0, SRCCOPY);
  ReleaseDC(Hwnd(), dc);
  DWORD* bits = shot->GetPixelBits();
  // GDI does not maintain the alpha byte, so each pixel is made opaque before the PNG is written.
  for (int i = 0; i < 320 * 240; ++i) bits[i] |= 0xFF000000u;
  // The selected row shows its pushed colour, the hot row its hover colour.
  CRect sel;
  list->GetItemRect(1, &sel);
  // The sample lies 3 below the row's top, above the text, and 100 from its left. Row 1 starts at
  // (10,66), so this is pixel (110,69), index 69 * 320 + 110 = 22190. The mask drops the alpha set
  // above.
  EXPECT_EQ(bits[(sel.top + 3) * 320 + sel.left + 100] & 0xFFFFFFu, 0xD6E8FAu);
  CRect hot;
  list->GetItemRect(2, &hot);
  EXPECT_EQ(bits[(hot.top + 3) * 320 + hot.left + 100] & 0xFFFFFFu, 0xEEF5FDu);
  std::wstring dir = kvtest::BinDir();
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  dir += L"..\\screenshots\\";
  // The result is ignored because the call also fails when the directory already exists; a real
  // problem shows up in SaveToPng.
  CreateDirectoryW(dir.c_str(), nullptr);
  EXPECT_EQ(shot->SaveToPng((dir + L"KvListBoxEx_items.png").c_str()), DM::DM_ECODE_OK);
}

}  // namespace
