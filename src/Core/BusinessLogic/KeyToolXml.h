#pragma once
#include <string>

#include "KvExport.h"

// The key tool's settings in keytool.xml beyond its package (the package
// element is read by the side-program package update, HoverdeckXml with
// kKeyToolPackage): "root" / "config" / "guide" with "ver", "delay"
// (seconds), "file" (archive name) and "pack" (archive URL), and "tray"
// with "delay" and "content", which the hall keeps and does not use.
//
// Read once, on first use, from "keytool.xml" in the configuration folder,
// or from the resource pack's layout "keytool" when that file is missing.
// Reading stops at the first of "root", "file", "config", "guide", "tray"
// that is missing; what was read before keeps its value, the rest its
// default (delays 1800, the rest 0 or empty).
//
// Process-wide. The first access is on the UI thread; afterwards the record
// is only read.
class KV_EXPORT KeyToolXml {
 public:
  static KeyToolXml* GetInstance();

  int GetGuideVer() { Load(); return m_nGuideVer; }
  int GetGuideDelay() { Load(); return m_nGuideDelay; }
  const std::wstring& GetGuideFile() { Load(); return m_strGuideFile; }
  const std::wstring& GetGuidePack() { Load(); return m_strGuidePack; }
  int GetTrayDelay() { Load(); return m_nTrayDelay; }
  const std::wstring& GetTrayContent() { Load(); return m_strTrayContent; }
  // The guide folder of the current guide version: the application-data
  // path of "keytool\guideres\<ver>\", made with its parents when missing.
  std::wstring GetGuideResPath();

  // Tests: forget what was read, so the next access reads the files again.
  void ReloadForTesting();

 private:
  KeyToolXml() = default;
  void Load();

  bool m_bLoaded = false;
  int m_nGuideVer = 0;
  int m_nGuideDelay = 1800;
  std::wstring m_strGuideFile;
  std::wstring m_strGuidePack;
  int m_nTrayDelay = 1800;
  std::wstring m_strTrayContent;
};
