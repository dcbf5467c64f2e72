// Mouse and keyboard through real window messages: clicks reach
// DMHandleEvent and subscribers, check boxes toggle, the focus walks with
// Tab, message filters swallow keys, and modal dialogs end with a code.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "DMApp.h"
#include "DMHWnd.h"
#include "DUIButton.h"
#include "DUICheckBox.h"
#include "DmWndTestUtil.h"
#include "UiPump.h"
#include "gmock/gmock.h"

namespace {

using dmtest::RecordingWnd;
using dmtest::WinPackTest;
using dmtest::WndHolder;

// Opens windows from named layouts, posts Win32 messages to them, pumps the queue and compares
// what was recorded with exact counts and orders. RecordingWnd keeps the events that reach the
// window, while small helper classes listen at other points of the path: as subscribers on a
// control, as filters ahead of the window, or through a message map of their own. Posted input has
// no effect until a pump runs, so the order of post, pump and check matters. Event counts add up
// within a test unless the list is cleared.
class DMInputTest : public WinPackTest {
 protected:
  // Returns null when creation fails, which callers assert on before they use the window. The pump
  // after showing handles the messages that showing caused, so a test's own input starts from a
  // settled window.
  HWND Open(WndHolder<RecordingWnd>& wnd, const wchar_t* layout = L"testwnd") {
    HWND hwnd = wnd->DM_CreateWindow(layout, 40, 40, 0, 0, nullptr);
    if (hwnd) {
      wnd->ShowWindow(SW_SHOW);
      kvtest::PumpPending();
    }
    return hwnd;
  }
};

TEST_F(DMInputTest, AClickFiresTheCommandEventWithTheSendersName) {
  WndHolder<RecordingWnd> wnd;
  HWND hwnd = Open(wnd);
  ASSERT_NE(hwnd, nullptr);
  DM::DUIWindow* ok = wnd->FindChildByName(L"okbtn");
  dmtest::ClickCtrl(wnd.get(), ok);
  ASSERT_EQ(wnd->Count(DM::DMEVT_CMD, L"okbtn"), 1);
  const dmtest::SeenEvent* click = nullptr;
  // The pointer goes into the events vector, so it may be used only until the list is cleared or
  // grows. The count of one checked above makes this the only match.
  for (const auto& e : wnd->events) {
    if (e.id == 10000) click = &e;
  }
  ASSERT_NE(click, nullptr);
  EXPECT_EQ(click->name, L"okbtn");
  EXPECT_EQ(click->ctrlId, 1);
  // The hover and leave of the pointer came as 15000 / 15001.
  EXPECT_GE(wnd->Count(DM::DMEVT_SETFOCUS, L"okbtn"), 1);

  // A press on one control and a release on another is no click.
  wnd->events.clear();
  CPoint a = dmtest::CenterOf(ok);
  CPoint b = dmtest::CenterOf(wnd->FindChildByName(L"cancelbtn"));
  // All three messages are queued before the pump and so play out as one gesture. MK_LBUTTON on
  // the move says that the button is still held on the way from a to b.
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(a.x, a.y));
  PostMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(b.x, b.y));
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(b.x, b.y));
  kvtest::PumpPending();
  EXPECT_EQ(wnd->Count(DM::DMEVT_CMD, nullptr), 0);

  // Disabled buttons take no clicks.
  dmtest::ClickCtrl(wnd.get(), wnd->FindChildByName(L"disabled"));
  EXPECT_EQ(wnd->Count(DM::DMEVT_CMD, nullptr), 0);
  // Pressed state shows while the button is held.
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(a.x, a.y));
  // Pumping between press and release is what makes the pushed state visible; with both queued
  // together the state would be gone again before the check.
  kvtest::PumpPending();
  EXPECT_TRUE(ok->DM_GetState() & DM::DUIWNDSTATE_PushDown);
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(a.x, a.y));
  kvtest::PumpPending();
  EXPECT_FALSE(ok->DM_GetState() & DM::DUIWNDSTATE_PushDown);
  // The list was cleared before the drag, and neither the drag nor the disabled button added a
  // command, so this one belongs to the press and release just made.
  EXPECT_EQ(wnd->Count(DM::DMEVT_CMD, L"okbtn"), 1);
}

// Subscriber that notes the sender's name on every call. With stop set it marks the event as
// handled, and that flag alone keeps the event from the window, since the return code is the same
// either way.
class SlotOwner {
 public:
  DM::DMCode OnClick(DM::DMEventArgs* evt) {
    names.push_back(evt->m_szNameFrom);
    if (stop) evt->m_bHandled = true;
    return DM::DM_ECODE_OK;
  }
  std::vector<std::wstring> names;
  bool stop = false;
};

TEST_F(DMInputTest, SubscribersRunBeforeTheWindowAndCanStopTheEvent) {
  WndHolder<RecordingWnd> wnd;
  ASSERT_NE(Open(wnd), nullptr);
  DM::DUIWindow* ok = wnd->FindChildByName(L"okbtn");
  SlotOwner owner;
  DM::DMMemberFunctionSlot<SlotOwner> slot(&SlotOwner::OnClick, &owner);
  ASSERT_TRUE(ok->GetEventMgrPtr()->SubscribeEvent(DM::DMEventCmdArgs::EventID, slot));
  // The same function and object pair is refused a second time. Were it accepted, the click below
  // would add the name twice.
  EXPECT_FALSE(ok->GetEventMgrPtr()->SubscribeEvent(DM::DMEventCmdArgs::EventID, slot));
  dmtest::ClickCtrl(wnd.get(), ok);
  EXPECT_EQ(owner.names, std::vector<std::wstring>{L"okbtn"});
  EXPECT_EQ(wnd->Count(DM::DMEVT_CMD, L"okbtn"), 1);

  owner.stop = true;
  dmtest::ClickCtrl(wnd.get(), ok);
  EXPECT_EQ(owner.names.size(), 2u);
  EXPECT_EQ(wnd->Count(DM::DMEVT_CMD, L"okbtn"), 1);  // stopped at the subscriber

  // The subscription is found by an equal slot built afresh from the same function and object, so
  // a caller need not keep the slot it subscribed with. The owner's stop flag is still set here,
  // but without the subscription the next click reaches the window and its count goes from 1 to 2.
  ASSERT_TRUE(ok->GetEventMgrPtr()->UnSubscribeEvent(DM::DMEventCmdArgs::EventID,
                                                     DM::Subscriber(&SlotOwner::OnClick, &owner)));
  dmtest::ClickCtrl(wnd.get(), ok);
  EXPECT_EQ(owner.names.size(), 2u);
  EXPECT_EQ(wnd->Count(DM::DMEVT_CMD, L"okbtn"), 2);
}

// An owner whose handlers live in a second base: its subscriptions are
// found whichever of its pointers a removal is given.
struct FirstBase {
  virtual ~FirstBase() = default;
  // Gives the first base a body of its own, so that the second base starts at a different address
  // inside BothBases. Without that offset the removal test would prove nothing.
  int first = 0;
};
struct SecondBase {
  virtual ~SecondBase() = default;
  DM::DMCode OnEvent(DM::DMEventArgs*) {
    ++runs;
    return DM::DM_ECODE_OK;
  }
  int runs = 0;
};
struct BothBases : FirstBase, SecondBase {};

TEST(DMEventMgrTest, RemovalByOwnerMatchesThroughEveryBase) {
  BothBases owner;
  SecondBase* second = &owner;
  // Both sides are cast to void pointers to compare raw addresses. Comparing the typed pointers
  // would convert &owner to SecondBase* first and always find them equal.
  ASSERT_NE(static_cast<const void*>(second), static_cast<const void*>(&owner));
  struct Row {
    const char* through;
    std::function<int(DM::DMEventMgr&)> remove;
  } rows[] = {
      {"the most-derived object", [&](DM::DMEventMgr& m) { return m.UnSubscribeEventIfThis(&owner); }},
      {"the first base", [&](DM::DMEventMgr& m) { return m.UnSubscribeEventIfThis(static_cast<FirstBase*>(&owner)); }},
      {"the base it was made with", [&](DM::DMEventMgr& m) { return m.UnSubscribeEventIfThis(second); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.through);
    DM::DMEventMgr mgr;
    ASSERT_TRUE(mgr.SubscribeEvent(DM::DMEventCmdArgs::EventID,
                                   DM::DMMemberFunctionSlot<SecondBase>(&SecondBase::OnEvent, second)));
    // A second event id with the same owner shows that removal by owner covers the whole manager:
    // the result is the number of slots removed, one from each event.
    ASSERT_TRUE(mgr.SubscribeEvent(DM::DMEventCheckChangedCmdArgs::EventID,
                                   DM::DMMemberFunctionSlot<SecondBase>(&SecondBase::OnEvent, second)));
    EXPECT_EQ(row.remove(mgr), 2);
    EXPECT_FALSE(mgr.IsSubscribed(DM::DMEventCmdArgs::EventID));
    EXPECT_FALSE(mgr.IsSubscribed(DM::DMEventCheckChangedCmdArgs::EventID));
  }
  // Another object's slots stay.
  BothBases other;
  // A fresh manager that holds only the slot of the other object, so removing by owner or by null
  // must report 0 and leave it subscribed.
  DM::DMEventMgr mgr;
  mgr.SubscribeEvent(DM::DMEventCmdArgs::EventID,
                     DM::DMMemberFunctionSlot<SecondBase>(&SecondBase::OnEvent, &other));
  EXPECT_EQ(mgr.UnSubscribeEventIfThis(&owner), 0);
  EXPECT_EQ(mgr.UnSubscribeEventIfThis(static_cast<const void*>(nullptr)), 0);
  EXPECT_TRUE(mgr.IsSubscribed(DM::DMEventCmdArgs::EventID));
}

class ClosingWnd : public RecordingWnd {
 public:
  DM::DMCode DMHandleEvent(DM::DMEventArgs* evt) override {
    // The base records the event before the window is destroyed, so the test can still count the
    // click afterwards.
    RecordingWnd::DMHandleEvent(evt);
    if (evt->GetEventID() == DM::DMEVT_CMD && _wcsicmp(evt->m_szNameFrom, L"okbtn") == 0) {
      DestroyWindow();  // the window goes inside its own click
    }
    return DM::DM_ECODE_OK;
  }
  // Only counts and frees nothing, because the test goes on reading the object through its holder
  // once the handle is gone.
  void OnFinalMessage(HWND) override { ++finals; }
  int finals = 0;
};

TEST_F(DMInputTest, AWindowMayDestroyItselfInsideAClick) {
  WndHolder<ClosingWnd> wnd;
  HWND hwnd = wnd->DM_CreateWindow(L"testwnd");
  ASSERT_NE(hwnd, nullptr);
  wnd->ShowWindow(SW_SHOW);
  dmtest::ClickAt(hwnd, dmtest::CenterOf(wnd->FindChildByName(L"okbtn")));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(wnd->finals, 1);
  EXPECT_EQ(wnd->Count(DM::DMEVT_CMD, L"okbtn"), 1);
}

// Writes both check events into one string, so their order can be compared and not just their
// number. With veto set, the changing event is cancelled.
class CheckWatcher {
 public:
  DM::DMCode OnChanging(DM::DMEventArgs* evt) {
    // The cast is unchecked: this handler may be subscribed only to the check-changing event, as
    // OnChanged may be only to the check-changed one.
    auto* e = static_cast<DM::DMEventCheckChangingCmdArgs*>(evt);
    order += L"changing ";
    if (veto) e->m_bCancel = true;
    return DM::DM_ECODE_OK;
  }
  DM::DMCode OnChanged(DM::DMEventArgs* evt) {
    auto* e = static_cast<DM::DMEventCheckChangedCmdArgs*>(evt);
    order += e->m_bChecked ? L"checked " : L"unchecked ";
    return DM::DM_ECODE_OK;
  }
  std::wstring order;
  bool veto = false;
};

TEST_F(DMInputTest, CheckBoxesToggleWithEventsAndRadiosKeepOneOfAGroup) {
  WndHolder<RecordingWnd> wnd;
  ASSERT_NE(Open(wnd), nullptr);
  DM::DUIWindow* box = wnd->FindChildByName(L"remember");
  CheckWatcher w;
  box->GetEventMgrPtr()->SubscribeEvent(DM::DMEVT_CHECKCHANGING,
                                        DM::Subscriber(&CheckWatcher::OnChanging, &w));
  box->GetEventMgrPtr()->SubscribeEvent(DM::DMEVT_CHECKCHANGED,
                                        DM::Subscriber(&CheckWatcher::OnChanged, &w));
  EXPECT_FALSE(box->DM_IsChecked());
  dmtest::ClickCtrl(wnd.get(), box);
  EXPECT_TRUE(box->DM_IsChecked());
  dmtest::ClickCtrl(wnd.get(), box);
  EXPECT_FALSE(box->DM_IsChecked());
  w.veto = true;
  dmtest::ClickCtrl(wnd.get(), box);
  EXPECT_FALSE(box->DM_IsChecked());
  // Three clicks: on, off and vetoed. The last leaves a lone "changing" because the cancelled
  // toggle fires no changed event. It still counts as a click, hence three commands but two
  // changes below.
  EXPECT_EQ(w.order, L"changing checked changing unchecked changing ");
  EXPECT_EQ(wnd->Count(DM::DMEVT_CMD, L"remember"), 3);
  EXPECT_EQ(wnd->Count(DM::DMEVT_CHECKCHANGED, L"remember"), 2);

  DM::DUIWindow* r1 = wnd->FindChildByName(L"r1");
  DM::DUIWindow* r2 = wnd->FindChildByName(L"r2");
  dmtest::ClickCtrl(wnd.get(), r2);
  EXPECT_TRUE(r2->DM_IsChecked());
  EXPECT_FALSE(r1->DM_IsChecked());
  dmtest::ClickCtrl(wnd.get(), r2);  // a checked radio stays checked
  EXPECT_TRUE(r2->DM_IsChecked());
}

TEST_F(DMInputTest, TabWalksTheFocusAndSpacePressesTheFocusedButton) {
  WndHolder<RecordingWnd> wnd;
  HWND hwnd = Open(wnd);
  ASSERT_NE(hwnd, nullptr);
  SetForegroundWindow(hwnd);
  SetFocus(hwnd);
  DM::DUIWindow* ok = wnd->FindChildByName(L"okbtn");
  DM::DUIWindow* cancel = wnd->FindChildByName(L"cancelbtn");
  // Zero means that no control has the focus. Giving the host window the Win32 focus does not pick
  // a control; the first Tab does, and it lands on okbtn.
  EXPECT_EQ(wnd->GetFocusWnd(), 0);
  dmtest::PostKey(hwnd, VK_TAB);
  kvtest::PumpPending();
  EXPECT_EQ(wnd->GetFocusWnd(), ok->GetDUIWnd());
  EXPECT_TRUE(ok->DM_IsFocusWnd());
  dmtest::PostKey(hwnd, VK_TAB);
  kvtest::PumpPending();
  EXPECT_EQ(wnd->GetFocusWnd(), cancel->GetDUIWnd());
  EXPECT_FALSE(ok->DM_GetState() & DM::DUIWNDSTATE_Focus);
  EXPECT_TRUE(cancel->DM_GetState() & DM::DUIWNDSTATE_Focus);
  dmtest::PostKey(hwnd, VK_SPACE);
  kvtest::PumpPending();
  EXPECT_EQ(wnd->Count(DM::DMEVT_CMD, L"cancelbtn"), 1);
  // Shift+Tab walks back (the disabled button is skipped both ways).
  wnd->OnSetFocusWnd(ok->GetDUIWnd());
  // The first Tab went to okbtn, so it is the first stop, and walking back from it wraps round to
  // the last one, r2.
  EXPECT_TRUE(wnd->FocusNext(true));
  EXPECT_EQ(DM::DUIWindow::FromDUIWnd(wnd->GetFocusWnd())->GetName(), std::wstring(L"r2"));
  // Hiding the focused control drops the focus.
  DM::DUIWindow* r2 = wnd->FindChildByName(L"r2");
  r2->DM_SetVisible(false);
  EXPECT_EQ(wnd->GetFocusWnd(), 0);
}

// A host that counts the keys its focused path receives.
class KeyWnd : public RecordingWnd {
 public:
  BEGIN_MSG_MAP_EX(KeyWnd)
    MSG_WM_KEYDOWN(OnKeyDown)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()
  void OnKeyDown(UINT vk, UINT, UINT) {
    keys.push_back(vk);
    SetMsgHandled(FALSE);  // the framework's handling goes on
  }
  std::vector<UINT> keys;
};

// Notes the key-down messages it is shown and returns TRUE for F5, which ends that message before
// it is dispatched. Other messages pass unrecorded.
class SwallowF5 : public DM::IDMMessageFilter {
 public:
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message != WM_KEYDOWN) return FALSE;
    seen.push_back(static_cast<UINT>(msg->wParam));
    // Removal happens while the filters are being run, so the loop must cope with its list
    // changing. The return value below still counts for the current message.
    if (removeSelf) g_pDMApp->RemoveMessageFilter(this);
    return msg->wParam == VK_F5;
  }
  std::vector<UINT> seen;
  bool removeSelf = false;
};

TEST_F(DMInputTest, AMessageFilterSwallowsAKeyBeforeTheWindowSeesIt) {
  WndHolder<KeyWnd> wnd;
  HWND hwnd = wnd->DM_CreateWindow(L"testwnd");
  ASSERT_NE(hwnd, nullptr);
  SwallowF5 filter;
  ASSERT_TRUE(app_.AddMessageFilter(&filter));
  // A duplicate or null filter is refused. A filter entered twice would note F6 twice and break
  // the comparison of seen below.
  EXPECT_FALSE(app_.AddMessageFilter(&filter));
  EXPECT_FALSE(app_.AddMessageFilter(nullptr));
  PostMessageW(hwnd, WM_KEYDOWN, VK_F5, 1);
  PostMessageW(hwnd, WM_KEYDOWN, VK_F6, 1);
  EXPECT_TRUE(DM::DMMsgLoop::PumpPending());
  EXPECT_EQ(filter.seen, (std::vector<UINT>{VK_F5, VK_F6}));
  EXPECT_EQ(wnd->keys, std::vector<UINT>{VK_F6});

  // Newest first: a second filter that swallows everything hides the key
  // from the first.
  class SwallowAll : public DM::IDMMessageFilter {
   public:
    BOOL PreTranslateMessage(MSG* msg) override { return msg->message == WM_KEYDOWN; }
  } all;
  ASSERT_TRUE(app_.AddMessageFilter(&all));
  PostMessageW(hwnd, WM_KEYDOWN, VK_F7, 1);
  DM::DMMsgLoop::PumpPending();
  // Both counts are as they were before F7: neither the older filter nor the window was shown the
  // key.
  EXPECT_EQ(filter.seen.size(), 2u);
  EXPECT_EQ(wnd->keys.size(), 1u);
  // Filters are registered by pointer and these are locals, so they must be taken out before they
  // leave scope. A second removal finds nothing and returns false.
  EXPECT_TRUE(app_.RemoveMessageFilter(&all));
  EXPECT_FALSE(app_.RemoveMessageFilter(&all));

  // A filter may remove itself while it runs.
  filter.removeSelf = true;
  PostMessageW(hwnd, WM_KEYDOWN, VK_F5, 1);
  PostMessageW(hwnd, WM_KEYDOWN, VK_F5, 1);
  DM::DMMsgLoop::PumpPending();
  // Of the two F5 keys, the filter saw and swallowed only the first, going from 2 to 3 entries. By
  // the second it had gone, so that key reached the window.
  EXPECT_EQ(filter.seen.size(), 3u);
  EXPECT_EQ(wnd->keys, (std::vector<UINT>{VK_F6, VK_F5}));
  EXPECT_FALSE(app_.RemoveMessageFilter(&filter));
}

// A dialog that ends itself from a timer, and one that ends from a click.
class TimerDialog : public DM::DMHDialog {
 public:
  BEGIN_MSG_MAP_EX(TimerDialog)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_TIMER(OnTimer)
    CHAIN_MSG_MAP(DM::DMHDialog)
  END_MSG_MAP()
  BOOL OnInitDialog(HWND, LPARAM) {
    HWND owner = GetOwner();
    // Read while the dialog is starting: 1 for an enabled owner, 0 for a disabled one or none. The
    // initial -1 would show that this handler never ran.
    ownerEnabledInside = owner && ::IsWindowEnabled(owner) ? 1 : 0;
    if (action == 0) SetTimer(77, 20);
    // Input is posted, not sent, so it waits until initialisation has returned and the modal loop
    // handles it like a user's own.
    if (action == 1) {
      CPoint pt = dmtest::CenterOf(FindChildByName(L"ok"));
      PostMessageW(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
      PostMessageW(WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
    }
    if (action == 2) PostMessageW(WM_CLOSE);
    if (action == 3) PostMessageW(WM_KEYDOWN, VK_ESCAPE, 1);
    return TRUE;
  }
  void OnTimer(UINT_PTR id) {
    if (id != 77) {
      SetMsgHandled(FALSE);
      return;
    }
    KillTimer(77);
    EndDialog(42);
  }
  DM::DMCode DMHandleEvent(DM::DMEventArgs* evt) override {
    if (evt->GetEventID() == DM::DMEVT_CMD && _wcsicmp(evt->m_szNameFrom, L"ok") == 0) {
      OnOK();
      return DM::DM_ECODE_OK;
    }
    return DM::DMHDialog::DMHandleEvent(evt);
  }
  // Chooses how the dialog ends: 0 by the timer with 42, 1 by a click on ok with IDOK, 2 by
  // WM_CLOSE and 3 by Escape, both with IDCANCEL. Any other value starts nothing. It must be set
  // before DoModal, which runs OnInitDialog.
  int action = 0;
  int ownerEnabledInside = -1;
};

TEST_F(DMInputTest, AModalDialogEndsWithItsCodeAndGivesTheOwnerBack) {
  WndHolder<RecordingWnd> owner;
  ASSERT_NE(owner->DM_CreateWindow(L"testwnd"), nullptr);
  owner->ShowWindow(SW_SHOW);
  const INT_PTR expected[] = {42, IDOK, IDCANCEL, IDCANCEL};
  for (int action = 0; action < 4; ++action) {
    DM::DMSmartPtrT<TimerDialog> dlg;
    // Attach takes over the reference the new object is born with, so the dialog of one round is
    // released before the next begins.
    dlg.Attach(new TimerDialog());
    dlg->action = action;
    INT_PTR code = dlg->DoModal(L"dialog", owner->m_hWnd);
    EXPECT_EQ(code, expected[action]) << action;
    EXPECT_EQ(dlg->ownerEnabledInside, 0) << action;
    EXPECT_TRUE(IsWindowEnabled(owner->m_hWnd)) << action;
    EXPECT_FALSE(dlg->IsWindow()) << action;
    EXPECT_FALSE(dlg->IsInModal());
  }
}

TEST_F(DMInputTest, AQuitDuringAModalDialogEndsItAndReachesTheOuterLoop) {
  DM::DMSmartPtrT<TimerDialog> dlg;
  dlg.Attach(new TimerDialog());
  dlg->action = 9;  // nothing: the quit ends it
  PostQuitMessage(7);
  EXPECT_EQ(dlg->DoModal(L"dialog", nullptr), 0);
  MSG msg;
  // The modal loop consumed the quit to end itself and must post it again with the same exit code.
  // PM_REMOVE also clears it from the thread's queue, where it would otherwise end a later loop.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);
}

// A control that counts its timer ticks.
class TickWnd : public DM::DUIWindow {
 public:
  DM_BEGIN_MSG_MAP()
    MSG_WM_TIMER(OnTimer)
    DM_CHAIN_MSG_MAP(DM::DUIWindow)
  DM_END_MSG_MAP()
  void OnTimer(UINT_PTR id) {
    if (id != 3) {
      SetMsgHandled(FALSE);
      return;
    }
    ++ticks;
    if (ticks == 2) DM_KillTimer(3);
  }
  int ticks = 0;
};

TEST_F(DMInputTest, ControlTimersReachTheControlUntilKilledOrDestroyed) {
  WndHolder<RecordingWnd> wnd;
  ASSERT_NE(Open(wnd), nullptr);
  TickWnd* tick = new TickWnd();
  ASSERT_EQ(wnd->FindChildByName(L"area")->DM_InsertChild(tick), DM::DM_ECODE_OK);
  // Holds a reference of its own, because ticks is still read after DM_DestroyWindow has taken the
  // control out of its parent.
  DM::DMSmartPtrT<TickWnd> keep(tick);
  ASSERT_EQ(tick->DM_SetTimer(3, 10), DM::DM_ECODE_OK);
  EXPECT_TRUE(kvtest::PumpUntil([&] { return tick->ticks >= 2; }, 15000));
  // The condition is never true, so this simply pumps for 60 ms, time for several ticks of a 10 ms
  // timer had it survived.
  kvtest::PumpUntil([] { return false; }, 60);
  EXPECT_EQ(tick->ticks, 2);  // killed by itself
  // The count is already 2 and the handler kills the timer only when it becomes exactly 2, so this
  // time nothing but the destruction can stop it.
  ASSERT_EQ(tick->DM_SetTimer(3, 10), DM::DM_ECODE_OK);
  tick->DM_DestroyWindow();
  int before = tick->ticks;
  kvtest::PumpUntil([] { return false; }, 60);
  EXPECT_EQ(tick->ticks, before);  // the destroyed control's timer stopped
  EXPECT_EQ(tick->DM_SetTimer(3, 10), DM::DM_ECODE_FAIL);  // no container now
}

// A button that exposes the fade steps the way a derived painter uses them.
class FadeProbe : public DM::DUIButton {
 public:
  using DM::DUIButton::StepFade;
};

TEST_F(DMInputTest, ButtonFadeScalesTheStyleAlphaAndStepsToOpaque) {
  DM::DMSmartPtrT<FadeProbe> btn;
  btn.Attach(new FadeProbe());
  ASSERT_EQ(btn->SetAttribute(L"alpha", L"200", true), DM::DM_ECODE_OK);
  ASSERT_EQ(btn->SetAttribute(L"bfade", L"1", true), DM::DM_ECODE_OK);
  ASSERT_EQ(btn->SetAttribute(L"fadestep", L"10", true), DM::DM_ECODE_OK);
  EXPECT_EQ(btn->GetPaintAlpha(), 200);
  btn->m_byFadeAlpha = 128;
  EXPECT_EQ(btn->GetPaintAlpha(), 100);  // 200 * 128 / 255, rounded down
  btn->m_byFadeAlpha = 250;
  // A last step at tick 0 lies far enough back for a new step to be due. It would lead from 250 to
  // 260 and is held at 255.
  btn->m_dwFadeTick = 0;
  btn->StepFade();
  EXPECT_EQ(btn->m_byFadeAlpha, 255);  // not 260
  btn->m_byFadeAlpha = 100;
  btn->m_dwFadeTick = GetTickCount();
  btn->StepFade();  // within 10 ms of the last step: no step
  EXPECT_EQ(btn->m_byFadeAlpha, 100);
  // A step of zero would never bring the fade to 255, so the attribute is refused.
  EXPECT_EQ(btn->SetAttribute(L"fadestep", L"0", true), DM::DM_ECODE_FAIL);
}

TEST_F(DMInputTest, EventsKnowWhetherTheirSenderStillLives) {
  DM::DUIWindow* w = new DM::DUIWindow();
  w->SetName(L"gone");
  DM::DMEventCmdArgs evt(w);
  EXPECT_TRUE(evt.IsValid());
  // The event does not keep its sender alive: the reference from creation is the only one, so this
  // release destroys the control and IsValid turns false.
  w->Release();
  EXPECT_FALSE(evt.IsValid());
  EXPECT_STREQ(evt.m_szNameFrom, L"gone");  // copied when the event was made
  DM::DMEventCmdArgs none(nullptr);
  EXPECT_FALSE(none.IsValid());
  EXPECT_EQ(none.GetEventID(), 10000u);
  EXPECT_STREQ(none.GetEventName(), "DMEVT_CMD");
}

}  // namespace
