/*
 * Keeps three things in step: a row of items, two buttons of the row's own, and a popup menu whose
 * entries are copied from the items. DV_CreateChildWnds appends the two buttons behind the items,
 * so an item's child index is also its place in the row. DV_UpdateChildLayout works out how many
 * leading items fit and stores the rest as m_nFoldedCount, from which ShowMenu picks the visible
 * entries and the popup's height. Collapsing only sets a flag that makes the layout pass fit
 * nothing. Clicks on items and entries both end in OnItemClick.
 */
#include "FoldLayout.h"

#include <wchar.h>

#include <string>

#include "DMApp.h"
#include "DMAttributeDispatch.h"
#include "DMLogDispatch.h"
#include "DumpReport.h"
#include "FoldLayoutButton.h"
#include "FoldLayoutMenu.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "QnPath.h"

namespace DMAttr {
class FoldLayoutAttr {
 public:
  static LPCWSTR SKIN_showbuttonSkin;
  static LPCWSTR SKIN_hidebuttonSkin;
  static LPCWSTR SKIN_menubuttonSkin;
  static LPCWSTR SKIN_menuBgSkin;
  static LPCWSTR INT_menuWidth;
  static LPCWSTR INT_menuitemHeight;
};
DMAttrValueInit(FoldLayoutAttr, SKIN_showbuttonSkin)
DMAttrValueInit(FoldLayoutAttr, SKIN_hidebuttonSkin)
DMAttrValueInit(FoldLayoutAttr, SKIN_menubuttonSkin)
DMAttrValueInit(FoldLayoutAttr, SKIN_menuBgSkin)
DMAttrValueInit(FoldLayoutAttr, INT_menuWidth)
DMAttrValueInit(FoldLayoutAttr, INT_menuitemHeight)
}  // namespace DMAttr

namespace {

using DMAttr::FoldLayoutAttr;

// Compares without regard to case; a null on either side never matches.
bool Is(LPCWSTR a, LPCWSTR b) { return a && b && _wcsicmp(a, b) == 0; }

const wchar_t kShowHideName[] = L"showhidebutton";
const wchar_t kDropDownName[] = L"dropdownbutton";
// The menu's window layout must contain a child of this name, or the menu stays empty.
const wchar_t kMenuPanelName[] = L"layoutpanel";

// The menu opens this far left of and below the cursor.
constexpr int kMenuOffset = 20;
// Room the menu's frame takes around its entries.
constexpr int kMenuPadding = 8;

// Given to children that must take no room: the folded items, and the drop-down button while
// nothing is folded.
const CRect kNoRect(0, 0, 0, 0);

}  // namespace

FoldLayout::FoldLayout()
    : m_pShowHideBtn(nullptr),
      m_pDropDownBtn(nullptr),
      m_bInLayout(false),
      m_bCollapsed(false),
      m_pMenu(nullptr),
      m_nFoldedCount(0),
      m_nMenuWidth(kDefMenuWidth),
      m_nMenuItemHeight(kDefMenuItemHeight) {}

// Covers a layout that goes away without a WM_DESTROY; after one, the menu is already gone and the
// call returns at once.
FoldLayout::~FoldLayout() { DestroyMenu(); }

// ---- attributes ---------------------------------------------------------------

DM::DMCode FoldLayout::SetAttribute(LPCWSTR name, LPCWSTR value, bool bLoadXml) {
  struct SkinAttr {
    LPCWSTR attr;
    DM::DMSmartPtrT<DM::IDMSkin>* skin;
    std::wstring* text;
  };
  // Each skin is kept in two forms: the object, from which the layout pass reads button sizes, and
  // the name, which is what the buttons and the menu window are given through SetAttribute.
  const SkinAttr skins[] = {
      {FoldLayoutAttr::SKIN_showbuttonSkin, &m_pShowSkin, &m_strShowSkin},
      {FoldLayoutAttr::SKIN_hidebuttonSkin, &m_pHideSkin, &m_strHideSkin},
      {FoldLayoutAttr::SKIN_menubuttonSkin, &m_pMenuBtnSkin, &m_strMenuBtnSkin},
      {FoldLayoutAttr::SKIN_menuBgSkin, &m_pMenuBgSkin, &m_strMenuBgSkin},
  };
  for (const SkinAttr& s : skins) {
    if (!Is(name, s.attr)) continue;
    OnAttributeStart(name, value, bLoadXml);
    DM::DMCode code = DM::DM_ECODE_NOXMLRELAYOUT;
    // The name is replaced only when the skin was accepted, so that object and name keep
    // describing the same skin.
    if (SetSkinAttr(*s.skin, value, name))
      *s.text = value ? value : L"";
    else
      code = DM::DM_ECODE_FAIL;  // logged by the base; the old skin stays
    return OnAttributeFinished(name, value, bLoadXml, code);
  }
  const bool isWidth = Is(name, FoldLayoutAttr::INT_menuWidth);
  if (!isWidth && !Is(name, FoldLayoutAttr::INT_menuitemHeight))
    return DM::DUIHLayout::SetAttribute(name, value, bLoadXml);

  OnAttributeStart(name, value, bLoadXml);
  int v = 0;
  DM::DMCode code = DM::DM_ECODE_OK;
  // A menu of no width or no entry height would be invisible: such values
  // keep the setting as it was.
  if (!DM::DMAttributeDispatch::ParseInt(value, v) || v <= 0) {
    DMLOG(3, L"[foldlayout] %s: not a positive number of pixels", name);
    code = DM::DM_ECODE_FAIL;
  } else if (isWidth) {
    m_nMenuWidth = v;
  } else {
    m_nMenuItemHeight = v;
  }
  return OnAttributeFinished(name, value, bLoadXml, code);
}

// ---- children -----------------------------------------------------------------

int FoldLayout::GetItemCount() const {
  const int count = DM_GetChildCount();
  // The last two children are the row's own buttons once both exist: seven children then mean five
  // items. Before that, every child counts as an item.
  return (m_pShowHideBtn && m_pDropDownBtn) ? count - 2 : count;
}

// Returns a button that is already a child of the row, or null. Skin and name are set before the
// insertion.
DM::DUIButton* FoldLayout::MakeButton(LPCWSTR skinName, LPCWSTR name) {
  DM::DUIButton* button = nullptr;
  if (g_pDMApp->CreateRegObj(reinterpret_cast<void**>(&button), DM::DUIButton::GetClassName(),
                             DM::DMREG_Window) != DM::DM_ECODE_OK ||
      !button) {
    DMLOG(4, L"[foldlayout] no button class for %s", name);
    return nullptr;
  }
  if (skinName && *skinName) button->SetAttribute(L"skin", skinName, true);
  button->SetAttribute(L"name", name, true);
  if (DM_InsertChild(button) != DM::DM_ECODE_OK) {
    // The button did not get into the tree, so the reference from its creation is given back here.
    button->Release();
    return nullptr;
  }
  return button;
}

DM::DMCode FoldLayout::DV_CreateChildWnds(DM::DMXmlNode& XmlNode) {
  // The base class has to build the items first, so that the two buttons land behind them. The
  // count is taken before they are appended and limits the subscription loop below to the items.
  DM::DMCode code = DM::DUIHLayout::DV_CreateChildWnds(XmlNode);
  const int items = DM_GetChildCount();

  if (!m_pHideSkin) {
    // The navigation bar and the main window's layouts name the skins; a
    // crash report then carries them.
    DMLOG(4, L"[foldlayout] %s: no hidebuttonSkin", GetName());
    // The singleton, its implementation and the report object may each be absent; then the log
    // line is all that happens.
    KvMain* facade = KvMain::getSingletonPtr();
    KvMainImpl* impl = facade ? facade->GetImpl() : nullptr;
    if (impl && impl->m_pDumpReport) {
      impl->m_pDumpReport->AddReportFile(KVBASE::QnPath::getTzGameResPathEx(L"layout\\xml\\gamenavbar.xml"));
      impl->m_pDumpReport->AddReportFile(KVBASE::QnPath::getTzGameResPathEx(L"layout\\xml\\main.xml"));
    }
  }
  // The row starts expanded, so the button first wears the hide face; ToggleCollapsed swaps it
  // later.
  m_pShowHideBtn = MakeButton(m_strHideSkin.c_str(), kShowHideName);
  if (m_pShowHideBtn)
    m_pShowHideBtn->GetEventMgrPtr()->SubscribeEvent(
        DM::DMEVT_CMD, DM::DMMemberFunctionSlot<FoldLayout>(&FoldLayout::OnShowHideClick, this));
  m_pDropDownBtn = MakeButton(m_strMenuBtnSkin.c_str(), kDropDownName);
  if (m_pDropDownBtn)
    m_pDropDownBtn->GetEventMgrPtr()->SubscribeEvent(
        DM::DMEVT_CMD, DM::DMMemberFunctionSlot<FoldLayout>(&FoldLayout::OnDropDownClick, this));
  if (!m_pShowHideBtn || !m_pDropDownBtn) {
    // Without both buttons the child count no longer says which children
    // are items; a half-built row lays out nothing.
    DMLOG(4, L"[foldlayout] %s: the row's buttons could not be made", GetName());
    return DM::DM_ECODE_FAIL;
  }
  for (int i = 0; i < items; ++i) {
    if (DM::DUIWindow* item = DM_GetChild(i))
      item->GetEventMgrPtr()->SubscribeEvent(
          DM::DMEVT_CMD, DM::DMMemberFunctionSlot<FoldLayout>(&FoldLayout::OnItemClick, this));
  }
  return code;
}

// ---- layout -------------------------------------------------------------------

CSize FoldLayout::SkinSize(DM::IDMSkin* skin) {
  // No skin, or one that cannot tell the size of its state 0, counts as 0 by 0; the layout then
  // reserves no room for it.
  SIZE size = {0, 0};
  if (skin && !skin->GetStateSize(size, 0)) size = SIZE{0, 0};
  return CSize(size.cx, size.cy);
}

DM::DMCode FoldLayout::DV_UpdateChildLayout() {
  // A call that arrives while the children are being placed returns at once instead of starting a
  // second pass over half-placed children.
  if (m_bInLayout) return DM::DM_ECODE_OK;
  // All four edges still hold the initial mark, so the row has no position yet and there is
  // nothing to divide.
  if (m_rcWindow.left == DM::POS_INIT && m_rcWindow.top == DM::POS_INIT &&
      m_rcWindow.right == DM::POS_INIT && m_rcWindow.bottom == DM::POS_INIT)
    return DM::DM_ECODE_OK;
  CRect area;
  DV_GetChildMeasureLayout(&area);
  if (area.IsRectEmpty() || !m_pShowHideBtn || !m_pDropDownBtn) return DM::DM_ECODE_OK;
  // Every early return stands above this line. One added between here and the reset at the end
  // would leave the flag set and block all later layout passes.
  m_bInLayout = true;

  const int width = area.Width();
  const int right = area.right;
  const int top = m_rcWindow.top;
  const CSize show = SkinSize(m_pShowSkin.get());
  const CSize menuBtn = SkinSize(m_pMenuBtnSkin.get());
  const int n = GetItemCount();
  const CSize avail(area.Width(), area.Height());

  // 1. How many items fit, in child order, after the show/hide button.
  int used = show.cx;
  int fit = 0;
  bool stopped = false;
  int roomBefore = 0;
  // A collapsed row skips the count, so fit stays 0 and all items go to the menu.
  if (!m_bCollapsed) {
    // Example without margins: width 300, show button 20, items of 80. The running sum goes 100,
    // 180, 260, then 340, so three items fit and 40 pixels are left. A drop-down button 30 wide
    // fits into those; one 50 wide costs the third item its place. A sum equal to the width
    // already counts as too wide.
    for (int i = 0; i < n; ++i) {
      DM::DUIWindow* item = DM_GetChild(i);
      const CRect& margin = item->GetLayoutMargin();
      const CSize size = item->DV_Measure(avail);
      const int before = used;
      used += margin.left + size.cx + margin.right;
      if (used >= width) {
        stopped = true;
        roomBefore = width - before;
        break;
      }
      ++fit;
    }
    // The drop-down button needs room of its own.
    if (stopped && fit > 0 && roomBefore < menuBtn.cx) --fit;
  }
  // Items fold from the end only, so this number alone says which they are: with five items and
  // fit 3 it is 2, meaning the indexes 3 and 4. ShowMenu relies on that.
  m_nFoldedCount = n - fit;

  // 2. The drop-down button at the right edge, when anything is folded.
  int x = right;
  if (m_nFoldedCount == 0) {
    m_pDropDownBtn->DM_SetLayoutRect(kNoRect);
  } else {
    m_pDropDownBtn->DM_SetLayoutRect(CRect(right - menuBtn.cx, top, right, top + menuBtn.cy));
    x = right - menuBtn.cx;
  }

  // 3. The folded items (the last ones) take no room.
  for (int i = n - 1; i >= fit; --i) DM_GetChild(i)->DM_SetLayoutRect(kNoRect);

  // 4. The items that fit, right to left.
  for (int i = fit - 1; i >= 0; --i) {
    DM::DUIWindow* item = DM_GetChild(i);
    const CRect& margin = item->GetLayoutMargin();
    const CSize size = item->DV_Measure(avail);
    CRect rc;
    rc.right = x - margin.left;
    rc.left = rc.right - size.cx;
    rc.top = top + margin.top;
    rc.bottom = rc.top + size.cy;
    item->DM_SetLayoutRect(rc);
    x -= margin.left + size.cx + margin.right;
    // The spacing goes between items only; after the first item, the leftmost one, none is added
    // before the show/hide button.
    if (i > 0) x -= GetChildSpace();
  }

  // 5. The show/hide button just left of the row.
  m_pShowHideBtn->DM_SetLayoutRect(CRect(x - show.cx, top, x, top + show.cy));
  m_bInLayout = false;
  return DM::DM_ECODE_OK;
}

// ---- clicks -------------------------------------------------------------------

DM::DMCode FoldLayout::OnItemClick(DM::DMEventArgs* pEvt) {
  // The owner hears the click once, from the layout, wherever it came from.
  DV_FireEvent(*pEvt);
  // Set after the forwarding, because the owner's handlers receive this same event object.
  pEvt->m_bHandled = true;
  return DM::DM_ECODE_OK;
}

DM::DMCode FoldLayout::OnShowHideClick(DM::DMEventArgs* pEvt) {
  pEvt->m_bHandled = true;
  ToggleCollapsed();
  return DM::DM_ECODE_OK;
}

DM::DMCode FoldLayout::OnDropDownClick(DM::DMEventArgs* pEvt) {
  pEvt->m_bHandled = true;
  ShowMenu();
  return DM::DM_ECODE_OK;
}

// The flag has to change first, since both the choice of the face and the layout pass read it. The
// face names what the next click does: a collapsed row wears the show face.
void FoldLayout::ToggleCollapsed() {
  m_bCollapsed = !m_bCollapsed;
  if (m_pShowHideBtn) {
    const std::wstring& face = m_bCollapsed ? m_strShowSkin : m_strHideSkin;
    m_pShowHideBtn->SetAttribute(L"skin", face.empty() ? nullptr : face.c_str(), false);
  }
  // Run directly, so that m_nFoldedCount already matches the new state when the menu is opened
  // next.
  DV_UpdateChildLayout();
  DM_Invalidate();
}

// ---- the menu -----------------------------------------------------------------

DM::DUIWindow* FoldLayout::MenuPanel() const {
  // Null either when there is no menu yet or when its layout lacks the panel; callers treat both
  // alike and leave the entries out.
  return m_pMenu ? m_pMenu->FindChildByName(kMenuPanelName) : nullptr;
}

// Returns false only when the window could not be made; m_pMenu is then null again, and the next
// click on the drop-down button tries anew.
bool FoldLayout::CreateMenu() {
  HWND owner = GetContainerHWnd();
  // GA_ROOT climbs from the container to its top-level window, which is passed as the menu's
  // owner; if there is none, the container's own handle is used.
  HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  m_pMenu = new FoldLayoutMenu();
  if (!m_pMenu->DM_CreateWindow(L"gamebarmenu", 0, 0, 0, 0, top ? top : owner)) {
    DMLOG(4, L"[foldlayout] the menu window could not be made");
    DestroyMenu();
    return false;
  }
  if (!m_strMenuBgSkin.empty()) m_pMenu->SetAttribute(L"skin", m_strMenuBgSkin.c_str(), false);
  DM::DUIWindow* panel = MenuPanel();
  if (!panel) {
    DMLOG(4, L"[foldlayout] the layout gamebarmenu has no %s", kMenuPanelName);
    return true;  // an empty menu; the window still hides on deactivation
  }
  const std::wstring height = std::to_wstring(m_nMenuItemHeight);
  const int n = GetItemCount();
  // Every item is offered an entry here, folded or not, because the folded set changes with the
  // width. The order must be that of the items: ShowMenu pairs the two by index.
  for (int i = 0; i < n; ++i) {
    DM::DUIWindow* item = DM_GetChild(i);
    DM::DUIButton* entry = nullptr;
    if (g_pDMApp->CreateRegObj(reinterpret_cast<void**>(&entry), DM::DUIButton::GetClassName(),
                               DM::DMREG_Window) != DM::DM_ECODE_OK ||
        !entry)
      continue;
    entry->SetAttribute(L"height", height.c_str(), true);
    // Only a FoldLayoutButton carries a menu face, and this check is what makes the static_cast
    // below valid. Items of other classes get an entry without a face.
    if (item->IsClass(FoldLayoutButton::GetClassName())) {
      const std::wstring& face = static_cast<FoldLayoutButton*>(item)->GetMenuSkinName();
      if (!face.empty()) entry->SetAttribute(L"skin", face.c_str(), true);
    }
    // The entry takes over the item's name and ID, so that a click on it can stand for a click on
    // the item; SetItemSkin also finds the entry by this name.
    entry->SetAttribute(L"name", item->GetName(), true);
    if (*item->GetTipText()) entry->SetAttribute(L"tiptext", item->GetTipText(), true);
    entry->SetID(item->GetID());
    if (panel->DM_InsertChild(entry) != DM::DM_ECODE_OK) {
      entry->Release();
      continue;
    }
    entry->GetEventMgrPtr()->SubscribeEvent(
        DM::DMEVT_CMD, DM::DMMemberFunctionSlot<FoldLayout>(&FoldLayout::OnItemClick, this));
  }
  panel->DM_UpdateLayout();
  panel->DM_Invalidate();
  return true;
}

// The window is destroyed before the reference is given back. Clearing the pointer lets a second
// call return at once and makes ShowMenu build a new menu if it is asked for one.
void FoldLayout::DestroyMenu() {
  if (!m_pMenu) return;
  if (m_pMenu->IsWindow()) m_pMenu->DestroyWindow();
  m_pMenu->Release();
  m_pMenu = nullptr;
}

void FoldLayout::ShowMenu() {
  if (!m_pMenu && !CreateMenu()) return;
  // Entry i belongs to item i. With five items and two folded, shown is 3: the entries 0 to 2 are
  // hidden, 3 and 4 appear.
  if (DM::DUIWindow* panel = MenuPanel()) {
    // The twins of the items that show stay hidden; the folded ones show.
    const int shown = GetItemCount() - m_nFoldedCount;
    for (int i = 0; i < panel->DM_GetChildCount(); ++i)
      panel->DM_GetChild(i)->DM_SetVisible(i >= shown, false);
    panel->DM_UpdateLayout();
    panel->DM_Invalidate();
  }

  const int width = m_nMenuWidth;
  // Two folded items at the default height of 30 give 2 * 30 + 8 = 68 pixels.
  const int height = m_nMenuItemHeight * m_nFoldedCount + kMenuPadding;
  POINT pt = {0, 0};
  GetCursorPos(&pt);
  int x = pt.x - kMenuOffset;
  int y = pt.y + kMenuOffset;
  RECT work = {0, 0, 0, 0};
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
    // Pushes the menu back into the work area. With a right edge of 1920, a width of 120 and the
    // cursor at 1900, x starts at 1880 and becomes 1800. The left and top checks come last, so a
    // menu larger than the area keeps its upper left corner in view.
    if (x + width > work.right) x = work.right - width;
    if (x < work.left) x = work.left;
    if (y + height > work.bottom) y = work.bottom - height;
    if (y < work.top) y = work.top;
  }
  m_pMenu->SetWindowPos(HWND_TOP, x, y, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  // The window was shown without activation; taking the focus activates it, and only an active
  // window can later be hidden by its deactivation.
  SetFocus(m_pMenu->GetSafeHwnd());
}

// Item and entry are looked up separately by name, ignoring case, and the first match of each is
// changed.
void FoldLayout::SetItemSkin(LPCWSTR itemName, LPCWSTR skinName, LPCWSTR menuSkinName) {
  if (!itemName) return;
  const int n = GetItemCount();
  for (int i = 0; i < n; ++i) {
    DM::DUIWindow* item = DM_GetChild(i);
    if (_wcsicmp(item->GetName(), itemName) != 0 || !item->IsClass(FoldLayoutButton::GetClassName()))
      continue;
    item->SetAttribute(L"skin", skinName, false);
    item->SetAttribute(L"menuskin", menuSkinName, false);
    item->DM_Invalidate();
    break;
  }
  // Before the first opening there is no entry to change; CreateMenu later reads the new menu face
  // from the item itself.
  DM::DUIWindow* panel = MenuPanel();
  if (!panel) return;
  for (int i = 0; i < panel->DM_GetChildCount(); ++i) {
    DM::DUIWindow* entry = panel->DM_GetChild(i);
    if (_wcsicmp(entry->GetName(), itemName) != 0) continue;
    // An entry is a plain button, so the item's menu face is its ordinary skin.
    entry->SetAttribute(L"skin", menuSkinName, false);
    entry->DM_Invalidate();
    break;
  }
}

BOOL FoldLayout::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  // The menu is a window of its own and is taken down before the base class handles the row's
  // destruction.
  if (uMsg == WM_DESTROY) DestroyMenu();
  return DM::DUIHLayout::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}
