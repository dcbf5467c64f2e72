#pragma once
#include <windows.h>

#include "Bundle.h"
#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "EventGlobal.h"
#include "KvExport.h"

namespace DM {
class DUIListBoxEx;
}

// The hall's settings window (layout "settingwnd"). Page 0 shows the
// account (IM number, passport, nick name, head) and the two per-user
// behaviour settings, "OpenLastLabel" and "ExitWhenCloseHall" (section
// "Setting" of the user's INI file); page 1 lists the seven hot keys of
// HotKeyMgr, each row a KvHotKeyCtrl named by HotKeyMgr::GetName with its
// description and prompt.
//
// Hot keys: the controls use the hot-key control modifier bits, the
// manager and the common INI file ("HotKey", (modifiers << 16) | key) the
// registration bits; SwapModifiers turns one into the other. Apply hands
// the seven keys to the manager; when one is refused (held by another
// program, or equal to another entry) every key this Apply changed is
// rolled back, so the keys that run are the keys in the INI file, which
// keeps the earlier ones; the warning tip "热键冲突，请重新设置" shows on
// the window, the offending row is selected and the window stays open.
// A system-wide key that was not changed and is still held elsewhere (the
// boss key of another hall) is no conflict.
//
// Owner and lifetime: QnWindowMgr makes one on first use and keeps it;
// close, cancel and a successful ok only hide it. The settings are loaded
// at every showing and after every login.
//
// UI thread only.
class KV_EXPORT KvSettingWnd : public DM::DMHWnd {
 public:
  static constexpr const wchar_t* kConflictTip = L"热键冲突，请重新设置";

  KvSettingWnd();
  ~KvSettingWnd() override;
  KvSettingWnd(const KvSettingWnd&) = delete;
  KvSettingWnd& operator=(const KvSettingWnd&) = delete;

  // Makes the window on first use, centres it when hidden, loads the
  // settings, shows it and selects "tabctrl" item 0 for page 0 and item 1
  // for any other page. False only when the window can't be made.
  bool ShowWnd(int page);
  // 0 when everything was stored, 1 on a hot-key conflict.
  int Apply();
  // Drops the unapplied hot-key edits and hides the window.
  void OnClose();
  void LoadSettings();
  void LoadHotKeys();
  // The selected "tabctrl" item; the page asked for last without one.
  int GetCurPage() const;
  // Whether there are edits that Apply would store (the apply button is
  // enabled).
  bool HasUnsavedEdits() const;

  // Hot-key control bits to registration bits and back (bits 0 and 2
  // change places, the others stay).
  static int SwapModifiers(int modifiers) {
    return ((modifiers >> 2) & 1) | ((modifiers & 1) << 2) | (modifiers & ~5);
  }

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;

  BEGIN_MSG_MAP_EX(KvSettingWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

  bool OnLoginSuccess(EventSender* sender, Bundle& data);

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  void OnDestroy();

 private:
  DM::DMCode OnOpenLastChanged(DM::DMEventArgs* pEvt);
  DM::DMCode OnRadioChanging(DM::DMEventArgs* pEvt);
  DM::DMCode OnHotKeyChanged(DM::DMEventArgs* pEvt);
  DM::DMCode OnHotKeyListSelChanged(DM::DMEventArgs* pEvt);
  void EnableApply(bool enable);
  void EnableRow(int row, bool enable);
  void SelectRow(int row);
  void RestoreHotKeys();
  void OpenChangePassword();

  DM::DUIWindow* m_pApplyBtn = nullptr;
  DM::DUIListBoxEx* m_pHotKeyList = nullptr;
  DM::DUIWindow* m_pOpenLastTab = nullptr;
  DM::DUIWindow* m_pRadioHide = nullptr;
  DM::DUIWindow* m_pRadioExit = nullptr;
  int m_nPage = 0;
};
