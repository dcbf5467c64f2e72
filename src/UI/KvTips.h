#pragma once
#include <windows.h>

#include <string>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvExport.h"

// The tip window: a short message (warning, error, success or question)
// centred on a window, hidden again after a second.
//
// Not built yet: the window (layout "tips") shows nothing of its own; it
// keeps the kind and text, takes the size and place a tip has (text width
// + 78 by 68, centred on the given window, else the main window) and hides
// itself on timer 0x2001 after 1000 ms.
//
// UI thread only.
class KV_EXPORT KvTips : public DM::DMHWnd {
 public:
  enum Kind { kWarning = 0, kError = 1, kSuccess = 2, kQuestion = 3 };
  static constexpr UINT_PTR kHideTimer = 0x2001;
  static constexpr UINT kHideAfterMs = 1000;
  static constexpr int kExtraWidth = 78;
  static constexpr int kHeight = 68;

  KvTips();
  ~KvTips() override;
  KvTips(const KvTips&) = delete;
  KvTips& operator=(const KvTips&) = delete;

  BEGIN_MSG_MAP_EX(KvTips)
    MSG_WM_TIMER(OnTimer)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

  // False for an unknown kind or when the window cannot be made. hWnd
  // that is not a window counts as none.
  bool ShowTips(int kind, const std::wstring& text, HWND hWnd);

  int GetKind() const { return m_nKind; }
  const std::wstring& GetText() const { return m_strText; }
  // The window the last tip was centred on (null: the screen).
  HWND GetCentreWnd() const { return m_hCentre; }

 protected:
  void OnTimer(UINT_PTR id);

 private:
  int m_nKind = kWarning;
  std::wstring m_strText;
  HWND m_hCentre = nullptr;
};
