#pragma once
#include <string>

#include "KvBaseDef.h"

// The library's log: one UTF-8 text file per process under the data root
// (<root>\log\, see the folder's README for the config and line formats),
// plus the debugger output when the config asks for it.
//
// Every function here is callable from any thread. Lines written before
// InitLog are kept in a small buffer and land at the top of the file once
// InitLog opens it; lines written after UninitLog go to the debugger only.
//
// Every line passes through MaskSecrets before it is written, as a safety
// net; callers still pass passwords, cookies, tickets, tokens and keys
// masked or not at all.
namespace Log {

enum Level {
  LEVEL_DEBUG = 1,
  LEVEL_INFO = 2,
  LEVEL_WARN = 3,
  LEVEL_ERROR = 4,
};

// Starts logging with the settings in config_path, an INI file. A relative
// path is taken against the folder of the module that calls InitLog. A
// missing or broken config means the defaults for whatever is missing or
// broken, and a log line that says so; the result is then still true. False
// only when no log file could be opened (lines then go to the debugger).
// A second call closes the current file and starts again with the new
// settings.
KVBASE_API bool InitLog(const wchar_t* config_path);
// Closes the log file. Later lines go to the debugger only.
KVBASE_API void UninitLog();

// One line: time, thread id, level, source file, function, line number and
// the text. Levels outside 1..4 are clamped. Lines below the configured
// threshold are dropped.
KVBASE_API void Write(int level, const char* file, const char* func, int line,
                      const std::wstring& text);
// The same for callers that hold the source file and function as wide text
// (the framework's log dispatch).
KVBASE_API void WriteW(int level, const wchar_t* file, const wchar_t* func, int line,
                       const std::wstring& text);

// Whether a line of this level would be written now; lets a caller skip
// building an expensive text.
KVBASE_API bool IsLevelEnabled(int level);
// The file lines go to now; empty when there is none.
KVBASE_API std::wstring GetLogFilePath();

// Back to the state before the first InitLog (file closed, early lines
// buffered, report settings cleared), so one test binary can run several
// logging tests in one process.
KVBASE_API void ResetForTesting();

// The one rule for names whose values are secrets, and so never logged or
// reported: the log and debug output, usage reports, crash properties, the
// URLs in the HTTP services' lines and Bundle::toDebugStringW all ask it.
// Without regard to case, a name is secret when it ends in password,
// passwd, pwd, ticket, token, cookie, secret, signature, credential(s),
// sessionkey, session_key, sessionid, session_id, appkey, apikey,
// privatekey, accesskey, secretkey, authcode or vcode; or when it is key,
// sign, sig, auth, authorization, pass, session, sid, code, st or tk, alone
// or after a '_', '-' or '.'. So "hotkey", "passport" (an account's name)
// and "dmcode" stay readable, but "app_key" and "auth_code" do not.
KVBASE_API bool IsSecretKey(const std::wstring& name);
// The same for narrow text (ASCII letters compared without case).
KVBASE_API bool IsSecretKey(const std::string& name);

// Blanks the values of secret keys (IsSecretKey) in a URL, query string,
// cookie string, header line, JSON or XML text, keeping the key names:
//   "a=1&ticket=XYZ&b=2"     -> "a=1&ticket=***&b=2"
//   "{\"token\": \"abc d\"}" -> "{\"token\": \"***\"}"
//   "Cookie: sid=1; u=2"     -> "Cookie: ***"
// A cookie's or an authorization's value runs to the end of its line.
KVBASE_API std::wstring MaskSecrets(const std::wstring& text);
// The same for narrow (UTF-8 or ANSI) text; bytes outside ASCII pass through.
KVBASE_API std::string MaskSecrets(const std::string& text);

}  // namespace Log

// The hall reaches the log as KVBASE::Log as well.
namespace KVBASE {
namespace Log = ::Log;
}  // namespace KVBASE

// KVLOG(Log::LEVEL_INFO, L"[httpreq] " + url);
#define KVLOG(level, text) ::Log::Write((level), __FILE__, __func__, __LINE__, (text))
