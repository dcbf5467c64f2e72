#pragma once
// Helpers of the window-layer tests: the window pack, a host window that
// records its events, and mouse input by real window messages.
#include <windows.h>

#include <string>
#include <vector>

#include "DMApp.h"
#include "DMHWnd.h"
#include "DUIWindow.h"
#include "DmTestUtil.h"
#include "UiPump.h"
#include "gmock/gmock.h"

namespace dmtest {

inline std::wstring WinPackDir() { return Fixtures() + L"winpack"; }

// Loads the window pack and its global skins and styles into a fresh
// application object.
class WinPackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pointer stays out of the windows (real moves would change hover).
    SetCursorPos(1279, 1023);
    ASSERT_EQ(app_.LoadResPack(reinterpret_cast<WPARAM>(WinPackDir().c_str()),
                               reinterpret_cast<LPARAM>(L"KvRes")),
              DM::DM_ECODE_OK);
    ASSERT_EQ(app_.InitGlobal(L"global"), DM::DM_ECODE_OK);
  }
  void TearDown() override { kvtest::PumpPending(); }

  DM::DMApp app_;
};

struct SeenEvent {
  UINT id;
  std::wstring name;
  int ctrlId;
};

// A host window that records the events that reach it.
class RecordingWnd : public DM::DMHWnd {
 public:
  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override {
    events.push_back(SeenEvent{pEvt->GetEventID(), pEvt->m_szNameFrom, pEvt->m_IdFrom});
    return DM::DM_ECODE_OK;
  }
  int Count(UINT id, const wchar_t* name) const {
    int n = 0;
    for (const SeenEvent& e : events) {
      if (e.id == id && (!name || _wcsicmp(e.name.c_str(), name) == 0)) ++n;
    }
    return n;
  }
  std::vector<SeenEvent> events;
};

// Destroys the window at the end of a test, whatever happened.
template <class T>
class WndHolder {
 public:
  WndHolder() { wnd_.Attach(new T()); }
  ~WndHolder() {
    if (wnd_->IsWindow()) wnd_->DestroyWindow();
    kvtest::PumpPending();
  }
  T* operator->() const { return wnd_.get(); }
  T* get() const { return wnd_.get(); }

 private:
  DM::DMSmartPtrT<T> wnd_;
};

inline CPoint CenterOf(DM::DUIWindow* ctrl) {
  CRect rc;
  ctrl->DV_GetWindowRect(&rc);
  return rc.CenterPoint();
}

// A press and release at pt, as the mouse would send them.
inline void ClickAt(HWND hwnd, CPoint pt) {
  LPARAM lp = MAKELPARAM(pt.x, pt.y);
  PostMessageW(hwnd, WM_MOUSEMOVE, 0, lp);
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, lp);
  PostMessageW(hwnd, WM_LBUTTONUP, 0, lp);
  kvtest::PumpPending();
}

inline void ClickCtrl(DM::DMHWnd* wnd, DM::DUIWindow* ctrl) { ClickAt(wnd->m_hWnd, CenterOf(ctrl)); }

inline void PostKey(HWND hwnd, UINT vk) {
  PostMessageW(hwnd, WM_KEYDOWN, vk, 1);
  PostMessageW(hwnd, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
}

}  // namespace dmtest
