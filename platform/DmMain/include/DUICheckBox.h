#pragma once
#include <windows.h>

#include "DUIWindow.h"
#include "DmMainDef.h"

namespace DM {

// A check box ("checkbox"): a box skin ("checkskin", eight states: normal,
// hover, pushed, disabled, then the same four checked; a skin with four
// states is drawn with the checked flag ignored) at the left, vertically
// centred, and the text right of it ("textmargin" left is kept free for
// the box). A click toggles it: DMEventCheckChangingCmdArgs (10004) first,
// which a handler may cancel, then the state changes and
// DMEventCheckChangedCmdArgs (10005) and the click (10000) follow.
// "checked" sets the state without events.
class DM_EXPORT DUICheckBox : public DUIWindow {
  DMDECLARE_CLASS_NAME(DUIWindow, L"checkbox", DMREG_Window)
 public:
  DUICheckBox();
  ~DUICheckBox() override;

  DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml = false) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  UINT DV_OnGetDlgCode() override;
  bool DV_IsFocusable() override;
  CSize DV_GetDesiredSize(LPRECT pRcContainer) override;

  // Changes the state as a click would (with the events); false when a
  // handler cancelled it or nothing changed.
  bool SetCheckByUser(bool bCheck);
  IDMSkin* GetCheckSkin() const { return m_pCheckSkin.get(); }

 protected:
  void DM_OnPaint(IDMCanvas* pCanvas);
  void OnLButtonDown(UINT nFlags, CPoint pt);
  void OnLButtonUp(UINT nFlags, CPoint pt);
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  virtual void OnClicked();
  CRect GetBoxRect();

  DMSmartPtrT<IDMSkin> m_pCheckSkin;
  bool m_bPressed;
};

// A radio button ("radiobutton"): a check box that is checked by a click and
// unchecks the siblings of the same "group" (any text; default "").
class DM_EXPORT DUIRadioButton : public DUICheckBox {
  DMDECLARE_CLASS_NAME(DUICheckBox, L"radiobutton", DMREG_Window)
 public:
  DUIRadioButton();
  ~DUIRadioButton() override;
  DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml = false) override;
  LPCWSTR GetGroup() const { return m_strGroup.c_str(); }

 protected:
  void OnClicked() override;
  std::wstring m_strGroup;
};

}  // namespace DM
