#pragma once
// Seams of the request and download services for the library's own tests.
// Nothing in the product calls them.
#include <string>

#include "KvBaseDef.h"

// Receives every log line of the two services as well as the log (null: none).
// Set it before the traffic under test starts; callable from any thread.
using HttpLogSinkForTesting = void (*)(int level, const std::wstring& text);
KVBASE_API void SetHttpLogSinkForTesting(HttpLogSinkForTesting sink);

// WinHTTP exchanges whose context is still held by WinHTTP. An exchange that
// was cancelled or timed out lets go of its context only once WinHTTP has
// closed the handle, which can take until WinHTTP's own time-outs end.
KVBASE_API int HttpLiveExchangesForTesting();

// The reads of the body of the last exchange that got to its body (of any
// request or download): how many, and the largest in bytes.
KVBASE_API void HttpLastExchangeReadsForTesting(unsigned* reads, unsigned* largest);

// Live (not yet freed) request and download objects.
KVBASE_API int HttpReqLiveCountForTesting();
KVBASE_API int HttpFileLiveCountForTesting();

// Lets a stopped service take work again, so one test process can stop a
// service and carry on. Only call it after the Stop... call has returned.
KVBASE_API void RestartHttpReqForTesting();
KVBASE_API void RestartHttpFileServiceForTesting();

// The stall time of downloads created from now on (ms); 0 or less restores
// the default.
KVBASE_API void SetHttpFileStallTimeoutForTesting(int milliseconds);
