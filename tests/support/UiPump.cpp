#include "UiPump.h"

namespace kvtest {

void PumpPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  for (;;) {
    PumpPending();
    if (done()) return true;
    if (GetTickCount() - start >= timeout_ms) return done();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

bool MoveCursorAndHold(POINT pt, DWORD timeout_ms) {
  SetCursorPos(pt.x, pt.y);
  auto there = [&pt] {
    POINT now = {};
    return GetCursorPos(&now) && now.x == pt.x && now.y == pt.y;
  };
  int steady = 0;
  const DWORD start = GetTickCount();
  while (steady < 5 && GetTickCount() - start < timeout_ms) {
    PumpPending();
    if (there()) {
      ++steady;
    } else {
      steady = 0;
      SetCursorPos(pt.x, pt.y);
    }
    Sleep(5);
  }
  return steady >= 5;
}

bool RealLeftClick(POINT pt) {
  SetCursorPos(pt.x, pt.y);
  PumpPending();
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  return SendInput(2, in, sizeof(INPUT)) == 2;
}

}  // namespace kvtest
