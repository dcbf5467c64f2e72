#pragma once
#include <string>

#include "DUIButton.h"
#include "KvExport.h"

// The split bar on a side bar's left edge ("rbsplitbar"): a button whose
// face follows the bar. The side bar sets "rightbar_expand" when it opens
// and "rightbar_unexpand" when it folds (the values are not read); the
// split bar then takes "expandskin" (the arrow that folds the bar) or
// "unexpandskin" (the arrow that opens it). Without them its own "skin"
// stays. Its tip is the bar's (the hot-key tip).
//
// UI thread only.
class KV_EXPORT RBSplitBar : public DM::DUIButton {
  DMDECLARE_CLASS_NAME(DM::DUIButton, L"rbsplitbar", DM::DMREG_Window)
 public:
  RBSplitBar();
  ~RBSplitBar() override;
  RBSplitBar(const RBSplitBar&) = delete;
  RBSplitBar& operator=(const RBSplitBar&) = delete;

  DM::DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml = false) override;
  // True after "rightbar_expand", false after "rightbar_unexpand" (and at
  // first).
  bool IsShowingExpanded() const { return m_bExpanded; }

 private:
  void ShowFace(bool expanded);

  std::wstring m_expandSkin;
  std::wstring m_unexpandSkin;
  bool m_bExpanded = false;
};
