#pragma once
// Hall commands and lobby links.
//
// A hall command is an open-game request whose game id names something the
// hall itself does: "qn0tzgame-<command>[-<sub-command>][0000<hex params>]".
// The tab manager hands such ids to RunHallCommand instead of opening a
// game. Lobby links ("tz://...") name one or more game keys with their
// source; OpenTicketUrl turns them into open-game requests (which may be
// hall commands again) and sends any other address to the default browser.
//
// Free functions without state. UI thread only: their callers are handlers
// that the event bus delivers there, and the events they fire go out from
// that thread.
#include <map>
#include <string>

#include "KvExport.h"

// The fixed links of the forum, feedback and customer-service commands (the
// start menu's forum and feedback buttons use the first two as well).
inline constexpr const wchar_t* kHallLinkForum = L"tz://yxdt-[key=qn0vi7-s1&from=from_gamehall]";
inline constexpr const wchar_t* kHallLinkFeedback =
    L"tz://yxdt-[key=qn0vi201-default&from=from_link]";
inline constexpr const wchar_t* kHallLinkService =
    L"tz://yxdt-[key=qn0vi211-default&from=from_link]";
// A lobby-join link: the join body, then a hall command after this prefix.
inline constexpr const wchar_t* kLobbyJoinPrefix = L"tz://join:lobby_gameab=qn0tzgame-";

// Carries out one hall command. Unknown prefixes and commands, missing or
// out-of-range parameters end it without effect.
KV_EXPORT void RunHallCommand(const std::wstring& key);

// Opens a lobby link (one "GSEVT_WEB_OPEN_GAME" per key) or hands any other
// address to the default browser. Always true.
KV_EXPORT bool OpenTicketUrl(const std::wstring& link);

// Splits a hall-command key into prefix, command, sub-command and parameter
// text (the hexadecimal block read as UTF-8 bytes). An output is written
// only when its part exists in the key.
KV_EXPORT void ParseHallCommandKey(const std::wstring& key, std::wstring& prefix,
                                   std::wstring& command, std::wstring& subCommand,
                                   std::wstring& paramText);

// Reads "name=value&name=value" into params: the first "=" after a name
// separates (values keep later "="), "&" ends a value, a name that occurs
// again keeps its first value, a trailing name without "=" is dropped.
// Always true.
KV_EXPORT bool ParseHallCommandParams(const std::wstring& paramText,
                                      std::map<std::wstring, std::wstring>& params);

// Key builders for pages and tests: the hexadecimal text of bytes, and the
// parameter block of "opentabwithurl" for an address (its UTF-8 bytes).
KV_EXPORT std::wstring HexEncodeUtf8(const std::string& bytes);
KV_EXPORT std::wstring MakeTabUrlParam(const std::string& urlBytes);

// What the hall commands ask of other components besides events: the tool
// windows, the hall messages and the main strip. The default goes to the
// hall's managers; tests put a recorder in its place.
class KV_EXPORT IHallCommandTargets {
 public:
  virtual ~IHallCommandTargets() {}
  virtual void ShowXiaoHaoWnd(int tab) = 0;
  virtual void ShowTuoGuanWnd(int tab) = 0;
  virtual void ShowGameRepairWnd() = 0;
  virtual void ShowClockWnd() = 0;
  virtual void ShowStartMenuWnd() = 0;
  virtual void ShowSettingWnd(int page) = 0;
  virtual void ShowAboutWnd() = 0;
  virtual void ShowClearCacheWnd() = 0;
  virtual void ShowHallMsgWnd() = 0;
  virtual bool CloseCurrentMainTab() = 0;
};

// Null restores the hall's managers. The caller keeps ownership.
KV_EXPORT void SetHallCommandTargetsForTesting(IHallCommandTargets* targets);
