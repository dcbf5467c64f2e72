#pragma once
#include <windows.h>

#include <cwchar>

#include "DUIWindow.h"

// An unread-count badge over a button's corner: the count in decimal as
// its text, the round face for one digit and the wide one, placed further
// out so that it stays on the corner, for more; shown exactly while the
// count is not 0.
//
// UI thread only.
namespace KvCountBadge {

struct Face {
  const wchar_t* skin;
  const wchar_t* pos;
};

inline void Show(DM::DUIWindow* badge, int count, const Face& one_digit, const Face& wide) {
  if (!badge) return;
  wchar_t text[16] = L"";
  swprintf(text, 16, L"%d", count);
  badge->SetAttribute(L"text", text, false);
  const Face& face = count <= 9 ? one_digit : wide;
  badge->SetAttribute(L"skin", face.skin, false);
  badge->SetAttribute(L"pos", face.pos, false);
  badge->DM_SetVisible(count != 0, true);
  badge->DM_Invalidate();
}

}  // namespace KvCountBadge
