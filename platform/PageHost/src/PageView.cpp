/*
 * Shows one page in a child window: it fetches an address, has the body parsed into text blocks
 * and links, paints them and tells the hall about progress through events. StartLoad begins a
 * load, whose completion fills a mutex-guarded slot and posts kMsgLoaded; OnLoaded then takes the
 * result on the window's thread. The completion shares ownership of the slot and never touches the
 * page, so the page may go first. A generation number lets the answer to an older load be dropped.
 * Create has to come before a load, since StartLoad does nothing without a window.
 */
#include "PageView.h"

#include <algorithm>
#include <sstream>

#include "Bundle.h"
#include "EventGlobal.h"
#include "HttpReq.h"
#include "Log.h"
#include "PageHostEventNames.h"
#include "UrlHelper.h"

namespace pagehost {

const wchar_t PageView::kWindowClass[] = L"KvPageHostView";

namespace {

constexpr size_t kMaxHistory = 50;
constexpr int kMargin = 32;

const COLORREF kTextColour = RGB(0x20, 0x21, 0x24);
const COLORREF kGreyColour = RGB(0x5F, 0x63, 0x68);
const COLORREF kLineColour = RGB(0xE3, 0xE5, 0xE8);
const COLORREF kLinkColour = RGB(0x1A, 0x73, 0xE8);
const COLORREF kErrorColour = RGB(0xC5, 0x22, 0x1F);

// Null before WM_NCCREATE has stored the pointer and after WM_NCDESTROY has cleared it.
PageView* FromWindow(HWND hwnd) {
  return reinterpret_cast<PageView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// A negative key state means the key is down. Ctrl and Shift together give 2 + 4 = 6, the form in
// which the hall's hot keys are stored.
int Modifiers() {
  int m = 0;
  if (GetKeyState(VK_MENU) < 0) m |= kModAlt;
  if (GetKeyState(VK_CONTROL) < 0) m |= kModCtrl;
  if (GetKeyState(VK_SHIFT) < 0) m |= kModShift;
  return m;
}

// Draws text word-wrapped inside [left, right] from top; answers its height.
int DrawBlock(HDC dc, HFONT font, COLORREF colour, const std::wstring& text, int left, int top, int right,
              RECT* painted = nullptr) {
  if (text.empty()) return 0;
  HGDIOBJ old = SelectObject(dc, font);
  SetTextColor(dc, colour);
  RECT r = {left, top, right, top};
  // The first pass only measures: DT_CALCRECT sets the height, and the width of a short line,
  // without drawing.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
  // Measuring can widen the rectangle for a long word; it is cut back to the column so that
  // drawing and link areas stay inside.
  if (r.right > right) r.right = right;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
  SelectObject(dc, old);
  if (painted) *painted = r;
  return r.bottom - r.top;
}

}  // namespace

PageView::PageView(PageViewOwner* owner, const pugi::xml_node& node)
    : owner_(owner), slot_(std::make_shared<LoadSlot>()) {
  ApplyStartNode(node, false);
}

// Close also takes the window handle out of the slot, so a completion that still holds the slot
// posts nothing.
PageView::~PageView() { Close(); }

bool PageView::RegisterClass(HINSTANCE instance) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  if (GetClassInfoExW(instance, kWindowClass, &wc)) return true;
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &PageView::WndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kWindowClass;
  return RegisterClassExW(&wc) != 0;
}

void PageView::UnregisterClass(HINSTANCE instance) { ::UnregisterClassW(kWindowClass, instance); }

// Replaces any former window; the node, history and rectangle stay with the object. On failure the
// page is left without a window.
bool PageView::Create(HWND parent) {
  Close();
  // Close may have set the flag. Left set, it would make a later real loss look like a deliberate
  // close.
  closing_ = false;
  parent_ = parent;
  HINSTANCE instance = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&PageView::WndProc), &instance);
  // Created without WS_VISIBLE, so the page stays hidden until Show. The last argument reaches
  // WndProc in WM_NCCREATE and ties the window to this object.
  HWND hwnd = CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect_.left,
                              rect_.top, std::max(0L, rect_.right - rect_.left),
                              std::max(0L, rect_.bottom - rect_.top), parent, nullptr, instance, this);
  if (!hwnd) {
    KVLOG(Log::LEVEL_ERROR, L"[pagehost] could not create the window of a page, error " +
                                std::to_wstring(GetLastError()));
    return false;
  }
  hwnd_ = hwnd;
  // The completion of a load reads this handle under the same lock to decide whether and where to
  // post.
  std::lock_guard<std::mutex> hold(slot_->mu);
  slot_->hwnd = hwnd;
  return true;
}

// May be called again without effect. The slot is emptied first, so no completion posts to a
// window that is going. hwnd_ is cleared before DestroyWindow, so WM_NCDESTROY finds neither an
// open page nor a current window and reports no loss.
void PageView::Close() {
  {
    std::lock_guard<std::mutex> hold(slot_->mu);
    slot_->hwnd = nullptr;
    slot_->ready = false;
  }
  if (hwnd_) {
    closing_ = true;
    HWND hwnd = hwnd_;
    hwnd_ = nullptr;
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  visible_ = false;
}

// Keeps its own copy of the node, replacing the former one entirely. The window, history and
// running load are not touched; LoadStartAddress puts the new address to use.
void PageView::ApplyStartNode(const pugi::xml_node& node, bool restore) {
  node_.reset();
  pugi::xml_node copy = node_.append_copy(node);
  cookie_ = NodeAttr(node, kKeyCookie).value();
  std::wstring use = NodeAttr(node, kKeyIsUseCookie).value();
  // Only the exact text "0" turns the cookie off; a missing attribute leaves it on.
  use_cookie_ = use != L"0";
  // The page host keeps the cookie apart from the node, so that no node it
  // hands back to the hall (DOCCOMPLETE) or shows to tests carries it.
  copy.remove_attribute(NodeAttr(copy, kKeyCookie));
  // The session id is removed without being kept.
  copy.remove_attribute(NodeAttr(copy, kKeySessionId));
  tag_ = NodeAttr(copy, kKeyTags).value();
  muted_ = NodeAttr(copy, kKeyMute).as_int() != 0;
  // Stays set through failed loads until OnLoaded reports the first successful one.
  restore_pending_ = restore;
}

// Takes over three attributes, and only those the new node has; a missing one keeps its old value.
// tag_ is read back afterwards so that it agrees with the node.
void PageView::UpdateNode(const pugi::xml_node& node) {
  pugi::xml_node mine = Node();
  static const wchar_t* const kKeys[] = {kKeyTags, kKeyServerId, kKeyTitle};
  for (const wchar_t* key : kKeys) {
    pugi::xml_attribute a = NodeAttr(node, key);
    if (a) SetNodeAttribute(key, a.value());
  }
  tag_ = NodeAttr(mine, kKeyTags).value();
}

// The search ignores letter case, so an existing "url" is overwritten. Appending a second "URL"
// instead would have no effect, since NodeAttr returns the first match.
void PageView::SetNodeAttribute(const wchar_t* key, const std::wstring& value) {
  pugi::xml_node mine = Node();
  pugi::xml_attribute m = NodeAttr(mine, key);
  if (!m) m = mine.append_attribute(key);
  m.set_value(value.c_str());
}

// Unlike UpdateNode, a field missing from the event is set to empty, so none of the four keeps a
// value of the former account.
void PageView::UpdateAccount(const pugi::xml_node& node) {
  pugi::xml_node mine = Node();
  static const wchar_t* const kKeys[] = {kKeyPassport, kKeyTzUid, kKeyNickName, kKeyTzImId};
  for (const wchar_t* key : kKeys) {
    pugi::xml_attribute m = NodeAttr(mine, key);
    if (!m) m = mine.append_attribute(key);
    m.set_value(NodeAttr(node, key).value());
  }
}

std::wstring PageView::NodeUrl() const { return NodeAttr(Node(), kKeyUrl).value(); }

// Begins a new history with one entry, so a restarted page can't go back to what it showed before.
void PageView::LoadStartAddress() {
  history_.assign(1, NodeUrl());
  history_pos_ = 0;
  StartLoad();
  ReportHistoryState();
}

void PageView::Navigate(const std::wstring& url) {
  if (history_.empty()) {
    history_.push_back(url);
  } else {
    // Drops everything ahead of the current entry. With A, B, C and position 1, going to D leaves
    // A, B, D and position 2.
    history_.resize(history_pos_ + 1);
    history_.push_back(url);
    // The push makes at most 51 entries; erasing the oldest brings them back to 50, with position
    // 49 as the current one.
    if (history_.size() > kMaxHistory) history_.erase(history_.begin());
  }
  history_pos_ = history_.size() - 1;
  StartLoad();
  ReportHistoryState();
}

// Loads the current entry again. The position doesn't change, so there is no history state to
// report.
void PageView::Reload() {
  if (history_.empty()) history_.assign(1, NodeUrl());
  StartLoad();
}

bool PageView::Back() {
  if (history_pos_ == 0 || history_.empty()) return false;
  --history_pos_;
  StartLoad();
  ReportHistoryState();
  return true;
}

// Written with + 1 so that an empty history needs no test of its own: at position 0 the comparison
// is 1 >= 0.
bool PageView::Forward() {
  if (history_pos_ + 1 >= history_.size()) return false;
  ++history_pos_;
  StartLoad();
  ReportHistoryState();
  return true;
}

// Loads the current history entry. The new generation makes a load still under way stale, and the
// old document, result and link areas are dropped at once, so the window shows the loading text
// and no old link can be clicked.
void PageView::StartLoad() {
  if (!hwnd_ || history_.empty()) return;
  std::wstring url = history_[history_pos_];
  unsigned long long generation = ++generation_;
  load_state_ = kLoading;
  load_begin_ = GetTickCount64();
  doc_ = PageDocument();
  last_result_ = FetchResult();
  link_rects_.clear();
  InvalidateRect(hwnd_, nullptr, FALSE);

  // The completion captures this pointer and not the page, which may be deleted before the fetch
  // ends.
  std::shared_ptr<LoadSlot> slot = slot_;
  {
    std::lock_guard<std::mutex> hold(slot->mu);
    slot->generation = generation;
    slot->ready = false;
    slot->crashed = false;
  }
  // The result always comes back through the window's message, also for a
  // load that can't start, so the hall sees the same order of events.
  auto finish = [slot, generation](FetchResult&& result, bool parse) {
    PageDocument doc;
    bool crashed = false;
    if (parse && result.ok) {
      // A parser exception travels as a flag, so that OnLoaded can handle it as a crash on the
      // window's thread.
      try {
        doc = ParsePage(result.body, result.content_type);
      } catch (...) {
        crashed = true;
      }
    }
    // Only the parsed document is used from here on, so the raw text is not carried into
    // last_result_.
    result.body.clear();
    std::lock_guard<std::mutex> hold(slot->mu);
    // If load 4 ends after load 5 has begun, the slot says 5 and the result of load 4 is dropped.
    if (slot->generation != generation || !slot->hwnd) return;  // a newer load or a closed page
    slot->result = std::move(result);
    slot->doc = std::move(doc);
    slot->crashed = crashed;
    slot->ready = true;
    // Posted with the lock held, so Close can't clear the handle between the test above and the
    // post.
    PostMessageW(slot->hwnd, kMsgLoaded, 0, 0);
  };

  FetchRequest request;
  request.url = url;
  if (use_cookie_) request.cookie = cookie_;
  if (!UrlHelper::IsValidUrl(url)) {
    KVLOG(Log::LEVEL_WARN, L"[pagehost] the page \"" + tag_ + L"\" has no valid web address");
    FetchResult failed;
    failed.error = HTTPREQ_ERR_BAD_URL;
    failed.final_url = url;
    finish(std::move(failed), false);
    return;
  }
  if (!owner_->Fetcher().Fetch(std::move(request), [finish](FetchResult&& r) mutable { finish(std::move(r), true); })) {
    FetchResult failed;
    failed.error = HTTPREQ_ERR_STOPPED;
    finish(std::move(failed), false);
  }
}

// The argument is not used; the slot's generation decides. The result is moved into locals under
// the lock and handled after its release, because event handlers may call Close or StartLoad,
// which lock the same non-recursive mutex.
void PageView::OnLoaded(unsigned long long) {
  FetchResult result;
  PageDocument doc;
  bool crashed = false;
  {
    std::lock_guard<std::mutex> hold(slot_->mu);
    // A message left over from an older load finds the slot not ready or the generation changed,
    // and does nothing.
    if (!slot_->ready || slot_->generation != generation_) return;
    slot_->ready = false;
    result = std::move(slot_->result);
    doc = std::move(slot_->doc);
    crashed = slot_->crashed;
  }
  if (crashed) {
    KVLOG(Log::LEVEL_ERROR, L"[pagehost] the page \"" + tag_ + L"\" could not be read");
    OnRendererCrash();
    return;
  }
  // Covers the fetch, the parsing and the wait in the message queue. The tick count moves in steps
  // of about 10 to 16 ms, so a quick load can measure 0.
  ULONGLONG elapsed = GetTickCount64() - load_begin_;
  if (elapsed == 0) elapsed = 1;  // a zero time means "no time" to the hall
  last_result_ = std::move(result);
  doc_ = std::move(doc);
  load_state_ = last_result_.ok ? kLoaded : kFailed;
  // A redirect's target takes the place of the address in the history, as
  // the address the page really shows.
  if (load_state_ == kLoaded && !last_result_.final_url.empty() && !history_.empty())
    history_[history_pos_] = last_result_.final_url;
  link_rects_.clear();
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);

  // The hall handlers may close this page (EXIT) while we fire: keep what
  // we need and stop when the window went.
  if (load_state_ == kLoaded) {
    KVLOG(Log::LEVEL_INFO, L"[pagehost] page \"" + tag_ + L"\" loaded in " + std::to_wstring(elapsed) + L" ms");
    // Sent only when the title differs from the last one sent, so a reload with the same title
    // stays silent.
    if (UrlHelper::IsPageTitleValid(doc_.title) && doc_.title != reported_title_) {
      reported_title_ = doc_.title;
      Bundle b;
      b.putStringW(kKeyTags, tag_);
      b.putStringW(kKeyTitle, doc_.title);
      EventGlobal::fireEvent(kEvtTabUpdateTitle, b);
    }
    if (doc_.bind_account_on_close) FireTagged(kEvtTabBindAccountOnClose);
    {
      pugi::xml_document reply;
      pugi::xml_node node = reply.append_copy(Node());
      // The copied node may already carry these two in either spelling; they are removed so that
      // an old value can't hide the new one from a reader that takes the first match.
      node.remove_attribute(NodeAttr(node, kKeySubTag));
      node.remove_attribute(NodeAttr(node, kKeyTick));
      node.append_attribute(kKeySubTag).set_value(tag_.c_str());
      node.append_attribute(kKeyTick).set_value(static_cast<unsigned long long>(elapsed));
      Bundle b;
      b.putStringW(kKeyTags, tag_);
      b.putXml(kKeyXml, node);
      EventGlobal::fireEvent(kEvtDocComplete, b);
    }
    {
      Bundle b;
      b.putStringW(kKeyTags, tag_);
      b.putStringW(kKeyTime, std::to_wstring(elapsed));
      EventGlobal::fireEvent(kEvtLoadSuccess, b);
    }
    if (restore_pending_) {
      // Cleared before the event, so the restore is reported once even if a handler starts another
      // load.
      restore_pending_ = false;
      FireTagged(kEvtExceptionRestore);
    }
  } else {
    KVLOG(Log::LEVEL_WARN, L"[pagehost] page \"" + tag_ + L"\" failed to load: status " +
                               std::to_wstring(last_result_.status) + L", error " +
                               std::to_wstring(last_result_.error));
    // Only a page whose node has a non-zero ISGAME tells the hall; for others the failure shows in
    // the painted text and the log.
    if (NodeAttr(Node(), kKeyIsGame).as_int() != 0) FireTagged(kEvtTabOpenGameFail);
  }
}

void PageView::FireTagged(const char* event) {
  Bundle b;
  b.putStringW(kKeyTags, tag_);
  EventGlobal::fireEvent(event, b);
}

// Fires only for a direction whose state changed. If both were last reported as off, a move from
// one entry to a second gives position 1 of 2: back is now possible and forward is not, so a
// single event goes out with COMMAND 2 and ENABLE 1.
void PageView::ReportHistoryState() {
  bool back = history_pos_ > 0;
  bool forward = history_pos_ + 1 < history_.size();
  const struct {
    int command;
    bool now;
    bool* reported;
  } kStates[] = {{kCommandForward, forward, &reported_forward_}, {kCommandBack, back, &reported_back_}};
  for (const auto& s : kStates) {
    if (s.now == *s.reported) continue;
    *s.reported = s.now;
    Bundle b;
    b.putStringW(kKeyTags, tag_);
    b.putInt(kKeyCommand, s.command);
    b.putInt(kKeyEnable, s.now ? 1 : 0);
    EventGlobal::fireEvent(kEvtTabCommandState, b);
  }
}

// SW_SHOWNA shows the window without activating it, so the keyboard focus stays where it was.
// Focus is a separate step and works only after Show(true).
void PageView::Show(bool show) {
  visible_ = show;
  if (hwnd_) ShowWindow(hwnd_, show ? SW_SHOWNA : SW_HIDE);
}

// An inverted rectangle collapses at its left or top edge: left 100 and right 40 become 100 and
// 100, a width of 0. Without a window the value is kept for Create. HWND_TOP also raises the page
// above its sibling windows.
void PageView::SetRect(const RECT& rect) {
  rect_ = rect;
  if (rect_.right < rect_.left) rect_.right = rect_.left;
  if (rect_.bottom < rect_.top) rect_.bottom = rect_.top;
  if (hwnd_) {
    SetWindowPos(hwnd_, HWND_TOP, rect_.left, rect_.top, rect_.right - rect_.left, rect_.bottom - rect_.top,
                 SWP_NOACTIVATE);
  }
}

void PageView::Focus() {
  if (hwnd_ && visible_) SetFocus(hwnd_);
}

void PageView::RecordScriptCall(PageHostScriptCall call) {
  // A page keeps the last calls only, as many as its history keeps: the hall
  // may call a page's function often over a long session.
  if (script_calls_.size() >= kMaxHistory) script_calls_.erase(script_calls_.begin());
  script_calls_.push_back(std::move(call));
}

void PageView::SetParams(const std::wstring& type, std::vector<std::wstring> values) {
  param_type_ = type;
  params_ = std::move(values);
}

void PageView::OnRendererCrash() {
  FireTagged(kEvtRenderCrash);
  // The page is gone with its renderer: the window goes and the page host
  // reports the loss, as for any window that went without being closed.
  if (hwnd_) {
    // With closing_ false and hwnd_ still set, WM_NCDESTROY counts the window as lost and calls
    // OnPageLost. Close would do the opposite on both counts.
    closing_ = false;
    DestroyWindow(hwnd_);
  }
}

// Builds a copy of the page's state. The address comes from the node until a history exists.
PageHostPageState PageView::Snapshot() const {
  PageHostPageState s;
  s.tag = tag_;
  s.url = history_.empty() ? NodeUrl() : history_[history_pos_];
  s.title = doc_.title;
  s.load_state = load_state_;
  s.http_status = last_result_.status;
  // IsWindowVisible also needs visible parents, so this can be false after Show(true) under a
  // hidden main window.
  s.visible = hwnd_ && IsWindowVisible(hwnd_);
  s.rect = rect_;
  s.window = hwnd_;
  s.parent = parent_;
  s.muted = muted_;
  s.speed = speed_;
  s.can_go_back = history_pos_ > 0;
  s.can_go_forward = history_pos_ + 1 < history_.size();
  s.cookie_sent = last_result_.cookie_sent;
  s.script_calls = script_calls_;
  s.param_type = param_type_;
  s.params = params_;
  std::wostringstream xml;
  node_.save(xml, L"", pugi::format_raw | pugi::format_no_declaration);
  s.node_xml = xml.str();
  for (const auto& b : doc_.blocks) s.texts.push_back(b.text);
  // These areas come from the last Paint, so links not painted yet or lying below the window's
  // edge are missing. The indexes fit doc_, because the list is cleared wherever doc_ is replaced.
  for (const auto& r : link_rects_) {
    PageHostLink link;
    link.rect = r.first;
    link.text = doc_.blocks[static_cast<size_t>(r.second)].text;
    s.links.push_back(link);
  }
  return s;
}

// Answers the index of the link's block in doc_, not its place in link_rects_, or -1 when the
// point is on no link. The point is in client coordinates.
int PageView::HitLink(POINT pt) const {
  for (const auto& r : link_rects_) {
    if (PtInRect(&r.first, pt)) return r.second;
  }
  return -1;
}

void PageView::ClickLink(int index) {
  if (index < 0 || static_cast<size_t>(index) >= doc_.blocks.size()) return;
  // The reference holds only while doc_ is unchanged. Navigate replaces doc_, so nothing may be
  // read from link after that call.
  const PageBlock& link = doc_.blocks[static_cast<size_t>(index)];
  std::wstring base = history_.empty() ? NodeUrl() : history_[history_pos_];
  // After a redirect, relative links are resolved against the address that really answered.
  if (!last_result_.final_url.empty()) base = last_result_.final_url;
  std::wstring url = ResolveLink(base, link.href);
  if (url.empty() || !UrlHelper::IsValidUrl(url)) {
    KVLOG(Log::LEVEL_INFO, L"[pagehost] a link on \"" + tag_ + L"\" goes to no web page; ignored");
    return;
  }
  if (!link.new_window) {
    Navigate(url);
    return;
  }
  // The hall is asked to open the link, and this page stays where it is. The game attributes are
  // added only for a link with a game id.
  pugi::xml_document doc;
  pugi::xml_node node = doc.append_child(L"Page");
  node.append_attribute(kKeyUrl).set_value(url.c_str());
  if (!link.game_id.empty()) {
    node.append_attribute(kKeyGameId).set_value(link.game_id.c_str());
    node.append_attribute(kKeyServerId).set_value(link.server_id.c_str());
    node.append_attribute(kKeyIsGame).set_value(L"1");
  }
  Bundle b;
  b.putXml(kKeyXml, node);
  EventGlobal::fireEvent(kEvtNewWindow3, b);
}

// The hall's hot keys are tried first, so one set to plain F5 takes the place of the reload.
// Modifiers must match exactly: a key set for Ctrl does not fire while Shift is down too. The
// event carries the index of the entry.
void PageView::OnKey(UINT vk) {
  int mods = Modifiers();
  const HotKeyEntry* keys = owner_->HotKeys();
  for (int i = 0; i < kHotKeyCount; ++i) {
    if (keys[i].virtual_key != 0 && static_cast<UINT>(keys[i].virtual_key) == vk && keys[i].modifiers == mods) {
      Bundle b;
      b.putInt(kKeyHotKey, i);
      EventGlobal::fireEvent(kEvtTriggerHotKey, b);
      return;
    }
  }
  if (vk == VK_F5 && mods == 0) {
    Reload();
  } else if (vk == VK_LEFT && mods == kModAlt) {
    Back();
  } else if (vk == VK_RIGHT && mods == kModAlt) {
    Forward();
  }
}

LRESULT CALLBACK PageView::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // This message brings the pointer given to CreateWindowExW. A message that arrives earlier finds
  // no page and gets the default handling.
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  PageView* self = FromWindow(hwnd);
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    // No more messages may reach the page through this window, so the pointer goes first.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    // Close sets closing_ and clears hwnd_ before it destroys the window, so both conditions hold
    // only when the window went some other way, for example together with its parent.
    bool lost = !self->closing_ && self->hwnd_ == hwnd;
    if (self->hwnd_ == hwnd) self->hwnd_ = nullptr;
    {
      std::lock_guard<std::mutex> hold(self->slot_->mu);
      if (self->slot_->hwnd == hwnd) self->slot_->hwnd = nullptr;
    }
    self->visible_ = false;
    // The owner is told last, when the handle, the slot and the visibility already show a page
    // without a window.
    if (lost) self->owner_->OnPageLost(self);
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  try {
    return self->Handle(msg, wp, lp);
  } catch (...) {
    KVLOG(Log::LEVEL_ERROR, L"[pagehost] a page window message failed with an exception");
    return 0;
  }
}

LRESULT PageView::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  HWND hwnd = hwnd_;
  switch (msg) {
    case kMsgLoaded:
      OnLoaded(0);
      return 0;
    // Tells Windows that the background is done. Paint fills the whole client area itself, and
    // erasing here would flash between two pictures.
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) {
        RECT client;
        GetClientRect(hwnd, &client);
        // At least one pixel each way, because GDI answers a size of 0 with a monochrome bitmap.
        int w = std::max(1L, client.right);
        int h = std::max(1L, client.bottom);
        // Painted off screen first, so a page never flickers while it loads.
        KVBASE::KvMemDC mem(CreateCompatibleDC(dc));
        KVBASE::KvBitmap bmp(CreateCompatibleBitmap(dc, w, h));
        if (mem.IsValid() && bmp.IsValid()) {
          HGDIOBJ old = SelectObject(mem, bmp);
          Paint(mem, client);
          BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
          // bmp is destroyed before mem, and GDI doesn't delete a bitmap that is still selected
          // into a device context.
          SelectObject(mem, old);
        } else {
          // Without a buffer the page is drawn straight to the window, where it may flicker but
          // still shows.
          Paint(dc, client);
        }
        EndPaint(hwnd, &ps);
      }
      return 0;
    }
    case WM_SIZE:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    // Claims the arrow and other keys, so that a dialog's keyboard navigation doesn't take them
    // before OnKey.
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd);
      // The casts keep the sign: without them a coordinate of -1 would be read as 65535.
      POINT pt = {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
      int link = HitLink(pt);
      if (link >= 0) ClickLink(link);
      return 0;
    }
    case WM_SETCURSOR: {
      POINT pt;
      // WM_SETCURSOR carries no position, so the pointer's place is asked for and turned into
      // client coordinates.
      GetCursorPos(&pt);
      ScreenToClient(hwnd, &pt);
      if (LOWORD(lp) == HTCLIENT && HitLink(pt) >= 0) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    }
    case WM_KEYDOWN:
      OnKey(static_cast<UINT>(wp));
      return 0;
    case WM_SYSKEYDOWN:
      // Keys pressed with Alt arrive here, which is how Alt+Left and Alt+Right reach OnKey. Alt
      // alone and F4 go on to the default handling, so the menu and Alt+F4 keep working.
      if (wp != VK_MENU && wp != VK_F4) {
        OnKey(static_cast<UINT>(wp));
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Lays the page out from top to bottom, with y as the next free line. The link areas are rebuilt
// on the way, so a click is tested against what was drawn last.
void PageView::Paint(HDC dc, const RECT& client) {
  KVBASE::KvBrush white(CreateSolidBrush(RGB(0xFF, 0xFF, 0xFF)));
  FillRect(dc, &client, white);
  SetBkMode(dc, TRANSPARENT);
  const PageFonts& fonts = owner_->Fonts();
  int left = kMargin;
  // Keeps the column at least 40 pixels wide. In a client area 60 wide the margin alone would put
  // the right edge at 28, left of the left edge at 32; 72 is used instead.
  int right = std::max(left + 40, static_cast<int>(client.right) - kMargin);
  int y = 26;
  std::wstring url = history_.empty() ? NodeUrl() : history_[history_pos_];
  if (load_state_ == kLoaded && !last_result_.final_url.empty()) url = last_result_.final_url;

  std::wstring heading = doc_.title;
  // The heading falls back from the document's title to the node's title, and then to the failure
  // text or the address.
  if (!UrlHelper::IsPageTitleValid(heading)) heading = NodeAttr(Node(), kKeyTitle).value();
  if (heading.empty()) heading = load_state_ == kFailed ? L"无法显示此页" : url;
  y += DrawBlock(dc, fonts.heading, kTextColour, heading, left, y, right) + 6;
  y += DrawBlock(dc, fonts.address, kGreyColour, url, left, y, right) + 14;
  {
    KVBASE::KvPen pen(CreatePen(PS_SOLID, 1, kLineColour));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, left, y, nullptr);
    LineTo(dc, right, y);
    SelectObject(dc, old);
  }
  y += 20;

  // Cleared before the early returns, so the loading and failure views have nothing to click.
  link_rects_.clear();
  if (load_state_ == kLoading || load_state_ == kNotLoaded) {
    DrawBlock(dc, fonts.text, kGreyColour, L"正在加载页面…", left, y, right);
    return;
  }
  if (load_state_ == kFailed) {
    y += DrawBlock(dc, fonts.h2, kErrorColour, L"无法打开此页面", left, y, right) + 10;
    std::wstring why;
    // The address is tested first because a bad one was never fetched. A non-zero status means
    // that a server answered; otherwise the error code is shown.
    if (!UrlHelper::IsValidUrl(url)) {
      why = L"这不是一个有效的网页地址。";
    } else if (last_result_.status != 0) {
      why = L"服务器返回了 HTTP " + std::to_wstring(last_result_.status) + L"。";
    } else {
      why = L"无法连接到服务器（错误 " + std::to_wstring(last_result_.error) + L"）。";
    }
    y += DrawBlock(dc, fonts.text, kTextColour, why, left, y, right) + 8;
    DrawBlock(dc, fonts.text, kGreyColour, L"请稍后按 F5 刷新重试。", left, y, right);
    return;
  }
  bool skipped_title = false;
  // Ends at the first block that would begin below the window, so blocks further down get no link
  // area.
  for (size_t i = 0; i < doc_.blocks.size() && y < client.bottom; ++i) {
    const PageBlock& b = doc_.blocks[i];
    switch (b.kind) {
      case PageBlock::kHeading1:
        // The first heading usually repeats the title shown above it.
        if (!skipped_title && b.text == heading) {
          skipped_title = true;
          continue;
        }
        y += DrawBlock(dc, fonts.h1, kTextColour, b.text, left, y, right) + 12;
        break;
      case PageBlock::kHeading2:
        y += 4;
        y += DrawBlock(dc, fonts.h2, kTextColour, b.text, left, y, right) + 8;
        break;
      case PageBlock::kParagraph:
        y += DrawBlock(dc, fonts.text, kTextColour, b.text, left, y, right) + 10;
        break;
      case PageBlock::kLink: {
        RECT painted;
        y += DrawBlock(dc, fonts.link, kLinkColour, b.text, left, y, right, &painted) + 8;
        // The block index is stored with the area, since ClickLink needs the block's address and
        // game fields.
        link_rects_.emplace_back(painted, static_cast<int>(i));
        break;
      }
    }
  }
}

}  // namespace pagehost
