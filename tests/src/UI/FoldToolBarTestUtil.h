#pragma once
// Helpers of the fold-layout and tool-bar tests: a host window that records
// the click events that reach it, and screenshots into the build's
// screenshots folder.
#include <windows.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DMHWnd.h"
#include "IDMCanvas.h"

namespace foldbartest {

struct Click {
  std::wstring name;
  int id = 0;
};

// Every click (10000) that reaches the window is recorded.
class ClickHost : public DM::DMHWnd {
 public:
  DM::DMCode DMHandleEvent(DM::DMEventArgs* e) override {
    if (e->GetEventID() != DM::DMEVT_CMD) return DM::DM_ECODE_FAIL;
    clicks.push_back(Click{e->m_szNameFrom ? e->m_szNameFrom : L"", e->m_IdFrom});
    return DM::DM_ECODE_OK;
  }
  std::vector<Click> clicks;
};

inline std::wstring ScreenshotPath(const wchar_t* file) {
  std::wstring dir = kvtest::BinDir();
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  dir += L"..\\screenshots\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir + file;
}

// Copies what a window shows (its client area, from its DC) into canvas at
// (x, y), opaque.
inline void CopyWindow(HWND hwnd, DM::IDMCanvas* canvas, int x, int y) {
  RECT client = {};
  GetClientRect(hwnd, &client);
  HDC dc = GetDC(hwnd);
  BitBlt(canvas->GetDC(), x, y, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  ReleaseDC(hwnd, dc);
}

inline void MakeOpaque(DM::IDMCanvas* canvas) {
  const CSize size = canvas->GetSize();
  DWORD* bits = canvas->GetPixelBits();
  for (int i = 0; i < size.cx * size.cy; ++i) bits[i] |= 0xFF000000u;
}

}  // namespace foldbartest
