#pragma once
#include <string>

#include "KvExport.h"

// The names of the hall's cache files (head images, game icons, side-bar
// pictures, sub-tab icons, ad images). A name is never taken from the
// download address or a reply, which a service or a page chooses: it is the
// hex MD5 of the address's UTF-8 bytes, plus the address's extension when
// that is 1 to 4 ASCII letters or digits (lower-cased), else ".png". The
// extension is that of the last step of the address's path, the query and
// the fragment left out. So whatever an address holds (a query, "..", a
// drive or a backslash), the file stays in its cache folder.
//
// Callable from any thread; keeps no state.

// "<32 hex digits>.<ext>"; empty for an empty address.
KV_EXPORT std::wstring MakeCacheFileName(const std::wstring& url);
// folder (with or without a trailing backslash) joined with
// MakeCacheFileName(url); empty when the folder or the address is empty.
KV_EXPORT std::wstring MakeCacheFilePath(const std::wstring& folder, const std::wstring& url);
