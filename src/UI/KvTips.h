#pragma once
#include <windows.h>

#include <string>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvExport.h"

// The tip window: an icon and one line of text (a warning, error, success
// or question) centred on a window for a second, then hidden. The hall has
// one, made by QnWindowMgr on its first tip and kept, hidden, between tips.
//
// Layout "tips": the child "icon" takes the kind's skin ("tips:warning",
// "tips:error", "tips:ok", "tips:question") and the child "message" the
// text; the window is the text's desired width plus 78 wide and 68 high, so
// the layout keeps 78 pixels beside the text for the icon and the margins.
// A tip that comes while one shows replaces it and is shown for a full
// second from then (timer 0x2001).
//
// The tip is a top-most tool window of its own (no owner): it may be
// centred on any window, and it never takes the activation from the window
// the user works in.
//
// UI thread only.
class KV_EXPORT KvTips : public DM::DMHWnd {
 public:
  enum Kind { kWarning = 0, kError = 1, kSuccess = 2, kQuestion = 3 };
  static constexpr UINT_PTR kHideTimer = 0x2001;
  static constexpr UINT kHideAfterMs = 1000;
  static constexpr int kExtraWidth = 78;
  static constexpr int kHeight = 68;
  static constexpr DWORD kStyle = 0x82030000;  // popup, clip children, minimise and maximise boxes
  static constexpr DWORD kExStyle = 0x88;      // top-most tool window

  KvTips();
  ~KvTips() override;
  KvTips(const KvTips&) = delete;
  KvTips& operator=(const KvTips&) = delete;

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;

  BEGIN_MSG_MAP_EX(KvTips)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_TIMER(OnTimer)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

  // Shows a tip centred on hWnd (null, or a handle that is no window: the
  // main window; no main window either: the work area). False, with nothing
  // shown, for a kind outside 0-3, when the window cannot be made, or when
  // the layout lacks "icon" or "message".
  bool ShowTips(int kind, const std::wstring& text, HWND hWnd);

  // The last tip shown.
  int GetKind() const { return m_nKind; }
  const std::wstring& GetText() const { return m_strText; }
  // The window the last tip was centred on (null: the work area).
  HWND GetCentreWnd() const { return m_hCentre; }

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  void OnTimer(UINT_PTR id);

 private:
  int m_nKind = kWarning;
  std::wstring m_strText;
  HWND m_hCentre = nullptr;
};
