#pragma once
#include <string>

#include "DUIWindow.h"
#include "KvExport.h"

class Bundle;
class EventSender;

// The main window's small tool bar (its child "halltoolbar") with three
// buttons: membership "gamebar_vip", pay "gamebar_pay" and customer service
// "gamebar_customservice", built from the layout resource "HallToolBar"
// (whatever the node that names the bar holds is not used).
//
// Clicks become the hall's page-opening events and usage reports, and the
// bar answers the hall-wide requests "GSEVT_OPENCUSTOMSERVICE" (the game
// repair window) and "GSEVT_TZURL_PAY" (hall commands). It is wide, with the
// VIP button, unless the home tab is selected and the sub-tab strip leaves
// too little room right of its last tab; then it is narrow, without it.
//
// UI thread only; the two bus events are delivered on the UI thread.
class KV_EXPORT HallToolBar : public DM::DUIWindow {
  DMDECLARE_CLASS_NAME(DM::DUIWindow, L"HallToolBar", DM::DMREG_Window)
 public:
  // The bar's positions in its parent, wide and narrow.
  static const wchar_t kWidePos[];
  static const wchar_t kNarrowPos[];

  HallToolBar();
  ~HallToolBar() override;
  HallToolBar(const HallToolBar&) = delete;
  HallToolBar& operator=(const HallToolBar&) = delete;

  DM::DMCode DV_CreateChildWnds(DM::DMXmlNode& XmlNode) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  // Chooses wide or narrow from the main window (see WideFor) and touches
  // the bar only when the choice changed. Called when the main window is
  // sized, set up or changes its main tab, and by the tab manager.
  void UpdateLayout();
  bool IsWide() const { return m_bWide; }

  // The width rule: wide unless the home tab is selected and
  // windowWidth - lastSubTabRight - 140 is at most 186. lastSubTabRight is
  // 0 when the home tab has no sub tab.
  static bool WideFor(bool homeSelected, int windowWidth, int lastSubTabRight);

 private:
  DM::DMCode OnVipClick(DM::DMEventArgs* pEvt);
  DM::DMCode OnPayClick(DM::DMEventArgs* pEvt);
  DM::DMCode OnServiceClick(DM::DMEventArgs* pEvt);
  bool slotOpenCustomService(EventSender* sender, Bundle& data);
  bool slotPay(EventSender* sender, Bundle& data);
  void OpenPay();
  void OpenCustomService();
  void Disconnect();

  bool m_bWide;
  bool m_bConnected;
};
