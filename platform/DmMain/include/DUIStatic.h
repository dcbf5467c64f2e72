#pragma once
#include <windows.h>

#include "DUIWindow.h"
#include "DmMainDef.h"

namespace DM {

// A text ("static"). One line by default, in the style's alignment;
// "bmultilines" 1 wraps the text at word breaks inside the client
// rectangle, with "lineinter" extra pixels between lines, and honours line
// breaks (a line feed, or the two characters "\n" as layouts write them).
// Draws the "skin" (state 0, or the disabled state) behind the text.
class DM_EXPORT DUIStatic : public DUIWindow {
  DMDECLARE_CLASS_NAME(DUIWindow, L"static", DMREG_Window)
 public:
  DUIStatic();
  ~DUIStatic() override;

  DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml = false) override;
  DMCode DV_DrawText(IDMCanvas* pCanvas, LPCWSTR pszBuf, int cchText, LPRECT lpRect,
                     UINT uFormat) override;
  CSize DV_GetDesiredSize(LPRECT pRcContainer) override;

  bool IsMultiLines() const { return m_bMultiLines; }
  int GetLineInter() const { return m_nLineInter; }

 protected:
  bool m_bMultiLines;
  int m_nLineInter;
};

}  // namespace DM
