#pragma once
// The Flash control. This platform has no Flash player and fetches none, so
// these objects answer that Flash is not available: there is nothing to
// download, no installed version, and nothing is ever loaded or hooked (a
// control file found on disk is not loaded either: code in a user-writable
// folder is no code to run).
//
// Both objects live for the whole process; their methods are callable from
// any thread.
#include <string>

#include "KvBaseDef.h"

class KVBASE_API FlashConfig {
 public:
  static FlashConfig* GetIns();

  // The control's file name that the hall looks for in its folders.
  std::wstring GetCommonFlashFileName() const;
  // The locally installed Flash version: always "none" here.
  std::wstring GetLocalFlashVersion() const;
  // Asks for the current control to be downloaded. There is no source for
  // it here: false, with a log line the first time.
  bool DownloadOcx();
  // Always false.
  bool IsFlashAvailable() const;
  void UnInit();

 private:
  FlashConfig() = default;
  FlashConfig(const FlashConfig&) = delete;
  FlashConfig& operator=(const FlashConfig&) = delete;
};

class KVBASE_API FlashHook {
 public:
  static FlashHook* instance();

  // Would load and hook the control at path; refused here (false, logged).
  bool Init(const std::wstring& ocx_path);
  bool IsHooked() const;
  void UnInit();

 private:
  FlashHook() = default;
  FlashHook(const FlashHook&) = delete;
  FlashHook& operator=(const FlashHook&) = delete;
};
