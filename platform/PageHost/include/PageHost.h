#pragma once
// PageHost.dll: the page host that shows the hall's tab pages. The hall never
// calls it: it drives the pages with named events on KvBase's event bus
// (EventGlobal) and reads the answers back from the same bus. This header is
// only for the program that loads the page host and ends it.
//
// Both functions belong to the thread that runs the hall's window messages
// (the UI thread): the page windows are created on it, and the start event
// must reach the page host on that thread. Neither throws.
#include <windows.h>

#ifdef PAGEHOST_EXPORTS
#define PAGEHOST_API __declspec(dllexport)
#else
#define PAGEHOST_API __declspec(dllimport)
#endif

extern "C" {

// Subscribes the page host to its events. Call once before the hall starts
// (before KvMain::InitPrepare). True when it is subscribed; a second call
// on the same thread is true and changes nothing, a call from another thread
// while it runs is false.
PAGEHOST_API bool PageHostStart();

// Closes every page, drops the subscriptions and cancels the fetches in
// flight (it waits only for a completion already running, never for a
// server). Safe to call when not started. Call on the thread that started
// it, before FreeLibrary.
PAGEHOST_API void PageHostStop();

// Names of the two functions for GetProcAddress.
typedef bool (*PageHostStartFn)();
typedef void (*PageHostStopFn)();

}  // extern "C"
