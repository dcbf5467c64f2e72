// The whole side bar of a game tab, end to end: LobbyServices.exe answers
// the tab's configuration and its pictures, the side-bar manager builds the
// bar in the real main window, and the pictures the issue asks for go to
// the build's screenshots folder: the bar expanded with its badges and
// icons, collapsed, with a hover menu, with the bubble, a forced pop-up and
// the tab selected again after a pop-up that fell due in the background.
#include "RightBarDataTestUtil.h"

#include <functional>

#include "GPopMgr.h"
#include "GPopUpWnd.h"
#include "IDMCanvas.h"
#include "RBBubble.h"
#include "RBButton.h"
#include "RBForcePop.h"
#include "RBMenuWindow.h"
#include "RightBarCmdHelper.h"

namespace rightbartest {
namespace {

// The main window's tree, with the given top-level windows drawn over it
// where they stand on the screen, saved to the screenshots folder.
void SaveComposite(DM::DMHWnd& main, const std::vector<DM::DMHWnd*>& over, const wchar_t* file) {
  DM::DMSmartPtrT<DM::IDMCanvas> canvas = main.RenderToCanvas();
  ASSERT_TRUE(canvas.isValid());
  RECT base = {};
  ::GetWindowRect(main.m_hWnd, &base);
  for (DM::DMHWnd* wnd : over) {
    if (wnd == nullptr || !::IsWindowVisible(wnd->m_hWnd)) continue;
    DM::DMSmartPtrT<DM::IDMCanvas> top = wnd->RenderToCanvas();
    if (!top.isValid()) continue;
    RECT rc = {};
    ::GetWindowRect(wnd->m_hWnd, &rc);
    const CSize size = top->GetSize();
    const CRect src(0, 0, size.cx, size.cy);
    const CRect dest(rc.left - base.left, rc.top - base.top, rc.left - base.left + size.cx,
                     rc.top - base.top + size.cy);
    canvas->AlphaBlend(top, &src, &dest, 255);
  }
  std::wstring dir = kvtest::BinDir();
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  dir += L"..\\screenshots\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  EXPECT_EQ(DM::DM_ECODE_OK, canvas->SaveToPng((dir + file).c_str()));
}

class RightBarShotTest : public RightBarFixture {
 protected:
  void SetUp() override {
    // The expand panel's page, where an installation puts it.
    const std::string page = kvtest::ReadFileBytes(kvtest::BinDir() + L"KvRes\\layout\\xml\\rightbar_expand.html");
    ASSERT_TRUE(kvtest::WriteFileBytes(KVBASE::QnPath::getTzGameResPathEx(L"layout\\xml\\rightbar_expand.html"), page));
    ASSERT_NO_FATAL_FAILURE(StartAll());
    impl_->m_pPopMgr.Attach(new GPopMgr());
    impl_->m_pPopMgr->Init();
    impl_->m_pUserCfgMgr->WriteInt64(L"RightBar", L"BubbleBanTime", 0);
    wnd_->SetWindowPos(nullptr, 20, 20, 1200, 700, SWP_NOACTIVATE | SWP_NOZORDER);
    // Fast forced pop-ups: the shipped bubble falls due after 5000 / 10 ms.
    RBForcePop::SetSpanDivisorForTesting(10);
  }
  void OnMainWindowGone() override {
    RBForcePop::SetSpanDivisorForTesting(1);
    if (impl_ && impl_->m_pRightBarMgr) impl_->m_pRightBarMgr->Uninit();
    if (impl_ && impl_->m_pPopMgr) {
      impl_->m_pPopMgr->Uninit();
      impl_->m_pPopMgr.Release();
    }
  }
  bool WaitFor(const std::function<bool()>& done, DWORD ms = 20000) {
    return kvtest::PumpUntil([&] {
      EventGlobal::PumpUiEventsForTesting(20);
      if (done()) return true;
      Sleep(10);
      return false;
    }, ms);
  }
  RBButton* ButtonNamed(RightBar* bar, const std::wstring& text) {
    for (const auto& item : bar->GetConfig()->GetItems()) {
      if (item->picName != text) continue;
      DM::DUIWindow* window = bar->FindChildById(item->runId + RightBar::kControlIdBase);
      return window ? static_cast<RBButton*>(window->FindChildByName(L"rbbutton")) : nullptr;
    }
    return nullptr;
  }
};

TEST_F(RightBarShotTest, TheBarExpandedCollapsedWithItsMenuAndItsBubble) {
  KvContain* page = OpenGame(L"xhzt", L"s1");
  ASSERT_NE(nullptr, page);
  ASSERT_TRUE(WaitForBar(page)) << lobby_.Log() << LogLines::Get().All();
  RightBar* bar = bars_->GetBar(page);
  ASSERT_TRUE(bar->IsExpanded());
  ASSERT_TRUE(bar->IsActive());
  EXPECT_EQ(70, page->GetPadding().right);
  // The icons are the cached pictures, registered as skins.
  RBButton* gift = ButtonNamed(bar, L"礼包中心");
  ASSERT_NE(nullptr, gift);
  EXPECT_NE(nullptr, gift->GetIconSkin());
  // The shipped bubble points at the gift centre and falls due by itself.
  ASSERT_TRUE(WaitFor([&] { return bar->GetBubbleForTesting() && IsWindowVisible(bar->GetBubbleForTesting()->GetSafeHwnd()); }))
      << LogLines::Get().All();
  Pump();
  SaveComposite(*wnd_, {bar->GetBubbleForTesting()}, L"rightbar_bubble.png");
  bar->GetBubbleForTesting()->ShowWindow(SW_HIDE);
  uitest::SaveScreenshot(*wnd_, L"rightbar_expanded.png");

  gift->DM_SendMessage(WM_MOUSEHOVER, 0, MAKELPARAM(5, 5));
  RBMenuWindow* menu = bar->GetMenuWindowForTesting(gift);
  ASSERT_NE(nullptr, menu);
  Pump();
  SaveComposite(*wnd_, {menu}, L"rightbar_menu.png");
  gift->DM_SendMessage(WM_MOUSELEAVE);
  ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(menu->m_hWnd); }, 15000));

  bar->Toggle();
  Pump();
  EXPECT_EQ(5, page->GetPadding().right);
  uitest::SaveScreenshot(*wnd_, L"rightbar_collapsed.png");
}

TEST_F(RightBarShotTest, AForcedPopupAndOneThatWaitedForItsTab) {
  // One item pops its pop-up 3000 / 10 ms after the bar is built.
  std::string json = kvtest::ReadFileBytes(std::wstring(KV_LOBBY_DATA_DIR) + L"/rightbar/default.json");
  const std::string from = "\"popWidth\": 400, \"popHeight\": 300, \"forcePopConfVo\": null";
  const size_t at = json.find(from);
  ASSERT_NE(std::string::npos, at) << json;
  json.replace(at, from.size(),
               "\"popWidth\": 400, \"popHeight\": 300, "
               "\"forcePopConfVo\": {\"id\": 9, \"priority\": 1, \"timespan\": 3000}");
  ASSERT_NO_FATAL_FAILURE(WriteGameConfig("g1", json));
  ASSERT_NO_FATAL_FAILURE(WriteGameConfig("g2", json));

  KvContain* first = OpenGame(L"g1", L"s1");
  ASSERT_NE(nullptr, first);
  ASSERT_TRUE(WaitForBar(first)) << lobby_.Log();
  GPopMgr::PopUpRequest popup;
  ASSERT_TRUE(WaitFor([&] { return impl_->m_pPopMgr->GetPopUpRequest(L"POPKEY_RIGHTBAR", popup); }));
  EXPECT_EQ(400, popup.width);
  EXPECT_EQ(0, popup.refPos) << "upleft";
  GPopUpWnd* shown = impl_->m_pPopMgr->FindPopUp(L"POPKEY_RIGHTBAR");
  ASSERT_NE(nullptr, shown);
  Pump();
  SaveComposite(*wnd_, {shown}, L"rightbar_forcedpopup.png");

  // A second game tab: its pop-up falls due while the first tab is selected
  // again, and shows when its own tab comes back.
  impl_->m_pPopMgr->ClosePopUpWnd(L"POPKEY_RIGHTBAR", false);
  KvContain* second = OpenGame(L"g2", L"s2");
  ASSERT_NE(nullptr, second);
  ASSERT_TRUE(WaitForBar(second)) << lobby_.Log();
  DM::DMSmartPtrT<KvTabInfo> firstInfo = first->GetTabInfo();
  DM::DMSmartPtrT<KvTabInfo> secondInfo = second->GetTabInfo();
  main_->SetCurSel(static_cast<DM::DUIWindow*>(firstInfo->m_pTabPage));
  Pump();
  RightBar* bar = bars_->GetBar(second);
  ASSERT_FALSE(bar->IsActive());
  ASSERT_TRUE(WaitFor([&] { return !bar->GetForcePop().GetDeferred().empty(); }));
  EXPECT_FALSE(impl_->m_pPopMgr->GetPopUpRequest(L"POPKEY_RIGHTBAR", popup)) << "nothing pops in the background";
  main_->SetCurSel(static_cast<DM::DUIWindow*>(secondInfo->m_pTabPage));
  Pump();
  ASSERT_TRUE(WaitFor([&] { return impl_->m_pPopMgr->GetPopUpRequest(L"POPKEY_RIGHTBAR", popup); }));
  EXPECT_TRUE(bar->IsActive());
  shown = impl_->m_pPopMgr->FindPopUp(L"POPKEY_RIGHTBAR");
  Pump();
  SaveComposite(*wnd_, {shown}, L"rightbar_deferredpopup.png");
}

}  // namespace
}  // namespace rightbartest
