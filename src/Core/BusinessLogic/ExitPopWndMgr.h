#pragma once
#include <string>

#include "DMBase.h"
#include "KvExport.h"

// The exit-time prompts (type 138): the shortcut guide and the web exit
// reminder. It is the last link of the main window's exit confirmation:
// when a prompt is due it takes the exit over (shows the prompt, hides the
// hall and answers "not yet"); the prompt later ends the hall with
// "GSEVT_EXITHALL" (ExitHall), and by then nothing is due any more, so the
// confirmation lets the hall go.
//
// Not built yet: the check after each login that decides which prompt is
// due, and the two prompt windows with their timers. Nothing is due unless
// a test makes a prompt due; a due prompt is then only recorded as shown.
//
// UI thread only.
class KV_EXPORT ExitPopWndMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"ExitPopWndMgr", 138)
 public:
  // Which prompt is due; the guide comes before the web reminder.
  enum PopKind { kNone = 0, kShortcutGuide = 1, kExitRemind = 2 };

  ExitPopWndMgr();
  ~ExitPopWndMgr() override;
  ExitPopWndMgr(const ExitPopWndMgr&) = delete;
  ExitPopWndMgr& operator=(const ExitPopWndMgr&) = delete;

  void Init();
  // Drops the prompt that is shown and what is due.
  void Uninit();

  // canClose is preset true by the caller. When a prompt is due: it is
  // shown, today's day is kept (a prompt comes at most once a day), the
  // hall is hidden and canClose becomes false. Otherwise canClose stays.
  void ExitHallConfirm(bool& canClose);
  // The prompt has been answered: the hall ends now.
  void ExitHall();

  PopKind GetShownKind() const { return m_shown; }
  // The day ("YYYYMMDD", local time) a prompt was last shown; empty: never.
  const std::wstring& GetLastShownDay() const { return m_strLastDay; }

  void SetDueForTesting(PopKind kind) { m_due = kind; }

 private:
  PopKind m_due = kNone;
  PopKind m_shown = kNone;
  std::wstring m_strLastDay;
};
