#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include <string>

// The key-macro tool and its IPC link (type 124).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Uninit), which do nothing yet.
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
  // The hall was minimised: the key-macro tool hides with it. Not built yet:
  // there is no tool window.
  void HideKeyTool(const wchar_t* text);
  // A tab closed while the tool runs tasks. Not built yet: no tool runs.
  void NotifyTabClosed(const std::wstring& tag);
};
