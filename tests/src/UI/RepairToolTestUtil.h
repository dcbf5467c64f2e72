#pragma once
// Shared set-up of the cache-clearing and game-repair tests: the WinINet
// cache seeded with CommitUrlCacheEntryA, a private APPDATA for the Flash
// cache folders, a registry key of the test's own for the browser version,
// and a recorder of the workers' events that can hold the firing thread at
// one event (the way a test acts while a worker is in the middle of a step).
#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Bundle.h"
#include "ChildProcess.h"
#include "IDMCanvas.h"
#include "EventGlobal.h"
#include "FoldToolBarTestUtil.h"
#include "TempDataRoot.h"
#include "ToolWndTestUtil.h"
#include "UrlCache.h"
#include "WorkerThread.h"
#include "UiTestHall.h"
#include "gtest/gtest.h"

namespace repairtest {

// Adds count entries of bytes_each bytes; false when one could not be made.
inline bool SeedUrlCache(int count, DWORD bytes_each, const char* tag = "seed") {
  static std::atomic<int> serial{0};
  const std::string body(bytes_each, 'k');
  for (int i = 0; i < count; ++i) {
    const std::string url = "http://" + std::string(tag) + ".korvane.test/entry/" +
                            std::to_string(GetCurrentProcessId()) + "/" +
                            std::to_string(++serial) + ".html";
    char file[MAX_PATH + 1] = {};
    if (!CreateUrlCacheEntryA(url.c_str(), bytes_each, "html", file, 0)) return false;
    HANDLE h = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = body.empty() || WriteFile(h, body.data(), bytes_each, &written, nullptr);
    CloseHandle(h);
    if (!ok) return false;
    FILETIME zero = {};
    if (!CommitUrlCacheEntryA(url.c_str(), file, zero, zero, NORMAL_CACHE_ENTRY, nullptr, 0,
                              nullptr, nullptr)) {
      return false;
    }
  }
  return true;
}

inline void EmptyUrlCache() { DeleteAllUrlCacheEntries(); }

// One firing seen by the recorder: the event, and the two item integers.
struct Seen {
  std::string name;
  int item;
  int state;
  int value;  // the integer under the empty key
};

// Records the named events synchronously, on the firing thread. A hold
// makes the firing thread wait inside the event that matches, until the
// test releases it (bounded by 30 s, more than a loaded machine needs for
// the steps a test takes meanwhile).
class EventRecorder {
 public:
  ~EventRecorder() { EventGlobal::removeEventIfThis(this); }
  void Listen(const char* name) {
    EventGlobal::connectSlot(name,
                             new EventFunctionSlot(this,
                                                   [this](EventSender* sender, Bundle& data) {
                                                     OnEvent(sender->getEventName(), data);
                                                     return true;
                                                   }),
                             EVENT_DELIVERY_SYNC);
  }
  // Holds the thread that fires the first event for which match answers true.
  void HoldAt(std::function<bool(const Seen&)> match) {
    std::lock_guard<std::mutex> guard(mu_);
    hold_ = std::move(match);
    held_ = false;
    release_ = false;
  }
  bool WaitHeld(DWORD timeout_ms = 15000) {
    const DWORD start = GetTickCount();
    while (!held_) {
      if (GetTickCount() - start > timeout_ms) return false;
      Sleep(2);
    }
    return true;
  }
  // Pumps the UI thread while waiting (the held thread may wait for it).
  bool PumpUntilHeld(DWORD timeout_ms = 15000) {
    return kvtest::PumpUntil([this] { return held_.load(); }, timeout_ms);
  }
  void Release() { release_ = true; }
  std::vector<Seen> All() const {
    std::lock_guard<std::mutex> guard(mu_);
    return seen_;
  }
  int Count(const std::string& name) const {
    int n = 0;
    for (const Seen& s : All()) n += s.name == name ? 1 : 0;
    return n;
  }
  // The (item, state) pairs of one event, in order.
  std::vector<std::pair<int, int>> Items(const std::string& name) const {
    std::vector<std::pair<int, int>> out;
    for (const Seen& s : All()) {
      if (s.name == name) out.emplace_back(s.item, s.state);
    }
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(mu_);
    seen_.clear();
  }
  std::atomic<DWORD> last_thread{0};  // written by the firing thread

 private:
  void OnEvent(const std::string& name, Bundle& data) {
    Seen seen{name, data.getInt(L"CurruntItem", 0), data.getInt(L"ItemState", 0),
              data.getInt(L"", 0)};
    bool hold = false;
    {
      std::lock_guard<std::mutex> guard(mu_);
      seen_.push_back(seen);
      last_thread = GetCurrentThreadId();
      if (hold_ && hold_(seen)) {
        hold = true;
        hold_ = nullptr;
      }
    }
    if (!hold) return;
    held_ = true;
    const DWORD start = GetTickCount();
    while (!release_ && GetTickCount() - start < 30000) Sleep(2);
  }

  mutable std::mutex mu_;
  std::vector<Seen> seen_;
  std::function<bool(const Seen&)> hold_;
  std::atomic<bool> held_{false};
  std::atomic<bool> release_{false};
};

// Releases the recorder's hold from a thread of its own once ready answers
// true (at most 30 s later): for a step whose caller waits for the held
// thread. The destructor waits for that thread.
class ReleaseWhen {
 public:
  ReleaseWhen(EventRecorder& rec, std::function<bool()> ready)
      : thread_([&rec, ready] {
          const DWORD start = GetTickCount();
          while (!ready() && GetTickCount() - start < 30000) Sleep(1);
          rec.Release();
        }) {}
  ~ReleaseWhen() { thread_.join(); }
  ReleaseWhen(const ReleaseWhen&) = delete;
  ReleaseWhen& operator=(const ReleaseWhen&) = delete;

 private:
  std::thread thread_;
};

// The facade with the test's main window, recording usage reports and tray
// balloons.
class RecordingHall : public toolwndtest::TestHall {
 public:
  void PostUsageEvent(const std::wstring& key, const std::wstring& label) override {
    reports.push_back(key + L" " + label);
  }
  bool ShowTrayBalloon(const std::wstring& text, UINT timeout_ms) override {
    balloons.push_back(text + L" " + std::to_wstring(timeout_ms));
    return true;
  }
  std::vector<std::wstring> reports;
  std::vector<std::wstring> balloons;
};

// A private APPDATA (the Flash cache folders go under it), an empty URL
// cache and the facade above; restores everything afterwards.
class RepairToolFixture : public toolwndtest::ToolWndFixture {
 protected:
  void SetUp() override {
    ToolWndFixture::SetUp();
    if (HasFatalFailure()) return;
    rec_hall_.main_ = main_->GetSafeHwnd();
    KvContainHall::SetForTesting(&rec_hall_);
    wchar_t old[MAX_PATH + 1] = {};
    had_appdata_ = GetEnvironmentVariableW(L"APPDATA", old, MAX_PATH) > 0;
    old_appdata_ = old;
    appdata_ = kvtest::MakeTempFolder(L"kvappdata");
    ASSERT_FALSE(appdata_.empty());
    SetEnvironmentVariableW(L"APPDATA", appdata_.substr(0, appdata_.size() - 1).c_str());
    EmptyUrlCache();
  }
  void TearDown() override {
    EmptyUrlCache();
    SetEnvironmentVariableW(L"APPDATA", had_appdata_ ? old_appdata_.c_str() : nullptr);
    kvtest::RemoveTree(appdata_);
    KvContainHall::SetForTesting(&hall_);
    ToolWndFixture::TearDown();
  }

  std::wstring FlashFolder() const { return appdata_ + L"Macromedia\\Flash Player\\"; }
  std::wstring AssetFolder() const { return appdata_ + L"Adobe\\Flash Player\\AssetCache\\"; }

  // A click as the framework fires it: the command event of the control.
  static void Click(DM::DMHWnd* wnd, const wchar_t* name) {
    DM::DUIWindow* control = wnd->FindChildByName(name);
    ASSERT_NE(nullptr, control) << name;
    DM::DMEventCmdArgs evt(control);
    control->DV_FireEvent(evt);
  }
  static bool Visible(DM::DMHWnd* wnd, const wchar_t* name) {
    DM::DUIWindow* control = wnd->FindChildByName(name);
    return control && control->DM_IsVisible(true);
  }

  // Saves a screenshot of the window under build/screenshots.
  static void Shot(DM::DMHWnd& wnd, const wchar_t* file) {
    wnd.RedrawAll();
    DM::DMSmartPtrT<DM::IDMCanvas> canvas = wnd.RenderToCanvas();
    ASSERT_TRUE(canvas.isValid());
    EXPECT_EQ(DM::DM_ECODE_OK, canvas->SaveToPng(foldbartest::ScreenshotPath(file).c_str()));
  }

  RecordingHall rec_hall_;
  std::wstring appdata_;
  std::wstring old_appdata_;
  bool had_appdata_ = false;
};

// The fixture of one tool window of type W, opened by Open and destroyed
// at the end, with a recorder of the events the test listens to.
template <class W>
class ToolWindowTest : public RepairToolFixture {
 protected:
  void TearDown() override {
    rec_.Release();
    WorkerThread::RefuseStartForTesting(false);
    if (wnd_ && wnd_->IsWindow()) wnd_->DestroyWindow();
    wnd_.Release();
    EventGlobal::PumpUiEventsForTesting(100);
    RepairToolFixture::TearDown();
  }
  W* Open() {
    wnd_.Attach(new W());
    EXPECT_EQ(1, wnd_->ShowWnd());
    return wnd_.get();
  }
  void Click(const wchar_t* name) { RepairToolFixture::Click(wnd_.get(), name); }
  bool Visible(const wchar_t* name) { return RepairToolFixture::Visible(wnd_.get(), name); }
  std::wstring Text(const wchar_t* name) { return uitest::TextOf(wnd_.get(), name); }

  EventRecorder rec_;
  DM::DMSmartPtrT<W> wnd_;
};

}  // namespace repairtest
