#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "DMRefNum.h"
#include "KvExport.h"

// The remote-configuration loader: once per start of the hall it refreshes
// the configuration files of the resource pack from the web, on a thread of
// its own (Start, right after the configuration table was loaded).
//
// The refresh reads the configuration table and the resource pack and fires
// events into the managers, so it must never outlive them nor the module's
// code: the shut-down calls Stop, which asks the refresh to end and waits
// for its thread, before any manager is shut down or released. Run checks
// IsStopRequested between its steps (and may wait on GetStopEvent) so that
// Stop does not wait for more than the step in progress.
//
// The refresh fetches the index "config.xml" from the table's
// "urlConfigFile" (falling back on the kept copy, then on the pack's built-in
// "config"), brings each listed file of the configuration folder up to the
// newest of listed, built-in and kept versions, and fires
// "GSEVT_CONFIGFILEUPDATED" per entry. Names that would leave the folder are
// refused; every file is written through a temporary name, so a reader never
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
  // Stops and joins a refresh that still runs.
  ~RemoteConfigMgr() override;
  RemoteConfigMgr(const RemoteConfigMgr&) = delete;
  RemoteConfigMgr& operator=(const RemoteConfigMgr&) = delete;

  // Starts the refresh thread and returns at once. False when it could not
  // be started, or when a refresh was already started (one per start).
  bool Start();
  // Asks the refresh to end and waits for its thread. Harmless when nothing
  // runs, and when called again.
  void Stop();

  // The refresh, on the refresh thread.
  void Run();

  bool IsStopRequested() const;
  // Signalled by Stop; the refresh may wait on it.
  HANDLE GetStopEvent() const { return stop_event_; }

  // Whether the refresh thread has been started and not yet joined, and its
  // id (0 when none); for tests that check no thread is left behind.
  bool IsThreadRunning() const { return thread_ != nullptr; }
  DWORD GetThreadId() const { return thread_id_; }

  // Whether an index "name" stays inside the configuration folder: not
  // empty, not absolute, no drive or UNC prefix, no ":" anywhere, no ".."
  // component ("\\" and "/" both separate), not naming a folder.
  static bool IsSafeConfigName(const std::wstring& name);
  // An entry's "url" as requested: a url starting with a single "/" is taken
  // relative to the index's own address (scheme, host and port), so a
  // service's static index need not know the port it is served on.
  static std::wstring ResolveUrl(const std::wstring& url, const std::wstring& index_url);

  // Tests: the body the refresh thread runs instead of Run (null: Run).
  using RefreshFunc = void (*)(RemoteConfigMgr* mgr);
  static void SetRefreshForTesting(RefreshFunc fn);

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
};
