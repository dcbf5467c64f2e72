/*
 * Takes the user's entries for a new clock and hands them to the clock manager. ShowWnd resets the
 * controls of a hidden dialog; Add then runs selection, ReadInput, ComputeDate and AddClock in
 * that order, each filling more of one TaskClock. Window handling and the outcome tip come from
 * KvClockDlg.
 */
#include "KvClockAdd.h"

#include "ClockTime.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "SelectGameAndServer.h"

KvClockAdd::KvClockAdd(HWND owner) : KvClockDlg(L"clockadd", owner) {}
KvClockAdd::~KvClockAdd() = default;

bool KvClockAdd::ShowWnd(int x, int y) {
  if (!Ensure()) return false;
  // A second call on a visible dialog neither resets nor moves it. The game and server choice is
  // not reset in either case.
  if (!IsWindowVisible()) {
    m_week.CheckByUser(1, true);
    const SYSTEMTIME now = ClockTime::Now();
    SetTime(now.wHour, now.wMinute);
    SetRemark(L"");
    Place(x, y);
  }
  Invalidate();
  return true;
}

bool KvClockAdd::Add() {
  TaskClock clock;
  std::wstring gameName;
  auto* chooser = FindChildByNameT<SelectGameAndServer>(L"select_game_and_server");
  const bool chosen =
      chooser && chooser->GetSelected(clock.gameId, gameName, clock.serverId, clock.serverName);
  clock.gameName = gameName;
  ReadInput(clock, gameName);
  // Without a chosen game and server the manager is not asked; the dialog closes with the failure
  // tip and no report.
  if (!chosen) {
    Hide();
    Tell(false, L"添加闹钟成功", L"添加闹钟失败", nullptr, nullptr);
    return false;
  }
  // Needs the hour, minute and mask that ReadInput has just stored.
  KvClockWeek::ComputeDate(clock);
  Hide();
  KvMainImpl* impl = KvMain::CurrentImpl();
  // A missing main object or manager counts as a failed add.
  const bool ok = impl && impl->m_pTaskClockMgr && impl->m_pTaskClockMgr->AddClock(clock);
  Tell(ok, L"添加闹钟成功", L"添加闹钟失败", L"click/lby_cb/clock/addsuccess", L"点击/客户端/闹钟/添加闹钟成功");
  return ok;
}

DM::DMCode KvClockAdd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (HandleClose(pEvt)) return DM::DM_ECODE_OK;
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom &&
      _wcsicmp(pEvt->m_szNameFrom, L"addbutton") == 0) {
    Add();
    return DM::DM_ECODE_OK;
  }
  return KvClockDlg::DMHandleEvent(pEvt);
}
