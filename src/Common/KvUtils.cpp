#include "KvUtils.h"

#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <regex>
#include <stdexcept>

#include "DMLogDispatch.h"
#include "KvString.h"
#include "Log.h"
#include "UrlHelper.h"

namespace {

const wchar_t kKeyLinkScheme[] = L"7281://";
const wchar_t kInnerPattern[] = L"7281://.*\\[(.*)\\]";
const wchar_t kKeyPattern[] = L"key=([\\w-]+)";
const wchar_t kFromPattern[] = L"&from=(.*)";
// The bracketed parts are character classes, not groups: one character that
// is none of those listed. Links put a "/" after each field, which the class
// takes; a description at the very end of a link loses characters to it
// instead ("web|home" gives "hom", "ref=ad|banner" gives "ban").
const wchar_t kSourcePattern[] = L"([\\w|/]+[^(ref=.*)])";
const wchar_t kRefPattern[] = L"ref=([\\w|/]+)[^(extra=.*)]";
const wchar_t kExtraPattern[] = L"extra=(.*)";

// The engine walks its matches by recursion, one level per character or so:
// a text of unbounded length could exhaust the stack, which no catch can
// survive. Links of real senders are a few hundred characters.
bool TooLong(const std::wstring& text) { return text.size() > kMaxLinkLength; }

// Throws on any failure of the engine (a broken pattern, a text too long,
// memory); callers decide how much of their work a failure skips.
std::wstring FirstGroupOrThrow(const std::wstring& text, const wchar_t* pattern) {
  if (TooLong(text)) throw std::length_error("text too long for the pattern engine");
  const std::wregex expression(pattern, std::regex_constants::ECMAScript);
  std::wsmatch match;
  if (!std::regex_search(text, match, expression)) return std::wstring();
  if (match.size() < 2 || !match[1].matched) return std::wstring();
  return match[1].str();
}

void ClearOutputs(std::wstring& a, std::wstring& b, std::wstring& c, std::wstring& d,
                  std::wstring& e, std::wstring& f, std::wstring& g) {
  a.clear();
  b.clear();
  c.clear();
  d.clear();
  e.clear();
  f.clear();
  g.clear();
}

// Both link parsers refuse an over-long link before the pattern engine sees
// it, with the same log line; it names the parser that refused (parser is
// the caller's __func__), as a log written in place would.
bool RefuseTooLongLink(const std::wstring& link, const char* parser) {
  if (!TooLong(link)) return false;
  ::DM::DMLogDispatch::LogW(3, parser, __FILE__, __LINE__,
                            L"[flyticket] link refused: %d characters",
                            static_cast<int>(link.size()));
  return true;
}

// The field separator that the source and ref patterns swallow.
void DropTrailingSlash(std::wstring& description) {
  if (!description.empty() && description.back() == L'/') description.pop_back();
}

std::mutex& ShellOpenLock() {
  static std::mutex lock;
  return lock;
}

ShellOpenFn& ShellOpenForTesting() {
  static ShellOpenFn fn;
  return fn;
}

bool ShellOpenDefault(const std::wstring& url) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = url.c_str();
  info.nShow = SW_SHOW;
  return ShellExecuteExW(&info) != FALSE;
}

bool ShellOpenProgram(const std::wstring& program, const std::wstring& parameters) {
  HINSTANCE result =
      ShellExecuteW(nullptr, L"open", program.c_str(), parameters.c_str(), nullptr, SW_SHOW);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace

// Queries of web addresses carry tickets and signatures.
std::wstring AddressForLog(const std::wstring& url) {
  return TextForLog(url.substr(0, url.find_first_of(L"?#")), 256);
}

std::wstring TextForLog(const std::wstring& text, size_t limit) {
  std::wstring shown = text.substr(0, limit);
  for (wchar_t& c : shown) {
    if (c < 0x20 || c == 0x7F) c = L'?';
  }
  if (text.size() > limit) shown += L"... (" + std::to_wstring(text.size()) + L" characters)";
  return Log::MaskSecrets(shown);
}

bool SplitAtFirst(const std::wstring& text, wchar_t separator, std::wstring& left,
                  std::wstring& right) {
  // Built apart from the outputs, so a caller may pass its text as one of them.
  const size_t at = text.find(separator);
  if (at == std::wstring::npos) {
    std::wstring whole = text;
    right.clear();
    left = std::move(whole);
    return false;
  }
  std::wstring before = text.substr(0, at);
  std::wstring after = text.substr(at + 1);
  left = std::move(before);
  right = std::move(after);
  return true;
}

std::wstring RegexFirstGroup(const std::wstring& text, const std::wstring& pattern) {
  try {
    return FirstGroupOrThrow(text, pattern.c_str());
  } catch (const std::regex_error& e) {
    DMLOG(3, L"[regex] pattern refused by the engine (code %d)", static_cast<int>(e.code()));
  } catch (...) {
    DMLOG(3, L"[regex] the search failed (text of %d characters)", static_cast<int>(text.size()));
  }
  return std::wstring();
}

bool ParseFlyTicketLink(const std::wstring& link, std::wstring& game_id, std::wstring& server_id,
                        std::wstring& source, std::wstring& source_desc, std::wstring& ref,
                        std::wstring& ref_desc, std::wstring& extra) {
  if (link.compare(0, wcslen(kKeyLinkScheme), kKeyLinkScheme) == 0) {
    return ParseFlyTicketKeyLink(link, game_id, server_id, source, source_desc, ref, ref_desc,
                                 extra);
  }
  return ParseFlyTicketRefLink(link, game_id, server_id, source, source_desc, ref, ref_desc, extra);
}

bool ParseFlyTicketKeyLink(const std::wstring& link, std::wstring& game_id,
                           std::wstring& server_id, std::wstring& source,
                           std::wstring& source_desc, std::wstring& ref, std::wstring& ref_desc,
                           std::wstring& extra) {
  ClearOutputs(game_id, server_id, source, source_desc, ref, ref_desc, extra);
  if (RefuseTooLongLink(link, __func__)) return false;
  std::wstring plain;
  try {
    const std::wstring inner = FirstGroupOrThrow(link, kInnerPattern);
    const std::wstring key = FirstGroupOrThrow(inner, kKeyPattern);
    const std::wstring from = FirstGroupOrThrow(inner, kFromPattern);
    plain = key + L";" + from;
  } catch (...) {
    DMLOG(3, L"[flyticket] the link could not be read");
    return false;
  }
  return ParseFlyTicketRefLink(plain, game_id, server_id, source, source_desc, ref, ref_desc,
                               extra);
}

bool ParseFlyTicketRefLink(const std::wstring& link, std::wstring& game_id,
                           std::wstring& server_id, std::wstring& source,
                           std::wstring& source_desc, std::wstring& ref, std::wstring& ref_desc,
                           std::wstring& extra) {
  ClearOutputs(game_id, server_id, source, source_desc, ref, ref_desc, extra);
  if (RefuseTooLongLink(link, __func__)) return false;
  std::wstring head;
  std::wstring fields;
  SplitAtFirst(link, L';', head, fields);
  SplitAtFirst(head, L'-', game_id, server_id);
  if (fields.empty()) return !game_id.empty();

  // What an engine failure leaves set stays; the defaults below still apply.
  try {
    // Without "|" the split leaves the whole text as the source and no
    // description; a source followed by "/ref=" keeps its "/".
    const std::wstring source_text = FirstGroupOrThrow(fields, kSourcePattern);
    SplitAtFirst(source_text, L'|', source, source_desc);
    DropTrailingSlash(source_desc);

    const std::wstring ref_text = FirstGroupOrThrow(fields, kRefPattern);
    SplitAtFirst(ref_text, L'|', ref, ref_desc);
    DropTrailingSlash(ref_desc);

    extra = KVBASE::URLDecode(FirstGroupOrThrow(fields, kExtraPattern));
  } catch (...) {
    DMLOG(3, L"[flyticket] the link's fields could not be read");
  }
  if (ref.empty()) ref = source;
  if (ref_desc.empty()) ref_desc = source_desc;
  return !game_id.empty();
}

void ParseKeyValuePairs(std::wstring text, std::map<std::wstring, std::wstring>& table) {
  text.erase(std::remove(text.begin(), text.end(), L' '), text.end());
  size_t position = 0;
  for (;;) {
    const size_t equals = text.find(L'=', position);
    if (equals == std::wstring::npos) break;
    std::wstring name = text.substr(position, equals - position);
    for (size_t semicolon = name.find(L';'); semicolon != std::wstring::npos;
         semicolon = name.find(L';')) {
      name.erase(0, semicolon + 1);
    }
    const size_t end = text.find(L';', equals + 1);
    table[name] = end == std::wstring::npos ? text.substr(equals + 1)
                                            : text.substr(equals + 1, end - equals - 1);
    if (end == std::wstring::npos) break;
    position = end + 1;
  }
}

bool ParseUserNameAndTzUid(const std::wstring& text, std::wstring& user_name,
                           std::wstring& tzuid) {
  auto take = [&text](const std::wstring& key, std::wstring& out) {
    const size_t at = text.find(key);
    if (at == std::wstring::npos) return;
    const size_t start = at + key.size();
    const size_t end = text.find(L';', start);
    if (end == std::wstring::npos) return;
    out = text.substr(start, end - start);
  };
  take(L"username=", user_name);
  take(L"tzuid=", tzuid);
  return true;
}

std::wstring FillAddressTemplate(const std::wstring& form, const std::vector<std::wstring>& values) {
  std::wstring out;
  out.reserve(form.size());
  size_t next = 0;
  for (size_t i = 0; i < form.size(); ++i) {
    if (form[i] == L'%' && i + 1 < form.size() && (form[i + 1] == L's' || form[i + 1] == L'd')) {
      if (next < values.size()) out += values[next];
      ++next;
      ++i;
      continue;
    }
    out += form[i];
  }
  return out;
}

bool OpenUrlInBrowser(const std::wstring& url) {
  // Handed to the shell, a path or a program name would be started: only
  // web addresses get that far.
  if (!UrlHelper::IsValidUrl(url)) {
    DMLOG(3, L"[browser] refused to open \"%s\": not an http or https address",
          TextForLog(url, 64).c_str());
    return false;
  }
  ShellOpenFn fn;
  {
    std::lock_guard<std::mutex> hold(ShellOpenLock());
    fn = ShellOpenForTesting();
  }
  DMLOG(2, L"[browser] open %s", AddressForLog(url).c_str());
  if (fn ? fn(url, std::wstring()) : ShellOpenDefault(url)) return true;

  DMLOG(3, L"[browser] the default browser did not start; trying iexplore.exe");
  // The address holds no quote or blank (IsValidUrl), so quoting keeps it one
  // argument.
  const std::wstring program = L"iexplore.exe";
  const std::wstring parameters = L"\"" + url + L"\"";
  if (fn ? fn(program, parameters) : ShellOpenProgram(program, parameters)) return true;
  DMLOG(4, L"[browser] no browser could be started for %s", AddressForLog(url).c_str());
  return false;
}

void SetShellOpenForTesting(ShellOpenFn fn) {
  std::lock_guard<std::mutex> hold(ShellOpenLock());
  ShellOpenForTesting() = std::move(fn);
}

HMODULE GetSelfModuleHandle() {
  MEMORY_BASIC_INFORMATION info = {};
  if (VirtualQuery(reinterpret_cast<LPCVOID>(&GetSelfModuleHandle), &info, sizeof(info)) == 0) {
    return nullptr;
  }
  return static_cast<HMODULE>(info.AllocationBase);
}

bool RegisterHostWindowClass(const wchar_t* class_name, WNDPROC proc) {
  HINSTANCE host = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = proc;
  wc.hInstance = host;
  wc.hIcon = LoadIconW(host, MAKEINTRESOURCEW(32512));
  wc.hIconSm = wc.hIcon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = class_name;
  return RegisterClassExW(&wc) != 0;
}

std::wstring XmlAttrText(const DM::DMXmlNode& node, const wchar_t* name) {
  if (!node.IsValid() || name == nullptr) return std::wstring();
  LPCWSTR value = node.Attribute(name);
  return value ? std::wstring(value) : std::wstring();
}
