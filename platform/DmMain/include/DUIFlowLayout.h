#pragma once
#include <windows.h>

#include "DUIWindow.h"
#include "DmMainDef.h"

namespace DM {

// A container that places its visible children one after another along
// one axis ("flowlayout" with "bvert" 0 or 1; "hlayout" is horizontal,
// "vlayout" vertical). Children with "pos" inside a flow layout are placed
// by the flow instead.
//
// Along the axis each child takes, in order: its "margin" before, its size
// ("width" for a row, "height" for a column: pixels, "auto" = DV_Measure,
// "*" = an equal share of what is left), its "margin" after, then the
// layout's "childspace" to the next child. Across the axis a child fills
// the area less its margins unless it has its own size there, in which
// case it is aligned by "childalign" ("top"/"left", "center", "bottom"/
// "right"; default the start). Children that do not fit are cut at the
// area's end (their rectangles are clipped, empty when beyond).
class DM_EXPORT DUIFlowLayout : public DUIWindow {
  DMDECLARE_CLASS_NAME(DUIWindow, L"flowlayout", DMREG_Window)
 public:
  DUIFlowLayout();
  ~DUIFlowLayout() override;

  DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml = false) override;
  DMCode DV_UpdateChildLayout() override;
  CSize DV_GetDesiredSize(LPRECT pRcContainer) override;

  bool IsVertical() const { return m_bVert; }
  int GetChildSpace() const { return m_nChildSpace; }

 protected:
  bool m_bVert;
  int m_nChildSpace;
  int m_nChildAlign;  // 0 start, 1 centre, 2 end
};

class DM_EXPORT DUIHLayout : public DUIFlowLayout {
  DMDECLARE_CLASS_NAME(DUIFlowLayout, L"hlayout", DMREG_Window)
 public:
  DUIHLayout();
};

class DM_EXPORT DUIVLayout : public DUIFlowLayout {
  DMDECLARE_CLASS_NAME(DUIFlowLayout, L"vlayout", DMREG_Window)
 public:
  DUIVLayout();
};

}  // namespace DM
