#pragma once
#include <string>

#include "KvExport.h"
#include "SidePackageSpec.h"

// The remote description of a side-program package: "root" / "file" / the
// package elements (attributes "sdkver", "ver", "file", "url", "md5"); the
// first element whose "sdkver" is the program's interface version counts.
// Read once, on first use, from the configuration folder's file, or from
// the resource pack's layout of the same name when that file is missing.
//
// UI thread for the first access; read-only afterwards (the completion
// reads it on the download thread once the download has started).
class KV_EXPORT HoverdeckXml {
 public:
  explicit HoverdeckXml(const SidePackageSpec& spec = kHoverdeckPackage) : m_spec(spec) {}

  void Load();
  bool IsValid() { Load(); return m_bValid; }
  int GetVer() { Load(); return m_nVer; }
  int GetSdkVer() { Load(); return m_nSdkVer; }
  const std::wstring& GetFile() { Load(); return m_strFile; }
  const std::wstring& GetUrl() { Load(); return m_strUrl; }
  const std::wstring& GetMd5() { Load(); return m_strMd5; }

 private:
  const SidePackageSpec& m_spec;
  bool m_bLoaded = false;
  bool m_bValid = false;
  int m_nVer = 0;
  int m_nSdkVer = 0;
  std::wstring m_strFile;
  std::wstring m_strUrl;
  std::wstring m_strMd5;
};
