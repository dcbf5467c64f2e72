#pragma once
#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KvHandle.h"
#include "PageDocument.h"
#include "PageFetcher.h"
#include "PageHostTesting.h"
#include "pugixml.hpp"

namespace pagehost {

class PageView;

// One hot key of the hall, as the hall last described it.
struct HotKeyEntry {
  int modifiers = 0;  // kModAlt | kModCtrl | kModShift
  int virtual_key = 0;  // 0: not set
};

// The fonts every page paints with (one set for the whole page host).
struct PageFonts {
  KVBASE::KvFont heading;
  KVBASE::KvFont address;
  KVBASE::KvFont h1;
  KVBASE::KvFont h2;
  KVBASE::KvFont text;
  KVBASE::KvFont link;
};

// What a page needs from the page host that holds it.
class PageViewOwner {
 public:
  virtual ~PageViewOwner() {}
  // The page's window went away without the page host closing it.
  virtual void OnPageLost(PageView* view) = 0;
  virtual const HotKeyEntry* HotKeys() const = 0;  // kHotKeyCount entries
  virtual PageFetcher& Fetcher() = 0;
  virtual const PageFonts& Fonts() const = 0;
};

// One tab page shown by the page host: a child window of the hall's main
// window that paints the page's title, its address and a few blocks of its
// body (headings, paragraphs, links) on white, like a plain web page. It
// keeps the page node the hall gave it (without the cookie), the address
// history, and the last title and history state it reported.
//
// UI thread only (the thread that created it), except the fetch completion,
// which runs on a service thread and only stores its result in a slot shared
// with the window and wakes the window with a message to itself.
class PageView {
 public:
  enum LoadState { kNotLoaded = 0, kLoading = 1, kLoaded = 2, kFailed = 3 };
  static constexpr UINT kMsgLoaded = WM_APP + 0x131;
  static const wchar_t kWindowClass[];

  PageView(PageViewOwner* owner, const pugi::xml_node& node);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  static bool RegisterClass(HINSTANCE instance);
  static void UnregisterClass(HINSTANCE instance);

  // Creates the (hidden) window under parent; false when it could not.
  bool Create(HWND parent);
  bool HasWindow() const { return hwnd_ != nullptr; }
  HWND window() const { return hwnd_; }
  HWND parent() const { return parent_; }
  // Closes the window without reporting a loss.
  void Close();

  // Takes a new start's node: its tag, address, account fields, cookie.
  void ApplyStartNode(const pugi::xml_node& node, bool restore);
  // Takes the node of a later event: a changed tag, server or title; the
  // account fields; one attribute (a new address: the caller navigates).
  void UpdateNode(const pugi::xml_node& node);
  void SetNodeAttribute(const wchar_t* key, const std::wstring& value);
  void UpdateAccount(const pugi::xml_node& node);

  const std::wstring& tag() const { return tag_; }
  std::wstring NodeUrl() const;

  // Navigation. Navigate adds the address to the history (dropping what lay
  // ahead); the others move in it.
  void Navigate(const std::wstring& url);
  void LoadStartAddress();
  void Reload();
  bool Back();
  bool Forward();

  void Show(bool show);
  void SetRect(const RECT& rect);
  void Focus();
  void SetMuted(bool muted) { muted_ = muted; }
  void SetSpeed(int speed) { speed_ = speed; }
  void RecordScriptCall(PageHostScriptCall call);
  void SetParams(const std::wstring& type, std::vector<std::wstring> values);

  // The renderer of this page crashed: reports it and loses the window.
  void OnRendererCrash();

  PageHostPageState Snapshot() const;

 private:
  // Shared between the window and the completion of its current load.
  struct LoadSlot {
    std::mutex mu;
    HWND hwnd = nullptr;
    unsigned long long generation = 0;
    bool ready = false;
    bool crashed = false;
    FetchResult result;
    PageDocument doc;
  };

  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void StartLoad();
  void OnLoaded(unsigned long long generation);
  void Paint(HDC dc, const RECT& client);
  void ReportHistoryState();
  void FireTagged(const char* event);
  pugi::xml_node Node() const { return node_.first_child(); }
  int HitLink(POINT pt) const;
  void ClickLink(int index);
  void OnKey(UINT vk);

  PageViewOwner* owner_;
  pugi::xml_document node_;  // one child: the page node, without the cookie
  std::wstring tag_;
  std::wstring cookie_;
  bool use_cookie_ = true;
  HWND parent_ = nullptr;
  HWND hwnd_ = nullptr;
  bool closing_ = false;
  bool visible_ = false;
  RECT rect_ = {0, 0, 0, 0};
  bool muted_ = false;
  int speed_ = 0;
  std::vector<std::wstring> history_;
  size_t history_pos_ = 0;
  bool reported_back_ = false;
  bool reported_forward_ = false;
  std::wstring reported_title_;

  std::shared_ptr<LoadSlot> slot_;
  unsigned long long generation_ = 0;
  LoadState load_state_ = kNotLoaded;
  ULONGLONG load_begin_ = 0;
  bool restore_pending_ = false;
  FetchResult last_result_;
  PageDocument doc_;

  std::vector<PageHostScriptCall> script_calls_;
  std::wstring param_type_;
  std::vector<std::wstring> params_;
  std::vector<std::pair<RECT, int>> link_rects_;  // where each link block was painted
};

}  // namespace pagehost
