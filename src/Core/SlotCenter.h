#pragma once
#include <string>

#include "Bundle.h"
#include "DMBase.h"
#include "EventGlobal.h"
#include "KvExport.h"

// Holds a bool flag set for as long as it lives: a handler that runs a
// modal window tests its flag first and returns at once when it is set,
// otherwise it keeps one of these on its stack, so the flag drops on every
// way out of the handler.
class KV_EXPORT CAntiReEntry {
 public:
  explicit CAntiReEntry(bool* flag);
  ~CAntiReEntry();
  CAntiReEntry(const CAntiReEntry&) = delete;
  CAntiReEntry& operator=(const CAntiReEntry&) = delete;

  void Enter();
  void Exit();

 private:
  bool* m_pFlag;
};

// The central event hub (type 131): hall events that no single window owns.
// It opens the pay centre (and stops guests with a reminder), the guest
// bind-account prompt, the registration and select-server windows and the
// service pages; it marks main tabs whose page reported a failed game start
// or asked for a bind-account prompt on close; and it hands fresh clock and
// game-history lists to the script functions of the home page (the tab
// tagged "default") and of the start menu. It keeps no data: its
// connections live in the event bus.
//
// The pay address carries the exchange code, the session id or the login
// ticket as the pay page expects them; none of them is ever written to a
// log line or a usage report.
//
// UI thread only: every event is connected for UI-thread delivery. The
// modal windows run nested message loops; the registration and
// select-server windows are guarded against a second request that arrives
// through that loop.
class KV_EXPORT SlotCenter : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"SlotCenter", 131)
 public:
  SlotCenter();
  ~SlotCenter() override;
  SlotCenter(const SlotCenter&) = delete;
  SlotCenter& operator=(const SlotCenter&) = delete;

  // Connects the hub's eleven events; Uninit removes them.
  void Init();
  void Uninit();

  bool slotOpenPayUrl(EventSender* sender, Bundle& data);
  bool slotPopBindAccountWnd(EventSender* sender, Bundle& data);
  bool slotTabBindAccountWndOnClose(EventSender* sender, Bundle& data);
  bool slotTabOpenGameFail(EventSender* sender, Bundle& data);
  bool slotKFClockRefresh(EventSender* sender, Bundle& data);
  bool slotGameHistoryRefresh(EventSender* sender, Bundle& data);
  bool slotGameHistorySort(EventSender* sender, Bundle& data);
  bool slotGameHistorySort_SettingWnd(EventSender* sender, Bundle& data);
  bool slotPopRegister(EventSender* sender, Bundle& data);
  bool slotPopSelectServer(EventSender* sender, Bundle& data);
  bool slotOpenServicePage(EventSender* sender, Bundle& data);

  // The pay-centre address for a logged-in user (the pay handler's steps
  // without the report and the pop-up).
  static std::wstring BuildPayUrl(const std::wstring& gameId, const std::wstring& serverId,
                                  const std::wstring& pageUrl);
  // The path and query of an address (scheme and host dropped): the pay
  // page's way back.
  static std::wstring GetUrlPath(const std::wstring& url);
  // Appends name=value as the next query part: after "?", or after "&"
  // when the address has a query already.
  static void AppendQuery(std::wstring& url, const wchar_t* name, const std::wstring& value);

  // Whether the registration or the select-server window runs now.
  static bool IsRegisterWndOpen() { return s_bRegisterOpen; }
  static bool IsSelectServerWndOpen() { return s_bSelectServerOpen; }

 private:
  static bool s_bRegisterOpen;
  static bool s_bSelectServerOpen;
};
