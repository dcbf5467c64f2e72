#pragma once
#include <windows.h>

#include <string>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvExport.h"

// The start menu's invite strip (layout "invitefriendwnd"): "qq" and "tz"
// put an invitation (the invite word, a line feed and the hall link or the
// Tz invite link) on the clipboard for pasting into a chat, "sina" opens
// the microblog share page in the user's browser. Texts and addresses come
// from the configuration table, read once at WM_INITDIALOG; a missing one
// makes its button do nothing (the usage report still goes). The strip
// hides itself when it loses the activation and tells its parent (the
// start menu) which window took it.
//
// UI thread only.
class KV_EXPORT KvInviteFriendWnd : public DM::DMHWnd {
 public:
  // Posted to itself and to the parent when the strip loses the activation.
  static constexpr UINT kMsgHide = WM_USER + 16;
  enum CopyKind { kCopyHallLink = 0, kCopyTzLink = 1 };

  KvInviteFriendWnd();
  ~KvInviteFriendWnd() override;
  KvInviteFriendWnd(const KvInviteFriendWnd&) = delete;
  KvInviteFriendWnd& operator=(const KvInviteFriendWnd&) = delete;

  // The share page: the share template with the URL-encoded invite word,
  // hall link and picture address in its "%s" places; empty when the
  // template, the hall link or the invite word is missing.
  std::wstring ShareAddress() const;
  // Puts the invitation of that kind on the clipboard; false when a text is
  // missing or the clipboard refused it.
  bool CopyInvite(CopyKind kind);

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;

  BEGIN_MSG_MAP_EX(KvInviteFriendWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_ACTIVATE(OnActivate)
    MSG_WM_ACTIVATEAPP(OnActivateApp)
    MESSAGE_HANDLER_EX(kMsgHide, OnHideMsg)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  void OnActivate(UINT state, BOOL minimized, HWND other);
  void OnActivateApp(BOOL active, DWORD thread_id);
  LRESULT OnHideMsg(UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  std::wstring m_strShareTemplate;
  std::wstring m_strTzInviteLink;
  std::wstring m_strHallLink;
  std::wstring m_strInviteWord;
};
