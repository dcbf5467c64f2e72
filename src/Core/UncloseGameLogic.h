#pragma once
#include <functional>
#include <string>
#include <vector>

#include "DMSmartPtrT.h"
#include "DMXmlNode.h"
#include "ITimer.h"
#include "KvExport.h"

class KvTabInfo;

// Reopening the games left open: at exit the game tabs of the main strip
// are remembered per user, and shortly after the next login they are opened
// again in the background, each with the mute state it had. It belongs to
// the tab manager, which saves through it at exit, loads through it after every
// successful login and asks it for a game's saved mute state whenever it
// builds a new game tab. The user switches the reopening off with
// "Setting"/"OpenLastLabel" (default on).
//
// Stored form (per-user settings, "HallWnd"/"UncloseGames"): one item per
// game, "<game id>-<server id>-<title>-<m>," with m "1" for muted and "0"
// for not, every item (the last too) ending with ",". Inside the three text
// fields "%", "-", ",", CR and LF are written as "%25", "%2D", "%2C", "%0D"
// and "%0A", so titles such as those of games played with another account
// ("<title>-<alias>") come back whole; any other "%" is read as itself, so
// a value written without escapes reads exactly as it always did (a field
// is what lies between the first three "-" of its item).
//
// The stored value is emptied at load, before the reopen: a crash between
// login and reopen loses the list rather than reopening it twice.
//
// States: idle, pending (the 3000 ms reopen timer runs after a login), done
// (the timer fired; entries not consumed stay until the next login). A new
// login restarts the wait with a freshly loaded list; Save and destruction
// stop the timer.
//
// UI thread only: save runs in the exit sequence, load in the login-success
// handler, the timer fires on the UI thread and the open requests are
// handled there.
class KV_EXPORT UncloseGameLogic : public ITimer {
 public:
  // The wait between a login and the reopen.
  static constexpr unsigned int kReopenDelayMs = 3000;

  // A saved game.
  struct Entry {
    std::wstring game_id;
    std::wstring server_id;
    std::wstring title;  // the tab's fixed title; may be empty
    bool muted = false;
  };

  // The records of the owner's main tabs, in its map order (ascending
  // lower-cased tag). Records may be empty; sub tabs are not among them.
  using MainTabLister = std::function<std::vector<DM::DMSmartPtrT<KvTabInfo>>()>;

  // Where the one-shot reopen timer comes from: the base library's timers by
  // default, a test's clock in tests.
  class TimerSource {
   public:
    virtual ~TimerSource() = default;
    // Answers the timer id, never 0; 0 when no timer could be started.
    virtual unsigned int Start(unsigned int period_ms, ITimer* owner) = 0;
    virtual void Stop(unsigned int timer_id) = 0;
  };

  // main_tabs lists the owner's main tabs for Save; without it Save stores
  // no games.
  explicit UncloseGameLogic(MainTabLister main_tabs = MainTabLister());
  // Empties the list and stops the timer.
  ~UncloseGameLogic() override;
  UncloseGameLogic(const UncloseGameLogic&) = delete;
  UncloseGameLogic& operator=(const UncloseGameLogic&) = delete;

  void SetMainTabLister(MainTabLister main_tabs);

  // Exit: stops a pending reopen (it is dropped) and stores the game tabs
  // of the main strip, an empty value when there is none. False when the
  // settings file could not be written.
  bool Save();
  // After every successful login: reads the stored games into the list,
  // empties the stored value at once when it held any, and (re)starts the
  // 3000 ms reopen timer whether or not anything was read.
  void Load();
  // The reopen (the timer's expiry): unless "OpenLastLabel" is off, or this
  // is the first login of a hall started for a particular game ("-gameid"
  // other than "default"), fires "GSEVT_WEB_OPEN_GAME" for every entry the
  // list holds now, in order, each once (BSILENT "1": the tab is added
  // without being selected). Answers how many were requested.
  int OnTimer();
  // The saved mute state of the game that element describes ("GAMEID" and
  // "SERVERID", compared without regard to case); the first matching entry
  // is consumed, so a game opened by hand before the reopen is not opened a
  // second time. False when no entry matches.
  bool TakeMuteState(const DM::DMXmlNode& element);

  void OnTimerExpired(unsigned int timer_id) override;

  // The stored form of a list, and back (the reader also takes values
  // written without escapes). Items without a game id are dropped by the
  // reader: no game can be opened from them.
  static std::wstring Serialize(const std::vector<Entry>& games);
  static std::vector<Entry> Parse(const std::wstring& text);
  static std::wstring EscapeField(const std::wstring& field);
  static std::wstring UnescapeField(const std::wstring& field);

  const std::vector<Entry>& GetGames() const { return m_games; }
  bool IsTimerPending() const { return m_timerId != 0; }

  // Tests: the timer source (null restores the base library's timers). A
  // pending timer is stopped first.
  void SetTimerSourceForTesting(TimerSource* source);

 private:
  void StopTimer();
  TimerSource& Timers() const;

  std::vector<Entry> m_games;
  MainTabLister m_mainTabs;
  unsigned int m_timerId = 0;
  TimerSource* m_pTimers = nullptr;
};
