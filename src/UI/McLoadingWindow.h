#pragma once
#include <windows.h>

#include <string>

#include "DMHWnd.h"
#include "DMSmartPtrT.h"
#include "KvExport.h"

// The notice shown while a micro-client game's package downloads (layout
// "mc_loading"): "caption" reads "微端提醒-<game name>". Its "closebutton"
// fires "GSEVT_MC_LOADINGWINDOWCLOSE" {"szGameId"} (delivered at once, so
// the keeper forgets the window) and destroys the window; the download goes
// on.
//
// Lifetime: Create hands the caller the allocation's reference (the keeper
// holds it); while the Win32 window exists the framework holds its own, so
// the object goes once both have let go.
//
// UI thread only.
class KV_EXPORT McLoadingWindow : public DM::DMHWnd {
 public:
  McLoadingWindow();
  ~McLoadingWindow() override;
  McLoadingWindow(const McLoadingWindow&) = delete;
  McLoadingWindow& operator=(const McLoadingWindow&) = delete;

  // Allocates the window and creates it, hidden, from its layout with the
  // main window as owner (position and size 0: the layout's size). Null when
  // the window could not be made.
  static DM::DMSmartPtrT<McLoadingWindow> Create();

  // Nothing for an empty game id. Otherwise keeps the id, sets the caption,
  // centres the window on the main window and shows it.
  void Show(const std::wstring& gameId, const std::wstring& gameName);
  const std::wstring& GetGameId() const { return m_strGameId; }

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;

 private:
  std::wstring m_strGameId;
};
