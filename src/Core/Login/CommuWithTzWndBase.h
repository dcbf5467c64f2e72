#pragma once
// A hidden SimpleWindow on a thread of its own that receives the voice-chat
// clients' WM_COPYDATA replies. Start runs the thread, which makes the
// window and pumps its messages; Close destroys the window on that thread,
// which ends the loop; Stop then joins the thread.
#include <windows.h>

#include "CThreadBase.h"
#include "KvExport.h"
#include "SimpleWindowBase.h"

class KV_EXPORT CommuWithTzWndBase : public SimpleWindowBase, public CThreadBase {
 public:
  CommuWithTzWndBase() = default;
  ~CommuWithTzWndBase() override;

  LRESULT WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
  // True when the reply was taken.
  virtual bool OnCopyData(WPARAM wparam, const COPYDATASTRUCT* data) = 0;

 protected:
  void Run() override;
  // The clients only ever send WM_COPYDATA to this window.
  std::vector<UINT> MessagesFromOtherProcesses() const override { return {WM_COPYDATA}; }
};
