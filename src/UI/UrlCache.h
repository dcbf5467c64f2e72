#pragma once
#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <functional>

#include "KvExport.h"

// The web engine's URL cache (the WinINet cache of the user), as the cache
// clearing and the game repair read and empty it. Plain functions, callable
// from any thread; each walk opens its own search.
//
// A cache that can't be listed counts as empty. The walk asks each entry
// record's size first and then reads it into a buffer of that size, so a
// record of any length is read whole.

// Runs visit for each entry, in the cache's order, until it answers false.
// An exception inside one entry's visit ends the walk (logged). Answers the
// number of entries visited.
KV_EXPORT int WalkUrlCache(const std::function<bool(const INTERNET_CACHE_ENTRY_INFOA&)>& visit);

KV_EXPORT int CountUrlCacheEntries();
// The sum of the entries' 64-bit sizes in whole MiB (truncated; a sum
// beyond the unsigned range answers its largest value).
KV_EXPORT unsigned UrlCacheSizeMiB();
// Deletes every entry by its source URL name; an entry that can't be
// deleted is counted and skipped. With stop, the walk ends before the next
// entry once it reads true; progress gets the count after each entry that
// was not the last of a stopped walk. Answers the number of entries walked.
KV_EXPORT int DeleteAllUrlCacheEntries(const std::atomic<bool>* stop = nullptr,
                                       const std::function<void(int)>& progress = nullptr);
