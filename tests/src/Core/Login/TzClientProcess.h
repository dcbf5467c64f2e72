#pragma once
// The stand-in voice-chat client tz.exe started as a real process (in a
// kill-on-close job), and the hall-side fixture of the voice-client tests.
#include <windows.h>

#include <string>

#include "ChildProcess.h"
#include "ITzVoiceInternal.h"
#include "TestText.h"

namespace tztest {

inline constexpr const wchar_t* kClientClass = L"MORVIK SPEAK MAIN FRAME | 4D1BB563-E5FC-4771-AD17-6442A4147044";

// The first window of the client class that belongs to the process.
inline HWND ClientWindowOf(DWORD pid) {
  for (HWND w = FindWindowExW(nullptr, nullptr, kClientClass, nullptr); w;
       w = FindWindowExW(nullptr, w, kClientClass, nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == pid) return w;
  }
  return nullptr;
}

class TzClient {
 public:
  // Starts tz.exe with the arguments and waits for its main window.
  bool Start(const std::wstring& args) {
    if (!process_.Start(kvtest::BinDir() + L"tz.exe", args)) return false;
    for (int i = 0; i < 1000 && !window_; ++i) {
      window_ = ClientWindowOf(process_.pid());
      if (!window_) Sleep(10);
    }
    return window_ != nullptr;
  }
  // Ends the process and waits until it is gone.
  void Quit() {
    process_.Kill();
    window_ = nullptr;
  }
  HWND window() const { return window_; }
  DWORD pid() const { return process_.pid(); }

 private:
  kvtest::ChildProcess process_;
  HWND window_ = nullptr;
};

// A client's command line.
inline std::wstring ClientArgs(const std::wstring& account, uint64_t uid, uint64_t tzid, const std::wstring& nick,
                               const std::wstring& ticket, const std::wstring& more = L"") {
  std::wstring args = L"--account=" + account + L" --uid=" + std::to_wstring(uid) + L" --tzid=" +
                      std::to_wstring(tzid) + L" --nick=" + nick + L" --ver=7";
  if (!ticket.empty()) args += L" --ticket=" + ticket;
  if (!more.empty()) args += L" " + more;
  return args;
}

// The record of the account in the list; null when it is not there.
inline const TzUserInfo* FindAccount(const TzUserInfoList& list, const std::wstring& account) {
  for (uint32_t i = 0; i < list.Count(); ++i) {
    if (account == list.Items()[i].Account) return &list.Items()[i];
  }
  return nullptr;
}

// Runs the link for one test: Init in SetUp, Uninit in TearDown.
class LinkRunning {
 public:
  LinkRunning() : ok_(ITzVoiceInternal::GetInstance()->Init() == ITzVoiceInternal::kDone) {}
  ~LinkRunning() { ITzVoiceInternal::GetInstance()->Uninit(); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

}  // namespace tztest
