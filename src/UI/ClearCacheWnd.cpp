/*
 * Runs the three-page window that clears the URL cache. ShowWnd creates the window, finds its
 * controls and subscribes to the worker's two bus events; the OK button then starts the worker or
 * hides the window, depending on the page. Progress events move the bar and the completion event
 * turns to the last page. The control pointers hold only from InitWnd to OnDestroy, which is why
 * they are tested before use.
 */
#include "ClearCacheWnd.h"

#include "DUIProgress.h"
#include "KvContainHall.h"
#include "KvToolWndShow.h"
#include "UrlCache.h"

ClearCacheWnd::ClearCacheWnd() : m_pWorker(new ClearCacheWorker()) {}

ClearCacheWnd::~ClearCacheWnd() {
  // The subscriptions go first, so no event can reach the object while Stop waits for the thread
  // and the worker is freed.
  EventGlobal::removeEventIfThis(this);
  if (m_pWorker) m_pWorker->Stop();
  m_pWorker.reset();
}

int ClearCacheWnd::ShowWnd() {
  // Only a new window is set up and put on page 1; an existing one keeps its page, so a run hidden
  // in the background comes back with its progress.
  if (!IsWindow()) {
    if (!KvToolWndShow::Ensure(*this, L"clearcache", false)) return 1;
    InitWnd();
    SetPage(1);
  }
  KvToolWndShow::CentreWhenHidden(*this);
  KvToolWndShow::BringUp(*this);
  return 1;
}

void ClearCacheWnd::InitWnd() {
  m_pBtnOk = FindChildByName(L"btnOk");
  m_pBtnCancel = FindChildByName(L"btnCancel");
  m_pPageStart = FindChildByName(L"PageStart");
  m_pPageRun = FindChildByName(L"PageRun");
  m_pPageEnd = FindChildByName(L"PageEnd");
  m_pBar = FindChildByNameT<DM::DUIProgress>(L"bar");
  EventGlobal::connectUiEvent("GSEVT_CLEARCACHE_UPDATEPROGRESS", this,
                              &ClearCacheWnd::OnUpdateProgress);
  EventGlobal::connectUiEvent("GSEVT_CLEARCACHE_COMPLETE", this, &ClearCacheWnd::OnComplete);
}

void ClearCacheWnd::SetPage(int page) {
  struct PageLook {
    bool ok_shown;
    const wchar_t* ok_text;
    const wchar_t* cancel_text;
  };
  // Indexed by page - 1. The end page has no OK button; its cancel button reads as a confirmation
  // and closes the window.
  static const PageLook kLooks[] = {
      {true, L"清理", L"取消"}, {true, L"后台清理", L"取消"}, {false, L"", L"确定"}};
  // Refused before m_nPage changes, so the stored page stays within 1 to 3 and the table index
  // within 0 to 2.
  if (page < 1 || page > 3) return;
  m_nPage = page;
  DM::DUIWindow* pages[] = {m_pPageStart, m_pPageRun, m_pPageEnd};
  for (int i = 0; i < 3; ++i) {
    if (pages[i]) pages[i]->DM_SetVisible(i + 1 == page);
  }
  const PageLook& look = kLooks[page - 1];
  if (m_pBtnOk) {
    m_pBtnOk->DM_SetVisible(look.ok_shown);
    if (look.ok_shown) m_pBtnOk->DV_SetWindowText(look.ok_text);
  }
  if (m_pBtnCancel) m_pBtnCancel->DV_SetWindowText(look.cancel_text);
  if (IsWindow()) RedrawAll();
}

void ClearCacheWnd::StartClearing() {
  // An empty cache goes straight to the end page without starting the worker.
  if (CountUrlCacheEntries() == 0) {
    SetPage(3);
    return;
  }
  if (!m_pWorker || !m_pWorker->IsIdle()) return;
  SetPage(2);
  if (m_pBar) {
    // The bar is made ready before the worker starts, so the first progress event can't be
    // overwritten by this reset. With 120 entries its range is 0 to 120.
    m_pBar->SetRange(0, CountUrlCacheEntries());
    m_pBar->SetPos(0);
  }
  m_pWorker->Start();
}

DM::DMCode ClearCacheWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (!pEvt || pEvt->GetEventID() != DM::DMEventCmdArgs::EventID) return DM::DM_ECODE_FAIL;
  const wchar_t* name = pEvt->m_szNameFrom;
  if (_wcsicmp(name, L"btnOk") == 0) {
    if (m_nPage == 1) {
      StartClearing();
    } else if (m_nPage == 2) {
      // Hiding keeps the window and its subscriptions alive, so OnComplete can still bring it
      // back.
      ShowWindow(SW_HIDE);
      KvContainHall::Get().ShowTrayBalloon(L"正在后台清理缓存...", 1000);
    }
    return DM::DM_ECODE_OK;
  }
  if (_wcsicmp(name, L"btnCancel") == 0 || _wcsicmp(name, L"closebutton") == 0) {
    // The worker is stopped while the window still exists; on the other pages no run started here
    // needs stopping.
    if (m_nPage == 2 && m_pWorker) m_pWorker->Stop();
    DestroyWindow();
    return DM::DM_ECODE_OK;
  }
  return DM::DM_ECODE_FAIL;
}

bool ClearCacheWnd::OnUpdateProgress(EventSender* /*sender*/, Bundle& data) {
  if (!m_pBar) return true;
  m_pBar->SetPos(data.getInt(L"", 0));
  m_pBar->DM_Invalidate();
  return true;
}

bool ClearCacheWnd::OnComplete(EventSender* /*sender*/, Bundle& /*data*/) {
  if (!IsWindow()) return true;
  SetPage(3);
  if (!IsWindowVisible()) ShowWindow(SW_SHOW);
  return true;
}

void ClearCacheWnd::OnDestroy() {
  // The controls go with the window; no late event may reach them.
  EventGlobal::removeEventIfThis(this);
  m_pBar = nullptr;
  m_pBtnOk = m_pBtnCancel = m_pPageStart = m_pPageRun = m_pPageEnd = nullptr;
  // Marks the message as not handled, so WM_DESTROY goes on to the base class through the chained
  // message map.
  SetMsgHandled(FALSE);
}

void ClearCacheWnd::OnFinalMessage(HWND hWnd) {
  DM::DMHWnd::OnFinalMessage(hWnd);
  // Fired as the last step, so nothing here touches the object after the listeners have run.
  EventGlobal::fireEvent("GSEVT_CLEARCACHE_WINDOWDESTROY");
}
