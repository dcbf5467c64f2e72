// The folding row: which items fold at which widths, the collapse toggle,
// the clicks that reach the owner, and the drop-down menu with its place on
// the work area. Real windows; the menu's place follows the real cursor.
#include <windows.h>

#include <string>
#include <vector>

#include "DMApp.h"
#include "DMXmlDocument.h"
#include "FoldLayout.h"
#include "FoldLayoutButton.h"
#include "FoldLayoutMenu.h"
#include "FoldToolBarTestUtil.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "gtest/gtest.h"

namespace {

using foldbartest::ClickHost;

// The expected rectangles in the tests rest on the sizes given here: the items and buttons get no
// size of their own in the XML, so a 20,24 button skin or a 60,24 item skin sets the control's
// size. "muted" and "mutedentry" are there only to be swapped in later, so a change of skin can be
// told from the starting one.
const wchar_t kSkins[] =
    L"<skin name=\"foldtest\">"
    L"<color id=\"show\" clrbg=\"rgb(3a,8e,e6);rgb(5a,ae,f6);rgb(2a,7e,d6)\" size=\"20,24\" states=\"3\"/>"
    L"<color id=\"hide\" clrbg=\"rgb(7a,86,96);rgb(9a,a6,b6);rgb(6a,76,86)\" size=\"20,24\" states=\"3\"/>"
    L"<color id=\"menubtn\" clrbg=\"rgb(ff,a0,28);rgb(ff,b4,50);rgb(e8,8c,18)\" size=\"20,24\" states=\"3\"/>"
    L"<color id=\"menubg\" clrbg=\"rgb(ff,ff,ff)\" clrborder=\"rgb(c8,d2,e0)\" size=\"10,10\"/>"
    L"<color id=\"item\" clrbg=\"rgb(2c,3e,58);rgb(3c,56,7a);rgb(1c,2e,48)\" clrborder=\"rgb(4c,66,8a)\" "
    L"size=\"60,24\" states=\"3\"/>"
    L"<color id=\"entry\" clrbg=\"rgb(ff,ff,ff);rgb(ea,f2,ff);rgb(d6,e6,ff)\" size=\"60,24\" states=\"3\"/>"
    L"<color id=\"muted\" clrbg=\"rgb(80,20,20)\" size=\"60,24\"/>"
    L"<color id=\"mutedentry\" clrbg=\"rgb(ff,e0,e0)\" size=\"60,24\"/>"
    L"</skin>";

// Indexed like the items: title i is both the text and the tip of "item" + i, and the menu test
// looks for the same string on the entry's tip.
const wchar_t* const kTitles[] = {L"静音", L"刷新", L"截图"};

// Each test calls Open itself, because the width and attributes it needs decide what folds. SetUp
// only prepares the hall and the skins.
class FoldLayoutTest : public uitest::HallFixture {
 protected:
  // The skins go in before any window is made, since the XML in Open refers to them by "foldtest:"
  // names. The helpers are wrapped because a fatal failure inside one returns only from that
  // helper, and SetUp would otherwise carry on.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartHall());
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    DM::DMXmlDocument skins;
    ASSERT_TRUE(skins.LoadFromString(kSkins));
    DM::DMXmlNode pool = skins.Root();
    ASSERT_EQ(DM::DM_ECODE_OK, g_pDMApp->AddSkinPoolItem(pool));
  }
  void TearDown() override {
    // A test may have destroyed the window already, or failed before Open made one, so both are
    // checked. The window goes and its pending messages run before the reference is dropped and
    // the hall stops.
    if (host_ && host_->IsWindow()) host_->DestroyWindow();
    kvtest::PumpPending();
    host_.Release();
    StopHall();
  }

  // A shown 460x120 window holding the row "fold" of the given width at
  // (10,10), with three 60-pixel items "item0".."item2" (ids 101..103).
  void Open(int width, const std::wstring& extra = L"childspace=\"0\" menuWidth=\"140\" menuitemHeight=\"30\"") {
    // In pos, a value with @ is a size and not an edge: "10,10,@200,@30" spans x from 10 to 210.
    // The row's right edge is therefore 10 + width, from which the expected places are counted.
    std::wstring xml =
        L"<dm><root size=\"460,120\" clrbg=\"rgb(1c,28,3a)\" font=\"face:微软雅黑,size:12\">"
        L"<FoldLayout name=\"fold\" pos=\"10,10,@" +
        std::to_wstring(width) +
        L",@30\" showbuttonSkin=\"foldtest:show\" hidebuttonSkin=\"foldtest:hide\" "
        L"menubuttonSkin=\"foldtest:menubtn\" menuBgSkin=\"foldtest:menubg\" " +
        extra + L">";
    for (int i = 0; i < 3; ++i) {
      // An item carries two skins: skin for its face in the row and menuSkin for its entry in the
      // drop-down menu. The ids follow the index, so item0 is 101 and item2 is 103.
      xml += L"<foldlayoutbutton name=\"item" + std::to_wstring(i) + L"\" id=\"" + std::to_wstring(101 + i) +
             L"\" skin=\"foldtest:item\" menuSkin=\"foldtest:entry\" text=\"" + kTitles[i] +
             L"\" tiptext=\"" + kTitles[i] + L"\" clrtext=\"rgb(ff,ff,ff)\" textalign=\"center|vcenter\"/>";
    }
    xml += L"</FoldLayout></root></dm>";
    DM::DMXmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(xml.c_str()));
    DM::DMXmlNode root = doc.Root();
    host_.Attach(new ClickHost());
    ASSERT_NE(nullptr, host_->DM_CreateWindowFromXml(root, L"DMWindow", WS_POPUP | WS_CLIPCHILDREN | WS_VISIBLE,
                                                     0, 100, 100, 460, 120, nullptr));
    kvtest::PumpPending();
    // A second Open in the same test replaces the host, so pointers to controls fetched before it
    // must not be used after it.
    fold_ = host_->FindChildByNameT<FoldLayout>(L"fold");
    ASSERT_NE(nullptr, fold_);
  }

  // The rectangle is in the coordinates of the window that holds the control, not the screen. An
  // item that is folded away gives the zero rectangle.
  CRect RectOf(DM::DUIWindow* w) {
    CRect rc;
    w->DV_GetWindowRect(&rc);
    return rc;
  }
  CRect Item(int i) { return RectOf(fold_->FindChildByName((L"item" + std::to_wstring(i)).c_str())); }

  // A click as the mouse gives it, through the window procedure.
  static void ClickAt(HWND hwnd, CPoint pt) {
    // The point is in client coordinates of hwnd. The messages are sent, not posted, so the click
    // has been handled when this returns and a test can check its effect at once.
    const LPARAM at = MAKELPARAM(pt.x, pt.y);
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, at);
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(hwnd, WM_LBUTTONUP, 0, at);
  }
  // The control must be laid out at the time of the call. For a folded one the centre would be
  // (0,0), outside the row that starts at (10,10), and the click would miss it.
  void ClickControl(DM::DUIWindow* w) { ClickAt(host_->GetSafeHwnd(), RectOf(w).CenterPoint()); }

  // Opens the menu with the real cursor at pt (screen).
  // The menu opens where the cursor is: it is moved there first, and held.
  FoldLayoutMenu* OpenMenuAt(CPoint pt) {
    // EXPECT and not ASSERT, because gtest's fatal checks can't be used in a function that returns
    // a value. The click below is only sent as messages and does not move the real cursor, so the
    // menu's place comes from pt and not from the button.
    EXPECT_TRUE(kvtest::MoveCursorAndHold(pt)) << pt.x << "," << pt.y;
    ClickControl(fold_->GetDropDownButton());
    kvtest::PumpPending();
    return fold_->GetMenu();
  }

  // One flag per item in the row's order, since unfolded items have an entry too, only hidden.
  // Without the panel the result is empty, which fails the comparison instead of crashing.
  std::vector<bool> EntriesShown(FoldLayoutMenu* menu) {
    std::vector<bool> shown;
    DM::DUIWindow* panel = menu->FindChildByName(L"layoutpanel");
    for (int i = 0; panel && i < panel->DM_GetChildCount(); ++i) shown.push_back(panel->DM_GetChild(i)->DM_IsVisible());
    return shown;
  }

  DM::DMSmartPtrT<ClickHost> host_;
  // Belongs to the host's window tree and is not released here; it is of no use once the host is
  // destroyed.
  FoldLayout* fold_ = nullptr;
};

// One width and attribute string with the places expected from it, in the host's coordinates.
// extra replaces Open's default attributes as a whole, so the menu sizes are left out in these
// cases.
struct PassCase {
  const char* what;
  int width;
  const wchar_t* extra;
  int folded;
  CRect items[3];
  CRect dropdown;
  CRect showhide;
};

// What a control reports when the layout gives it no place.
const CRect kNone(0, 0, 0, 0);

// The row sits at (10,10): R = 10 + width, T = 10; show and drop-down
// buttons are 20 wide, the items 60, all 24 high.
const PassCase kPassCases[] = {
    {"200: the third stops the count with room for the button",
     200,
     L"childspace=\"0\"",
     1,
     {CRect(70, 10, 130, 34), CRect(130, 10, 190, 34), kNone},
     CRect(190, 10, 210, 34),
     CRect(50, 10, 70, 34)},
    {"150: the room before the third is below the button's width",
     150,
     L"childspace=\"0\"",
     2,
     {CRect(80, 10, 140, 34), kNone, kNone},
     CRect(140, 10, 160, 34),
     CRect(60, 10, 80, 34)},
    {"300: everything fits, the row is flush right and the button gone",
     300,
     L"childspace=\"0\"",
     0,
     {CRect(130, 10, 190, 34), CRect(190, 10, 250, 34), CRect(250, 10, 310, 34)},
     kNone,
     CRect(110, 10, 130, 34)},
    {"300 with a gap of 5 between items",
     300,
     L"childspace=\"5\"",
     0,
     {CRect(120, 10, 180, 34), CRect(185, 10, 245, 34), CRect(250, 10, 310, 34)},
     kNone,
     CRect(100, 10, 120, 34)},
    {"300 with the gap named as the hall's layouts name it",
     300,
     L"childpaddlen=\"5\"",
     0,
     {CRect(120, 10, 180, 34), CRect(185, 10, 245, 34), CRect(250, 10, 310, 34)},
     kNone,
     CRect(100, 10, 120, 34)},
};

// At 200 the toggle and three items need 20 + 180 = 200, which is not below the width, so the
// third folds; the two others use 140 and leave 60 for the drop-down button. At 150 the third
// fails again, but only 150 - 140 = 10 is left, less than the button's 20, so the second folds as
// well.
TEST_F(FoldLayoutTest, LayoutPassFoldsTheItemsThatDoNotFit) {
  for (const PassCase& c : kPassCases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Open(c.width, c.extra));
    EXPECT_EQ(c.folded, fold_->GetFoldedCount());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.items[i], Item(i)) << "item" << i;
    EXPECT_EQ(c.dropdown, RectOf(fold_->GetDropDownButton()));
    EXPECT_EQ(c.showhide, RectOf(fold_->GetShowHideButton()));
  }
}

TEST_F(FoldLayoutTest, MarginsCountInTheFitAndInThePlaces) {
  ASSERT_NO_FATAL_FAILURE(Open(300, L"childspace=\"0\""));
  for (int i = 0; i < 3; ++i)
    fold_->FindChildByName((L"item" + std::to_wstring(i)).c_str())->SetAttribute(L"margin", L"2,1,3,0", true);
  // The margins were set after the window was laid out, so a new pass is run before the places are
  // read.
  fold_->DV_UpdateChildLayout();
  // 20 + 3 * 65 = 215 < 300: all fit. Right to left: right = X - 2, X -= 65.
  EXPECT_EQ(0, fold_->GetFoldedCount());
  // Margin 2,1,3,0 makes a slot of 2 + 60 + 3 = 65. From the row's right edge 310, item2 ends at
  // 308 and the next slot starts at 245, so item1 ends at 243. The 1 moves the items down to 11,
  // while the toggle keeps its top at 10 and ends at 310 - 195 = 115.
  EXPECT_EQ(CRect(248, 11, 308, 35), Item(2));
  EXPECT_EQ(CRect(183, 11, 243, 35), Item(1));
  EXPECT_EQ(CRect(118, 11, 178, 35), Item(0));
  EXPECT_EQ(CRect(95, 10, 115, 34), RectOf(fold_->GetShowHideButton()));
}

TEST_F(FoldLayoutTest, ShowHideCollapsesTheWholeRowAndBringsItBack) {
  ASSERT_NO_FATAL_FAILURE(Open(300));
  DM::DUIButton* toggle = fold_->GetShowHideButton();
  ASSERT_NE(nullptr, toggle);
  // The skin shows what a click would do: "hide" while the row is open, "show" once it is
  // collapsed.
  EXPECT_EQ(g_pDMApp->GetSkin(L"foldtest:hide"), toggle->GetSkin());

  ClickControl(toggle);
  EXPECT_TRUE(fold_->IsCollapsed());
  EXPECT_EQ(3, fold_->GetFoldedCount());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kNone, Item(i));
  // Collapsing brings the drop-down button back even though all items would fit at 300. It takes
  // the right end, with the toggle directly to its left.
  EXPECT_EQ(CRect(290, 10, 310, 34), RectOf(fold_->GetDropDownButton()));
  EXPECT_EQ(CRect(270, 10, 290, 34), RectOf(toggle));
  EXPECT_EQ(g_pDMApp->GetSkin(L"foldtest:show"), toggle->GetSkin());

  // The toggle has moved from x 110 to x 270, so the click must be aimed from its present
  // rectangle, which ClickControl reads anew.
  ClickControl(fold_->GetShowHideButton());
  EXPECT_FALSE(fold_->IsCollapsed());
  EXPECT_EQ(0, fold_->GetFoldedCount());
  EXPECT_EQ(CRect(250, 10, 310, 34), Item(2));
  EXPECT_EQ(g_pDMApp->GetSkin(L"foldtest:hide"), toggle->GetSkin());
  // The layout's own buttons never reach the owner.
  EXPECT_TRUE(host_->clicks.empty());
}

TEST_F(FoldLayoutTest, ItemClicksReachTheOwnerOnceWithTheItemsNameAndId) {
  ASSERT_NO_FATAL_FAILURE(Open(300));
  ClickControl(fold_->FindChildByName(L"item1"));
  // Exactly one: a click passed on by both the item and the layout would show up here as two.
  ASSERT_EQ(1u, host_->clicks.size());
  EXPECT_EQ(L"item1", host_->clicks[0].name);
  EXPECT_EQ(102, host_->clicks[0].id);
}

TEST_F(FoldLayoutTest, MenuListsTheFoldedItemsAndPassesTheirClicksOn) {
  ASSERT_NO_FATAL_FAILURE(Open(150));
  ASSERT_EQ(2, fold_->GetFoldedCount());
  const CPoint at(300, 300);
  FoldLayoutMenu* menu = OpenMenuAt(at);
  ASSERT_NE(nullptr, menu);
  EXPECT_TRUE(menu->IsWindowVisible());
  CRect rc;
  menu->GetWindowRect(&rc);
  // The menu opens 20 to the left of the cursor and 20 below it. Its height is 30 for each folded
  // item plus 8, here 68; hidden entries add nothing.
  EXPECT_EQ(CRect(280, 320, 280 + 140, 320 + 2 * 30 + 8), rc);
  EXPECT_EQ((std::vector<bool>{false, true, true}), EntriesShown(menu));
  // The owner is the host's top-level window. Windows keeps an owned window above its owner and
  // destroys it along with the owner.
  EXPECT_EQ(GetAncestor(host_->GetSafeHwnd(), GA_ROOT), GetWindow(menu->GetSafeHwnd(), GW_OWNER));

  DM::DUIWindow* panel = menu->FindChildByName(L"layoutpanel");
  ASSERT_NE(nullptr, panel);
  // The panel's index is the item's index, not its place among the visible entries, because the
  // hidden entry of item0 still counts.
  DM::DUIWindow* twin = panel->DM_GetChild(2);
  EXPECT_EQ(std::wstring(L"item2"), twin->GetName());
  EXPECT_EQ(103, twin->GetID());
  EXPECT_EQ(std::wstring(kTitles[2]), twin->GetTipText());
  EXPECT_EQ(g_pDMApp->GetSkin(L"foldtest:entry"), twin->GetSkin());
  EXPECT_EQ(30, RectOf(twin).Height());

  // Screenshot: the row at 150 and its menu below it.
  {
    CRect hostRc;
    host_->GetWindowRect(&hostRc);
    // Both windows are repainted and their messages run before the copy, so that the picture has
    // their current content. The menu is pasted at a fixed place in the picture, not where it
    // stands on the screen.
    menu->RedrawAll();
    host_->RedrawAll();
    kvtest::PumpPending();
    DM::DMSmartPtrT<DM::IDMCanvas> shot = DM::DMRender::CreateCanvas(460, 300);
    CRect all(0, 0, 460, 300);
    shot->FillSolidRect(&all, DM::DMColor::FromRGBA(0xf5, 0xf8, 0xfd, 0xff));
    foldbartest::CopyWindow(host_->GetSafeHwnd(), shot.get(), 0, 0);
    foldbartest::CopyWindow(menu->GetSafeHwnd(), shot.get(), 60, 50);
    foldbartest::MakeOpaque(shot.get());
    EXPECT_EQ(DM::DM_ECODE_OK, shot->SaveToPng(foldbartest::ScreenshotPath(L"FoldLayout_menu.png").c_str()));
  }

  // The entry's rectangle is relative to the menu, so the click goes to the menu's window;
  // ClickControl would send it to the host. The host still receives it as a click of item2 with id
  // 103.
  ClickAt(menu->GetSafeHwnd(), RectOf(twin).CenterPoint());
  ASSERT_EQ(1u, host_->clicks.size());
  EXPECT_EQ(L"item2", host_->clicks[0].name);
  EXPECT_EQ(103, host_->clicks[0].id);
}

TEST_F(FoldLayoutTest, MenuNearTheCornerStaysInsideTheWorkArea) {
  RECT work = {};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  ASSERT_NO_FATAL_FAILURE(Open(150));
  FoldLayoutMenu* menu = OpenMenuAt(CPoint(work.right - 5, work.bottom - 5));
  ASSERT_NE(nullptr, menu);
  CRect rc;
  menu->GetWindowRect(&rc);
  // Unmoved, the menu would start at right - 25 and bottom + 15, past both edges. It is pulled
  // back until its 140 by 68 just touches the corner.
  EXPECT_EQ(CRect(work.right - 140, work.bottom - 68, work.right, work.bottom), rc);

  // Top-left corner: pushed right and down.
  menu->ShowWindow(SW_HIDE);  // as when it loses the activation
  ASSERT_TRUE(kvtest::MoveCursorAndHold(POINT{work.left + 2, work.top + 2}));
  fold_->ShowMenu();
  EXPECT_EQ(menu, fold_->GetMenu());  // made once
  menu->GetWindowRect(&rc);
  // The cursor at left + 2 would put the menu at left - 18, so it is held at the work area's edge.
  // The top needs no correction: 2 + 20 = 22.
  EXPECT_EQ(work.left, rc.left);
  EXPECT_EQ(work.top + 22, rc.top);
}

TEST_F(FoldLayoutTest, CollapsedMenuListsEveryItem) {
  ASSERT_NO_FATAL_FAILURE(Open(300));
  // Must come before the menu is opened: at 300 nothing is folded and the drop-down button has no
  // place to click until the row is collapsed.
  fold_->ToggleCollapsed();
  FoldLayoutMenu* menu = OpenMenuAt(CPoint(300, 300));
  ASSERT_NE(nullptr, menu);
  CRect rc;
  menu->GetWindowRect(&rc);
  EXPECT_EQ(3 * 30 + 8, rc.Height());
  EXPECT_EQ((std::vector<bool>{true, true, true}), EntriesShown(menu));
}

TEST_F(FoldLayoutTest, MenuSizesHaveDefaultsWhenTheLayoutLeavesThemOut) {
  // This string replaces the default one that sets menuWidth and menuitemHeight, so the layout
  // falls back on its own values.
  ASSERT_NO_FATAL_FAILURE(Open(150, L"childspace=\"0\""));
  EXPECT_EQ(FoldLayout::kDefMenuWidth, fold_->GetMenuWidth());
  EXPECT_EQ(FoldLayout::kDefMenuItemHeight, fold_->GetMenuItemHeight());
  FoldLayoutMenu* menu = OpenMenuAt(CPoint(300, 300));
  ASSERT_NE(nullptr, menu);
  CRect rc;
  menu->GetWindowRect(&rc);
  EXPECT_EQ(CSize(FoldLayout::kDefMenuWidth, 2 * FoldLayout::kDefMenuItemHeight + 8), rc.Size());
  // Values that would make the menu vanish keep the setting.
  for (const wchar_t* bad : {L"0", L"-5", L"wide"}) {
    fold_->SetAttribute(L"menuWidth", bad, false);
    fold_->SetAttribute(L"menuitemHeight", bad, false);
  }
  EXPECT_EQ(FoldLayout::kDefMenuWidth, fold_->GetMenuWidth());
  EXPECT_EQ(FoldLayout::kDefMenuItemHeight, fold_->GetMenuItemHeight());
}

TEST_F(FoldLayoutTest, SetItemSkinChangesTheItemAndItsMenuEntry) {
  ASSERT_NO_FATAL_FAILURE(Open(150));
  // The menu is opened first so that its entries already exist, and the skin change has to reach
  // them as well as the item. item0 is not folded at 150, so even a hidden entry must follow.
  ASSERT_NE(nullptr, OpenMenuAt(CPoint(300, 300)));
  fold_->SetItemSkin(L"item0", L"foldtest:muted", L"foldtest:mutedentry");
  auto* item = fold_->FindChildByNameT<FoldLayoutButton>(L"item0");
  ASSERT_NE(nullptr, item);
  EXPECT_EQ(g_pDMApp->GetSkin(L"foldtest:muted"), item->GetSkin());
  EXPECT_EQ(g_pDMApp->GetSkin(L"foldtest:mutedentry"), item->GetMenuSkin());
  DM::DUIWindow* panel = fold_->GetMenu()->FindChildByName(L"layoutpanel");
  EXPECT_EQ(g_pDMApp->GetSkin(L"foldtest:mutedentry"), panel->DM_GetChild(0)->GetSkin());
}

TEST_F(FoldLayoutTest, AnUnknownMenuSkinLeavesTheButtonWithoutOne) {
  ASSERT_NO_FATAL_FAILURE(Open(300));
  auto* item = fold_->FindChildByNameT<FoldLayoutButton>(L"item0");
  ASSERT_NE(nullptr, item);
  ASSERT_EQ(g_pDMApp->GetSkin(L"foldtest:entry"), item->GetMenuSkin());
  // The name is matched in any letter case.
  item->SetAttribute(L"MENUSKIN", L"foldtest:mutedentry", false);
  EXPECT_EQ(g_pDMApp->GetSkin(L"foldtest:mutedentry"), item->GetMenuSkin());
  EXPECT_EQ(L"foldtest:mutedentry", item->GetMenuSkinName());
  item->SetAttribute(L"menuskin", L"foldtest:nosuchskin", false);
  EXPECT_EQ(nullptr, item->GetMenuSkin());
  // The name is cleared together with the skin, so neither the unknown name nor the previous one
  // remains.
  EXPECT_EQ(L"", item->GetMenuSkinName());
  // The menu made now gives the entry no face.
  fold_->ShowMenu();
  // The menu has an entry for item0 although nothing is folded at 300, which is why child 0 can be
  // read below.
  ASSERT_NE(nullptr, fold_->GetMenu());
  EXPECT_EQ(nullptr, fold_->GetMenu()->FindChildByName(L"layoutpanel")->DM_GetChild(0)->GetSkin());
}

TEST_F(FoldLayoutTest, DestroyingTheRowDestroysItsMenu) {
  ASSERT_NO_FATAL_FAILURE(Open(150));
  FoldLayoutMenu* menu = OpenMenuAt(CPoint(300, 300));
  ASSERT_NE(nullptr, menu);
  // The handle is kept because the menu object may not outlive the host; after the destruction
  // only the handle is looked at.
  HWND menuHwnd = menu->GetSafeHwnd();
  ASSERT_TRUE(IsWindow(menuHwnd));
  host_->DestroyWindow();
  kvtest::PumpPending();
  EXPECT_FALSE(IsWindow(menuHwnd));
}

}  // namespace
