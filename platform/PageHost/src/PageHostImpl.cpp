/*
 * Routes the hall's page events to PageView objects kept in a map under their lower-case tags, all
 * on the thread that called Start. Start creates the message-only host window before it
 * subscribes, because monitor rounds, lost-page checks and the deletion of closed pages run from
 * that window's messages. Most slots find their page through the tag in the event's XML node and
 * pass the work on; an accepted start is answered by a 0 under DMCODE in the same bundle. A page
 * dropped by a slot goes to the graveyard first, so it outlives the event being handled.
 */
#include "PageHostImpl.h"

#include <algorithm>

#include "KvHandle.h"
#include "KvString.h"
#include "Log.h"
#include "PageHostEventNames.h"

namespace pagehost {

namespace {

constexpr wchar_t kHostWindowClass[] = L"KvPageHostMsg";
constexpr UINT kMsgCheckLost = WM_APP + 0x132;
constexpr UINT kMsgSweep = WM_APP + 0x133;
// Sent rather than posted, so that a Stop on another thread waits until the owning thread has
// handled it.
constexpr UINT kMsgStop = WM_APP + 0x134;
constexpr UINT_PTR kMonitorTimer = 1;

std::wstring Lower(std::wstring s) { return KVBASE::ToLower(s); }

// Widens byte by byte, which is correct for the ASCII event names it is given here.
std::wstring Widen(const char* s) { return std::wstring(s, s + strlen(s)); }

// Finds the module by the address of this very function, so the window classes belong to the DLL
// and not to the program that loaded it. The reference count stays as it was, so no FreeLibrary is
// owed.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// Runs only when a font of the requested name exists; the 0 ends the enumeration at the first hit.
int CALLBACK OnFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM lp) {
  *reinterpret_cast<bool*>(lp) = true;
  return 0;
}

// The CJK face that is installed: the setup installs one for Wine, Windows
// has its own.
std::wstring PageFace() {
  // Tried in this order. If no face is found, the preset Tahoma stands and GDI picks the nearest
  // font.
  static const wchar_t* const kFaces[] = {L"Microsoft YaHei", L"WenQuanYi Micro Hei", L"SimSun", L"Tahoma"};
  HDC dc = GetDC(nullptr);
  std::wstring use = L"Tahoma";
  for (const wchar_t* face : kFaces) {
    LOGFONTW lf = {};
    lf.lfCharSet = DEFAULT_CHARSET;
    // lf is zeroed and at most 31 of its 32 characters are written, so the name stays terminated.
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    bool found = false;
    EnumFontFamiliesExW(dc, &lf, OnFace, reinterpret_cast<LPARAM>(&found), 0);
    if (found) {
      use = face;
      break;
    }
  }
  ReleaseDC(nullptr, dc);
  return use;
}

// The minus sign makes px the character height; a positive value would be taken as the cell
// height, which includes the internal leading.
HFONT MakeFont(const std::wstring& face, int px, int weight, bool underline) {
  return CreateFontW(-px, 0, 0, 0, weight, FALSE, underline ? TRUE : FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, face.c_str());
}

}  // namespace

PageHostImpl& PageHostImpl::Instance() {
  static PageHostImpl host;
  return host;
}

// A second call on the same thread succeeds without doing anything; a call on another thread is
// refused while the host runs. thread_ is set only once the host window exists, because Stop takes
// a thread_ of 0 to mean there is nothing to undo.
bool PageHostImpl::Start() {
  DWORD me = GetCurrentThreadId();
  if (thread_ == me) return true;
  if (thread_ != 0) {
    KVLOG(Log::LEVEL_ERROR, L"[pagehost] already started on another thread");
    return false;
  }
  HINSTANCE instance = ThisModule();
  if (!PageView::RegisterClass(instance)) {
    KVLOG(Log::LEVEL_ERROR, L"[pagehost] could not register the page window class");
    return false;
  }
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  // Stop does not unregister this class, so a later Start finds it here already.
  if (!GetClassInfoExW(instance, kHostWindowClass, &wc)) {
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &PageHostImpl::HostWndProc;
    wc.hInstance = instance;
    wc.lpszClassName = kHostWindowClass;
    RegisterClassExW(&wc);
  }
  host_wnd_ = CreateWindowExW(0, kHostWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (!host_wnd_) {
    KVLOG(Log::LEVEL_ERROR, L"[pagehost] could not create its message window");
    return false;
  }
  thread_ = me;
  CreateFonts();
  fetcher_.Start();
  for (auto& key : hotkeys_) key = HotKeyEntry();

  typedef bool (PageHostImpl::*Slot)(EventSender*, Bundle&);
  const struct {
    const char* name;
    Slot slot;
  } kSlots[] = {
      {kEvtRunParams, &PageHostImpl::OnRunParams},     {kEvtOnShow, &PageHostImpl::OnShow},
      {kEvtSetWndRect, &PageHostImpl::OnSetWndRect},   {kEvtExit, &PageHostImpl::OnExit},
      {kEvtRefresh, &PageHostImpl::OnRefresh},         {kEvtForward, &PageHostImpl::OnForward},
      {kEvtBackward, &PageHostImpl::OnBackward},       {kEvtFocus, &PageHostImpl::OnFocus},
      {kEvtOnMute, &PageHostImpl::OnMute},             {kEvtSpeedTool, &PageHostImpl::OnSpeedTool},
      {kEvtUpdateAccount, &PageHostImpl::OnUpdateAccount}, {kEvtUpdateParams, &PageHostImpl::OnUpdateParams},
      {kEvtExecScriptFun, &PageHostImpl::OnExecScriptFun}, {kEvtSetUrl, &PageHostImpl::OnSetUrl},
      {kEvtUpdateTags, &PageHostImpl::OnUpdateTags},   {kEvtChangeHotKey, &PageHostImpl::OnChangeHotKey},
  };
  for (const auto& s : kSlots) {
    // Synchronous delivery: the start is answered inside the fire, and the
    // others keep their order relative to it.
    if (!EventGlobal::connectEvent(s.name, this, s.slot)) {
      KVLOG(Log::LEVEL_ERROR, L"[pagehost] could not subscribe to " + Widen(s.name));
      // thread_ is set by now, so Stop does its full work: it removes the subscriptions made so
      // far and ends the fetcher and the host window.
      Stop();
      return false;
    }
  }
  KVLOG(Log::LEVEL_INFO, L"[pagehost] started");
  return true;
}

void PageHostImpl::Stop() {
  if (thread_ == 0) return;
  if (thread_ != GetCurrentThreadId()) {
    // The windows belong to the starting thread: the stop runs there when
    // that thread still takes messages. When it has ended, its windows went
    // with it and the rest can be ended here.
    DWORD_PTR answer = 0;
    // Waits five seconds at most. A non-zero return means the owning thread has handled kMsgStop.
    if (host_wnd_ && SendMessageTimeoutW(host_wnd_, kMsgStop, 0, 0, SMTO_BLOCK, 5000, &answer)) return;
    // The wait of zero milliseconds only asks whether the thread has ended. WAIT_TIMEOUT means it
    // still runs, and then nothing is touched; a thread that can no longer be opened is taken as
    // ended.
    KVBASE::KvHandle owner(OpenThread(SYNCHRONIZE, FALSE, thread_));
    if (owner.IsValid() && WaitForSingleObject(owner, 0) == WAIT_TIMEOUT) {
      KVLOG(Log::LEVEL_ERROR, L"[pagehost] Stop on another thread while the starting thread runs; not stopped");
      return;
    }
  }
  // Unsubscribing comes first, so that no slot can add or look up a page while the map is being
  // emptied.
  EventGlobal::removeEventIfThis(this);
  fetcher_.Stop();
  // Close marks the page as closing before its window goes, so these windows are not reported as
  // lost.
  for (auto& page : pages_) page.second->Close();
  pages_.clear();
  graveyard_.clear();
  lost_tags_.clear();
  if (host_wnd_) {
    KillTimer(host_wnd_, kMonitorTimer);
    DestroyWindow(host_wnd_);
    host_wnd_ = nullptr;
  }
  // The fonts go after the pages, because PageView::Paint draws with them.
  fonts_ = PageFonts();
  // The flags are reset together with the window: a timer or message still pending there will
  // never arrive to clear them, and a flag left set would block the next run.
  monitor_armed_ = false;
  monitor_rounds_ = 0;
  lost_check_posted_ = false;
  sweep_posted_ = false;
  thread_ = 0;
  KVLOG(Log::LEVEL_INFO, L"[pagehost] stopped");
}

void PageHostImpl::CreateFonts() {
  std::wstring face = PageFace();
  fonts_.heading.Reset(MakeFont(face, 26, FW_BOLD, false));
  fonts_.address.Reset(MakeFont(face, 13, FW_NORMAL, false));
  fonts_.h1.Reset(MakeFont(face, 21, FW_BOLD, false));
  fonts_.h2.Reset(MakeFont(face, 17, FW_SEMIBOLD, false));
  fonts_.text.Reset(MakeFont(face, 15, FW_NORMAL, false));
  fonts_.link.Reset(MakeFont(face, 15, FW_NORMAL, true));
}

// The order is that of the lower-case map keys, while each tag is returned in its own spelling.
std::vector<std::wstring> PageHostImpl::TagsForTesting() const {
  std::vector<std::wstring> tags;
  for (const auto& page : pages_) tags.push_back(page.second->tag());
  return tags;
}

// A stopped host has thread_ 0, which is no thread's id, so events are dropped then as well.
bool PageHostImpl::OnUiThread(const char* event) const {
  if (GetCurrentThreadId() == thread_) return true;
  KVLOG(Log::LEVEL_ERROR, L"[pagehost] " + Widen(event) + L" came on another thread than the page host's; dropped");
  return false;
}

// The map keeps ownership. Don't hold the pointer beyond the current event, since a later sweep
// may delete the page.
PageView* PageHostImpl::Find(const std::wstring& tag) const {
  if (tag.empty()) return nullptr;
  auto it = pages_.find(Lower(tag));
  return it == pages_.end() ? nullptr : it->second.get();
}

// Null stands alike for a wrong thread, a missing node, an empty tag and an unknown page, so a
// slot only has to test the pointer.
PageView* PageHostImpl::PageOf(const Bundle& data, const char* event) {
  if (!OnUiThread(event)) return nullptr;
  pugi::xml_node node = data.getXml(kKeyXml);
  std::wstring tag = node ? NodeAttr(node, kKeyTags).value() : L"";
  PageView* view = Find(tag);
  if (!view) {
    KVLOG(Log::LEVEL_DEBUG, L"[pagehost] " + Widen(event) + L" names no page of this host (tag \"" + tag + L"\")");
  }
  return view;
}

// DMCODE is not written on this path, so the bundle carries no acceptance. The timer armed here
// later asks the hall for another start.
void PageHostImpl::RefusedStart(const wchar_t* why) {
  KVLOG(Log::LEVEL_WARN, std::wstring(L"[pagehost] start refused: ") + why);
  ArmMonitor();
}

// Zero selects the default of 5000 ms. SetTimer with the same window and id replaces the running
// timer, so its count begins again.
void PageHostImpl::SetMonitorDelayForTesting(DWORD ms) {
  monitor_delay_ms_ = ms ? ms : kMonitorDelayMs;
  // A round already waiting waits the new time.
  if (monitor_armed_ && host_wnd_) SetTimer(host_wnd_, kMonitorTimer, monitor_delay_ms_, nullptr);
}

// Keeps one timer at a time and at most five rounds between accepted starts. The first refusal
// arms the timer and further ones during the wait change nothing; after the fifth firing
// monitor_rounds_ is 5, and arming is refused until OnRunParams sets it back to 0.
void PageHostImpl::ArmMonitor() {
  if (monitor_armed_ || !host_wnd_) return;
  if (monitor_rounds_ >= kMaxMonitorRounds) {
    KVLOG(Log::LEVEL_INFO, L"[pagehost] no more monitor events until a page starts");
    return;
  }
  // Marked as armed only when the timer exists; otherwise one failed SetTimer would keep later
  // refusals from trying again.
  if (SetTimer(host_wnd_, kMonitorTimer, monitor_delay_ms_, nullptr)) monitor_armed_ = true;
}

// Starts a new page or restarts the one with the same tag. The return value is true for a refusal
// too, so acceptance shows only in DMCODE. All checks of the node come before the map is touched,
// so a bad node leaves an existing page as it was.
bool PageHostImpl::OnRunParams(EventSender*, Bundle& data) {
  if (!OnUiThread(kEvtRunParams)) return true;
  pugi::xml_node node = data.getXml(kKeyXml);
  if (!node) {
    RefusedStart(L"no page node");
    return true;
  }
  std::wstring tag = NodeAttr(node, kKeyTags).value();
  if (tag.empty()) {
    RefusedStart(L"the page node has no tag");
    return true;
  }
  // The handle travels as a number in the attribute's text; a missing attribute gives 0 and so a
  // null parent.
  HWND parent = reinterpret_cast<HWND>(static_cast<INT_PTR>(NodeAttr(node, kKeyHwnd).as_llong(0)));
  DWORD owner_pid = 0;
  // The comma expression first fills owner_pid and then yields it for the comparison, so a window
  // of another process is refused.
  if (!parent || !IsWindow(parent) || (GetWindowThreadProcessId(parent, &owner_pid), owner_pid) != GetCurrentProcessId()) {
    RefusedStart(L"the page node names no window of this program");
    return true;
  }
  bool restore = std::wstring(NodeAttr(node, kKeyRestore).value()) == L"1";
  // A start that doesn't carry BCREATENEW counts as one that wants a new window.
  bool create_new = data.getInt(kKeyCreateNew, 1) != 0;

  std::wstring key = Lower(tag);
  auto it = pages_.find(key);
  PageView* view = nullptr;
  if (it != pages_.end()) {
    view = it->second.get();
    // The window is reused only when the hall allows it and the parent is unchanged, as Create
    // puts the window under the parent it is given.
    bool keep_window = !create_new && view->HasWindow() && view->parent() == parent;
    // Applied even when the window is kept, so the load below uses the new address, cookie and
    // restore flag.
    view->ApplyStartNode(node, restore);
    if (!keep_window && !view->Create(parent)) {
      // Create has already closed the old window, so the page can't simply stay. It is moved out
      // before the erase, which would otherwise delete it at once.
      graveyard_.push_back(std::move(it->second));
      pages_.erase(it);
      PostSweep();
      RefusedStart(L"no window for the page");
      return true;
    }
  } else {
    // The page enters the map only after its window exists; on failure the unique_ptr deletes it
    // and no entry is left behind.
    std::unique_ptr<PageView> created(new PageView(this, node));
    created->ApplyStartNode(node, restore);
    if (!created->Create(parent)) {
      RefusedStart(L"no window for the page");
      return true;
    }
    view = created.get();
    pages_[key] = std::move(created);
  }
  // Loading comes after the page is in the map, because it can fire history events at once and
  // their handlers may send events that look this page up.
  view->LoadStartAddress();
  data.putInt(kKeyDmCode, 0);
  // An accepted start gives the monitor all its rounds back. A timer that is already armed still
  // fires.
  monitor_rounds_ = 0;
  KVLOG(Log::LEVEL_INFO, L"[pagehost] page \"" + tag + L"\" started" + (restore ? L" (restore)" : L"") +
                             (create_new ? L"" : L" (same window)"));
  return true;
}

bool PageHostImpl::OnShow(EventSender*, Bundle& data) {
  if (PageView* view = PageOf(data, kEvtOnShow)) view->Show(data.getInt(kKeyShow) != 0);
  return true;
}

bool PageHostImpl::OnSetWndRect(EventSender*, Bundle& data) {
  PageView* view = PageOf(data, kEvtSetWndRect);
  if (!view) return true;
  RECT rect;
  if (!data.getRect(kKeyRect, &rect)) {
    KVLOG(Log::LEVEL_WARN, L"[pagehost] a page rectangle event without a rectangle; ignored");
    return true;
  }
  view->SetRect(rect);
  return true;
}

bool PageHostImpl::OnExit(EventSender*, Bundle& data) {
  PageView* view = PageOf(data, kEvtExit);
  if (!view) return true;
  // The window goes now and a running fetch loses its target; only the deletion of the object
  // waits.
  view->Close();
  // The map is searched again so that no iterator is held across Close, which sends window
  // messages while it destroys the window.
  auto it = pages_.find(Lower(view->tag()));
  if (it != pages_.end()) {
    // The page object may be on the stack (a handler of its own event closed
    // it): it goes on the next message of the host window.
    graveyard_.push_back(std::move(it->second));
    pages_.erase(it);
    PostSweep();
  }
  return true;
}

bool PageHostImpl::OnRefresh(EventSender*, Bundle& data) {
  if (PageView* view = PageOf(data, kEvtRefresh)) view->Reload();
  return true;
}

bool PageHostImpl::OnForward(EventSender*, Bundle& data) {
  if (PageView* view = PageOf(data, kEvtForward)) view->Forward();
  return true;
}

bool PageHostImpl::OnBackward(EventSender*, Bundle& data) {
  if (PageView* view = PageOf(data, kEvtBackward)) view->Back();
  return true;
}

bool PageHostImpl::OnFocus(EventSender*, Bundle& data) {
  if (PageView* view = PageOf(data, kEvtFocus)) view->Focus();
  return true;
}

bool PageHostImpl::OnMute(EventSender*, Bundle& data) {
  if (PageView* view = PageOf(data, kEvtOnMute)) view->SetMuted(data.getInt(kKeyMute) != 0);
  return true;
}

bool PageHostImpl::OnSpeedTool(EventSender*, Bundle& data) {
  if (PageView* view = PageOf(data, kEvtSpeedTool)) view->SetSpeed(data.getInt(kKeySpeed));
  return true;
}

bool PageHostImpl::OnUpdateAccount(EventSender*, Bundle& data) {
  if (PageView* view = PageOf(data, kEvtUpdateAccount)) view->UpdateAccount(data.getXml(kKeyXml));
  return true;
}

// The values lie under the keys "0" to NUM - 1, so NUM 3 reads "0", "1" and "2". A missing NUM
// gives an empty list and true; a number outside the range gives false and leaves out as it was.
bool PageHostImpl::ReadList(const Bundle& data, std::vector<std::wstring>& out, const char* event) const {
  int num = data.getInt(kKeyNum, 0);
  if (num < 0 || num > kMaxParams) {
    KVLOG(Log::LEVEL_WARN, L"[pagehost] " + Widen(event) + L" with " + std::to_wstring(num) +
                               L" values (0 to " + std::to_wstring(kMaxParams) + L" taken); ignored");
    return false;
  }
  out.clear();
  for (int i = 0; i < num; ++i) out.push_back(data.getStringW(std::to_wstring(i)));
  return true;
}

bool PageHostImpl::OnUpdateParams(EventSender*, Bundle& data) {
  PageView* view = PageOf(data, kEvtUpdateParams);
  std::vector<std::wstring> values;
  // A refused list leaves the page's former type and values in place.
  if (view && ReadList(data, values, kEvtUpdateParams)) view->SetParams(data.getStringW(kKeyParamType), values);
  return true;
}

bool PageHostImpl::OnExecScriptFun(EventSender*, Bundle& data) {
  PageView* view = PageOf(data, kEvtExecScriptFun);
  if (!view) return true;
  std::wstring name = data.getStringW(kKeyFunName);
  // The name may come from a lobby link: it is a name to look up, never text
  // to run, so anything but a plain (dotted) identifier is refused.
  if (!IsScriptFunctionName(name)) {
    KVLOG(Log::LEVEL_WARN, L"[pagehost] refused a page function call on \"" + view->tag() +
                               L"\": the name is no identifier (" + std::to_wstring(name.size()) +
                               L" characters)");
    return true;
  }
  PageHostScriptCall call;
  call.function = name;
  if (!ReadList(data, call.args, kEvtExecScriptFun)) return true;
  KVLOG(Log::LEVEL_INFO, L"[pagehost] page \"" + view->tag() + L"\": function " + name + L" with " +
                             std::to_wstring(call.args.size()) + L" arguments recorded");
  // The call is only stored with the page; no script runs.
  view->RecordScriptCall(std::move(call));
  return true;
}

bool PageHostImpl::OnSetUrl(EventSender*, Bundle& data) {
  PageView* view = PageOf(data, kEvtSetUrl);
  if (!view) return true;
  std::wstring url = NodeAttr(data.getXml(kKeyXml), kKeyUrl).value();
  if (url.empty()) {
    KVLOG(Log::LEVEL_WARN, L"[pagehost] a new address for \"" + view->tag() + L"\" without an address; ignored");
    return true;
  }
  // The node gets the address too, so NodeUrl and the node sent with DOCCOMPLETE follow the
  // change.
  view->SetNodeAttribute(kKeyUrl, url);
  view->Navigate(url);
  return true;
}

// The old tag comes as a plain bundle value and the new one inside the node, so PageOf, which
// looks in the node, can't be used here.
bool PageHostImpl::OnUpdateTags(EventSender*, Bundle& data) {
  if (!OnUiThread(kEvtUpdateTags)) return true;
  std::wstring old_tag = data.getStringW(kKeyTags);
  pugi::xml_node node = data.getXml(kKeyXml);
  std::wstring new_tag = node ? NodeAttr(node, kKeyTags).value() : L"";
  auto it = pages_.find(Lower(old_tag));
  if (old_tag.empty() || it == pages_.end()) {
    KVLOG(Log::LEVEL_DEBUG, L"[pagehost] tag change for no page of this host (\"" + old_tag + L"\")");
    return true;
  }
  if (new_tag.empty()) {
    KVLOG(Log::LEVEL_WARN, L"[pagehost] tag change of \"" + old_tag + L"\" to an empty tag; ignored");
    return true;
  }
  std::wstring new_key = Lower(new_tag);
  // A change of letter case alone, such as "Lobby" to "LOBBY", keeps the key "lobby"; without the
  // first test the page would be taken for its own rival.
  if (new_key != it->first && pages_.count(new_key)) {
    KVLOG(Log::LEVEL_WARN, L"[pagehost] tag change of \"" + old_tag + L"\" to \"" + new_tag +
                               L"\", which another page has; ignored");
    return true;
  }
  // A map key can't be changed in place, so the page is moved out and filed again. The object
  // stays the same, and its window and running load go on.
  std::unique_ptr<PageView> view = std::move(it->second);
  pages_.erase(it);
  view->UpdateNode(node);
  pages_[new_key] = std::move(view);
  return true;
}

bool PageHostImpl::OnChangeHotKey(EventSender*, Bundle& data) {
  if (!OnUiThread(kEvtChangeHotKey)) return true;
  pugi::xml_node node = data.getXml(kKeyXml);
  // Hot keys that the node doesn't mention keep their former setting.
  for (pugi::xml_node child = node.child(kKeyHotKeyNode); child; child = child.next_sibling(kKeyHotKeyNode)) {
    int index = NodeAttr(child, kKeyHotKey).as_int(-1);
    int modifiers = NodeAttr(child, kKeyModifier).as_int(0);
    int vk = NodeAttr(child, kKeyVirtualKey).as_int(0);
    // The allowed modifier bits add up to 7, so 5 (Alt and Shift) passes and 8 is refused. A
    // virtual key of 0 passes as well and turns the entry off, since PageView::OnKey skips it.
    if (index < 0 || index >= kHotKeyCount || vk < 0 || vk > 0xFF || (modifiers & ~(kModAlt | kModCtrl | kModShift))) {
      KVLOG(Log::LEVEL_WARN, L"[pagehost] a hot key out of range (index " + std::to_wstring(index) + L"); ignored");
      continue;
    }
    hotkeys_[index].modifiers = modifiers;
    hotkeys_[index].virtual_key = vk;
  }
  return true;
}

// Called while the window is being destroyed. The tag is kept instead of the pointer, because the
// page may be deleted before the check runs.
void PageHostImpl::OnPageLost(PageView* view) {
  lost_tags_.push_back(view->tag());
  // Checked a moment later: when the hall's main window is being destroyed
  // its children go first, and that is no failure of the page.
  if (!lost_check_posted_ && host_wnd_ && PostMessageW(host_wnd_, kMsgCheckLost, 0, 0)) lost_check_posted_ = true;
}

// A page that has a window again was restarted and is skipped. One whose parent has gone is
// dropped without an event; one whose parent still exists is reported and stays in the map, so a
// start with its tag can reuse it.
void PageHostImpl::CheckLostPages() {
  lost_check_posted_ = false;
  std::vector<std::wstring> tags;
  // The list is taken over before any event fires, so a page lost inside a handler goes into a
  // fresh list with its own check and doesn't disturb this loop.
  tags.swap(lost_tags_);
  for (const auto& tag : tags) {
    auto it = pages_.find(Lower(tag));
    if (it == pages_.end() || it->second->HasWindow()) continue;
    if (!IsWindow(it->second->parent())) {
      KVLOG(Log::LEVEL_INFO, L"[pagehost] page \"" + tag + L"\" went with its main window");
      graveyard_.push_back(std::move(it->second));
      pages_.erase(it);
      PostSweep();
      continue;
    }
    KVLOG(Log::LEVEL_WARN, L"[pagehost] page \"" + tag + L"\" lost its window; reporting it");
    Bundle b;
    b.putStringW(kKeyTags, tag);
    EventGlobal::fireEvent(kEvtException, b);
  }
}

// One message serves all pages waiting in the graveyard, so a second is not posted while one is
// pending.
void PageHostImpl::PostSweep() {
  if (!sweep_posted_ && host_wnd_ && PostMessageW(host_wnd_, kMsgSweep, 0, 0)) sweep_posted_ = true;
}

LRESULT CALLBACK PageHostImpl::HostWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  PageHostImpl& host = Instance();
  // An exception must not travel out through the system's message dispatch.
  try {
    // Not yet true while CreateWindowExW runs in Start, so the creation messages get the default
    // handling.
    if (hwnd == host.host_wnd_) {
      if (msg == kMsgCheckLost) {
        host.CheckLostPages();
        return 0;
      }
      if (msg == kMsgStop) {
        host.Stop();
        return 0;
      }
      if (msg == kMsgSweep) {
        host.sweep_posted_ = false;
        host.graveyard_.clear();
        return 0;
      }
      if (msg == WM_TIMER && wp == kMonitorTimer) {
        // A window timer repeats until it is killed; this makes each round fire once. The state is
        // settled before the event, because the hall may answer inside the fire: a refused start
        // can then arm the next round, and an accepted one sets the count to 0.
        KillTimer(hwnd, kMonitorTimer);
        host.monitor_armed_ = false;
        ++host.monitor_rounds_;
        KVLOG(Log::LEVEL_INFO, L"[pagehost] monitor: asking the hall to restart a stopped page");
        EventGlobal::fireEvent(kEvtOnMonitor);
        return 0;
      }
    }
  } catch (...) {
    KVLOG(Log::LEVEL_ERROR, L"[pagehost] a host window message failed with an exception");
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace pagehost
