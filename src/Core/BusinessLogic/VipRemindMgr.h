#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "DMBase.h"
#include "HttpReqEx.h"
#include "ITimer.h"
#include "KvExport.h"

class Bundle;
class EventSender;

// The VIP reminders and the user's VIP level (type 125). From each login
// on, every 300000 ms, it asks the points service ("urlVipPoint") and,
// between 10:00:00 and 10:06:59 local time, the expiry service
// ("urlVipExpire"), with signed addresses of the user's id; each page a
// reply lists opens a VipRemindWnd at the bottom right of the work area.
// Once per login it also asks the level service ("urlVipLevel"), whose
// "data"."vipLevel" becomes the level and is announced as
// "GSEVT_VIPLEVEL_UPDATED" {"viplevel"}.
//
// Threads. Everything runs on the UI thread, the request slots included. A
// completion only re-fires its request's serial number, status and body
// ("evt_vipremind_httpreq_return"); the UI thread drops a reply whose
// request is no longer in its slot, frees each request once and reads only
// HTTP 200 bodies. Each page of a reply is announced as
// "GSEVT_POPUP_VIPREMINDWND" {"url", "type"} ("Vip" or "Point"), on which
// the window opens.
class KV_EXPORT VipRemindMgr : public DM::DMBase, public HttpReqEx::CompleteCallback, public ITimer {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"VipRemindMgr", 125)
 public:
  VipRemindMgr();
  ~VipRemindMgr() override;
  VipRemindMgr(const VipRemindMgr&) = delete;
  VipRemindMgr& operator=(const VipRemindMgr&) = delete;

  // Connects the events and reads the three addresses.
  void Init();
  // Removes the connections, stops the poll timer, cancels and frees the
  // pending requests.
  void Uninit();

  // The logged-in user's VIP level (0: none, and after each login until the
  // level service answers).
  int GetVipLevel() const { return m_nVipLevel; }
  void SetVipLevelForTesting(int level) { m_nVipLevel = level; }

  bool slotLoginSuccess(EventSender* sender, Bundle& data);
  bool slotPreLoginSuccess(EventSender* sender, Bundle& data);
  bool slotShowWnd(EventSender* sender, Bundle& data);
  // The poll timer's step: the reminds again, then the next 300000 ms.
  void OnTimer();

  void OnCompleted(HttpReqEx* request) override;

  // Form A of the signed addresses (the user's id) over base.
  std::wstring BuildSignedUrl(const std::wstring& base);

  static constexpr UINT kPollMs = 300000;
  // The local time the expiry window is judged by (GetLocalTime; tests fix
  // it).
  static void SetClockForTesting(void (*clock)(SYSTEMTIME*));
  bool IsPolling() const { return m_nTimerId != 0; }
  int GetPendingCountForTesting() const;

 private:
  enum Kind { kExpire = 0, kLevel, kPoint, kKinds };

  void OnTimerExpired(unsigned int timerId) override;
  void RequestReminds();
  void RequestPoint() { Send(kPoint); }
  void RequestExpire();
  void RequestLevel() { Send(kLevel); }
  void Send(Kind kind);
  void Drop(Kind kind);
  bool slotReply(EventSender* sender, Bundle& data);
  void ParseRemindReply(const std::wstring& type, const std::string& body);
  void ParseLevelReply(const std::string& body);
  void ShowWnd(const std::wstring& url, const std::wstring& type);

  unsigned int m_nTimerId = 0;
  std::wstring m_strExpireUrl;
  std::wstring m_strPointUrl;
  std::wstring m_strLevelUrl;
  int m_nVipLevel = 0;
  PendingRequest m_slots[kKinds];
};
