/*
 * Checks how the hall's implementation object creates its managers through the registry, hands
 * them out by type number, releases them, and starts the launcher beside the binary. Most tests
 * share a fixture that builds a KvMain and works on its KvMainImpl: CreateManagers fills the
 * smart-pointer members, the test inspects them, and ReleaseManagers empties them again. A table
 * of type number, class name and member getter drives the loops, so one list serves both the
 * filled and the emptied state. The log sink and the environment variable are process-wide, so the
 * tests that set them also reset them.
 */
#include "KvMainImpl.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Bundle.h"
#include "DMBase.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "KvMain.h"
#include "KvRegMgr.h"
#include "TempDataRoot.h"
#include "TestText.h"
#include "UiPump.h"
#include "gtest/gtest.h"

#include "AccountMgr.h"
#include "CefResourceMgr.h"
#include "CommonConfigMgr.h"
#include "ExitPopWndMgr.h"
#include "GameHistoryMgr.h"
#include "GameListMgr.h"
#include "GameNotifyMsgMgr.h"
#include "GamePluginMgr.h"
#include "HallNotifyMsgMgr.h"
#include "HornLogic.h"
#include "HornMountDataMgr.h"
#include "HotKeyMgr.h"
#include "HoverdeckMgr.h"
#include "KFClockMgr.h"
#include "KeyToolMgr.h"
#include "KvCfgMgr.h"
#include "KvDateReport.h"
#include "KvMainWnd.h"
#include "KvTabMgr.h"
#include "KvWork.h"
#include "MicroClientMgr.h"
#include "MountLogic.h"
#include "OnlineIconResMgr.h"
#include "QnWindowMgr.h"
#include "RealNameDetector.h"
#include "ResPreloadMgr.h"
#include "RightBarMgr.h"
#include "SlotCenter.h"
#include "SpeedToolMgr.h"
#include "TabReportMgr.h"
#include "TaskCenterMgr.h"
#include "TaskClockMgr.h"
#include "TopAdMgr.h"
#include "UserConfigMgr.h"
#include "UserInfoMgr.h"
#include "VipRemindMgr.h"

namespace {

// The class the host may register for type 99.
class HostObject : public DM::DMBase {
  // The macro gives the class its name and type number; DMRegHelperT<HostObject> is later
  // registered with nothing else to identify it.
  DMDECLARE_CLASS_NAME(DM::DMBase, L"HostObject", 99)
};

// The manager members by type number, with the class each must hold.
struct ManagerMember {
  // Number the class is registered under, which V_GetClassType of the created object must return
  // too.
  int type;
  const wchar_t* name;
  // A getter instead of a stored pointer, because the member changes: the same row is read while
  // it is filled and again when it must be null.
  std::function<DM::DMBase*(KvMainImpl&)> get;
};

// Makes one row. The class name is stringized and widened, so KV_MEMBER(100, KvCfgMgr, m_pCfgMgr)
// gives 100, L"KvCfgMgr" and a getter for m_pCfgMgr. The getter returns the raw pointer and takes
// no reference, which keeps the reference counts checked later at their true value.
#define KV_MEMBER(type, cls, member)                                            \
  ManagerMember {                                                               \
    type, L## #cls, [](KvMainImpl& i) -> DM::DMBase* { return i.member.get(); } \
  }

// The numbers jump from 104 to 107. Type 105 is the main window, which GetDefRegObj serves but
// which does not appear among the registry creations, so the tests check it apart from this table.
std::vector<ManagerMember> Managers() {
  return {
      KV_MEMBER(100, KvCfgMgr, m_pCfgMgr),
      KV_MEMBER(101, GameHistoryMgr, m_pGameHistoryMgr),
      KV_MEMBER(102, KFClockMgr, m_pKFClockMgr),
      KV_MEMBER(103, KvDateReport, m_pDateReport),
      KV_MEMBER(104, KvTabMgr, m_pTabMgr),
      KV_MEMBER(107, UserConfigMgr, m_pUserCfgMgr),
      KV_MEMBER(108, CommonConfigMgr, m_pCommonCfgMgr),
      KV_MEMBER(109, GameListMgr, m_pGameListMgr),
      KV_MEMBER(110, AccountSubMgr, m_pAccountSubMgr),
      KV_MEMBER(111, AccountBigMgr, m_pAccountBigMgr),
      KV_MEMBER(112, AccountTrusteeMgr, m_pAccountTrusteeMgr),
      KV_MEMBER(113, AccountManagedMgr, m_pAccountManagedMgr),
      KV_MEMBER(114, TaskClockMgr, m_pTaskClockMgr),
      KV_MEMBER(115, GamePluginMgr, m_pGamePluginMgr),
      KV_MEMBER(116, MicroClientMgr, m_pMicroClientMgr),
      KV_MEMBER(117, GameNotifyMsgMgr, m_pGameNotifyMsgMgr),
      KV_MEMBER(118, OnlineIconResMgr, m_pOnlineIconResMgr),
      KV_MEMBER(119, HallNotifyMsgMgr, m_pHallNotifyMsgMgr),
      KV_MEMBER(120, QnWindowMgr, m_pWindowMgr),
      KV_MEMBER(121, UserInfoMgr, m_pUserInfoMgr),
      KV_MEMBER(122, HoverdeckMgr, m_pHoverdeckMgr),
      KV_MEMBER(123, HotKeyMgr, m_pHotKeyMgr),
      KV_MEMBER(124, KeyToolMgr, m_pKeyToolMgr),
      KV_MEMBER(125, VipRemindMgr, m_pVipRemindMgr),
      KV_MEMBER(126, TopAdMgr, m_pTopAdMgr),
      KV_MEMBER(127, TabReportMgr, m_pTabReportMgr),
      KV_MEMBER(128, TaskCenterMgr, m_pTaskCenterMgr),
      KV_MEMBER(129, RightBarMgr, m_pRightBarMgr),
      KV_MEMBER(130, SpeedToolMgr, m_pSpeedToolMgr),
      KV_MEMBER(131, SlotCenter, m_pSlotCenter),
      KV_MEMBER(132, RealNameDetector, m_pRealNameDetector),
      KV_MEMBER(133, HornMountDataMgr, m_pHornMountDataMgr),
      KV_MEMBER(134, HornLogic, m_pHornLogic),
      KV_MEMBER(135, MountLogic, m_pMountLogic),
      KV_MEMBER(136, ResPreloadMgr, m_pResPreloadMgr),
      KV_MEMBER(137, CefResourceMgr, m_pCefResourceMgr),
      KV_MEMBER(138, ExitPopWndMgr, m_pExitPopWndMgr),
  };
}

// Type numbers in the order their creation was logged. The sink has no context argument, so it
// needs a global to write to, and the test must clear it first.
std::vector<int> g_created;
void CaptureCreation(int, const std::wstring&, const std::wstring&, int, const std::wstring& text) {
  // The mark is 9 characters long, so mark + 9 points at the number. For
  // "[start]lpszClassName:,RegType:99" followed by a line end, _wtoi reads 99 and stops at the
  // line end. Lines without the "[start]" prefix, such as errors, are passed over.
  const wchar_t* mark = wcsstr(text.c_str(), L",RegType:");
  if (text.rfind(L"[start]", 0) == 0 && mark) g_created.push_back(_wtoi(mark + 9));
}

class KvMainImplTest : public testing::Test {
 protected:
  // Declared before hall_, so the data root exists before the hall is built and is destroyed after
  // it.
  kvtest::TempDataRoot root_;
  KvMain hall_;
  // Borrowed from hall_ without a reference, so it is valid just as long as hall_ is.
  KvMainImpl& impl_ = *hall_.GetImpl();
};

TEST_F(KvMainImplTest, CreatesTheManagersThroughTheRegistryInTheFixedOrder) {
  g_created.clear();
  DM::DMLogDispatch::SetSinkForTesting(&CaptureCreation);
  EXPECT_TRUE(impl_.CreateManagers());
  // Reset before the ASSERT lines below, since a failing ASSERT leaves the test at once and would
  // keep the sink installed for later tests.
  DM::DMLogDispatch::SetSinkForTesting(nullptr);

  // The order is not ascending: 100 follows 104, 103, 101 and 102, 114 comes before 110, and 123
  // waits until after 131. Type 99 is listed although no class is registered for it here, because
  // the registry logs the request before it looks the type up.
  const std::vector<int> order = {99,  104, 103, 101, 102, 100, 107, 108, 109, 114, 110, 111, 112,
                                  113, 115, 116, 117, 118, 119, 120, 121, 122, 124, 128, 125, 126,
                                  127, 129, 130, 131, 123, 132, 133, 134, 135, 136, 137, 138};
  EXPECT_EQ(order, g_created);

  for (const ManagerMember& m : Managers()) {
    SCOPED_TRACE(m.type);
    DM::DMBase* obj = m.get(impl_);
    ASSERT_NE(nullptr, obj);
    EXPECT_STREQ(m.name, obj->V_GetClassName());
    EXPECT_EQ(m.type, obj->V_GetClassType());
    // The member holds the one reference; neither the registry nor the getter keeps another.
    EXPECT_EQ(1, obj->GetRefCount());
  }
  // No host class was registered in this test, so the request for type 99 left the member empty
  // and creation still succeeded.
  EXPECT_TRUE(impl_.m_pHostObj.isNull());
  ASSERT_TRUE(impl_.m_pPopMgr.isValid());
  ASSERT_TRUE(impl_.m_pMainWnd.isValid());
  ASSERT_TRUE(impl_.m_pWork.isValid());
  ASSERT_TRUE(impl_.m_pRemoteCfgMgr.isValid());
  EXPECT_NE(nullptr, impl_.m_pTrayWnd.get());
  EXPECT_NE(nullptr, impl_.m_pDumpReport.get());
  EXPECT_EQ(1, impl_.m_pMainWnd->GetRefCount());
  EXPECT_FALSE(impl_.m_pWork->IsRunning());
  impl_.ReleaseManagers();
}

TEST_F(KvMainImplTest, GetDefRegObjHandsOutTheServedTypesWithAReference) {
  impl_.CreateManagers();
  struct Served {
    int type;
    // Borrowed pointer, valid until ReleaseManagers.
    DM::DMRefNum* held;
  };
  const Served served[] = {{100, impl_.m_pCfgMgr.get()},
                           {101, impl_.m_pGameHistoryMgr.get()},
                           {103, impl_.m_pDateReport.get()},
                           {104, impl_.m_pTabMgr.get()},
                           {105, impl_.m_pMainWnd.get()}};
  for (const Served& s : served) {
    SCOPED_TRACE(s.type);
    void* obj = nullptr;
    ASSERT_EQ(0, hall_.GetDefRegObj(&obj, s.type));
    ASSERT_EQ(static_cast<void*>(s.held), obj);
    // One reference belongs to the member and one was added for the caller, who has to release it.
    EXPECT_EQ(2, s.held->GetRefCount());
    s.held->Release();
  }
  // Other types, 102 included, leave the caller's pointer alone.
  for (int type : {102, 106, 109, 138, 0}) {
    // A marker that is never dereferenced. The result is 0 even for a type that is not served, so
    // an unchanged pointer is the one sign of it; a caller should set its pointer to null
    // beforehand.
    void* obj = reinterpret_cast<void*>(0x5A5A);
    EXPECT_EQ(0, impl_.GetDefRegObj(&obj, type));
    EXPECT_EQ(reinterpret_cast<void*>(0x5A5A), obj);
  }
  EXPECT_EQ(1, impl_.GetDefRegObj(nullptr, 100));
  // Type 99 is served but its member is empty here, so the marker is overwritten with null. That
  // differs from the unserved types above, which leave it as it was.
  void* host = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(0, impl_.GetDefRegObj(&host, 99));
  EXPECT_EQ(nullptr, host);
  impl_.ReleaseManagers();
}

TEST_F(KvMainImplTest, TheHostsTypeNinetyNineClassIsCreatedAndHandedOut) {
  DM::DMRegHelperT<HostObject> helper;
  // Must come before CreateManagers, which asks the registry for type 99 just once as it runs. The
  // last argument makes the class the default, so it is found without a name.
  ASSERT_EQ(0, hall_.Register(helper, true, true));
  impl_.CreateManagers();
  ASSERT_TRUE(impl_.m_pHostObj.isValid());
  void* obj = nullptr;
  ASSERT_EQ(0, hall_.GetDefRegObj(&obj, 99));
  ASSERT_EQ(static_cast<void*>(impl_.m_pHostObj.get()), obj);
  DM::DMBase* host = static_cast<DM::DMBase*>(obj);
  EXPECT_STREQ(L"HostObject", host->V_GetClassName());
  // The member's reference plus the one handed out by GetDefRegObj.
  EXPECT_EQ(2, host->GetRefCount());
  host->Release();
  impl_.ReleaseManagers();
  EXPECT_TRUE(impl_.m_pHostObj.isNull());
  // The plug-in's classes are gone, the host's own registration is not.
  void* again = nullptr;
  // A null name selects the default class of the type. The new object has no other owner, so the
  // Release below ends it.
  ASSERT_EQ(0, impl_.GetRegMgr()->CreateRegObj(&again, nullptr, 99));
  static_cast<DM::DMBase*>(again)->Release();
}

TEST_F(KvMainImplTest, ReleaseEmptiesEveryMemberAndUnregistersTheManagers) {
  impl_.CreateManagers();
  // A reference held elsewhere keeps its object alive past the release.
  DM::DMSmartPtrT<GameListMgr> kept = impl_.m_pGameListMgr;
  EXPECT_EQ(2, kept->GetRefCount());

  EXPECT_TRUE(impl_.ReleaseManagers());
  for (const ManagerMember& m : Managers()) EXPECT_EQ(nullptr, m.get(impl_)) << m.type;
  EXPECT_TRUE(impl_.m_pPopMgr.isNull());
  EXPECT_TRUE(impl_.m_pMainWnd.isNull());
  EXPECT_TRUE(impl_.m_pWork.isNull());
  EXPECT_TRUE(impl_.m_pRemoteCfgMgr.isNull());
  EXPECT_EQ(nullptr, impl_.m_pTrayWnd.get());
  EXPECT_EQ(nullptr, impl_.m_pDumpReport.get());
  EXPECT_EQ(1, kept->GetRefCount());

  for (int type : {99, 100, 101, 103, 104, 105}) {
    // The served types stay served after the release: the call answers 0 and overwrites the marker
    // with null.
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(0, impl_.GetDefRegObj(&obj, type));
    EXPECT_EQ(nullptr, obj) << type;
  }
  for (const ManagerMember& m : Managers()) {
    void* obj = nullptr;
    // 402 tells that the type is still known but has no class left; a type that was never
    // registered would give 1.
    EXPECT_EQ(402, impl_.GetRegMgr()->CreateRegObj(&obj, nullptr, m.type)) << m.type;
  }
  // Releasing again finds every member empty.
  EXPECT_TRUE(impl_.ReleaseManagers());
}

TEST_F(KvMainImplTest, CreatingAgainReplacesTheObjectsHeld) {
  impl_.CreateManagers();
  // Keeping the first object alive also keeps its address in use, so the new object cannot land
  // there and the pointer comparison below means something.
  DM::DMSmartPtrT<KvCfgMgr> first = impl_.m_pCfgMgr;
  impl_.CreateManagers();
  ASSERT_TRUE(impl_.m_pCfgMgr.isValid());
  EXPECT_NE(first.get(), impl_.m_pCfgMgr.get());
  // Only the local pointer is left, so the second creation dropped the member's old reference.
  EXPECT_EQ(1, first->GetRefCount());
  impl_.ReleaseManagers();
}

// A listener that belongs to no manager; its counter shows whether an event still reaches it.
struct Subscriber {
  bool On(EventSender*, Bundle&) {
    ++calls;
    return true;
  }
  int calls = 0;
};

// A manager's shut-down takes only its own connections, except the game
// history's, the last of the list managers down: it removes every
// connection of the bus, others' included, and the shut-down sequence ends
// with none left.
// A manager's shut-down removes its own connections only; the hall's end
// removes what is left.
TEST_F(KvMainImplTest, ManagersShutDownsKeepOtherSubscribersTheHallsEndRemovesThem) {
  impl_.CreateManagers();
  Subscriber other;
  ASSERT_TRUE(EventGlobal::connectEvent("GSEVT_GHISTORY_WEB_UPDATE", &other, &Subscriber::On));
  impl_.m_pGameListMgr->Uninit();
  impl_.m_pOnlineIconResMgr->Uninit();
  impl_.m_pGameHistoryMgr->Uninit();
  // After three managers have shut down, the one connection left is the test's own, and firing the
  // event reaches it exactly once.
  EXPECT_EQ(1, EventGlobal::getConnectionCount("GSEVT_GHISTORY_WEB_UPDATE"));
  EXPECT_TRUE(EventGlobal::fireEvent("GSEVT_GHISTORY_WEB_UPDATE"));
  EXPECT_EQ(1, other.calls);

  // The bus holds a pointer to the local variable other. With the connection gone here, no later
  // event can call it once the test has returned.
  ASSERT_TRUE(impl_.UnInitMain());
  EXPECT_EQ(0, EventGlobal::getConnectionCount("GSEVT_GHISTORY_WEB_UPDATE"));
  impl_.ReleaseManagers();
}

TEST(KvMainImplLifetimeTest, AFacadeDestroyedWithoutShutDownLeavesNoPluginBehind) {
  kvtest::TempDataRoot root;
  {
    // The inner block ends the first facade before the second is built, since KvMain is a
    // singleton. ReleaseManagers is left out on purpose: the destructor alone has to clear the way
    // for the next facade.
    KvMain first;
    first.GetImpl()->CreateManagers();
  }
  KvMain second;
  second.GetImpl()->CreateManagers();
  EXPECT_TRUE(second.GetImpl()->m_pGameListMgr.isValid());
  EXPECT_TRUE(second.GetImpl()->m_pCfgMgr.isValid());
  second.GetImpl()->ReleaseManagers();
}

// The folder of this binary, which the hall takes as its root folder.
std::wstring BinFolder() {
  wchar_t exe[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring bin = exe;
  // For "C:\out\tests.exe" the last separator is at index 6, so 7 characters remain: "C:\out\".
  // Without a separator npos + 1 wraps to 0 and the result is empty.
  return bin.substr(0, bin.find_last_of(L"\\/") + 1);
}

// "launcher.exe" beside the hall is started by its path, without arguments;
// the answer is false whether it started or not.
TEST(KvMainImplLauncherTest, TheLauncherBesideTheHallIsStartedByItsPathAlone) {
  kvtest::TempDataRoot root;
  const std::wstring side_log = root.Sub(L"side.log");
  // Set before the launcher is started, because a child process inherits the environment as it is
  // at that moment.
  ASSERT_TRUE(SetEnvironmentVariableW(L"KV_SIDE_LOG", side_log.c_str()));
  const std::wstring launcher = BinFolder() + L"launcher.exe";
  // Clears a copy that an interrupted run may have left. The result is ignored, as normally there
  // is no such file.
  DeleteFileW(launcher.c_str());
  KvMain hall;
  // None there: nothing starts.
  EXPECT_FALSE(hall.GetImpl()->RunLauncher(true));
  EXPECT_EQ("", kvtest::ReadFileBytes(side_log));
  // The stand-in in its place records how it was started.
  ASSERT_TRUE(CopyFileW((BinFolder() + L"QnLauncher.exe").c_str(), launcher.c_str(), FALSE));
  EXPECT_FALSE(hall.GetImpl()->RunLauncher(true));
  // The launcher is a separate process, so its line appears some time after RunLauncher has
  // returned.
  kvtest::PumpUntil([&] { return !kvtest::ReadFileBytes(side_log).empty(); }, 10000);
  std::string line = kvtest::ReadFileBytes(side_log);
  const std::string head = "QnLauncher\t";
  ASSERT_EQ(0u, line.rfind(head, 0)) << line;
  line = line.substr(head.size());
  ASSERT_FALSE(line.empty());
  EXPECT_EQ('\n', line.back()) << "one start, one line";
  line.pop_back();
  // The recorded path may be quoted. The size check keeps a lone quote from counting as both the
  // opening and the closing one.
  if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
    line = line.substr(1, line.size() - 2);
  }
  // Windows paths ignore case. An extra argument would still be part of the line and make the
  // comparison fail.
  EXPECT_EQ(0, _stricmp(kvtest::Utf8(launcher).c_str(), line.c_str())) << line;
  // The stand-in ends right after its line; then its copy can go.
  for (int i = 0; i < 50 && !DeleteFileW(launcher.c_str()); ++i) Sleep(100);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(launcher.c_str()));
  // A null value removes the variable, so processes started by later tests do not inherit it.
  SetEnvironmentVariableW(L"KV_SIDE_LOG", nullptr);
}

}  // namespace
