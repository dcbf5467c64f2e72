#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "Bundle.h"
#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "EventGlobal.h"
#include "ITimer.h"
#include "KvExport.h"
#include "RepairWorker.h"

namespace DM {
class DUIProgress;
}

// The game repair window (layout "gamerepair"): a start page offers the
// diagnosis; the run page lists the five items of RepairWorker as rows with
// a state text, a busy mark and (items 1-4) a check box, with a caption
// line, a bar and a multi-purpose button ("btnBackstage"); the end page
// closes the run. Checks and repairs can go to the background (the window
// hides, the tray icon shows a balloon, the completion shows the window
// again), be cancelled, and the found problems chosen for repair.
//
// Pages: 1 start, 2 run, 3 end. Modes: 1 checking, 2 check cancelled,
// 5 check complete, 6 repairing, 7 repair cancelled, 8 repair complete.
// A check or repair asked for while the worker's earlier run is still
// ending waits in the busy state and starts once that run has ended. A
// check thread that can't start ("GSEVT_GAMEREPAIR_STOPTHREAD" from the
// worker) shows the end page with the failure text and the link to the
// customer service.
//
// The worker's events come by the bus's UI-thread delivery. At WM_DESTROY
// the window removes its subscriptions, tells the worker to stop and hands
// it the exit request ("exit" = 1), which the worker serves off the UI
// thread: closing never waits for a running deletion. At its final message
// it fires "GSEVT_GAMEREPAIR_WINDOWDESTROY".
//
// UI thread only.
class KV_EXPORT GameRepairWnd : public DM::DMHWnd, public ITimer {
 public:
  GameRepairWnd();
  ~GameRepairWnd() override;
  GameRepairWnd(const GameRepairWnd&) = delete;
  GameRepairWnd& operator=(const GameRepairWnd&) = delete;

  BEGIN_MSG_MAP_EX(GameRepairWnd)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

  // Creates the window on first use (page 1), centres it when hidden,
  // brings it to the top and shows it. Answers 1.
  int ShowWnd();
  void SetPage(int page);
  void SetMode(int mode);

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  void OnFinalMessage(HWND hWnd) override;
  void OnTimerExpired(unsigned int timerId) override;

  int GetPage() const { return m_nPage; }
  int GetMode() const { return m_nMode; }
  int GetItemState(int item) const { return item >= 1 && item <= 5 ? m_nState[item] : 0; }
  int GetProblems() const { return m_nProblems; }
  int GetSelectedCount() const { return m_nSelected; }
  bool IsRunPending() const { return m_nPendingRun != 0; }
  bool IsStartFailed() const { return m_bStartFailed; }
  RepairWorker* GetWorkerForTesting() { return m_pWorker.get(); }

 protected:
  void OnDestroy();

 private:
  void InitWnd();
  void ShowItemState(int item, int state);
  void SetTipText(int kind, int item);
  void ArrangeRows();
  void StartAnimation(int item);
  void StopAnimation();
  void PostProgress(int item, int percent);
  void ShowOnlyBusy(int item);
  void HideBusy();
  bool AllNormal() const;
  void RunWhenIdle(int mode);
  void OnCancel();
  void OnBackstage();
  void OnSelectionChanged();
  void ShowStartFailure();

  // A check or repair report: its busy, cancelled and mode-after-cancel
  // states and its caption kind.
  struct ReportKind {
    int busy;
    int cancelled;
    int cancel_mode;
    int caption;
  };
  // Reads a report's item and state and stores them; false when it is to
  // be ignored.
  bool ReadReport(Bundle& data, int& item, int& state);
  void ShowReport(int item, int state, const ReportKind& kind);

  bool OnUpdateProgress(EventSender* sender, Bundle& data);
  bool OnCheckComplete(EventSender* sender, Bundle& data);
  bool OnRepairComplete(EventSender* sender, Bundle& data);
  bool OnCheckMidway(EventSender* sender, Bundle& data);
  bool OnRepairMidway(EventSender* sender, Bundle& data);
  bool OnStopThread(EventSender* sender, Bundle& data);

  DM::DUIWindow* Find(const wchar_t* name);
  void Show(const wchar_t* name, bool shown);
  void Text(const wchar_t* name, const std::wstring& text);
  void Attr(const wchar_t* name, const wchar_t* attr, const wchar_t* value);

  int m_nPage = 1;
  int m_nMode = 0;
  int m_nCurItem = 0;
  int m_nProblems = 0;
  int m_nSelected = 0;
  int m_nRepaired = 0;
  int m_nProgress[6] = {};
  int m_nState[6] = {};
  bool m_bSelected[6] = {true, true, true, true, true, true};
  bool m_bRepeatRepair = false;
  // A run asked for while the worker was still ending its last one (1
  // check, 6 repair; 0 none), started by the poll timer.
  int m_nPendingRun = 0;
  bool m_bCancelRequested = false;
  bool m_bStartFailed = false;
  unsigned m_nAnimTimer = 0;
  unsigned m_nPollTimer = 0;
  int m_nAnimDuration = 0;
  int m_nAnimTick = 0;
  DM::DUIProgress* m_pBar = nullptr;
  std::shared_ptr<RepairWorker> m_pWorker;
};
