#pragma once
#include "DUIButton.h"
#include "KvExport.h"

// A button of a FoldLayout row. Besides its own face it carries the face
// of its twin in the layout's drop-down menu ("menuSkin", any letter case),
// which the layout gives the menu entry it makes for the button. A name
// that is no skin of the pool leaves the button without a menu face.
//
// UI thread only.
class KV_EXPORT FoldLayoutButton : public DM::DUIButton {
  DMDECLARE_CLASS_NAME(DM::DUIButton, L"foldlayoutbutton", DM::DMREG_Window)
 public:
  FoldLayoutButton();
  ~FoldLayoutButton() override;
  FoldLayoutButton(const FoldLayoutButton&) = delete;
  FoldLayoutButton& operator=(const FoldLayoutButton&) = delete;

  DM::DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml = false) override;

  // The menu entry's face; null when none was given.
  DM::IDMSkin* GetMenuSkin() const { return m_pMenuSkin.get(); }
  // The name of that skin as the layout gave it ("" when none).
  const std::wstring& GetMenuSkinName() const { return m_strMenuSkin; }

 private:
  DM::DMSmartPtrT<DM::IDMSkin> m_pMenuSkin;
  std::wstring m_strMenuSkin;
};
