#pragma once
#include <string>

#include "KvExport.h"

// Signed GET addresses of the horn, mount and VIP reminder services. The
// query carries the system id, the time in milliseconds and, by form, the
// user id or a last-time mark, and ends with a sign: the MD5 text of a plain
// text that holds the same fields and then the signing key, which both
// sides know and which is never sent. The service rebuilds the plain text
// from the query and compares.
//
//   form      plain text (digested)                          query after "<base>?"
//   kUserId   sysId=tzgame&sysTime=T&tzuid=U&sysKey=K        sysId=tzgame&sysTime=T&tzuid=U&sign=S
//   kNoMark   sysId=tzgame&sysTime=T&sysKey=K                sysId=tzgame&sysTime=T&sign=S
//   kMark     lastTime=M&sysId=tzgame&sysTime=T&sysKey=K     sysId=tzgame&sysTime=T&lastTime=M'&sign=S
//
// The digest is taken over the UTF-8 bytes of the plain text, whose fields
// stand raw; in the query the mark and the user id are URL-encoded (plain
// digits come out unchanged), so a value can't add fields. A "?" is always
// put after the base address, even one that has a query already.
//
// Callable from any thread.
namespace signedurl {

enum class Form { kUserId, kNoMark, kMark };

// The address of form; value is the user id (kUserId) or the last-time
// mark (kMark), unused by kNoMark. Nothing else is read: pure.
KV_EXPORT std::wstring Build(Form form, const std::wstring& base, long long time_ms, const std::wstring& value,
                             const std::wstring& key);

// The signing key: commonconfig.ini [Sign] "SysKey" (when set and not empty), or else the text
// "IDS_SIGN_SYSKEY" the pack ships. A key that is not 32 lower-case
// hexadecimal characters gives one log line (without the value) and the
// empty key, whose signs the services refuse.
KV_EXPORT std::wstring SigningKey();
KV_EXPORT bool IsSigningKey(const std::wstring& key);

// The millisecond clock the signs are taken at (the base library's by
// default; tests fix it).
KV_EXPORT long long NowMillis();
KV_EXPORT void SetClockForTesting(long long (*clock)());

}  // namespace signedurl
