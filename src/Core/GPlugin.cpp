#include "GPlugin.h"

#include "DMApp.h"
#include "DMLogDispatch.h"
#include "IDMReg.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvRegMgr.h"

// Controls and the resource-pack class (framework registry).
#include "CircleButton.h"
#include "DUIComboBoxEx.h"
#include "DUIPicListBox.h"
#include "DUIPngGif.h"
#include "DUISafeRichEdit.h"
#include "DUIStaticEx.h"
#include "FoldLayout.h"
#include "FoldLayoutButton.h"
#include "GameNavBar.h"
#include "HallToolBar.h"
#include "KvComboBoxEx.h"
#include "KvContain.h"
#include "KvEdit.h"
#include "KvHotKeyCtrl.h"
#include "KvIERealWnd.h"
#include "KvListBoxEx.h"
#include "KvResMultFolder.h"
#include "KvTabCtrl.h"
#include "KvTabPage.h"
#include "RBButton.h"
#include "RBExpandIE.h"
#include "SearchGameControl.h"
#include "SelectGameAndServer.h"
#include "TaskCenterNum.h"
#include "VipHeadBorder.h"

// Managers (module registry).
#include "AccountBigMgr.h"
#include "AccountManagedMgr.h"
#include "AccountSubMgr.h"
#include "AccountTrusteeMgr.h"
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
#include "KvTabMgr.h"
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

const wchar_t kPluginName[] = L"{4C546E33-4044-4E2B-AA09-3E68C4237FDF}";

// The registries keep their own copies of a helper, so a local one will do.
template <class X>
void RegisterWithFramework(DM::DMApp* app) {
  DM::DMRegHelperT<X> helper;
  app->Register(helper, true);
}

template <class X>
void UnRegisterFromFramework(DM::DMApp* app) {
  app->UnRegister(X::GetClassName(), X::GetClassType());
}

template <class X>
void RegisterWithModule(KvRegMgr* reg) {
  if (reg == nullptr) return;
  DM::DMRegHelperT<X> helper;
  reg->Register(helper, true, true);
}

template <class X>
void UnRegisterFromModule(KvRegMgr* reg) {
  if (reg != nullptr) reg->UnRegister(X::GetClassName(), X::GetClassType());
}

// The registry of the facade's implementation object. Without a facade the
// managers have nowhere to go; the controls are still registered.
KvRegMgr* ModuleRegistry() {
  KvMain* facade = KvMain::getSingletonPtr();
  KvMainImpl* impl = facade ? facade->GetImpl() : nullptr;
  if (impl == nullptr) {
    DMLOG(4, L"[plugin] no KvMain: the managers are not registered");
    return nullptr;
  }
  return impl->GetRegMgr();
}

// The controls registered before the managers, in registration order.
void RegisterFirstControls(DM::DMApp* app) {
  RegisterWithFramework<KvEdit>(app);
  RegisterWithFramework<DM::KvListBoxEx>(app);
  RegisterWithFramework<DM::KvComboBoxEx>(app);
  RegisterWithFramework<KvTabPage>(app);
  RegisterWithFramework<KvTabCtrl>(app);
  RegisterWithFramework<KvContain>(app);
  RegisterWithFramework<KvIERealWnd>(app);
  RegisterWithFramework<DM::DUIPngGif>(app);
  RegisterWithFramework<CircleButton>(app);
  RegisterWithFramework<GameNavBar>(app);
  RegisterWithFramework<HallToolBar>(app);
  RegisterWithFramework<SearchGameControl>(app);
  RegisterWithFramework<FoldLayout>(app);
  RegisterWithFramework<FoldLayoutButton>(app);
  RegisterWithFramework<KvHotKeyCtrl>(app);
  RegisterWithFramework<RBButton>(app);
  RegisterWithFramework<RBExpandIE>(app);
  RegisterWithFramework<TaskCenterNum>(app);
  RegisterWithFramework<VipHeadBorder>(app);
}

void UnRegisterFirstControls(DM::DMApp* app) {
  UnRegisterFromFramework<KvEdit>(app);
  UnRegisterFromFramework<DM::KvListBoxEx>(app);
  UnRegisterFromFramework<DM::KvComboBoxEx>(app);
  UnRegisterFromFramework<KvTabPage>(app);
  UnRegisterFromFramework<KvTabCtrl>(app);
  UnRegisterFromFramework<KvContain>(app);
  UnRegisterFromFramework<KvIERealWnd>(app);
  UnRegisterFromFramework<DM::DUIPngGif>(app);
  UnRegisterFromFramework<CircleButton>(app);
  UnRegisterFromFramework<GameNavBar>(app);
  UnRegisterFromFramework<HallToolBar>(app);
  UnRegisterFromFramework<SearchGameControl>(app);
  UnRegisterFromFramework<FoldLayout>(app);
  UnRegisterFromFramework<FoldLayoutButton>(app);
  UnRegisterFromFramework<KvHotKeyCtrl>(app);
  UnRegisterFromFramework<RBButton>(app);
  UnRegisterFromFramework<RBExpandIE>(app);
  UnRegisterFromFramework<TaskCenterNum>(app);
  UnRegisterFromFramework<VipHeadBorder>(app);
}

void RegisterManagers(KvRegMgr* reg) {
  RegisterWithModule<KvCfgMgr>(reg);
  RegisterWithModule<KvDateReport>(reg);
  RegisterWithModule<KvTabMgr>(reg);
  RegisterWithModule<UserConfigMgr>(reg);
  RegisterWithModule<CommonConfigMgr>(reg);
  RegisterWithModule<GameListMgr>(reg);
  RegisterWithModule<GameHistoryMgr>(reg);
  RegisterWithModule<AccountBigMgr>(reg);
  RegisterWithModule<AccountSubMgr>(reg);
  RegisterWithModule<AccountManagedMgr>(reg);
  RegisterWithModule<AccountTrusteeMgr>(reg);
  RegisterWithModule<KFClockMgr>(reg);
  RegisterWithModule<TaskClockMgr>(reg);
  RegisterWithModule<GamePluginMgr>(reg);
  RegisterWithModule<MicroClientMgr>(reg);
  RegisterWithModule<GameNotifyMsgMgr>(reg);
  RegisterWithModule<OnlineIconResMgr>(reg);
  RegisterWithModule<HallNotifyMsgMgr>(reg);
  RegisterWithModule<QnWindowMgr>(reg);
  RegisterWithModule<UserInfoMgr>(reg);
  RegisterWithModule<HoverdeckMgr>(reg);
  RegisterWithModule<KeyToolMgr>(reg);
  RegisterWithModule<VipRemindMgr>(reg);
  RegisterWithModule<TopAdMgr>(reg);
  RegisterWithModule<TabReportMgr>(reg);
  RegisterWithModule<TaskCenterMgr>(reg);
  RegisterWithModule<RightBarMgr>(reg);
  RegisterWithModule<SpeedToolMgr>(reg);
  RegisterWithModule<SlotCenter>(reg);
  RegisterWithModule<HotKeyMgr>(reg);
  RegisterWithModule<RealNameDetector>(reg);
  RegisterWithModule<HornMountDataMgr>(reg);
  RegisterWithModule<HornLogic>(reg);
  RegisterWithModule<MountLogic>(reg);
  RegisterWithModule<ResPreloadMgr>(reg);
  RegisterWithModule<CefResourceMgr>(reg);
  RegisterWithModule<ExitPopWndMgr>(reg);
}

void UnRegisterManagers(KvRegMgr* reg) {
  UnRegisterFromModule<KvCfgMgr>(reg);
  UnRegisterFromModule<KvDateReport>(reg);
  UnRegisterFromModule<KvTabMgr>(reg);
  UnRegisterFromModule<UserConfigMgr>(reg);
  UnRegisterFromModule<CommonConfigMgr>(reg);
  UnRegisterFromModule<GameListMgr>(reg);
  UnRegisterFromModule<GameHistoryMgr>(reg);
  UnRegisterFromModule<AccountBigMgr>(reg);
  UnRegisterFromModule<AccountSubMgr>(reg);
  UnRegisterFromModule<AccountManagedMgr>(reg);
  UnRegisterFromModule<AccountTrusteeMgr>(reg);
  UnRegisterFromModule<KFClockMgr>(reg);
  UnRegisterFromModule<TaskClockMgr>(reg);
  UnRegisterFromModule<GamePluginMgr>(reg);
  UnRegisterFromModule<MicroClientMgr>(reg);
  UnRegisterFromModule<GameNotifyMsgMgr>(reg);
  UnRegisterFromModule<OnlineIconResMgr>(reg);
  UnRegisterFromModule<HallNotifyMsgMgr>(reg);
  UnRegisterFromModule<QnWindowMgr>(reg);
  UnRegisterFromModule<UserInfoMgr>(reg);
  UnRegisterFromModule<HoverdeckMgr>(reg);
  UnRegisterFromModule<KeyToolMgr>(reg);
  UnRegisterFromModule<VipRemindMgr>(reg);
  UnRegisterFromModule<TopAdMgr>(reg);
  UnRegisterFromModule<TabReportMgr>(reg);
  UnRegisterFromModule<TaskCenterMgr>(reg);
  UnRegisterFromModule<RightBarMgr>(reg);
  UnRegisterFromModule<SpeedToolMgr>(reg);
  UnRegisterFromModule<SlotCenter>(reg);
  UnRegisterFromModule<HotKeyMgr>(reg);
  UnRegisterFromModule<RealNameDetector>(reg);
  UnRegisterFromModule<HornMountDataMgr>(reg);
  UnRegisterFromModule<HornLogic>(reg);
  UnRegisterFromModule<MountLogic>(reg);
  UnRegisterFromModule<ResPreloadMgr>(reg);
  UnRegisterFromModule<CefResourceMgr>(reg);
  UnRegisterFromModule<ExitPopWndMgr>(reg);
}

// The controls registered after the managers, the resource-pack class last.
void RegisterLastControls(DM::DMApp* app) {
  RegisterWithFramework<DUIPicListBox>(app);
  RegisterWithFramework<DUIComboBoxEx>(app);
  RegisterWithFramework<DUISafeRichEdit>(app);
  RegisterWithFramework<DUIStaticEx>(app);
  RegisterWithFramework<SelectGameAndServer>(app);
  RegisterWithFramework<KvResMultFolder>(app);
}

// The resource-pack class is left registered on purpose (see the class
// comment).
void UnRegisterLastControls(DM::DMApp* app) {
  UnRegisterFromFramework<DUIPicListBox>(app);
  UnRegisterFromFramework<DUIComboBoxEx>(app);
  UnRegisterFromFramework<DUISafeRichEdit>(app);
  UnRegisterFromFramework<DUIStaticEx>(app);
  UnRegisterFromFramework<SelectGameAndServer>(app);
}

}  // namespace

GPlugin::GPlugin() = default;
GPlugin::GPlugin(const GPlugin&) = default;
GPlugin::~GPlugin() = default;
GPlugin& GPlugin::operator=(const GPlugin&) = default;

LPCWSTR GPlugin::GetName() const { return kPluginName; }

void GPlugin::Install() {
  DM::DMApp* app = g_pDMApp;
  RegisterFirstControls(app);
  RegisterManagers(ModuleRegistry());
  RegisterLastControls(app);
  // A pack loaded without a class name (the start-up's "KvRes") is read by
  // the hall's own class from now on.
  app->SetDefRegObj(KvResMultFolder::GetClassName(), KvResMultFolder::GetClassType());
}

void GPlugin::Uninstall() {
  DM::DMApp* app = g_pDMApp;
  UnRegisterFirstControls(app);
  UnRegisterManagers(ModuleRegistry());
  UnRegisterLastControls(app);
}

void GPlugin::Initialise() {}

void GPlugin::Shutdown() {}
