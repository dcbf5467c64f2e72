#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "DMSmartPtrT.h"
#include "KvExport.h"

class Bundle;
class EventSender;
namespace DM {
class DUICheckBox;
class DUIComboBox;
}  // namespace DM

// The add-trust dialog (layout "tuoguanadd", 356 x 236) beside the trustee
// window: the login account is entrusted to the account typed in
// "combo-account" for the game and server of "select_game_and_server".
// "okbutton" works only while the terms box "manage_safe_check" is ticked;
// hovering "safetip" shows the safety tip ("tuoguansafetip", 277 x 122). On
// "GSEVT_ACCOUNT_MANAGED_ADD" (a successful add) it refreshes the managed
// list and hides; the add's tips come from AccountManagedMgr.
//
// Owned by KvTuoGuanWnd. UI thread only.
class KV_EXPORT KvTuoGuanAddWnd : public DM::DMHWnd {
 public:
  explicit KvTuoGuanAddWnd(HWND owner);
  ~KvTuoGuanAddWnd() override;
  KvTuoGuanAddWnd(const KvTuoGuanAddWnd&) = delete;
  KvTuoGuanAddWnd& operator=(const KvTuoGuanAddWnd&) = delete;

  bool Show(int x, int y);
  bool Hide();
  DM::DMHWnd* GetSafeTipWnd() const { return m_pSafeTip.get(); }

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  bool OnManagedAdd(EventSender* sender, Bundle& data);

  BEGIN_MSG_MAP_EX(KvTuoGuanAddWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_MOUSEMOVE(OnMouseMove)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  void OnMouseMove(UINT flags, CPoint pt);
  void OnDestroy();

 private:
  DM::DMCode OnCheckChanged(DM::DMEventArgs* pEvt);
  void ShowSafeTip(bool show);
  void OnOk();

  HWND m_hOwner;
  DM::DUIComboBox* m_pAccount = nullptr;
  DM::DUICheckBox* m_pSafeCheck = nullptr;
  DM::DUIWindow* m_pSafeTipArea = nullptr;
  DM::DMSmartPtrT<DM::DMHWnd> m_pSafeTip;
};
