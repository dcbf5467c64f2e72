#pragma once
#include <windows.h>

#include <vector>

#include "DUIWindow.h"
#include "KvExport.h"

// The task count of the task-center icon ("tasknum" of the layout
// "taskcenterwnd"). Its "skin" is the digit strip: states 0 to 9 are the
// images of the digits 0 to 9. The control paints the count itself in
// place of its background: one digit centred, or two that meet in the
// middle of the client rectangle, at its top, each at the size of one
// state of the skin. Counts above 99 show (and are kept as) 99; a count
// below 0 shows 0.
//
// UI thread only.
class KV_EXPORT TaskCenterNum : public DM::DUIWindow {
  DMDECLARE_CLASS_NAME(DM::DUIWindow, L"TaskCenterNum", DM::DMREG_Window)
 public:
  static constexpr int kMaxShown = 99;

  // One digit to draw: the skin state and where.
  struct Digit {
    int state;
    RECT rc;
  };

  TaskCenterNum();
  ~TaskCenterNum() override;
  TaskCenterNum(const TaskCenterNum&) = delete;
  TaskCenterNum& operator=(const TaskCenterNum&) = delete;

  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  void SetNum(int count) { m_nNum = count; }
  int GetNum() const { return m_nNum; }

  // The digits of count in a client rectangle for digit images of one
  // size, left to right. Divisions truncate toward zero.
  static std::vector<Digit> LayoutDigits(int count, const RECT& client, SIZE digit);

 private:
  BOOL PaintDigits(DM::IDMCanvas* pCanvas);

  int m_nNum;
};
