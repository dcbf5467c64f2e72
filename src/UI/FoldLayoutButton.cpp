#include "FoldLayoutButton.h"

#include <wchar.h>

#include "DMApp.h"
#include "DMAttributeDispatch.h"

namespace DMAttr {
class FoldLayoutButtonAttr {
 public:
  static LPCWSTR SKIN_menuSkin;
};
DMAttrValueInit(FoldLayoutButtonAttr, SKIN_menuSkin)
}  // namespace DMAttr

FoldLayoutButton::FoldLayoutButton() = default;
FoldLayoutButton::~FoldLayoutButton() = default;

DM::DMCode FoldLayoutButton::SetAttribute(LPCWSTR name, LPCWSTR value, bool bLoadXml) {
  if (!name || _wcsicmp(name, DMAttr::FoldLayoutButtonAttr::SKIN_menuSkin) != 0)
    return DM::DUIButton::SetAttribute(name, value, bLoadXml);
  OnAttributeStart(name, value, bLoadXml);
  // A name that is not in the pool leaves the twin without a face: the old
  // one would show the other state (the mute item switches both faces).
  DM::DMSmartPtrT<DM::IDMSkin> skin;
  if (value && *value && g_pDMApp) skin = g_pDMApp->GetSkin(value);
  if (skin.get() != m_pMenuSkin.get()) m_pMenuSkin = skin;
  m_strMenuSkin = skin ? value : L"";
  // 2: repaint.
  return OnAttributeFinished(name, value, bLoadXml, 2);
}
