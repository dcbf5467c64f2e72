/*
 * Turns nine check boxes into a repeat mask and its texts, and back. A check change reaches
 * OnCheckChanged, which reads all boxes, lets ApplyRule settle the others, writes them back
 * silently and renews the summary. Bit 0 is Sunday and bit 6 Saturday, so day d sits in item d + 2
 * throughout.
 */
#include "KvClockWeek.h"

#include "ClockTime.h"
#include "DMHWnd.h"
#include "DUICheckBox.h"
#include "DUIItemPanel.h"
#include "KvComboBoxEx.h"
#include "KvFormat.h"
#include "KvListBoxEx.h"

namespace KvClockWeek {
namespace {

// Indexed by mask bit, so the order must stay Sunday first.
const wchar_t* const kDayChars[7] = {L"日", L"一", L"二", L"三", L"四", L"五", L"六"};

// Mask 34 has bits 1 and 5 set and gives "每周一五".
std::wstring Weekly(unsigned mask) {
  std::wstring text = L"每周";
  for (int d = 0; d < 7; ++d) {
    if (mask >> d & 1u) text += kDayChars[d];
  }
  return text;
}

}  // namespace

// Expects checks[index] to hold the new state already and never alters that entry itself, which
// lets Set skip the box the user changed. Unchecking item 0 or 1 leaves the other items as they
// are.
void ApplyRule(Checks& checks, int index) {
  if (index < 0 || index >= kItems) return;
  const bool on = checks[index];
  if (index == 0) {
    if (on) {
      for (int i = 1; i < kItems; ++i) checks[i] = false;
    }
    return;
  }
  if (index == 1) {
    if (on) {
      checks[0] = false;
      for (int i = 2; i < kItems; ++i) checks[i] = true;
    }
    return;
  }
  if (on) {
    checks[0] = false;
    bool all = true;
    // With six days checked, checking the seventh turns item 1 on as well.
    for (int i = 2; i < kItems; ++i) all = all && checks[i];
    if (all) checks[1] = true;
  } else {
    checks[1] = false;
  }
}

std::wstring Summary(const Checks& checks) {
  if (checks[0]) return L"只提示一次";
  if (checks[1]) return L"每天";
  unsigned mask = 0;
  for (int i = 2; i < kItems; ++i) mask |= checks[i] ? 1u << (i - 2) : 0u;
  // No checked day reads as once, in step with MaskOf returning 0.
  return mask ? Weekly(mask) : L"只提示一次";
}

uint8_t MaskOf(const Checks& checks) {
  if (checks[0]) return 0;
  if (checks[1]) return 127;
  unsigned mask = 0;
  // Items 3 and 7 set bits 1 and 5: 2 + 32 = 34.
  for (int i = 2; i < kItems; ++i) mask |= checks[i] ? 1u << (i - 2) : 0u;
  return static_cast<uint8_t>(mask);
}

std::wstring DayText(const TaskClock& clock, const SYSTEMTIME& today) {
  const unsigned mask = clock.repeat & 0x7fu;
  if (mask == 127) return L"每天";
  if (mask != 0) return Weekly(mask);
  // Comparing day numbers rather than day fields keeps "明天" right across a month end: 31 January
  // to 1 February is a difference of 1. A past date falls through to month and day.
  const long long days = ClockTime::DayNumber(clock.year, clock.month, clock.day) -
                         ClockTime::DayNumber(today.wYear, today.wMonth, today.wDay);
  if (days == 0) return L"今天";
  if (days == 1) return L"明天";
  return KVBASE::Format(L"%d月%d日", clock.month, clock.day);
}

void ComputeDate(TaskClock& clock) {
  const uint8_t mask = clock.repeat;
  // A one-time clock has no day bits to search, so every day is allowed during the computation.
  // The real mask is put back afterwards; otherwise the clock would become a daily one.
  if (mask == 0) clock.repeat = 127;
  TaskClockMgr::ComputeNextFire(clock, false);
  clock.repeat = mask;
}

bool WeekList::Attach(DM::DMHWnd& dlg) {
  auto* combo = dlg.FindChildByNameT<DM::KvComboBoxEx>(L"weekcbxex");
  if (combo == nullptr) return false;
  m_summary = combo->FindChildByName(L"weekinfo");
  DM::KvListBoxEx* list = combo->GetListBox();
  for (int i = 0; i < kItems; ++i) {
    DM::DUIItemPanel* item = list && i < list->GetCount() ? list->GetItemPanel(i) : nullptr;
    DM::DUIWindow* first = item ? item->DM_GetWindow(DM::GDW_FIRSTCHILD) : nullptr;
    // A missing item or a first child of another class leaves a null entry, and the remaining
    // boxes keep their indexes. The subscription binds this object, so it must stay in place while
    // the boxes can fire.
    m_boxes[i] = dynamic_cast<DM::DUICheckBox*>(first);
    if (m_boxes[i]) {
      m_boxes[i]->GetEventMgrPtr()->SubscribeEvent(DM::DMEVT_CHECKCHANGED,
                                                   DM::Subscriber(&WeekList::OnCheckChanged, this));
    }
  }
  UpdateSummary();
  return true;
}

DM::DUICheckBox* WeekList::Box(int index) const {
  return index >= 0 && index < kItems ? m_boxes[index] : nullptr;
}

Checks WeekList::Get() const {
  Checks checks{};
  // A missing box counts as unchecked.
  for (int i = 0; i < kItems; ++i) checks[i] = m_boxes[i] && m_boxes[i]->DM_IsChecked();
  return checks;
}

void WeekList::CheckByUser(int index, bool checked) {
  if (DM::DUICheckBox* box = Box(index)) box->SetCheckByUser(checked);
}

void WeekList::ShowMask(uint8_t mask) {
  const unsigned days = mask & 0x7fu;
  if (days == 0) {
    CheckByUser(0, true);
  } else if (days == 127) {
    CheckByUser(1, true);
  } else {
    // Going through the rules matters here: the first day checked clears item 0 and a day
    // unchecked clears item 1. If either stayed checked, MaskOf would return 0 or 127 instead of,
    // say, 34.
    for (int d = 0; d < 7; ++d) CheckByUser(d + 2, (days >> d & 1u) != 0);
  }
  UpdateSummary();
}

std::wstring WeekList::GetSummary() const {
  return m_summary ? m_summary->DV_GetWindowText() : std::wstring();
}

DM::DMCode WeekList::OnCheckChanged(DM::DMEventArgs* evt) {
  int index = -1;
  for (int i = 0; i < kItems; ++i) {
    if (evt && evt->m_pSender == m_boxes[i]) index = i;
  }
  // Events from an unknown sender change nothing.
  if (index < 0) return DM::DM_ECODE_OK;
  Checks checks = Get();
  ApplyRule(checks, index);
  Set(checks, index);
  UpdateSummary();
  return DM::DM_ECODE_OK;
}

void WeekList::Set(const Checks& checks, int except) {
  // The dialog's own changes: without events, so they don't run the rules
  // again.
  for (int i = 0; i < kItems; ++i) {
    if (i == except || !m_boxes[i] || m_boxes[i]->DM_IsChecked() == checks[i]) continue;
    m_boxes[i]->DM_SetCheck(checks[i]);
    m_boxes[i]->DM_Invalidate();
  }
}

void WeekList::UpdateSummary() {
  // Without a summary control the boxes and the mask still work.
  if (m_summary == nullptr) return;
  const std::wstring text = Summary(Get());
  m_summary->SetAttribute(L"text", text.c_str());
  m_summary->SetAttribute(L"tiptext", text.c_str());
  m_summary->DM_Invalidate();
}

}  // namespace KvClockWeek
