#include "FoldLayoutButton.h"

#include <wchar.h>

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
  DM::DMCode code = DM::DM_ECODE_OK;
  // A name that is not in the pool keeps the old face (the base logs it).
  if (SetSkinAttr(m_pMenuSkin, value, name))
    m_strMenuSkin = value ? value : L"";
  else
    code = DM::DM_ECODE_FAIL;
  return OnAttributeFinished(name, value, bLoadXml, code);
}
