/*
 * Runs the guest pay reminder as a modal dialog and turns its button clicks into a usage report
 * plus a dialog result. SetTextLines must come before DoModal, because OnInitDialog copies the
 * stored texts into the layout once, as the dialog opens. A click goes through DMHandleEvent to
 * Finish, which reports and then ends the dialog, while OnCancel ends it with 0 and no report.
 */
#include "GuestPayTipDlg.h"

#include "BindAccountDlg.h"
#include "DMEventMgr.h"
#include "KvContainHall.h"

GuestPayTipDlg::GuestPayTipDlg() = default;
GuestPayTipDlg::~GuestPayTipDlg() = default;

void GuestPayTipDlg::SetTextLines(const std::wstring& line1, const std::wstring& line2) {
  m_strLine1 = line1;
  m_strLine2 = line2;
}

INT_PTR GuestPayTipDlg::DoModal() {
  KvContainHall::Get().PostUsageEvent(L"login/lby_cb/ykms/cztx", L"登录/客户端/游客模式/充值提醒");
  return DM::DMHDialog::DoModal(L"GuestPayTipDlg", KvContainHall::Get().GetMainWnd(), false,
                                RECT{0, 0, 0, 0});
}

BOOL GuestPayTipDlg::OnInitDialog(HWND, LPARAM) {
  if (DM::DUIWindow* line = FindChildByName(L"textline1")) line->SetAttribute(L"text", m_strLine1.c_str());
  if (DM::DUIWindow* line = FindChildByName(L"textline2")) line->SetAttribute(L"text", m_strLine2.c_str());
  return TRUE;
}

// The code is both the dialog result and the index into the two tables, so it must be 0 (close), 1
// (cancel) or 2 (switch account), and the tables must keep that order.
void GuestPayTipDlg::Finish(INT_PTR code) {
  static const wchar_t* const kKeys[] = {L"click/lby_cb/ykms/cztx/gb", L"click/lby_cb/ykms/cztx/qx",
                                         L"click/lby_cb/ykms/cztx/zwzszh"};
  static const wchar_t* const kLabels[] = {L"点击/客户端/游客模式/充值提醒/关闭",
                                           L"点击/客户端/游客模式/充值提醒/取消",
                                           L"点击/客户端/游客模式/充值提醒/转为正式账号"};
  KvContainHall::Get().PostUsageEvent(kKeys[code], kLabels[code]);
  EndDialog(code);
}

DM::DMCode GuestPayTipDlg::DMHandleEvent(DM::DMEventArgs* pEvt) {
  const int code = PromptButtonCode(pEvt);
  // A negative code means the event is not a click on one of the prompt's buttons, so the base
  // class gets it.
  if (code < 0) return DM::DMHDialog::DMHandleEvent(pEvt);
  Finish(code);
  return DM::DM_ECODE_OK;
}

// Escape and WM_CLOSE end the reminder as its close button does.
void GuestPayTipDlg::OnCancel() { EndDialog(0); }
