/*
 * Swaps a button's skin between two stored names when the expand or unexpand attribute is set, and
 * leaves other attributes to the base button.
 */
#include "RBSplitBar.h"

#include <cwchar>

RBSplitBar::RBSplitBar() = default;
RBSplitBar::~RBSplitBar() = default;

DM::DMCode RBSplitBar::SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) {
  if (pszAttribute == nullptr) return DM::DUIButton::SetAttribute(pszAttribute, pszValue, bLoadXml);
  const std::wstring value = pszValue ? pszValue : L"";
  struct Text {
    const wchar_t* name;
    std::wstring* into;
  };
  const Text texts[] = {{L"expandskin", &m_expandSkin},
                        {L"unexpandskin", &m_unexpandSkin}};
  for (const Text& t : texts) {
    // A name is only stored here and shows at the next ShowFace, so it has to arrive before the
    // attribute that switches the face.
    if (_wcsicmp(pszAttribute, t.name) == 0) {
      *t.into = value;
      return DM::DM_ECODE_OK;
    }
  }
  if (_wcsicmp(pszAttribute, L"rightbar_expand") == 0 || _wcsicmp(pszAttribute, L"rightbar_unexpand") == 0) {
    ShowFace(_wcsicmp(pszAttribute, L"rightbar_expand") == 0);
    return DM::DM_ECODE_OK;
  }
  return DM::DUIButton::SetAttribute(pszAttribute, pszValue, bLoadXml);
}

void RBSplitBar::ShowFace(bool expanded) {
  m_bExpanded = expanded;
  const std::wstring& skin = expanded ? m_expandSkin : m_unexpandSkin;
  if (!skin.empty()) DM::DUIButton::SetAttribute(L"skin", skin.c_str(), false);
  DM_Invalidate();
}
