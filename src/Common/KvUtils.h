#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DMXmlNode.h"
#include "KvExport.h"

// Link parsers and small helpers that several parts of the hall share. Every
// function is callable from any thread and keeps no state, except
// OpenUrlInBrowser, which is meant for the UI thread (the shell may show a
// window). Nothing here throws.

// Game links that other processes hand to the hall. Two forms:
//   "7281://<anything>[key=<game>-<server>&from=<fields>]"  (the key form)
//   "<game>-<server>;<fields>"                              (the ref form)
// where the fields are "/"-separated: "<source>|<source desc>/ref=<ref>|
// <ref desc>/extra=<percent-encoded extra>". A ref defaults to the source,
// its description to the source's. The descriptions are cut by the field
// patterns' own rules: "web|home" at the very end of a link gives "hom",
// "ref=ad|banner" at the end gives "ban"; with a field following, they stay
// whole. True when the game id is not empty. Links longer than
// kMaxLinkLength characters come only from a misbehaving sender: they are
// refused with a log line (every output empty, false).
inline constexpr size_t kMaxLinkLength = 2048;

KV_EXPORT bool ParseFlyTicketLink(const std::wstring& link, std::wstring& game_id,
                                  std::wstring& server_id, std::wstring& source,
                                  std::wstring& source_desc, std::wstring& ref,
                                  std::wstring& ref_desc, std::wstring& extra);
KV_EXPORT bool ParseFlyTicketKeyLink(const std::wstring& link, std::wstring& game_id,
                                     std::wstring& server_id, std::wstring& source,
                                     std::wstring& source_desc, std::wstring& ref,
                                     std::wstring& ref_desc, std::wstring& extra);
KV_EXPORT bool ParseFlyTicketRefLink(const std::wstring& link, std::wstring& game_id,
                                     std::wstring& server_id, std::wstring& source,
                                     std::wstring& source_desc, std::wstring& ref,
                                     std::wstring& ref_desc, std::wstring& extra);

// Cookie-like texts of the login identity. Blanks are removed everywhere
// (values included); then each "name=value" up to the next ";" goes into
// table, a later equal name replacing the value. The table is not emptied
// first. A value runs to the next ";", so "c=x=y" gives c -> "x=y".
KV_EXPORT void ParseKeyValuePairs(std::wstring text, std::map<std::wstring, std::wstring>& table);
// "username=" and "tzuid=" fields: each is taken only when a ";" ends it;
// otherwise its output keeps its value. Always true.
KV_EXPORT bool ParseUserNameAndTzUid(const std::wstring& text, std::wstring& user_name,
                                     std::wstring& tzuid);

// Shows an http or https address in the user's browser: the shell's default
// handler, and when that fails Internet Explorer. Anything else (a local
// path, a program, a script or another scheme) is refused with a log line
// and answers false: addresses reach this from web pages and configuration,
// and must never start a program. False also when neither launch worked.
KV_EXPORT bool OpenUrlInBrowser(const std::wstring& url);

// Tests: while set, OpenUrlInBrowser hands each launch to fn instead of the
// shell: first (url, L"") for the default handler, then, when fn answered
// false, (L"iexplore.exe", the quoted url). fn answers whether it started.
// An empty function restores the shell.
using ShellOpenFn = std::function<bool(const std::wstring& file, const std::wstring& parameters)>;
KV_EXPORT void SetShellOpenForTesting(ShellOpenFn fn);

// Text that came from outside, made fit for a log line: its first limit
// characters, control characters shown as "?", the whole length noted when
// it was cut, and secret-looking values masked.
KV_EXPORT std::wstring TextForLog(const std::wstring& text, size_t limit);

// Fills an address template from configuration: each "%s" or "%d", left to
// right, is replaced by the next value as it stands (a placeholder past the
// last value by nothing). Nothing else in the template is interpreted, so
// "%n", "%%", widths and other conversions stay as they are, and the result
// grows to whatever length it needs. Values that go into a query are
// URL-encoded by the caller.
KV_EXPORT std::wstring FillAddressTemplate(const std::wstring& form,
                                           const std::vector<std::wstring>& values);

// The handle of this module (Korvane.dll); null when it can't be found.
KV_EXPORT HMODULE GetSelfModuleHandle();

// Registers a plain window class of the host program (CS_HREDRAW |
// CS_VREDRAW, the host's icon 32512, the arrow cursor, the window colour),
// as the hidden message windows of the login links use. False when it was
// not registered, also when it was already.
KV_EXPORT bool RegisterHostWindowClass(const wchar_t* class_name, WNDPROC proc);

// Splits text at the first separator: left is what comes before it, right
// what comes after it (empty when it is last). Without the separator left is
// the whole text, right is empty and the answer is false.
KV_EXPORT bool SplitAtFirst(const std::wstring& text, wchar_t separator, std::wstring& left,
                            std::wstring& right);

// The first capture group of the leftmost match of pattern (ECMAScript, as
// std::wregex reads it) in text; empty when there is no match, the group took
// no part in it, the pattern is broken, the text is longer than
// kMaxLinkLength, or the engine failed (the last three are logged).
KV_EXPORT std::wstring RegexFirstGroup(const std::wstring& text, const std::wstring& pattern);

// The value of an element's attribute as the hall's readers take it: an
// absent attribute, or an element that is not there, reads as empty.
KV_EXPORT std::wstring XmlAttrText(const DM::DMXmlNode& node, const wchar_t* name);

// For log lines that quote a text from outside (a reply, a link, a file, an
// id another part was given): at most limit characters, control characters
// as "?", a note of the full length when cut, secret-looking values masked.
KV_EXPORT std::wstring TextForLog(const std::wstring& text, size_t limit = 200);
// A web address for a log line: cut at its query and fragment ("?", "#"),
// which carry tickets, session ids and pay codes, then as TextForLog.
KV_EXPORT std::wstring AddressForLog(const std::wstring& url);
