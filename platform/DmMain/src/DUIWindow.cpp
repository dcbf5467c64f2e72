/*
 * Implements the base control of the window tree: its attributes, layout, painting, state,
 * messages and events. InitDMData feeds XML attributes through SetAttribute, then creates the
 * children and initialises them in the same way. Layout runs from parent to child: LayoutSelf
 * turns "pos" into a rectangle, SetWindowRectInternal stores it and passes the change on to the
 * children. Rectangles share the container's coordinates, and one made wholly of POS_INIT means
 * "not laid out yet". Painting, sizing, showing and destruction go through DM_SendMessage, while
 * repaint, focus, capture and timers are asked of m_pContainer. A parent holds one reference to
 * each child.
 */
#include "DUIWindow.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "DMApp.h"
#include "DMBuiltinReg.h"
#include "DMLogDispatch.h"
#include "DMStringUtil.h"
#include "DUIFlowLayout.h"
#include "KvHandle.h"

namespace DM {

DM_BUILTIN_REG(DUIWindow)

namespace {

// Handles to live controls. Controls are made and used on the UI thread,
// but events and tests may ask from elsewhere, so the map has a lock.
struct HandleMap {
  std::mutex lock;
  std::map<DUIWND, DUIWindow*> map;
  // Counts up from 1, as 0 stands for "no control" in FromDUIWnd and HitTestPoint. It is not wound
  // back when a control dies, so a stale handle does not find the next control made.
  DUIWND next = 1;
};

// Built on first use, so controls made during static initialisation also find it ready.
HandleMap& Handles() {
  static HandleMap* handles = new HandleMap();  // outlives every control
  return *handles;
}

// The depth of "style" applications, against styles that name themselves.
thread_local int t_styleDepth = 0;

// Takes words split by "|", "," or spaces and changes just the axis they name. With a format of
// left and vcenter, "right" gives right and still vcenter; "center|bottom" replaces both. The
// result is built in h and v and written at the end, so an unknown word or a value without words
// leaves format untouched.
bool ParseTextAlign(LPCWSTR value, UINT& format) {
  if (str::IsEmpty(value)) return false;
  std::wstring text = str::Lower(value);
  UINT h = format & (DT_LEFT | DT_CENTER | DT_RIGHT);
  UINT v = format & (DT_TOP | DT_VCENTER | DT_BOTTOM);
  size_t pos = 0;
  bool any = false;
  while (pos < text.size()) {
    size_t end = text.find_first_of(L"|, ", pos);
    if (end == std::wstring::npos) end = text.size();
    std::wstring word = text.substr(pos, end - pos);
    pos = end + 1;
    if (word.empty()) continue;
    if (word == L"left") {
      h = DT_LEFT;
    } else if (word == L"center") {
      h = DT_CENTER;
    } else if (word == L"right") {
      h = DT_RIGHT;
    } else if (word == L"top") {
      v = DT_TOP;
    } else if (word == L"vcenter" || word == L"middle") {
      v = DT_VCENTER;
    } else if (word == L"bottom") {
      v = DT_BOTTOM;
    } else {
      return false;
    }
    any = true;
  }
  if (!any) return false;
  // DT_LEFT and DT_TOP are zero bits, so the old alignment must be cleared first; or-ing DT_LEFT
  // onto DT_RIGHT would still mean right.
  format = (format & ~(DT_LEFT | DT_CENTER | DT_RIGHT | DT_TOP | DT_VCENTER | DT_BOTTOM)) | h | v;
  return true;
}

// Matches without regard to case and returns null for an unknown name, which SetStyleAttribute
// uses to refuse a bad "cursor" value.
LPCWSTR CursorId(const std::wstring& name) {
  static const struct {
    const wchar_t* name;
    LPCWSTR id;
  } kCursors[] = {
      {L"arrow", IDC_ARROW},   {L"hand", IDC_HAND},       {L"ibeam", IDC_IBEAM},
      {L"wait", IDC_WAIT},     {L"cross", IDC_CROSS},     {L"sizewe", IDC_SIZEWE},
      {L"sizens", IDC_SIZENS}, {L"sizeall", IDC_SIZEALL}, {L"sizenwse", IDC_SIZENWSE},
      {L"sizenesw", IDC_SIZENESW}, {L"no", IDC_NO},       {L"help", IDC_HELP},
  };
  for (const auto& c : kCursors) {
    if (_wcsicmp(c.name, name.c_str()) == 0) return c.id;
  }
  return nullptr;
}

// Packs three meanings into one int: 0 or more is a fixed size, -1 ("auto") follows the content,
// and -2 ("*" or "full") fills the space there is. Negative numbers in the text are refused
// because they would collide with these two codes.
bool ParseExtent(LPCWSTR value, int& out) {
  if (str::IsEmpty(value)) return false;
  if (_wcsicmp(value, L"auto") == 0) {
    out = -1;
    return true;
  }
  if (wcscmp(value, L"*") == 0 || _wcsicmp(value, L"full") == 0) {
    out = -2;
    return true;
  }
  int v = 0;
  if (!DMAttributeDispatch::ParseInt(value, v) || v < 0) return false;
  out = v;
  return true;
}

// The text's extent with font: one line, or wrapped at maxWidth (> 0).
CSize MeasureTextExtent(HFONT font, const std::wstring& text, UINT format, int maxWidth) {
  // A zero size is the answer both for empty text and when no memory DC can be made, so callers
  // need no separate failure path.
  CSize size;
  if (text.empty()) return size;
  KVBASE::KvMemDC dc(CreateCompatibleDC(nullptr));
  if (!dc.IsValid()) return size;
  // Declared after dc, hence destroyed before it, while the DC still exists.
  KVBASE::KvSelectObject selected(
      dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  // Without a wrap width the rectangle is made huge, so that the width does not limit the line.
  // Alignment and ellipsis bits are dropped next because only the extent is wanted, not where the
  // text would sit or how it would be cut.
  CRect rc(0, 0, maxWidth > 0 ? maxWidth : 0x3FFFFFFF, 0);
  UINT f = (format & ~(DT_VCENTER | DT_BOTTOM | DT_CENTER | DT_RIGHT | DT_END_ELLIPSIS |
                       DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) |
           DT_CALCRECT | DT_NOPREFIX;
  if (!(format & DT_SINGLELINE) && maxWidth > 0) f |= DT_WORDBREAK;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc, f);
  return rc.Size();
}

// Layout, painting, hit testing and invalidation test this first, since a control that was not
// laid out has no place on screen. All four edges must hold POS_INIT.
bool IsUnset(const RECT& rc) {
  return rc.left == POS_INIT && rc.top == POS_INIT && rc.right == POS_INIT &&
         rc.bottom == POS_INIT;
}

}  // namespace

// ---- style ------------------------------------------------------------------

DUIWindowStyle::DUIWindowStyle()
    : nBorder(-1),
      hFont(nullptr),
      uTextFormat(DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX),
      byAlpha(0xFF) {
  // The four slots follow GetSkinState: 0 normal, 1 hover, 2 pushed, 3 disabled. The "set" flags
  // tell a colour that was given from one that merely has a default value.
  for (int i = 0; i < 4; ++i) {
    crText[i] = DMColor::FromRGBA(0, 0, 0, 0xFF);
    bTextSet[i] = false;
    crBg[i] = DMColor();
    bBgSet[i] = false;
    crNc[i] = DMColor();
    bNcSet[i] = false;
  }
  // Slot 0 counts as set from the start, so GetTextColor has a colour to fall back on: opaque
  // black until "clrtext" changes it.
  bTextSet[0] = true;
}

// ---- life -------------------------------------------------------------------

DUIWindow::DUIWindow()
    : m_pParent(nullptr),
      m_pOwner(nullptr),
      m_pContainer(nullptr),
      m_iID(0),
      m_iTipDelay(500),
      m_iTipSpan(5000),
      m_rcWindow(POS_INIT, POS_INIT, POS_INIT, POS_INIT),
      m_dwState(DUIWNDSTATE_Normal),
      m_bVisible(true),
      m_bTabStop(false),
      m_bTabStopSet(false),
      m_bDragWnd(false),
      m_bMousePass(false),
      m_bFloat(false),
      m_nPosCount(0),
      m_nWidth(-1),
      m_nHeight(-1),
      m_bMsgHandled(FALSE),
      m_bDestroying(false),
      m_bLayouting(false) {
  // The handle is made last, when the fields above hold their first values, because another thread
  // can find the control through FromDUIWnd as soon as it is in the map.
  HandleMap& h = Handles();
  std::lock_guard<std::mutex> guard(h.lock);
  m_hDUIWnd = h.next++;
  h.map[m_hDUIWnd] = this;
}

DUIWindow::~DUIWindow() {
  {
    // The handle goes first and the lock is let go before the children are destroyed: their
    // handlers may call FromDUIWnd, which takes the same non-recursive mutex.
    HandleMap& h = Handles();
    std::lock_guard<std::mutex> guard(h.lock);
    h.map.erase(m_hDUIWnd);
  }
  // Children still attached (a tree released without DM_DestroyWindow) are
  // destroyed with it, so their WM_DESTROY handlers still run.
  std::vector<DUIWindow*> children;
  // Swapping the list out leaves m_Children empty, so a handler that runs below does not walk a
  // list that is being taken apart.
  children.swap(m_Children);
  for (DUIWindow* child : children) {
    // Cut before DestroySubtree, so a child's WM_DESTROY handler cannot climb into a parent that
    // is already being destroyed.
    child->m_pParent = nullptr;
    child->DestroySubtree();
    child->Release();
  }
}

// The lock covers the lookup alone, and the pointer comes back without an added reference. Null
// means 0 or a handle whose control is gone.
DUIWindow* DUIWindow::FromDUIWnd(DUIWND hWnd) {
  if (hWnd == 0) return nullptr;
  HandleMap& h = Handles();
  std::lock_guard<std::mutex> guard(h.lock);
  auto it = h.map.find(hWnd);
  return it == h.map.end() ? nullptr : it->second;
}

// ---- attributes -------------------------------------------------------------

DMCode DUIWindow::InitDMData(DMXmlNode& XmlNode) {
  // Order matters: style, own attributes, children, OnFinished, and layout last. While this
  // control's rectangle is unset the children skip their own layout, so a subtree is laid out in
  // one pass from here once it is complete.
  if (!XmlNode.IsValid()) return DM_ECODE_FAIL;
  // A style first, so the element's own attributes win over it.
  LPCWSTR style = XmlNode.Attribute(L"style");
  if (style) SetAttribute(L"style", style, true);
  for (DMXmlAttribute attr = XmlNode.FirstAttribute(); attr.IsValid();
       attr = attr.NextAttribute()) {
    if (_wcsicmp(attr.GetName(), L"style") == 0) continue;
    SetAttribute(attr.GetName(), attr.GetValue(), true);
  }
  DV_CreateChildWnds(XmlNode);
  DMCode code = OnFinished(XmlNode);
  // A root, or a control whose parent has no rectangle yet, is left for the layout pass that
  // reaches it later.
  if (m_pParent && !IsUnset(m_pParent->m_rcWindow)) DM_UpdateLayout();
  return code;
}

// A class name is looked up among the windows first and among the layouts second. An element that
// cannot be made is logged and skipped along with its sub-elements, and its siblings still load,
// so the method returns DM_ECODE_OK even then.
DMCode DUIWindow::DV_CreateChildWnds(DMXmlNode& XmlNode) {
  if (!XmlNode.IsValid()) return DM_ECODE_FAIL;
  for (DMXmlNode node = XmlNode.FirstChild(); node.IsValid(); node = node.NextSibling()) {
    LPCWSTR cls = node.GetName();
    void* obj = nullptr;
    if (g_pDMApp->CreateRegObj(&obj, cls, DMREG_Window) != DM_ECODE_OK || !obj) {
      obj = nullptr;
      if (g_pDMApp->CreateRegObj(&obj, cls, DMREG_Layout) != DM_ECODE_OK) obj = nullptr;
    }
    if (!obj) {
      DMLOG(3, L"[duiwindow] control class \"%s\" (under \"%s\") is not registered; skipped",
            cls, m_strName.c_str());
      continue;
    }
    // Registered window classes have DUIWindow as their first base.
    DMBase* base = static_cast<DMBase*>(obj);
    if (!base->IsClass(DUIWindow::GetClassName())) {
      DMLOG(3, L"[duiwindow] class \"%s\" is not a control; skipped", cls);
      base->Release();
      continue;
    }
    DUIWindow* child = static_cast<DUIWindow*>(base);
    // On success the creation reference passes to this parent; on failure it is released here.
    // Insertion comes before InitDMData so that the child already has its parent and container
    // while its attributes are applied.
    if (DM_InsertChild(child) != DM_ECODE_OK) {
      child->Release();
      continue;
    }
    child->InitDMData(node);
  }
  return DM_ECODE_OK;
}

// Carries out what an attribute's code asks for: repaint this control, repaint the parent, or lay
// out again. During XML loading the request is dropped, since InitDMData lays out once at the end.
// These three codes become DM_ECODE_OK for the caller; others pass through unchanged.
DMCode DUIWindow::OnAttributeFinished(LPCWSTR, LPCWSTR, bool bLoadXml, DMCode iErrCode) {
  if (iErrCode == DM_ECODE_NOXMLLOADREFRESH || iErrCode == DM_ECODE_NOXMLLOADPARENTREFRESH ||
      iErrCode == DM_ECODE_NOXMLRELAYOUT) {
    if (!bLoadXml) {
      if (iErrCode == DM_ECODE_NOXMLLOADREFRESH) {
        DM_Invalidate();
      } else if (iErrCode == DM_ECODE_NOXMLLOADPARENTREFRESH) {
        if (m_pParent) {
          m_pParent->DM_Invalidate();
        } else {
          DM_Invalidate();
        }
      } else {
        DM_UpdateLayout();
      }
    }
    return DM_ECODE_OK;
  }
  return iErrCode;
}

// An empty value takes the skin away; an unknown name keeps the present skin and reports false.
bool DUIWindow::SetSkinAttr(DMSmartPtrT<IDMSkin>& skin, LPCWSTR value, LPCWSTR attrName) {
  if (str::IsEmpty(value)) {
    skin = nullptr;
    return true;
  }
  DMSmartPtrT<IDMSkin> found = g_pDMApp->GetSkin(value);
  if (!found) {
    DMLOG(3, L"[duiwindow] %s \"%s\" of \"%s\" is not in the skin pool", attrName, value,
          m_strName.c_str());
    return false;
  }
  skin = found;
  return true;
}

// Must follow each change of strFont. A null hFont means "use the default", which the drawing and
// measuring code looks up with DMRender::GetFont(nullptr). Nothing here deletes the font.
void DUIWindow::UpdateFont() {
  m_Style.hFont = m_Style.strFont.empty() ? nullptr : DMRender::GetFont(m_Style.strFont.c_str());
}

// Returns DM_ECODE_NOTIMPL for a name it does not know, which SetAttribute takes as the sign to
// try DefAttributeProc, and DM_ECODE_FAIL for a known name with a bad value. Values are parsed
// into locals first, so a bad one does not disturb the style.
DMCode DUIWindow::SetStyleAttribute(LPCWSTR name, LPCWSTR value, bool loading) {
  (void)loading;
  static const wchar_t* const kText[4] = {L"clrtext", L"clrtexthover", L"clrtextpush",
                                          L"clrtextdisable"};
  static const wchar_t* const kBg[4] = {L"clrbg", L"clrbghover", L"clrbgpush", L"clrbgdisable"};
  static const wchar_t* const kNc[4] = {L"clrnc", L"clrnchover", L"clrncpush", L"clrncdisable"};
  for (int i = 0; i < 4; ++i) {
    if (_wcsicmp(name, kNc[i]) == 0) {
      DMColor c;
      // Empty text takes the colour back, and painting falls back to the normal slot for that
      // state.
      if (str::IsEmpty(value)) {
        m_Style.bNcSet[i] = false;
        return DM_ECODE_NOXMLLOADREFRESH;
      }
      if (!DMAttributeDispatch::ParseColor(value, c)) return DM_ECODE_FAIL;
      m_Style.crNc[i] = c;
      m_Style.bNcSet[i] = true;
      return DM_ECODE_NOXMLLOADREFRESH;
    }
    if (_wcsicmp(name, kText[i]) == 0) {
      DMColor c;
      if (!DMAttributeDispatch::ParseColor(value, c)) return DM_ECODE_FAIL;
      m_Style.crText[i] = c;
      m_Style.bTextSet[i] = true;
      return DM_ECODE_NOXMLLOADREFRESH;
    }
    if (_wcsicmp(name, kBg[i]) == 0) {
      DMColor c;
      if (str::IsEmpty(value)) {
        m_Style.bBgSet[i] = false;
        return DM_ECODE_NOXMLLOADREFRESH;
      }
      if (!DMAttributeDispatch::ParseColor(value, c)) return DM_ECODE_FAIL;
      m_Style.crBg[i] = c;
      m_Style.bBgSet[i] = true;
      return DM_ECODE_NOXMLLOADREFRESH;
    }
  }
  if (_wcsicmp(name, L"clrborder") == 0) {
    DMColor c;
    if (!DMAttributeDispatch::ParseColor(value, c)) return DM_ECODE_FAIL;
    m_Style.crBorder = c;
    // A width of -1 means none was given, so a colour alone brings a 1 pixel border. A width set
    // earlier, even 0, is kept.
    if (m_Style.nBorder < 0) m_Style.nBorder = 1;
    return DM_ECODE_NOXMLLOADREFRESH;
  }
  if (_wcsicmp(name, L"border") == 0) {
    int v = 0;
    if (!DMAttributeDispatch::ParseInt(value, v) || v < 0) return DM_ECODE_FAIL;
    m_Style.nBorder = v;
    return DM_ECODE_NOXMLLOADREFRESH;
  }
  if (_wcsicmp(name, L"font") == 0) {
    // The probe serves just to test the text before it replaces the old font.
    LOGFONTW probe = {};
    if (!str::IsEmpty(value) && !DMRender::ParseFont(value, probe)) return DM_ECODE_FAIL;
    m_Style.strFont = value ? value : L"";
    UpdateFont();
    return DM_ECODE_NOXMLRELAYOUT;
  }
  if (_wcsicmp(name, L"textalign") == 0 || _wcsicmp(name, L"align") == 0) {
    return ParseTextAlign(value, m_Style.uTextFormat) ? DM_ECODE_NOXMLLOADREFRESH : DM_ECODE_FAIL;
  }
  // Unlike "textalign", this also switches on DT_SINGLELINE for the centre and bottom cases. "top"
  // leaves that bit as it finds it.
  if (_wcsicmp(name, L"valign") == 0) {
    // DrawText centres or bottom-aligns only single lines.
    std::wstring v = str::Lower(value ? value : L"");
    UINT bits = 0;
    if (v == L"top") {
      bits = DT_TOP;
    } else if (v == L"center" || v == L"vcenter" || v == L"middle") {
      bits = DT_VCENTER | DT_SINGLELINE;
    } else if (v == L"bottom") {
      bits = DT_BOTTOM | DT_SINGLELINE;
    } else {
      return DM_ECODE_FAIL;
    }
    m_Style.uTextFormat = (m_Style.uTextFormat & ~static_cast<UINT>(DT_TOP | DT_VCENTER | DT_BOTTOM)) | bits;
    return DM_ECODE_NOXMLLOADREFRESH;
  }
  if (_wcsicmp(name, L"bdot") == 0) {
    bool b = false;
    if (!DMAttributeDispatch::ParseBool(value, b)) return DM_ECODE_FAIL;
    if (b) {
      m_Style.uTextFormat |= DT_END_ELLIPSIS;
    } else {
      m_Style.uTextFormat &= ~static_cast<UINT>(DT_END_ELLIPSIS);
    }
    return DM_ECODE_NOXMLLOADREFRESH;
  }
  if (_wcsicmp(name, L"alpha") == 0) {
    int v = 0;
    if (!DMAttributeDispatch::ParseInt(value, v) || v < 0 || v > 255) return DM_ECODE_FAIL;
    m_Style.byAlpha = static_cast<BYTE>(v);
    return DM_ECODE_NOXMLLOADREFRESH;
  }
  if (_wcsicmp(name, L"textmargin") == 0) {
    RECT rc;
    if (!DMAttributeDispatch::ParseRect(value, rc)) return DM_ECODE_FAIL;
    m_Style.rcTextMargin = rc;
    return DM_ECODE_NOXMLLOADREFRESH;
  }
  if (_wcsicmp(name, L"ncmargin") == 0) {
    RECT rc;
    if (!DMAttributeDispatch::ParseRect(value, rc)) return DM_ECODE_FAIL;
    m_Style.rcNcMargin = rc;
    return DM_ECODE_NOXMLRELAYOUT;
  }
  if (_wcsicmp(name, L"cursor") == 0) {
    std::wstring v = value ? value : L"";
    if (!v.empty() && !CursorId(v)) return DM_ECODE_FAIL;
    m_Style.strCursor = v;
    return DM_ECODE_OK;
  }
  return DM_ECODE_NOTIMPL;
}

// Each branch stores the value and picks a code, and OnAttributeFinished turns that code into a
// repaint or layout. There are two failure paths: "known" false hands the attribute to
// DefAttributeProc, and "bad" logs it and returns DM_ECODE_FAIL. Names are compared in lower case.
DMCode DUIWindow::SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) {
  if (str::IsEmpty(pszAttribute)) return DM_ECODE_FAIL;
  OnAttributeStart(pszAttribute, pszValue, bLoadXml);
  LPCWSTR value = pszValue ? pszValue : L"";
  const std::wstring name = str::Lower(pszAttribute);
  DMCode code = DM_ECODE_FAIL;
  bool known = true;
  bool bad = false;

  if (name == L"id") {
    int v = 0;
    if (DMAttributeDispatch::ParseInt(value, v)) {
      m_iID = v;
      code = DM_ECODE_OK;
    } else {
      bad = true;
    }
  } else if (name == L"name") {
    m_strName = value;
    code = DM_ECODE_OK;
  } else if (name == L"pos") {
    if (ParsePosInto(value)) {
      // A new "pos" ends a placement made by DM_FloatLayout; otherwise LayoutSelf would go on
      // using the floating rectangle.
      m_bFloat = false;
      code = DM_ECODE_NOXMLRELAYOUT;
    } else {
      bad = true;
    }
  } else if (name == L"width" || name == L"height") {
    int v = 0;
    if (ParseExtent(value, v)) {
      (name == L"width" ? m_nWidth : m_nHeight) = v;
      code = DM_ECODE_NOXMLRELAYOUT;
    } else {
      bad = true;
    }
  } else if (name == L"margin") {
    RECT rc;
    if (DMAttributeDispatch::ParseRect(value, rc)) {
      m_rcMargin = rc;
      code = DM_ECODE_NOXMLRELAYOUT;
    } else {
      bad = true;
    }
  } else if (name == L"text") {
    // Layouts write a line break as the two characters "\n".
    DV_SetWindowText(value);
    code = DM_ECODE_OK;
  } else if (name == L"tiptext") {
    m_strTipText = value;
    code = DM_ECODE_OK;
  } else if (name == L"tipdelay" || name == L"tipspan") {
    int v = 0;
    if (DMAttributeDispatch::ParseInt(value, v) && v >= 0) {
      (name == L"tipdelay" ? m_iTipDelay : m_iTipSpan) = v;
      code = DM_ECODE_OK;
    } else {
      bad = true;
    }
  } else if (name == L"skin") {
    // A failure is not marked as bad, because SetSkinAttr has already logged it.
    code = SetSkinAttr(m_pSkin, value, L"skin") ? DM_ECODE_NOXMLLOADREFRESH : DM_ECODE_FAIL;
  } else if (name == L"ncskin") {
    code = SetSkinAttr(m_pNcSkin, value, L"ncskin") ? DM_ECODE_NOXMLLOADREFRESH : DM_ECODE_FAIL;
  } else if (name == L"visible" || name == L"show" || name == L"bvisible") {
    bool b = true;
    if (DMAttributeDispatch::ParseBool(value, b)) {
      // While loading, the flag is set directly, with no message or repaint. Later changes go
      // through DM_SetVisible, which tells the control, its children and the container.
      if (bLoadXml) {
        m_bVisible = b;
      } else {
        DM_SetVisible(b, true);
      }
      code = DM_ECODE_OK;
    } else {
      bad = true;
    }
  } else if (name == L"disable" || name == L"enable" || name == L"bdisable") {
    bool b = false;
    if (DMAttributeDispatch::ParseBool(value, b)) {
      // "enable" is the one name here with the opposite sense, so enable="0" and disable="1" have
      // the same effect.
      bool disable = (name == L"enable") ? !b : b;
      if (bLoadXml) {
        if (disable) {
          m_dwState |= DUIWNDSTATE_Disable;
        } else {
          m_dwState &= ~static_cast<DWORD>(DUIWNDSTATE_Disable);
        }
      } else {
        DM_EnableWindow(!disable, true);
      }
      code = DM_ECODE_OK;
    } else {
      bad = true;
    }
  } else if (name == L"btranslucent") {
    // Only a host window's root is drawn layered (DMHWnd takes it there);
    // row templates write it on plain controls too, where it means nothing.
    bool b = false;
    if (DMAttributeDispatch::ParseBool(value, b)) {
      code = DM_ECODE_OK;
    } else {
      bad = true;
    }
  } else if (name == L"tabstop" || name == L"bdragwnd" || name == L"bmousepass") {
    bool b = false;
    if (DMAttributeDispatch::ParseBool(value, b)) {
      if (name == L"tabstop") {
        m_bTabStop = b;
        m_bTabStopSet = true;
      } else if (name == L"bdragwnd") {
        m_bDragWnd = b;
      } else {
        m_bMousePass = b;
      }
      code = DM_ECODE_OK;
    } else {
      bad = true;
    }
  } else if (name == L"data") {
    // "key:value;key:value"
    std::wstring text = value;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find(L';', pos);
      if (end == std::wstring::npos) end = text.size();
      std::wstring item = text.substr(pos, end - pos);
      pos = end + 1;
      // The item is split at its first colon, so "path:a:b" stores the key "path" with the value
      // "a:b". An empty item, such as after a closing ";", is passed over, while one with no key
      // or no colon makes the attribute fail.
      size_t colon = item.find(L':');
      if (colon == std::wstring::npos || colon == 0) {
        if (!item.empty()) bad = true;
        continue;
      }
      m_Data[item.substr(0, colon)] = item.substr(colon + 1);
    }
    code = bad ? DM_ECODE_FAIL : DM_ECODE_OK;
  } else if (name == L"style") {
    // Bounds styles that name themselves directly or in a ring. Depths 0 to 4 are let through, so
    // five nested applications run and the sixth is refused with a log line.
    if (t_styleDepth > 4) {
      DMLOG(3, L"[duiwindow] style \"%s\" nests too deep", value);
      code = DM_ECODE_FAIL;
    } else {
      DMXmlNode node = g_pDMApp->GetStyle(value);
      if (!node.IsValid()) {
        DMLOG(3, L"[duiwindow] style \"%s\" of \"%s\" is not defined", value, m_strName.c_str());
        code = DM_ECODE_FAIL;
      } else {
        ++t_styleDepth;
        for (DMXmlAttribute attr = node.FirstAttribute(); attr.IsValid();
             attr = attr.NextAttribute()) {
          // A style can be shared by many controls, so it must not give them one common id.
          if (_wcsicmp(attr.GetName(), L"id") == 0) continue;
          SetAttribute(attr.GetName(), attr.GetValue(), bLoadXml);
        }
        --t_styleDepth;
        code = DM_ECODE_NOXMLRELAYOUT;
      }
    }
  } else {
    code = SetStyleAttribute(pszAttribute, value, bLoadXml);
    if (code == DM_ECODE_NOTIMPL) {
      known = false;
    } else if (code == DM_ECODE_FAIL) {
      bad = true;
    }
  }

  if (!known) {
    code = DefAttributeProc(pszAttribute, value, bLoadXml);
  } else if (bad) {
    DMLOG(3, L"[duiwindow] attribute %s=\"%s\" of \"%s\" does not parse; it is left as it was",
          pszAttribute, value, m_strName.c_str());
    code = DM_ECODE_FAIL;
  }
  return OnAttributeFinished(pszAttribute, value, bLoadXml, code);
}

// ---- "pos" ------------------------------------------------------------------

namespace {

// Accepts a whole decimal number and nothing after it: "12" passes, "12.5" and "12px" fail at the
// first foreign character. The limit of one million either way also catches the clamped value
// wcstol returns on overflow, and leaves room for LONG arithmetic on coordinates.
bool ParseNumber(const std::wstring& text, double& out) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  long v = wcstol(text.c_str(), &end, 10);
  if (!end || *end != 0) return false;
  if (v > 1000000 || v < -1000000) return false;
  out = static_cast<double>(v);
  return true;
}

}  // namespace

// Reads two values (left, top) or four (left, top, right, bottom), separated by commas. The first
// character, or a closing "%", picks the kind. On failure count stays 0 though some items may
// already be written, so callers must pass an array they can discard.
bool DUIWindow::ParsePosItems(LPCWSTR value, PosItem* items, int& count) {
  count = 0;
  if (str::IsEmpty(value)) return false;
  std::wstring text = value;
  std::vector<std::wstring> parts;
  size_t pos = 0;
  for (;;) {
    size_t end = text.find(L',', pos);
    if (end == std::wstring::npos) {
      parts.push_back(str::Trim(text.substr(pos)));
      break;
    }
    parts.push_back(str::Trim(text.substr(pos, end - pos)));
    pos = end + 1;
  }
  if (parts.size() != 2 && parts.size() != 4) return false;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::wstring p = parts[i];
    PosItem item;
    if (p.empty()) return false;
    if (p[0] == L'@') {
      if (i < 2) return false;  // a size needs a start
      item.kind = PosItem::Size;
      if (!ParseNumber(p.substr(1), item.value) || item.value < 0) return false;
    } else if (p[0] == L'|') {
      item.kind = PosItem::Center;
      // The part after "|" may carry its own sign: "|-50" is 50 before the centre and "|50" is 50
      // after it.
      if (!ParseNumber(p.substr(1), item.value)) return false;
    } else if (p.back() == L'%') {
      // Tested before the minus sign, so "-10%" is a negative percentage and not a distance from
      // the far edge.
      item.kind = PosItem::Percent;
      if (!ParseNumber(p.substr(0, p.size() - 1), item.value)) return false;
    } else if (p[0] == L'-') {
      item.kind = PosItem::FromEnd;
      // The sign is cut off before parsing, which lets "-0" mean the far edge itself. A second
      // minus, as in "--5", is refused.
      if (!ParseNumber(p.substr(1), item.value) || item.value < 0) return false;
    } else {
      item.kind = PosItem::Abs;
      if (!ParseNumber(p, item.value)) return false;
    }
    items[i] = item;
  }
  count = static_cast<int>(parts.size());
  return true;
}

bool DUIWindow::ParsePos(LPCWSTR value) {
  PosItem items[4];
  int count = 0;
  return ParsePosItems(value, items, count);
}

// Parses into a local array first, so a value that does not parse leaves the control's present
// position alone.
bool DUIWindow::ParsePosInto(LPCWSTR value) {
  PosItem items[4];
  int count = 0;
  if (!ParsePosItems(value, items, count)) return false;
  for (int i = 0; i < 4; ++i) m_Pos[i] = items[i];
  m_nPosCount = count;
  return true;
}

// Resolves the stored items against the parent's area. In an area of 0,0,200,100, "10,10,-10,-10"
// gives 10,10,190,90, and "|-50,|-20,@100,@40" gives 50,30,150,70. Returns false when no valid
// "pos" was set, and LayoutSelf then takes the whole area.
bool DUIWindow::CalcPosRect(const CRect& rcParent, CRect& rcOut) {
  if (m_nPosCount != 2 && m_nPosCount != 4) return false;
  auto eval = [](const PosItem& item, LONG a0, LONG a1, LONG start) -> LONG {
    double v = 0;
    switch (item.kind) {
      case PosItem::Abs:
        v = a0 + item.value;
        break;
      case PosItem::FromEnd:
        v = a1 - item.value;
        break;
      case PosItem::Percent:
        v = a0 + (a1 - a0) * item.value / 100.0;
        break;
      case PosItem::Center:
        v = (a0 + a1) / 2 + item.value;
        break;
      case PosItem::Size:
        v = start + item.value;
        break;
    }
    // Rounds to the nearest pixel with halves going up: 50% of a width of 25 is 12.5 and becomes
    // 13. floor keeps that rule the same for negative coordinates, where a plain cast would cut
    // towards zero.
    return static_cast<LONG>(std::floor(v + 0.5));
  };
  LONG l = eval(m_Pos[0], rcParent.left, rcParent.right, 0);
  LONG t = eval(m_Pos[1], rcParent.top, rcParent.bottom, 0);
  LONG r = 0;
  LONG b = 0;
  if (m_nPosCount == 4) {
    // The start edge is passed in because a Size item is measured from it and not from the parent.
    r = eval(m_Pos[2], rcParent.left, rcParent.right, l);
    b = eval(m_Pos[3], rcParent.top, rcParent.bottom, t);
  } else {
    CRect bound(rcParent);
    CSize desired;
    // With two values the size comes from "width" and "height". The content is measured only if
    // one of them is not fixed, because measuring text needs a DC.
    if (m_nWidth < 0 || m_nHeight < 0) desired = DV_GetDesiredSize(&bound);
    LONG w = m_nWidth >= 0 ? m_nWidth : desired.cx;
    LONG h = m_nHeight >= 0 ? m_nHeight : desired.cy;
    // -2 runs to the far edge of the parent: with l at 10 and a right edge of 200, w is 190 and r
    // lands on 200.
    if (m_nWidth == -2) w = rcParent.right - l;
    if (m_nHeight == -2) h = rcParent.bottom - t;
    r = l + w;
    b = t + h;
  }
  rcOut.SetRect(l, t, r, b);
  return true;
}

// The single place that changes m_rcWindow. The old and the new area are both invalidated, so the
// spot that was left is painted over too.
void DUIWindow::SetWindowRectInternal(const CRect& rc) {
  CRect old = m_rcWindow;
  bool wasSet = !IsUnset(old);
  if (wasSet && old == rc) {
    // The rectangle is the same, but the children are still laid out, as their area can change
    // without it, for example through "ncmargin".
    DV_UpdateChildLayout();
    return;
  }
  if (wasSet) DM_InvalidateRect(&old);
  m_rcWindow = rc;
  DM_InvalidateRect(&m_rcWindow);
  // A new size is announced with WM_SIZE, and OnSize lays out the children; a handler that
  // replaces OnSize has to do that itself. A pure move sends no message, but the children still
  // need the pass because their rectangles do not move with the parent's.
  if (!wasSet || old.Width() != rc.Width() || old.Height() != rc.Height()) {
    // A far edge can land before the near one: "10,10,-10,-10" in a parent 15 wide gives 10 to 5.
    // The message then reports 0 instead of -5.
    DM_SendMessage(WM_SIZE, 0, MAKELPARAM(std::max<LONG>(0, rc.Width()), std::max<LONG>(0, rc.Height())));
  } else {
    DV_UpdateChildLayout();
  }
}

// A floating control keeps its present rectangle whatever the parent's area is. It still goes
// through SetWindowRectInternal so that its children are laid out.
void DUIWindow::LayoutSelf(const CRect& rcParent) {
  CRect rc;
  if (m_bFloat && !IsUnset(m_rcWindow)) {
    rc = m_rcWindow;
  } else if (!CalcPosRect(rcParent, rc)) {
    rc = rcParent;  // no "pos": the whole child area
  }
  SetWindowRectInternal(rc);
}

// Sets the rectangle for now. Unlike DM_FloatLayout it does not mark the control as floating, so
// the next LayoutSelf works it out from "pos" again.
DMCode DUIWindow::DM_SetLayoutRect(LPCRECT lpRect) {
  if (!lpRect) return DM_ECODE_FAIL;
  SetWindowRectInternal(CRect(*lpRect));
  return DM_ECODE_OK;
}

DMCode DUIWindow::DM_FloatLayout(LPCRECT lpRect) {
  if (!lpRect) return DM_ECODE_FAIL;
  m_bFloat = true;
  SetWindowRectInternal(CRect(*lpRect));
  return DM_ECODE_OK;
}

// Lays out as little as it can: a root redoes its children, a control in a flow layout has the
// parent redo the whole row of siblings, because one size can shift the others, and elsewhere only
// this control is placed again.
DMCode DUIWindow::DM_UpdateLayout() {
  if (!m_pParent) {
    if (!IsUnset(m_rcWindow)) {
      DV_UpdateChildLayout();
      DM_Invalidate();
    }
    return DM_ECODE_OK;
  }
  // Without a parent rectangle there is nothing to measure against; the parent places this control
  // when it is laid out itself.
  if (IsUnset(m_pParent->m_rcWindow)) return DM_ECODE_OK;
  if (m_pParent->IsClass(DUIFlowLayout::GetClassName())) {
    m_pParent->DV_UpdateChildLayout();
    m_pParent->DM_Invalidate();
    return DM_ECODE_OK;
  }
  CRect area;
  m_pParent->DV_GetChildMeasureLayout(&area);
  LayoutSelf(area);
  DM_Invalidate();
  return DM_ECODE_OK;
}

DMCode DUIWindow::DV_UpdateChildLayout() {
  // Handlers run during the pass may ask for a layout of this same control. The flag makes such a
  // call return at once with DM_ECODE_OK instead of recursing.
  if (m_bLayouting || IsUnset(m_rcWindow)) return DM_ECODE_OK;
  m_bLayouting = true;
  CRect area;
  DV_GetChildMeasureLayout(&area);
  // A WM_SIZE handler may add, remove or destroy children. Walking a copy with a reference on each
  // keeps the loop valid, and the parent test below skips those that were moved away meanwhile.
  std::vector<DUIWindow*> children = m_Children;
  for (DUIWindow* child : children) child->AddRef();
  for (DUIWindow* child : children) {
    if (child->m_pParent == this) child->LayoutSelf(area);
  }
  for (DUIWindow* child : children) child->Release();
  m_bLayouting = false;
  return DM_ECODE_OK;
}

// The area that the children's "pos" values refer to. The base control uses its client area; an
// override can give them another one without changing what counts as client.
DMCode DUIWindow::DV_GetChildMeasureLayout(LPRECT lpRect) { return DV_GetClientRect(lpRect); }

DMCode DUIWindow::DV_GetWindowRect(LPRECT lpRect) {
  if (!lpRect) return DM_ECODE_FAIL;
  *lpRect = m_rcWindow;
  return DM_ECODE_OK;
}

// The window rectangle less "ncmargin". A window of 0,0,100,50 with a margin of 2 on each side has
// the client area 2,2,98,48. An unset rectangle is returned as it is, since shrinking it would
// hide that it is unset.
DMCode DUIWindow::DV_GetClientRect(LPRECT lpRect) {
  if (!lpRect) return DM_ECODE_FAIL;
  CRect rc = m_rcWindow;
  if (!IsUnset(rc)) rc.DeflateRect(m_Style.rcNcMargin);
  *lpRect = rc;
  return DM_ECODE_OK;
}

CRect DUIWindow::GetTextRect() {
  CRect rc;
  DV_GetClientRect(&rc);
  rc.DeflateRect(m_Style.rcTextMargin);
  return rc;
}

// Takes the larger of skin and text for width and height separately; the margins are added to the
// text but not to the skin. A 16x16 skin and text of 40x14 with text margins of 4 left and right
// give 48x16.
CSize DUIWindow::DV_GetDesiredSize(LPRECT pRcContainer) {
  CSize size;
  if (m_pSkin) {
    SIZE s = {0, 0};
    if (m_pSkin->GetStateSize(s, 0)) size = s;
  }
  std::wstring text = DV_GetTransText(DV_GetWindowText());
  if (!text.empty()) {
    int maxWidth = 0;
    if (pRcContainer && !(m_Style.uTextFormat & DT_SINGLELINE)) {
      // The wrap width is what the margins leave over: 200 less 4+4 and 1+1 is 190. If nothing is
      // left, MeasureTextExtent sees a value of 0 or less and measures without wrapping.
      maxWidth = pRcContainer->right - pRcContainer->left - m_Style.rcTextMargin.left -
                 m_Style.rcTextMargin.right - m_Style.rcNcMargin.left - m_Style.rcNcMargin.right;
    }
    CSize t = MeasureTextExtent(m_Style.hFont ? m_Style.hFont : DMRender::GetFont(nullptr), text,
                                m_Style.uTextFormat, maxWidth);
    t.cx += m_Style.rcTextMargin.left + m_Style.rcTextMargin.right + m_Style.rcNcMargin.left +
            m_Style.rcNcMargin.right;
    t.cy += m_Style.rcTextMargin.top + m_Style.rcTextMargin.bottom + m_Style.rcNcMargin.top +
            m_Style.rcNcMargin.bottom;
    size.cx = std::max(size.cx, t.cx);
    size.cy = std::max(size.cy, t.cy);
  }
  return size;
}

// Follows the rules of the two-value "pos", with the available space in place of the parent. A
// width of 80 and a height of -2 in 200x30 give 80x30.
CSize DUIWindow::DV_Measure(const CSize& avail) {
  CSize desired;
  if (m_nWidth < 0 || m_nHeight < 0) {
    CRect bound(0, 0, avail.cx, avail.cy);
    desired = DV_GetDesiredSize(&bound);
  }
  CSize out(m_nWidth >= 0 ? m_nWidth : desired.cx, m_nHeight >= 0 ? m_nHeight : desired.cy);
  if (m_nWidth == -2) out.cx = avail.cx;
  if (m_nHeight == -2) out.cy = avail.cy;
  return out;
}

// ---- the tree ---------------------------------------------------------------

DUIWindow* DUIWindow::DM_GetChild(int index) const {
  if (index < 0 || index >= static_cast<int>(m_Children.size())) return nullptr;
  return m_Children[static_cast<size_t>(index)];
}

DUIWindow* DUIWindow::DM_GetWindow(int iCode) {
  switch (iCode) {
    case GDW_FIRSTCHILD:
      return m_Children.empty() ? nullptr : m_Children.front();
    case GDW_LASTCHILD:
      return m_Children.empty() ? nullptr : m_Children.back();
    case GDW_PREVSIBLING:
    case GDW_NEXTSIBLING: {
      if (!m_pParent) return nullptr;
      auto& sib = m_pParent->m_Children;
      auto it = std::find(sib.begin(), sib.end(), this);
      if (it == sib.end()) return nullptr;
      if (iCode == GDW_PREVSIBLING) return it == sib.begin() ? nullptr : *(it - 1);
      ++it;
      return it == sib.end() ? nullptr : *it;
    }
    case GDW_PARENT:
      return m_pParent;
    case GDW_OWNER:
      return m_pOwner;
    default:
      return nullptr;
  }
}

// Searches depth first: a child and its whole subtree come before the next sibling, so with
// duplicate names the first in that order wins. The control itself is not tested, and
// DV_FindChildInPanels is asked after the children.
DUIWindow* DUIWindow::FindChildByName(LPCWSTR lpszName, bool bPanelFind) {
  if (str::IsEmpty(lpszName)) return nullptr;
  for (DUIWindow* child : m_Children) {
    if (_wcsicmp(child->m_strName.c_str(), lpszName) == 0) return child;
    DUIWindow* found = child->FindChildByName(lpszName, bPanelFind);
    if (found) return found;
  }
  return DV_FindChildInPanels(lpszName, 0, true);
}

DUIWindow* DUIWindow::FindChildById(int id, bool bPanelFind) {
  for (DUIWindow* child : m_Children) {
    if (child->m_iID == id) return child;
    DUIWindow* found = child->FindChildById(id, bPanelFind);
    if (found) return found;
  }
  return DV_FindChildInPanels(nullptr, id, false);
}

bool DUIWindow::DM_IsParentWnd(DUIWindow* pWnd) {
  if (!pWnd) return false;
  for (DUIWindow* p = m_pParent; p; p = p->m_pParent) {
    if (p == pWnd) return true;
  }
  return false;
}

// Takes over the caller's reference on success and adds none, so the caller must not release it
// afterwards. A child that already has a parent must be removed from there first, and an ancestor
// is refused because it would close the tree into a ring.
DMCode DUIWindow::DM_InsertChild(DUIWindow* pChild, DUIWindow* pAfter) {
  if (!pChild || pChild == this || pChild->m_pParent || DM_IsParentWnd(pChild)) {
    DMLOG(3, L"[duiwindow] a control cannot be inserted there");
    return DM_ECODE_FAIL;
  }
  if (pAfter == DUIWND_FIRST) {
    m_Children.insert(m_Children.begin(), pChild);
  } else if (pAfter == DUIWND_LAST) {
    m_Children.push_back(pChild);
  } else {
    auto it = std::find(m_Children.begin(), m_Children.end(), pAfter);
    // An unknown pAfter does not fail; the child goes to the end.
    if (it == m_Children.end()) {
      m_Children.push_back(pChild);
    } else {
      m_Children.insert(it + 1, pChild);
    }
  }
  pChild->m_pParent = this;
  // Passed down the whole subtree, so that controls built before they were attached can reach the
  // host too.
  pChild->SetContainer(m_pContainer);
  return DM_ECODE_OK;
}

// Reports this control and its descendants to the container as destroyed or hidden. It needs
// m_pContainer, so it has to run before SetContainer(nullptr).
void DUIWindow::ForgetSubtree(bool destroyed) {
  if (m_pContainer) {
    if (destroyed) {
      m_pContainer->OnControlDestroyed(m_hDUIWnd);
    } else {
      m_pContainer->OnControlHidden(m_hDUIWnd);
    }
  }
  for (DUIWindow* child : m_Children) child->ForgetSubtree(destroyed);
}

// Detaches without destroying: no WM_DESTROY is sent and the parent's reference is not released,
// so it passes to the caller, who must insert the child again or release it.
DMCode DUIWindow::DM_RemoveChild(DUIWindow* pChild) {
  auto it = std::find(m_Children.begin(), m_Children.end(), pChild);
  if (it == m_Children.end()) return DM_ECODE_FAIL;
  CRect rc = pChild->m_rcWindow;
  pChild->ForgetSubtree(false);
  m_Children.erase(it);
  pChild->m_pParent = nullptr;
  pChild->SetContainer(nullptr);
  // The rectangle was saved earlier, and the area is invalidated through the parent because the
  // detached child no longer has a container.
  if (!IsUnset(rc)) DM_InvalidateRect(&rc);
  return DM_ECODE_OK;
}

// Sends WM_DESTROY to this control before its children go, so its handler still finds them
// attached. m_bDestroying stays set, so a second call, even from inside the handler, does nothing.
void DUIWindow::DestroySubtree() {
  if (m_bDestroying) return;
  m_bDestroying = true;
  // Handlers may drop the last outside reference; this one keeps the object alive until the method
  // is done with it.
  AddRef();
  DM_SendMessage(WM_DESTROY);
  if (m_pContainer) m_pContainer->OnControlDestroyed(m_hDUIWnd);
  DM_DestroyAllChildWnd();
  Release();
}

DMCode DUIWindow::DM_DestroyChildWnd(DUIWindow* pChild) {
  auto it = std::find(m_Children.begin(), m_Children.end(), pChild);
  if (it == m_Children.end()) return DM_ECODE_FAIL;
  CRect rc = pChild->m_rcWindow;
  // Held over the parent's own reference, which is released below, so pChild can still be used up
  // to the last line.
  pChild->AddRef();
  pChild->DestroySubtree();
  // A WM_DESTROY handler may have moved things; find the child again.
  it = std::find(m_Children.begin(), m_Children.end(), pChild);
  if (it != m_Children.end()) {
    m_Children.erase(it);
    pChild->m_pParent = nullptr;
    pChild->SetContainer(nullptr);
    pChild->Release();  // the parent's reference
  }
  if (!IsUnset(rc)) DM_InvalidateRect(&rc);
  pChild->Release();
  return DM_ECODE_OK;
}

DMCode DUIWindow::DM_DestroyAllChildWnd() {
  while (!m_Children.empty()) {
    DUIWindow* child = m_Children.back();
    DM_DestroyChildWnd(child);
  }
  return DM_ECODE_OK;
}

// With a parent, the parent's reference is dropped, and the control may already be deleted when
// the call returns. A root is only taken apart; the reference its holder has stays with the
// holder.
DMCode DUIWindow::DM_DestroyWindow() {
  if (m_pParent) return m_pParent->DM_DestroyChildWnd(this);
  DestroySubtree();
  return DM_ECODE_OK;
}

// Returns the deepest control under the point, or 0. Children are tried from last to first, the
// reverse of the painting order, so the one drawn on top wins. They are asked only inside the
// client area, which matches the clip used when painting.
DUIWND DUIWindow::HitTestPoint(CPoint pt, bool bFindNoMsg) {
  if (!m_bVisible || IsUnset(m_rcWindow) || !m_rcWindow.PtInRect(pt)) return 0;
  CRect client;
  DV_GetClientRect(&client);
  if (client.PtInRect(pt)) {
    for (size_t i = m_Children.size(); i-- > 0;) {
      DUIWND hit = m_Children[i]->HitTestPoint(pt, bFindNoMsg);
      if (hit) return hit;
    }
  }
  // Checked after the children, so a control with "bmousepass" lets the mouse through itself while
  // its children can still be hit. bFindNoMsg finds such controls as well.
  if (m_bMousePass && !bFindNoMsg) return 0;
  return m_hDUIWnd;
}

// The end of the list is the top: it is painted last and hit first. The move also changes the
// sibling order that DM_GetWindow reports.
DMCode DUIWindow::DM_SetWndToTop() {
  if (!m_pParent) return DM_ECODE_FAIL;
  auto& sib = m_pParent->m_Children;
  auto it = std::find(sib.begin(), sib.end(), this);
  if (it == sib.end()) return DM_ECODE_FAIL;
  sib.erase(it);
  sib.push_back(this);
  DM_Invalidate();
  return DM_ECODE_OK;
}

void DUIWindow::SetContainer(IDMContainer* pContainer) {
  m_pContainer = pContainer;
  for (DUIWindow* child : m_Children) child->SetContainer(pContainer);
}

HWND DUIWindow::GetContainerHWnd() { return m_pContainer ? m_pContainer->OnGetHWnd() : nullptr; }

bool DUIWindow::IsTranslucent() { return m_pContainer && m_pContainer->OnIsTranslucent(); }

// ---- visibility and state ---------------------------------------------------

void DUIWindow::NotifyParentShow(bool bShow) {
  // Done here rather than in a message handler, so a control whose map
  // takes WM_SHOWWINDOW for itself cannot keep its children uninformed.
  std::vector<DUIWindow*> children = m_Children;
  for (DUIWindow* child : children) child->AddRef();
  for (DUIWindow* child : children) {
    // A child hidden by its own flag was not on screen before and is not now, so it and its
    // subtree are not told.
    if (child->m_bVisible) {
      child->DM_SendMessage(WM_SHOWWINDOW, bShow ? TRUE : FALSE,
                            bShow ? SW_PARENTOPENING : SW_PARENTCLOSING);
      child->NotifyParentShow(bShow);
    }
  }
  for (DUIWindow* child : children) child->Release();
}

DMCode DUIWindow::DM_SetVisible(bool bVisible, bool bUpdate) {
  if (m_bVisible == bVisible) return DM_ECODE_OK;
  AddRef();
  m_bVisible = bVisible;
  // Runs before WM_SHOWWINDOW, so the container has been told of the hidden controls by the time
  // handlers run.
  if (!bVisible) ForgetSubtree(false);
  DM_SendMessage(WM_SHOWWINDOW, bVisible ? TRUE : FALSE, 0);
  NotifyParentShow(bVisible);
  // The siblings in a flow layout are placed again when a control in it appears or goes.
  if (m_pParent && m_pParent->IsClass(DUIFlowLayout::GetClassName())) {
    m_pParent->DV_UpdateChildLayout();
    m_pParent->DM_Invalidate();
  }
  // DM_InvalidateRect returns early for a control that is not visible, which this one now is after
  // hiding. Going straight to the container gets the area it leaves repainted.
  if (!IsUnset(m_rcWindow)) InvalidateAlways(m_rcWindow);
  if (bUpdate) DM_UpdateWindow();
  Release();
  return DM_ECODE_OK;
}

bool DUIWindow::DM_IsVisible(bool bCheckParent) {
  if (!m_bVisible) return false;
  if (!bCheckParent) return true;
  for (DUIWindow* p = m_pParent; p; p = p->m_pParent) {
    if (!p->m_bVisible) return false;
  }
  return true;
}

// Focus is given up before the Disable bit is set. Hover and pushed go at the same time, so they
// do not reappear when the control is enabled again.
DMCode DUIWindow::DM_EnableWindow(bool bEnable, bool bUpdate) {
  if (bEnable) {
    DM_ModifyState(0, DUIWNDSTATE_Disable, bUpdate);
  } else {
    if (DM_IsFocusWnd()) DV_KillFocusWnd();
    DM_ModifyState(DUIWNDSTATE_Disable, DUIWNDSTATE_Hover | DUIWNDSTATE_PushDown, bUpdate);
  }
  return DM_ECODE_OK;
}

bool DUIWindow::DM_IsDisable(bool bCheckParent) {
  if (m_dwState & DUIWNDSTATE_Disable) return true;
  if (!bCheckParent) return false;
  for (DUIWindow* p = m_pParent; p; p = p->m_pParent) {
    if (p->m_dwState & DUIWNDSTATE_Disable) return true;
  }
  return false;
}

DMCode DUIWindow::DM_SetCheck(bool bCheck) {
  if (bCheck) {
    DM_ModifyState(DUIWNDSTATE_Check, 0, false);
  } else {
    DM_ModifyState(0, DUIWNDSTATE_Check, false);
  }
  return DM_ECODE_OK;
}

// Removes first and adds second, so a bit in both masks ends up set. DV_OnStateChanged runs only
// on a real change, and the state from before the call is returned.
DWORD DUIWindow::DM_ModifyState(DWORD dwAdd, DWORD dwRemove, bool bUpdate) {
  DWORD old = m_dwState;
  DWORD now = (old & ~dwRemove) | dwAdd;
  if (now != old) {
    m_dwState = now;
    DV_OnStateChanged(old, now);
    if (bUpdate) DM_UpdateWindow();
  }
  return old;
}

void DUIWindow::DV_OnStateChanged(DWORD, DWORD) { DM_Invalidate(); }

// One state is drawn at a time, in the order disabled, pushed, hover, normal: hover and pushed
// together give 2. Only this control's own Disable bit counts, not that of its parents.
int DUIWindow::GetSkinState() const {
  if (m_dwState & DUIWNDSTATE_Disable) return 3;
  if (m_dwState & DUIWNDSTATE_PushDown) return 2;
  if (m_dwState & DUIWNDSTATE_Hover) return 1;
  return 0;
}

// ---- painting ---------------------------------------------------------------

void DUIWindow::InvalidateAlways(const CRect& rc) {
  // Skips the visibility test and the clipping to ancestors that DM_InvalidateRect makes, so it
  // suits a control that has just been hidden.
  if (m_pContainer && !rc.IsRectEmpty()) m_pContainer->OnInvalidateRect(&rc);
}

DMCode DUIWindow::DM_Invalidate() {
  if (IsUnset(m_rcWindow)) return DM_ECODE_OK;
  return DM_InvalidateRect(&m_rcWindow);
}

// Cuts the rectangle down to what shows through each ancestor. Nothing left to show counts as
// success; only a missing container or rectangle fails.
DMCode DUIWindow::DM_InvalidateRect(LPCRECT lpRect) {
  if (!m_pContainer || !lpRect) return DM_ECODE_FAIL;
  if (!DM_IsVisible(true)) return DM_ECODE_OK;
  CRect rc(*lpRect);
  // Only what lies inside the ancestors shows.
  for (DUIWindow* p = m_pParent; p; p = p->m_pParent) {
    if (IsUnset(p->m_rcWindow)) return DM_ECODE_OK;
    if (!rc.IntersectRect(rc, p->m_rcWindow)) return DM_ECODE_OK;
  }
  if (rc.IsRectEmpty()) return DM_ECODE_OK;
  return m_pContainer->OnInvalidateRect(&rc);
}

DMCode DUIWindow::DM_UpdateWindow() {
  return m_pContainer ? m_pContainer->OnUpdateWindow() : DM_ECODE_FAIL;
}

DMColor DUIWindow::GetTextColor() {
  int i = GetSkinState();
  if (m_dwState & DUIWNDSTATE_Check && !m_Style.bTextSet[i]) i = 0;
  return m_Style.bTextSet[i] ? m_Style.crText[i] : m_Style.crText[0];
}

void DUIWindow::SetDrawEnvironment(IDMCanvas* pCanvas) {
  if (!pCanvas) return;
  pCanvas->SelectFont(m_Style.hFont ? m_Style.hFont : DMRender::GetFont(nullptr));
  pCanvas->SetTextColor(GetTextColor());
}

// Paints in three steps: own background and content through WM_PAINT, then the children clipped to
// the client area, then the frame through WM_NCPAINT, which therefore lies over them. Each saved
// canvas state must be restored with its own number, inner before outer.
DMCode DUIWindow::DV_RenderWindow(IDMCanvas* pCanvas) {
  if (!pCanvas || !m_bVisible || IsUnset(m_rcWindow) || m_rcWindow.IsRectEmpty()) {
    return DM_ECODE_OK;
  }
  CRect clip;
  pCanvas->GetClipBox(&clip);
  CRect visible;
  if (!visible.IntersectRect(clip, m_rcWindow)) return DM_ECODE_OK;
  AddRef();
  int saved = pCanvas->SaveCanvas();
  pCanvas->PushClip(&m_rcWindow);
  SetDrawEnvironment(pCanvas);
  DM_SendMessage(WM_PAINT, reinterpret_cast<WPARAM>(pCanvas));
  if (!m_Children.empty()) {
    CRect client;
    DV_GetClientRect(&client);
    int inner = pCanvas->SaveCanvas();
    pCanvas->PushClip(&client);
    // A paint handler may change the tree, so the loop runs over a copy that holds references.
    std::vector<DUIWindow*> children = m_Children;
    for (DUIWindow* child : children) child->AddRef();
    for (DUIWindow* child : children) child->DV_RenderWindow(pCanvas);
    for (DUIWindow* child : children) child->Release();
    pCanvas->RestoreCanvas(inner);
  }
  // Set up again because the paint handler and the children may have chosen other fonts and
  // colours.
  SetDrawEnvironment(pCanvas);
  DM_SendMessage(WM_NCPAINT, reinterpret_cast<WPARAM>(pCanvas));
  pCanvas->RestoreCanvas(saved);
  Release();
  return DM_ECODE_OK;
}

// Builds up from the bottom: colour, skin, border. A state without its own colour uses slot 0, and
// if that is not set either there is no fill.
BOOL DUIWindow::DM_OnEraseBkgnd(IDMCanvas* pCanvas) {
  if (!pCanvas) return FALSE;
  int state = GetSkinState();
  int bg = m_Style.bBgSet[state] ? state : 0;
  if (m_Style.bBgSet[bg]) {
    DMColor c = m_Style.crBg[bg];
    // Combines the colour's own alpha with the control's: 128 and 128 give 128 * 128 / 255, which
    // is 64. Widened to unsigned because the product does not fit in a byte.
    c.a = static_cast<BYTE>(static_cast<unsigned>(c.a) * m_Style.byAlpha / 255u);
    pCanvas->FillSolidRect(&m_rcWindow, c);
  }
  if (m_pSkin) {
    // A skin may have fewer states than the control; one with a single picture uses it for hover,
    // pushed and disabled too.
    int s = state < m_pSkin->GetStates() ? state : 0;
    CRect rc;
    DV_GetClientRect(&rc);
    // With a separate frame skin the main skin keeps to the client area; without one it covers the
    // whole window.
    if (!m_pNcSkin) rc = m_rcWindow;
    pCanvas->DrawSkin(m_pSkin, &rc, s, m_Style.byAlpha);
  }
  if (m_Style.nBorder > 0 && !m_Style.crBorder.IsTransparent()) {
    pCanvas->DrawRectangle(&m_rcWindow, m_Style.crBorder, m_Style.nBorder);
  }
  return TRUE;
}

void DUIWindow::DM_OnPaint(IDMCanvas* pCanvas) {
  if (!pCanvas) return;
  // The background through its own message, so a control can replace just
  // the background (or just the content).
  DM_SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(pCanvas));
  // The background handler may have changed the font or text colour, so they are set again before
  // the text is drawn.
  SetDrawEnvironment(pCanvas);
  std::wstring text = DV_GetTransText(m_strText);
  if (text.empty()) return;
  CRect rc = GetTextRect();
  DV_DrawText(pCanvas, text.c_str(), static_cast<int>(text.size()), &rc, m_Style.uTextFormat);
}

// Draws the band between window and client rectangle. Without a margin there is no band, so
// "clrnc" and "ncskin" show only together with "ncmargin".
void DUIWindow::DM_OnNcPaint(IDMCanvas* pCanvas) {
  if (!pCanvas) return;
  const CRect& m = m_Style.rcNcMargin;
  if (m.left <= 0 && m.top <= 0 && m.right <= 0 && m.bottom <= 0) return;
  int state = GetSkinState();
  int nc = m_Style.bNcSet[state] ? state : 0;
  if (!m_pNcSkin && !m_Style.bNcSet[nc]) return;
  CRect client;
  DV_GetClientRect(&client);
  int saved = pCanvas->SaveCanvas();
  // Cuts the client area out of the clip, so the fill and the skin below can use the whole window
  // rectangle without covering the content or the children.
  pCanvas->PushClip(&client, RGN_DIFF);
  // The band's colour first, so an ncskin with transparent parts shows it.
  if (m_Style.bNcSet[nc]) {
    DMColor c = m_Style.crNc[nc];
    c.a = static_cast<BYTE>(static_cast<unsigned>(c.a) * m_Style.byAlpha / 255u);
    pCanvas->FillSolidRect(&m_rcWindow, c);
  }
  if (m_pNcSkin) {
    pCanvas->DrawSkin(m_pNcSkin, &m_rcWindow, state < m_pNcSkin->GetStates() ? state : 0,
                      m_Style.byAlpha);
  }
  pCanvas->RestoreCanvas(saved);
}

DMCode DUIWindow::DV_DrawText(IDMCanvas* pCanvas, LPCWSTR pszBuf, int cchText, LPRECT lpRect,
                              UINT uFormat) {
  if (!pCanvas || !pszBuf || !lpRect) return DM_ECODE_FAIL;
  pCanvas->SelectFont(m_Style.hFont ? m_Style.hFont : DMRender::GetFont(nullptr));
  pCanvas->SetTextColor(GetTextColor());
  return pCanvas->DrawText(pszBuf, cchText, lpRect, uFormat | DT_NOPREFIX, m_Style.byAlpha);
}

// ---- text, tips, data, cursor ---------------------------------------------

DMCode DUIWindow::DV_SetWindowText(LPCWSTR lpszText) {
  std::wstring text = lpszText ? lpszText : L"";
  if (text == m_strText) return DM_ECODE_OK;
  m_strText = text;
  // A control whose size follows its text lays out again.
  if (m_nPosCount == 2 || m_nWidth == -1 || m_nHeight == -1) {
    // A layout is worth its cost only where the size can follow the text: a two-value "pos", or a
    // flow layout parent with an automatic width or height. Otherwise a repaint is enough.
    if (m_pParent && !IsUnset(m_pParent->m_rcWindow) &&
        (m_nPosCount == 2 || m_pParent->IsClass(DUIFlowLayout::GetClassName()))) {
      DM_UpdateLayout();
      return DM_ECODE_OK;
    }
  }
  DM_Invalidate();
  return DM_ECODE_OK;
}

std::wstring DUIWindow::DV_GetWindowText() { return m_strText; }

// Hook for overrides that show something other than the stored text. Measuring, painting and tips
// go through it, so the size stays in step with what is drawn.
std::wstring DUIWindow::DV_GetTransText(const std::wstring& strSrc) { return strSrc; }

DMCode DUIWindow::DV_OnUpdateToolTip(CPoint pt, DMToolTipInfo& tipInfo) {
  if (m_strTipText.empty() || !m_rcWindow.PtInRect(pt)) return DM_ECODE_FAIL;
  tipInfo.hDUIWnd = m_hDUIWnd;
  tipInfo.hHostWnd = GetContainerHWnd();
  tipInfo.rcTarget = m_rcWindow;
  tipInfo.strTip = DV_GetTransText(m_strTipText);
  tipInfo.iDelayTime = m_iTipDelay;
  tipInfo.iSpanTime = m_iTipSpan;
  return DM_ECODE_OK;
}

// Fails when no cursor was set, which leaves the choice to the caller. The system cursors loaded
// here are shared and must not be destroyed.
DMCode DUIWindow::DV_OnSetCursor(const CPoint&) {
  if (m_Style.strCursor.empty()) return DM_ECODE_FAIL;
  LPCWSTR id = CursorId(m_Style.strCursor);
  if (!id) return DM_ECODE_FAIL;
  ::SetCursor(::LoadCursorW(nullptr, id));
  return DM_ECODE_OK;
}

UINT DUIWindow::DV_OnGetDlgCode() { return DMDLGC_NONE; }

// The base control takes focus only after a "tabstop" attribute that parsed as true. m_bTabStopSet
// keeps "not given" apart from "given as false".
bool DUIWindow::DV_IsFocusable() { return m_bTabStopSet && m_bTabStop; }

DMCode DUIWindow::SetData(LPCWSTR lpszKey, LPCWSTR lpszValue, bool bReplace) {
  if (str::IsEmpty(lpszKey)) return DM_ECODE_FAIL;
  auto it = m_Data.find(lpszKey);
  if (it != m_Data.end() && !bReplace) return DM_ECODE_FAIL;
  m_Data[lpszKey] = lpszValue ? lpszValue : L"";
  return DM_ECODE_OK;
}

// A missing key and a key with an empty value both come back as empty text.
std::wstring DUIWindow::GetData(LPCWSTR lpszKey) {
  if (str::IsEmpty(lpszKey)) return std::wstring();
  auto it = m_Data.find(lpszKey);
  return it == m_Data.end() ? std::wstring() : it->second;
}

DMCode DUIWindow::RemoveData(LPCWSTR lpszKey) {
  if (str::IsEmpty(lpszKey)) return DM_ECODE_FAIL;
  return m_Data.erase(lpszKey) ? DM_ECODE_OK : DM_ECODE_FAIL;
}

// ---- focus, capture, timers -------------------------------------------------

DMCode DUIWindow::DV_SetFocusWnd() {
  if (!m_pContainer) return DM_ECODE_FAIL;
  return m_pContainer->OnSetFocusWnd(m_hDUIWnd);
}

// Acts only if this control has the focus; clearing it blindly would take it from another control.
DMCode DUIWindow::DV_KillFocusWnd() {
  if (!m_pContainer || !DM_IsFocusWnd()) return DM_ECODE_FAIL;
  return m_pContainer->OnSetFocusWnd(0);
}

bool DUIWindow::DM_IsFocusWnd() {
  return m_pContainer && m_pContainer->OnGetFocusWnd() == m_hDUIWnd;
}

DUIWND DUIWindow::DM_SetCapture() {
  return m_pContainer ? m_pContainer->OnSetCaptureWnd(m_hDUIWnd) : 0;
}

DMCode DUIWindow::DM_ReleaseCapture() {
  // Capture held by another control is left in place, and the call then fails.
  if (!m_pContainer || m_pContainer->OnGetCaptureWnd() != m_hDUIWnd) return DM_ECODE_FAIL;
  return m_pContainer->OnReleaseCaptureWnd();
}

DMCode DUIWindow::DM_SetTimer(UINT_PTR id, UINT elapse) {
  return m_pContainer ? m_pContainer->OnSetTimer(m_hDUIWnd, id, elapse) : DM_ECODE_FAIL;
}

DMCode DUIWindow::DM_KillTimer(UINT_PTR id) {
  return m_pContainer ? m_pContainer->OnKillTimer(m_hDUIWnd, id) : DM_ECODE_FAIL;
}

// ---- messages and events ----------------------------------------------------

LRESULT DUIWindow::DM_SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbMsgHandled) {
  // The handler may destroy this control, so a reference is held until the last member has been
  // used. Result and handled flag are in locals and outlast the Release.
  AddRef();
  // Handlers send further messages: painting sends WM_ERASEBKGND from inside WM_PAINT, for
  // instance. Restoring the flag afterwards keeps the inner message from changing what the outer
  // one sees.
  BOOL old = m_bMsgHandled;
  LRESULT result = 0;
  BOOL handled = ProcessDuiMessage(uMsg, wParam, lParam, result);
  m_bMsgHandled = old;
  if (pbMsgHandled) *pbMsgHandled = handled;
  Release();
  return result;
}

// A message that no entry takes ends in FALSE, which DM_SendMessage passes on through
// pbMsgHandled.
BOOL DUIWindow::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  DM_MSG_WM_ERASEBKGND(DM_OnEraseBkgnd)
  DM_MSG_WM_PAINT(DM_OnPaint)
  DM_MSG_WM_NCPAINT(DM_OnNcPaint)
  MSG_WM_SHOWWINDOW(OnShowWindow)
  MSG_WM_SIZE(OnSize)
  MSG_WM_LBUTTONDOWN(OnLButtonDown)
  MSG_WM_LBUTTONUP(OnLButtonUp)
  MSG_WM_RBUTTONDOWN(OnRButtonDown)
  MSG_WM_MOUSEHOVER(OnMouseHover)
  MSG_WM_MOUSELEAVE(OnMouseLeave)
  DM_MSG_WM_SETFOCUS(OnSetFocus)
  DM_MSG_WM_KILLFOCUS(OnKillFocus)
  MSG_WM_DESTROY(OnDestroy)
  return FALSE;
}

// The flag and the children are handled by DM_SetVisible; the message is
// the control's notice.
void DUIWindow::OnShowWindow(BOOL, UINT) {}

void DUIWindow::OnSize(UINT, CSize) { DV_UpdateChildLayout(); }

// Focus is settled first, because starting a drag hands the mouse over to the host window.
void DUIWindow::OnLButtonDown(UINT, CPoint pt) {
  if (DV_IsFocusable()) DV_SetFocusWnd();
  if (m_bDragWnd && m_pContainer) {
    // The host moves itself: the press becomes a caption press.
    HWND hwnd = m_pContainer->OnGetHWnd();
    // Both the container's capture and the system's are let go, so the window's own move loop can
    // take the mouse. WM_NCLBUTTONDOWN carries screen coordinates, hence the conversion.
    m_pContainer->OnReleaseCaptureWnd();
    POINT screen = pt;
    m_pContainer->OnClientToScreen(&screen);
    if (hwnd) {
      ::ReleaseCapture();
      ::PostMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
  }
}

void DUIWindow::OnLButtonUp(UINT, CPoint) {}
void DUIWindow::OnRButtonDown(UINT, CPoint) {}

void DUIWindow::OnMouseHover(WPARAM, CPoint) {
  DM_ModifyState(DUIWNDSTATE_Hover, 0);
  // The event goes out only for a control with an id or a name. The state change above happens
  // either way.
  if (m_iID != 0 || !m_strName.empty()) {
    DMEventSetFocusArgs evt(this, true);
    DV_FireEvent(evt);
  }
}

void DUIWindow::OnMouseLeave() {
  // Pushed is dropped along with hover, so a control that the mouse leaves during a press does not
  // stay drawn as pushed.
  DM_ModifyState(0, DUIWNDSTATE_Hover | DUIWNDSTATE_PushDown);
  if (m_iID != 0 || !m_strName.empty()) {
    DMEventKillFocusArgs evt(this, true);
    DV_FireEvent(evt);
  }
}

void DUIWindow::OnSetFocus(DUIWND) { DM_ModifyState(DUIWNDSTATE_Focus, 0); }
void DUIWindow::OnKillFocus(DUIWND) { DM_ModifyState(0, DUIWNDSTATE_Focus); }
void DUIWindow::OnDestroy() {}

// Offers the event to this control's own handlers, then, while it is not marked as handled, to the
// owner or, without an owner, to the container. The parent is not asked. DM_ECODE_OK means that at
// least one of them took it.
DMCode DUIWindow::DV_FireEvent(DMEventArgs& Evt) {
  AddRef();
  DMCode code = DM_ECODE_FAIL;
  // Muting stops the event altogether: it is not passed on to the owner or container either.
  if (!m_EventMgr.IsMuted()) {
    if (m_EventMgr.FireEvent(Evt)) code = DM_ECODE_OK;
    if (!Evt.m_bHandled) {
      if (m_pOwner) {
        DMCode c = m_pOwner->DV_FireEvent(Evt);
        if (c == DM_ECODE_OK) code = c;
      } else if (m_pContainer) {
        DMCode c = m_pContainer->OnFireEvent(Evt);
        if (c == DM_ECODE_OK) code = c;
      }
    }
  }
  Release();
  return code;
}

// ---- registry of the built-in classes ---------------------------------------

namespace {

// Created on first use, so helpers built during static initialisation in different source files
// can add themselves in whatever order they run. It is not freed.
std::vector<IDMReg*>& BuiltinList() {
  static std::vector<IDMReg*>* list = new std::vector<IDMReg*>();
  return *list;
}

}  // namespace

// Only notes the pointer, since no registry may exist yet at that point. The helper has to live
// until RegisterAll reads the list.
DMBuiltinReg::DMBuiltinReg(IDMReg* helper) {
  if (helper) BuiltinList().push_back(helper);
}

// Registers the helpers collected so far; one that is added after this call is not picked up until
// it is called again.
void DMBuiltinReg::RegisterAll(DMRegMgr& reg) {
  for (IDMReg* helper : BuiltinList()) reg.Register(*helper, true, false);
}

}  // namespace DM
