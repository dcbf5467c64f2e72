/*
 * Runs in two timed steps: one timer's expiry reads an XML list of ids, a delay and an idle value,
 * and a second timer, or the first step itself when the delay is 0, starts an external program
 * with them. Load validates and fills the fields, BuildCommandLine turns them into text, and
 * Launch hands that text to CreateProcessW. The flags loaded_ and launched_ are set only on
 * success and keep a repeated Start or Launch from doing the work twice.
 */
#include "ResPreloadMgr.h"

#include <io.h>

#include <atomic>

#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "QnPath.h"

namespace {

constexpr unsigned int kStartPeriodMs = 3000;
std::atomic<unsigned int> g_start_period_for_testing{0};

std::wstring& ProgramForTesting() {
  static std::wstring path;
  return path;
}

bool FileExists(const std::wstring& path) { return !path.empty() && _waccess(path.c_str(), 0) == 0; }

}  // namespace

void ResPreloadMgr::Timer::Start(unsigned int period_ms) {
  Stop();
  id_ = KVBASE::StartTimer(period_ms, this);
  // An id of 0 stands for no pending timer, so after a failed start IsRunning answers false and
  // the step is not tried again here.
  if (id_ == 0) DMLOG(4, L"[respreload] a timer of %u ms did not start", period_ms);
}

void ResPreloadMgr::Timer::Stop() {
  if (id_ != 0) KVBASE::StopTimer(id_);
  id_ = 0;
}

void ResPreloadMgr::Timer::OnTimerExpired(unsigned int timer_id) {
  if (timer_id != id_) return;  // one that was stopped and replaced
  // Cleared before the handler runs, because the handler may arm this timer again; clearing
  // afterwards would wipe the new id and Stop could no longer cancel it.
  id_ = 0;
  (owner_->*handler_)();
}

ResPreloadMgr::ResPreloadMgr()
    : launch_timer_(this, &ResPreloadMgr::Launch), start_timer_(this, &ResPreloadMgr::Start) {}

ResPreloadMgr::~ResPreloadMgr() { StopTimers(); }

void ResPreloadMgr::SetStartPeriodForTesting(unsigned int period_ms) {
  g_start_period_for_testing = period_ms;
}

void ResPreloadMgr::SetProgramForTesting(const std::wstring& path) { ProgramForTesting() = path; }

bool ResPreloadMgr::StartDelayed() {
  unsigned int period = g_start_period_for_testing.load();
  start_timer_.Start(period != 0 ? period : kStartPeriodMs);
  return true;
}

bool ResPreloadMgr::StopTimers() {
  launch_timer_.Stop();
  start_timer_.Stop();
  return true;
}

bool ResPreloadMgr::Start() {
  // A failed Load leaves loaded_ false, so a later Start reads the list anew; after a success
  // Start returns here and launches nothing more.
  if (loaded_) return true;
  if (!Load()) return false;
  loaded_ = true;
  if (delay_ != 0) {
    launch_timer_.Start(static_cast<unsigned int>(delay_));
  } else {
    Launch();
  }
  return true;
}

bool ResPreloadMgr::IsSafeArgument(const std::wstring& text) {
  if (text.empty()) return false;
  for (wchar_t c : text) {
    bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
              c == L'_' || c == L'-' || c == L'.';
    if (!ok) return false;
  }
  return true;
}

bool ResPreloadMgr::Load() {
  std::wstring path = KVBASE::QnPath::getTzGameConfigPathEx(L"respreload.xml");
  // The second folder is tried only when the first file does not exist; a first file that is
  // present but broken ends the load.
  if (!FileExists(path)) {
    path = KVBASE::QnPath::getTzGameResPathEx(L"layout\\config\\respreload.xml");
    if (!FileExists(path)) {
      DMLOG(2, L"[respreload] no respreload.xml; nothing is pre-loaded");
      return false;
    }
  }
  DM::DMXmlDocument doc;
  if (!doc.LoadFromFile(path.c_str())) {
    DMLOG(4, L"[respreload] %s is not valid XML; nothing is pre-loaded", path.c_str());
    return false;
  }
  DM::DMXmlNode resources = doc.Root(L"root").FirstChild(L"resources");
  if (!resources.IsValid()) {
    DMLOG(4, L"[respreload] %s has no root/resources; nothing is pre-loaded", path.c_str());
    return false;
  }

  // No field changes before this point, so a failed load keeps the earlier values.
  LPCWSTR idle = resources.Attribute(L"Downloader_idle");
  if (idle && *idle) {
    if (IsSafeArgument(idle)) {
      max_idle_ = idle;
    } else {
      DMLOG(3, L"[respreload] Downloader_idle \"%s\" ignored: only letters, digits, _ - . are "
               L"allowed; %s stays",
            idle, max_idle_.c_str());
    }
  }
  int delay = resources.AttributeInt(L"delay", 0);
  if (delay < 0) {
    DMLOG(3, L"[respreload] a negative delay (%d) reads as 0", delay);
    delay = 0;
  }
  delay_ = delay;
  // Cleared so that a second Load does not list each id twice; an id repeated in the file itself
  // is kept.
  ids_.clear();
  for (DM::DMXmlNode item = resources.FirstChild(L"item"); item.IsValid();
       item = item.NextSibling(L"item")) {
    LPCWSTR id = item.Attribute(L"id");
    if (id == nullptr || *id == 0) continue;
    if (!IsSafeArgument(id)) {
      DMLOG(3, L"[respreload] skipped the id \"%s\": only letters, digits, _ - . are allowed", id);
      continue;
    }
    ids_.push_back(id);
  }
  return true;
}

std::wstring ResPreloadMgr::BuildCommandLine() const {
  std::wstring cmd;
  for (const std::wstring& id : ids_) cmd += L" --id=" + id;
  cmd += L" --maxidle=" + max_idle_;
  return cmd;
}

bool ResPreloadMgr::Launch() {
  if (launched_) {
    DMLOG(3, L"[respreload] the downloader was already started in this run");
    return false;
  }
  std::wstring program = ProgramForTesting().empty()
                             ? KVBASE::QnPath::getCurrentModuleDirEx(L"player\\ZeVeruvudaru.exe")
                             : ProgramForTesting();
  if (program.empty()) return false;
  std::wstring cmd = BuildCommandLine();
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may write into the command line, so it gets its own copy.
  if (!CreateProcessW(program.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    DMLOG(4, L"[respreload] %s did not start, error %lu", program.c_str(), GetLastError());
    return false;
  }
  // Closing the handles only gives up this process's hold on them; the started program runs on.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // Set only here, after a success, so Launch may be called again after a failure.
  launched_ = true;
  DMLOG(2, L"[respreload] started the downloader with %u ids", static_cast<unsigned>(ids_.size()));
  return true;
}
