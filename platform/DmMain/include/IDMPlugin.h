#pragma once
#include <windows.h>

namespace DM {

// A module that adds classes to the framework. DMApp::InstallPlugin calls
// Install and then Initialise, synchronously; DMApp::UninstallPlugin calls
// Shutdown and then Uninstall. Plug-ins still installed when the DMApp goes
// away are uninstalled in reverse order of installation. All on the UI
// thread.
class IDMPlugin {
 public:
  virtual ~IDMPlugin() {}
  // A stable id of the plug-in (the same text on every call).
  virtual LPCWSTR GetName() const = 0;
  virtual void Install() = 0;
  virtual void Uninstall() = 0;
  virtual void Initialise() = 0;
  virtual void Shutdown() = 0;
};

}  // namespace DM
