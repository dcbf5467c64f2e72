// Plug-ins: install and uninstall order, and the classes they bring.
#include <windows.h>

#include <string>
#include <vector>

#include "DMApp.h"
#include "DMBase.h"
#include "gmock/gmock.h"

namespace {

using ::testing::ElementsAre;

// Checks how the application object runs a plug-in's hooks and what a plug-in's class does to the
// registry. RecordingPlugin appends each hook call to a vector owned by the test, so the exact
// order can be compared. If asked to, it also registers PluginControl on install and removes it on
// uninstall, and CanCreateKvEdit asks the registry which of the two holds.
class PluginControl : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"KvEdit", DM::DMREG_Window)
};

// Records every call with its plug-in's name.
class RecordingPlugin : public DM::IDMPlugin {
 public:
  // The vector is borrowed: it must outlive the plug-in and also the app, whose destruction can
  // still run hooks.
  RecordingPlugin(const wchar_t* name, std::vector<std::wstring>* calls, bool registers = false)
      : name_(name), calls_(calls), registers_(registers) {}
  LPCWSTR GetName() const override { return name_.c_str(); }
  void Install() override {
    calls_->push_back(name_ + L".Install");
    if (registers_) {
      // The helper dies with this block, yet the class must stay creatable after Install returns.
      DM::DMRegHelperT<PluginControl> helper;
      g_pDMApp->Register(helper, true);
    }
  }
  void Uninstall() override {
    calls_->push_back(name_ + L".Uninstall");
    if (registers_) g_pDMApp->UnRegister(L"KvEdit", DM::DMREG_Window);
  }
  void Initialise() override { calls_->push_back(name_ + L".Initialise"); }
  void Shutdown() override { calls_->push_back(name_ + L".Shutdown"); }

 private:
  std::wstring name_;
  std::vector<std::wstring>* calls_;
  bool registers_;
};

bool CanCreateKvEdit() {
  void* obj = nullptr;
  // Registered as KvEdit but asked for as kvedit, so this also relies on lookup ignoring case.
  if (g_pDMApp->CreateRegObj(&obj, L"kvedit", DM::DMREG_Window) != DM::DM_ECODE_OK) return false;
  static_cast<DM::DMBase*>(obj)->Release();
  return true;
}

TEST(DMPluginTest, InstallRunsSynchronouslyAndUninstallReverses) {
  DM::DMApp app;
  std::vector<std::wstring> calls;
  RecordingPlugin plugin(L"{4C546E33}", &calls, true);
  ASSERT_EQ(app.InstallPlugin(&plugin), DM::DM_ECODE_OK);
  EXPECT_THAT(calls, ElementsAre(L"{4C546E33}.Install", L"{4C546E33}.Initialise"));
  EXPECT_TRUE(CanCreateKvEdit());  // registered before InstallPlugin returned
  calls.clear();
  ASSERT_EQ(app.UninstallPlugin(&plugin), DM::DM_ECODE_OK);
  EXPECT_THAT(calls, ElementsAre(L"{4C546E33}.Shutdown", L"{4C546E33}.Uninstall"));
  EXPECT_FALSE(CanCreateKvEdit());
  EXPECT_EQ(app.UninstallPlugin(&plugin), DM::DM_ECODE_FAIL);  // not installed any more
}

TEST(DMPluginTest, DuplicatesAndNullAreRefused) {
  DM::DMApp app;
  std::vector<std::wstring> calls;
  RecordingPlugin a(L"same", &calls);
  // Differs from the first name only in case, which is enough to count as a duplicate.
  RecordingPlugin b(L"SAME", &calls);
  EXPECT_EQ(app.InstallPlugin(nullptr), DM::DM_ECODE_FAIL);
  EXPECT_EQ(app.UninstallPlugin(nullptr), DM::DM_ECODE_FAIL);
  ASSERT_EQ(app.InstallPlugin(&a), DM::DM_ECODE_OK);
  EXPECT_EQ(app.InstallPlugin(&a), DM::DM_ECODE_REG_EXISTS);
  EXPECT_EQ(app.InstallPlugin(&b), DM::DM_ECODE_REG_EXISTS);
  EXPECT_EQ(calls.size(), 2u);  // only the first install ran
  // The name matches the installed plug-in, but this object was never installed, so a name alone
  // does not uninstall.
  EXPECT_EQ(app.UninstallPlugin(&b), DM::DM_ECODE_FAIL);
  EXPECT_EQ(app.UninstallPlugin(&a), DM::DM_ECODE_OK);
}

TEST(DMPluginTest, LeftoversAreUninstalledNewestFirstWhenTheAppGoes) {
  std::vector<std::wstring> calls;
  RecordingPlugin first(L"first", &calls);
  RecordingPlugin second(L"second", &calls);
  {
    // The inner scope destroys the app before the check, while both plug-ins and the vector are
    // still alive.
    DM::DMApp app;
    app.InstallPlugin(&first);
    app.InstallPlugin(&second);
    calls.clear();
  }
  EXPECT_THAT(calls, ElementsAre(L"second.Shutdown", L"second.Uninstall", L"first.Shutdown",
                                 L"first.Uninstall"));
}

}  // namespace
