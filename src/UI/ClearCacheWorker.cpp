/*
 * Deletes the URL cache entries on a separate thread and reports progress and the end of the run
 * as bus events.
 */
#include "ClearCacheWorker.h"

#include "Bundle.h"
#include "EventGlobal.h"
#include "UrlCache.h"

void ClearCacheWorker::Start() {
  if (!m_thread.StartRun(m_state->running, m_state->stop, &ClearCacheWorker::Run, m_state.get(),
                         m_state)) {
    // When no run starts, completion is reported at once; otherwise the window would wait on its
    // run page.
    EventGlobal::fireEvent("GSEVT_CLEARCACHE_COMPLETE");
  }
}

void ClearCacheWorker::Stop() {
  // The flag must be set before the join, or the join would wait for the whole run.
  m_state->stop = true;
  if (m_state->running) m_thread.Join();
}

void ClearCacheWorker::Run(void* state) {
  DeleteAllUrlCacheEntries(&static_cast<State*>(state)->stop, [](int count) {
    Bundle progress;
    progress.putInt(L"", count);
    EventGlobal::fireEvent("GSEVT_CLEARCACHE_UPDATEPROGRESS", progress);
  });
  // Also fired after a stopped run.
  EventGlobal::fireEvent("GSEVT_CLEARCACHE_COMPLETE");
}
