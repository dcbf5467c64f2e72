/*
 * Keeps the program's start parameters, read from a command line, and turns them into requests to
 * open games. Parse fills two stores: params_, which maps lower-cased names to one value each, and
 * game_ids_, which lists the game ids in order of arrival. BuildCmdLine writes both out again in
 * the form Parse reads, and FireOpenGames splits the "-from" text and sends one event per listed
 * game. One mutex that cannot be taken twice guards both stores, so a method holding it must not
 * call another that locks.
 */
#include "StartParams.h"

#include <windows.h>
#include <shellapi.h>

#include "Bundle.h"
#include "EventGlobal.h"
#include "KvString.h"
#include "KvXmlKeys.h"
#include "LoginUserInfo.h"

namespace {

const wchar_t kGameId[] = L"-gameid";
const wchar_t kFrom[] = L"-from";
const wchar_t kSdkStart[] = L"-sdkstart";
const wchar_t kUid[] = L"-uid";
const wchar_t kOemId[] = L"-oemid";
const wchar_t kCookie[] = L"-cookie";

std::wstring Lower(std::wstring s) {
  KVBASE::ToLower(s);
  return s;
}

// UTF-16 -> UTF-8 -> percent-decoded -> UTF-16.
std::wstring DecodeUtf8Percent(const std::wstring& text) {
  return KVBASE::a2w(KVBASE::URLDecode(KVBASE::w2a(text, CP_UTF8)), CP_UTF8);
}

void ReplaceAll(std::wstring& s, wchar_t from, wchar_t to) {
  for (auto& c : s) {
    if (c == from) c = to;
  }
}

void SplitAtBar(const std::wstring& text, std::wstring& before, std::wstring& after) {
  size_t bar = text.find(L'|');
  if (bar == std::wstring::npos) {
    before = text;
    after.clear();
  } else {
    before = text.substr(0, bar);
    after = text.substr(bar + 1);
  }
}

bool StartsWith(const std::wstring& s, const wchar_t* prefix, std::wstring* rest) {
  size_t n = wcslen(prefix);
  if (s.compare(0, n, prefix) != 0) return false;
  *rest = s.substr(n);
  return true;
}

}  // namespace

bool StartParams::Parse(const wchar_t* cmd_line) {
  if (!cmd_line) return false;
  std::vector<std::wstring> args;
  int argc = 0;
  if (wchar_t** argv = CommandLineToArgvW(cmd_line, &argc)) {
    args.assign(argv, argv + argc);
    LocalFree(argv);
  }

  std::lock_guard<std::mutex> hold(lock_);
  size_t i = 0;
  while (i < args.size() && KVBASE::CompareNoCase(args[i], L"-scmd") != 0) ++i;
  // The three values after "-scmd" go by position: game id, from, sdkstart. Name and value pairs
  // are read only when all three are there, and a last name without a value is dropped. "-scmd 12
  // web 1 -uid 5 -gameid 13" gives the games 12 and 13, "-from" web, "-sdkstart" 1 and "-uid" 5.
  if (i < args.size()) {
    ++i;
    bool complete = false;
    if (i < args.size()) {
      params_[kGameId] = args[i];
      game_ids_.push_back(args[i]);
      if (++i < args.size()) {
        params_[kFrom] = args[i];
        if (++i < args.size()) {
          params_[kSdkStart] = args[i];
          ++i;
          complete = true;
        }
      }
    }
    for (; complete && i + 1 < args.size(); i += 2) {
      std::wstring name = Lower(args[i]);
      if (name == kGameId) {
        game_ids_.push_back(args[i + 1]);
      } else {
        params_.emplace(name, args[i + 1]);  // the first occurrence wins
      }
    }
  }

  // When no game id was given, the map gets "default" while game_ids_ stays empty, which is why
  // HasParam asks the list and not the map.
  auto& game = params_[kGameId];
  if (game.empty()) game = game_ids_.empty() ? L"default" : game_ids_.front();
  auto& oem = params_[kOemId];
  if (oem.empty()) oem = GetLastOemId();
  bool has_uid = params_.count(kUid) != 0;
  auto from = params_.find(kFrom);
  if (from != params_.end() && !from->second.empty()) from->second = DecodeUtf8Percent(from->second);
  auto cookie = params_.find(kCookie);
  if (cookie != params_.end() && !cookie->second.empty()) {
    // Turns the pairs into cookie form: "a:1&b:2" becomes "a=1;b=2".
    ReplaceAll(cookie->second, L'&', L';');
    ReplaceAll(cookie->second, L':', L'=');
  }
  return has_uid;
}

bool StartParams::HasParam(const std::wstring& name) const {
  std::wstring key = Lower(name);
  std::lock_guard<std::mutex> hold(lock_);
  if (key == kGameId) return !game_ids_.empty();
  return params_.count(key) != 0;
}

std::wstring StartParams::GetParam(const std::wstring& name) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = params_.find(name);
  return it == params_.end() ? std::wstring() : it->second;
}

bool StartParams::SetParam(const std::wstring& name, const std::wstring& value) {
  std::wstring key = Lower(name);
  std::lock_guard<std::mutex> hold(lock_);
  if (key == kGameId) {
    // The map keeps a game id it already has, while the list takes each new one, equal ones
    // included.
    params_.emplace(key, value);
    game_ids_.push_back(value);
  } else {
    params_[key] = value;
  }
  return true;
}

bool StartParams::RemoveParam(const std::wstring& name) {
  std::wstring key = Lower(name);
  std::lock_guard<std::mutex> hold(lock_);
  // Takes away the whole list, not just the first id.
  if (key == kGameId) game_ids_.clear();
  return params_.erase(key) != 0;
}

std::vector<std::wstring> StartParams::GetGameIds() const {
  std::lock_guard<std::mutex> hold(lock_);
  return game_ids_;
}

std::wstring StartParams::QuoteArg(const std::wstring& arg) {
  // Backslashes are literal unless they precede a quote (or the closing
  // quote), where each must be doubled; a quote inside is escaped.
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      // Held back until the next character shows how many are needed: one backslash before a quote
      // comes out as three and the quote, one before a letter stays one, and one at the end
      // becomes two.
      ++slashes;
      continue;
    }
    if (c == L'"') {
      out.append(slashes * 2 + 1, L'\\');
    } else {
      out.append(slashes, L'\\');
    }
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::wstring StartParams::BuildCmdLine() const {
  std::lock_guard<std::mutex> hold(lock_);
  // Does the lookup itself because GetParam would take lock_ a second time.
  auto value = [this](const wchar_t* name) {
    auto it = params_.find(name);
    return it == params_.end() ? std::wstring() : it->second;
  };
  std::wstring out;
  auto item = [&out](const std::wstring& text) { out += L" " + QuoteArg(text); };
  // The three texts after "-scmd" go by position, so an empty value still has to be written, as a
  // pair of quotes; left out, it would shift the ones behind it.
  item(L"-scmd");
  item(game_ids_.empty() ? L"default" : game_ids_.front());
  item(value(kFrom));
  item(value(kSdkStart));
  for (size_t i = 1; i < game_ids_.size(); ++i) {
    item(kGameId);
    item(game_ids_[i]);
  }
  item(kUid);
  item(value(kUid));
  for (const auto& [name, val] : params_) {
    if (val.empty() || name == kGameId || name == kFrom || name == kSdkStart || name == kUid)
      continue;
    item(name);
    item(val);
  }
  return out;
}

std::wstring StartParams::GetLastOemId() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\morvik\\TzGame5", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return L"0";
  }
  wchar_t buf[1024] = {};
  // RegQueryValueExW counts in bytes; a value too long for the buffer fails the call and gives
  // "0".
  DWORD size = sizeof(buf);
  LONG rc = RegQueryValueExW(key, L"szLastOemId", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return L"0";
  // The registry may hold a text without its terminating null.
  buf[1023] = 0;
  return buf;
}

void StartParams::ParseFrom(std::wstring text, std::wstring& from, std::wstring& from_desc,
                            std::wstring& ref, std::wstring& ref_desc, std::wstring& trace_id,
                            std::wstring& extra) {
  // Cuts only at the last slash before an equals sign, so slashes inside a value survive:
  // "from=a/b&ref=c" becomes "from=a/b/ref=c" and splits into "from=a/b" and "ref=c". A further
  // equals sign inside a value has no slash after part_start and cuts nothing.
  ReplaceAll(text, L'&', L'/');
  std::vector<std::wstring> parts;
  size_t part_start = 0;
  for (size_t p = text.find(L'='); p != std::wstring::npos; p = text.find(L'=', p + 1)) {
    size_t slash = text.rfind(L'/', p);
    if (slash != std::wstring::npos && slash >= part_start) {
      parts.push_back(text.substr(part_start, slash - part_start));
      part_start = slash + 1;
    }
  }
  parts.push_back(text.substr(part_start));

  for (const auto& part : parts) {
    std::wstring rest;
    if (StartsWith(part, L"from=", &rest)) {
      SplitAtBar(rest, from, from_desc);
    } else if (StartsWith(part, L"ref=", &rest)) {
      SplitAtBar(rest, ref, ref_desc);
    } else if (StartsWith(part, L"traceid=", &rest)) {
      trace_id = rest;
    } else if (StartsWith(part, L"extra=", &rest)) {
      extra = DecodeUtf8Percent(rest);
    } else {
      // A part with no known name is taken as the plain form, so "web|Site" gives from web and
      // from_desc Site.
      SplitAtBar(part, from, from_desc);
    }
  }
  if (from.empty()) from = L"from_tzgame";
  if (ref.empty()) {
    ref = from;
    ref_desc = from_desc;
  }
}

void StartParams::ParseFromPair(const std::wstring& text, std::wstring& ref,
                                std::wstring& ref_desc) {
  std::wstring from, from_desc, trace_id, extra;
  ParseFrom(text, from, from_desc, ref, ref_desc, trace_id, extra);
}

void StartParams::ParseFromParts(const std::wstring& text, std::wstring& from,
                                 std::wstring& from_desc, std::wstring& ref,
                                 std::wstring& ref_desc, std::wstring& trace_id) {
  std::wstring extra;
  ParseFrom(text, from, from_desc, ref, ref_desc, trace_id, extra);
}

size_t StartParams::FireOpenGames() const {
  std::wstring from, from_desc, ref, ref_desc, trace_id;
  ParseFromParts(GetParam(kFrom), from, from_desc, ref, ref_desc, trace_id);
  const std::wstring user_name = LoginUserInfo::GetInstance()->GetUserName();
  // A copy, so that lock_ is free while the events are handled and a handler may use this object.
  const std::vector<std::wstring> games = GetGameIds();
  for (const std::wstring& game : games) {
    Bundle request;
    request.putStringW(XML_GAMEID, game);
    request.putStringW(XML_REF, ref);
    request.putStringW(XML_REFDESC, ref_desc);
    request.putStringW(XML_TITLE, L"");
    request.putStringW(XML_PASSPORT, user_name);
    request.putStringW(XML_BSILENT, L"0");
    EventGlobal::fireEvent("GSEVT_WEB_OPEN_GAME", &request);
  }
  return games.size();
}
