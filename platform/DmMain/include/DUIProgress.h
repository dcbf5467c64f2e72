#pragma once
#include <windows.h>

#include <string>

#include "DUIWindow.h"
#include "DmMainDef.h"

namespace DM {

// A progress bar ("progress"): "min" and "max" (default 0 and 100),
// "value" (default 0, clamped to the range), "bvert" (fills upwards),
// "progskin" (the filled part, drawn over the "skin" background; its width
// follows the value), "clrprog" (the filled colour without a skin,
// default #3399ff), "bshowpercent" (draws "42%" centred in the text
// style).
class DM_EXPORT DUIProgress : public DUIWindow {
  DMDECLARE_CLASS_NAME(DUIWindow, L"progress", DMREG_Window)
 public:
  DUIProgress();
  ~DUIProgress() override;

  DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  // A range whose max is below min is refused.
  bool SetRange(int nMin, int nMax);
  void GetRange(int& nMin, int& nMax) const;
  // Clamped to the range; repaints when it changed. Answers the old value.
  int SetPos(int nPos);
  int GetPos() const { return m_nValue; }
  // 0..100.
  int GetPercent() const;

 protected:
  void DM_OnPaint(IDMCanvas* pCanvas);

  int m_nMin;
  int m_nMax;
  int m_nValue;
  bool m_bVert;
  bool m_bShowPercent;
  DMSmartPtrT<IDMSkin> m_pProgSkin;
  DMColor m_crProg;
};

}  // namespace DM
