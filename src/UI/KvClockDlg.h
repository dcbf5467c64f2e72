#pragma once
#include <windows.h>

#include <string>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvClockWeek.h"
#include "KvExport.h"
#include "TaskClockMgr.h"

namespace DM {
class DUIComboBox;
class DUIEdit;
}  // namespace DM

// What the add and modify clock dialogs share: made on first use from their
// layout, owned by the list window, 361 x 246; the week list, "combo-hour"
// (item i = hour i), "combo-min" (item i = minute i) and "edit-task".
// "closebutton" hides the dialog. Tips and reports of their outcome go to
// the list window.
//
// UI thread only.
class KV_EXPORT KvClockDlg : public DM::DMHWnd {
 public:
  static constexpr int kWidth = 361;
  static constexpr int kHeight = 246;

  KvClockDlg(const wchar_t* layout, HWND owner);
  ~KvClockDlg() override;
  KvClockDlg(const KvClockDlg&) = delete;
  KvClockDlg& operator=(const KvClockDlg&) = delete;

  bool Hide();
  KvClockWeek::WeekList& GetWeekList() { return m_week; }
  HWND GetOwnerWnd() const { return m_hOwner; }

  BEGIN_MSG_MAP_EX(KvClockDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 protected:
  // Creates the window on first use; false when that failed.
  bool Ensure();
  // Moves the dialog to (x, y) at its size and shows it.
  void Place(int x, int y);
  BOOL OnInitDialog(HWND wnd, LPARAM param);
  // The time of day and the remark from the controls, the mask from the
  // week list; the remark falls back to the game name.
  void ReadInput(TaskClock& clock, const std::wstring& gameName);
  void SetTime(int hour, int minute);
  void SetRemark(const std::wstring& text);
  // Tip (2 success, 0 failure) and, on success, the report; both for the
  // list window.
  void Tell(bool ok, const wchar_t* okText, const wchar_t* failText, const wchar_t* reportKey,
            const wchar_t* reportDesc);
  // "closebutton" and "cancelbutton": hides the dialog; true when evt was one.
  bool HandleClose(DM::DMEventArgs* evt);

  const wchar_t* m_layout;
  HWND m_hOwner;
  KvClockWeek::WeekList m_week;
  DM::DUIComboBox* m_pHour = nullptr;
  DM::DUIComboBox* m_pMinute = nullptr;
  DM::DUIEdit* m_pTask = nullptr;
};
