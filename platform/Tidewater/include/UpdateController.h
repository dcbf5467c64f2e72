#pragma once
#include <windows.h>

#include <mutex>
#include <string>
#include <thread>

// Export macro of Tidewater.dll. Code inside the DLL is built with
// TIDEWATER_EXPORTS.
#ifdef TIDEWATER_EXPORTS
#define TIDEWATER_API __declspec(dllexport)
#else
#define TIDEWATER_API __declspec(dllimport)
#endif

// The updater's notification callback: a notification id, a progress value
// (a percentage for download notices) and the context given to init.
typedef void (*UpdateNotifyCallback)(int id, int progress, void* context);

// The hall's updater. The hall holds one for its whole life: init at
// start-up, startUpdate when the login window first opens, uninit at
// shut-down.
//
// What startUpdate does, on a worker thread of its own:
//  1. Fetches the version manifest of the product from the local lobby
//     services: GET <lobby>/api/update/manifest?product=..&oemid=.., where
//     <lobby> is KV_LOBBY_URL (trailing "/" dropped; http://127.0.0.1:18080
//     when unset). The answer is {"status":200,"data":{"version":"a.b.c.d",
//     "url":"http(s)://..","md5":"<32 hex digits>"}} (10 s at most).
//  2. Compares the version with the file version of the module that holds
//     the callback (the hall's own module; one without a version resource
//     counts as 0.0.0.0). Only a strictly newer manifest goes on.
//  3. Notifies kNoticeFound (the hall closes its login window), then
//     kNoticeProgress with 0 (the hall opens its update window) and again
//     with each new percentage while the package downloads through the base
//     library's download service (large lane) into the updater's own folder,
//     <data root>update\<version>.pkg. The file name is never taken from
//     the manifest.
//  4. Checks the package's MD5 against the manifest's (case ignored). A match
//     notifies kNoticeReady with 100: the package waits there for the
//     launcher, and the hall answers by exiting. Nothing is installed over
//     the running module.
// A manifest that is unreachable, not 200, broken, or not newer gives a log
// line and no notice. A download that fails, or a package whose MD5 does not
// match (the package is deleted), gives a log line and kNoticeCancelled, so
// that a hall which already showed its update window takes it down and comes
// back; there is never a kNoticeReady for it.
//
// Threads. init, startUpdate and uninit run on the hall's UI thread; the
// accessors from any thread. Notices arrive on the updater's worker thread
// or on a download service thread, never under a lock of the updater, so a
// callback may call the accessors. uninit stops a check or download in
// flight and joins the worker: once it returns no notice comes.
class TIDEWATER_API UpdateController {
 public:
  // Notice ids, as the hall's main window answers them.
  static constexpr int kNoticeFound = 2;
  static constexpr int kNoticeProgress = 3;
  static constexpr int kNoticeReady = 4;
  static constexpr int kNoticeCancelled = 5;

  // Where a check ended (GetLastOutcome).
  enum Outcome {
    kOutcomeNone = 0,         // no check has ended since init
    kOutcomeUnreachable = 1,  // no answer, or not status 200
    kOutcomeBroken = 2,       // the manifest could not be read
    kOutcomeNotNewer = 3,
    kOutcomeDownloadFailed = 4,
    kOutcomeBadMd5 = 5,
    kOutcomeReady = 6,
    kOutcomeStopped = 7,  // uninit came first
  };

  UpdateController();
  ~UpdateController();
  UpdateController(const UpdateController&) = delete;
  UpdateController& operator=(const UpdateController&) = delete;

  // callback and context receive the notifications of the given type (the
  // hall passes 2) for the edition oem_id of the product product_name
  // ("TzGameLobby"). Either text may be null (taken as empty). A second init
  // stops what the first one started and replaces it. True when a callback
  // was given.
  bool init(UpdateNotifyCallback callback, void* context, int notify_type, const wchar_t* oem_id,
            const wchar_t* product_name);
  // Starts an update check (above). False before init; true when a check
  // runs now, also one that was running already (no second one starts).
  bool startUpdate();
  // Stops a check or download in flight, joins the worker and forgets the
  // callback: no notification reaches the hall afterwards. Harmless when
  // repeated or before init.
  void uninit();

  // What init recorded (empty and 0 before init and after uninit).
  bool IsInitialised() const;
  int GetNotifyType() const;
  std::wstring GetOemId() const;
  std::wstring GetProductName() const;
  void* GetContext() const;
  int GetStartUpdateCount() const;
  // Where the last check ended, and whether one runs now.
  Outcome GetLastOutcome() const;
  bool IsChecking() const;
  // The updater's folder, <data root>update\, and the package path of a
  // version there.
  static std::wstring GetUpdateFolder();
  static std::wstring GetPackagePath(const std::wstring& version);

  // Waits until no check runs (true) or ms pass (false).
  bool WaitForCheckForTesting(DWORD ms) const;
  // Calls the callback once on the calling thread, as an update notice
  // would; false (and no call) when not initialised.
  bool NotifyForTesting(int id, int progress);

 private:
  struct Manifest;
  class Download;
  void Run(std::wstring url, std::wstring version_module);
  bool Notify(int id, int progress);
  void Finish(Outcome outcome);
  // Whether uninit (or a second init) asked the worker to stop; worker and
  // download threads only.
  bool Stopping() const;
  void StopWorker();
  Outcome FetchManifest(const std::wstring& url, Manifest* manifest);
  Outcome DownloadPackage(const Manifest& manifest);

  mutable std::mutex lock_;
  UpdateNotifyCallback callback_ = nullptr;
  void* context_ = nullptr;
  int notify_type_ = 0;
  std::wstring oem_id_;
  std::wstring product_name_;
  int start_update_count_ = 0;
  Outcome last_outcome_ = kOutcomeNone;
  bool checking_ = false;
  // Set by uninit (and a second init) to end the worker's waits.
  HANDLE stop_event_ = nullptr;
  std::thread worker_;
};
