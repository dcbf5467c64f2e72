#pragma once
// Helpers of the standard-control tests: the control pack, a host window
// that records every event with its arguments, and real input.
#include <windows.h>

#include <string>
#include <vector>

#include "DMApp.h"
#include "DMHWnd.h"
#include "DUIItemPanel.h"
#include "DUIWindow.h"
#include "DmTestUtil.h"
#include "EventGlobal.h"
#include "UiPump.h"
#include "gmock/gmock.h"

namespace dmtest {

inline std::wstring CtlPackDir() { return Fixtures() + L"ctlpack"; }

// Loads the control pack and its global skins into a fresh application
// object, and binds the event bus to the test's thread (the web control
// reports through it).
class CtlPackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCursorPos(1279, 1023);
    ASSERT_EQ(app_.LoadResPack(reinterpret_cast<WPARAM>(CtlPackDir().c_str()),
                               reinterpret_cast<LPARAM>(L"KvRes")),
              DM::DM_ECODE_OK);
    ASSERT_EQ(app_.InitGlobal(L"global"), DM::DM_ECODE_OK);
    ASSERT_TRUE(EventGlobal::initEvent());
    ReleaseModifiers();
  }
  void TearDown() override {
    ReleaseModifiers();
    kvtest::PumpPending();
    EventGlobal::PumpUiEventsForTesting(100);
    EventGlobal::uninitEvent();
  }

  // The thread's key state (what GetKeyState answers) without modifiers.
  static void ReleaseModifiers() {
    BYTE keys[256];
    if (!GetKeyboardState(keys)) return;
    for (int vk : {VK_SHIFT, VK_LSHIFT, VK_RSHIFT, VK_CONTROL, VK_LCONTROL, VK_RCONTROL, VK_MENU,
                   VK_LMENU, VK_RMENU})
      keys[vk] = 0;
    SetKeyboardState(keys);
  }
  // Holds (or releases) a modifier in the thread's key state.
  static void Hold(int vk, bool down) {
    BYTE keys[256];
    if (!GetKeyboardState(keys)) return;
    keys[vk] = down ? 0x80 : 0;
    if (vk == VK_CONTROL) keys[VK_LCONTROL] = keys[vk];
    if (vk == VK_SHIFT) keys[VK_LSHIFT] = keys[vk];
    if (vk == VK_MENU) keys[VK_LMENU] = keys[vk];
    SetKeyboardState(keys);
  }

  DM::DMApp app_;
};

struct CtlEvent {
  UINT id = 0;
  std::wstring name;
  int ctrlId = 0;
  int a = 0;           // the event's first number (new selection, notify code, ...)
  int b = 0;           // its second (old selection, ...)
  std::wstring panel;  // 17000: the item panel's name
  UINT innerId = 0;    // 17000: the inner event's id
  std::wstring inner;  // 17000: the inner event's sender
  bool mouse = false;  // 15000 / 15001
};

// A host window that records the events that reach it, with their numbers.
class CtlWnd : public DM::DMHWnd {
 public:
  DM::DMCode DMHandleEvent(DM::DMEventArgs* e) override {
    CtlEvent r;
    r.id = e->GetEventID();
    r.name = e->m_szNameFrom ? e->m_szNameFrom : L"";
    r.ctrlId = e->m_IdFrom;
    switch (r.id) {
      case DM::DMEVT_LB_SELCHANGING: {
        auto* x = static_cast<DM::DMEventLBSelChangingArgs*>(e);
        r.a = x->m_nNewSel;
        r.b = x->m_nOldSel;
        if (cancelChanging) x->m_bCancel = true;
        break;
      }
      case DM::DMEVT_LB_SELCHANGED: {
        auto* x = static_cast<DM::DMEventLBSelChangedArgs*>(e);
        r.a = x->m_nNewSel;
        r.b = x->m_nOldSel;
        break;
      }
      case DM::DMEVT_LC_SELCHANGED: {
        auto* x = static_cast<DM::DMEventLCSelChangedArgs*>(e);
        r.a = x->m_nNewSel;
        r.b = x->m_nOldSel;
        break;
      }
      case DM::DMEVT_CB_SELCHANGE:
        r.a = static_cast<DM::DMEventCBSelChangeArgs*>(e)->m_nCurSel;
        break;
      case DM::DMEVT_RENOTIFY:
        r.a = static_cast<int>(static_cast<DM::DMEventRENotifyArgs*>(e)->m_iNotify);
        break;
      case DM::DMEVT_SETFOCUS:
        r.mouse = static_cast<DM::DMEventSetFocusArgs*>(e)->m_bMouse;
        break;
      case DM::DMEVT_KILLFOCUS:
        r.mouse = static_cast<DM::DMEventKillFocusArgs*>(e)->m_bMouse;
        break;
      case DM::DMEVT_TAB_SELCHANGING: {
        auto* x = static_cast<DM::DMEventTabSelChangingArgs*>(e);
        r.a = x->m_nNewSel;
        r.b = x->m_nOldSel;
        if (cancelChanging) x->m_bCancel = true;
        break;
      }
      case DM::DMEVT_TAB_SELCHANGED: {
        auto* x = static_cast<DM::DMEventTabSelChangedArgs*>(e);
        r.a = x->m_nNewSel;
        r.b = x->m_nOldSel;
        break;
      }
      case DM::DMEVT_OFEVENT: {
        auto* x = static_cast<DM::DMEventOfPanelArgs*>(e);
        r.panel = x->m_pPanel ? x->m_pPanel->GetName() : L"";
        r.a = x->m_pPanel ? static_cast<int>(x->m_pPanel->GetItemId()) : -1;
        if (x->m_pOrgEvt) {
          r.innerId = x->m_pOrgEvt->GetEventID();
          r.inner = x->m_pOrgEvt->m_szNameFrom ? x->m_pOrgEvt->m_szNameFrom : L"";
        }
        break;
      }
      default:
        break;
    }
    events.push_back(r);
    return DM::DM_ECODE_OK;
  }

  std::vector<CtlEvent> Of(UINT id) const {
    std::vector<CtlEvent> out;
    for (const CtlEvent& e : events) {
      if (e.id == id) out.push_back(e);
    }
    return out;
  }
  std::vector<UINT> Ids() const {
    std::vector<UINT> out;
    for (const CtlEvent& e : events) {
      // Hover and leave of the pointer are noise for most tests.
      if (e.id == DM::DMEVT_SETFOCUS || e.id == DM::DMEVT_KILLFOCUS || e.id == DM::DMEVT_HOVERCMD ||
          e.id == DM::DMEVT_LEAVECMD)
        continue;
      out.push_back(e.id);
    }
    return out;
  }

  std::vector<CtlEvent> events;
  bool cancelChanging = false;
};

// Creates a window from a layout of the control pack, shows it and keeps
// it until the end of the test.
class OpenWnd {
 public:
  explicit OpenWnd(const wchar_t* layout, int x = 60, int y = 60) {
    wnd_.Attach(new CtlWnd());
    hwnd_ = wnd_->DM_CreateWindow(layout, x, y, 0, 0, nullptr);
    if (hwnd_) {
      wnd_->ShowWindow(SW_SHOW);
      SetForegroundWindow(hwnd_);
      kvtest::PumpPending();
    }
  }
  ~OpenWnd() {
    if (wnd_->IsWindow()) wnd_->DestroyWindow();
    kvtest::PumpPending();
  }
  OpenWnd(const OpenWnd&) = delete;
  OpenWnd& operator=(const OpenWnd&) = delete;

  CtlWnd* operator->() const { return wnd_.get(); }
  CtlWnd* get() const { return wnd_.get(); }
  HWND hwnd() const { return hwnd_; }
  template <class T>
  T* Find(const wchar_t* name) const {
    return wnd_->FindChildByNameT<T>(name);
  }

 private:
  DM::DMSmartPtrT<CtlWnd> wnd_;
  HWND hwnd_ = nullptr;
};

inline CPoint Center(DM::DUIWindow* ctrl) {
  CRect rc;
  ctrl->DV_GetWindowRect(&rc);
  return rc.CenterPoint();
}

inline void MouseTo(HWND hwnd, CPoint pt, WPARAM keys = 0) {
  PostMessageW(hwnd, WM_MOUSEMOVE, keys, MAKELPARAM(pt.x, pt.y));
  kvtest::PumpPending();
}

// Move, press and release at pt (client coordinates of hwnd).
inline void Click(HWND hwnd, CPoint pt) {
  LPARAM lp = MAKELPARAM(pt.x, pt.y);
  PostMessageW(hwnd, WM_MOUSEMOVE, 0, lp);
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, lp);
  PostMessageW(hwnd, WM_LBUTTONUP, 0, lp);
  kvtest::PumpPending();
}

// A key as the keyboard sends it: down, up (the pump's TranslateMessage
// adds the character a key makes).
inline void Key(HWND hwnd, UINT vk) {
  UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
  PostMessageW(hwnd, WM_KEYDOWN, vk, down);
  PostMessageW(hwnd, WM_KEYUP, vk, down | static_cast<LPARAM>(0xC0000000u));
  kvtest::PumpPending();
}

// Characters as typed (WM_CHAR only, as an input method delivers them).
inline void Type(HWND hwnd, const std::wstring& text) {
  for (wchar_t c : text) PostMessageW(hwnd, WM_CHAR, c, 1);
  kvtest::PumpPending();
}

}  // namespace dmtest
