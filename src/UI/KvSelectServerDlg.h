#pragma once
#include <windows.h>

#include <string>

#include "DMHWnd.h"
#include "KvExport.h"

// The select-server web dialog (layout "selectserverwnd"), modal over the
// window its caller gives (the login mask over the main window).
//
// Not built yet: the embedded page and its page calls ("closeWnd" and the
// page-function table); the dialog keeps the address, shows its frame at
// the given size and ends with 0 when closed ("closebutton", Escape,
// WM_CLOSE).
//
// UI thread only.
class KV_EXPORT KvSelectServerDlg : public DM::DMHDialog {
 public:
  KvSelectServerDlg();
  ~KvSelectServerDlg() override;
  KvSelectServerDlg(const KvSelectServerDlg&) = delete;
  KvSelectServerDlg& operator=(const KvSelectServerDlg&) = delete;

  // Keeps the address and runs "selectserverwnd" over parent with the
  // rectangle 0, 0, width, height.
  using DM::DMHDialog::DoModal;
  INT_PTR DoModal(HWND parent, const std::wstring& url, int width, int height);
  const std::wstring& GetUrl() const { return m_strUrl; }

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  void OnCancel() override;

 private:
  std::wstring m_strUrl;
};
