#pragma once
#include <windows.h>

#include <map>
#include <string>

#include "DMRefNum.h"
#include "KvExport.h"

// The pop-up hub: web pop-ups by key, the tip queue and the clock reminders,
// which other subsystems ask to show things.
//
// Not built yet: constructed by the start-up, with the start and shut-down
// calls (Init, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT GPopMgr : public DM::DMRefNum {
 public:
  GPopMgr();
  ~GPopMgr() override;
  GPopMgr(const GPopMgr&) = delete;
  GPopMgr& operator=(const GPopMgr&) = delete;

  void Init();
  void Uninit();
  // The main window moved to client position (x, y): pop-ups anchored to it
  // follow. Not built yet: there are no anchored pop-ups.
  void OnMainWndMove(int x, int y);

  // One web pop-up as it was asked for.
  struct PopUpRequest {
    int id = 0;
    std::wstring title;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::wstring skin;
    std::wstring url;  // may carry one-time codes: never logged
    HWND parent = nullptr;
    int style = 0;
    int refPos = 0;
  };
  // Opens or re-opens the web pop-up with that key and answers its id; 0
  // when width or height is below 1 or the address is not valid. A key
  // keeps its id when it is opened again. Not built yet: the pop-up window
  // itself; the request is kept under its key.
  int ShowPopUpWnd(const std::wstring& key, const std::wstring& title, int x, int y, int width,
                   int height, const std::wstring& skin, const std::wstring& url, HWND parent,
                   int style, int refPos);
  // The last request shown under key; false when there is none.
  bool GetPopUpRequest(const std::wstring& key, PopUpRequest& out) const;

 private:
  std::map<std::wstring, PopUpRequest> m_popups;
  int m_nextId = 1;
};
