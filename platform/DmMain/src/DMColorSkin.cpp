/*
 * Paints a rectangle as a flat background with an optional border, both picked by state from
 * colour lists. SetAttribute fills the lists, border width, state count and size from text; Draw
 * asks GetStateColors for one state's values and paints them with GDI+. The fields are read and
 * written under m_lock, while parsing and painting work on local copies outside it. A state past
 * the end of a list takes that list's last colour, so one colour can serve every state.
 */
#include "DMColorSkin.h"

#include "DMGdiplus.h"
#include "DMLogDispatch.h"
#include "DMStringUtil.h"

namespace DM {

DMColorSkin::DMColorSkin() {}
DMColorSkin::~DMColorSkin() {}

LPCWSTR DMColorSkin::GetName() {
  DMAutoLock guard(m_lock);
  return m_name.c_str();
}

bool DMColorSkin::IsValid() {
  DMAutoLock guard(m_lock);
  return !m_bg.empty() || !m_border.empty();
}

int DMColorSkin::GetStates() {
  DMAutoLock guard(m_lock);
  // An explicit count wins over the lists: with states=2 and three colours, the third is out of
  // reach. Without one, the longer list decides, and empty lists still give one state.
  if (m_states > 0) return m_states;
  size_t n = m_bg.size() > m_border.size() ? m_bg.size() : m_border.size();
  return n > 0 ? static_cast<int>(n) : 1;
}

bool DMColorSkin::GetStateSize(SIZE& size, int state) {
  // GetStates takes m_lock itself, so the range check runs before the guard.
  if (state < 0 || state >= GetStates()) return false;
  DMAutoLock guard(m_lock);
  size = m_size;
  return true;
}

bool DMColorSkin::GetStateColors(int state, DMColor& bg, DMColor& border, int& borderWidth) {
  if (state < 0 || state >= GetStates()) return false;
  DMAutoLock guard(m_lock);
  // With states=3 and two background colours, state 2 takes index 1, the last one. An empty list
  // gives a default DMColor instead.
  bg = m_bg.empty() ? DMColor()
                    : m_bg[static_cast<size_t>(state) < m_bg.size() ? state : m_bg.size() - 1];
  border =
      m_border.empty()
          ? DMColor()
          : m_border[static_cast<size_t>(state) < m_border.size() ? state : m_border.size() - 1];
  // No border colour means no border, whatever width is set. A negative width counts as unset and
  // becomes 1; an explicit 0 stays 0.
  borderWidth = m_border.empty() ? 0 : (m_borderWidth < 0 ? 1 : m_borderWidth);
  return true;
}

bool DMColorSkin::Draw(HDC hdc, const RECT& dest, int state, BYTE alpha) {
  DMColor bg, border;
  int bw = 0;
  int w = dest.right - dest.left;
  int h = dest.bottom - dest.top;
  if (hdc == nullptr || w <= 0 || h <= 0 || !GetStateColors(state, bg, border, bw)) return false;
  // Fully faded counts as drawn, so the caller sees success though nothing is painted.
  if (alpha == 0) return true;
  if (!EnsureGdiplus()) return false;
  Gdiplus::Graphics g(hdc);
  if (g.GetLastStatus() != Gdiplus::Ok) return false;
  g.SetSmoothingMode(Gdiplus::SmoothingModeNone);
  // Adding 127 rounds to the nearest value: alpha 128 scaled by 127 is 16256, which gives 64,
  // where plain division would give 63.
  auto scaled = [alpha](const DMColor& c) {
    return Gdiplus::Color(static_cast<BYTE>((c.a * alpha + 127) / 255), c.r, c.g, c.b);
  };
  // The two borders meet or cross here, so the inner sizes below would be zero or negative. For a
  // 10x4 rectangle and width 2, 4 >= 4 fills it whole.
  if (bw * 2 >= w || bw * 2 >= h) {
    // All border.
    Gdiplus::SolidBrush brush(scaled(bw > 0 ? border : bg));
    g.FillRectangle(&brush, dest.left, dest.top, w, h);
    return true;
  }
  if (!bg.IsTransparent()) {
    Gdiplus::SolidBrush brush(scaled(bg));
    // The background is inset by the border, so it does not show through a translucent one. A
    // 100x30 area with width 1 gets a 98x28 fill.
    g.FillRectangle(&brush, dest.left + bw, dest.top + bw, w - 2 * bw, h - 2 * bw);
  }
  if (bw > 0 && !border.IsTransparent()) {
    // Four strips that never overlap, so a translucent border is even.
    Gdiplus::SolidBrush brush(scaled(border));
    g.FillRectangle(&brush, dest.left, dest.top, w, bw);
    g.FillRectangle(&brush, dest.left, dest.bottom - bw, w, bw);
    g.FillRectangle(&brush, dest.left, dest.top + bw, bw, h - 2 * bw);
    g.FillRectangle(&brush, dest.right - bw, dest.top + bw, bw, h - 2 * bw);
  }
  return true;
}

DMCode DMColorSkin::SetBitmap(const void*, size_t, LPCWSTR) { return DM_ECODE_NOTIMPL; }

DMSmartPtrT<DMImage> DMColorSkin::GetImage() { return DMSmartPtrT<DMImage>(); }

DMCode DMColorSkin::UpdateSkin(WPARAM, LPARAM) { return DM_ECODE_OK; }

// Splits on semicolons. Blank items are skipped and hold no place, so "A;;B" gives two colours
// with B at state 1. One bad item, or no items at all, fails the list and leaves out untouched.
bool DMColorSkin::ParseList(LPCWSTR value, std::vector<DMColor>& out) {
  if (str::IsEmpty(value)) return false;
  std::vector<DMColor> colors;
  std::wstring text = value;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(L';', start);
    std::wstring item =
        str::Trim(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (!item.empty()) {
      DMColor c;
      if (!DMAttributeDispatch::ParseColor(item.c_str(), c)) return false;
      colors.push_back(c);
    }
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  if (colors.empty()) return false;
  out.swap(colors);
  return true;
}

DMCode DMColorSkin::SetAttribute(LPCWSTR name, LPCWSTR value, bool loading) {
  if (name == nullptr) return DM_ECODE_FAIL;
  DMCode code = DM_ECODE_OK;
  if (_wcsicmp(name, L"id") == 0 || _wcsicmp(name, L"name") == 0) {
    OnAttributeStart(name, value, loading);
    DMAutoLock guard(m_lock);
    m_name = value ? value : L"";
  } else if (_wcsicmp(name, L"clrbg") == 0 || _wcsicmp(name, L"clrborder") == 0) {
    OnAttributeStart(name, value, loading);
    std::vector<DMColor> colors;
    if (!ParseList(value, colors)) {
      DMLOG(4, L"[dmskin] %s: %s \"%s\" is not a colour list", GetName(), name,
            value ? value : L"");
      code = DM_ECODE_FAIL;
    } else {
      // The parsed list is swapped in whole under the lock, so a reader sees either the old list
      // or the new one.
      DMAutoLock guard(m_lock);
      (_wcsicmp(name, L"clrbg") == 0 ? m_bg : m_border).swap(colors);
    }
  } else if (_wcsicmp(name, L"border") == 0 || _wcsicmp(name, L"states") == 0) {
    OnAttributeStart(name, value, loading);
    int v = 0;
    bool isStates = _wcsicmp(name, L"states") == 0;
    // A border may be 0 but a state count must be at least 1, so states=0 is refused and the
    // previous count stays.
    if (!DMAttributeDispatch::ParseInt(value, v) || v < (isStates ? 1 : 0)) {
      DMLOG(4, L"[dmskin] %s: %s \"%s\" is not valid", GetName(), name, value ? value : L"");
      code = DM_ECODE_FAIL;
    } else {
      DMAutoLock guard(m_lock);
      (isStates ? m_states : m_borderWidth) = v;
    }
  } else if (_wcsicmp(name, L"size") == 0) {
    OnAttributeStart(name, value, loading);
    SIZE size = {0, 0};
    if (!DMAttributeDispatch::ParseSize(value, size) || size.cx < 0 || size.cy < 0) {
      DMLOG(4, L"[dmskin] %s: size \"%s\" is not w,h", GetName(), value ? value : L"");
      code = DM_ECODE_FAIL;
    } else {
      DMAutoLock guard(m_lock);
      m_size = size;
    }
  } else {
    // Other names go to the base class, without the start and finish calls made here.
    return IDMSkin::SetAttribute(name, value, loading);
  }
  return OnAttributeFinished(name, value, loading, code);
}

}  // namespace DM
