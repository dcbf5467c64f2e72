#pragma once
#include <windows.h>

#include "CArray.h"
#include "DMHWnd.h"
#include "KvExport.h"

// The account start menu under the head portrait (layout "startmenuwnd").
//
// Not built yet: ShowWnd creates the window under the main window, or moves it to the
// main window's left and top edge, 383 px wide and as tall as the main
// window, and shows it. Its embedded page comes with the menu's own work.
//
// UI thread only.
class KV_EXPORT KvStartMenuWnd : public DM::DMHWnd {
 public:
  KvStartMenuWnd();
  ~KvStartMenuWnd() override;
  KvStartMenuWnd(const KvStartMenuWnd&) = delete;
  KvStartMenuWnd& operator=(const KvStartMenuWnd&) = delete;

  static constexpr int kWidth = 383;

  void ShowWnd();
  // Calls that script function of the embedded page ("ie") with the
  // arguments and answers its result code; E_FAIL while the menu has no
  // page.
  // Loads the embedded page ("ie") again; nothing while the menu has none.
  void RefreshPage();
  HRESULT ExecScript(const wchar_t* function, DM::CArray<const wchar_t*>& args, wchar_t* result,
                     int resultLength);
};
