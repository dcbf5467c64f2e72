#pragma once
// The pop-up hub beside a real, shown main window built from the shipped
// pack, with a loopback server for the pages of the web pop-ups; the
// framework's log lines are kept, and screen areas can be saved as
// screenshots (a web pop-up's page is a window of its own, so the screen
// shows it and the window's own tree does not). Log lines and events are
// recorded with the page-bridge tests' recorders.
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "BridgeTestUtil.h"
#include "GPopMgr.h"
#include "IDMCanvas.h"
#include "LoopbackServer.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "gtest/gtest.h"

namespace poptest {

using LogLines = bridgetest::LogRecorder;
using bridgetest::EventRecorder;

inline RECT WorkArea() {
  RECT work = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

inline RECT WindowRect(HWND hwnd) {
  RECT rc = {};
  GetWindowRect(hwnd, &rc);
  return rc;
}

inline bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Copies a screen rectangle (as the display shows it) into the build's
// screenshots folder.
inline void SaveScreenRect(const RECT& rc, const wchar_t* file) {
  const int w = rc.right - rc.left;
  const int h = rc.bottom - rc.top;
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  DM::DMSmartPtrT<DM::IDMCanvas> shot = DM::DMRender::CreateCanvas(w, h);
  ASSERT_TRUE(shot.isValid());
  HDC screen = GetDC(nullptr);
  BitBlt(shot->GetDC(), 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY);
  ReleaseDC(nullptr, screen);
  DWORD* bits = shot->GetPixelBits();
  for (int i = 0; i < w * h; ++i) bits[i] |= 0xFF000000u;
  std::wstring dir = kvtest::BinDir();
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  dir += L"..\\screenshots\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  EXPECT_EQ(DM::DM_ECODE_OK, shot->SaveToPng((dir + file).c_str()));
}

// Pumps messages and UI deliveries for about ms milliseconds.
inline void Settle(DWORD ms = 100) {
  EventGlobal::PumpUiEventsForTesting(static_cast<int>(ms));
  kvtest::PumpPending();
}

class PopHubFixture : public uitest::HallFixture {
 protected:
  void SetUp() override {
    pages_.server().Get("/page/(.*)", [this](const httplib::Request& req,
                                             httplib::Response& res) {
      const std::string name = req.matches[1];
      // While held, a page other than "old" answers only when let go.
      for (int i = 0; i < 1000 && hold_pages_.load() && name != "old"; ++i) Sleep(10);
      res.set_content("<html><head><title>" + name + "</title></head><body><h1>" + name +
                          "</h1><p>Tz游戏大厅 · 活动页面</p></body></html>",
                      "text/html; charset=utf-8");
    });
    // No kept-alive connections: the server stops at once at the end.
    pages_.server().set_keep_alive_max_count(1);
    ASSERT_TRUE(pages_.Start());
    DisconnectOnStop(&host_);
    ASSERT_NO_FATAL_FAILURE(StartHall());
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    host_.Connect();
    ASSERT_NO_FATAL_FAILURE(AttachMainWindow());
    ASSERT_NO_FATAL_FAILURE(CreateMainWindow());
    wnd_->SetWindowPos(nullptr, 60, 50, 1000, 640, SWP_NOZORDER);
    wnd_->ShowWindow(SW_SHOW);
    FinishMainWindow();
    SetForegroundWindow(hwnd_);
    kvtest::PumpPending();
    ASSERT_EQ(hwnd_, KvContainHall::Get().GetMainWnd());
    impl_->m_pPopMgr.Attach(new GPopMgr());
    hub_ = impl_->m_pPopMgr.get();
    hub_->Init();
  }

  void OnMainWindowGone() override {
    if (hub_) hub_->Uninit();
    hub_ = nullptr;
    if (impl_) impl_->m_pPopMgr.Release();
  }

  void TearDown() override {
    hold_pages_ = false;
    OnMainWindowGone();
    StopHall();
    pages_.Stop();
  }

  std::wstring Page(const std::string& name) const { return pages_.UrlW("/page/" + name); }

  std::atomic<bool> hold_pages_{false};
  kvtest::LoopbackServer pages_;
  uitest::AcceptingHost host_;
  GPopMgr* hub_ = nullptr;
};

}  // namespace poptest
