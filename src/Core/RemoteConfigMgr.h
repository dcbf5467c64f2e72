#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "DMRefNum.h"
#include "KvExport.h"

// The remote-configuration loader: once per start of the hall it refreshes
// the configuration files of the resource pack from the web, on a thread of
// its own (Start, right after the configuration table was loaded).
//
// The refresh reads the configuration table and the resource pack and fires
// events into the managers, so it must not outlive them nor the module's
// code: the shut-down calls Stop, which asks the refresh to end and waits
// for its thread, before any manager is shut down or released. Run checks
// IsStopRequested between its steps (and may wait on GetStopEvent) so that
// Stop does not wait for more than the step in progress. The wait is bounded
// (kStopWaitMs): a refresh stuck in a step past it is logged and left to end
// by itself, and the object it runs on stays alive until it has (the
// refresh thread frees it when the last reference went meanwhile).
//
// The refresh fetches the index "config.xml" from the table's
// "urlConfigFile" (falling back on the kept copy, then on the pack's built-in
// "config"), brings each listed file of the configuration folder up to the
// newest of listed, built-in and kept versions, and fires
// "GSEVT_CONFIGFILEUPDATED" per entry. A reply that parses as XML but has
// no root "root" (an error page, say) is no index: it is logged and the kept
// "config.xml" stays as it was. Entry names go through the hall's check of
// names from outside (see IsSafeConfigName); a refused one is logged and
// skipped. Every file is written through a temporary name, so a reader never
// sees half a file. Downloads wait on the stop event as well, so Stop ends a
// slow download at once.
//
// Start and Stop on the UI thread; IsStopRequested and GetStopEvent from the
// refresh thread too.
class KvCfgMgr;
namespace DM {
class DMXmlDocument;
}

class KV_EXPORT RemoteConfigMgr : public DM::DMRefNum {
 public:
  // cfg gives the index address; it must outlive the refresh (the owner
  // calls Stop before releasing it). Null: the index request fails and the
  // kept or built-in index is used.
  explicit RemoteConfigMgr(KvCfgMgr* cfg = nullptr);
  // Stops and joins a refresh that still runs (as Stop).
  ~RemoteConfigMgr() override;
  // The last reference went: Stop, then free the object, or, when the
  // refresh did not end in time, leave that to the refresh thread's end.
  void OnFinalRelease() override;
  RemoteConfigMgr(const RemoteConfigMgr&) = delete;
  RemoteConfigMgr& operator=(const RemoteConfigMgr&) = delete;

  // Starts the refresh thread and returns at once. False when it could not
  // be started, or when a refresh was already started (one per start).
  bool Start();
  // Asks the refresh to end and waits for its thread, kStopWaitMs at most;
  // past that it logs and returns with the thread still running (it ends at
  // its next check of the stop request), and later calls no longer wait.
  // Harmless when nothing runs, and when called again.
  void Stop();
  static constexpr DWORD kStopWaitMs = 5000;

  // The refresh, on the refresh thread.
  void Run();

  bool IsStopRequested() const;
  // Signalled by Stop; the refresh may wait on it.
  HANDLE GetStopEvent() const { return stop_event_; }

  // Whether the refresh thread has been started and not yet joined, and its
  // id (0 when none); for tests that check no thread is left behind.
  bool IsThreadRunning() const { return thread_ != nullptr; }
  DWORD GetThreadId() const { return thread_id_; }

  // Whether an index "name" may be written in the configuration folder: it
  // passes the hall's check of names from outside (IsSafeRelativeName: inside
  // the folder, no device, nothing Windows would rename) and names a file,
  // not a folder. On false, *why (when given) says what is wrong.
  static bool IsSafeConfigName(const std::wstring& name, const wchar_t** why = nullptr);
  // An entry's "url" as requested: a url starting with a single "/" is taken
  // relative to the index's own address (scheme, host and port), so a
  // service's static index need not know the port it is served on.
  static std::wstring ResolveUrl(const std::wstring& url, const std::wstring& index_url);

  // Tests: the body the refresh thread runs instead of Run (null: Run).
  using RefreshFunc = void (*)(RemoteConfigMgr* mgr);
  static void SetRefreshForTesting(RefreshFunc fn);
  // Tests: the bound of Stop's wait (0: kStopWaitMs).
  static void SetStopWaitForTesting(DWORD ms);

 private:
  static unsigned __stdcall ThreadProc(void* arg);

  // Fetches url and parses the reply; false when the request fails, the
  // status is not 200, the reply is empty or not XML, or Stop was asked.
  bool Fetch(const std::wstring& url, DM::DMXmlDocument& doc);
  // One index entry (steps b to f of the refresh).
  void ProcessEntry(const std::wstring& key, const std::wstring& name, const std::wstring& url,
                    int64_t listed_ver);

  KvCfgMgr* cfg_ = nullptr;
  std::wstring index_url_;

  HANDLE stop_event_ = nullptr;  // manual reset
  HANDLE thread_ = nullptr;
  DWORD thread_id_ = 0;
  bool started_ = false;
  bool stop_gave_up_ = false;  // a Stop's wait ran out; later ones don't wait again
  // Set by whichever of the owner's last Release and the refresh thread's
  // end comes first; the second one frees the object.
  std::atomic<bool> one_side_left_{false};
};
