/*
 * Reports Flash as unavailable: downloading and hooking fail, the version reads as none, and the
 * UnInit methods have nothing to undo.
 */
#include "FlashConfig.h"

#include <atomic>

#include "Log.h"

FlashConfig* FlashConfig::GetIns() {
  static FlashConfig config;
  return &config;
}

std::wstring FlashConfig::GetCommonFlashFileName() const { return L"flash.ocx"; }

std::wstring FlashConfig::GetLocalFlashVersion() const { return L"none"; }

bool FlashConfig::DownloadOcx() {
  static std::atomic<bool> told{false};
  // exchange returns the previous value, so just the first call logs, even when several threads
  // call at once.
  if (!told.exchange(true)) KVLOG(Log::LEVEL_INFO, L"[flash] no Flash control is available here");
  return false;
}

bool FlashConfig::IsFlashAvailable() const { return false; }

void FlashConfig::UnInit() {}

FlashHook* FlashHook::instance() {
  static FlashHook hook;
  return &hook;
}

bool FlashHook::Init(const std::wstring& ocx_path) {
  KVLOG(Log::LEVEL_INFO, L"[flash] not loading " + ocx_path + L": Flash is not available here");
  return false;
}

bool FlashHook::IsHooked() const { return false; }

void FlashHook::UnInit() {}
