#pragma once
#include <windows.h>

#include <string>

#include "Bundle.h"
#include "DMHWnd.h"
#include "DMSmartPtrT.h"
#include "KvExport.h"

// The one window that tells of a failed micro-client download (layout
// "mc_error"): "txtErrorCode" reads "[错误代码:<code>]". It keeps a copy of
// the open-game request that failed. "btnReTry" hands a copy of that copy to
// MicroClientMgr::OpenGame and hides the window; "btnCancel" and
// "closebutton" hide it. Its buttons never destroy it: the next error shows
// it again with its own code and request.
//
// Lifetime as McLoadingWindow: the keeper holds the allocation's reference.
//
// UI thread only.
class KV_EXPORT McLoadErrWindow : public DM::DMHWnd {
 public:
  McLoadErrWindow();
  ~McLoadErrWindow() override;
  McLoadErrWindow(const McLoadErrWindow&) = delete;
  McLoadErrWindow& operator=(const McLoadErrWindow&) = delete;

  // Allocates the window and creates it, hidden, from its layout with the
  // main window as owner. Null when the window could not be made.
  static DM::DMSmartPtrT<McLoadErrWindow> Create();

  // Nothing for an empty code (the window and its request stay as they
  // were). Otherwise keeps a copy of request (an empty one for null), sets
  // the code's text, centres the window on the main window and shows it.
  void Show(const std::wstring& code, const Bundle* request);
  const Bundle& GetRequest() const { return m_request; }

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;

 private:
  Bundle m_request;
};
