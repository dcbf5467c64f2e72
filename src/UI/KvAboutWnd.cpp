/*
 * Shows the about window and fills in the version of the running program's file. ShowWnd reuses an
 * existing window, so the text is set once, in OnInitDialog, and the buttons merely hide the
 * window.
 */
#include "KvAboutWnd.h"

#include "DMEventMgr.h"
#include "KvFormat.h"
#include "KvToolWndShow.h"
#include "QnPath.h"

KvAboutWnd::KvAboutWnd() = default;
KvAboutWnd::~KvAboutWnd() = default;

bool KvAboutWnd::ShowWnd() {
  if (!KvToolWndShow::Ensure(*this, L"aboutwnd", true)) return false;
  KvToolWndShow::CentreWhenHidden(*this);
  KvToolWndShow::BringUp(*this);
  return true;
}

std::wstring KvAboutWnd::VersionText(DWORD file_ms, DWORD file_ls, DWORD product_ms,
                                     DWORD product_ls) {
  // The file version comes first in the parameters but last in the text. Each word holds two
  // parts, high half first: 0x00010002 and 0x00030004 print as 1.2.3.4.
  return KVBASE::Format(L"Tz游戏版本：(%u.%u.%u.%u)-%u.%u.%u.%u", HIWORD(product_ms),
                        LOWORD(product_ms), HIWORD(product_ls), LOWORD(product_ls),
                        HIWORD(file_ms), LOWORD(file_ms), HIWORD(file_ls), LOWORD(file_ls));
}

BOOL KvAboutWnd::OnInitDialog(HWND /*wndFocus*/, LPARAM /*lInitParam*/) {
  std::wstring path;
  DWORD a = 0, b = 0, c = 0, d = 0;
  if (!KVBASE::QnPath::getAppPath(path) || !KVBASE::QnFileInfo::GetFileVersion(path, a, b, c, d)) {
    // When the path or version cannot be read, the label keeps its layout text and the window
    // still opens.
    return TRUE;
  }
  if (DM::DUIWindow* version = FindChildByName(L"version")) {
    version->DV_SetWindowText(VersionText(a, b, c, d).c_str());
  }
  return TRUE;
}

DM::DMCode KvAboutWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (!pEvt || pEvt->GetEventID() != DM::DMEventCmdArgs::EventID) return DM::DM_ECODE_FAIL;
  if (_wcsicmp(pEvt->m_szNameFrom, L"btn_exit") == 0 || _wcsicmp(pEvt->m_szNameFrom, L"btn_ok") == 0) {
    ShowWindow(SW_HIDE);
    return DM::DM_ECODE_OK;
  }
  return DM::DM_ECODE_FAIL;
}
