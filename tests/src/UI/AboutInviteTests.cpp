// The about window with the version of the running program (this binary's
// own version resource), and the invite strip with the shipped
// configuration: the real clipboard read back, the share address through
// the browser helper, and the usage reports.
#include <windows.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "KvAboutWnd.h"
#include "KvContainHall.h"
#include "KvInviteFriendWnd.h"
#include "KvString.h"
#include "KvUtils.h"
#include "UiTestHall.h"

namespace {

class AboutInviteTest : public uitest::HallFixture {
 protected:
  void SetUp() override {
    // An ASSERT inside a helper leaves only that helper; the wrapper makes SetUp stop too, instead
    // of going on with a half-made hall.
    ASSERT_NO_FATAL_FAILURE(StartHall());
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    ASSERT_NO_FATAL_FAILURE(LoadConfig());
    KvContainHall::SetForTesting(&hall_rec_);
  }
  void TearDown() override {
    // The invite test's callback holds a reference to a local of the test body, which is gone by
    // now, so it is removed before the queue is pumped.
    SetShellOpenForTesting(nullptr);
    for (DM::DMHWnd* w : windows_)
      if (w->IsWindow()) w->DestroyWindow();
    kvtest::PumpPending();
    KvContainHall::SetForTesting(nullptr);
    StopHall();
  }

  // A click on a named child through the window's own queue.
  static void Click(DM::DMHWnd& wnd, const wchar_t* name) {
    DM::DUIWindow* child = wnd.FindChildByName(name);
    ASSERT_NE(nullptr, child) << name;
    CRect rc;
    child->DV_GetWindowRect(&rc);
    // The rectangle goes into the mouse messages unconverted, so it has to be in the window's
    // client coordinates.
    const LPARAM at = MAKELPARAM(rc.CenterPoint().x, rc.CenterPoint().y);
    wnd.PostMessageW(WM_MOUSEMOVE, 0, at);
    wnd.PostMessageW(WM_LBUTTONDOWN, MK_LBUTTON, at);
    wnd.PostMessageW(WM_LBUTTONUP, 0, at);
    // Handles the posted messages before returning, so callers can check the effect of the click
    // at once.
    kvtest::PumpPending();
  }

  static std::wstring ClipboardText() {
    std::wstring text;
    // A marker of its own, so that a clipboard that cannot be opened is not taken for an empty
    // one; no Unicode text gives an empty string.
    if (!OpenClipboard(nullptr)) return L"<no clipboard>";
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
      if (const wchar_t* p = static_cast<const wchar_t*>(GlobalLock(h))) {
        // Copied while locked; the handle belongs to the clipboard and is therefore not freed
        // here.
        text = p;
        GlobalUnlock(h);
      }
    }
    CloseClipboard();
    return text;
  }

  uitest::RecordingHall hall_rec_;
  std::vector<DM::DMHWnd*> windows_;
};

TEST_F(AboutInviteTest, VersionTextForm) {
  // Each DWORD holds two parts, high word first, and the last two arguments come first in the
  // text: c = 5 << 16 | 6 gives the "5.6" inside the brackets, a = 1 << 16 | 2 the "1.2" after
  // them. The 0xFFFF cases show that a part is read as unsigned, 65535 and not -1.
  struct Case {
    DWORD a, b, c, d;
    const wchar_t* want;
  } cases[] = {
      {1u << 16 | 2, 3u << 16 | 4, 5u << 16 | 6, 7u << 16 | 8, L"Tz游戏版本：(5.6.7.8)-1.2.3.4"},
      {0, 0, 0, 0, L"Tz游戏版本：(0.0.0.0)-0.0.0.0"},
      {0xFFFFFFFFu, 0x00010000u, 0x0000FFFFu, 0xFFFF0000u,
       L"Tz游戏版本：(0.65535.65535.0)-65535.65535.1.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, KvAboutWnd::VersionText(c.a, c.b, c.c, c.d));
}

TEST_F(AboutInviteTest, AboutShowsTheProgramsVersionAndHidesOnItsButtons) {
  DM::DMSmartPtrT<KvAboutWnd> about;
  about.Attach(new KvAboutWnd());
  windows_.push_back(about.get());
  // Both buttons act on one window, so the second round also shows that ShowWnd brings a hidden
  // window back.
  for (const wchar_t* button : {L"btn_ok", L"btn_exit"}) {
    SCOPED_TRACE(button);
    ASSERT_TRUE(about->ShowWnd());
    ASSERT_TRUE(about->IsWindowVisible());
    DM::DUIWindow* version = about->FindChildByName(L"version");
    ASSERT_NE(nullptr, version);
    EXPECT_EQ(L"Tz游戏版本：(5.6.7.8)-1.2.3.4", version->DV_GetWindowText());
    // Index 4 is the first letter after "btn_": "o" for btn_ok, "e" for btn_exit, so the picture
    // is taken in the first round only.
    if (button[4] == L'o') uitest::SaveScreenshot(*about, L"Korvane_about_window.png");
    Click(*about, button);
    EXPECT_FALSE(about->IsWindowVisible());
  }
}

TEST_F(AboutInviteTest, InviteButtonsCopyOpenAndReport) {
  DM::DMSmartPtrT<KvInviteFriendWnd> invite;
  invite.Attach(new KvInviteFriendWnd());
  windows_.push_back(invite.get());
  ASSERT_NE(nullptr, invite->DM_CreateWindow(L"invitefriendwnd", 200, 200, 0, 0, nullptr));
  invite->SendMessageW(WM_INITDIALOG, 0, 0);
  // Shown without activation, since the strip hides when it is deactivated, as the last test
  // shows.
  invite->ShowWindow(SW_SHOWNOACTIVATE);
  kvtest::PumpPending();
  uitest::SaveScreenshot(*invite, L"Korvane_invite_window.png");
  std::vector<std::wstring> opened;
  // Records the address in place of opening it, and returns true as a successful opening would.
  SetShellOpenForTesting([&](const std::wstring& file, const std::wstring&) {
    opened.push_back(file);
    return true;
  });
  const std::wstring word = impl_->m_pCfgMgr->GetString(L"IDS_TXT_INVITEWORD");
  const std::wstring hall_link = impl_->m_pCfgMgr->GetUrl(L"InviteNavegateToTzGame");
  const std::wstring tz_link = impl_->m_pCfgMgr->GetUrl(L"InvitedTzToTzGame");
  const std::wstring pic = impl_->m_pCfgMgr->GetUrl(L"InvitedBlogPic");
  // The expected values come from the configuration, so empty ones could let the checks below pass
  // without showing anything.
  ASSERT_FALSE(word.empty());
  ASSERT_FALSE(hall_link.empty());
  // Each value is encoded by itself; otherwise an "&" or "=" inside the link would split the
  // query.
  const std::wstring share = std::wstring(uitest::kUnusedLobby) + L"/share/sina?title=" +
                             KVBASE::URLEncode(word) + L"&url=" + KVBASE::URLEncode(hall_link) +
                             L"&pic=" + KVBASE::URLEncode(pic);
  struct Case {
    const wchar_t* button;
    std::wstring clipboard;  // empty: left as it was
    std::wstring opened;     // empty: nothing opened
    const wchar_t* report;
  } cases[] = {
      {L"qq", word + L"\n" + hall_link, L"",
       L"click/lby_cb/cb_a_group/cb_invitefriend_all/cb_invitefrd_qq 点击/客户端/功能按钮/邀请/QQ"},
      {L"tz", word + L"\n" + tz_link, L"",
       L"click/lby_cb/cb_a_group/cb_invitefriend_all/cb_invitefrd_tz 点击/客户端/功能按钮/邀请/Tz"},
      {L"sina", L"", share,
       L"click/lby_cb/cb_a_group/cb_invitefriend_all/cb_invitefrd_tsina 点击/客户端/功能按钮/邀请/SINA微博"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // Emptied before each click, so the previous button's text cannot pass for this one's; for
    // sina, an empty clipboard afterwards shows that nothing was copied.
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      CloseClipboard();
    }
    opened.clear();
    hall_rec_.reports.clear();
    Click(*invite, c.button);
    EXPECT_EQ(c.clipboard, ClipboardText());
    if (c.opened.empty()) {
      EXPECT_TRUE(opened.empty());
    } else {
      ASSERT_EQ(1u, opened.size());
      EXPECT_EQ(c.opened, opened[0]);
    }
    // Compares the whole list, so a second report from one click fails as well as a missing one.
    EXPECT_EQ(std::vector<std::wstring>{c.report}, hall_rec_.reports);
  }
}

TEST_F(AboutInviteTest, InviteStripHidesOnItsPrivateMessage) {
  DM::DMSmartPtrT<KvInviteFriendWnd> invite;
  invite.Attach(new KvInviteFriendWnd());
  windows_.push_back(invite.get());
  ASSERT_NE(nullptr, invite->DM_CreateWindow(L"invitefriendwnd", 200, 200, 0, 0, nullptr));
  invite->ShowWindow(SW_SHOWNOACTIVATE);
  ASSERT_TRUE(invite->IsWindowVisible());
  invite->SendMessageW(KvInviteFriendWnd::kMsgHide, 0, 0);
  EXPECT_FALSE(invite->IsWindowVisible());
  // Shown again, so that the second way of hiding, losing the activation, has a visible window to
  // act on.
  invite->ShowWindow(SW_SHOWNOACTIVATE);
  invite->SendMessageW(WM_ACTIVATE, WA_INACTIVE, 0);
  kvtest::PumpPending();
  EXPECT_FALSE(invite->IsWindowVisible());
}

}  // namespace
