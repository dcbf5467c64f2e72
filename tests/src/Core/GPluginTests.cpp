/*
 * Checks which classes installing GPlugin registers, and which of them remain after it is
 * uninstalled. Controls and the resource pack class go to the framework's registry behind
 * g_pDMApp, managers to the KvRegMgr of the living KvMain, so the cases that install build the
 * hall first. One table states the name, base, type and registry expected of each class, and
 * helper functions compare created objects with it. g_pDMApp is shared state: the resource pack
 * class stays registered there, and stays the default of its type, after an uninstall.
 */
#include "GPlugin.h"

#include <memory>
#include <string>
#include <vector>

#include "DMApp.h"
#include "DMBase.h"
#include "DMXmlDocument.h"
#include "DUIWindow.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvRegMgr.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"

#include "AccountMgr.h"
#include "CefResourceMgr.h"
#include "CircleButton.h"
#include "CommonConfigMgr.h"
#include "DUIComboBoxEx.h"
#include "DUIPicListBox.h"
#include "DUIPngGif.h"
#include "DUISafeRichEdit.h"
#include "DUIStaticEx.h"
#include "ExitPopWndMgr.h"
#include "FoldLayout.h"
#include "FoldLayoutButton.h"
#include "GameHistoryMgr.h"
#include "GameListMgr.h"
#include "GameNavBar.h"
#include "GameNotifyMsgMgr.h"
#include "GamePluginMgr.h"
#include "HallNotifyMsgMgr.h"
#include "HallToolBar.h"
#include "HornLogic.h"
#include "HornMountDataMgr.h"
#include "HotKeyMgr.h"
#include "HoverdeckMgr.h"
#include "KFClockMgr.h"
#include "KeyToolMgr.h"
#include "KvCfgMgr.h"
#include "KvComboBoxEx.h"
#include "KvContain.h"
#include "KvDateReport.h"
#include "KvEdit.h"
#include "KvHotKeyCtrl.h"
#include "KvIERealWnd.h"
#include "KvListBoxEx.h"
#include "KvResMultFolder.h"
#include "KvTabCtrl.h"
#include "KvTabMgr.h"
#include "KvTabPage.h"
#include "MicroClientMgr.h"
#include "MountLogic.h"
#include "OnlineIconResMgr.h"
#include "QnWindowMgr.h"
#include "RBButton.h"
#include "RBExpandIE.h"
#include "RBSplitBar.h"
#include "RealNameDetector.h"
#include "ResPreloadMgr.h"
#include "RightBarMgr.h"
#include "SearchGameControl.h"
#include "SelectGameAndServer.h"
#include "SlotCenter.h"
#include "SpeedToolMgr.h"
#include "TabReportMgr.h"
#include "TaskCenterMgr.h"
#include "TaskCenterNum.h"
#include "TaskClockMgr.h"
#include "TopAdMgr.h"
#include "UserConfigMgr.h"
#include "UserInfoMgr.h"
#include "VipHeadBorder.h"
#include "VipRemindMgr.h"

namespace {

// Decides how a row is looked up: framework classes by name and type, module classes by type alone
// through the default of that type.
enum Registry { kFramework, kModule };

// One row of the plug-in's registration table.
struct Row {
  // More than a label for failure messages: cases single out rows 6, 7 and 63 by number, and the
  // layout case names its elements after it, so renumbering means changing those too.
  int number;
  const wchar_t* name;
  // For controls this is the registration name of a framework class; for managers it is a class
  // name that the created object must also answer to in IsClass.
  const wchar_t* base;
  // Many framework rows share type 4 and need their name to be told apart, while each module row
  // has a type of its own.
  int type;
  Registry registry;
  // Shared so that rows can be copied out of the initializer list that builds the table. The
  // helper is a new object for each table, so a refused registration shows that the registry
  // compares classes by content, not by helper address.
  std::shared_ptr<DM::IDMReg> helper;
};

// X cannot be deduced from the arguments, so each row spells out its class beside the strings
// expected of it; the strings are not taken from X, or the comparison would prove nothing.
template <class X>
Row MakeRow(int number, const wchar_t* name, const wchar_t* base, int type, Registry registry) {
  return Row{number, name, base, type, registry, std::make_shared<DM::DMRegHelperT<X>>()};
}

// The registration names of the framework classes that the controls stand
// on, as the framework registers them (never the constants the hall's code
// uses, so a control that answers a name without being that class shows).
const wchar_t kWindow[] = L"window";
const wchar_t kButton[] = L"button";
const wchar_t kStatic[] = L"static";
const wchar_t kEdit[] = L"edit";
const wchar_t kScrollBase[] = L"scrollbase";
const wchar_t kGif[] = L"gif";
const wchar_t kHLayout[] = L"hlayout";
const wchar_t kHotKeyCtrl[] = L"hotkey";
const wchar_t kIE[] = L"ie";
// Stands under DUIPicListBox only: KvListBoxEx, in spite of its name, is based on "scrollbase".
const wchar_t kListBoxEx[] = L"listboxex";

// Names are written in their registered letter case, because the checks compare them exactly. A
// new row also changes the expected total of 63, and a new control the expected 25 in the control
// case.
std::vector<Row> RegistrationTable() {
  return {
      MakeRow<KvEdit>(1, L"KvEdit", kEdit, 4, kFramework),
      MakeRow<DM::KvListBoxEx>(2, L"KvListBoxEx", kScrollBase, 4, kFramework),
      MakeRow<DM::KvComboBoxEx>(3, L"kvcomboxex", kWindow, 4, kFramework),
      MakeRow<KvTabPage>(4, L"KvTabPage", kWindow, 4, kFramework),
      MakeRow<KvTabCtrl>(5, L"KvTabCtrl", kWindow, 4, kFramework),
      MakeRow<KvContain>(6, L"KvContain", kWindow, 4, kFramework),
      MakeRow<KvIERealWnd>(7, L"kvierealwnd", kWindow, 4, kFramework),
      MakeRow<DM::DUIPngGif>(8, L"pnggif", kGif, 4, kFramework),
      MakeRow<CircleButton>(9, L"CircleButton", kButton, 4, kFramework),
      MakeRow<GameNavBar>(10, L"GameNavBar", kWindow, 4, kFramework),
      MakeRow<HallToolBar>(11, L"HallToolBar", kWindow, 4, kFramework),
      MakeRow<SearchGameControl>(12, L"SearchGameControl", kWindow, 4, kFramework),
      MakeRow<FoldLayout>(13, L"FoldLayout", kHLayout, 11, kFramework),
      MakeRow<FoldLayoutButton>(14, L"foldlayoutbutton", kButton, 4, kFramework),
      MakeRow<KvHotKeyCtrl>(15, L"KvHotKeyCtrl", kHotKeyCtrl, 4, kFramework),
      MakeRow<RBButton>(16, L"rbbutton", kButton, 4, kFramework),
      MakeRow<RBExpandIE>(17, L"rbexpandie", kIE, 4, kFramework),
      MakeRow<TaskCenterNum>(18, L"TaskCenterNum", kWindow, 4, kFramework),
      MakeRow<VipHeadBorder>(19, L"vipheadborder", kWindow, 4, kFramework),
      MakeRow<KvCfgMgr>(20, L"KvCfgMgr", L"DMBase", 100, kModule),
      MakeRow<KvDateReport>(21, L"KvDateReport", L"IDataReport", 103, kModule),
      MakeRow<KvTabMgr>(22, L"KvTabMgr", L"IKvTabMgr", 104, kModule),
      MakeRow<UserConfigMgr>(23, L"UserConfigMgr", L"DMBase", 107, kModule),
      MakeRow<CommonConfigMgr>(24, L"CommonConfigMgr", L"DMBase", 108, kModule),
      MakeRow<GameListMgr>(25, L"GameListMgr", L"DMBase", 109, kModule),
      MakeRow<GameHistoryMgr>(26, L"GameHistoryMgr", L"IGameHistoryMgr", 101, kModule),
      MakeRow<AccountBigMgr>(27, L"AccountBigMgr", L"DMBase", 111, kModule),
      MakeRow<AccountSubMgr>(28, L"AccountSubMgr", L"DMBase", 110, kModule),
      MakeRow<AccountManagedMgr>(29, L"AccountManagedMgr", L"DMBase", 113, kModule),
      MakeRow<AccountTrusteeMgr>(30, L"AccountTrusteeMgr", L"DMBase", 112, kModule),
      MakeRow<KFClockMgr>(31, L"KFClockMgr", L"DMBase", 102, kModule),
      MakeRow<TaskClockMgr>(32, L"TaskClockMgr", L"DMBase", 114, kModule),
      MakeRow<GamePluginMgr>(33, L"GamePluginMgr", L"DMBase", 115, kModule),
      MakeRow<MicroClientMgr>(34, L"MicroClientMgr", L"DMBase", 116, kModule),
      MakeRow<GameNotifyMsgMgr>(35, L"GameNotifyMsgMgr", L"DMBase", 117, kModule),
      MakeRow<OnlineIconResMgr>(36, L"OnlineIconResMgr", L"DMBase", 118, kModule),
      MakeRow<HallNotifyMsgMgr>(37, L"HallNotifyMsgMgr", L"DMBase", 119, kModule),
      MakeRow<QnWindowMgr>(38, L"QnWindowMgr", L"DMBase", 120, kModule),
      MakeRow<UserInfoMgr>(39, L"UserInfoMgr", L"DMBase", 121, kModule),
      MakeRow<HoverdeckMgr>(40, L"HoverdeckMgr", L"DMBase", 122, kModule),
      MakeRow<KeyToolMgr>(41, L"KeyToolMgr", L"DMBase", 124, kModule),
      MakeRow<VipRemindMgr>(42, L"VipRemindMgr", L"DMBase", 125, kModule),
      MakeRow<TopAdMgr>(43, L"TopAdMgr", L"DMBase", 126, kModule),
      MakeRow<TabReportMgr>(44, L"TabReportMgr", L"DMBase", 127, kModule),
      MakeRow<TaskCenterMgr>(45, L"TaskCenterMgr", L"DMBase", 128, kModule),
      MakeRow<RightBarMgr>(46, L"RightBarMgr", L"DMBase", 129, kModule),
      MakeRow<SpeedToolMgr>(47, L"SpeedToolMgr", L"DMBase", 130, kModule),
      MakeRow<SlotCenter>(48, L"SlotCenter", L"DMBase", 131, kModule),
      MakeRow<HotKeyMgr>(49, L"HotKeyMgr", L"DMBase", 123, kModule),
      MakeRow<RealNameDetector>(50, L"RealNameDetector", L"DMBase", 132, kModule),
      MakeRow<HornMountDataMgr>(51, L"HornMountDataMgr", L"DMBase", 133, kModule),
      MakeRow<HornLogic>(52, L"HornLogic", L"DMBase", 134, kModule),
      MakeRow<MountLogic>(53, L"MountLogic", L"DMBase", 135, kModule),
      MakeRow<ResPreloadMgr>(54, L"ResPreloadMgr", L"DMBase", 136, kModule),
      MakeRow<CefResourceMgr>(55, L"CefResourceMgr", L"DMBase", 137, kModule),
      MakeRow<ExitPopWndMgr>(56, L"ExitPopWndMgr", L"DMBase", 138, kModule),
      MakeRow<DUIPicListBox>(57, L"PicListBox", kListBoxEx, 4, kFramework),
      MakeRow<DUIComboBoxEx>(58, L"ComboBoxEx", kWindow, 4, kFramework),
      MakeRow<DUISafeRichEdit>(59, L"SafeRichEdit", kEdit, 4, kFramework),
      MakeRow<DUIStaticEx>(60, L"StaticEx", kStatic, 4, kFramework),
      MakeRow<SelectGameAndServer>(61, L"SelectGameAndServer", kWindow, 4, kFramework),
      MakeRow<RBSplitBar>(62, L"rbsplitbar", kButton, 4, kFramework),
      MakeRow<KvResMultFolder>(63, L"KvResMultFolder", L"IDMRes", 7, kFramework),
  };
}

// Every registered class has DM::DMBase first, so the untyped object is one.
DM::DMBase* AsBase(void* obj) { return static_cast<DM::DMBase*>(obj); }

// The object a registry creates for a row answers the row's class
// information, and the registry holds a class equal to the row's helper
// (same name and base name), since registering it without replace is refused.
void ExpectRegistered(const Row& row, KvRegMgr* module) {
  SCOPED_TRACE(testing::Message() << "row " << row.number);
  void* obj = nullptr;
  if (row.registry == kFramework) {
    ASSERT_EQ(0, g_pDMApp->CreateRegObj(&obj, row.name, row.type));
    // Passing false for replace makes this a question rather than a change: 400 is the refusal
    // given when the same class is already there.
    EXPECT_EQ(400, g_pDMApp->Register(*row.helper, false));
  } else {
    // A null name asks for the default of the type. As no two module rows share a type, the
    // default has to be the row's own class.
    ASSERT_EQ(0, module->CreateRegObj(&obj, nullptr, row.type));
    EXPECT_EQ(400, module->Register(*row.helper, false, false));
    std::wstring def;
    ASSERT_EQ(0, module->GetDefRegObj(def, row.type));
    EXPECT_EQ(row.name, def);
  }
  ASSERT_NE(nullptr, obj);
  DM::DMBase* base = AsBase(obj);
  EXPECT_STREQ(row.name, base->V_GetClassName());
  EXPECT_EQ(row.type, base->V_GetClassType());
  EXPECT_TRUE(base->IsClass(row.name));
  // Control rows have their base checked in the control case instead, where the framework's class
  // of that name is created as well.
  if (row.registry == kModule) {
    EXPECT_TRUE(base->IsClass(row.base));
  }
  base->Release();
}

// Withdrawing a module class does not clear the default of its type: the registry still gives the
// name, but creating from it fails with 402. For framework rows any code other than 0 will do. In
// both cases the out pointer must still be null.
void ExpectUnregistered(const Row& row, KvRegMgr* module) {
  SCOPED_TRACE(testing::Message() << "row " << row.number);
  void* obj = nullptr;
  if (row.registry == kFramework) {
    EXPECT_NE(0, g_pDMApp->CreateRegObj(&obj, row.name, row.type));
  } else {
    EXPECT_EQ(402, module->CreateRegObj(&obj, nullptr, row.type));
    std::wstring def;
    ASSERT_EQ(0, module->GetDefRegObj(def, row.type));
    EXPECT_EQ(row.name, def);
  }
  EXPECT_EQ(nullptr, obj);
}

// Reads the helpers alone, so it needs neither a hall nor an installed plug-in.
TEST(GPluginTest, EveryRowDeclaresItsClassInformation) {
  std::vector<Row> table = RegistrationTable();
  ASSERT_EQ(63u, table.size());
  for (const Row& row : table) {
    SCOPED_TRACE(testing::Message() << "row " << row.number);
    EXPECT_STREQ(row.name, row.helper->GetClassName());
    ASSERT_NE(nullptr, row.helper->GetBaseClassName());
    EXPECT_STREQ(row.base, row.helper->GetBaseClassName());
    EXPECT_EQ(row.type, row.helper->GetClassType());
  }
}

// Selects the 24 framework rows of type 4 and FoldLayout with type 11; row 63, the resource pack
// of type 7, falls out.
bool IsControlRow(const Row& row) {
  return row.registry == kFramework &&
         (row.type == DM::DMREG_Window || row.type == DM::DMREG_Layout);
}

// The base name a control row registers is a class of the framework's own
// registry, and the control really is one: the object answers IsClass for
// its base (which a class that only declares the name does not), and the
// framework's control class, from which layouts build their trees.
TEST(GPluginTest, EveryControlIsTheFrameworkClassItNamesAsItsBase) {
  // Counted so that the loop cannot pass by skipping rows: 26 framework rows less the resource
  // pack give 25.
  int controls = 0;
  for (const Row& row : RegistrationTable()) {
    if (!IsControlRow(row)) continue;
    SCOPED_TRACE(testing::Message() << "row " << row.number);
    ++controls;
    void* framework = nullptr;
    // The base is asked for as a window whatever the row's own type: FoldLayout registers under
    // 11, yet its base "hlayout" is found here.
    ASSERT_EQ(0, g_pDMApp->CreateRegObj(&framework, row.base, DM::DMREG_Window));
    ASSERT_NE(nullptr, framework);
    // Letter case is ignored because only the identity of the class matters here, not the spelling
    // the framework gives its name.
    EXPECT_EQ(0, _wcsicmp(row.base, AsBase(framework)->V_GetClassName()));
    AsBase(framework)->Release();

    // Created straight from the helper, so this works without installing the plug-in and tests the
    // class itself rather than its registration.
    DM::DMBase* control = AsBase(row.helper->CreateObject());
    ASSERT_NE(nullptr, control);
    EXPECT_TRUE(control->IsClass(row.base));
    EXPECT_TRUE(control->IsClass(DM::DUIWindow::GetClassName()));
    control->Release();
  }
  EXPECT_EQ(25, controls);
}

// A layout that names each control of the module, in any letter case, keeps
// every one of them in the control tree it builds.
TEST(GPluginTest, ALayoutNamingTheModulesControlsKeepsThemAll) {
  // The hall comes first because installing fills its registry with the managers; being declared
  // before the plug-in, it is also destroyed after it.
  KvMain hall;
  GPlugin plugin;
  ASSERT_EQ(0, g_pDMApp->InstallPlugin(&plugin));
  std::wstring xml = L"<root>";
  const std::vector<Row> table = RegistrationTable();
  std::vector<const Row*> controls;
  for (const Row& row : table) {
    if (!IsControlRow(row) || row.number == 6 || row.number == 7)
      continue;  // page proxy and web host
    // Keeps pointers into the table, which is therefore const and must outlive this list: growing
    // it would move the rows.
    controls.push_back(&row);
    // Row 16, for example, adds <rbbutton name="c16"/>; the number in the name leads back from a
    // child to its row.
    xml += L"<" + std::wstring(row.name) + L" name=\"c" + std::to_wstring(row.number) + L"\"/>";
  }
  // A second element for row 16, in capitals, shows that a tag finds its class in any letter case,
  // while the object still reports the registered "rbbutton".
  xml += L"<RBBUTTON name=\"upper\"/></root>";
  DM::DMXmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(xml.c_str()));
  DM::DMXmlNode node = doc.Root();
  DM::DMSmartPtrT<DM::DUIWindow> root;
  root.Attach(new DM::DUIWindow());
  ASSERT_EQ(DM::DM_ECODE_OK, root->InitDMData(node));
  // With rows 6 and 7 left out, 23 controls and the extra button make 24 children. A tag that
  // created nothing would lower the count.
  EXPECT_EQ(static_cast<int>(controls.size()) + 1, root->DM_GetChildCount());
  for (const Row* row : controls) {
    SCOPED_TRACE(testing::Message() << "row " << row->number);
    DM::DUIWindow* child = root->FindChildByName((L"c" + std::to_wstring(row->number)).c_str());
    ASSERT_NE(nullptr, child);
    EXPECT_STREQ(row->name, child->V_GetClassName());
  }
  ASSERT_NE(nullptr, root->FindChildByName(L"upper"));
  EXPECT_STREQ(L"rbbutton", root->FindChildByName(L"upper")->V_GetClassName());
  // The tree is let go while the plug-in is still installed, so no control outlives the
  // registration of its class.
  root.Release();
  g_pDMApp->UninstallPlugin(&plugin);
}

TEST(GPluginTest, InstallFillsBothRegistriesAndUninstallEmptiesThem) {
  kvtest::TempDataRoot root;
  KvMain hall;
  GPlugin plugin;
  ASSERT_EQ(0, g_pDMApp->InstallPlugin(&plugin));
  // Fetched from the hall, which stays alive to the end of the case, so the pointer can still be
  // used to look at the registry after the uninstall.
  KvRegMgr* module = hall.GetImpl()->GetRegMgr();
  std::vector<Row> table = RegistrationTable();
  for (const Row& row : table) ExpectRegistered(row, module);
  std::wstring defRes;
  ASSERT_EQ(0, g_pDMApp->GetDefRegObj(defRes, DM::DMREG_Res));
  EXPECT_EQ(L"KvResMultFolder", defRes);

  ASSERT_EQ(0, g_pDMApp->UninstallPlugin(&plugin));
  for (const Row& row : table) {
    if (row.number == 63) {  // the resource pack stays registered
      // As a framework row it is looked up through g_pDMApp, so this check does not depend on the
      // emptied module registry.
      ExpectRegistered(row, module);
    } else {
      ExpectUnregistered(row, module);
    }
  }
  ASSERT_EQ(0, g_pDMApp->GetDefRegObj(defRes, DM::DMREG_Res));
  EXPECT_EQ(L"KvResMultFolder", defRes);
}

TEST(GPluginTest, LayoutNamesFindTheModulesControlsUnderTheirTypes) {
  KvMain hall;
  GPlugin plugin;
  ASSERT_EQ(0, g_pDMApp->InstallPlugin(&plugin));
  struct Case {
    const wchar_t* name;
    int type;
    bool found;
  };
  // Names match in any letter case, but only under their own type: FoldLayout is found as 11 and
  // not as 4. KvCfgMgr is a manager in the module's registry, so the framework does not find it.
  const Case cases[] = {{L"pnggif", 4, true},      {L"PNGGIF", 4, true},
                        {L"RBButton", 4, true},    {L"FoldLayout", 11, true},
                        {L"foldlayout", 11, true}, {L"FoldLayout", 4, false},
                        {L"KvCfgMgr", 4, false}};
  for (const Case& c : cases) {
    void* obj = nullptr;
    int code = g_pDMApp->CreateRegObj(&obj, c.name, c.type);
    // Compares the outcome with the expected one in both directions, so a name that is found but
    // should not be fails too.
    EXPECT_EQ(c.found, code == 0) << c.type << " " << testing::PrintToString(std::wstring(c.name));
    if (obj) AsBase(obj)->Release();
  }
  g_pDMApp->UninstallPlugin(&plugin);
}

TEST(GPluginTest, InstalledManagersAreTheDefaultsOfTheirTypes) {
  KvMain hall;
  GPlugin plugin;
  ASSERT_EQ(0, g_pDMApp->InstallPlugin(&plugin));
  KvRegMgr* module = hall.GetImpl()->GetRegMgr();
  // No name, the exact name and a lower-case name must all lead to the same class. The cast gives
  // the null the same type as the literals, without which the list's element type could not be
  // deduced.
  for (const wchar_t* name :
       {static_cast<const wchar_t*>(nullptr), L"GameListMgr", L"gamelistmgr"}) {
    void* obj = nullptr;
    ASSERT_EQ(0, module->CreateRegObj(&obj, name, 109));
    EXPECT_STREQ(L"GameListMgr", AsBase(obj)->V_GetClassName());
    AsBase(obj)->Release();
  }
  // Nothing of the module is registered for the host's type.
  void* obj = nullptr;
  // The code is 1 and not 402: type 99 has no default at all, whereas 402 is the answer for a
  // default whose class has been withdrawn.
  EXPECT_EQ(1, module->CreateRegObj(&obj, nullptr, 99));
  g_pDMApp->UninstallPlugin(&plugin);
}

TEST(GPluginTest, AResourcePackStillLoadsWithTheDefaultClassAfterUninstall) {
  kvtest::TempDataRoot root;
  std::wstring pack = root.Sub(L"pack\\");
  ASSERT_TRUE(kvtest::WriteFileBytes(pack + L"layout\\dmindex.xml",
                                     "<dmindex><layout><file name=\"urls\" "
                                     "path=\"layout\\urls.xml\"/></layout></dmindex>"));
  ASSERT_TRUE(kvtest::WriteFileBytes(pack + L"layout\\urls.xml", "<root/>"));
  ASSERT_TRUE(kvtest::WriteFileBytes(pack + L"themes\\dmindex.xml", "<themes/>"));
  {
    // Hall and plug-in are both gone when this scope ends, so the load below has to work from the
    // framework's registration alone.
    KvMain hall;
    GPlugin plugin;
    ASSERT_EQ(0, g_pDMApp->InstallPlugin(&plugin));
    ASSERT_EQ(0, g_pDMApp->UninstallPlugin(&plugin));
  }
  // The folder and the pack's name travel as pointers inside the message parameters, so pack must
  // stay alive and unchanged during the call.
  ASSERT_EQ(0, g_pDMApp->LoadResPack(reinterpret_cast<WPARAM>(pack.c_str()),
                                     reinterpret_cast<LPARAM>(L"KvRes"), nullptr));
  ASSERT_NE(nullptr, g_pDMApp->GetResObj());
  EXPECT_STREQ(L"KvResMultFolder", g_pDMApp->GetResObj()->V_GetClassName());
  // HasItem answers with a code: 0 means that the item was found.
  EXPECT_EQ(0, g_pDMApp->GetResObj()->HasItem(L"layout", L"urls"));
}

TEST(GPluginTest, NameIsStableAndTheOtherCallsChangeNothing) {
  GPlugin plugin;
  std::wstring first = plugin.GetName();
  EXPECT_EQ(L"{4C546E33-4044-4E2B-AA09-3E68C4237FDF}", first);
  // Called without an install, to show that neither call registers anything or alters the name.
  plugin.Initialise();
  plugin.Shutdown();
  EXPECT_EQ(first, plugin.GetName());
  std::wstring def;
  EXPECT_EQ(0, g_pDMApp->GetDefRegObj(def, DM::DMREG_Res));
  // Holds only while the plug-in has not been installed in this application object: installing
  // makes KvResMultFolder the default, and uninstalling does not bring DMResFolder back.
  EXPECT_EQ(L"DMResFolder", def);
}

}  // namespace
