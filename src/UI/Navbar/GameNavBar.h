#pragma once
#include <string>

#include "DUIWindow.h"
#include "ITimer.h"
#include "KvExport.h"

class Bundle;
class EventSender;
class FoldLayout;
class KvContain;

// The game navigation bar over the pages of the main strip (the main
// window's child "gamenavbar"): back, forward and refresh for the page on
// show, the folding tool bar "gametoolbar" (mute 1001, screenshot 1002,
// sub-accounts 1003, trustee 1004, alarm clock 1005, game repair 1006) and
// the game notice "notice" inside "noticelayout", which rotates through the
// notices of the current page's game, server and account every 5 s.
//
// It builds its content from the layout resource "gamenavbar" (the node that
// names the bar is not used). The main window hides it on the home tab
// (SetHidden(true), which stops the notice timer) and shows it on every
// other main tab, where it takes the mute, back and forward state of that
// tab's page; the tab manager keeps back and forward in step for the current
// page only.
//
// While a horn notice is queued the notice stays hidden, though the rotation
// moves on. A click on the notice opens the pop-up "POPKEY_GAMEMSG" at
// "urlGameNotifyList" joined with "game", "serverId" and "noticeId" (with
// "&" when the template already has a query; the ids URL-encoded). A guest
// who presses sub-accounts, trustee or clock gets the guest notice
// (GuestFunctionTipDlg) instead; its answer is reported, and "register"
// fires "GSEVT_POP_REGISTER".
//
// Bus events, connected by the constructor, dropped at WM_DESTROY:
// "GSEVT_GAMENOTIFYUPDATE" and "GSEVT_HIDE_NOTICE" on the UI thread,
// "GSEVT_TZURL_MUTE" and "GSEVT_TZURL_REFRESH" synchronously (the hall's
// commands fire them on the UI thread).
//
// UI thread only.
class KV_EXPORT GameNavBar : public DM::DUIWindow, public ITimer {
  DMDECLARE_CLASS_NAME(DM::DUIWindow, L"GameNavBar", DM::DMREG_Window)
 public:
  // The notice rotation's period.
  static constexpr unsigned kNoticePeriodMs = 5000;
  // The tool bar's item ids.
  enum : int { kMute = 1001, kCapture, kSubAccount, kTrustee, kClock, kRepair };

  GameNavBar();
  ~GameNavBar() override;
  GameNavBar(const GameNavBar&) = delete;
  GameNavBar& operator=(const GameNavBar&) = delete;

  DM::DMCode DV_CreateChildWnds(DM::DMXmlNode& XmlNode) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  // Hides the bar and stops the notice timer, or shows it up to date with
  // the current page and restarts the timer.
  void SetHidden(bool hide);
  // The forward / back button follows the state when pContain is the
  // current page; nothing otherwise.
  void SetForwardEnabled(KvContain* pContain, bool enabled);
  void SetBackwardEnabled(KvContain* pContain, bool enabled);

  // The notice timer fired: the next notice, and the timer again.
  void OnTimerExpired(unsigned int timerId) override;

  // State, for the horn strip and tests.
  FoldLayout* GetToolBar() const { return m_pToolBar; }
  int GetCurNoticeId() const { return m_nCurNoticeId; }
  bool IsNoticeTimerRunning() const { return m_nTimerId != 0; }
  unsigned int GetNoticeTimerId() const { return m_nTimerId; }
  // The address a notice click opens for that template, game, server and
  // notice id.
  static std::wstring BuildNoticeUrl(const std::wstring& form, const std::wstring& gameId,
                                     const std::wstring& serverId, int noticeId);

 private:
  DM::DMCode OnBackward(DM::DMEventArgs* pEvt);
  DM::DMCode OnForward(DM::DMEventArgs* pEvt);
  DM::DMCode OnRefreshClick(DM::DMEventArgs* pEvt);
  DM::DMCode OnNoticeClick(DM::DMEventArgs* pEvt);
  DM::DMCode OnToolBarCmd(DM::DMEventArgs* pEvt);
  void OnMuteClick();
  void OnCapture();
  void OnSubAccount();
  void OnTrustee();
  void OnClock();
  void OnRepair();
  void ShowGuestTip(int item);
  void UpdateMuteSkin(bool muted);
  void RefreshNotice();
  void RestartTimer();
  void StopNoticeTimer();
  void SetButtonEnabled(const wchar_t* name, bool enabled);
  void OnDestroy();

  bool slotGameNotifyUpdate(EventSender* sender, Bundle& data);
  bool slotHideNotice(EventSender* sender, Bundle& data);
  bool slotHallCmdMute(EventSender* sender, Bundle& data);
  bool slotHallCmdRefresh(EventSender* sender, Bundle& data);

  FoldLayout* m_pToolBar = nullptr;  // a child; the tree holds it
  int m_nCurNoticeId = 0;
  unsigned int m_nTimerId = 0;
};
