// The C entry points of PageHost.dll and its test seams. Nothing thrown
// inside leaves the module.
#include "PageHost.h"

#include "Log.h"
#include "PageHostImpl.h"
#include "PageHostTesting.h"

using pagehost::PageHostImpl;

// A caught exception gives the caller the same false as an ordinary failed start; the log line
// tells them apart.
extern "C" PAGEHOST_API bool PageHostStart() {
  try {
    return PageHostImpl::Instance().Start();
  } catch (...) {
    KVLOG(Log::LEVEL_ERROR, L"[pagehost] start failed with an exception");
    return false;
  }
}

extern "C" PAGEHOST_API void PageHostStop() {
  try {
    PageHostImpl::Instance().Stop();
  } catch (...) {
    KVLOG(Log::LEVEL_ERROR, L"[pagehost] stop failed with an exception");
  }
}

namespace PageHostTesting {

std::vector<std::wstring> GetPageTags() { return PageHostImpl::Instance().TagsForTesting(); }

// An unknown or empty tag or a null out answers false and leaves out untouched.
bool GetPageState(const std::wstring& tag, PageHostPageState* out) {
  pagehost::PageView* view = PageHostImpl::Instance().FindForTesting(tag);
  if (!view || !out) return false;
  *out = view->Snapshot();
  return true;
}

// Zero puts the default delay back.
void SetMonitorDelay(DWORD ms) { PageHostImpl::Instance().SetMonitorDelayForTesting(ms); }

void SetFetchTimeout(int ms) { pagehost::PageFetcher::SetTimeoutForTesting(ms); }

// Takes the path of a real crash: the crash event fires, then the window is destroyed and the
// lost-page check follows. A page without a window is refused.
bool SimulateRendererCrash(const std::wstring& tag) {
  pagehost::PageView* view = PageHostImpl::Instance().FindForTesting(tag);
  if (!view || !view->HasWindow()) return false;
  view->OnRendererCrash();
  return true;
}

}  // namespace PageHostTesting
