/*
 * Turns usage events into report items, appends them to a local file and queues them for the
 * network, as the channel flags say. Init supplies the product data and must come before
 * InitSession and Start; Post then builds each event from the shared state in Impl. That state is
 * guarded by one lock, while file writes, log calls and the stopping of a sender happen after it
 * is released. The sender is made on the first event that needs it and dropped by StopSync or a
 * changed address, after which a later event makes a new one.
 */
#include "MxrDataReport.h"

#include <windows.h>
#include <objbase.h>

#include <memory>
#include <mutex>
#include <vector>

#include "Log.h"
#include "LogCommon.h"
#include "ReportSender.h"

using kvlog_detail::NumberField;
using kvlog_detail::ReportField;
using kvlog_detail::ReportSender;
using kvlog_detail::ReportSettings;
using kvlog_detail::TextField;

namespace {

// Null becomes an empty text, since a std::wstring must not be built from a null pointer.
std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// Gives 32 hex digits without braces or dashes, which fit the buffer of 40 with the terminator.
std::wstring NewSessionId() {
  GUID guid = {};
  if (FAILED(CoCreateGuid(&guid))) {
    // Still unique enough to tell sessions of this process apart.
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    guid.Data1 = GetCurrentProcessId();
    // The low half of the counter goes here and the high half into Data3: 0x12345678 gives 5678
    // and 1234.
    guid.Data2 = static_cast<unsigned short>(now.LowPart);
    guid.Data3 = static_cast<unsigned short>(now.LowPart >> 16);
  }
  wchar_t buf[40];
  swprintf(buf, 40, L"%08lx%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x", static_cast<unsigned long>(guid.Data1),
           guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
           guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return buf;
}

// Gives text such as "10.0.19045", or an empty text when the function is missing or fails.
std::wstring OsVersion() {
  // GetVersionEx answers what the manifest allows; ntdll tells the truth.
  struct OsInfo {
    ULONG size, major, minor, build, platform;
    WCHAR csd[128];
  } info = {};
  // RtlGetVersion reads the size to know which structure it was given, so it must be set before
  // the call.
  info.size = sizeof(info);
  using RtlGetVersionFn = LONG(WINAPI*)(OsInfo*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                  : nullptr;
  if (!fn || fn(&info) != 0) return std::wstring();
  return std::to_wstring(info.major) + L"." + std::to_wstring(info.minor) + L"." + std::to_wstring(info.build);
}

std::wstring UserLanguage() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) > 0) return name;
  return std::wstring();
}

// The primary monitor's size in pixels, as "1920x1080". A process that isn't DPI aware gets scaled
// numbers.
std::wstring ScreenSize() {
  return std::to_wstring(GetSystemMetrics(SM_CXSCREEN)) + L"x" + std::to_wstring(GetSystemMetrics(SM_CYSCREEN));
}

// Leaves an optional field out of the event altogether instead of sending it empty.
void AddIfSet(std::vector<ReportField>& fields, const char* name, const std::wstring& value) {
  if (!value.empty()) fields.push_back(TextField(name, value));
}

}  // namespace

struct MxrDataReport::Impl {
  // Not recursive: WriteLog, Post and StopSender take it themselves and must be called without it.
  mutable std::mutex lock;
  bool inited = false;
  std::wstring product, version, app, extra;
  int channel = CHANNEL_ALL;
  MxrLogImplFunc log_func = nullptr;
  // Once set by SetReportUrl it stays set, and Init no longer takes any of its settings from the
  // log config.
  bool url_overridden = false;
  ReportSettings settings = kvlog_detail::GetReportSettings();
  MxrSessionData session;
  std::wstring ref, ref_desc, game_id, server_id, user, reserved, session_extra;
  // Set by Start, cleared by InitSession and StopSync; it decides whether StopSync posts a
  // session/stop event.
  bool started = false;
  // Runs on across sessions of this object; the first event gets 1.
  uint64_t seq = 0;
  // Shared, so a Post that already took its copy can still use the sender while StopSender removes
  // it from here.
  std::shared_ptr<ReportSender> sender;

  Impl() {
    session.session_id = NewSessionId();
    session.os = OsVersion();
    session.lla = UserLanguage();
    session.sre = ScreenSize();
  }

  // The function is copied under the lock and called without it, so a callback that calls back
  // into this object doesn't deadlock. It gets the text but not the level, and whatever it throws
  // is swallowed.
  void WriteLog(int level, const std::wstring& text) {
    MxrLogImplFunc func;
    {
      std::lock_guard<std::mutex> hold(lock);
      func = log_func;
    }
    if (!func) {
      KVLOG(level, text);
      return;
    }
    try {
      func(text.c_str());
    } catch (...) {
    }
  }

  // The fields of one event; called with the lock held.
  std::vector<ReportField> Fields(const std::wstring& key, const std::wstring& label, bool has_value,
                                  unsigned long long value) {
    std::vector<ReportField> f = kvlog_detail::EventHeader();
    // The increment relies on the caller's lock; without it two threads could send the same
    // number.
    f.push_back(NumberField("seq", ++seq));
    f.push_back(TextField("session", session.session_id));
    f.push_back(TextField("key", key));
    // Labels can quote page addresses; a ticket in one must not leave here.
    f.push_back(TextField("label", Log::MaskSecrets(label)));
    // A value of 0 is still sent; only the PostEvent forms without a value leave the field out.
    if (has_value) f.push_back(NumberField("value", value));
    f.push_back(TextField("product", product));
    f.push_back(TextField("version", session.ive));
    AddIfSet(f, "app", app);
    AddIfSet(f, "cha", session.cha);
    AddIfSet(f, "pas", session.pas);
    AddIfSet(f, "tzuid", session.tzuid);
    AddIfSet(f, "rso", session.rso);
    AddIfSet(f, "sco", session.sco);
    AddIfSet(f, "ref", ref);
    AddIfSet(f, "refdesc", ref_desc);
    AddIfSet(f, "gameid", game_id);
    AddIfSet(f, "serverid", server_id);
    AddIfSet(f, "user", user);
    AddIfSet(f, "reserved", reserved);
    // The session's extra text replaces the one from Init; an empty one falls back to it.
    AddIfSet(f, "extra", Log::MaskSecrets(session_extra.empty() ? extra : session_extra));
    f.push_back(TextField("os", session.os));
    f.push_back(TextField("lla", session.lla));
    f.push_back(TextField("sre", session.sre));
    return f;
  }

  // True means written to the local file or handed to the sender, not delivered. An event for the
  // network alone returns false when no address is set.
  bool Post(const std::wstring& key, const std::wstring& label, bool has_value, unsigned long long value) {
    if (key.empty()) return false;
    std::shared_ptr<ReportSender> to;
    kvlog_detail::ReportItem item;
    int channels;
    {
      std::lock_guard<std::mutex> hold(lock);
      channels = channel;
      // Built under the lock, so the number and the session fields belong together even if
      // InitSession runs at the same time.
      item = kvlog_detail::BuildReportItem(Fields(key, label, has_value, value));
      if ((channels & CHANNEL_NETWORK) && !settings.url.empty()) {
        // The callback holds a plain pointer to this Impl, so the sender must be stopped before
        // Impl is deleted. WriteLog takes the lock, so the callback may only run once this block
        // has released it.
        if (!sender) sender = std::make_shared<ReportSender>(settings, [this](int level, const std::wstring& text) {
          WriteLog(level, text);
        });
        to = sender;
      }
    }
    bool ok = false;
    // Must come before Enqueue, which is given the item by move.
    if (channels & CHANNEL_LOCAL_FILE) ok = kvlog_detail::AppendReportLine(item.json);
    if (to) {
      to->Enqueue(std::move(item));
      ok = true;
    }
    return ok;
  }

  // Ends the current sender, if any, outside the lock.
  bool StopSender() {
    std::shared_ptr<ReportSender> old;
    {
      std::lock_guard<std::mutex> hold(lock);
      // Only one of several callers gets the sender; the others find null and return true at once.
      old.swap(sender);
    }
    if (!old) return true;
    // Stopping may wait for the queue to drain, and the sender's log callback needs the lock, so
    // holding it here could deadlock.
    bool ok = old->Stop();
    ReportSender::Counts c = old->counts();
    WriteLog(ok ? Log::LEVEL_INFO : Log::LEVEL_WARN,
             L"[datareport] sender stopped; sent " + std::to_wstring(c.sent) + L", failed " + std::to_wstring(c.failed) +
                 L", dropped " + std::to_wstring(c.dropped));
    return ok;
  }
};

MxrDataReport::MxrDataReport() : impl_(nullptr) {
  try {
    impl_ = new Impl;
  } catch (...) {
    // The object then exists without state, and the methods that need it return false, an empty
    // result or do nothing.
    impl_ = nullptr;
  }
}

MxrDataReport::~MxrDataReport() {
  if (!impl_) return;
  // Must run before the delete, because the sender logs through Impl.
  StopSync();
  delete impl_;
  impl_ = nullptr;
}

// May be called again: the new values replace the old ones, and the session id stays as it is.
bool MxrDataReport::Init(const wchar_t* product, const wchar_t* version, const wchar_t* app,
                         const wchar_t* channel_id, const wchar_t* extra) {
  if (!impl_) return false;
  try {
    if (!product || !*product) {
      impl_->WriteLog(Log::LEVEL_WARN, L"[datareport] Init without a product name");
      return false;
    }
    bool url_changed = false;
    std::wstring url;
    {
      std::lock_guard<std::mutex> hold(impl_->lock);
      impl_->inited = true;
      impl_->product = product;
      impl_->session.ive = Text(version);
      impl_->app = Text(app);
      impl_->session.cha = Text(channel_id);
      impl_->extra = Text(extra);
      if (!impl_->url_overridden) {
        ReportSettings fresh = kvlog_detail::GetReportSettings();
        // Only a new address or request form replaces a running sender; a changed timeout or queue
        // limit alone leaves it in place.
        url_changed = fresh.url != impl_->settings.url || fresh.use_get != impl_->settings.use_get;
        impl_->settings = fresh;
      }
      url = impl_->settings.url;
    }
    if (url_changed) impl_->StopSender();
    impl_->WriteLog(Log::LEVEL_INFO, L"[datareport] init " + std::wstring(product) + L" " + Text(version) + L" " +
                                         Text(app) + L"; report url " +
                                         (url.empty() ? std::wstring(L"(none)") : Log::MaskSecrets(url)));
    return true;
  } catch (...) {
    return false;
  }
}

// Applies from the next event on. Switching the network off doesn't stop a sender that is already
// running.
void MxrDataReport::SetReportChannel(int channel) {
  if (!impl_) return;
  std::lock_guard<std::mutex> hold(impl_->lock);
  impl_->channel = channel;
}

// Null goes back to the ordinary log.
void MxrDataReport::SetLogImplFunc(MxrLogImplFunc func) {
  if (!impl_) return;
  std::lock_guard<std::mutex> hold(impl_->lock);
  impl_->log_func = func;
}

void MxrDataReport::SetReportUrl(const std::wstring& url, bool use_get) {
  if (!impl_) return;
  try {
    bool changed;
    {
      std::lock_guard<std::mutex> hold(impl_->lock);
      impl_->url_overridden = true;
      changed = impl_->settings.url != url || impl_->settings.use_get != use_get;
      impl_->settings.url = url;
      impl_->settings.use_get = use_get;
    }
    // The next network event builds a sender for the new address; the old one is stopped here
    // first.
    if (changed) impl_->StopSender();
  } catch (...) {
  }
}

// Starts a new session id and replaces every session field, so a null argument clears the earlier
// value. Posts nothing itself; Start does that.
bool MxrDataReport::InitSession(const wchar_t* passport, const wchar_t* uid, const wchar_t* source,
                                const wchar_t* referrer, const wchar_t* ref, const wchar_t* ref_desc,
                                const wchar_t* game_id, const wchar_t* server_id, const wchar_t* user,
                                const wchar_t* reserved, const wchar_t* extra) {
  if (!impl_) return false;
  try {
    bool inited;
    {
      std::lock_guard<std::mutex> hold(impl_->lock);
      inited = impl_->inited;
      if (inited) {
        impl_->session.session_id = NewSessionId();
        impl_->session.pas = Text(passport);
        impl_->session.tzuid = Text(uid);
        impl_->session.rso = Text(source);
        impl_->session.sco = Text(referrer);
        impl_->ref = Text(ref);
        impl_->ref_desc = Text(ref_desc);
        impl_->game_id = Text(game_id);
        impl_->server_id = Text(server_id);
        impl_->user = Text(user);
        impl_->reserved = Text(reserved);
        impl_->session_extra = Text(extra);
        impl_->started = false;
      }
    }
    if (!inited) {
      impl_->WriteLog(Log::LEVEL_WARN, L"[datareport] InitSession before Init");
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool MxrDataReport::Start() {
  if (!impl_) return false;
  try {
    {
      std::lock_guard<std::mutex> hold(impl_->lock);
      if (!impl_->inited) return false;
      // Set before posting, so StopSync reports the end of the session even if the start event
      // could not be written.
      impl_->started = true;
    }
    return impl_->Post(L"session/start", L"", false, 0);
  } catch (...) {
    return false;
  }
}

bool MxrDataReport::PostEvent(const wchar_t* key, const wchar_t* label) {
  if (!impl_) return false;
  try {
    // A null key becomes empty and is refused by Post. Neither Init nor Start is checked here.
    return impl_->Post(Text(key), Text(label), false, 0);
  } catch (...) {
    return false;
  }
}

bool MxrDataReport::PostEvent(const wchar_t* key, const wchar_t* label, unsigned long long value) {
  if (!impl_) return false;
  try {
    return impl_->Post(Text(key), Text(label), true, value);
  } catch (...) {
    return false;
  }
}

bool MxrDataReport::PostEvent(const std::wstring& key, const std::wstring& label) {
  return PostEvent(key.c_str(), label.c_str());
}

bool MxrDataReport::PostEvent(const std::wstring& key, const std::wstring& label, unsigned long long value) {
  return PostEvent(key.c_str(), label.c_str(), value);
}

// Returns a copy made under the lock, which later calls to InitSession don't change.
MxrSessionData MxrDataReport::GetSessionData() const {
  if (!impl_) return MxrSessionData();
  try {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->session;
  } catch (...) {
    return MxrSessionData();
  }
}

bool MxrDataReport::StopSync() {
  if (!impl_) return false;
  try {
    bool was_started;
    {
      std::lock_guard<std::mutex> hold(impl_->lock);
      was_started = impl_->started;
      // Cleared in the same locked step as it is read, so two callers can't both post the stop
      // event.
      impl_->started = false;
    }
    // Posted before the sender is stopped, so that it still goes into the queue that is being
    // drained.
    if (was_started) impl_->Post(L"session/stop", L"", false, 0);
    return impl_->StopSender();
  } catch (...) {
    return false;
  }
}

std::wstring MxrDataReport::GetLocalReportFile() {
  try {
    return kvlog_detail::ReportFilePath();
  } catch (...) {
    return std::wstring();
  }
}
