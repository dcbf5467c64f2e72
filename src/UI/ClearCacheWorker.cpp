#include "ClearCacheWorker.h"

#include "Bundle.h"
#include "EventGlobal.h"
#include "UrlCache.h"

void ClearCacheWorker::Start() {
  if (!m_thread.StartRun(m_bRunning, m_bStop, &ClearCacheWorker::Run, this)) {
    EventGlobal::fireEvent("GSEVT_CLEARCACHE_COMPLETE");
  }
}

void ClearCacheWorker::Stop() {
  m_bStop = true;
  if (m_bRunning) m_thread.Join();
}

void ClearCacheWorker::Run(void* self) {
  ClearCacheWorker* worker = static_cast<ClearCacheWorker*>(self);
  DeleteAllUrlCacheEntries(&worker->m_bStop, [](int count) {
    Bundle progress;
    progress.putInt(L"", count);
    EventGlobal::fireEvent("GSEVT_CLEARCACHE_UPDATEPROGRESS", progress);
  });
  EventGlobal::fireEvent("GSEVT_CLEARCACHE_COMPLETE");
}
