/*
 * Stores the attributes of one tab item and draws its header on the canvas the strip supplies. An
 * attribute change made after loading invalidates the strip's title band. DrawItem gets the close
 * button's place from CalcBtnRect and fits the title to its left. Selection, close hover and
 * button state are read from the strip through m_pTabCtrl, which is dropped when the window is
 * destroyed.
 */
#include "KvTabPage.h"

#include <wchar.h>

#include "DMApp.h"
#include "DMAttributeDispatch.h"
#include "DMLogDispatch.h"
#include "DMRectHelper.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvTabCtrl.h"
#include "KvTabInfo.h"
#include "KvTabMgr.h"
#include "KvXmlKeys.h"

namespace DMAttr {
DMAttrValueInit(KvTabPageAttr, STRING_title)
DMAttrValueInit(KvTabPageAttr, SKIN_itemskin)
DMAttrValueInit(KvTabPageAttr, SKIN_iconskin)
DMAttrValueInit(KvTabPageAttr, SKIN_closeskin)
DMAttrValueInit(KvTabPageAttr, SKIN_closeskinpushed)
DMAttrValueInit(KvTabPageAttr, SIZE_itemsize)
DMAttrValueInit(KvTabPageAttr, INT_iconoffset)
DMAttrValueInit(KvTabPageAttr, INT_textoffset)
}  // namespace DMAttr

namespace {

using DMAttr::KvTabPageAttr;

// Ignores case; a null on either side never matches, not even another null.
bool Is(LPCWSTR a, LPCWSTR b) { return a && b && _wcsicmp(a, b) == 0; }

// Headers up to this width keep the close button centred and hide the icon
// of the selected item; narrower ones show the close button only when
// selected.
constexpr int kNarrowHeader = 80;
// A wide header keeps its close button this far from its right edge.
constexpr int kCloseRightGap = 20;

// A state the skin has, else its first.
int SkinState(DM::IDMSkin* skin, int state) {
  // With a two-state skin, state 2 falls back to state 0, so an index the skin lacks is not passed
  // on to it.
  return (skin && state >= 0 && state < skin->GetStates()) ? state : 0;
}

// A missing skin or a failed query gives 0 x 0, and a size left half written by the failure is
// discarded.
CSize SkinSize(DM::IDMSkin* skin, int state) {
  SIZE size = {0, 0};
  if (skin && !skin->GetStateSize(size, SkinState(skin, state))) size = SIZE{0, 0};
  return CSize(size);
}

}  // namespace

// Until SetParant supplies a strip, repaint requests and DrawItem do nothing and CalcBtnRect
// returns an empty rectangle.
KvTabPage::KvTabPage() : m_szItem(-1, -1), m_pTabCtrl(nullptr), m_nIconOffset(20), m_nTextOffset(0) {}

KvTabPage::~KvTabPage() = default;

// Picks a member handler for the title, skin and size attributes and runs it between
// OnAttributeStart and OnAttributeFinished. The two integer offsets share one branch with the same
// bracketing, and other names go to the base class.
DM::DMCode KvTabPage::SetAttribute(LPCWSTR name, LPCWSTR value, bool bLoadXml) {
  DM::DMCode (KvTabPage::*handler)(LPCWSTR, bool) = nullptr;
  if (Is(name, KvTabPageAttr::STRING_title))
    handler = &KvTabPage::OnItemTitle;
  else if (Is(name, KvTabPageAttr::SKIN_itemskin))
    handler = &KvTabPage::OnItemSkin;
  else if (Is(name, KvTabPageAttr::SKIN_iconskin))
    handler = &KvTabPage::OnItemIconSkin;
  else if (Is(name, KvTabPageAttr::SKIN_closeskin))
    handler = &KvTabPage::OnItemCloseSkin;
  else if (Is(name, KvTabPageAttr::SKIN_closeskinpushed))
    handler = &KvTabPage::OnItemCloseSkinPushed;
  else if (Is(name, KvTabPageAttr::SIZE_itemsize))
    handler = &KvTabPage::OnItemSize;

  if (handler != nullptr) {
    OnAttributeStart(name, value, bLoadXml);
    return OnAttributeFinished(name, value, bLoadXml, (this->*handler)(value, bLoadXml));
  }
  if (Is(name, KvTabPageAttr::INT_iconoffset) || Is(name, KvTabPageAttr::INT_textoffset)) {
    OnAttributeStart(name, value, bLoadXml);
    int v = 0;
    DM::DMCode code = DM::DM_ECODE_NOXMLLOADREFRESH;
    // The value is parsed into a local, so a bad number leaves the old offset in place and skips
    // the repaint.
    if (!DM::DMAttributeDispatch::ParseInt(value, v)) {
      DMLOG(3, L"[tabpage] %s \"%s\" is not a number", name, value ? value : L"");
      code = DM::DM_ECODE_FAIL;
    } else if (Is(name, KvTabPageAttr::INT_iconoffset)) {
      m_nIconOffset = v;
    } else {
      m_nTextOffset = v;
    }
    if (code != DM::DM_ECODE_FAIL) RepaintStrip(bLoadXml);
    return OnAttributeFinished(name, value, bLoadXml, code);
  }
  return DM::DUIWindow::SetAttribute(name, value, bLoadXml);
}

// Does nothing while XML is loading or when no strip is set. Only the title band is invalidated,
// because these attributes do not affect the content area.
void KvTabPage::RepaintStrip(bool bLoadXml) {
  if (!bLoadXml && m_pTabCtrl) m_pTabCtrl->DM_InvalidateRect(m_pTabCtrl->GetTitleRect());
}

// A null value clears the title. Unlike SetTitle, which changes m_strTitle alone, this also
// replaces the window text.
DM::DMCode KvTabPage::OnItemTitle(LPCWSTR value, bool bLoadXml) {
  m_strTitle = value ? value : L"";
  // The window text is what the strip's tool tip shows.
  m_strText = m_strTitle;
  RepaintStrip(bLoadXml);
  return DM::DM_ECODE_OK;
}

DM::DMCode KvTabPage::OnItemSkin(LPCWSTR value, bool bLoadXml) {
  // A rejected skin returns before the repaint; the three skin handlers below follow the same
  // pattern.
  if (!SetSkinAttr(m_pItemSkin, value, KvTabPageAttr::SKIN_itemskin)) return DM::DM_ECODE_FAIL;
  RepaintStrip(bLoadXml);
  return DM::DM_ECODE_OK;
}

DM::DMCode KvTabPage::OnItemIconSkin(LPCWSTR value, bool bLoadXml) {
  if (!SetSkinAttr(m_pIconSkin, value, KvTabPageAttr::SKIN_iconskin)) return DM::DM_ECODE_FAIL;
  RepaintStrip(bLoadXml);
  return DM::DM_ECODE_OK;
}

DM::DMCode KvTabPage::OnItemCloseSkin(LPCWSTR value, bool bLoadXml) {
  if (!SetSkinAttr(m_pCloseSkin, value, KvTabPageAttr::SKIN_closeskin)) return DM::DM_ECODE_FAIL;
  RepaintStrip(bLoadXml);
  return DM::DM_ECODE_OK;
}

DM::DMCode KvTabPage::OnItemCloseSkinPushed(LPCWSTR value, bool bLoadXml) {
  if (!SetSkinAttr(m_pCloseSkinPushed, value, KvTabPageAttr::SKIN_closeskinpushed))
    return DM::DM_ECODE_FAIL;
  RepaintStrip(bLoadXml);
  return DM::DM_ECODE_OK;
}

DM::DMCode KvTabPage::OnItemSize(LPCWSTR value, bool bLoadXml) {
  SIZE size = {0, 0};
  // Parsing into a local keeps the previous m_szItem when the text is malformed.
  if (!DM::DMAttributeDispatch::ParseSize(value, size)) {
    DMLOG(3, L"[tabpage] itemsize \"%s\" is not a size", value ? value : L"");
    return DM::DM_ECODE_FAIL;
  }
  m_szItem = CSize(size);
  RepaintStrip(bLoadXml);
  return DM::DM_ECODE_OK;
}

BOOL KvTabPage::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg == WM_PAINT) {
    // The title belongs to the header the strip draws; the content area
    // shows only the page's background.
    DM_SendMessage(WM_ERASEBKGND, wParam);
    lResult = 0;
    return TRUE;
  }
  // The member is cleared before the strip is told, so a repeated WM_DESTROY cannot report the
  // page twice; the local copy carries the call. The base class still receives the message
  // afterwards.
  if (uMsg == WM_DESTROY && m_pTabCtrl) {
    KvTabCtrl* strip = m_pTabCtrl;
    m_pTabCtrl = nullptr;
    strip->OnItemDestroyed(this);
  }
  return DM::DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

DM::DMSmartPtrT<KvTabInfo> KvTabPage::GetTabInfo() {
  DM::DMSmartPtrT<KvTabInfo> info;
  const std::wstring tag = GetData(XML_TAGS);
  // Without a tag there is nothing to look up. The result also stays empty while the main window
  // object, its implementation or its tab manager does not exist.
  if (tag.empty()) return info;
  KvMain* hall = KvMain::getSingletonPtr();
  KvMainImpl* impl = hall ? hall->GetImpl() : nullptr;
  if (impl == nullptr || !impl->m_pTabMgr) return info;
  impl->m_pTabMgr->FindTabInfo(info, tag, ITabMgr::kFindSubTabs | ITabMgr::kFindMainTabs);
  return info;
}

CRect KvTabPage::CalcBtnRect(CRect rcItem) {
  CRect btn;
  if (m_pTabCtrl == nullptr || !m_pCloseSkin.isValid() || rcItem.IsRectEmpty()) return btn;
  // The page does not know its own index, so it compares itself with the strip's selected item.
  // With no valid selection GetItem returns null, and narrow headers then show no button.
  if (rcItem.Width() < kNarrowHeader && m_pTabCtrl->GetItem(m_pTabCtrl->GetCurSel()) != this)
    return btn;
  btn = DM::MeetRect(rcItem, SkinSize(m_pCloseSkin, 0));
  // A header from 0 to 200 with a 16 pixel button centred at 92 to 108 leaves a gap of 92, so the
  // button moves to 164 to 180. At a width of exactly 80 it stays centred, and a button already
  // within 20 pixels of the edge is not moved.
  if (rcItem.right - btn.right > kCloseRightGap && rcItem.Width() > kNarrowHeader) {
    const int width = btn.Width();
    btn.right = rcItem.right - kCloseRightGap;
    btn.left = btn.right - width;
  }
  return btn;
}

void KvTabPage::DrawItem(DM::IDMCanvas* pCanvas, const CRect& rcItem, int index, DWORD dwState) {
  if (pCanvas == nullptr || m_pTabCtrl == nullptr || rcItem.IsRectEmpty()) return;
  const int state = static_cast<int>(dwState);
  // Taken from the strip's selection, not from dwState. This flag decides icon hiding and the
  // choice of close skin, while dwState picks the item skin's state and the text colours.
  const bool selected = m_pTabCtrl->GetCurSel() == index;

  if (m_pItemSkin.isValid()) {
    CRect rc = DM::MeetRect(rcItem, SkinSize(m_pItemSkin, state));
    pCanvas->DrawSkin(m_pItemSkin, rc, SkinState(m_pItemSkin, state), 0xFF);
  }

  // The selected header loses its icon at 80 pixels or less, which leaves the narrow space to the
  // title and close button.
  if (m_pIconSkin.isValid() && !(rcItem.Width() <= kNarrowHeader && selected)) {
    CSize size = SkinSize(m_pIconSkin, 0);
    // The icon is centred vertically: 16 pixels high in a 30 pixel header, it starts 7 below the
    // top.
    CRect rc(rcItem.left + m_nIconOffset, rcItem.top + (rcItem.Height() - size.cy) / 2, 0, 0);
    rc.right = rc.left + size.cx;
    rc.bottom = rc.top + size.cy;
    pCanvas->DrawSkin(m_pIconSkin, rc, 0, 0xFF);
  }

  // Computed before the text is drawn, because the title must end where the button begins.
  const CRect btn = CalcBtnRect(rcItem);
  const std::wstring text = DV_GetTransText(m_strTitle);
  if (!text.empty()) {
    // The style's colours follow the window state, so the header's state
    // stands in for it while the text is drawn.
    const DWORD oldState = m_dwState;
    DWORD itemState = 0;
    if (state == 2)
      itemState = DM::DUIWNDSTATE_PushDown;
    else if (state == 1)
      itemState = DM::DUIWNDSTATE_Hover;
    // Only the hover and pushed bits are replaced; the window's other state bits stay as they are.
    m_dwState = (oldState & ~static_cast<DWORD>(DM::DUIWNDSTATE_Hover | DM::DUIWNDSTATE_PushDown)) | itemState;
    const CPoint pt = m_pTabCtrl->GetTextPoint();
    CRect rc = rcItem;
    if (!btn.IsRectEmpty()) rc.right = btn.left;
    UINT format = m_Style.uTextFormat;
    // A coordinate of -1 means that axis is not set. With both set, a header at 100, a text offset
    // of 5 and an x of 10 start the text at 115, and the style's alignment is ignored.
    if (pt.x != -1 && pt.y != -1) {
      rc.left = rcItem.left + m_nTextOffset + pt.x;
      rc.top = rcItem.top + pt.y;
      format = DT_LEFT | DT_TOP | DT_SINGLELINE;
    } else if (pt.y != -1) {
      rc.top += pt.y;
      // Only y is given, so the vertical alignment flags are dropped and the text hangs from that
      // y, keeping its horizontal alignment.
      format &= (DT_LEFT | DT_CENTER | DT_RIGHT | DT_SINGLELINE);
    } else if (pt.x != -1) {
      rc.left += m_nTextOffset + pt.x;
      // The reverse case: the horizontal flags go, so the text starts at x and keeps its vertical
      // alignment.
      format &= (DT_TOP | DT_VCENTER | DT_BOTTOM | DT_SINGLELINE);
    }
    format |= DT_END_ELLIPSIS;
    // Has to come after m_dwState is changed, since the colours follow that state.
    SetDrawEnvironment(pCanvas);
    // In a small header the offsets and the close button can use up the whole rectangle.
    if (!rc.IsRectEmpty())
      DV_DrawText(pCanvas, text.c_str(), static_cast<int>(text.size()), rc, format);
    // The borrowed state must be put back on every path, so do not return early between the change
    // and this line.
    m_dwState = oldState;
  }

  if (!btn.IsRectEmpty()) {
    int btnState = 0;
    // The button under the pointer uses state 2 while the left button is down and 1 otherwise; a
    // skin without that state shows its first.
    if (m_pTabCtrl->GetCloseHoverIndex() == index) btnState = m_pTabCtrl->IsLButtonDown() ? 2 : 1;
    // Without its own skin the selected header's button is the plain one.
    DM::IDMSkin* skin = (selected && m_pCloseSkinPushed.isValid()) ? m_pCloseSkinPushed.get()
                                                                    : m_pCloseSkin.get();
    pCanvas->DrawSkin(skin, btn, SkinState(skin, btnState), 0xFF);
  }
}
