#pragma once
// Real input for windows that a parallel test's window can push from the
// front: bringing a window back and telling when it lost the keyboard.
#include <windows.h>

#include <utility>
#include <vector>

#include "UiPump.h"

namespace kvtest {

// Brings hwnd (a top-level window of this thread) to the front with the
// keyboard focus, asking again while a window of another process takes
// the front back. False when it did not get there within timeout_ms.
bool BringToFront(HWND hwnd, DWORD timeout_ms = 10000);

// Counts the messages `message` sent to some windows of the calling
// thread while it lives, from a FocusWatch's record (so only the messages
// it records: activation, focus and showing). Real keys sent to a window
// while its WM_KILLFOCUS count moved may have gone to a window of a
// parallel test that came to the front: such input did not reach the
// window and is sent again. UI thread only.
class SentMessageCount {
 public:
  SentMessageCount(std::vector<HWND> windows, UINT message) : windows_(std::move(windows)), message_(message) {}
  int Count() const { return watch_.Sent(windows_, message_); }

 private:
  FocusWatch watch_;
  std::vector<HWND> windows_;
  UINT message_;
};

}  // namespace kvtest
