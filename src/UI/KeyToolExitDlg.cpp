/*
 * Asks what to do about running macro tasks and returns the answer as the modal result. DoModal
 * reports that the dialog is shown before opening it; DMHandleEvent then looks up the clicked
 * control in one table that supplies both the usage report and the result.
 */
#include "KeyToolExitDlg.h"

#include <cwchar>

#include "DMEventMgr.h"
#include "KvContainHall.h"

namespace {

struct Choice {
  const wchar_t* control;
  int result;
  const wchar_t* key;
  const wchar_t* label;
};

// A new button needs only a row here, as long as its result stays distinct for DoModal's caller.
constexpr Choice kChoices[] = {
    {L"showMaroc", 1, L"click/KeyTool/tcts/ckdqyxrw", L"点击/按键辅助工具/退出提示/查看当前运行任务"},
    {L"stopMaroc", 2, L"click/KeyTool/tcts/qztzrw", L"点击/按键辅助工具/退出提示/强制停止任务"},
    {L"closebutton", 0, L"click/KeyTool/tcts/close", L"点击/按键辅助工具/退出提示/关闭提示"},
};

}  // namespace

KeyToolExitDlg::KeyToolExitDlg() = default;
KeyToolExitDlg::~KeyToolExitDlg() = default;

INT_PTR KeyToolExitDlg::DoModal() {
  KvContainHall& hall = KvContainHall::Get();
  hall.PostUsageEvent(L"login/KeyTool/tcts", L"登录/按键辅助工具/退出提示");
  return DM::DMHDialog::DoModal(L"keytool_exitdlg", hall.GetMainWnd(), false, RECT{0, 0, 0, 0});
}

DM::DMCode KeyToolExitDlg::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom) {
    for (const Choice& choice : kChoices) {
      // Names are compared without regard to case; a command matching no row falls through to the
      // base class.
      if (_wcsicmp(pEvt->m_szNameFrom, choice.control) != 0) continue;
      KvContainHall::Get().PostUsageEvent(choice.key, choice.label);
      EndDialog(choice.result);
      return DM::DM_ECODE_OK;
    }
  }
  return DM::DMHDialog::DMHandleEvent(pEvt);
}

// Escape and WM_CLOSE end the dialog as its close button does, without the
// button's report.
void KeyToolExitDlg::OnCancel() { EndDialog(0); }
