#pragma once
// Test seams of PageHost.dll: what a test needs to see of the pages the page
// host shows, and the few times and faults a real page can't give on
// demand. Same thread rule as PageHost.h: the thread that started it.
#include <windows.h>

#include <string>
#include <vector>

#include "PageHost.h"

// A page function the hall asked a page to run. Pages here run no script:
// the call is recorded.
struct PageHostScriptCall {
  std::wstring function;
  std::vector<std::wstring> args;
};

// A link as the page painted it (client coordinates of the page window).
struct PageHostLink {
  RECT rect = {0, 0, 0, 0};
  std::wstring text;
};

// A snapshot of one page.
struct PageHostPageState {
  std::wstring tag;
  std::wstring url;            // the address shown now
  std::wstring title;          // the fetched title; empty before the load
  int load_state = 0;          // 0 not loaded, 1 loading, 2 loaded, 3 failed
  int http_status = 0;
  bool visible = false;
  RECT rect = {0, 0, 0, 0};    // in the parent's client coordinates
  HWND window = nullptr;       // null once the page lost its window
  HWND parent = nullptr;
  bool muted = false;
  int speed = 0;
  bool can_go_back = false;
  bool can_go_forward = false;
  bool cookie_sent = false;    // the last load sent the login cookie
  std::vector<PageHostScriptCall> script_calls;
  std::wstring param_type;     // the last parameter list the hall handed over
  std::vector<std::wstring> params;
  std::wstring node_xml;       // the page node as the page host keeps it
  std::vector<std::wstring> texts;  // the body blocks' texts, in order
  std::vector<PageHostLink> links;  // painted links (after a paint)
};

namespace PageHostTesting {

// Tags of the pages the page host holds, in tag order.
PAGEHOST_API std::vector<std::wstring> GetPageTags();
// False when no page has that tag (letter case ignored).
PAGEHOST_API bool GetPageState(const std::wstring& tag, PageHostPageState* out);
// Delay before a monitor event after a refused start (0: the default 5 s).
PAGEHOST_API void SetMonitorDelay(DWORD ms);
// The time-out of a whole page load, redirects included (0: the default).
PAGEHOST_API void SetFetchTimeout(int ms);
// As if the page's renderer crashed: the page reports the crash and loses
// its window. False when no page has that tag or it has no window.
PAGEHOST_API bool SimulateRendererCrash(const std::wstring& tag);

}  // namespace PageHostTesting
