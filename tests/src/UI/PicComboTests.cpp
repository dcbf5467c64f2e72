// The picture combo box and its list in real windows: the drop-down's
// place and height, choosing an item, the remembered-user delete button
// (a real click) that removes an item without choosing it, the list's
// deletion rules, and a screenshot of the open drop-down.
#include <windows.h>
#include <richedit.h>

#include <string>
#include <vector>

#include "DMDropWnd.h"
#include "PwdBoxTestUtil.h"

namespace {

using pwdboxtest::PwdBoxTest;

const wchar_t* const kColours[] = {L"rgb(e5,73,73)", L"rgb(4a,90,d9)", L"rgb(f0,b4,29)",
                                   L"rgb(5c,b8,5c)", L"rgb(9b,59,b6)"};

// n remembered users of height 36: a picture, the name and a delete button.
std::wstring Users(int n) {
  std::wstring xml;
  for (int i = 0; i < n; ++i) {
    const std::wstring s = std::to_wstring(i);
    xml += L"<item name=\"u" + s + L"\" height=\"36\">"
           L"<window pos=\"6,6,@24,@24\" clrbg=\"" + kColours[i % 5] + L"\"/>"
           L"<static name=\"ItemText\" pos=\"38,0,@120,-0\" text=\"player" + s +
           L"\" clrtext=\"rgb(33,33,33)\"/>"
           L"<button name=\"DelListItemBtn\" pos=\"-26,10,@16,@16\" text=\"×\" "
           L"clrtext=\"rgb(80,80,80)\"/></item>";
  }
  return xml;
}

class PicComboTest : public PwdBoxTest {
 protected:
  DUIComboBoxEx* OpenCombo(int users, const std::wstring& attrs = L"") {
    Open(L"<ComboBoxEx name=\"acct\" pos=\"40,20,@220,@30\" dropheight=\"200\" " + attrs +
         L" clrbg=\"rgb(ff,ff,ff)\"><subedit textmargin=\"6,0,0,0\"/>"
         L"<sublistbox clrbg=\"rgb(ff,ff,ff)\" clritembg=\"rgb(ff,ff,ff)\" "
         L"clritemselbg=\"rgb(e4,ee,fa)\">" +
         Users(users) + L"</sublistbox></ComboBoxEx>");
    combo_ = wnd_ ? wnd_->FindChildByNameT<DUIComboBoxEx>(L"acct") : nullptr;
    if (combo_) list_ = combo_->GetListBox();
    return combo_;
  }
  // A press and release on the face's drop button.
  void ClickButton() {
    CRect btn;
    combo_->GetDropBtnRect(&btn);
    Click(btn.CenterPoint());
  }
  HWND DropHwnd() {
    return combo_->GetDropDownWnd() ? combo_->GetDropDownWnd()->GetSafeHwnd() : nullptr;
  }
  CRect DropRect() {
    RECT rc = {};
    GetWindowRect(DropHwnd(), &rc);
    return CRect(rc.left, rc.top, rc.right, rc.bottom);
  }
  CRect ComboScreenRect() {
    CRect rc;
    combo_->DV_GetWindowRect(&rc);
    POINT tl = {rc.left, rc.top};
    POINT br = {rc.right, rc.bottom};
    ClientToScreen(Hwnd(), &tl);
    ClientToScreen(Hwnd(), &br);
    return CRect(tl.x, tl.y, br.x, br.y);
  }
  // A point of an item (drop-window coordinates); dx from its left, or
  // the centre of its delete button.
  CPoint ItemPoint(int i, int dx = 60) {
    CRect rc;
    list_->GetItemRect(i, &rc);
    return CPoint(rc.left + dx, rc.top + rc.Height() / 2);
  }
  CPoint DelButtonPoint(int i) {
    CRect row;
    list_->GetItemRect(i, &row);
    CRect b;
    list_->GetItemPanel(i)->FindChildByName(L"DelListItemBtn")->DV_GetWindowRect(&b);
    return CPoint(row.left + b.CenterPoint().x, row.top + b.CenterPoint().y);
  }
  std::wstring SelText() {
    std::wstring t;
    if (!list_->GetItemText(list_->GetCurSel(), t)) return L"(none)";
    return t;
  }
  DUIComboBoxEx* combo_ = nullptr;
  DUIPicListBox* list_ = nullptr;
};

TEST_F(PicComboTest, ClassesAndTheListFromTheLayout) {
  ASSERT_NE(nullptr, OpenCombo(3, L"cursel=\"1\""));
  EXPECT_STREQ(L"ComboBoxEx", combo_->V_GetClassName());
  EXPECT_TRUE(combo_->IsClass(L"comboboxex"));
  ASSERT_NE(nullptr, list_);
  EXPECT_TRUE(list_->IsClass(L"piclistbox"));
  EXPECT_TRUE(list_->IsClass(L"listboxex"));
  EXPECT_EQ(DM::DMCB_LISTID, list_->GetID());
  EXPECT_EQ(combo_, list_->DM_GetOwnerWnd());
  EXPECT_FALSE(list_->DM_IsVisible());
  ASSERT_NE(nullptr, combo_->GetEdit());
  EXPECT_EQ(3, combo_->GetCount());
  EXPECT_EQ(1, combo_->GetCurSel());
  EXPECT_EQ(L"player1", combo_->GetEdit()->GetWindowText());
  EXPECT_EQ(L"player2", combo_->GetLBText(2));
  EXPECT_EQ(L"", combo_->GetLBText(3));
  EXPECT_EQ(108, combo_->GetListBoxHeight());
  std::wstring t;
  EXPECT_FALSE(list_->GetItemText(-1, t));
  EXPECT_FALSE(list_->GetItemText(3, t));
  // An item without an "ItemText" static has no text.
  DM::DMXmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(L"<item><button name=\"ItemText\" text=\"x\"/></item>"));
  DM::DMXmlNode node = doc.Root();
  EXPECT_EQ(3, list_->InsertItem(-1, node));
  EXPECT_FALSE(list_->GetItemText(3, t));
  // Its own attributes stay with the list.
  EXPECT_EQ(DM::DM_ECODE_OK, list_->SetAttribute(L"listBoxPos", L"2,2,-2,-2", false));
  EXPECT_EQ(L"2,2,-2,-2", list_->GetListBoxPos());
  EXPECT_EQ(DM::DM_ECODE_OK, list_->SetAttribute(L"ITEMBGSKIN", L"", false));
  EXPECT_EQ(nullptr, list_->GetItemBgSkin());
}

TEST_F(PicComboTest, AnEmptyListOpensNothing) {
  ASSERT_NE(nullptr, OpenCombo(0));
  EXPECT_EQ(0, combo_->GetListBoxHeight());
  ClickButton();
  EXPECT_EQ(80, combo_->GetDropHeight());
  EXPECT_FALSE(combo_->IsDropDown());
  EXPECT_EQ(nullptr, DropHwnd());
}

TEST_F(PicComboTest, DropDownOpensWidenedAndAChoiceFillsTheEdit) {
  ASSERT_NE(nullptr, OpenCombo(3));
  int edit_changes = 0;
  struct Counter {
    DM::DMCode On(DM::DMEventArgs*) {
      ++*n;
      return DM::DM_ECODE_FAIL;
    }
    int* n;
  } counter{&edit_changes};
  combo_->GetEdit()->SetEventMask(ENM_CHANGE);
  combo_->GetEdit()->GetEventMgrPtr()->SubscribeEvent(DM::DMEVT_RENOTIFY,
                                                      DM::Subscriber(&Counter::On, &counter));
  ClickButton();
  ASSERT_TRUE(combo_->IsDropDown());
  HWND drop = DropHwnd();
  ASSERT_NE(nullptr, drop);
  EXPECT_TRUE(GetWindowLongW(drop, GWL_EXSTYLE) & WS_EX_TOPMOST);
  const CRect face = ComboScreenRect();
  const CRect rc = DropRect();
  EXPECT_EQ(face.left - 18, rc.left);
  EXPECT_EQ(face.right + 6, rc.right);
  EXPECT_EQ(face.bottom, rc.top);
  EXPECT_EQ(108, rc.Height());
  EXPECT_TRUE(list_->DM_IsVisible());
  // A press on the open face does not reopen or close it.
  ClickButton();
  EXPECT_TRUE(combo_->IsDropDown());
  Click(ItemPoint(2), drop);
  EXPECT_FALSE(combo_->IsDropDown());
  EXPECT_EQ(2, combo_->GetCurSel());
  EXPECT_EQ(L"player2", combo_->GetEdit()->GetWindowText());
  EXPECT_EQ(0, edit_changes);
  std::vector<itemlisttest::ListEvent> sel = wnd_->Of(DM::DMEVT_CB_SELCHANGE);
  ASSERT_EQ(1u, sel.size());
  EXPECT_EQ(L"acct", sel[0].name);
  EXPECT_FALSE(list_->DM_IsVisible());
  // Typing into the edit still works; the combo itself eats characters.
  EXPECT_EQ(0, combo_->DM_SendMessage(WM_CHAR, 'x', 0));
  EXPECT_EQ(L"player2", combo_->GetEdit()->GetWindowText());
}

// The remembered-user list: a real click on an item's delete button
// reaches the owner, which deletes the item; nothing is chosen, the
// drop-down stays open and shrinks to the rest.
TEST_F(PicComboTest, DeleteButtonRemovesAUserWithoutChoosingIt) {
  ASSERT_NE(nullptr, OpenCombo(4, L"cursel=\"0\""));
  struct Deleter {
    DM::DMCode On(DM::DMEventArgs* e) {
      auto* x = static_cast<DM::DMEventOfPanelArgs*>(e);
      if (x->m_pOrgEvt && x->m_pOrgEvt->GetEventID() == DM::DMEVT_CMD &&
          _wcsicmp(x->m_pOrgEvt->m_szNameFrom, L"DelListItemBtn") == 0) {
        list->DeleteItem(static_cast<int>(x->m_pPanel->GetItemId()));
        ++deleted;
      }
      return DM::DM_ECODE_FAIL;  // goes on to the window
    }
    DUIPicListBox* list;
    int deleted = 0;
  } deleter{list_};
  list_->GetEventMgrPtr()->SubscribeEvent(DM::DMEVT_OFEVENT, DM::Subscriber(&Deleter::On, &deleter));
  wnd_->events.clear();
  ASSERT_NO_FATAL_FAILURE(Front());
  ClickButton();
  ASSERT_TRUE(combo_->IsDropDown());
  EXPECT_EQ(144, DropRect().Height());
  HWND drop = DropHwnd();
  ASSERT_TRUE(RealClick(drop, DelButtonPoint(2), [&] { return deleter.deleted == 1; }));
  Idle(100);
  EXPECT_EQ(3, list_->GetCount());
  EXPECT_EQ(0, list_->GetCurSel());
  EXPECT_EQ(L"player0", combo_->GetEdit()->GetWindowText());
  std::wstring t;
  ASSERT_TRUE(list_->GetItemText(2, t));
  EXPECT_EQ(L"player3", t);
  EXPECT_TRUE(combo_->IsDropDown());
  EXPECT_EQ(108, DropRect().Height());
  EXPECT_TRUE(wnd_->Of(DM::DMEVT_CB_SELCHANGE).empty());
  std::vector<itemlisttest::ListEvent> panel = wnd_->Of(DM::DMEVT_OFEVENT);
  ASSERT_EQ(1u, panel.size());
  EXPECT_EQ(L"DelListItemBtn", panel[0].inner_name);
  // A click on an item's name is a choice.
  Click(ItemPoint(1), drop);
  EXPECT_FALSE(combo_->IsDropDown());
  EXPECT_EQ(L"player1", combo_->GetEdit()->GetWindowText());
  EXPECT_EQ(1u, wnd_->Of(DM::DMEVT_CB_SELCHANGE).size());
}

TEST_F(PicComboTest, DeletingItemsMovesTheSelection) {
  struct Case {
    int sel;
    int del;
    int sel_after;
    const wchar_t* sel_text;
  } cases[] = {
      {2, 2, -1, L"(none)"},    // the selected one: no selection
      {2, 0, 1, L"player2"},    // above the selection: the same user
      {1, 3, 1, L"player1"},    // below it: unchanged
      {1, 4, 1, L"player1"},    // out of range: nothing
      {1, -1, 1, L"player1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sel << " " << c.del);
    ASSERT_NE(nullptr, OpenCombo(4));
    ASSERT_TRUE(list_->SetCurSel(c.sel));
    list_->DeleteItem(c.del);
    EXPECT_EQ(c.del >= 0 && c.del < 4 ? 3 : 4, list_->GetCount());
    EXPECT_EQ(c.sel_after, list_->GetCurSel());
    EXPECT_EQ(c.sel_text, SelText());
    for (int i = 0; i < list_->GetCount(); ++i)
      EXPECT_EQ(i, static_cast<int>(list_->GetItemPanel(i)->GetItemId()));
  }
  // The last user gone: the drop height is 80 and nothing opens.
  ASSERT_NE(nullptr, OpenCombo(1));
  list_->DeleteItem(0);
  EXPECT_EQ(80, combo_->GetDropHeight());
  ClickButton();
  EXPECT_FALSE(combo_->IsDropDown());
}

// The account selector of a log-in layout, open with the second user
// selected and the third under the mouse, above the password box; saved
// with the build's screenshots.
TEST_F(PicComboTest, ScreenshotOfTheOpenAccountList) {
  Open(L"<ComboBoxEx name=\"acct\" pos=\"40,20,@220,@30\" dropheight=\"200\" cursel=\"1\" "
       L"clrbg=\"rgb(ff,ff,ff)\" ncmargin=\"1,1,1,1\" clrnc=\"rgb(9c,b8,d8)\">"
       L"<subedit textmargin=\"6,0,0,0\"/><sublistbox clrbg=\"rgb(ff,ff,ff)\" "
       L"clritembg=\"rgb(ff,ff,ff)\" clritemselbg=\"rgb(e4,ee,fa)\" ncmargin=\"1,0,1,1\" "
       L"clrnc=\"rgb(9c,b8,d8)\">" +
       Users(4) +
       L"</sublistbox></ComboBoxEx>"
       L"<SafeRichEdit name=\"pwd\" pos=\"40,200,@220,@30\" bpassword=\"1\" "
       L"clrbg=\"rgb(ff,ff,ff)\" ncmargin=\"1,1,1,1\" clrnc=\"rgb(c8,c8,c8)\" "
       L"textmargin=\"6,0,6,0\" text=\"****\"/>");
  combo_ = wnd_->FindChildByNameT<DUIComboBoxEx>(L"acct");
  ASSERT_NE(nullptr, combo_);
  list_ = combo_->GetListBox();
  // The edit shows the whole name the layout's selection put there, though
  // it got the text before it had its width.
  {
    DM::DMSmartPtrT<DM::IDMCanvas> face = wnd_->RenderToCanvas();
    ASSERT_TRUE(face.isValid());
    CRect er;
    combo_->GetEdit()->DV_GetWindowRect(&er);
    int dark = 0;
    for (int y = er.top; y < er.bottom; ++y) {
      for (int x = er.left + 25; x < er.left + 60; ++x)
        dark += (face->GetPixelBits()[y * face->GetSize().cx + x] & 0xFF) < 0x80 ? 1 : 0;
    }
    EXPECT_GT(dark, 10);
  }
  ASSERT_NO_FATAL_FAILURE(Front());
  ClickButton();
  ASSERT_TRUE(combo_->IsDropDown());
  HWND drop = DropHwnd();
  Send(WM_MOUSEMOVE, ItemPoint(2), 0, drop);
  ASSERT_EQ(2, list_->GetHotItem());
  EXPECT_TRUE(list_->GetItemPanel(2)->FindChildByName(L"DelListItemBtn")->DM_IsVisible());
  EXPECT_TRUE(list_->GetItemPanel(1)->FindChildByName(L"DelListItemBtn")->DM_IsVisible());
  EXPECT_FALSE(list_->GetItemPanel(0)->FindChildByName(L"DelListItemBtn")->DM_IsVisible());
  RedrawWindow(drop, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  Idle(150);
  // The hot row's light blue, from the drop-down's own pixels.
  DM::DMSmartPtrT<DM::IDMCanvas> pix = combo_->GetDropDownWnd()->RenderToCanvas();
  ASSERT_TRUE(pix.isValid());
  CRect hot;
  list_->GetItemRect(2, &hot);
  const DWORD p = pix->GetPixelBits()[(hot.top + 3) * pix->GetSize().cx + hot.left + 100];
  EXPECT_EQ(0xC8E2F6u, p & 0xFFFFFFu);
  RECT host = {};
  GetWindowRect(Hwnd(), &host);
  ASSERT_NO_FATAL_FAILURE(
      SaveScreen(CRect(host.left, host.top, host.left + 320, host.top + 240), L"ComboBoxEx_open.png"));
}

}  // namespace
