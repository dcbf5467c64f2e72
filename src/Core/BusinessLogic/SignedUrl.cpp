/*
 * Builds signed request addresses and supplies the key and the time that go into them. A caller
 * takes the time from NowMillis and the key from SigningKey and passes both to Build, which reads
 * no shared state. The two atomics hold the replaceable clock and the once-only log mark, so no
 * lock is needed.
 */
#include "SignedUrl.h"

#include <atomic>

#include "CommonConfigMgr.h"
#include "DMLogDispatch.h"
#include "KvCfgMgr.h"
#include "KvCodec.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvTime.h"

namespace signedurl {
namespace {

std::atomic<long long (*)()> g_clock{nullptr};
std::atomic<bool> g_bad_key_logged{false};

std::wstring Sign(const std::wstring& plain) {
  return KVBASE::a2w(KVBASE::MD5String(KVBASE::w2a(plain, KVBASE::kCodePageUtf8)), KVBASE::kCodePageUtf8);
}

}  // namespace

std::wstring Build(Form form, const std::wstring& base, long long time_ms, const std::wstring& value,
                   const std::wstring& key) {
  // One text serves the query and the digest, so the time in both is the same.
  const std::wstring t = std::to_wstring(time_ms);
  switch (form) {
    case Form::kUserId:
      return base + L"?sysId=tzgame&sysTime=" + t + L"&tzuid=" + KVBASE::URLEncode(value) + L"&sign=" +
             Sign(L"sysId=tzgame&sysTime=" + t + L"&tzuid=" + value + L"&sysKey=" + key);
    case Form::kNoMark:
      return base + L"?sysId=tzgame&sysTime=" + t + L"&sign=" +
             Sign(L"sysId=tzgame&sysTime=" + t + L"&sysKey=" + key);
    case Form::kMark:
      return base + L"?sysId=tzgame&sysTime=" + t + L"&lastTime=" + KVBASE::URLEncode(value) + L"&sign=" +
             Sign(L"lastTime=" + value + L"&sysId=tzgame&sysTime=" + t + L"&sysKey=" + key);
  }
  // Reached only by a value outside the enum; the caller then gets an empty address.
  return std::wstring();
}

bool IsSigningKey(const std::wstring& key) {
  // The length is tested first, then each character; an upper-case "A" to "F" fails too.
  if (key.size() != 32) return false;
  for (wchar_t c : key) {
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
  }
  return true;
}

std::wstring SigningKey() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  std::wstring shipped = impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetString(L"IDS_SIGN_SYSKEY") : std::wstring();
  std::wstring key = impl && impl->m_pCommonCfgMgr ? impl->m_pCommonCfgMgr->ReadString(L"Sign", L"SysKey", L"")
                                                   : std::wstring();
  // Only an empty setting falls back to the shipped text. A setting that is malformed is not
  // replaced by it and ends in the empty key.
  if (key.empty()) key = shipped;  // an empty setting is no setting
  if (IsSigningKey(key)) return key;
  // exchange returns the former value, so of several threads arriving together just one logs.
  if (!g_bad_key_logged.exchange(true)) {
    DMLOG(4, key.empty() ? L"[sign] no signing key is set: the notice services will refuse the requests"
                         : L"[sign] the signing key is not 32 lower-case hexadecimal characters: the notice "
                           L"services will refuse the requests");
  }
  return std::wstring();
}

long long NowMillis() {
  // Loaded once, so a clock reset between the test and the call can't lead to a call through null.
  long long (*clock)() = g_clock.load();
  return clock ? clock() : KVBASE::GetCurrentTimeMillis();
}

void SetClockForTesting(long long (*clock)()) { g_clock = clock; }

}  // namespace signedurl
