/*
 * Builds and sends the web requests of the clocks and tests the input for new ones. FillUrl makes
 * the address, NewRequest the request with headers and cookie, and Send puts the two together. The
 * hall's objects are looked up afresh on each call, and a hall that is not there yields an empty
 * or null result instead of a failure.
 */
#include "ClockWeb.h"

#include "ClockTime.h"

#include "DMLogDispatch.h"
#include "KvCfgMgr.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvUtils.h"
#include "LoginUserInfo.h"
#include "MxrDataReport.h"

namespace ClockWeb {

std::wstring FillUrl(const wchar_t* key, const std::vector<std::wstring>& values) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  const std::wstring form = impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(key) : std::wstring();
  if (form.empty()) return form;
  std::vector<std::wstring> encoded;
  encoded.reserve(values.size());
  // Encoded one by one before they go into the template, so a "&" or "=" inside a value can't be
  // read as part of the address.
  for (const std::wstring& v : values) encoded.push_back(KVBASE::URLEncode(v));
  return FillAddressTemplate(form, encoded);
}

std::unique_ptr<HttpReqEx> NewRequest(HttpReqEx::CompleteCallback* owner) {
  std::unique_ptr<HttpReqEx> request(new HttpReqEx(nullptr, false));
  request->SetOwner(owner);
  // The cookie is the one of this moment: a login after this call does not change a request
  // already made.
  request->SetHeaderProfile(
      HttpReqEx::HeaderProfile::kJson,
      KVBASE::w2a(LoginUserInfo::GetInstance()->GetCookieString(), KVBASE::kCodePageUtf8));
  return request;
}

bool Send(HttpReqEx& request, const wchar_t* key, const std::wstring& url) {
  if (url.empty()) DMLOG(4, L"[clock] no address for \"%s\"", key);
  // Send logs "[httpreq] <url>" with secret-looking values masked.
  if (request.Send("GET", KVBASE::w2a(url, KVBASE::kCodePageUtf8), 1) != 0) return true;
  DMLOG(4, L"[clock] the \"%s\" request was not sent", key);
  return false;
}

GameListMgr* Catalogue() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl ? impl->m_pGameListMgr.get() : nullptr;
}

void PostReport(const wchar_t* key, const wchar_t* desc) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  // Without a hall or a reporter the report is dropped silently.
  if (MxrDataReport* reporter = impl ? impl->GetDataReport() : nullptr) reporter->PostEvent(key, desc);
}

std::wstring TrimId(std::wstring id) {
  const size_t end = id.find_last_not_of(L" \t\r\n");
  // For "42 \r\n" the last kept character is at 1, so the text is cut from 2 on and "42" remains.
  // Text of blanks alone has no such position and becomes empty. Leading blanks stay.
  id.erase(end == std::wstring::npos ? 0 : end + 1);
  return id;
}

bool CheckCalendar(const wchar_t* kind, int year, int month, int day, int hour, int minute) {
  if (ClockTime::IsCalendarMinute(year, month, day, hour, minute)) return true;
  DMLOG(4, L"[clock] %s add refused: %d-%d-%d %d:%d is no minute of the calendar", kind, year, month,
        day, hour, minute);
  return false;
}

bool CheckServer(const wchar_t* kind, const std::wstring& gameId, const std::wstring& serverId) {
  GameListMgr* catalogue = Catalogue();
  // Refuses only on a fully loaded catalogue: before that, a server it doesn't list may simply not
  // have arrived yet, so the clock is accepted.
  if (catalogue && catalogue->IsAllServerListLoaded() && !catalogue->IsServerExist(gameId, serverId)) {
    DMLOG(2, L"[clock] %s add refused: the catalogue has no server %s of %s", kind,
          TextForLog(serverId, 64).c_str(), TextForLog(gameId, 64).c_str());
    return false;
  }
  return true;
}

}  // namespace ClockWeb
