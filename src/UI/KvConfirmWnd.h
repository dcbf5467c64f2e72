#pragma once
#include <windows.h>

#include <string>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvExport.h"

// The common modal question with an OK and a cancel button (layout
// "confirmwnd", whose child "message" shows the question). The caller
// creates it, runs DoModal with its own window as parent and reads the end
// code: 1 for "ok", 2 for "cancel" (and any cancel the framework routes
// through OnCancel, such as Escape), 0 for "closebutton".
//
// UI thread only.
class KV_EXPORT KvConfirmWnd : public DM::DMHDialog {
 public:
  KvConfirmWnd();
  ~KvConfirmWnd() override;
  KvConfirmWnd(const KvConfirmWnd&) = delete;
  KvConfirmWnd& operator=(const KvConfirmWnd&) = delete;

  // Keeps the message and runs the framework's modal loop; -1 when no
  // window was made.
  using DM::DMHDialog::DoModal;
  int DoModal(const wchar_t* layout, const std::wstring& message, HWND parent, bool flag,
              RECT rect);

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  void OnCancel() override;

  BEGIN_MSG_MAP_EX(KvConfirmWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(DM::DMHDialog)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);

 private:
  std::wstring m_strMessage;
};
