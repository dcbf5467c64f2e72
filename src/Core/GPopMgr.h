#pragma once
#include <windows.h>

#include <deque>
#include <map>
#include <string>

#include "DMRefNum.h"
#include "DMSmartPtrT.h"
#include "GPopUpWnd.h"
#include "KvExport.h"
#include "KvMapT.h"

class Bundle;
class EventSender;
class GPopTipWnd;
class GPopWnd;

// A clock reminder of the hub: its kind (1 server-opening clock, 2 task
// clock) and its window.
struct GPopData {
  int type = 0;
  DM::DMSmartPtrT<GPopWnd> window;
};

// The pop-up hub: the one place through which the hall shows its small
// windows over or beside the main window. It keeps
// - web pop-ups (GPopUpWnd) by key: asking again for a key that is open
//   re-uses its window; ids come from one process-wide counter that starts
//   at 1, so no pop-up shares the refusal's 0;
// - tips (GPopTipWnd), one at a time from a first-in first-out queue, each
//   closing itself after its own time; the tip on show follows the main
//   window. A tip whose window cannot be made is dropped with a log line
//   and the next one shows; withdrawing the tip on show (CloseTip) starts
//   the next one too, so no tip ever waits behind a tip that is gone;
// - clock reminders (GPopWnd), one window per clock event, in the
//   clock-reminder table (the KvMapT base, whose removal hook closes the
//   window).
//
// Events (connected by Init, UI-thread delivery): "GSEVT_POP_UP_WND" and
// "GSEVT_POP_TIP_WND" do what ShowPopUpWnd and PushTip do;
// "GSEVT_POP_TIP_EVT" with evtType 4 (the tip on show is closing) moves the
// queue on (a notice that arrives while a tip is open is an old one: the
// closing tip is gone by the time it is delivered, so it is ignored); "GSEVT_CLOCK_KF_TRIGGER" and "GSEVT_CLOCK_TASK_TRIGGER" open a
// reminder; "GSEVT_LOGIN_SUCCESS" destroys every web pop-up and tip (the
// clock reminders stay).
//
// The parameter line of ShowPopUpWnd is logged with the address cut at its
// query and fragment: pay-centre addresses carry session ids and codes.
//
// Created by the implementation object, not by the type registry; lives
// until shut-down. UI thread only; no lock.
class KV_EXPORT GPopMgr : public KVBASE::KvMapT<int, GPopData>, public DM::DMRefNum {
 public:
  GPopMgr();
  ~GPopMgr() override;
  GPopMgr(const GPopMgr&) = delete;
  GPopMgr& operator=(const GPopMgr&) = delete;

  void Init();
  // Closes the clock reminders, destroys every web pop-up and the tip on
  // show, empties the queue and removes the hub's bus connections.
  void Uninit();

  // The main window moved to (x, y): the tip on show moves to
  // (x + 10, y + 70), keeping its size.
  void OnMainWndMove(int x, int y);

  // Opens or re-opens the web pop-up with that key (GPopUpWnd::Create) and
  // answers its id: 0 when width or height is below 1 or the address is not
  // valid (with a log line; nothing is shown or kept), -1 when the window
  // could not be made. An empty key never
  // matches, so each such call opens another window.
  int ShowPopUpWnd(const std::wstring& key, const std::wstring& title, int x, int y, int width,
                   int height, const std::wstring& skinName, const std::wstring& url, HWND parent,
                   int style, int refPos);
  // Hides (hideOnly) or destroys the web pop-up with that key; false for an
  // empty key or one that matches nothing.
  bool ClosePopUpWnd(const std::wstring& key, bool hideOnly);

  // Queues a tip; it shows at once when the queue was empty.
  void PushTip(int tipId, int timeMs, const std::wstring& content, const std::wstring& summary);
  // Withdraws every tip with that id, the one on show included.
  void CloseTip(int tipId);

  using PopUpRequest = GPopUpWnd::Request;
  // What the web pop-up with that key was last asked to show; false when
  // there is no such pop-up.
  bool GetPopUpRequest(const std::wstring& key, PopUpRequest& out) const;
  // The web pop-up with that key; null when there is none.
  GPopUpWnd* FindPopUp(const std::wstring& key) const;
  // Id of the pop-up with that key; -1 when there is none.
  int FindPopUpId(const std::wstring& key) const;
  size_t GetPopUpCount() const { return m_popups.size(); }

  // The tip on show (null when none), and the queue's length.
  GPopTipWnd* GetCurrentTip() const { return m_pCurTip.get(); }
  HWND GetCurrentTipHwnd() const { return m_hCurTip; }
  size_t GetTipQueueSize() const { return m_tips.size(); }

  // The reminder with that table id; null when there is none.
  GPopWnd* FindReminder(int id) const;

  bool slotPopUpWnd(EventSender* sender, Bundle& data);
  bool slotPopTipWnd(EventSender* sender, Bundle& data);
  bool slotPopTipEvt(EventSender* sender, Bundle& data);
  bool slotClockKfTrigger(EventSender* sender, Bundle& data);
  bool slotClockTaskTrigger(EventSender* sender, Bundle& data);
  bool slotLoginSuccess(EventSender* sender, Bundle& data);

 protected:
  // The clock-reminder table's removal hook: closes a reminder window that
  // is still open.
  void OnRemove(const GPopData& value) override;

 private:
  struct PopTipItem {
    int tipId = 0;
    int time = 0;
    std::wstring content;
    std::wstring summary;
  };

  void OpenReminder(int type, Bundle& data);
  // Shows the queue's front entry; an entry whose window cannot be made is
  // dropped (with a log line) and the next one tried.
  void ShowFrontTip();
  void DestroyCurrentTip();
  void DestroyPopUps();

  int m_nNextClockId = 0;
  std::map<int, DM::DMSmartPtrT<GPopUpWnd>> m_popups;
  std::deque<PopTipItem> m_tips;
  DM::DMSmartPtrT<GPopTipWnd> m_pCurTip;
  HWND m_hCurTip = nullptr;
  bool m_bConnected = false;
};
