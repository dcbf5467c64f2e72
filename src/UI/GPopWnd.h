#pragma once
#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "IDMWebEvent.h"
#include "KvExport.h"

// The clock reminder (layout "clockpopwnd"): the small window that comes
// up at the bottom right of the work area when a server-opening clock
// (mode 1) or a task clock (mode 2) fires, and offers to open the game. The
// pop-up hub (GPopMgr) makes one object per reminder, fills it (SetData),
// shows it (CreateWnd) and closes it at shut-down (CloseWnd); the window
// does not know the clock managers.
//
// Texts by position: 0 game id, 1 server id, 2 passport, 3 unused, 4 game
// name, 5 server name, 6 task name (task clocks only).
//
// The window is a top-most tool window without an owner: no task-bar
// button, above normal windows, and shown without taking the activation
// or the keyboard focus. It sits inside the work area at its bottom-right
// corner; each further reminder goes right above the ones still open, and
// one that would leave the work area's top starts again at the corner.
//
// "clockopengamebtn" and "clockopengamewnd" fire "GSEVT_SHOWHALLWINDOWSYNC",
// then "GSEVT_WEB_OPEN_GAME" (GAMEID, SERVERID, PASSPORT, REF "clock/kf" or
// "clock/task", TITLE "game[server]"), and close the window;
// "closebutton" closes it. Button names match in any letter case. In task
// mode the open and the close each post a usage report. A mode other than
// 1 or 2 shows no text and opens nothing.
//
// UI thread only.
class KV_EXPORT GPopWnd : public DM::DMHWnd, public DM::IDMWebEvent {
 public:
  static constexpr int kTextCount = 7;
  using Texts = std::array<std::wstring, kTextCount>;

  GPopWnd();
  ~GPopWnd() override;
  GPopWnd(const GPopWnd&) = delete;
  GPopWnd& operator=(const GPopWnd&) = delete;

  // Stores the mode and the texts; called before the window exists.
  bool SetData(int mode, const Texts& texts);
  // Makes, places and shows the window; false when it could not be made.
  bool CreateWnd();
  // Destroys the window when it exists; the object stays with its owner.
  bool CloseWnd();

  // The rectangle CreateWnd places the window at: inside work at its
  // bottom right, right above the lowest top among the others (screen
  // rectangles of the reminders still open), or at the corner again when
  // that would leave work's top. Empty for a mode other than 1 or 2.
  static RECT PlaceRect(int mode, const RECT& work, int width, int height,
                        const std::vector<RECT>& others);
  RECT GetPopRect() const;

  int GetId() const { return m_nId; }
  void SetId(int id) { m_nId = id; }
  int GetMode() const { return m_nMode; }
  const Texts& GetTexts() const { return m_texts; }

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  void OnFinalMessage(HWND hWnd) override;

  BEGIN_MSG_MAP_EX(GPopWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);

 private:
  void InitServerOpeningTexts();
  void InitTaskTexts();
  void SetText(const wchar_t* name, const std::wstring& text);
  void OnClose();
  void OnOpenGame();
  void DestroyWnd();
  void EndFromClick();

  int m_nId = -1;
  int m_nMode = 0;
  int m_nWidth = 336;
  int m_nHeight = 236;
  Texts m_texts;
};
