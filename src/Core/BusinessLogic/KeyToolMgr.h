#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "SidePackageUpdater.h"
#include <string>

// The key-macro tool and its IPC link (type 124).
//
// Built so far: the update of the key tool's package (NeedUpdate,
// DownLoadKeyTool, see SidePackageUpdater). The rest is not built yet:
// constructible by the object-type registry and registered, with the
// shut-down's Uninit, which stops a pending package download.
//
// UI thread only.
class KV_EXPORT KeyToolMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"KeyToolMgr", 124)
 public:
  KeyToolMgr();
  ~KeyToolMgr() override;
  KeyToolMgr(const KeyToolMgr&) = delete;
  KeyToolMgr& operator=(const KeyToolMgr&) = delete;

  void Uninit();
  // The package update rule, and the download of the package (one at a
  // time); the completion event is "GSEVT_KEYTOOL_DOWNLOAD_FINISH".
  bool NeedUpdate() { return m_package.NeedUpdate(); }
  bool DownLoadKeyTool() { return m_package.Download(); }
  SidePackageUpdater& GetPackageForTesting() { return m_package; }
  // The hall was minimised: the key-macro tool hides with it. Not built yet:
  // there is no tool window.
  void HideKeyTool(const wchar_t* text);
  // A tab closed while the tool runs tasks. Not built yet: no tool runs.
  void NotifyTabClosed(const std::wstring& tag);
  // The hall asks before it exits: bExit (preset true) stays true when no
  // macro task runs; the tool is closed then. Not built yet: no tool runs,
  // so the answer is yes unless a test sets it.
  void QueryExit(bool& bExit);
  // Tests: the answer QueryExit gives, and how often it was asked.
  void SetQueryExitAnswerForTesting(bool answer) { m_bExitAnswer = answer; }
  int GetQueryExitCountForTesting() const { return m_nQueryExit; }

 private:
  SidePackageUpdater m_package{kKeyToolPackage};
  bool m_bExitAnswer = true;
  int m_nQueryExit = 0;
};
