#pragma once
// Watches for voice-chat clients being started or ended and hands the new
// list to a callback (the login window). Started clients show as named
// kernel objects holding the instance keyword (CountTzInstances), ended ones
// as their process handles being signalled; both are looked at every 200 ms
// and the list is fetched only when one of them changed.
#include <windows.h>

#include <vector>

#include "CSynchronousObject.h"
#include "CThreadBase.h"
#include "ITzVoiceInternal.h"
#include "KvExport.h"

class ITzMonitorCallBack {
 public:
  // The list is valid for the call only.
  virtual void OnTzInstancesChanged(TzUserInfoList* list) = 0;

 protected:
  ~ITzMonitorCallBack() {}
};

// The keyword each running client carries in the name of a kernel object.
extern const wchar_t kTzInstanceKeyword[];
// How many named kernel objects of the session hold the keyword.
KV_EXPORT unsigned int CountTzInstances();

class KV_EXPORT TzMonitor : public CThreadBase {
 public:
  static constexpr DWORD kPollMs = 200;

  // The first call builds the monitor; every call starts the link and the
  // thread when they do not run (the first one, or one after a shut-down).
  static TzMonitor* GetInstance();
  // The hall's shut-down: stops the thread and the link when the monitor
  // was ever built (UI thread). A later GetInstance starts them again.
  static void ShutdownIfBuilt();
  // Removes this callback when it is the one set (without starting
  // anything); waits for a report that is running.
  static void DropCallBack(ITzMonitorCallBack* callback);

  // Null removes the callback. A callback gets the current list at once, on
  // the caller's thread (its fetch is bounded like every fetch, 2,000 ms).
  void SetCallBack(ITzMonitorCallBack* callback);

 protected:
  void Run() override;

 private:
  TzMonitor();
  ~TzMonitor() override;

  void EnsureRunning();
  void Halt();
  bool HasNewInstance();
  bool HasEndedInstance();
  void GetUserList(TzUserInfoList& list);
  void RefreshHandles(const TzUserInfoList& list);
  void CloseHandles();

  bool can_work_;
  unsigned int known_count_ = 0;
  CCriticalSectionObj handle_lock_;
  std::vector<HANDLE> processes_;
  CCriticalSectionObj callback_lock_;
  ITzMonitorCallBack* callback_ = nullptr;
  volatile bool stopping_ = false;
  bool running_ = false;
};
