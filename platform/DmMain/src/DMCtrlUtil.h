#pragma once
// Helpers shared by the standard controls' attribute handlers and painters.
#include <windows.h>

#include <initializer_list>
#include <string>

#include "DMApp.h"
#include "DMAttributeDispatch.h"
#include "DMLogDispatch.h"
#include "DMStringUtil.h"
#include "DUIWindow.h"

namespace DM {
namespace ctl {

inline bool Is(LPCWSTR name, LPCWSTR key) { return str::IEquals(name, key); }

inline bool IsOneOf(LPCWSTR name, std::initializer_list<LPCWSTR> keys) {
  for (LPCWSTR k : keys) {
    if (str::IEquals(name, k)) return true;
  }
  return false;
}

inline LPCWSTR Safe(LPCWSTR s) { return s ? s : L""; }

// The log line of a value that does not parse; the setting stays.
inline DMCode Bad(DUIWindow* w, LPCWSTR name, LPCWSTR value) {
  DMLOG(3, L"[control] %s \"%s\": %s=\"%s\" is not a valid value; ignored", w->V_GetClassName(),
        w->GetName(), Safe(name), Safe(value));
  return DM_ECODE_FAIL;
}

inline bool Int(LPCWSTR v, int& out) { return DMAttributeDispatch::ParseInt(v, out); }
inline bool Bool(LPCWSTR v, bool& out) { return DMAttributeDispatch::ParseBool(v, out); }
inline bool Color(LPCWSTR v, DMColor& out) { return DMAttributeDispatch::ParseColor(v, out); }

// A skin attribute: an empty value clears it; a name that is not in the
// pool is logged and keeps the old skin (false).
inline bool Skin(DUIWindow* w, DMSmartPtrT<IDMSkin>& skin, LPCWSTR name, LPCWSTR value) {
  if (str::IsEmpty(value)) {
    skin = nullptr;
    return true;
  }
  DMSmartPtrT<IDMSkin> s = g_pDMApp->GetSkin(value);
  if (!s) {
    DMLOG(3, L"[control] %s \"%s\": %s \"%s\" is not in the skin pool", w->V_GetClassName(),
          w->GetName(), Safe(name), value);
    return false;
  }
  skin = s;
  return true;
}

// Draws state (clamped to the skin's states) of skin into rc.
inline void DrawSkinState(IDMCanvas* canvas, IDMSkin* skin, const CRect& rc, int state,
                          BYTE alpha) {
  if (skin == nullptr || rc.IsRectEmpty()) return;
  int n = skin->GetStates();
  if (n <= 0) return;
  if (state >= n) state = n - 1;
  if (state < 0) state = 0;
  canvas->DrawSkin(skin, rc, state, alpha);
}

inline DMColor Rgba(BYTE r, BYTE g, BYTE b, BYTE a = 0xFF) { return DMColor::FromRGBA(r, g, b, a); }

// The colour with its alpha scaled by alpha / 255.
inline DMColor Faded(DMColor c, BYTE alpha) {
  c.a = static_cast<BYTE>(c.a * alpha / 255);
  return c;
}

}  // namespace ctl
}  // namespace DM
