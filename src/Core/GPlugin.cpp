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
#include "RBSplitBar.h"
#include "SearchGameControl.h"
#include "SelectGameAndServer.h"
#include "TaskCenterNum.h"
#include "VipHeadBorder.h"

// Managers (module registry).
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

// Each set of classes is listed once: registration and unregistration walk
// the same list in the same order, so the two can't drift apart.
template <class... X>
struct FrameworkClasses {
  static void Register(DM::DMApp* app) { (RegisterWithFramework<X>(app), ...); }
  static void UnRegister(DM::DMApp* app) { (UnRegisterFromFramework<X>(app), ...); }
};

template <class... X>
struct ModuleClasses {
  static void Register(KvRegMgr* reg) { (RegisterWithModule<X>(reg), ...); }
  static void UnRegister(KvRegMgr* reg) { (UnRegisterFromModule<X>(reg), ...); }
};

// The controls registered before the managers, in registration order.
using FirstControls = FrameworkClasses<
    KvEdit, DM::KvListBoxEx, DM::KvComboBoxEx, KvTabPage, KvTabCtrl, KvContain, KvIERealWnd,
    DM::DUIPngGif, CircleButton, GameNavBar, HallToolBar, SearchGameControl, FoldLayout,
    FoldLayoutButton, KvHotKeyCtrl, RBButton, RBExpandIE, TaskCenterNum, VipHeadBorder>;

using Managers = ModuleClasses<
    KvCfgMgr, KvDateReport, KvTabMgr, UserConfigMgr, CommonConfigMgr, GameListMgr, GameHistoryMgr,
    AccountBigMgr, AccountSubMgr, AccountManagedMgr, AccountTrusteeMgr, KFClockMgr, TaskClockMgr,
    GamePluginMgr, MicroClientMgr, GameNotifyMsgMgr, OnlineIconResMgr, HallNotifyMsgMgr,
    QnWindowMgr, UserInfoMgr, HoverdeckMgr, KeyToolMgr, VipRemindMgr, TopAdMgr, TabReportMgr,
    TaskCenterMgr, RightBarMgr, SpeedToolMgr, SlotCenter, HotKeyMgr, RealNameDetector,
    HornMountDataMgr, HornLogic, MountLogic, ResPreloadMgr, CefResourceMgr, ExitPopWndMgr>;

// The controls registered after the managers; the resource-pack class comes
// after them and is left registered on purpose (see the class comment).
using LastControls = FrameworkClasses<
    DUIPicListBox, DUIComboBoxEx, DUISafeRichEdit, DUIStaticEx, SelectGameAndServer, RBSplitBar>;

void RegisterFirstControls(DM::DMApp* app) { FirstControls::Register(app); }
void UnRegisterFirstControls(DM::DMApp* app) { FirstControls::UnRegister(app); }

void RegisterManagers(KvRegMgr* reg) { Managers::Register(reg); }
void UnRegisterManagers(KvRegMgr* reg) { Managers::UnRegister(reg); }

void RegisterLastControls(DM::DMApp* app) {
  LastControls::Register(app);
  RegisterWithFramework<KvResMultFolder>(app);
}
void UnRegisterLastControls(DM::DMApp* app) { LastControls::UnRegister(app); }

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
