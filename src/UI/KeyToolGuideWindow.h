#pragma once
#include <windows.h>

#include <string>

#include "DMHWnd.h"
#include "KvExport.h"
#include "MainWndFollow.h"

struct KeyToolGuideData;

// The key tool's guide bubble (layout "keytool_guide"), placed with its
// right edge on the left edge of the side bar's key-tool flag and its
// vertical centre on the flag's, at the size and with the pictures of the
// guide pack. "btnTry" opens the key tool for the bubble's game and tab,
// "btnCloseGuide" closes it; either ends the bubble.
//
// The bubble keeps its distance from the main window's top-right corner
// while the main window moves or changes size (MainWndFollow, a second
// base so that its bus connections are not the window's own).
//
// Lifetime: the bubble owns itself. The framework's reference, held while
// its window exists, is the last; it goes after the window is destroyed
// (try, close, or the main window's end).
//
// UI thread only.
class KV_EXPORT KeyToolGuideWindow : public DM::DMHWnd, public MainWndFollow {
 public:
  KeyToolGuideWindow();
  ~KeyToolGuideWindow() override;
  KeyToolGuideWindow(const KeyToolGuideWindow&) = delete;
  KeyToolGuideWindow& operator=(const KeyToolGuideWindow&) = delete;

  void SetGameInfo(const std::wstring& gameId, const std::wstring& tabId);
  // Creates the bubble owned by the main window, lays out its buttons and
  // skins from data, places it beside flag, shows it, follows the main
  // window and posts "login/KeyTool/ydqp". False when it could not be made.
  bool Init(DM::DUIWindow* flag, const KeyToolGuideData& data);

  // The bubble's rectangle for a flag's screen rectangle: x = flag left -
  // width, y = flag vertical centre - height / 2.
  static RECT PlaceBeside(const RECT& flag, int width, int height);

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  std::wstring m_strGameId;
  std::wstring m_strTabId;
};
