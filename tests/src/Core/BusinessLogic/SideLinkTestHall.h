#pragma once
// The hall as a side-program link sees it in the link tests: a real window
// of this process as the main window, a login identity and an edition the
// test sets, and a record of the usage events (which may come from the
// link's receive thread).
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "KvContainHall.h"

namespace sidelinktest {

class TestHall : public KvContainHall {
 public:
  HWND GetMainWnd() override { return wnd; }
  std::wstring GetTzUid() override { return uid; }
  std::wstring GetOemId() override { return oemid; }
  std::wstring GetCookieString() override { return cookie; }
  std::wstring GetUserName() override { return user; }
  void PostUsageEvent(const std::wstring& key, const std::wstring& label) override {
    std::lock_guard<std::mutex> hold(lock_);
    reports_.push_back(key + L"|" + label);
  }
  // "key|label" of each usage event, in order.
  std::vector<std::wstring> Reports() {
    std::lock_guard<std::mutex> hold(lock_);
    return reports_;
  }

  HWND wnd = nullptr;
  std::wstring uid;
  std::wstring oemid = L"7";
  std::wstring cookie;
  std::wstring user = L"player";

 private:
  std::mutex lock_;
  std::vector<std::wstring> reports_;
};

}  // namespace sidelinktest
