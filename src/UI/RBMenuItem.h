#pragma once
#include <cstdint>

#include "DUIButton.h"
#include "KvExport.h"

// One entry of a side-bar button's second-level menu (layout
// "rightbar_menuitem"): a framework button whose caption stands 12 pixels
// in from the left while the entry is in its normal state and moves back
// to its place when hovered or pressed. The side bar writes the run id of
// the sub-menu record it shows.
//
// Not registered with the framework: made only by Create. UI thread only.
class KV_EXPORT RBMenuItem : public DM::DUIButton {
 public:
  static constexpr int kNormalIndent = 12;

  RBMenuItem();
  ~RBMenuItem() override;
  RBMenuItem(const RBMenuItem&) = delete;
  RBMenuItem& operator=(const RBMenuItem&) = delete;

  // A new entry built from "rightbar_menuitem" as the last child of panel.
  // When the layout does not load the entry comes back uninitialised and
  // not inserted (the caller then owns its one reference); null only
  // without a panel.
  static RBMenuItem* Create(DM::DUIWindow* panel);

  DM::DMCode DV_DrawText(DM::IDMCanvas* pCanvas, LPCWSTR pszBuf, int cchText, LPRECT lpRect,
                         UINT uFormat) override;

  int32_t GetRunId() const { return m_nRunId; }
  void SetRunId(int32_t runId) { m_nRunId = runId; }

 private:
  int32_t m_nRunId = 0;
};
