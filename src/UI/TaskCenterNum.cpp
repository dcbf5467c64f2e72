/*
 * Paints a count as one or two digit images, centred across the control. The erase message leads
 * to PaintDigits, which takes the digit size from the skin, and LayoutDigits works out the
 * rectangles without drawing.
 */
#include "TaskCenterNum.h"

#include "IDMCanvas.h"
#include "IDMSkin.h"

TaskCenterNum::TaskCenterNum() : m_nNum(0) {}
TaskCenterNum::~TaskCenterNum() = default;

std::vector<TaskCenterNum::Digit> TaskCenterNum::LayoutDigits(int count, const RECT& client,
                                                              SIZE digit) {
  if (count > kMaxShown) count = kMaxShown;
  if (count < 0) count = 0;
  const int tens = count / 10;
  const int ones = count % 10;
  const int width = client.right - client.left;
  std::vector<Digit> digits;
  auto at = [&](int state, int left) {
    digits.push_back({state, {left, client.top, left + digit.cx, client.top + digit.cy}});
  };
  // In a width of 40 with digits 10 wide, 7 starts at 15, while 42 puts its 4 at 10 and its 2 at
  // 20, meeting in the middle. Digits sit at the top edge, not centred vertically.
  if (tens == 0) {
    at(ones, client.left + (width - digit.cx) / 2);
  } else {
    at(tens, client.left + width / 2 - digit.cx);
    at(ones, client.left + width / 2);
  }
  return digits;
}

BOOL TaskCenterNum::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg != WM_ERASEBKGND) return DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
  // The skin is the digit strip, not a background: it is drawn here by
  // state, and never stretched over the whole control.
  lResult = PaintDigits(reinterpret_cast<DM::IDMCanvas*>(wParam));
  return TRUE;
}

BOOL TaskCenterNum::PaintDigits(DM::IDMCanvas* pCanvas) {
  if (m_nNum > kMaxShown) m_nNum = kMaxShown;
  DM::IDMSkin* skin = GetSkin();
  SIZE digit = {0, 0};
  // State n of the skin is the picture of digit n, so fewer than ten states can't show every
  // number; nothing is drawn then, yet the erase still counts as handled.
  if (!pCanvas || !skin || skin->GetStates() < 10 || !skin->GetStateSize(digit, 0)) return TRUE;
  RECT client = {};
  DV_GetClientRect(&client);
  for (const Digit& d : LayoutDigits(m_nNum, client, digit)) {
    pCanvas->DrawSkin(skin, &d.rc, d.state, 255);
  }
  return TRUE;
}
