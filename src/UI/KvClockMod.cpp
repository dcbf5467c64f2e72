/*
 * Edits an existing clock through a copy kept in m_clock. ShowWnd takes the copy and fills the
 * controls from it; Save combines its identity with the new entries, computes the next date and
 * hands the result to ModifyClock. Closing without saving leaves the manager's clock untouched.
 */
#include "KvClockMod.h"

#include "KvMain.h"
#include "KvMainImpl.h"

KvClockMod::KvClockMod(HWND owner) : KvClockDlg(L"clockmod", owner) {}
KvClockMod::~KvClockMod() = default;

bool KvClockMod::ShowWnd(int x, int y, const TaskClock& clock) {
  if (!Ensure()) return false;
  // While the dialog is visible neither m_clock nor the controls change, so Save cannot write one
  // clock's entries under another clock's id.
  if (!IsWindowVisible()) {
    m_clock = clock;
    if (DM::DUIWindow* game = FindChildByName(L"static-game")) game->DV_SetWindowText(clock.gameName.c_str());
    if (DM::DUIWindow* server = FindChildByName(L"static-server")) {
      server->DV_SetWindowText(clock.serverName.c_str());
    }
    m_week.ShowMask(clock.repeat);
    // The combo boxes end at items 23 and 59, so a stored 24:60 is shown as 00:00.
    SetTime(clock.hour >= 24 ? 0 : clock.hour, clock.minute >= 60 ? 0 : clock.minute);
    SetRemark(clock.remark);
    Place(x, y);
  }
  Invalidate();
  return true;
}

bool KvClockMod::Save() {
  TaskClock clock;
  clock.gameId = m_clock.gameId;
  clock.gameName = m_clock.gameName;
  clock.serverId = m_clock.serverId;
  clock.serverName = m_clock.serverName;
  // The id names the clock to be modified.
  clock.clockId = m_clock.clockId;
  // The task link and the sound flag stay with the clock: a change of time
  // or text must not cut it from its catalogue task.
  clock.task = m_clock.task;
  clock.gameTaskId = m_clock.gameTaskId;
  clock.sound = m_clock.sound;
  // Fills remark, mask, hour and minute; an emptied text becomes the stored game name.
  ReadInput(clock, m_clock.gameName);
  KvClockWeek::ComputeDate(clock);
  KvMainImpl* impl = KvMain::CurrentImpl();
  const bool ok = impl && impl->m_pTaskClockMgr && impl->m_pTaskClockMgr->ModifyClock(clock);
  // The tip belongs to the list window, so hiding this dialog next does not affect it.
  Tell(ok, L"修改闹钟成功", L"修改闹钟失败", L"click/lby_cb/clock/revisesuccess", L"点击/客户端/闹钟/修改闹钟成功");
  Hide();
  return ok;
}

DM::DMCode KvClockMod::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (HandleClose(pEvt)) return DM::DM_ECODE_OK;
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom &&
      _wcsicmp(pEvt->m_szNameFrom, L"okbutton") == 0) {
    Save();
    return DM::DM_ECODE_OK;
  }
  return KvClockDlg::DMHandleEvent(pEvt);
}
