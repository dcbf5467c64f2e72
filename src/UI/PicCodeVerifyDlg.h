#pragma once
#include <windows.h>

#include <cstddef>
#include <string>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "EventGlobal.h"
#include "KvExport.h"

// The picture check of a login (layout "dui_LoginPicCode"), modal over the
// login window: shows the account service's picture through the skin
// "PicCodeImg" of the application's skin pool, takes the code and can ask
// for a new picture with the same account and password.
//
// The picture bytes belong to whoever hands them in (the login worker keeps
// its "picdata" buffer until its next picture): the dialog decodes them into
// the skin and never frees them.
//
// DoModal answers 1 when a code was accepted (GetPicId, GetPicCode). While
// open, an update notice with code 2 cancels it and asks the login window to
// hide ("GSEVT_HIDE_LOGINWND"); a new picture of the service replaces the
// shown one.
//
// UI thread only. The password is kept for the refresh request only and is
// never logged.
class KV_EXPORT CPicCodeVerifyDlg : public DM::DMHDialog {
 public:
  static const wchar_t kSkinName[];

  CPicCodeVerifyDlg();
  ~CPicCodeVerifyDlg() override;
  CPicCodeVerifyDlg(const CPicCodeVerifyDlg&) = delete;
  CPicCodeVerifyDlg& operator=(const CPicCodeVerifyDlg&) = delete;

  void SetLoginData(const std::wstring& account, const std::wstring& password);
  // Stores the id and loads a copy of the bytes into "PicCodeImg" (made on
  // the first picture, reloaded after). The caller keeps its bytes.
  void SetPicture(const std::wstring& pic_id, const void* bytes, size_t size);
  const std::wstring& GetPicId() const { return m_strPicId; }
  const std::wstring& GetPicCode() const { return m_strCode; }

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;

  BEGIN_MSG_MAP_EX(CPicCodeVerifyDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(DM::DMHDialog)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  void ShowPicture();
  void OnOkBtn();
  void OnRefreshPicture();
  bool OnLoginResult(EventSender* sender, Bundle& data);
  bool OnUpdateInfo(EventSender* sender, Bundle& data);

 private:
  std::wstring m_strPicId;
  std::wstring m_strCode;
  std::wstring m_strAccount;
  std::wstring m_strPassword;
};
