#pragma once
#include <memory>
#include <string>

#include "DMBase.h"
#include "HttpReqEx.h"
#include "ITimer.h"
#include "KvExport.h"

class Bundle;
class EventSender;

// The horn and mount notice poller (type 133). After each login it sends a
// signed login report ("hallHornLogin"); once a report has been answered
// with status 200 it asks the horn ("hallHornRemind") and mount
// ("hallMountRemind") services for what is new since their last-time marks,
// at once and then every 300000 logged-in milliseconds, counted by its
// 100 ms tick. Horn items go to the horn strip (HornLogic::AddHorn), mount
// items to the mount player link (MountLogic::AddMountItems); the tick also
// drives both while a user other than a guest is logged in. The marks live
// in the user's settings ([Setting] "HornLastTime", "MountLastTime"): saved
// for the user being left before a login, read for the new one after it,
// and saved at shut-down.
//
// Threads. Everything runs on the UI thread, the requests' slots included.
// A completion only re-fires its request's serial number, status and body
// ("evt_hornmount_httpreq_return"); the UI thread drops a reply whose
// request is no longer in its slot, frees each request once and parses
// only HTTP 200 bodies. A new request of a kind replaces (and cancels) the
// one still open.
class KV_EXPORT HornMountDataMgr : public DM::DMBase, public HttpReqEx::CompleteCallback, public ITimer {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"HornMountDataMgr", 133)
 public:
  HornMountDataMgr();
  ~HornMountDataMgr() override;
  HornMountDataMgr(const HornMountDataMgr&) = delete;
  HornMountDataMgr& operator=(const HornMountDataMgr&) = delete;

  // Connects the events, reads the three addresses, starts the tick. True.
  bool Init();
  // Stops the tick, saves the marks, cancels and frees what is pending,
  // removes this object's connections. True.
  bool Uninit();

  // One 100 ms step (the tick timer calls it; tests may too).
  void OnTick();

  bool slotLoginSuccess(EventSender* sender, Bundle& data);
  bool slotPreLoginSuccess(EventSender* sender, Bundle& data);
  bool slotHornMountLogined(EventSender* sender, Bundle& data);

  void OnCompleted(HttpReqEx* request) override;

  // The signed addresses: the login report, and a remind of the service at
  // base with its last-time mark (without a mark when it is empty).
  std::wstring BuildLoginUrl();
  std::wstring BuildRemindUrl(std::wstring base, std::wstring mark);

  bool IsAnswered() const { return m_bAnswered; }
  std::wstring GetHornLastTime() const { return m_strHornLastTime; }
  std::wstring GetMountLastTime() const { return m_strMountLastTime; }
  unsigned GetElapsedForTesting() const { return m_nElapsed; }
  int GetPendingCountForTesting() const;

 private:
  enum Kind { kLoginReport = 0, kHorn, kMount, kKinds };

  void OnTimerExpired(unsigned int timerId) override;
  void Arm();
  void RequestLoginReport() { Send(kLoginReport); }
  void RequestHorn() { Send(kHorn); }
  void RequestMount() { Send(kMount); }
  void Send(Kind kind);
  bool slotReply(EventSender* sender, Bundle& data);
  bool ParseLoginReply(const std::wstring& text);
  void ParseHornReply(const std::wstring& text);
  void ParseMountReply(const std::wstring& text);
  void LoadLastTimes();
  void SaveLastTimes();

  bool m_bInitialised = false;
  bool m_bAnswered = false;
  std::wstring m_strLoginUrl;
  std::wstring m_strHornUrl;
  std::wstring m_strMountUrl;
  std::wstring m_strHornLastTime;
  std::wstring m_strMountLastTime;
  unsigned m_nElapsed = 0;
  unsigned int m_nTimerId = 0;
  PendingRequest m_slots[kKinds];
};
