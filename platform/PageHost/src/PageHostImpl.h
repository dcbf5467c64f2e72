#pragma once
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Bundle.h"
#include "EventGlobal.h"
#include "PageFetcher.h"
#include "PageHostEventNames.h"
#include "PageScriptName.h"
#include "PageView.h"

namespace pagehost {

// The page host: takes the hall's page events from the event bus, keeps one
// PageView per page (found by its tag, letter case ignored) and sends the
// page events back.
//
// The hall fires its events on its UI thread; the page host takes them all
// synchronously there (the start must be answered inside the fire) and
// creates its windows on that thread. Start, Stop and every slot belong to
// the thread that called Start; an event that arrives on another thread is
// logged and dropped. The fetch completions never touch this object.
class PageHostImpl : public PageViewOwner {
 public:
  static PageHostImpl& Instance();

  bool Start();
  void Stop();
  bool IsStarted() const { return thread_ != 0; }

  // PageViewOwner
  void OnPageLost(PageView* view) override;
  const HotKeyEntry* HotKeys() const override { return hotkeys_; }
  PageFetcher& Fetcher() override { return fetcher_; }
  const PageFonts& Fonts() const override { return fonts_; }

  // Test seams.
  PageView* FindForTesting(const std::wstring& tag) { return Find(tag); }
  std::vector<std::wstring> TagsForTesting() const;
  void SetMonitorDelayForTesting(DWORD ms);

  static constexpr DWORD kMonitorDelayMs = 5000;
  // Monitor events sent after refused starts, before the page host waits
  // for an accepted start again.
  static constexpr int kMaxMonitorRounds = 5;
  static constexpr int kMaxParams = 256;

 private:
  PageHostImpl() = default;

  bool OnRunParams(EventSender*, Bundle& data);
  bool OnShow(EventSender*, Bundle& data);
  bool OnSetWndRect(EventSender*, Bundle& data);
  bool OnExit(EventSender*, Bundle& data);
  bool OnRefresh(EventSender*, Bundle& data);
  bool OnForward(EventSender*, Bundle& data);
  bool OnBackward(EventSender*, Bundle& data);
  bool OnFocus(EventSender*, Bundle& data);
  bool OnMute(EventSender*, Bundle& data);
  bool OnSpeedTool(EventSender*, Bundle& data);
  bool OnUpdateAccount(EventSender*, Bundle& data);
  bool OnUpdateParams(EventSender*, Bundle& data);
  bool OnExecScriptFun(EventSender*, Bundle& data);
  bool OnSetUrl(EventSender*, Bundle& data);
  bool OnUpdateTags(EventSender*, Bundle& data);
  bool OnChangeHotKey(EventSender*, Bundle& data);

  // The page an event's node names; null (and a log line) when none.
  PageView* PageOf(const Bundle& data, const char* event);
  PageView* Find(const std::wstring& tag) const;
  bool OnUiThread(const char* event) const;
  bool ReadList(const Bundle& data, std::vector<std::wstring>& out, const char* event) const;
  void RefusedStart(const wchar_t* why);
  void ArmMonitor();
  void CheckLostPages();
  void PostSweep();
  void CreateFonts();

  static LRESULT CALLBACK HostWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  DWORD thread_ = 0;
  HWND host_wnd_ = nullptr;  // message-only: monitor timer, lost-page checks
  std::map<std::wstring, std::unique_ptr<PageView>> pages_;  // key: lower-case tag
  HotKeyEntry hotkeys_[kHotKeyCount];
  PageFetcher fetcher_;
  PageFonts fonts_;
  DWORD monitor_delay_ms_ = kMonitorDelayMs;
  bool monitor_armed_ = false;
  int monitor_rounds_ = 0;
  bool lost_check_posted_ = false;
  bool sweep_posted_ = false;
  std::vector<std::wstring> lost_tags_;
  // Closed pages wait here for the next host-window message, since the one
  // closed may be the page whose event is being handled.
  std::vector<std::unique_ptr<PageView>> graveyard_;
};

}  // namespace pagehost
