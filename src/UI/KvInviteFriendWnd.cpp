/*
 * Turns a click on one of three buttons into a copied invitation or an opened share page, as the
 * kButtons table says. WM_INITDIALOG has to come first: it loads the texts that CopyInvite and
 * ShareAddress build from, and both give up while those are empty. A matched click is reported
 * whether or not its action succeeded. Losing the activation posts kMsgHide, so the strip hides
 * after the activation change has been handled, not in the middle of it.
 */
#include "KvInviteFriendWnd.h"

#include <vector>

#include "DMEventMgr.h"
#include "DMLogDispatch.h"
#include "KvCfgMgr.h"
#include "KvContainHall.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvUtils.h"
#include "QnWindowMgr.h"

namespace {

KvMainImpl* Impl() {
  KvMain* hall = KvMain::getSingletonPtr();
  return hall ? hall->GetImpl() : nullptr;
}

// No hall or no configuration manager gives an empty string, which callers treat like a missing
// entry.
std::wstring CfgUrl(const wchar_t* key) {
  KvMainImpl* impl = Impl();
  return impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(key) : std::wstring();
}

std::wstring CfgString(const wchar_t* id) {
  KvMainImpl* impl = Impl();
  return impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetString(id) : std::wstring();
}

enum class InviteAction { kCopyHallLink, kCopyTzLink, kShare };

struct InviteButton {
  const wchar_t* name;
  InviteAction action;
  const wchar_t* report_key;
  const wchar_t* report_label;
};

// One row per button: the control name in the layout, matched without regard to case, then the
// action and its usage report. A new button with an existing action needs only a row here.
constexpr InviteButton kButtons[] = {
    {L"qq", InviteAction::kCopyHallLink, L"click/lby_cb/cb_a_group/cb_invitefriend_all/cb_invitefrd_qq",
     L"点击/客户端/功能按钮/邀请/QQ"},
    {L"tz", InviteAction::kCopyTzLink, L"click/lby_cb/cb_a_group/cb_invitefriend_all/cb_invitefrd_tz",
     L"点击/客户端/功能按钮/邀请/Tz"},
    {L"sina", InviteAction::kShare, L"click/lby_cb/cb_a_group/cb_invitefriend_all/cb_invitefrd_tsina",
     L"点击/客户端/功能按钮/邀请/SINA微博"},
};

// Every path after a successful open closes the clipboard again; left open, it would be blocked
// for other programs.
bool PutOnClipboard(HWND owner, const std::wstring& text) {
  if (!OpenClipboard(owner)) return false;
  if (!EmptyClipboard()) {
    CloseClipboard();
    return false;
  }
  // Counts the terminator, which CF_UNICODETEXT requires: "abc" takes (3 + 1) * 2 = 8 bytes.
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  // SetClipboardData needs a movable block, hence the lock to write into it and the unlock before
  // it is handed over.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  void* data = block ? GlobalLock(block) : nullptr;
  if (!data) {
    if (block) GlobalFree(block);
    CloseClipboard();
    return false;
  }
  memcpy(data, text.c_str(), bytes);
  GlobalUnlock(block);
  const bool put = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
  if (!put) GlobalFree(block);  // the clipboard owns it only once it took it
  CloseClipboard();
  return put;
}

}  // namespace

KvInviteFriendWnd::KvInviteFriendWnd() = default;
KvInviteFriendWnd::~KvInviteFriendWnd() = default;

BOOL KvInviteFriendWnd::OnInitDialog(HWND /*wndFocus*/, LPARAM /*lInitParam*/) {
  m_strShareTemplate = CfgUrl(L"InviteSinaBlogToTzGame");
  m_strTzInviteLink = CfgUrl(L"InvitedTzToTzGame");
  m_strHallLink = CfgUrl(L"InviteNavegateToTzGame");
  m_strInviteWord = CfgString(L"IDS_TXT_INVITEWORD");
  return TRUE;
}

// The picture address is looked up on each call and may be empty without stopping the share,
// unlike the three texts tested here.
std::wstring KvInviteFriendWnd::ShareAddress() const {
  if (m_strShareTemplate.empty() || m_strHallLink.empty() || m_strInviteWord.empty()) {
    return std::wstring();
  }
  // The template is configuration from the web: its "%s" places take the
  // texts as text, each encoded for the query, and nothing else in it is
  // read as a format.
  const std::vector<std::wstring> values = {KVBASE::URLEncode(m_strInviteWord),
                                            KVBASE::URLEncode(m_strHallLink),
                                            KVBASE::URLEncode(CfgUrl(L"InvitedBlogPic"))};
  return FillAddressTemplate(m_strShareTemplate, values);
}

// All three texts must be present, even the link this kind does not use: with no Tz link, copying
// the hall link returns false too.
bool KvInviteFriendWnd::CopyInvite(CopyKind kind) {
  if (m_strTzInviteLink.empty() || m_strHallLink.empty() || m_strInviteWord.empty()) return false;
  const std::wstring text =
      m_strInviteWord + L"\n" + (kind == kCopyHallLink ? m_strHallLink : m_strTzInviteLink);
  if (!PutOnClipboard(GetSafeHwnd(), text)) {
    DMLOG(3, L"[invite] the clipboard refused the invitation");
    return false;
  }
  // The tip is an extra: without a window manager the copy still counts as done.
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pWindowMgr) {
    impl->m_pWindowMgr->ShowTips(2, L"邀请已复制，右键粘贴或Ctrl+V发送给好友吧",
                                 KvContainHall::Get().GetMainWnd());
  }
  return true;
}

DM::DMCode KvInviteFriendWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (!pEvt || pEvt->GetEventID() != DM::DMEventCmdArgs::EventID) return DM::DM_ECODE_FAIL;
  for (const InviteButton& button : kButtons) {
    if (_wcsicmp(pEvt->m_szNameFrom, button.name) != 0) continue;
    if (button.action == InviteAction::kCopyHallLink) {
      CopyInvite(kCopyHallLink);
    } else if (button.action == InviteAction::kCopyTzLink) {
      CopyInvite(kCopyTzLink);
    } else {
      const std::wstring address = ShareAddress();
      if (!address.empty()) OpenUrlInBrowser(address);
    }
    KvContainHall::Get().PostUsageEvent(button.report_key, button.report_label);
    return DM::DM_ECODE_OK;
  }
  return DM::DM_ECODE_FAIL;
}

void KvInviteFriendWnd::OnActivate(UINT state, BOOL /*minimized*/, HWND other) {
  // A strip that is already hidden sends nothing, so the parent is told only when a visible one
  // loses the activation. The parent's copy carries the newly active window in lParam.
  if (state == WA_INACTIVE && IsWindowVisible()) {
    PostMessageW(kMsgHide, 0, 0);
    HWND parent = ::GetParent(GetSafeHwnd());
    if (parent) ::PostMessageW(parent, kMsgHide, 0, reinterpret_cast<LPARAM>(other));
  }
  // Marked as not handled so that the chained DMHWnd map also gets the message.
  SetMsgHandled(FALSE);
}

// Covers a switch to another program and hides at once, without telling the parent. A kMsgHide
// still in the queue then does no harm, as hiding a hidden window changes nothing.
void KvInviteFriendWnd::OnActivateApp(BOOL active, DWORD /*thread_id*/) {
  if (!active && IsWindowVisible()) ShowWindow(SW_HIDE);
  SetMsgHandled(FALSE);
}

LRESULT KvInviteFriendWnd::OnHideMsg(UINT /*msg*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  ShowWindow(SW_HIDE);
  return 0;
}
