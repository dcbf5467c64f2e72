/*
 * Builds the surroundings a tool window needs for one test and takes them down again. The fixture
 * starts the event bus, then the framework with its resources, then a visible main window, and
 * last points the hall facade at that window. A test begins as a guest, and LogIn switches the
 * identity without firing an event. Derived fixtures run the base set-up first and the base
 * tear-down last. EventLog records the events a test chose to hear, and CentreOf measures where a
 * window stands.
 */
#pragma once
// Shared set-up of the tool-window tests: the framework with the shipped
// pack (the page window's layout comes from it), the event bus on this
// thread, and a stand-in main window that the hall's facade answers.
#include <windows.h>

#include <string>
#include <vector>

#include "Bundle.h"
#include "DMApp.h"
#include "DMHWnd.h"
#include "DMSmartPtrT.h"
#include "DMXmlDocument.h"
#include "EventGlobal.h"
#include "GPlugin.h"
#include "KvContainHall.h"
#include "LoginUserInfo.h"
#include "UiPump.h"
#include "gtest/gtest.h"

namespace toolwndtest {

// The facade's main window is the test's own.
class TestHall : public KvContainHall {
 public:
  HWND GetMainWnd() override { return main_; }
  // Null until the fixture has made the main window.
  HWND main_ = nullptr;
};

// Every firing of an event, with its payload.
class EventLog {
 public:
  // The slots hold a pointer to this object, so they have to go before it does.
  ~EventLog() { EventGlobal::removeEventIfThis(this); }
  void Listen(const char* name) {
    EventGlobal::connectSlot(name,
                             new EventFunctionSlot(this,
                                                   [this](EventSender* sender, Bundle& data) {
                                                     names.push_back(sender->getEventName());
                                                     // Copied, because the payload belongs to the sender.
                                                     // Name and payload are added together, so the same
                                                     // index in both lists means the same firing.
                                                     bundles.push_back(data);
                                                     return true;
                                                   }),
                             EVENT_DELIVERY_SYNC);
  }
  int Count(const std::string& name) const {
    int n = 0;
    for (const std::string& s : names) n += s == name ? 1 : 0;
    return n;
  }
  void Clear() {
    names.clear();
    bundles.clear();
  }
  std::vector<std::string> names;
  std::vector<Bundle> bundles;
};

class ToolWndFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EventGlobal::initEvent());
    ASSERT_EQ(0, app_.InstallPlugin(&plugin_));
    ASSERT_EQ(DM::DM_ECODE_OK, app_.LoadResPack(reinterpret_cast<WPARAM>(L"KvRes"),
                                                reinterpret_cast<LPARAM>(L"KvRes"), nullptr));
    ASSERT_EQ(DM::DM_ECODE_OK, app_.InitGlobal(L"global"));
    DM::DMXmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(L"<dm><root size=\"800,600\" bdragwnd=\"0\"/></dm>"));
    DM::DMXmlNode root = doc.Root();
    main_.Attach(new DM::DMHWnd());
    ASSERT_NE(nullptr, main_->DM_CreateWindowFromXml(root, L"DMWindow", WS_POPUP | WS_CLIPCHILDREN,
                                                     0, 100, 80, 800, 600, nullptr));
    main_->ShowWindow(SW_SHOWNOACTIVATE);
    hall_.main_ = main_->GetSafeHwnd();
    KvContainHall::SetForTesting(&hall_);
    // The login state is shared by the whole process, so it is set back here and again in the
    // tear-down; no test inherits another one's account.
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
  }

  void TearDown() override {
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
    if (main_ && main_->IsWindow()) main_->DestroyWindow();
    kvtest::PumpPending();
    main_.Release();
    // hall_ ends with the fixture, so the facade must let go of it first.
    KvContainHall::SetForTesting(nullptr);
    // Delivers what is still queued while the bus exists, before the plugin and the bus are shut
    // down.
    EventGlobal::PumpUiEventsForTesting(50);
    app_.UninstallPlugin(&plugin_);
    EventGlobal::uninitEvent();
  }

  static void LogIn() {
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"alice",
                                                        L"1001");
  }

  DM::DMApp app_;
  GPlugin plugin_;
  TestHall hall_;
  DM::DMSmartPtrT<DM::DMHWnd> main_;
};

// The centre of a window's rectangle on the screen.
inline POINT CentreOf(HWND hwnd) {
  RECT rc = {};
  GetWindowRect(hwnd, &rc);
  return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

}  // namespace toolwndtest
