#pragma once
#include <string>

#include "DUIButton.h"
#include "DUIFlowLayout.h"
#include "KvExport.h"

class FoldLayoutMenu;

// The folding row of buttons (the tool buttons of a game page's navigation
// bar). Items are laid out right-aligned from the right edge leftwards;
// those that do not fit are folded away and offered in a drop-down menu
// (FoldLayoutMenu, layout "gamebarmenu") opened from a button at the right
// edge. A show/hide button left of the row collapses the whole row into the
// menu and brings it back. Clicks on the items and on their twins in the
// menu reach the layout's owner as the items' own click events, so the
// owner does not care where the user clicked.
//
// Children: the items (FoldLayoutButton, in XML order), then the show/hide
// button "showhidebutton", then the drop-down button "dropdownbutton". The
// gap between neighbouring items is the flow layout's "childpaddlen"
// (also read as "childspace").
//
// Attributes besides the flow layout's: "showbuttonSkin" (show/hide face
// while collapsed; its size is the button's), "hidebuttonSkin" (the face
// while shown), "menubuttonSkin" (face and size of the drop-down button),
// "menuBgSkin" (the menu's background), "menuWidth" (pixels, default
// kDefMenuWidth) and "menuitemHeight" (pixels, default kDefMenuItemHeight).
// A missing skin leaves its button without a face and, for the two
// show/hide skins and the drop-down skin, without room.
//
// The menu's entries are made once, from the items present at the first
// opening; items added later get no entry.
//
// UI thread only.
class KV_EXPORT FoldLayout : public DM::DUIHLayout {
  DMDECLARE_CLASS_NAME(DM::DUIHLayout, L"FoldLayout", DM::DMREG_Layout)
 public:
  // Used when the layout leaves "menuWidth" or "menuitemHeight" out: a menu
  // that fits the usual four-character entry names, and entries as high as
  // the navigation bar's buttons.
  enum : int { kDefMenuWidth = 120, kDefMenuItemHeight = 30 };

  FoldLayout();
  ~FoldLayout() override;
  FoldLayout(const FoldLayout&) = delete;
  FoldLayout& operator=(const FoldLayout&) = delete;

  DM::DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml = false) override;
  DM::DMCode DV_CreateChildWnds(DM::DMXmlNode& XmlNode) override;
  DM::DMCode DV_UpdateChildLayout() override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  // Gives the item of that name (when it is a FoldLayoutButton) a new face
  // and menu face, and its menu entry (when the menu exists) the new menu
  // face; both repaint.
  void SetItemSkin(LPCWSTR itemName, LPCWSTR skinName, LPCWSTR menuSkinName);

  // ---- state (the navigation bar and tests read it) ---------------------
  int GetItemCount() const;
  int GetFoldedCount() const { return m_nFoldedCount; }
  bool IsCollapsed() const { return m_bCollapsed; }
  int GetMenuWidth() const { return m_nMenuWidth; }
  int GetMenuItemHeight() const { return m_nMenuItemHeight; }
  DM::DUIButton* GetShowHideButton() const { return m_pShowHideBtn; }
  DM::DUIButton* GetDropDownButton() const { return m_pDropDownBtn; }
  // Null until the first drop-down click.
  FoldLayoutMenu* GetMenu() const { return m_pMenu; }

  // What a click on the two buttons does.
  void ToggleCollapsed();
  void ShowMenu();

 private:
  DM::DMCode OnItemClick(DM::DMEventArgs* pEvt);
  DM::DMCode OnShowHideClick(DM::DMEventArgs* pEvt);
  DM::DMCode OnDropDownClick(DM::DMEventArgs* pEvt);
  DM::DUIButton* MakeButton(LPCWSTR skinName, LPCWSTR name);
  DM::DUIWindow* MenuPanel() const;
  bool CreateMenu();
  void DestroyMenu();
  static CSize SkinSize(DM::IDMSkin* skin);

  DM::DMSmartPtrT<DM::IDMSkin> m_pShowSkin;
  DM::DMSmartPtrT<DM::IDMSkin> m_pHideSkin;
  DM::DMSmartPtrT<DM::IDMSkin> m_pMenuBtnSkin;
  DM::DMSmartPtrT<DM::IDMSkin> m_pMenuBgSkin;
  std::wstring m_strShowSkin;
  std::wstring m_strHideSkin;
  std::wstring m_strMenuBtnSkin;
  std::wstring m_strMenuBgSkin;
  DM::DUIButton* m_pShowHideBtn;  // children; the tree holds them
  DM::DUIButton* m_pDropDownBtn;
  bool m_bInLayout;
  bool m_bCollapsed;
  FoldLayoutMenu* m_pMenu;  // one reference, from the first drop-down on
  int m_nFoldedCount;
  int m_nMenuWidth;
  int m_nMenuItemHeight;
};
