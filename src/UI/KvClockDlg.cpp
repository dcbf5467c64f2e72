/*
 * Carries the window and control handling that the add and modify dialogs build on. Ensure makes
 * the window and, through WM_INITDIALOG, finds the controls; SetTime, SetRemark and Place then
 * prepare it, and ReadInput collects the entries when the user confirms. Control pointers may stay
 * null when the layout lacks a control, so each use checks them.
 */
#include "KvClockDlg.h"

#include "DUIComboBox.h"
#include "DUIEdit.h"
#include "KvContainHall.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "QnWindowMgr.h"

// Keeps the layout pointer without copying the text, so it must outlive the dialog; the derived
// dialogs pass string literals.
KvClockDlg::KvClockDlg(const wchar_t* layout, HWND owner) : m_layout(layout), m_hOwner(owner) {}
KvClockDlg::~KvClockDlg() = default;

bool KvClockDlg::Ensure() {
  if (IsWindow()) return true;
  if (!DM_CreateWindow(m_layout, 0, 0, 0, 0, m_hOwner)) return false;
  // SendMessageW returns after OnInitDialog has run, so callers can use the week list and the
  // combo boxes as soon as Ensure succeeds. The window has zero size until Place.
  SendMessageW(WM_INITDIALOG, 0, 0);
  return true;
}

void KvClockDlg::Place(int x, int y) {
  SetWindowPos(nullptr, x, y, kWidth, kHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(SW_SHOW);
}

bool KvClockDlg::Hide() {
  if (IsWindow() && IsWindowVisible()) ShowWindow(SW_HIDE);
  return true;
}

BOOL KvClockDlg::OnInitDialog(HWND, LPARAM) {
  m_week.Attach(*this);
  m_pHour = FindChildByNameT<DM::DUIComboBox>(L"combo-hour");
  m_pMinute = FindChildByNameT<DM::DUIComboBox>(L"combo-min");
  m_pTask = FindChildByNameT<DM::DUIEdit>(L"edit-task");
  for (auto* combo : {m_pHour, m_pMinute}) {
    // A combo box that already has items is left alone, so a repeated WM_INITDIALOG adds no
    // duplicates.
    if (combo == nullptr || combo->GetCount() > 0) continue;
    const int count = combo == m_pHour ? 24 : 60;
    for (int i = 0; i < count; ++i) {
      wchar_t text[8];
      swprintf(text, 8, L"%02d", i);
      combo->AddString(text, i);
    }
  }
  return TRUE;
}

void KvClockDlg::ReadInput(TaskClock& clock, const std::wstring& gameName) {
  clock.remark = m_pTask ? m_pTask->GetWindowText() : std::wstring();
  if (clock.remark.empty()) clock.remark = gameName;
  clock.repeat = m_week.Mask();
  // The item index is the value itself: "09" is item 9 and gives hour 9. A missing combo box gives
  // 0.
  clock.hour = m_pHour ? m_pHour->GetCurSel() : 0;
  clock.minute = m_pMinute ? m_pMinute->GetCurSel() : 0;
}

void KvClockDlg::SetTime(int hour, int minute) {
  if (m_pHour) m_pHour->SetCurSel(hour);
  if (m_pMinute) m_pMinute->SetCurSel(minute);
}

void KvClockDlg::SetRemark(const std::wstring& text) {
  if (m_pTask) m_pTask->DV_SetWindowText(text.c_str());
}

void KvClockDlg::Tell(bool ok, const wchar_t* okText, const wchar_t* failText, const wchar_t* reportKey,
                      const wchar_t* reportDesc) {
  // The report goes out even when there is no window manager to show the tip.
  if (ok && reportKey) KvContainHall::Get().PostUsageEvent(reportKey, reportDesc);
  KvMainImpl* impl = KvMain::CurrentImpl();
  if (impl && impl->m_pWindowMgr) impl->m_pWindowMgr->ShowTips(ok ? 2 : 0, ok ? okText : failText, m_hOwner);
}

bool KvClockDlg::HandleClose(DM::DMEventArgs* evt) {
  // Also false for a null event, so callers still have to check for null afterwards.
  if (evt == nullptr || evt->GetEventID() != DM::DMEVT_CMD || evt->m_szNameFrom == nullptr) return false;
  if (_wcsicmp(evt->m_szNameFrom, L"closebutton") != 0 && _wcsicmp(evt->m_szNameFrom, L"cancelbutton") != 0) {
    return false;
  }
  Hide();
  return true;
}
