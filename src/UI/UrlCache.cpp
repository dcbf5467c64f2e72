/*
 * Lists the user's WinINet cache and builds counting, size summing and deletion on that one loop.
 * WalkUrlCache owns the search handle and the record buffer; the other functions pass it a visitor
 * whose answer decides whether the walk goes on. The record a visitor gets lives in a buffer that
 * the next step overwrites, so nothing may keep a pointer into it past the call.
 */
#include "UrlCache.h"

#include <climits>
#include <exception>
#include <vector>

#include "DMLogDispatch.h"

namespace {

// The record buffers are kept as DWORDs so the record inside is aligned.
struct RecordBuffer {
  std::vector<DWORD> words;
  // Rounds up to whole DWORDs and adds one spare: 10 bytes give 13 / 4 + 1 = 4 words. Pointers
  // from an earlier Resize are invalid afterwards.
  INTERNET_CACHE_ENTRY_INFOA* Resize(DWORD bytes) {
    words.assign((bytes + sizeof(DWORD) - 1) / sizeof(DWORD) + 1, 0);
    return reinterpret_cast<INTERNET_CACHE_ENTRY_INFOA*>(words.data());
  }
};

}  // namespace

int WalkUrlCache(const std::function<bool(const INTERNET_CACHE_ENTRY_INFOA&)>& visit) {
  DWORD size = 0;
  // No buffer: the call only tells the first record's size.
  HANDLE probe = FindFirstUrlCacheEntryA(nullptr, nullptr, &size);
  if (probe) FindCloseUrlCache(probe);
  if (size == 0) return 0;
  RecordBuffer buffer;
  INTERNET_CACHE_ENTRY_INFOA* entry = buffer.Resize(size);
  DWORD given = size;
  HANDLE find = FindFirstUrlCacheEntryA(nullptr, entry, &given);
  if (!find) return 0;
  int visited = 0;
  for (;;) {
    bool go_on = false;
    try {
      // Counted before the visit, so an entry whose visit throws or answers false is included.
      ++visited;
      go_on = visit(*entry);
      if (go_on) {
        DWORD next = 0;
        // The size query has to fail with ERROR_INSUFFICIENT_BUFFER and a size; any other outcome
        // ends the walk.
        if (FindNextUrlCacheEntryA(find, nullptr, &next) || next == 0 ||
            GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
          go_on = false;  // no more entries
        } else {
          entry = buffer.Resize(next);
          given = next;
          go_on = FindNextUrlCacheEntryA(find, entry, &given) != FALSE;
        }
      }
    } catch (const std::exception& e) {
      DMLOG(3, L"[urlcache] the walk ends at entry %d: %hs", visited, e.what());
      go_on = false;
    } catch (...) {
      DMLOG(3, L"[urlcache] the walk ends at entry %d", visited);
      go_on = false;
    }
    if (!go_on) break;
  }
  FindCloseUrlCache(find);
  return visited;
}

int CountUrlCacheEntries() {
  return WalkUrlCache([](const INTERNET_CACHE_ENTRY_INFOA&) { return true; });
}

unsigned UrlCacheSizeMiB() {
  unsigned long long bytes = 0;
  WalkUrlCache([&bytes](const INTERNET_CACHE_ENTRY_INFOA& e) {
    // Widened before the shift, as shifting a 32-bit DWORD by 32 is undefined. High 1 and low 0
    // add 4 GiB, which is 4096 MiB.
    bytes += (static_cast<unsigned long long>(e.dwSizeHigh) << 32) | e.dwSizeLow;
    return true;
  });
  const unsigned long long mib = bytes >> 20;
  return mib > UINT_MAX ? UINT_MAX : static_cast<unsigned>(mib);
}

int DeleteAllUrlCacheEntries(const std::atomic<bool>* stop,
                             const std::function<void(int)>& progress) {
  int count = 0;
  WalkUrlCache([stop, &progress, &count](const INTERNET_CACHE_ENTRY_INFOA& e) {
    if (e.lpszSourceUrlName) DeleteUrlCacheEntryA(e.lpszSourceUrlName);
    ++count;
    if (stop && *stop) return false;
    if (progress) progress(count);
    // Read again because stop may have been set while progress ran.
    return !(stop && *stop);
  });
  return count;
}
