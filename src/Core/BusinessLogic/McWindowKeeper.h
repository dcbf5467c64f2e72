#pragma once
#include <map>
#include <string>

#include "Bundle.h"
#include "DMSmartPtrT.h"
#include "KvExport.h"

class EventSender;
class McLoadErrWindow;
class McLoadingWindow;

// The micro-client manager's keeper of its download windows: one loading
// notice per game (McLoadingWindow, by game id compared exactly) and one
// error window (McLoadErrWindow, made on the first error and then reused).
//
// A loading window goes either through CloseLoadingWindow (the download's
// result: no event) or through its own close button, whose
// "GSEVT_MC_LOADINGWINDOWCLOSE" (connected for synchronous delivery at
// construction) takes the entry out. The keeper holds a reference on each
// window it keeps, so a window that its owner destroyed is only "no longer
// a window" here, never freed memory.
//
// Uninit (the manager's shut-down) removes the keeper's connection and
// destroys every window it keeps, without firing the close event.
//
// UI thread only.
class KV_EXPORT McWindowKeeper {
 public:
  McWindowKeeper();
  ~McWindowKeeper();
  McWindowKeeper(const McWindowKeeper&) = delete;
  McWindowKeeper& operator=(const McWindowKeeper&) = delete;

  // Makes the game's loading window when the keeper has none for it (or
  // the one it has went with its owner), then shows it with the game's name
  // (an empty id keeps a hidden window).
  void ShowLoadingWindow(const std::wstring& gameId, const std::wstring& gameName);
  // Takes the game's window out and destroys it; nothing for an id it
  // doesn't hold.
  void CloseLoadingWindow(const std::wstring& gameId);
  // Makes the error window on the first call (and again when it went with
  // its owner), then shows it with the code and a copy of the request
  // (nothing shown for an empty code).
  void ShowErrorWindow(const std::wstring& code, const Bundle* request);
  void Uninit();

  bool OnLoadingWindowClose(EventSender* sender, Bundle& data);

  // Tests.
  McLoadingWindow* GetLoadingWindowForTesting(const std::wstring& gameId);
  size_t GetLoadingCountForTesting() const { return m_loading.size(); }
  McLoadErrWindow* GetErrorWindowForTesting() { return m_pErrorWnd.get(); }

 private:
  DM::DMSmartPtrT<McLoadErrWindow> m_pErrorWnd;
  std::map<std::wstring, DM::DMSmartPtrT<McLoadingWindow>> m_loading;
  bool m_bConnected = false;
};
