#pragma once
// The download service: one download object per file fetched over HTTP into
// a local path.
//
// Files. A download writes to a temporary file beside the target
// ("<target>.<n>.kvpart") and renames it over the target only when the whole
// body has arrived with a 2xx status, so the target is either the previous
// file or the complete new one. The target's folder is created when missing.
// On failure the temporary file is removed and the target left alone.
//
// Start. CreateHttpFile starts the transfer at once, but reports nothing
// until Start() is called: the owner first stores the object where its
// callback can find it, then calls Start(0). A transfer that ended before
// Start() is reported right after it. The end can also be polled with
// IsFinished() and GetStatus(), with or without a callback.
//
// Stall. A transfer fails with HTTPFILE_ERR_STALLED when no byte arrives for
// the stall time (30 s unless SetStallTimeout says otherwise).
//
// Threads. Transfers and reports run on a small pool of service threads,
// never on the UI thread. A transfer queues in one of two lanes (see
// HttpFileLane), so that large packages, however slow, never hold every
// thread: small files always find one. Inside a report the owner may Stop() or free the
// download. Stop() and FreeHttpFile from another thread cancel the transfer
// and wait for a report that is already running; once they return, no
// report of that download runs or will run. StopHttpFileService cancels
// every transfer, reports nothing more and ends the threads; afterwards
// CreateHttpFile answers null.
//
// Logging. A line when a transfer starts and when it ends (level 2; failures
// level 4) with the URL, its secret-looking query values masked.
#include "KvBaseDef.h"

// Completion codes (also the error word of the status block).
enum HttpFileResult {
  HTTPFILE_OK = 0,            // the file is stored at the local path
  HTTPFILE_ERR_NETWORK = -1,  // no connection, bad URL, a status other than 2xx, a body cut short
  HTTPFILE_ERR_FILE = -2,     // the local file or its folder could not be written
  HTTPFILE_ERR_STALLED = -3,  // no byte for the stall time, or the download was stopped
};

// The ten 32-bit words of a download's status block, as GetStatus() fills
// them and progress reports carry them.
enum HttpFileWord {
  HTTPFILE_WORD_STATE = 0,        // one of HttpFileState
  HTTPFILE_WORD_ERROR = 1,        // one of HttpFileResult; 0 until the end
  HTTPFILE_WORD_DONE_LOW = 2,     // bytes received, low and high 32 bits
  HTTPFILE_WORD_DONE_HIGH = 3,
  HTTPFILE_WORD_TOTAL_LOW = 4,    // bytes announced, low and high 32 bits;
  HTTPFILE_WORD_TOTAL_HIGH = 5,   // both -1 while unknown
  HTTPFILE_WORD_PERCENT = 6,      // 0..100, -1 while the total is unknown
  HTTPFILE_WORD_HTTP_STATUS = 7,  // 0 until the reply's status is known
  HTTPFILE_WORD_SYSTEM_ERROR = 8, // the Win32/WinHTTP error behind a failure, else 0
  HTTPFILE_WORD_ELAPSED_MS = 9,   // milliseconds since the transfer began
  HTTPFILE_WORD_COUNT = 10,
};

enum HttpFileState {
  HTTPFILE_STATE_WAITING = 0,     // queued for a service thread
  HTTPFILE_STATE_CONNECTING = 1,
  HTTPFILE_STATE_RECEIVING = 2,
  HTTPFILE_STATE_DONE = 3,        // stored
  HTTPFILE_STATE_FAILED = 4,
  HTTPFILE_STATE_STOPPED = 5,     // Stop(), or the service was stopped
};

// Told about a download, on a service thread.
class IHttpFileCallback {
 public:
  // Once per transfer, when it has ended (not after Stop or a service stop):
  // result is one of HttpFileResult.
  virtual void OnCompleted(int result) = 0;
  // Now and then while bytes arrive (at most about ten times a second, and
  // once with the last byte): the ten words of the status block.
  virtual void OnProgress(const int* words) = 0;

 protected:
  ~IHttpFileCallback() = default;
};

// One download, made by CreateHttpFile and released by FreeHttpFile (never
// delete it). Callable from any thread.
class IHttpFile {
 public:
  // Lets reports through (flags: pass 0). A transfer that was stopped starts
  // again. 1 when the transfer runs or its end is about to be reported; 0
  // when it has ended and been reported already, or the service is stopped.
  virtual int Start(int flags) = 0;
  // Cancels the transfer; no report follows (one already running on another
  // thread is waited for). The status block then shows
  // HTTPFILE_STATE_STOPPED and HTTPFILE_ERR_STALLED. Nothing happens when the
  // transfer has ended.
  virtual void Stop() = 0;
  // True once the transfer has ended: stored, failed or stopped.
  virtual bool IsFinished() const = 0;
  // Copies the status block into words (HTTPFILE_WORD_COUNT ints).
  virtual void GetStatus(int* words) const = 0;
  // The texts given to CreateHttpFile; never null.
  virtual const char* GetUrl() const = 0;
  virtual const char* GetPath() const = 0;
  // The stall time in milliseconds (0 or less: the default of 30 s); it
  // applies from the next wait on.
  virtual void SetStallTimeout(int milliseconds) = 0;

 protected:
  ~IHttpFile() = default;
};

// The lane a transfer queues in, as its owner says (CreateHttpFileEx).
enum HttpFileLane {
  // Icons, pictures, plug-in installers and other small files. Two of the
  // service's six threads are theirs alone; they may take the others too.
  HTTPFILE_LANE_SMALL = 0,
  // Game, tool and guide packages, which may hold a thread for minutes: at
  // most four run at once, the others wait in turn. Small transfers pass
  // them in the queue.
  HTTPFILE_LANE_LARGE = 1,
};

// Starts downloading url (narrow, UTF-8 or ANSI) into path (narrow, ANSI or
// UTF-8; see README) in the small lane. Null, with a log line, when either
// is null or empty or the service is stopped. callback may be null (poll the
// object instead).
KVBASE_API IHttpFile* CreateHttpFile(const char* url, const char* path, IHttpFileCallback* callback);
// The same in the lane given (HttpFileLane; another value is taken as small,
// with a log line). A small transfer whose reply announces more than 16 MiB
// is logged, to find a package that was not said to be one.
KVBASE_API IHttpFile* CreateHttpFileEx(const char* url, const char* path,
                                       IHttpFileCallback* callback, int lane);
// Stops and releases a download; the caller forgets the pointer. Null is
// ignored. A pointer that is not a live download (freed before, say) is
// refused with an error line in the log; that check is no licence to free
// twice, since a freed download's address may soon belong to a new one,
// which a second free would then release.
KVBASE_API void FreeHttpFile(IHttpFile* file);
// Stops the service (see above); wait true joins its threads.
KVBASE_API void StopHttpFileService(bool wait);
