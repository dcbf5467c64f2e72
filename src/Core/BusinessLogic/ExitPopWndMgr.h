#pragma once
#include "DMBase.h"
#include "DMSmartPtrT.h"
#include "EventGlobal.h"
#include "KvExport.h"
#include "Timer.h"

class AdWnd;
class ShortCutGuideWnd;

// The exit-time prompts (type 138): the desktop-shortcut guide and the web
// reminder page. It is the last link of the main window's exit
// confirmation: when a prompt is due it takes the exit over (shows the
// prompt, hides the hall, removes the tray icon and answers "not yet"); the
// prompt then ends the hall with "GSEVT_EXITHALL" (ExitHall), and since a
// prompt comes at most once per run the next confirmation lets it go.
//
// What is due is decided 5000 ms after each login (or at the exit, when
// that check has not run since the login), in the current user's
// "userconfig.ini", section "ExitPop":
// - the guide, when more than 7 days lie between today and "ShortCutWnd"
//   (the day number of the last guide, 0 when missing) and the edition's
//   desktop shortcut is missing;
// - otherwise the web reminder ("urlHallRemind", loaded at the check in a
//   hidden AdWnd), when the edition ("-oemid") is exactly "0", today is
//   later than "AdWnd" (the day of the last reminder), the voice-chat
//   client is installed and the user is logged in.
// Both due flags are cleared at each login and set again by its check, so
// a later login in the same run never shows a prompt that is no longer
// due. The hall ends when a guide button is clicked, when the reminder
// page calls "CloseExitRemind", or 6000 ms after the reminder appeared;
// the 6000 ms run only for the reminder, never for the guide, which waits
// for its answer.
//
// Usage reports: "login/lby_cb/cjzmtbtx" when the guide shows, and
// "click/lby_cb/cjzmtbtx/s", "/f", "/gb" for its buttons.
//
// Owner and lifetime: created by the type registry, connected to
// "GSEVT_LOGIN_SUCCESS" from construction; the windows are kept for
// re-use and destroyed at Uninit, which also stops both timers and
// removes the connections.
//
// UI thread only.
class KV_EXPORT ExitPopWndMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"ExitPopWndMgr", 138)
 public:
  static constexpr unsigned kCheckDelayMs = 5000;
  static constexpr unsigned kExitDelayMs = 6000;
  // More than this many days since the last guide make it due again.
  static constexpr unsigned kGuideDays = 7;

  ExitPopWndMgr();
  ~ExitPopWndMgr() override;
  ExitPopWndMgr(const ExitPopWndMgr&) = delete;
  ExitPopWndMgr& operator=(const ExitPopWndMgr&) = delete;

  // Nothing to set up: the login connection is made at construction.
  void Init();
  void Uninit();

  // canClose is preset true by the caller; false means this manager has
  // taken the exit over.
  void ExitHallConfirm(bool& canClose);
  // Hides the prompts and fires "GSEVT_EXITHALL".
  void ExitHall();
  // Decides which prompt is due (the check timer's handler).
  void CheckExitPop();
  // The guide's buttons: "btn_yes" (creates the shortcut), "btn_no" and
  // "btn_close"; each ends the hall. False for any other name.
  bool OnGuideButton(const wchar_t* name);

  bool OnLoginSuccess(EventSender* sender, Bundle& data);

  bool IsDecided() const { return m_bDecided; }
  bool IsPrompted() const { return m_bPrompted; }
  bool IsWebPromptDue() const { return m_bWebPromptDue; }
  bool IsGuideDue() const { return m_bGuideDue; }
  AdWnd* GetAdWnd() const { return m_pAdWnd.get(); }
  ShortCutGuideWnd* GetGuideWnd() const { return m_pGuideWnd.get(); }
  bool IsExitTimerRunning() const { return m_exitTimer.IsRunning(); }
  bool IsCheckTimerRunning() const { return m_checkTimer.IsRunning(); }

 private:
  bool m_bDecided = false;
  bool m_bPrompted = false;
  bool m_bWebPromptDue = false;
  bool m_bGuideDue = false;
  DM::DMSmartPtrT<AdWnd> m_pAdWnd;
  DM::DMSmartPtrT<ShortCutGuideWnd> m_pGuideWnd;
  Timer<ExitPopWndMgr> m_exitTimer{this, &ExitPopWndMgr::ExitHall};
  Timer<ExitPopWndMgr> m_checkTimer{this, &ExitPopWndMgr::CheckExitPop};
};
