#pragma once
// The link of a stand-in side program with the hall: the hall's process
// (found by the main window of "-handle"), the stand-in's own endpoint
// (id 1, where it receives) and the endpoint it sends to the hall on (id 2).
// Both accept the hall's process only; when the hall is unknown they accept
// no peer. Header only, like SideLog.h.
#include <windows.h>

#include <string>

#include "LinkwireImpl.h"
#include "SideArgs.h"
#include "SideLog.h"

namespace kvside {

// The named mutex that keeps one instance per user and edition, asked for
// at once; released and closed when the object goes (or at Release).
class InstanceMutex {
 public:
  explicit InstanceMutex(const std::wstring& name)
      : handle_(CreateMutexW(nullptr, TRUE, name.c_str())),
        existed_(handle_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {}
  ~InstanceMutex() { Release(); }
  InstanceMutex(const InstanceMutex&) = delete;
  InstanceMutex& operator=(const InstanceMutex&) = delete;

  // Another instance holds it: this one is not the owner.
  bool existed() const { return existed_; }
  void Release() {
    if (!handle_) return;
    if (!existed_) ReleaseMutex(handle_);
    CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
  bool existed_;
};

class HallLink {
 public:
  HallLink(const std::wstring& log, const char* program) : log_(log), program_(program) {}
  ~HallLink() {
    Close();
    if (hall_) CloseHandle(hall_);
  }
  HallLink(const HallLink&) = delete;
  HallLink& operator=(const HallLink&) = delete;

  // Opens the hall's process and serves the own endpoint for receiver.
  // False (recorded as "exit", "endpoint failed") when it can't be served.
  bool Open(const std::wstring& handle, ILinkwireCallBack* receiver) {
    hall_ = OpenHall(handle);
    if (!hall_) RecordKind(log_, program_, "log", "the hall's window is unknown: no peer is allowed");
    if (hall_) {
      own_.AllowProcess(hall_);
      to_hall_.AllowProcess(hall_);
    }
    if (!own_.Connect(1, receiver, 0)) {
      RecordKind(log_, program_, "exit", "endpoint failed");
      return false;
    }
    return true;
  }
  void Close() {
    own_.Close();
    to_hall_.Close();
  }
  // Waits for quit or the hall's end, at most ms; answers which came
  // ("quit", "hall ended" or "time limit").
  const char* WaitForEnd(HANDLE quit, DWORD ms) const {
    HANDLE waits[2] = {quit, hall_ ? hall_ : quit};
    const DWORD r = WaitForMultipleObjects(2, waits, FALSE, ms);
    return r == WAIT_OBJECT_0 ? "quit" : r == WAIT_OBJECT_0 + 1 ? "hall ended" : "time limit";
  }

  // The hall's process, open for waiting on its end; null when unknown.
  HANDLE hall() const { return hall_; }
  linkwire::Endpoint& own() { return own_; }
  linkwire::Endpoint& to_hall() { return to_hall_; }

 private:
  const std::wstring log_;
  const char* program_;
  HANDLE hall_ = nullptr;
  linkwire::Endpoint own_;
  linkwire::Endpoint to_hall_;
};

}  // namespace kvside
