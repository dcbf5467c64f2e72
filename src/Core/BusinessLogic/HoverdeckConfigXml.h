#pragma once
#include <string>

#include "KvExport.h"
#include "SidePackageSpec.h"

// The local record of an installed side-program package: "root" /
// "hoverdeck" with "version", "sdkver" and "directory" (the folder it was
// unpacked into, with a trailing backslash), in the application-data
// folder. Read once, on first use; a missing or broken file reads as
// nothing installed (0, 0, empty).
//
// The folder names the program that the hall starts, so it is taken only
// when it is the install folder of the recorded version (the SidePackageSpec's
// pattern under the application-data folder); any other folder, an edited
// record for instance, is logged and the record reads as nothing installed.
//
// Used by one thread at a time: the UI thread, then the download thread
// once a download has started.
class KV_EXPORT HoverdeckConfigXml {
 public:
  explicit HoverdeckConfigXml(const SidePackageSpec& spec = kHoverdeckPackage) : m_spec(spec) {}

  void Load();
  int GetVersion() { Load(); return m_nVersion; }
  int GetSdkVer() { Load(); return m_nSdkVer; }
  const std::wstring& GetDirectory() { Load(); return m_strDirectory; }
  void SetVersion(int version) { Load(); m_nVersion = version; }
  void SetSdkVer(int sdkver) { Load(); m_nSdkVer = sdkver; }
  void SetDirectory(const std::wstring& directory) { Load(); m_strDirectory = directory; }
  // Writes the record file anew. False, with a log line, when it could not
  // be written.
  bool Save();

  // The install folder of a version: application-data folder + the SidePackageSpec's
  // folder + version + "\\".
  static std::wstring InstallFolder(const SidePackageSpec& spec, int version);

 private:
  const SidePackageSpec& m_spec;
  bool m_bLoaded = false;
  int m_nVersion = 0;
  int m_nSdkVer = 0;
  std::wstring m_strDirectory;
};
