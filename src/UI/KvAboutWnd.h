#pragma once
#include <windows.h>

#include <string>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvExport.h"

// The about window (layout "aboutwnd"): its child "version" shows the
// version of the program's file as "Tz游戏版本：(product)-(file)", each
// version as its four 16-bit parts. "btn_exit" and "btn_ok" hide it; it is
// made once and then only hidden and shown.
//
// UI thread only.
class KV_EXPORT KvAboutWnd : public DM::DMHWnd {
 public:
  KvAboutWnd();
  ~KvAboutWnd() override;
  KvAboutWnd(const KvAboutWnd&) = delete;
  KvAboutWnd& operator=(const KvAboutWnd&) = delete;

  // Makes the window under the main window on first use, centres it when
  // hidden, brings it to the top and shows it. False when it can't be made.
  bool ShowWnd();

  // The text for the four version words of a file's version resource (file
  // version, then product version, as QnFileInfo gives them).
  static std::wstring VersionText(DWORD file_ms, DWORD file_ls, DWORD product_ms,
                                  DWORD product_ls);

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;

  BEGIN_MSG_MAP_EX(KvAboutWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
};
