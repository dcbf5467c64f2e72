#pragma once
#include <windows.h>

#include <memory>

#include "Bundle.h"
#include "ClearCacheWorker.h"
#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "EventGlobal.h"
#include "KvExport.h"

namespace DM {
class DUIProgress;
}

// The cache-clearing window (layout "clearcache"): a start page asks, the
// run page shows a bar while the worker deletes the URL cache entry by
// entry, the end page reports completion. On the run page "btnOk" sends
// the run to the background (the window hides and the tray icon shows a
// balloon; the completion shows the window again on the end page), and
// "btnCancel" or "closebutton" stop the worker (within one entry) and
// destroy the window.
//
// Pages: 1 start, 2 run, 3 end. The worker's events reach the window by
// the bus's UI-thread delivery; a window runs its worker at most once, and
// the window manager makes a new window (and worker) after this one fires
// "GSEVT_CLEARCACHE_WINDOWDESTROY" at its final message.
//
// UI thread only. The destructor removes the subscriptions and stops the
// worker, waiting for its thread (one entry at most).
class KV_EXPORT ClearCacheWnd : public DM::DMHWnd {
 public:
  ClearCacheWnd();
  ~ClearCacheWnd() override;
  ClearCacheWnd(const ClearCacheWnd&) = delete;
  ClearCacheWnd& operator=(const ClearCacheWnd&) = delete;

  BEGIN_MSG_MAP_EX(ClearCacheWnd)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

  // Creates the window on first use (page 1), centres it when hidden,
  // brings it to the top and shows it. Answers 1.
  int ShowWnd();
  void SetPage(int page);
  int GetPage() const { return m_nPage; }

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  void OnFinalMessage(HWND hWnd) override;

  ClearCacheWorker* GetWorkerForTesting() { return m_pWorker.get(); }

 protected:
  void OnDestroy();

 private:
  void InitWnd();
  bool OnUpdateProgress(EventSender* sender, Bundle& data);
  bool OnComplete(EventSender* sender, Bundle& data);
  void StartClearing();

  DM::DUIWindow* m_pBtnOk = nullptr;
  DM::DUIWindow* m_pBtnCancel = nullptr;
  DM::DUIWindow* m_pPageStart = nullptr;
  DM::DUIWindow* m_pPageRun = nullptr;
  DM::DUIWindow* m_pPageEnd = nullptr;
  DM::DUIProgress* m_pBar = nullptr;
  int m_nPage = 1;
  std::unique_ptr<ClearCacheWorker> m_pWorker;
};
