#pragma once
#include <windows.h>

#include "IDMPlugin.h"
#include "KvExport.h"

// The module as a plug-in of the DirectUI framework. Installing it makes
// every class of the module that is created by name known: the custom
// controls and the resource-pack class go to the framework's class registry,
// so that layouts can name them; the managers go to the module's own
// object-type registry (KvRegMgr, inside KvMainImpl, created here when it
// does not exist yet), each as the default of its type, so that
// KvMainImpl::CreateManagers can create them. Uninstalling removes them
// again, except the resource-pack class, which stays the framework's default
// resource class so that packs can still be loaded.
//
// Every registration asks for replacement, so a class that the host
// registered earlier under the same name and base is replaced. Results of
// the registries are not used: a class a registry refuses is simply absent.
//
// No data; KvMainImpl holds one by value. UI thread only (the framework calls
// Install from DMApp::InstallPlugin and Uninstall from
// DMApp::UninstallPlugin).
class KV_EXPORT GPlugin : public DM::IDMPlugin {
 public:
  GPlugin();
  GPlugin(const GPlugin& other);
  ~GPlugin() override;
  GPlugin& operator=(const GPlugin& other);

  // "{4C546E33-4044-4E2B-AA09-3E68C4237FDF}" on every call.
  LPCWSTR GetName() const override;
  void Install() override;
  void Uninstall() override;
  void Initialise() override;
  void Shutdown() override;
};
