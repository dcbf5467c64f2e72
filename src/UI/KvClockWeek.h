#pragma once
#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "DMEventMgr.h"
#include "KvExport.h"
#include "TaskClockMgr.h"

namespace DM {
class DMHWnd;
class DUICheckBox;
class DUIWindow;
}  // namespace DM

// The repeat days of the clock dialogs: the week list of their combo box
// "weekcbxex" (its drop-down "weeklistex"), nine items whose first child is
// a check box: 0 only once, 1 every day, 2 to 8 Sunday to Saturday, and the
// summary "weekinfo" on the combo's face. The rules and texts are plain
// functions; WeekList ties them to a dialog's controls.
//
// UI thread only.
namespace KvClockWeek {

constexpr int kItems = 9;
using Checks = std::array<bool, kItems>;

// After item index changed to checks[index]: only once clears the rest;
// every day checks all days; a day clears only once, and checks every day
// when all seven are checked; a day unchecked clears every day.
KV_EXPORT void ApplyRule(Checks& checks, int index);
// "只提示一次", "每天", or "每周" with the checked days' characters.
KV_EXPORT std::wstring Summary(const Checks& checks);
// 0 (once), 127 (every day) or the days' bits; nothing checked is 0.
KV_EXPORT uint8_t MaskOf(const Checks& checks);
// The day part of a clock's second line in the list: a one-time clock's
// date as "今天", "明天" or "%d月%d日" against today; "每天"; or "每周" and
// the days from Sunday to Saturday.
KV_EXPORT std::wstring DayText(const TaskClock& clock, const SYSTEMTIME& today);
// The next firing's date of a clock the dialogs hand over: a one-time
// clock gets the next occurrence of its time of day (today when it has not
// passed, else tomorrow).
KV_EXPORT void ComputeDate(TaskClock& clock);

// A dialog's week list and summary.
class KV_EXPORT WeekList {
 public:
  // Finds the combo, its items' check boxes and the summary in dlg and
  // takes their check changes; false when the combo is missing.
  bool Attach(DM::DMHWnd& dlg);
  // As a click would: the rules run.
  void CheckByUser(int index, bool checked);
  // The item's check box (null when the list has no such item).
  DM::DUICheckBox* Box(int index) const;
  Checks Get() const;
  uint8_t Mask() const { return MaskOf(Get()); }
  // A clock's mask as a dialog opens: 0 checks item 0, 127 item 1, any
  // other sets the days by its bits; by user, so the rules run.
  void ShowMask(uint8_t mask);
  std::wstring GetSummary() const;

 private:
  DM::DMCode OnCheckChanged(DM::DMEventArgs* evt);
  void Set(const Checks& checks, int except);
  void UpdateSummary();

  std::array<DM::DUICheckBox*, kItems> m_boxes{};
  DM::DUIWindow* m_summary = nullptr;
};

}  // namespace KvClockWeek
