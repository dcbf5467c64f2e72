// The combo box whose drop-down is the item-panel list, and the edit that
// reports its lost focus, in real windows.
#include <windows.h>

#include <string>
#include <vector>

#include "DMDropWnd.h"
#include "ItemListTestUtil.h"

namespace {

using itemlisttest::ItemListTest;
using itemlisttest::ListEvent;
using itemlisttest::Rows;
using ::testing::ElementsAre;

class ItemComboTest : public ItemListTest {
 protected:
  DM::KvComboBoxEx* OpenCombo(const std::wstring& attrs, int rows) {
    Open(L"<kvcomboxex name=\"combo\" pos=\"10,10,@200,@26\" " + attrs +
         L"><subshow><static name=\"face\" pos=\"4,0,@150,-0\" text=\"请选择游戏\"/></subshow>"
         L"<sublistboxex itemheight=\"20\" clrbg=\"rgb(ff,ff,ff)\">" +
         Rows(rows) + L"</sublistboxex></kvcomboxex>");
    return wnd_ ? wnd_->FindChildByNameT<DM::KvComboBoxEx>(L"combo") : nullptr;
  }
};

struct HeightCase {
  int drop;
  int rows;
  int height;
};

TEST_F(ItemComboTest, ListHeightIsTheSmallerOfTheDropHeightAndTheRows) {
  const HeightCase cases[] = {{200, 3, 60}, {40, 3, 40}, {200, 0, 0}};
  for (const HeightCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.drop << " " << c.rows);
    DM::KvComboBoxEx* combo = OpenCombo(L"dropheight=\"" + std::to_wstring(c.drop) + L"\"", c.rows);
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(combo->GetListBox(), nullptr);
    EXPECT_EQ(combo->GetCount(), c.rows);
    EXPECT_EQ(combo->GetListBoxHeight(), c.height);
  }
}

TEST_F(ItemComboTest, FaceChildrenListAndSelectionComeFromTheLayout) {
  DM::KvComboBoxEx* combo = OpenCombo(L"cursel=\"1\"", 3);
  ASSERT_NE(combo, nullptr);
  EXPECT_STREQ(combo->V_GetClassName(), L"kvcomboxex");
  EXPECT_TRUE(combo->IsClass(L"KvComboBoxEx") || combo->IsClass(L"kvcomboxex"));
  EXPECT_TRUE(combo->IsClass(L"comboboxbase"));
  // The face's controls are the combo's own children.
  DM::DUIWindow* face = combo->FindChildByName(L"face");
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->DM_GetWindow(DM::GDW_PARENT), combo);
  DM::KvListBoxEx* list = combo->GetListBox();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetID(), DM::DMCB_LISTID);
  EXPECT_EQ(list->DM_GetOwnerWnd(), combo);
  EXPECT_FALSE(list->DM_IsVisible());
  EXPECT_EQ(combo->GetCurSel(), 1);
  // No text is copied anywhere: the owner reads the list.
  EXPECT_EQ(combo->GetLBText(1), L"");
  EXPECT_TRUE(combo->SetCurSel(2));
  EXPECT_EQ(list->GetCurSel(), 2);
  EXPECT_FALSE(combo->SetCurSel(3));
  EXPECT_TRUE(wnd_->Of(DM::DMEVT_CB_SELCHANGE).empty());
  DM::DMXmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(L"<item name=\"extra\"/>"));
  DM::DMXmlNode node = doc.Root();
  EXPECT_EQ(combo->InsertItem(-1, node), 3);
  EXPECT_EQ(combo->GetCount(), 4);
}

// The drop-down shows the list; a click on a row
// closes it first (the close-up command) and then reports the selection
// with the list as sender.
TEST_F(ItemComboTest, DropDownShowsTheListAndAClickChoosesARow) {
  DM::KvComboBoxEx* combo = OpenCombo(L"dropheight=\"200\"", 4);
  ASSERT_NE(combo, nullptr);
  DM::KvListBoxEx* list = combo->GetListBox();
  combo->DropDown();
  ASSERT_TRUE(combo->IsDropDown());
  DM::DMDropWnd* drop = combo->GetDropDownWnd();
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(list->DM_GetWindow(DM::GDW_PARENT), drop);
  EXPECT_TRUE(list->DM_IsVisible());
  CRect rc;
  GetWindowRect(drop->GetSafeHwnd(), &rc);
  EXPECT_EQ(rc.Height(), 80);
  EXPECT_EQ(rc.Width(), 200);
  CRect row;
  list->GetItemRect(2, &row);
  wnd_->events.clear();
  Click(row.CenterPoint(), drop->GetSafeHwnd());
  EXPECT_FALSE(combo->IsDropDown());
  EXPECT_FALSE(list->DM_IsVisible());
  EXPECT_NE(list->DM_GetWindow(DM::GDW_PARENT), drop);
  EXPECT_EQ(combo->GetCurSel(), 2);
  std::vector<UINT> ids;
  for (const ListEvent& e : wnd_->events) {
    if (e.id == DM::DMEVT_OFEVENT) continue;
    ids.push_back(e.id);
    EXPECT_EQ(e.from, DM::DMCB_LISTID);
  }
  EXPECT_THAT(
      ids, ElementsAre(DM::DMEVT_LISTCLOSE_CMD, DM::DMEVT_LB_SELCHANGING, DM::DMEVT_LB_SELCHANGED));
  EXPECT_TRUE(wnd_->Of(DM::DMEVT_CB_SELCHANGE).empty());

  // Opened again, the list has the focus; Escape in the list goes to the
  // combo box, which closes without a choice.
  combo->DropDown();
  ASSERT_TRUE(combo->IsDropDown());
  EXPECT_TRUE(list->DM_IsFocusWnd());
  wnd_->events.clear();
  list->DM_SendMessage(WM_KEYDOWN, VK_DOWN, 1);
  EXPECT_EQ(combo->GetCurSel(), 3);
  list->DM_SendMessage(WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_FALSE(combo->IsDropDown());
  EXPECT_EQ(combo->GetCurSel(), 3);
}

// A real press on the face (the system cursor and button), right over a
// control of the face, opens the drop-down.
TEST_F(ItemComboTest, RealClickOnTheFaceOpensTheDropDown) {
  DM::KvComboBoxEx* combo = OpenCombo(L"dropheight=\"200\"", 3);
  ASSERT_NE(combo, nullptr);
  SetForegroundWindow(Hwnd());
  kvtest::PumpPending();
  DM::DUIWindow* face = combo->FindChildByName(L"face");
  ASSERT_NE(face, nullptr);
  CRect rc;
  face->DV_GetWindowRect(&rc);
  POINT pt = {rc.CenterPoint().x, rc.CenterPoint().y};
  ClientToScreen(Hwnd(), &pt);
  EXPECT_TRUE(kvtest::ClickUntil(pt, [&] { return combo->IsDropDown(); }));
  // The face's hit test answers the combo itself wherever its controls lie.
  CPoint at(rc.CenterPoint());
  EXPECT_EQ(combo->HitTestPoint(at), combo->GetDUIWnd());
  SetCursorPos(1279, 1023);
  if (combo->IsDropDown()) combo->CloseUp();
  EXPECT_FALSE(combo->IsDropDown());
}

TEST_F(ItemListTest, EditFiresItsLostFocusEventInAnyLetterCase) {
  for (const wchar_t* tag : {L"KvEdit", L"kvedit"}) {
    SCOPED_TRACE(tag);
    Open(std::wstring(L"<") + tag + L" name=\"nick\" pos=\"10,10,@150,@24\" cuetext=\"昵称\"/>" +
         L"<edit name=\"other\" pos=\"10,50,@150,@24\"/>");
    auto* nick = wnd_->FindChildByNameT<KvEdit>(L"nick");
    ASSERT_NE(nick, nullptr);
    EXPECT_STREQ(nick->V_GetClassName(), L"KvEdit");
    EXPECT_TRUE(nick->IsClass(L"edit"));
    nick->DV_SetFocusWnd();
    nick->SetWindowText(L"新名字");
    EXPECT_TRUE(wnd_->Of(DMEVT_KVEDIT_KILLFOCUS).empty());
    wnd_->FindChildByName(L"other")->DV_SetFocusWnd();
    auto lost = wnd_->Of(DMEVT_KVEDIT_KILLFOCUS);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].name, L"nick");
    // Its text and the framework's own focus handling are untouched.
    EXPECT_EQ(nick->GetWindowText(), L"新名字");
    EXPECT_FALSE(nick->DM_IsFocusWnd());
  }
}

}  // namespace
