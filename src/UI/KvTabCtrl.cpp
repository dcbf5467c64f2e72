/*
 * Shows one page at a time beside a band of clickable headers, built from the tab page nodes of a
 * layout. The page array is in header order, and the selection, hover, drag and drop indices point
 * into it, so code that inserts, removes or moves a page must also correct or reset them. Painting
 * and hit testing share one geometry path, from the band through the unclipped slot to the clipped
 * header. A press selects a header or arms a close or a drag, and the release carries it out.
 * Selecting and deleting fire events whose handlers may change the strip, so references are held
 * and indices checked again afterwards.
 */
#include "KvTabCtrl.h"

#include <wchar.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "DMApp.h"
#include "DMAttributeDispatch.h"
#include "DMDragWnd.h"
#include "DMLogDispatch.h"
#include "KvTabPage.h"

namespace DMAttr {
DMAttrValueInit(KvTabCtrlAttr, POINT_textpoint)
DMAttrValueInit(KvTabCtrlAttr, SKIN_mainbgskin)
DMAttrValueInit(KvTabCtrlAttr, SKIN_itembgskin)
DMAttrValueInit(KvTabCtrlAttr, SKIN_spaceskin)
DMAttrValueInit(KvTabCtrlAttr, INT_firstitemoffset)
DMAttrValueInit(KvTabCtrlAttr, INT_lastitemoffset)
DMAttrValueInit(KvTabCtrlAttr, INT_itemspace)
DMAttrValueInit(KvTabCtrlAttr, INT_cursel)
DMAttrValueInit(KvTabCtrlAttr, SIZE_itemsize)
DMAttrValueInit(KvTabCtrlAttr, bool_bSwap)
DMAttrValueInit(KvTabCtrlAttr, OPTION_tabalign)
}  // namespace DMAttr

namespace {

using DMAttr::KvTabCtrlAttr;

// Ignores case, and a null on either side is no match, so callers can pass attribute and node
// names unchecked.
bool Is(LPCWSTR a, LPCWSTR b) { return a && b && _wcsicmp(a, b) == 0; }

// A press must move the mouse further than this (in x or y) to drag.
constexpr int kDragThreshold = 10;

// Falls back to state 0 when the skin lacks the wanted one: with a two-state skin, a selected
// header (state 2) is drawn with state 0.
int SkinState(DM::IDMSkin* skin, int state) {
  return (skin && state >= 0 && state < skin->GetStates()) ? state : 0;
}

// Keeps a null string from reaching a %s in the log calls.
LPCWSTR Safe(LPCWSTR value) { return value ? value : L""; }

}  // namespace

// The selection starts at 0, not -1, so a layout without "cursel" opens on its first page;
// DV_CreateChildWnds corrects the value when there are no pages.
KvTabCtrl::KvTabCtrl()
    : m_nHoverIndex(-1),
      m_nCurSel(0),
      m_nItemSpace(0),
      m_nFirstItemOffset(0),
      m_nLastItemOffset(0),
      m_nAlign(AlignTop),
      m_szItem(0, 0),
      m_szItemConfig(0, 0),
      m_ptText(-1, -1),
      m_bTitleBandDrag(false),
      m_bSwap(true),
      m_bDragging(false),
      m_nDragSrcIndex(-1),
      m_nDropIndex(-1),
      m_ptPress(0, 0),
      m_nCloseHoverIndex(-1),
      m_bClosePressed(false),
      m_bLButtonDown(false),
      m_bCreated(false),
      m_ptGrab(0, 0) {}

KvTabCtrl::~KvTabCtrl() {
  // The drag image is run through static calls and is not a member, so it has to be ended here if
  // the strip goes in the middle of a drag.
  if (m_bDragging) DM::DMDragWnd::DragEnd();
  // Pages that outlive the strip (someone else holds them) must not reach
  // back into it.
  for (size_t i = 0; i < GetCount(); ++i) {
    if (GetObj(i)) GetObj(i)->SetParant(nullptr);
  }
  RemoveAll();
}

// ---- attributes ---------------------------------------------------------------

DM::DMCode KvTabCtrl::SetAttribute(LPCWSTR name, LPCWSTR value, bool bLoadXml) {
  // "cursel" and "itemsize" have their own handlers because their effect depends on whether the
  // layout is still loading. The other names share the path below.
  if (Is(name, KvTabCtrlAttr::INT_cursel)) {
    OnAttributeStart(name, value, bLoadXml);
    return OnAttributeFinished(name, value, bLoadXml, OnCurSel(value, bLoadXml));
  }
  if (Is(name, KvTabCtrlAttr::SIZE_itemsize)) {
    OnAttributeStart(name, value, bLoadXml);
    return OnAttributeFinished(name, value, bLoadXml, OnItemSize(value, bLoadXml));
  }

  // The name is sorted before OnAttributeStart is called, so a name that is not the strip's goes
  // to the base class without having been started here.
  const bool isSkin = Is(name, KvTabCtrlAttr::SKIN_mainbgskin) ||
                      Is(name, KvTabCtrlAttr::SKIN_itembgskin) || Is(name, KvTabCtrlAttr::SKIN_spaceskin);
  const bool isInt = Is(name, KvTabCtrlAttr::INT_firstitemoffset) ||
                     Is(name, KvTabCtrlAttr::INT_lastitemoffset) || Is(name, KvTabCtrlAttr::INT_itemspace);
  const bool isPoint = Is(name, KvTabCtrlAttr::POINT_textpoint);
  const bool isBool = Is(name, KvTabCtrlAttr::bool_bSwap);
  const bool isAlign = Is(name, KvTabCtrlAttr::OPTION_tabalign);
  if (!isSkin && !isInt && !isPoint && !isBool && !isAlign)
    return DM::DUIWindow::SetAttribute(name, value, bLoadXml);

  OnAttributeStart(name, value, bLoadXml);
  DM::DMCode code = DM::DM_ECODE_NOXMLLOADREFRESH;
  bool bad = false;
  if (isSkin) {
    // A reference to the member, so that one SetSkinAttr call serves the three skins.
    DM::DMSmartPtrT<DM::IDMSkin>& skin = Is(name, KvTabCtrlAttr::SKIN_mainbgskin) ? m_pMainBgSkin
                                         : Is(name, KvTabCtrlAttr::SKIN_itembgskin) ? m_pItemBgSkin
                                                                                     : m_pSpaceSkin;
    if (!SetSkinAttr(skin, value, name)) code = DM::DM_ECODE_FAIL;  // logged by the base
  } else if (isInt) {
    int v = 0;
    if (!DM::DMAttributeDispatch::ParseInt(value, v)) {
      bad = true;
    } else if (Is(name, KvTabCtrlAttr::INT_firstitemoffset)) {
      m_nFirstItemOffset = v;
    } else if (Is(name, KvTabCtrlAttr::INT_lastitemoffset)) {
      m_nLastItemOffset = v;
    } else {
      m_nItemSpace = v;
    }
  } else if (isPoint) {
    POINT pt = {0, 0};
    if (DM::DMAttributeDispatch::ParsePoint(value, pt))
      m_ptText = CPoint(pt);
    else
      bad = true;
  } else if (isBool) {
    bool b = true;
    if (DM::DMAttributeDispatch::ParseBool(value, b))
      m_bSwap = b;
    else
      bad = true;
  } else {
    // Another word leaves the alignment as it was.
    int index = 0;
    // The position of the word in this list is stored directly as the alignment, so the order must
    // agree with the values of the Align constants.
    if (DM::DMAttributeDispatch::ParseOption(value, L"top|left|bottom|right", index))
      m_nAlign = index;
    else
      bad = true;
    // The alignment decides both where the band lies and what area is left for the pages, so it
    // answers with a different code than the attributes that affect drawing alone.
    code = DM::DM_ECODE_NOXMLRELAYOUT;
  }
  if (bad) {
    DMLOG(3, L"[tabctrl] %s \"%s\" of \"%s\" does not parse", name, Safe(value), GetName());
    code = DM::DM_ECODE_FAIL;
  }
  return OnAttributeFinished(name, value, bLoadXml, code);
}

// Before the pages exist the number is just remembered, unchecked, and DV_CreateChildWnds brings
// it into range. Later it goes through SetCurSel, with its events and its right to refuse; a
// refusal still answers DM_ECODE_OK, as the value itself did parse.
DM::DMCode KvTabCtrl::OnCurSel(LPCWSTR value, bool bLoadXml) {
  int v = 0;
  if (!DM::DMAttributeDispatch::ParseInt(value, v)) {
    DMLOG(3, L"[tabctrl] cursel \"%s\" is not a number", Safe(value));
    return DM::DM_ECODE_FAIL;
  }
  if (bLoadXml || !m_bCreated)
    m_nCurSel = v;
  else if (v != m_nCurSel)
    SetCurSel(v);
  return DM::DM_ECODE_OK;
}

DM::DMCode KvTabCtrl::OnItemSize(LPCWSTR value, bool bLoadXml) {
  SIZE size = {0, 0};
  if (!DM::DMAttributeDispatch::ParseSize(value, size)) {
    DMLOG(3, L"[tabctrl] itemsize \"%s\" is not a size", Safe(value));
    return DM::DM_ECODE_FAIL;
  }
  // Two copies: m_szItem is the working size that Layout shortens, m_szItemConfig the requested
  // one. Without the second, headers once shortened could not grow back when the band gets longer.
  m_szItem = m_szItemConfig = CSize(size);
  if (!bLoadXml) {
    Layout();
    DV_UpdateChildLayout();
    DM_Invalidate();
  }
  return DM::DM_ECODE_OK;
}

// ---- creation and items -----------------------------------------------------

DM::DMCode KvTabCtrl::DV_CreateChildWnds(DM::DMXmlNode& XmlNode) {
  for (DM::DMXmlNode child = XmlNode.FirstChild(); child.IsValid(); child = child.NextSibling()) {
    if (InsertItem(child, -1, true) < 0)
      DMLOG(3, L"[tabctrl] \"%s\" skipped the child <%s>", GetName(), Safe(child.GetName()));
  }
  // From here on a "cursel" attribute set outside loading acts as a real selection. It is set
  // after the loop, when the pages are in place.
  m_bCreated = true;
  // With three pages, a "cursel" of 5 or -2 becomes 0; with no pages the selection is -1.
  const int count = GetItemCount();
  if (count == 0)
    m_nCurSel = -1;
  else if (m_nCurSel < 0 || m_nCurSel >= count)
    m_nCurSel = 0;
  // InsertItem hides each page it adds, so the selected one must be shown here. This is done
  // directly, not through SetCurSel, so the initial selection fires no events.
  if (KvTabPage* page = GetItem(m_nCurSel)) page->DM_SetVisible(true);
  Layout();
  return DM::DM_ECODE_OK;
}

// Answers the index the page got, or -1 when nothing was added. A negative index or one beyond the
// end appends. The new page stays hidden and is not selected, even in an empty strip.
int KvTabCtrl::InsertItem(DM::DMXmlNode& node, int index, bool bLoading) {
  if (!node.IsValid() || !Is(node.GetName(), KvTabPage::GetClassName())) return -1;
  void* obj = nullptr;
  if (g_pDMApp->CreateRegObj(&obj, node.GetName(), DM::DMREG_Window) != DM::DM_ECODE_OK || !obj) {
    DMLOG(4, L"[tabctrl] the class %s could not be created", Safe(node.GetName()));
    return -1;
  }
  DM::DUIWindow* wnd = static_cast<DM::DUIWindow*>(obj);
  // The class is created by its registered name, so the object's real type is checked before the
  // cast to KvTabPage.
  if (!wnd->IsClass(KvTabPage::GetClassName())) {
    DMLOG(4, L"[tabctrl] the class registered as %s is no tab page", Safe(node.GetName()));
    wnd->Release();
    return -1;
  }
  KvTabPage* page = static_cast<KvTabPage*>(wnd);
  const int count = GetItemCount();
  if (index < 0 || index > count) index = count;
  // The strip has not taken the page when this fails, so the object made above must be released
  // here.
  if (DM_InsertChild(page) != DM::DM_ECODE_OK) {
    page->Release();
    return -1;
  }
  InsertObj(index, page);
  page->SetParant(this);
  page->InitDMData(node);
  // Makes the page fill the area that DV_GetChildMeasureLayout leaves beside the band.
  page->SetAttribute(L"pos", L"0,0,-0,-0", bLoading);
  page->DM_SetVisible(false);
  if (!bLoading) {
    // Keeps the selection on the same page: with 1 selected, inserting at 0 makes it 2. While
    // loading there is no shift, because "cursel" then means a place in the finished strip.
    if (m_nCurSel >= index) ++m_nCurSel;
    Layout();
    DV_UpdateChildLayout();
    DM_Invalidate();
  }
  return index;
}

bool KvTabCtrl::DeleteItem(int index, int newSelection) {
  if (!IsValidIndex(index) || GetObj(static_cast<size_t>(index)) == nullptr) return false;
  // The event handlers below may drop the last outside reference to the strip or the page; these
  // two pointers keep both alive until the method returns.
  DM::DMSmartPtrT<DM::DUIWindow> keep(this);
  DM::DMSmartPtrT<KvTabPage> page(GetObj(static_cast<size_t>(index)));

  // First of two events: this one can veto the deletion and comes before anything has changed. The
  // second, further down, reports a page that has already left the array.
  KvTabCtrlDelingArgs deling(this, page);
  DV_FireEvent(deling);
  if (deling.m_bCancel) return false;
  // A handler may have changed the items meanwhile.
  index = FindObj(page);
  if (index < 0) return false;

  const bool wasSelected = index == m_nCurSel;
  // The drag holds indices into the array, which the removal is about to shift.
  if (m_bDragging) EndDrag();
  RemoveObj(index);
  if (wasSelected)
    m_nCurSel = -1;
  else if (m_nCurSel > index)
    --m_nCurSel;
  // Both hover indices may now name another header; the next mouse move finds them again.
  m_nHoverIndex = m_nCloseHoverIndex = -1;

  KvTabCtrlDelArgs del(this, page, false);
  DV_FireEvent(del);
  // The page left the array above, so should its destruction be reported to OnItemDestroyed, that
  // finds nothing and returns without a second clean-up.
  page->SetParant(nullptr);
  DM_DestroyChildWnd(page);

  // newSelection counts in the strip without the deleted page and matters just when that page was
  // selected. It is clamped: -1 becomes 0, and 5 with three pages left becomes 2. The test for -1
  // respects a selection already made by a handler of the event above.
  if (wasSelected && m_nCurSel == -1 && GetItemCount() > 0)
    SetCurSel(std::max(0, std::min(newSelection, GetItemCount() - 1)));
  DM_InvalidateRect(GetTitleRect());
  Layout();
  return true;
}

bool KvTabCtrl::DeleteItem(DM::DUIWindow* pPage, int newSelection) {
  const int index = GetItemIndex(pPage);
  return index >= 0 && DeleteItem(index, newSelection);
}

// Unlike DeleteItem this asks no one and cannot be cancelled: the DELING and selection events are
// not fired, and the DEL events carry true as their last argument.
void KvTabCtrl::DeleteAllItems() {
  DM::DMSmartPtrT<DM::DUIWindow> keep(this);
  if (m_bDragging) EndDrag();
  // The items leave the array first, so a DEL handler never meets a page
  // that is already destroyed.
  std::vector<DM::DMSmartPtrT<KvTabPage>> pages;
  // The vector holds references, so the pages outlive RemoveAll and are still intact when their
  // DEL event is fired.
  for (size_t i = 0; i < GetCount(); ++i) pages.emplace_back(GetObj(i));
  RemoveAll();
  m_nCurSel = -1;
  m_nHoverIndex = m_nCloseHoverIndex = m_nDragSrcIndex = -1;
  for (auto& page : pages) {
    if (!page) continue;
    KvTabCtrlDelArgs del(this, page, true);
    DV_FireEvent(del);
    page->SetParant(nullptr);
    DM_DestroyChildWnd(page);
  }
  DM_Invalidate();
}

// Repairs the array and the indices after a page was destroyed by someone else. It fires no events
// and selects no substitute: if the selected page went, the selection is -1 until someone calls
// SetCurSel.
void KvTabCtrl::OnItemDestroyed(KvTabPage* pPage) {
  const int index = FindObj(pPage);
  if (index < 0) return;
  DMLOG(3, L"[tabctrl] an item of \"%s\" was destroyed outside the strip", GetName());
  if (m_bDragging) EndDrag();
  RemoveObj(index);
  if (m_nCurSel == index)
    m_nCurSel = -1;
  else if (m_nCurSel > index)
    --m_nCurSel;
  m_nHoverIndex = m_nCloseHoverIndex = m_nDragSrcIndex = -1;
  Layout();
  DM_Invalidate();
}

// An index out of range, -1 included, gives null. Callers rely on this and pass hit-test results
// and the selection without checking them.
KvTabPage* KvTabCtrl::GetItem(int index) const {
  return IsValidIndex(index) ? GetObj(static_cast<size_t>(index)) : nullptr;
}

int KvTabCtrl::GetItemIndex(DM::DUIWindow* pPage) const {
  for (size_t i = 0; i < GetCount(); ++i) {
    // The null test keeps a null argument from matching an empty slot.
    if (static_cast<DM::DUIWindow*>(GetObj(i)) == pPage && pPage != nullptr) return static_cast<int>(i);
  }
  return -1;
}

// ---- selection ----------------------------------------------------------------

void KvTabCtrl::ShowPage(int index, bool bShow) {
  if (KvTabPage* page = GetItem(index)) page->DM_SetVisible(bShow);
}

// Answers true when the selection really moved: an invalid index, the current index and a
// cancelled change all give false. The order is ask, check again, switch the pages, then report,
// so a handler of the last event sees the finished state.
bool KvTabCtrl::SetCurSel(int index) {
  if (!IsValidIndex(index) || index == m_nCurSel) return false;
  DM::DMSmartPtrT<DM::DUIWindow> keep(this);
  const int old = m_nCurSel;
  // Held to compare by identity after the event: the same index could by then belong to a
  // different page.
  DM::DMSmartPtrT<KvTabPage> page(GetItem(index));

  KvTabCtrlSelChangingArgs changing(this, old, index);
  DV_FireEvent(changing);
  if (changing.m_bCancel) return false;
  // A handler may have changed the items or the selection meanwhile.
  if (GetItem(index) != page.get() || m_nCurSel != old) return false;

  m_nCurSel = index;
  ShowPage(index, true);
  // The old index may be -1, after a deletion for instance; ShowPage then does nothing.
  ShowPage(old, false);
  DM_Invalidate();

  KvTabCtrlSelChangedArgs changed(this, old, index);
  DV_FireEvent(changed);
  return true;
}

bool KvTabCtrl::SetCurSel(DM::DUIWindow* pPage) {
  const int index = GetItemIndex(pPage);
  return index >= 0 && SetCurSel(index);
}

bool KvTabCtrl::SetCurSel(const wchar_t* title) {
  if (title == nullptr) return false;
  // The first title that matches, ignoring case, decides. If that page is already selected the
  // answer is false, the same as for no match.
  for (int i = 0; i < GetItemCount(); ++i) {
    KvTabPage* page = GetItem(i);
    if (page && _wcsicmp(page->GetTitle().c_str(), title) == 0) return SetCurSel(i);
  }
  return false;
}

bool KvTabCtrl::SetItemTitle(int index, const wchar_t* title) {
  KvTabPage* page = GetItem(index);
  if (page == nullptr) return false;
  // A null title is stored as an empty one.
  page->SetTitle(title ? title : L"");
  DM_InvalidateRect(GetTitleRect());
  return true;
}

// ---- geometry -------------------------------------------------------------------

CRect KvTabCtrl::GetTitleRect() {
  // The band is as thick as an item: m_szItem.cy for top and bottom, m_szItem.cx for left and
  // right. Layout changes the other dimension, so shortening headers does not alter the band.
  CRect rc;
  DV_GetClientRect(&rc);
  switch (m_nAlign) {
    case AlignLeft:
      rc.right = rc.left + m_szItem.cx;
      break;
    case AlignBottom:
      rc.top = rc.bottom - m_szItem.cy;
      break;
    case AlignRight:
      rc.left = rc.right - m_szItem.cx;
      break;
    default:
      rc.bottom = rc.top + m_szItem.cy;
      break;
  }
  return rc;
}

DM::DMCode KvTabCtrl::DV_GetChildMeasureLayout(LPRECT lpRect) {
  if (lpRect == nullptr) return DM::DM_ECODE_FAIL;
  // The client area less the band, the counterpart of GetTitleRect; a change to one of the two
  // switches needs the same change in the other, or pages and headers overlap.
  CRect rc;
  DV_GetClientRect(&rc);
  switch (m_nAlign) {
    case AlignLeft:
      rc.left += m_szItem.cx;
      break;
    case AlignBottom:
      rc.bottom -= m_szItem.cy;
      break;
    case AlignRight:
      rc.right -= m_szItem.cx;
      break;
    default:
      rc.top += m_szItem.cy;
      break;
  }
  *lpRect = rc;
  return DM::DM_ECODE_OK;
}

// A -1 in the page's own size means the strip's value for that dimension: 120 by -1 with an
// m_szItem of 80 by 30 gives 120 by 30.
CSize KvTabCtrl::ItemSizeOf(int index) const {
  CSize size = m_szItem;
  if (KvTabPage* page = GetItem(index)) {
    const CSize own = page->GetItemSize();
    if (own.cx != -1) size.cx = own.cx;
    if (own.cy != -1) size.cy = own.cy;
  }
  return size;
}

CRect KvTabCtrl::SlotRect(int index, const CRect& band) const {
  // Earlier items can differ in length, so the offset is summed one by one. With a first offset of
  // 5, widths of 80 and a space of 2, slot 2 starts at 5 + 82 + 82 = 169.
  int offset = m_nFirstItemOffset;
  for (int i = 0; i < index; ++i) {
    const CSize size = ItemSizeOf(i);
    offset += (IsHorizontal() ? size.cx : size.cy) + m_nItemSpace;
  }
  const CSize size = ItemSizeOf(index);
  CRect rc;
  // Across the band, a header thinner than the band rests against the edge next to the pages,
  // whichever side the band is on.
  switch (m_nAlign) {
    case AlignLeft:
      rc.top = band.top + offset;
      rc.bottom = rc.top + size.cy;
      rc.right = band.right;
      rc.left = rc.right - size.cx;
      break;
    case AlignRight:
      rc.top = band.top + offset;
      rc.bottom = rc.top + size.cy;
      rc.left = band.left;
      rc.right = rc.left + size.cx;
      break;
    case AlignBottom:
      rc.left = band.left + offset;
      rc.right = rc.left + size.cx;
      rc.top = band.top;
      rc.bottom = rc.top + size.cy;
      break;
    default:
      rc.left = band.left + offset;
      rc.right = rc.left + size.cx;
      rc.bottom = band.bottom;
      rc.top = rc.bottom - size.cy;
      break;
  }
  return rc;
}

CRect KvTabCtrl::GetItemRect(int index) {
  CRect rc;
  // The slot is cut to the band: with a band ending at 300, a slot from 250 to 330 gives 250 to
  // 300. A header wholly outside gives an empty rectangle, so it can be neither hit nor drawn.
  if (!IsValidIndex(index)) return rc;
  const CRect band = GetTitleRect();
  rc.IntersectRect(SlotRect(index, band), band);
  return rc;
}

CRect KvTabCtrl::GetItemRect(DM::DUIWindow* pPage) { return GetItemRect(GetItemIndex(pPage)); }

void KvTabCtrl::InvalidateCloseButton(int index) {
  KvTabPage* page = GetItem(index);
  if (page == nullptr) return;
  const CRect btn = page->CalcBtnRect(GetItemRect(index));
  if (!btn.IsRectEmpty()) DM_InvalidateRect(btn);
}

// Answers the header under the point, or -1. With trackClose it also updates m_nCloseHoverIndex,
// which the mouse handlers read right after the call; pass false for a mere question that must
// leave the hover state alone.
int KvTabCtrl::HitTest(CPoint point, bool trackClose) {
  int found = -1;
  for (int i = 0; i < GetItemCount(); ++i) {
    if (GetItemRect(i).PtInRect(point)) {
      found = i;
      break;
    }
  }
  if (trackClose) {
    int closeIndex = -1;
    if (KvTabPage* page = GetItem(found)) {
      if (page->CalcBtnRect(GetItemRect(found)).PtInRect(point)) closeIndex = found;
    }
    // Both the button left and the button entered need repainting; InvalidateCloseButton ignores
    // -1.
    if (closeIndex != m_nCloseHoverIndex) {
      const int old = m_nCloseHoverIndex;
      m_nCloseHoverIndex = closeIndex;
      InvalidateCloseButton(old);
      InvalidateCloseButton(closeIndex);
    }
  }
  return found;
}

// Shares the band among the items without a length of their own and stores the result in m_szItem.
// It must run again after anything that changes the band length, the item count or the configured
// size.
void KvTabCtrl::Layout() {
  const int count = GetItemCount();
  const CRect band = GetTitleRect();
  if (count == 0 || band.IsRectEmpty()) return;

  const bool horizontal = IsHorizontal();
  int fixedLength = 0;
  int fixedCount = 0;
  for (int i = 0; i < count; ++i) {
    const CSize own = GetItem(i)->GetItemSize();
    // An item is fixed along the band when it has its own length there.
    const int length = horizontal ? own.cx : own.cy;
    if (length != -1) {
      fixedLength += length;
      ++fixedCount;
    }
  }
  const int bandLength = horizontal ? band.Width() : band.Height();
  const int configured = horizontal ? m_szItemConfig.cx : m_szItemConfig.cy;
  const int available =
      bandLength - m_nFirstItemOffset - m_nLastItemOffset - (count - 1) * m_nItemSpace - fixedLength;
  // With no configured length, no room left, or fixed lengths throughout there is nothing to share
  // out, and m_szItem keeps its last value. The last test also keeps the division below from
  // dividing by zero.
  if (configured == 0 || available <= 0 || fixedCount == count) return;
  // The configured length is the upper limit. With a band of 500, no offsets, a space of 2 and 150
  // configured, four items get (500 - 6) / 4 = 123 each, while two would get 249 and so stay at
  // 150.
  const int length = std::min(available / (count - fixedCount), configured);
  if (horizontal)
    m_szItem = CSize(length, m_szItemConfig.cy);
  else
    m_szItem = CSize(m_szItemConfig.cx, length);
  DM_Invalidate();
}

// ---- tool tip, keys, size ----------------------------------------------------------

DM::DMCode KvTabCtrl::DV_OnUpdateToolTip(CPoint pt, DM::DMToolTipInfo& tipInfo) {
  if (m_bDragging) return DM::DM_ECODE_FAIL;
  // Asking for a tip must not move the close-button hover, hence false.
  const int index = HitTest(pt, false);
  KvTabPage* page = GetItem(index);
  if (page == nullptr) return DM::DM_ECODE_FAIL;
  const std::wstring text = page->DV_GetWindowText();
  if (text.empty()) return DM::DM_ECODE_FAIL;
  tipInfo.hDUIWnd = GetDUIWnd();
  tipInfo.hHostWnd = GetContainerHWnd();
  tipInfo.rcTarget = GetItemRect(index);
  tipInfo.strTip = page->DV_GetTransText(text);
  tipInfo.iDelayTime = page->GetTipDelay();
  tipInfo.iSpanTime = page->GetTipSpan();
  return DM::DM_ECODE_OK;
}

UINT KvTabCtrl::DV_OnGetDlgCode() { return DM::DMDLGC_WANTARROWS; }

void KvTabCtrl::OnKeyDown(UINT, UINT, UINT) {}

void KvTabCtrl::OnSize(UINT nType, CSize size) {
  // The shared header length depends on the band length, so it is worked out again on a size
  // change.
  Layout();
  DM::DUIWindow::OnSize(nType, size);
}

void KvTabCtrl::OnDestroy() {
  // Done before the base class handles the destruction, so the DEL events are fired while the
  // strip still has its pages.
  DeleteAllItems();
  DM::DUIWindow::OnDestroy();
}

BOOL KvTabCtrl::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  DM_MSG_WM_PAINT(DM_OnPaint)
  MSG_WM_LBUTTONDOWN(OnLButtonDown)
  MSG_WM_LBUTTONUP(OnLButtonUp)
  MSG_WM_MOUSEMOVE(OnMouseMove)
  MSG_WM_MOUSELEAVE(OnMouseLeave)
  MSG_WM_DESTROY(OnDestroy)
  MSG_WM_KEYDOWN(OnKeyDown)
  MSG_WM_SIZE(OnSize)
  return DM::DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

// ---- mouse ------------------------------------------------------------------------

void KvTabCtrl::CallBaseMouse(UINT uMsg, UINT nFlags, CPoint pt) {
  // The base class is shown m_bTitleBandDrag in place of the strip's own drag-window flag, so that
  // pressing a header or a page does not move the window. The real flag is put back afterwards;
  // press and release see the same substitute because OnLButtonUp clears it after its call.
  const bool dragWnd = IsDragWnd();
  if (dragWnd) SetDragWnd(m_bTitleBandDrag);
  if (uMsg == WM_LBUTTONDOWN)
    DM::DUIWindow::OnLButtonDown(nFlags, pt);
  else
    DM::DUIWindow::OnLButtonUp(nFlags, pt);
  SetDragWnd(dragWnd);
}

void KvTabCtrl::OnLButtonDown(UINT nFlags, CPoint pt) {
  DM::DMSmartPtrT<DM::DUIWindow> keep(this);
  m_bLButtonDown = true;
  // Only the free part of the band may move the whole window.
  m_bTitleBandDrag = IsDragWnd() && GetTitleRect().PtInRect(pt) && HitTest(pt, false) == -1;
  CallBaseMouse(WM_LBUTTONDOWN, nFlags, pt);

  // This call refreshes m_nCloseHoverIndex, which the next line reads, so the two must stay in
  // this order. A press on a close button does not select its header.
  const int hit = HitTest(pt, true);
  m_bClosePressed = m_nCloseHoverIndex != -1;
  if (hit != -1 && hit != m_nCurSel && !m_bClosePressed) SetCurSel(hit);
  if (m_bSwap) {
    m_ptPress = pt;
    // A press on a close button never turns into a drag, even once the
    // mouse has left the button.
    m_nDragSrcIndex = m_bClosePressed ? -1 : hit;
    const CRect rc = GetItemRect(m_nDragSrcIndex);
    // The grab point is relative to the header's corner, so the drag image keeps its position
    // under the cursor.
    m_ptGrab = CPoint(pt.x - rc.left, pt.y - rc.top);
  }
}

void KvTabCtrl::OnMouseMove(UINT nFlags, CPoint pt) {
  // Read from the message flags, so a button released outside the strip is noticed on the next
  // move.
  m_bLButtonDown = (nFlags & MK_LBUTTON) != 0;
  // Header 0 is pinned: it does not start a drag here, and OnLButtonUp refuses a drop at 0. While
  // this branch runs, the hover indices are not updated.
  if (m_bDragging ||
      (m_nCloseHoverIndex == -1 && m_bSwap && m_bLButtonDown && m_nDragSrcIndex != -1 &&
       m_nDragSrcIndex != 0)) {
    HandleDragMove(pt);
    return;
  }
  const int old = m_nHoverIndex;
  m_nHoverIndex = HitTest(pt, true);
  if (old != m_nHoverIndex) DM_InvalidateRect(GetTitleRect());
}

void KvTabCtrl::HandleDragMove(CPoint pt) {
  if (!m_bDragging) {
    // Pressed at x = 100, a move to 110 is still a click, and 111 starts the drag.
    if (std::abs(pt.x - m_ptPress.x) <= kDragThreshold && std::abs(pt.y - m_ptPress.y) <= kDragThreshold)
      return;
    if (!IsValidIndex(m_nDragSrcIndex)) return;
    m_bDragging = true;
    m_nDropIndex = m_nDragSrcIndex;
    CreateDragCanvas(static_cast<UINT>(m_nDragSrcIndex), GetItemRect(m_nDragSrcIndex));
    // If no canvas could be made the drag goes on without an image, and the drop index is still
    // tracked.
    if (m_pDragCanvas) DM::DMDragWnd::DragBegin(m_pDragCanvas, m_ptGrab, 0, 0xFF, 3);
    DM_InvalidateRect(GetTitleRect());
  }

  // The image moves along the band only, between the first header and the
  // strip's end less the last item offset.
  const CRect first = GetItemRect(0);
  const CSize image = m_pDragCanvas ? m_pDragCanvas->GetSize() : CSize(0, 0);
  CRect client;
  DV_GetClientRect(&client);
  // x is the cursor position, but the limits apply to the image's left edge, x - m_ptGrab.x. With
  // a grab offset of 20 and the first header ending at 100, a cursor at 90 is moved to 121, which
  // puts the image at 101. The lower limit comes last and so wins when the two conflict.
  int x = pt.x;
  const int maxLeft = client.right - m_nLastItemOffset - image.cx;
  if (x - m_ptGrab.x > maxLeft) x = maxLeft + m_ptGrab.x;
  if (x - m_ptGrab.x < first.right + 1) x = first.right + 1 + m_ptGrab.x;

  // Uses the y of the press, so the drop place is still found when the mouse strays above or below
  // the band.
  const CPoint probe(x, m_ptPress.y);
  int drop = -1;
  const int count = GetItemCount();
  for (int i = 0; i < count; ++i) {
    if (GetItemRect(i).PtInRect(probe)) {
      drop = i;
      break;
    }
  }
  // Beyond the last header counts as the last place. A probe in the space between two headers
  // stays -1, meaning no drop.
  if (drop == -1 && count > 0 && x >= SlotRect(count - 1, GetTitleRect()).right) drop = count - 1;
  if (drop != m_nDropIndex) {
    m_nDropIndex = drop;
    // Without a canvas this just invalidates; the new order appears with the next paint.
    DrawDraggingState(static_cast<DWORD>(drop), nullptr);
  }

  POINT screen = {x, m_ptPress.y};
  if (GetContainer()) GetContainer()->OnClientToScreen(&screen);
  DM::DMDragWnd::DragMove(screen);
}

// Resets the indices as well, so a caller that still needs source and drop must copy them first,
// as OnLButtonUp does. Clearing the source also keeps further moves of the same press from
// starting another drag.
void KvTabCtrl::EndDrag() {
  DM::DMDragWnd::DragEnd();
  m_pDragCanvas = nullptr;
  m_bDragging = false;
  m_nDragSrcIndex = -1;
  m_nDropIndex = -1;
}

void KvTabCtrl::OnLButtonUp(UINT nFlags, CPoint pt) {
  DM::DMSmartPtrT<DM::DUIWindow> keep(this);
  m_bLButtonDown = false;
  CallBaseMouse(WM_LBUTTONUP, nFlags, pt);
  m_bTitleBandDrag = false;

  if (m_bDragging) {
    const int src = m_nDragSrcIndex;
    const int drop = m_nDropIndex;
    EndDrag();
    if (src > 0 && drop > 0 && src != drop && IsValidIndex(src) && IsValidIndex(drop)) {
      // The selection stays with the page it was on (the dragged one after
      // a normal press), now at its new index; no selection events.
      KvTabPage* selected = GetItem(m_nCurSel);
      KvTabPage* page = GetObj(static_cast<size_t>(src));
      // The drop index counts in the array without the dragged page, as in DrawDraggingState, so
      // the result equals the preview. For A B C D, moving 1 to 3 gives A C D B, and moving 3 to 1
      // gives A D B C.
      m_objs.erase(m_objs.begin() + src);
      m_objs.insert(m_objs.begin() + drop, page);
      Layout();
      m_nCurSel = selected ? FindObj(selected) : -1;
    }
    DM_Invalidate();
  } else {
    const int hit = HitTest(pt, true);
    // A release off the close button closes nothing. Closing the selected page prefers its left
    // neighbour: 2 asks for 1, and 0 asks for -1, which DeleteItem clamps to 0.
    if (hit != -1 && m_nCloseHoverIndex == hit && m_bClosePressed)
      DeleteItem(hit, hit == m_nCurSel ? m_nCurSel - 1 : m_nCurSel);
  }
  m_bClosePressed = false;
  m_nDragSrcIndex = -1;
}

void KvTabCtrl::OnMouseLeave() {
  if (!m_bDragging) {
    const int old = m_nHoverIndex;
    // A point outside the headers clears the header hover and the close hover in the same call.
    m_nHoverIndex = HitTest(CPoint(-1, -1), true);
    if (old != m_nHoverIndex) DM_InvalidateRect(GetTitleRect());
    // Leaving disarms a press that has not become a drag, so coming back with the button still
    // held starts none. A running drag keeps its source, since the cursor may well leave the
    // strip.
    m_nDragSrcIndex = -1;
  }
  if (m_nCloseHoverIndex != -1) {
    const int old = m_nCloseHoverIndex;
    m_nCloseHoverIndex = -1;
    InvalidateCloseButton(old);
  }
  DM::DUIWindow::OnMouseLeave();
}

// ---- drawing ---------------------------------------------------------------------

void KvTabCtrl::DM_OnPaint(DM::IDMCanvas* pCanvas) {
  if (pCanvas == nullptr) return;
  CRect clip;
  pCanvas->GetClipBox(&clip);
  if (clip.IsRectEmpty()) return;
  // The strip's own background ("skin", "clrbg") under the band.
  DM_SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(pCanvas));

  const int saved = pCanvas->SaveCanvas();
  const CRect band = GetTitleRect();
  // Keeps the band's skin and the headers from painting over the pages.
  pCanvas->PushClip(band);
  if (m_pMainBgSkin) pCanvas->DrawSkin(m_pMainBgSkin, band, 0, 0xFF);
  if (m_bDragging) {
    DrawDraggingState(static_cast<DWORD>(m_nDropIndex), pCanvas);
  } else {
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
      const CRect rc = GetItemRect(i);
      // Selected (2) goes before hovered (1), so hovering over the selected header does not change
      // its look.
      const DWORD state = i == m_nCurSel ? 2 : (i == m_nHoverIndex ? 1 : 0);
      if (!(rc & clip).IsRectEmpty()) DrawItem(pCanvas, rc, i, state);
      // A separator is drawn where neither neighbour is selected or hovered: with 2 selected,
      // those after headers 1 and 2 are left out.
      const bool busy = i == m_nCurSel || i == m_nHoverIndex || i + 1 == m_nCurSel || i + 1 == m_nHoverIndex;
      if (i + 1 < count && !busy) DrawSeparator(pCanvas, rc, 0);
    }
  }
  pCanvas->PopClip();
  pCanvas->RestoreCanvas(saved);
}

void KvTabCtrl::DrawSeparator(DM::IDMCanvas* pCanvas, const CRect& rcItem, int dy) {
  // The separator fills the gap after the item, so without a positive item space there is nowhere
  // to draw it. dy lowers its top edge.
  if (m_nItemSpace <= 0 || !m_pSpaceSkin || rcItem.IsRectEmpty()) return;
  CRect rc(rcItem.right, rcItem.top + dy, rcItem.right + m_nItemSpace, rcItem.bottom);
  pCanvas->DrawSkin(m_pSpaceSkin, rc, 0, 0xFF);
}

void KvTabCtrl::DrawItem(DM::IDMCanvas* pCanvas, const CRect& rcItem, int index, DWORD dwState) {
  KvTabPage* page = GetItem(index);
  if (pCanvas == nullptr || rcItem.IsRectEmpty() || page == nullptr) return;
  // The skin goes first, as the page draws its own content on top of it.
  if (m_pItemBgSkin)
    pCanvas->DrawSkin(m_pItemBgSkin, rcItem, SkinState(m_pItemBgSkin, static_cast<int>(dwState)), 0xFF);
  page->DrawItem(pCanvas, rcItem, index, dwState);
}

void KvTabCtrl::DrawDraggingState(DWORD dwDropIndex, DM::IDMCanvas* pCanvas) {
  const int count = GetItemCount();
  if (!IsValidIndex(m_nDragSrcIndex) || count == 0) return;
  if (pCanvas == nullptr) {
    // Outside a paint, the headers that can move (from the first header's
    // right edge on) are repainted; the paint draws this state.
    CRect rc = GetTitleRect();
    if (IsHorizontal()) {
      rc.left = GetItemRect(0).right;
      rc.right = std::max<LONG>(rc.left, SlotRect(count - 1, GetTitleRect()).right);
    }
    DM_InvalidateRect(rc);
    return;
  }
  // The order the drop would give: the dragged item taken out and put
  // back at the drop index (where it was when there is no drop).
  std::vector<int> order;
  for (int i = 0; i < count; ++i) {
    if (i != m_nDragSrcIndex) order.push_back(i);
  }
  // A drop index of -1 arrives as a large DWORD and turns back into -1 here, which the next line
  // replaces with the source index.
  int drop = static_cast<int>(dwDropIndex);
  if (drop < 0 || drop >= count) drop = m_nDragSrcIndex;
  // With four items, source 1 and drop 3, the order becomes 0, 2, 3, 1.
  order.insert(order.begin() + drop, m_nDragSrcIndex);

  for (int slot = 0; slot < count; ++slot) {
    const CRect rc = GetItemRect(slot);
    const int item = order[static_cast<size_t>(slot)];
    // The dragged item's slot is left empty, because its image floats in the drag window; the
    // separators beside the gap are left out too.
    if (item != m_nDragSrcIndex) DrawItem(pCanvas, rc, item, item == m_nHoverIndex ? 1 : 0);
    if (slot + 1 < count && item != m_nDragSrcIndex && order[static_cast<size_t>(slot) + 1] != m_nDragSrcIndex)
      DrawSeparator(pCanvas, rc, 1);
  }
}

bool KvTabCtrl::CreateDragCanvas(UINT index, CRect rcItem) {
  if (!IsValidIndex(static_cast<int>(index)) || rcItem.IsRectEmpty()) return false;
  m_pDragCanvas = nullptr;
  DM::DMSmartPtrT<DM::IDMCanvas> canvas = DM::DMRender::CreateCanvas(rcItem.Width(), rcItem.Height());
  if (!canvas) return false;
  SetDrawEnvironment(canvas);
  const CPoint org = canvas->GetViewportOrg();
  // DrawItem works in the strip's coordinates, so the origin is shifted to bring the header's
  // corner to the canvas's 0,0: a header at x = 169 is moved by -169.
  canvas->OffsetViewportOrg(-rcItem.left, -rcItem.top);
  // State 2 gives the image the look of a selected header.
  DrawItem(canvas, rcItem, static_cast<int>(index), 2);
  canvas->SetViewportOrg(org);
  // Stored once the drawing is finished, so m_pDragCanvas is either null or a complete image.
  m_pDragCanvas = canvas;
  return true;
}
