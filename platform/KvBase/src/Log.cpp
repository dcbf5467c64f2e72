// The log writer. One process-wide state behind one lock; each line is
// formatted outside the lock and written with a single WriteFile in append
// mode, so lines from several threads (or processes sharing a file) never
// interleave, and a line is in the file as soon as Write returns: a crash
// loses nothing that was logged before it.
#include "Log.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <deque>
#include <mutex>
#include <vector>

#include "DataRoot.h"
#include "LogCommon.h"
#include "UtilText.h"

namespace {

using kvlog_detail::ScopedHandle;

struct LogConfig {
  int level = Log::LEVEL_INFO;
  bool file_output = true;
  bool debugger = true;
  std::wstring file_pattern = L"kvlog_%exe%_%pid%.log";
  unsigned long long max_bytes = 10ULL * 1024 * 1024;
  int max_files = 3;
  int keep_days = 7;
};

// A line already formatted, with its line end. The level is kept because the configured threshold
// isn't known until InitLog, which filters the queue with it.
struct PendingLine {
  int level;
  std::string utf8;
};

// Lines written before InitLog wait here; the oldest go first when full.
constexpr size_t kMaxPendingLines = 256;

// started and stopped give three states: both false before InitLog, when lines queue up; started,
// when they go to the file; stopped, when they are no longer kept. The two atomics sit outside the
// lock so that a line below the threshold costs no locking.
class LogState {
 public:
  // Timed, so that a crash can give up waiting for it.
  std::timed_mutex lock;
  std::atomic<int> threshold{Log::LEVEL_DEBUG};  // before InitLog everything is kept
  std::atomic<bool> debugger{true};
  // Guarded by lock.
  LogConfig config;
  ScopedHandle file;
  std::wstring path;
  // Length at opening plus the bytes written through this handle; the file isn't measured again
  // for each line.
  unsigned long long size = 0;
  // Normally max_bytes, but set higher after a failed rotation to space out the retries.
  unsigned long long next_rotate_at = 0;
  bool started = false;
  bool stopped = false;
  std::deque<PendingLine> pending;
};

// Never destroyed: other modules may log from their own static destructors.
LogState& State() {
  static LogState* state = new LogState;
  return *state;
}

const wchar_t* LevelName(int level) {
  switch (level) {
    case Log::LEVEL_DEBUG: return L"DEBUG";
    case Log::LEVEL_INFO: return L"INFO";
    case Log::LEVEL_WARN: return L"WARN";
    default: return L"ERROR";
  }
}

int ClampLevel(int level) {
  if (level < Log::LEVEL_DEBUG) return Log::LEVEL_DEBUG;
  if (level > Log::LEVEL_ERROR) return Log::LEVEL_ERROR;
  return level;
}

// "..\\..\\..\\Plugins\\Korvane\\src\\Core\\KvMainImpl" -> "Core\\KvMainImpl";
// "/work/x/platform/KvBase/src/Log.cpp" -> "Log.cpp". Without a "src" folder
// the last two parts are kept.
std::wstring ShortSource(std::wstring file) {
  for (auto& c : file) {
    if (c == L'/') c = L'\\';
  }
  // The last "\src\" wins when folders nest; 5 is the length of that separator text.
  size_t src = file.rfind(L"\\src\\");
  if (src != std::wstring::npos) return file.substr(src + 5);
  if (file.compare(0, 4, L"src\\") == 0) return file.substr(4);
  size_t last = file.find_last_of(L'\\');
  // With the only backslash at position 0, last - 1 would wrap round to npos, so such a path is
  // returned whole.
  if (last != std::wstring::npos && last > 0) {
    size_t prev = file.find_last_of(L'\\', last - 1);
    if (prev != std::wstring::npos) return file.substr(prev + 1);
  }
  return file;
}

// Control characters would break the one-line-per-record rule.
void AppendEscaped(std::wstring& out, const std::wstring& text) {
  for (wchar_t c : text) {
    if (c == L'\n') {
      out += L"\\n";
    } else if (c == L'\r') {
      out += L"\\r";
    } else if (c < 0x20 && c != L'\t') {
      out += L' ';
    } else {
      out += c;
    }
  }
}

std::wstring FormatLine(int level, const std::wstring& file, const std::wstring& func, int line,
                        const std::wstring& text) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::wstring out;
  // 96 leaves room for the time, thread id, level and brackets, to spare reallocations.
  out.reserve(96 + file.size() + func.size() + text.size());
  out += kvlog_detail::FormatLocalTime(now);
  wchar_t tid[32];
  swprintf(tid, 32, L" [T:%lu] [", static_cast<unsigned long>(GetCurrentThreadId()));
  out += tid;
  out += LevelName(level);
  out += L"] [";
  out += ShortSource(file);
  wchar_t num[16];
  swprintf(num, 16, L":%d", line);
  out += num;
  out += L"] [";
  out += func;
  out += L"] ";
  // Masking comes before escaping, so it sees the text as the caller passed it, with real line
  // breaks.
  AppendEscaped(out, Log::MaskSecrets(text));
  return out;
}

// Puts the index before the extension: "C:\log\a.log" with 1 becomes "C:\log\a.1.log", which still
// matches the prefix and extension that RemoveOldFiles searches for. A dot in a folder name
// doesn't count, so "C:\v1.2\log" becomes "C:\v1.2\log.1".
std::wstring BackupName(const std::wstring& path, int index) {
  size_t dot = path.find_last_of(L'.');
  size_t slash = path.find_last_of(L'\\');
  wchar_t num[16];
  swprintf(num, 16, L".%d", index);
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return path + num;
  return path.substr(0, dot) + num + path.substr(dot);
}

// Append access without general write access makes the system place each write at the current end
// of the file. Delete sharing lets another holder of the file rename it during rotation. The
// caller owns the handle, which is invalid on failure.
HANDLE OpenForAppend(const std::wstring& path, DWORD disposition) {
  return CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Moves path to path.1, .1 to .2 and so on, dropping the oldest; then starts
// an empty file. Called with the lock held.
void Rotate(LogState& s) {
  // Closed first: an open handle would follow the renamed file, or keep a deleted one's name
  // occupied.
  s.file.Reset();
  bool moved = true;
  // max_files counts the live file too, so 1 means no backups and the full file is simply deleted.
  if (s.config.max_files <= 1) {
    moved = DeleteFileW(s.path.c_str()) != 0;
  } else {
    DeleteFileW(BackupName(s.path, s.config.max_files - 1).c_str());
    // Runs from the highest index down so that no backup is overwritten before it has moved. With
    // max_files 3, .2 is deleted, .1 becomes .2, and then the live file becomes .1.
    for (int i = s.config.max_files - 2; i >= 1; --i) {
      MoveFileExW(BackupName(s.path, i).c_str(), BackupName(s.path, i + 1).c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    moved = MoveFileExW(s.path.c_str(), BackupName(s.path, 1).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  }
  if (moved) {
    s.file.Reset(OpenForAppend(s.path, CREATE_ALWAYS));
    s.size = 0;
    s.next_rotate_at = s.config.max_bytes;
  } else {
    // Someone holds the file without delete sharing: keep appending and try
    // again after another max size instead of on every line.
    s.file.Reset(OpenForAppend(s.path, OPEN_ALWAYS));
    s.next_rotate_at = s.size + s.config.max_bytes;
  }
}

// Called with the lock held.
void WriteToFile(LogState& s, const std::string& utf8) {
  if (!s.file.valid()) return;
  // Rotates before the line that would pass the limit: with a limit of 1024 and 1000 bytes used, a
  // 30-byte line opens the new file. max_bytes 0 turns rotation off, and the size > 0 test lets a
  // line longer than the limit go into an empty file instead of rotating for nothing.
  if (s.config.max_bytes > 0 && s.size > 0 && s.size + utf8.size() > s.next_rotate_at) {
    Rotate(s);
    if (!s.file.valid()) return;
  }
  DWORD written = 0;
  if (WriteFile(s.file.get(), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr)) {
    s.size += written;
  }
}

// Sends one finished line to the file or the waiting queue, then to the debugger. A caller that
// can't get the lock returns early, and the line then skips the debugger as well.
void Emit(int level, const std::wstring& line, bool only_if_free) {
  LogState& s = State();
  std::string utf8 = kvutil::WideToUtf8(line);
  utf8 += "\r\n";
  {
    std::unique_lock<std::timed_mutex> hold(s.lock, std::defer_lock);
    if (only_if_free) {
      // No waiting at all here, as the lock's holder may never run again.
      if (!hold.try_lock()) return;
    } else if (kvlog_detail::InCrashMode()) {
      // Ordinary log calls made during a crash wait briefly, which gives a running writer time to
      // finish but can't hang the process.
      if (!hold.try_lock_for(std::chrono::milliseconds(200))) return;
    } else {
      hold.lock();
    }
    if (s.started && s.config.file_output) {
      // After UninitLog neither branch applies, and the line can reach only the debugger.
      WriteToFile(s, utf8);
    } else if (!s.started && !s.stopped) {
      if (s.pending.size() >= kMaxPendingLines) s.pending.pop_front();
      s.pending.push_back(PendingLine{level, utf8});
    }
  }
  // Outside the lock, so a slow debugger doesn't hold up other threads' file writes.
  if (s.debugger.load(std::memory_order_relaxed)) OutputDebugStringW((line + L"\n").c_str());
}

void WriteLine(int level, const std::wstring& file, const std::wstring& func, int line,
               const std::wstring& text) {
  // Clamped before the comparison, so an out-of-range level is treated as the nearest real one.
  // Filtering then happens before any formatting work.
  level = ClampLevel(level);
  if (level < State().threshold.load(std::memory_order_relaxed)) return;
  Emit(level, FormatLine(level, file, func, line, text), false);
}

// ---- the config file ----

// Reads one key; false when it is absent.
bool ReadKey(const std::wstring& path, const wchar_t* section, const wchar_t* key, std::wstring* value) {
  // Passed as the default so that a missing key can be told from a key with an empty value; the
  // latter returns true and an empty string.
  static const wchar_t kAbsent[] = L"\x01absent\x01";
  wchar_t buf[2048];
  GetPrivateProfileStringW(section, key, kAbsent, buf, 2048, path.c_str());
  if (wcscmp(buf, kAbsent) == 0) return false;
  *value = buf;
  // A trailing comment ("level=3 ; warn") is not part of the value; a ';'
  // inside a value (a URL) has no blank before it.
  for (size_t i = 1; i < value->size(); ++i) {
    if ((*value)[i] == L';' && ((*value)[i - 1] == L' ' || (*value)[i - 1] == L'\t')) {
      value->erase(i);
      break;
    }
  }
  while (!value->empty() && (value->back() == L' ' || value->back() == L'\t')) value->pop_back();
  return true;
}

// A whole decimal number in [lo, hi], or the default and a note.
int ReadInt(const std::wstring& path, const wchar_t* section, const wchar_t* key, int lo, int hi,
            int fallback, std::vector<std::wstring>* notes) {
  std::wstring text;
  if (!ReadKey(path, section, key, &text)) return fallback;
  wchar_t* end = nullptr;
  errno = 0;
  long v = wcstol(text.c_str(), &end, 10);
  // The whole text must be a number: "3x" stops at the x and is refused, as is 5 where the range
  // is 1..4. errno catches numbers too large for long.
  if (text.empty() || errno != 0 || (end && *end != L'\0') || v < lo || v > hi) {
    wchar_t note[160];
    swprintf(note, 160, L"[log] bad value for [%ls] %ls (want %d..%d); using %d", section, key, lo, hi,
             fallback);
    notes->push_back(note + (L" instead of \"" + text.substr(0, 64) + L"\""));
    return fallback;
  }
  return static_cast<int>(v);
}

bool HasSection(const std::wstring& path, const wchar_t* name) {
  // The names come back as one block, each ended by a zero, with an extra zero after the last. For
  // "log" and "report" the loop looks at 0, then 4, and stops at 11.
  std::vector<wchar_t> buf(8192);
  DWORD n = GetPrivateProfileSectionNamesW(buf.data(), static_cast<DWORD>(buf.size()), path.c_str());
  for (DWORD i = 0; i < n && buf[i];) {
    const wchar_t* section = &buf[i];
    if (_wcsicmp(section, name) == 0) return true;
    i += static_cast<DWORD>(wcslen(section)) + 1;
  }
  return false;
}

// Overwrites just the settings that are present and valid, leaving the caller's defaults
// elsewhere. Problems are collected in notes rather than logged, because the new log isn't open
// yet.
void LoadConfig(const std::wstring& path, LogConfig* log, kvlog_detail::ReportSettings* report,
                std::vector<std::wstring>* notes) {
  if (path.empty()) {
    notes->push_back(L"[log] no config given; using defaults");
    return;
  }
  DWORD attr = GetFileAttributesW(path.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_DIRECTORY)) {
    notes->push_back(L"[log] config not found: " + path + L"; using defaults");
    return;
  }
  const bool has_log = HasSection(path, L"log");
  // A file with only [report] is acceptable and gets no note. Without either section the reads
  // below still run and fall back to the defaults.
  if (!has_log && !HasSection(path, L"report")) {
    notes->push_back(L"[log] config has no [log] section: " + path + L"; using defaults");
  }
  log->level = ReadInt(path, L"log", L"level", 1, 4, log->level, notes);
  log->file_output = ReadInt(path, L"log", L"file_output", 0, 1, log->file_output ? 1 : 0, notes) != 0;
  log->debugger = ReadInt(path, L"log", L"debugger", 0, 1, log->debugger ? 1 : 0, notes) != 0;
  int max_kb = ReadInt(path, L"log", L"max_size_kb", 0, 1024 * 1024,
                       static_cast<int>(log->max_bytes / 1024), notes);
  // 0 is a legal size and switches rotation off in WriteToFile.
  log->max_bytes = static_cast<unsigned long long>(max_kb) * 1024ULL;
  log->max_files = ReadInt(path, L"log", L"max_files", 1, 20, log->max_files, notes);
  log->keep_days = ReadInt(path, L"log", L"keep_days", 0, 3650, log->keep_days, notes);
  std::wstring file;
  if (ReadKey(path, L"log", L"file", &file)) {
    // These characters can't appear in a Windows file name. Slashes and colons are let through,
    // since the pattern may name folders or a full path.
    if (file.empty() || file.find_first_of(L"<>|?*\"") != std::wstring::npos) {
      notes->push_back(L"[log] bad value for [log] file; using " + log->file_pattern);
    } else {
      log->file_pattern = file;
    }
  }
  std::wstring url;
  if (ReadKey(path, L"report", L"url", &url)) {
    // An empty url is accepted and stored, so a config can clear the address explicitly.
    if (url.empty() || url.compare(0, 7, L"http://") == 0 || url.compare(0, 8, L"https://") == 0) {
      report->url = url;
    } else {
      notes->push_back(L"[log] bad value for [report] url (want http:// or https://); reports stay local");
    }
  }
  std::wstring method;
  if (ReadKey(path, L"report", L"method", &method)) {
    if (_wcsicmp(method.c_str(), L"GET") == 0) {
      report->use_get = true;
    } else if (_wcsicmp(method.c_str(), L"POST") == 0) {
      report->use_get = false;
    } else {
      notes->push_back(L"[log] bad value for [report] method (want GET or POST); using POST");
    }
  }
  report->timeout_ms = ReadInt(path, L"report", L"timeout_ms", 100, 60000, report->timeout_ms, notes);
  report->stop_timeout_ms =
      ReadInt(path, L"report", L"stop_timeout_ms", 0, 60000, report->stop_timeout_ms, notes);
  report->max_queue = ReadInt(path, L"report", L"max_queue", 1, 100000, report->max_queue, notes);
}

std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
  // The search resumes after the inserted text, so a replacement that contains the placeholder
  // can't loop forever.
  for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::wstring ExpandPattern(const std::wstring& pattern) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t date[16];
  swprintf(date, 16, L"%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
  std::wstring name = ReplaceAll(pattern, L"%pid%", std::to_wstring(GetCurrentProcessId()));
  name = ReplaceAll(name, L"%exe%", kvlog_detail::ExeBaseName());
  return ReplaceAll(name, L"%date%", date);
}

std::wstring SourceW(const char* text) {
  return text ? kvutil::NarrowToWide(text, strlen(text)) : std::wstring();
}

// Reads the config without the lock, then switches files and empties the queue in one locked step,
// so lines from other threads can't get ahead of the queued ones. A false return means the log
// file couldn't be opened; logging still counts as started, and debugger output goes on.
bool InitLogFrom(const std::wstring& config_path) {
  LogConfig config;
  kvlog_detail::ReportSettings report;
  std::vector<std::wstring> notes;
  LoadConfig(config_path, &config, &report, &notes);
  kvlog_detail::SetReportSettings(report);

  std::wstring log_dir = KVBASE::GetDataRoot() + L"log\\";
  std::wstring name = ExpandPattern(config.file_pattern);
  // A relative pattern lands under the data root's log folder, while an absolute one is used as it
  // is.
  std::wstring path = kvlog_detail::ResolveAgainst(log_dir, name);
  size_t slash = path.find_last_of(L'\\');
  std::wstring dir = slash == std::wstring::npos ? log_dir : path.substr(0, slash + 1);
  bool ok = true;

  LogState& s = State();
  {
    std::lock_guard<std::timed_mutex> hold(s.lock);
    // Calling InitLog again is allowed: the earlier file is closed before the new settings apply.
    s.file.Reset();
    s.config = config;
    s.path.clear();
    s.size = 0;
    if (config.file_output) {
      kvlog_detail::CreateFolders(dir);
      // Only the files this pattern makes are ours to clean up.
      std::wstring prefix = config.file_pattern.substr(0, config.file_pattern.find(L'%'));
      // Folders in the pattern are cut off: "sub/kvlog_%pid%.log" leaves "kvlog_", and with the
      // extension the search becomes kvlog_*.log.
      size_t cut = prefix.find_last_of(L"\\/");
      if (cut != std::wstring::npos) prefix.erase(0, cut + 1);
      size_t ext = name.find_last_of(L'.');
      kvlog_detail::RemoveOldFiles(dir, prefix, ext == std::wstring::npos ? L"" : name.substr(ext),
                                   config.keep_days);
      s.file.Reset(OpenForAppend(path, OPEN_ALWAYS));
      if (s.file.valid()) {
        s.path = path;
        LARGE_INTEGER size;
        s.size = GetFileSizeEx(s.file.get(), &size) ? static_cast<unsigned long long>(size.QuadPart) : 0;
        s.next_rotate_at = config.max_bytes;
        if (s.size >= s.next_rotate_at && config.max_bytes > 0) s.next_rotate_at = s.size + 1;
      } else {
        ok = false;
      }
    }
    s.started = true;
    s.stopped = false;
    s.threshold.store(config.level);
    s.debugger.store(config.debugger);
    while (!s.pending.empty()) {
      // The queue was filled at DEBUG level, so the configured level is applied now. With file
      // output off, the queued lines are dropped.
      if (s.pending.front().level >= config.level && config.file_output) WriteToFile(s, s.pending.front().utf8);
      s.pending.pop_front();
    }
  }
  // Must come after the locked block: WriteLine takes the same lock, which isn't recursive.
  WriteLine(Log::LEVEL_INFO, SourceW(__FILE__), L"Log::InitLog", __LINE__,
            L"[log] started; config " + (config_path.empty() ? std::wstring(L"(none)") : config_path) +
                L"; level " + std::to_wstring(config.level));
  for (const auto& note : notes) WriteLine(Log::LEVEL_WARN, SourceW(__FILE__), L"Log::InitLog", __LINE__, note);
  if (!ok) {
    WriteLine(Log::LEVEL_ERROR, SourceW(__FILE__), L"Log::InitLog", __LINE__,
              L"[log] can't open " + path + L" (error " + std::to_wstring(GetLastError()) + L")");
  }
  return ok;
}

}  // namespace

namespace kvlog_detail {
// For the crash path: it filters and formats like WriteLine, but drops the line if the lock is
// taken.
void TryWriteLogLine(int level, const std::wstring& text) {
  level = ClampLevel(level);
  if (level < State().threshold.load(std::memory_order_relaxed)) return;
  Emit(level, FormatLine(level, SourceW(__FILE__), L"crash", __LINE__, text), true);
}
}  // namespace kvlog_detail

namespace Log {

// noinline: the return address must be the caller's, to find its module.
__attribute__((noinline)) bool InitLog(const wchar_t* config_path) {
  const void* caller = __builtin_return_address(0);
  try {
    std::wstring path = config_path ? config_path : L"";
    // A relative path is resolved against the folder of the module that called InitLog, not the
    // current directory. Null or empty skips this and selects the defaults.
    if (!path.empty()) path = kvlog_detail::ResolveAgainst(kvlog_detail::ModuleDirOf(caller), path);
    return InitLogFrom(path);
  } catch (...) {
    return false;
  }
}

void UninitLog() {
  try {
    // Written before the lock is taken, because WriteLine needs it and would otherwise deadlock.
    WriteLine(LEVEL_INFO, SourceW(__FILE__), L"Log::UninitLog", __LINE__, L"[log] closed");
    LogState& s = State();
    std::lock_guard<std::timed_mutex> hold(s.lock);
    s.file.Reset();
    s.path.clear();
    s.started = false;
    // Keeps later lines from queuing up again; a new InitLog clears it.
    s.stopped = true;
    s.pending.clear();
  } catch (...) {
  }
}

// Returns to the state before the first InitLog, so lines queue again, and restores the default
// report settings too.
void ResetForTesting() {
  try {
    LogState& s = State();
    std::lock_guard<std::timed_mutex> hold(s.lock);
    s.file.Reset();
    s.path.clear();
    s.config = LogConfig();
    s.started = false;
    s.stopped = false;
    s.pending.clear();
    s.threshold.store(LEVEL_DEBUG);
    s.debugger.store(true);
    kvlog_detail::SetReportSettings(kvlog_detail::ReportSettings());
  } catch (...) {
  }
}

// Exceptions such as a failed allocation end here, so a log call can't throw into its caller. Null
// file or func becomes an empty string.
void Write(int level, const char* file, const char* func, int line, const std::wstring& text) {
  try {
    WriteLine(level, SourceW(file), SourceW(func), line, text);
  } catch (...) {
  }
}

void WriteW(int level, const wchar_t* file, const wchar_t* func, int line, const std::wstring& text) {
  try {
    WriteLine(level, file ? file : L"", func ? func : L"", line, text);
  } catch (...) {
  }
}

// The same test as WriteLine, so the answer matches what a write at this level would do.
bool IsLevelEnabled(int level) { return ClampLevel(level) >= State().threshold.load(std::memory_order_relaxed); }

// Empty when no log file was opened, and after UninitLog. Returned as a copy made under the lock,
// since InitLog may replace the path.
std::wstring GetLogFilePath() {
  try {
    LogState& s = State();
    std::lock_guard<std::timed_mutex> hold(s.lock);
    return s.path;
  } catch (...) {
    return std::wstring();
  }
}

}  // namespace Log
