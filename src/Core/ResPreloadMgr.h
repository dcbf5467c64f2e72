#pragma once
#include <string>
#include <vector>

#include "DMBase.h"
#include "ITimer.h"
#include "KvExport.h"

// The pre-loading of web resources (type 136). Shortly after start-up it
// reads the list "respreload.xml" (the configuration folder's copy first,
// then the resource folder's "layout\\config\\respreload.xml"), waits the
// list's "delay" and starts the maker's downloader
// "player\\ZeVeruvudaru.exe" beside this module once, with
// " --id=<id>" per listed id and " --maxidle=<value>" on its command line.
// The hall neither waits for nor watches the downloader.
//
// Those values go onto a command line unquoted, so an id or idle value that
// holds anything but letters, digits, "_", "-" and "." could add arguments of
// its own: such ids are skipped, and such an idle value is ignored (the
// default stays), each with a log line.
//
// A list that is missing or broken leaves the manager idle for the rest of
// the run; a downloader that does not start is not tried again. StopTimers
// (shut-down) cancels whatever has not fired yet, so a run that ends early
// starts nothing.
//
// UI thread only: the timers are the base library's and fire on the UI
// thread that EventGlobal::initEvent bound.
class KV_EXPORT ResPreloadMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"ResPreloadMgr", 136)
 public:
  ResPreloadMgr();
  // Stops both timers: a timer must never call a manager that is gone.
  ~ResPreloadMgr() override;
  ResPreloadMgr(const ResPreloadMgr&) = delete;
  ResPreloadMgr& operator=(const ResPreloadMgr&) = delete;

  // (Re)starts the start timer (3000 ms). Answers true.
  bool StartDelayed();
  // The start timer's handler: loads the list once, then launches at once
  // (delay 0) or arms the launch timer. Answers whether the list is loaded.
  bool Start();
  // Reads the list into the fields below; false when no file exists, it is
  // not XML, or "root" or its "resources" is missing.
  bool Load();
  // Starts the downloader (the launch timer's handler). True when it
  // started; false when it did not, or when it was already started in this
  // run.
  bool Launch();
  // Stops both timers and forgets their ids. Answers true.
  bool StopTimers();

  // The command-line text Launch passes: " --id=a --id=b --maxidle=20000".
  std::wstring BuildCommandLine() const;
  // Whether text may stand unquoted on the downloader's command line: not
  // empty, only ASCII letters, digits, "_", "-" and ".".
  static bool IsSafeArgument(const std::wstring& text);

  bool IsLoaded() const { return loaded_; }
  bool IsLaunched() const { return launched_; }
  const std::vector<std::wstring>& GetIds() const { return ids_; }
  int GetDelay() const { return delay_; }
  const std::wstring& GetMaxIdle() const { return max_idle_; }
  bool IsStartTimerRunning() const { return start_timer_.IsRunning(); }
  bool IsLaunchTimerRunning() const { return launch_timer_.IsRunning(); }

  // Tests: the start timer's period instead of 3000 ms (0 restores it).
  static void SetStartPeriodForTesting(unsigned int period_ms);
  // Tests: the program Launch starts instead of the downloader (empty
  // restores it). UI thread only, like the rest.
  static void SetProgramForTesting(const std::wstring& path);

 private:
  // A one-shot base-library timer bound to one handler of the manager.
  class Timer : public ITimer {
   public:
    using Handler = bool (ResPreloadMgr::*)();
    Timer(ResPreloadMgr* owner, Handler handler) : owner_(owner), handler_(handler) {}
    ~Timer() override { Stop(); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Stops a pending run first, so at most one is ever pending.
    void Start(unsigned int period_ms);
    void Stop();
    bool IsRunning() const { return id_ != 0; }
    void OnTimerExpired(unsigned int timer_id) override;

   private:
    ResPreloadMgr* owner_;
    Handler handler_;
    unsigned int id_ = 0;
  };

  bool loaded_ = false;
  std::vector<std::wstring> ids_;
  int delay_ = 0;
  std::wstring max_idle_ = L"20000";
  Timer launch_timer_;
  Timer start_timer_;
  bool launched_ = false;
};
