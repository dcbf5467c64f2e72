#pragma once
#include <cstdint>

#include "DUIButton.h"
#include "KvExport.h"

// The button of a side-bar item ("rbbutton", layout "rightbar_buttonitem"):
// its icon ("iconskin") above its caption, a fade-in of the whole button on
// hover ("bfade", the framework button's fade), and the hover and leave
// command events (10001, 10002) that the side bar and the item's menu
// window listen to.
//
// Painting (WM_PAINT) replaces the framework button's: while a fade runs
// the style alpha is set to style alpha x fade alpha / 255 for the paint
// and put back afterwards, and the fade advances at most once per 10 ms of
// repaints (never past 255). The icon is fitted into the client rectangle,
// moved 7 pixels up, and the caption 25 pixels down; both take the alpha
// of the paint.
//
// The side bar writes the run id of the item's configuration record.
//
// UI thread only.
class KV_EXPORT RBButton : public DM::DUIButton {
  DMDECLARE_CLASS_NAME(DM::DUIButton, L"rbbutton", DM::DMREG_Window)
 public:
  static constexpr int kIconLift = 7;
  static constexpr int kCaptionDrop = 25;

  RBButton();
  ~RBButton() override;
  RBButton(const RBButton&) = delete;
  RBButton& operator=(const RBButton&) = delete;

  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  DM::DMCode DV_DrawText(DM::IDMCanvas* pCanvas, LPCWSTR pszBuf, int cchText, LPRECT lpRect,
                         UINT uFormat) override;

  int32_t GetRunId() const { return m_nRunId; }
  void SetRunId(int32_t runId) { m_nRunId = runId; }

 private:
  void OnPaint(DM::IDMCanvas* pCanvas);
  // The framework button's painting without its own icon, then the icon
  // lifted, all at the current style alpha.
  void PaintAll(DM::IDMCanvas* pCanvas);
  void OnHover(WPARAM wParam, CPoint pt);
  void OnLeave();

  int32_t m_nRunId = 0;
};
