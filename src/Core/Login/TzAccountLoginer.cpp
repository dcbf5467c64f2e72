/*
 * Carries out account logins on worker threads and turns their outcome into result events. Login
 * copies the request, sets busy_ and starts a thread that connects, picks the ticket, picture-code
 * or password call, passes the record to OnLoginResult and clears busy_ last. Init runs InitSdk on
 * a thread of its own; Uninit joins that thread, waits for a running login and then shuts the API
 * down. The guest GUID, session id, ticket and exchange code are worked out on the caller's
 * thread, with cache_lock_ guarding the cached values.
 */
#include "TzAccountLoginer.h"

#include <objbase.h>

#include <cstdio>
#include <cwchar>
#include <system_error>

#include "Bundle.h"
#include "CVrnLoginWraper.h"
#include "CommonConfigMgr.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "ITzVoiceInternal.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvResMultFolder.h"
#include "KvString.h"
#include "LoginUserInfo.h"
#include "QnPath.h"
#include "VrnErrorCodes.h"
#include "VrnLoginApi.h"

namespace {

const wchar_t kAppId[] = L"0229";
const wchar_t kServiceTag[] = L"lg_vrn";
const uint32_t kServicePort = 443;
// The identifier the account service knows this client by, sent with every
// login call.
const wchar_t kClientGuid[] = L"3A7E91C4-5B20-4D8F-A613-92C0E4B7D58F";
const DWORD kLoginConnectMs = 8000;
const DWORD kLoginCallMs = 8000;
const DWORD kLoginDisconnectMs = 5000;
// Given to each step of GetExchangeCode in turn: connect, call and disconnect.
const DWORD kExchangeWaitMs = 800;
// Counts the closing null too, so GetTzTicket returns at most 4095 characters.
const int kTicketChars = 4096;
// Shut-down waits this long for a login that still runs.
const DWORD kLoginEndWaitMs = 20000;
const char kResultEvent[] = "GSEVT_TZACCOUNT_LOGIN_RESULT";

std::atomic<int> g_live_pictures{0};
std::atomic<int> g_guest_guids_made{0};

std::wstring Value(const ILoginer::Request& request, const wchar_t* key) {
  auto it = request.find(key);
  return it == request.end() ? std::wstring() : it->second;
}

std::wstring Text(const wchar_t* text) { return text ? text : L""; }

// Keeps only the low 32 bits: 4294967298 gives "2". The longest result has ten digits and fits the
// buffer with its null.
std::wstring Decimal32(uint64_t value) {
  wchar_t buffer[16];
  swprintf(buffer, 16, L"%u", static_cast<unsigned>(value & 0xFFFFFFFFu));
  return buffer;
}

// The hall's common configuration: the application core's object when the
// hall runs, else one over the same file.
template <typename F>
auto WithCommonConfig(F use) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  if (impl && impl->m_pCommonCfgMgr) return use(*impl->m_pCommonCfgMgr);
  // This object ends when use returns, so use must not keep a reference to it.
  CommonConfigMgr config;
  return use(config);
}

}  // namespace

TzAccountLoginer* TzAccountLoginer::GetInstance() {
  static TzAccountLoginer loginer;
  return &loginer;
}

// Manual reset, because IsBusy tests the event by waiting on it: an auto-reset event would be
// cleared by the first test that found it signalled. It starts unsignalled, which means idle.
TzAccountLoginer::TzAccountLoginer() : busy_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

TzAccountLoginer::~TzAccountLoginer() {
  // At process exit the loader lock is held: joining here could hang, and a
  // joinable std::thread must not be destroyed. The threads are long done by
  // then, or the process is ending anyway.
  {
    std::lock_guard<std::mutex> hold(thread_lock_);
    if (init_thread_.joinable()) init_thread_.detach();
  }
  std::lock_guard<std::mutex> hold(request_lock_);
  // Closing the handle gives up the reference only; it does not stop a thread that still runs.
  if (login_thread_) CloseHandle(login_thread_);
  login_thread_ = nullptr;
}

bool TzAccountLoginer::Init() {
  std::lock_guard<std::mutex> hold(thread_lock_);
  // A finished thread stays joinable until Uninit joins it, so a second Init starts nothing, even
  // if InitSdk failed. True means that the thread was started, not that the API is ready;
  // IsSdkInitialised tells that.
  if (init_thread_.joinable()) return true;
  try {
    init_thread_ = std::thread([this] { InitSdk(); });
  } catch (const std::system_error&) {
    DMLOG(4, L"[loginer] the SDK thread did not start");
    return false;
  }
  return true;
}

void TzAccountLoginer::ServiceEndpoint(const std::wstring& base, std::wstring& host, uint32_t& port) {
  host.clear();
  port = 0;
  const std::wstring scheme = L"http://";
  if (base.compare(0, scheme.size(), scheme) != 0) return;
  std::wstring rest = base.substr(scheme.size());
  rest = rest.substr(0, rest.find(L'/'));
  const size_t colon = rest.find(L':');
  host = rest.substr(0, colon);
  if (colon == std::wstring::npos) {
    port = 80;
    return;
  }
  const std::wstring digits = rest.substr(colon + 1);
  uint32_t value = 0;
  for (wchar_t c : digits) {
    // Testing the value before each further digit keeps it at 655359 or less, so a long run of
    // digits can't wrap round to a valid port. "65536" passes the loop and is refused after it.
    if (c < L'0' || c > L'9' || value > 65535) {
      host.clear();
      return;
    }
    value = value * 10 + static_cast<uint32_t>(c - L'0');
  }
  if (digits.empty() || value == 0 || value > 65535) {
    host.clear();
    return;
  }
  port = value;
}

bool TzAccountLoginer::InitSdk() {
  if (initialised_) return true;
  std::wstring host;
  uint32_t port = 0;
  {
    std::lock_guard<std::mutex> hold(cache_lock_);
    host = endpoint_host_;
    port = endpoint_port_;
  }
  // The lobby address is asked only when neither part was set by SetEndpointForTesting. Host and
  // port then fall back separately: a host set without a port still gets kServicePort.
  if (host.empty() && port == 0) ServiceEndpoint(KVBASE::a2w(KvResMultFolder::GetLobbyBase()), host, port);
  if (host.empty()) host = CVrnLoginWraper::GetDefaultHost();
  if (port == 0) port = kServicePort;
  const std::wstring sdk = KVBASE::QnPath::getCurrentModuleDirEx(L"vrn.dll");
  initialised_ = initializeVrnWraper(kAppId, 0, sdk.c_str(), host.c_str(), port, kServiceTag);
  DMLOG(initialised_ ? 2 : 4, L"[loginer] the login API %s", initialised_ ? L"is ready" : L"did not start");
  return initialised_;
}

void TzAccountLoginer::Uninit() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> hold(thread_lock_);
    // Taken out under the lock but joined outside it, so other users of thread_lock_ don't wait
    // for the SDK start. The member is left empty, which lets a later Init start a new thread.
    thread.swap(init_thread_);
  }
  if (thread.joinable()) thread.join();
  // A login that still runs uses the API: let it end first, within bounds.
  HANDLE login = nullptr;
  {
    std::lock_guard<std::mutex> hold(request_lock_);
    login = login_thread_;
    login_thread_ = nullptr;
  }
  if (login) {
    if (WaitForSingleObject(login, kLoginEndWaitMs) != WAIT_OBJECT_0) {
      DMLOG(4, L"[loginer] a login still runs at shut-down; left to end on its own");
    }
    CloseHandle(login);
  }
  // A later Init starts the login API again.
  if (initialised_.exchange(false)) uninitVrnWraper(0);
  // From here on a "picdata" address handed out earlier is no longer valid.
  ReleasePicture();
}

bool TzAccountLoginer::HasInitThreadForTesting() {
  std::lock_guard<std::mutex> hold(thread_lock_);
  return init_thread_.joinable();
}

bool TzAccountLoginer::IsBusy() const { return WaitForSingleObject(busy_, 0) == WAIT_OBJECT_0; }

bool TzAccountLoginer::WaitIdleForTesting(DWORD timeoutMs) {
  const DWORD begin = GetTickCount();
  while (IsBusy()) {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    if (GetTickCount() - begin > timeoutMs) return false;
    Sleep(10);
  }
  return true;
}

void TzAccountLoginer::Login(const Request& request) {
  {
    std::lock_guard<std::mutex> hold(request_lock_);
    // Marked busy here, before the thread starts, so that a second click
    // that comes before the thread has run never starts a second login.
    if (IsBusy()) {
      DMLOG(2, L"[loginer] a login runs already; this request is ignored");
      return;
    }
    SetEvent(busy_);
    // Must be stored before the thread starts: LoginThread reads request_ without the lock and
    // relies on busy_ to keep other calls from writing it.
    request_ = request;
    if (login_thread_) {
      CloseHandle(login_thread_);  // the earlier request has ended
      login_thread_ = nullptr;
    }
    login_thread_ = CreateThread(nullptr, 0, LoginThreadProc, this, 0, nullptr);
    if (login_thread_) return;
    DMLOG(4, L"[loginer] the login thread did not start (error %lu)", GetLastError());
    // Cleared before the failure is fired, so that a listener's new request is not taken for a
    // second click.
    ResetEvent(busy_);
  }
  // The window waits for its answer (fired outside the lock: a listener
  // may ask again).
  FireFailure(E_INIT_VRN_CONNECT_WRAPER_ERROR);
}

DWORD WINAPI TzAccountLoginer::LoginThreadProc(void* self) {
  static_cast<TzAccountLoginer*>(self)->LoginThread();
  return 0;
}

void TzAccountLoginer::EndRequest() { ResetEvent(busy_); }

void TzAccountLoginer::LoginThread() {
  // request_ is not written while busy_ is signalled.
  const std::wstring user = Value(request_, L"username");
  const std::wstring password = Value(request_, L"password");
  const std::wstring ticket = Value(request_, L"ticket");
  const std::wstring picId = Value(request_, L"picid");
  const std::wstring picCode = Value(request_, L"piccode");

  // A connection that is already up is used as it is. The disconnect below also runs after a
  // failed connect.
  if (!vrnIsConnected()) {
    int32_t error = 0;
    if (!connectVrn(kLoginConnectMs, &error, L"", -1)) {
      DMLOG(3, L"[loginer] no connection to the account service (%d)", error);
      disconnectVrn(kLoginDisconnectMs);
      // An error of 0 would read as success, so a failure without a code gets this worker's own.
      FireFailure(error ? error : E_INIT_VRN_CONNECT_WRAPER_ERROR);
      EndRequest();
      return;
    }
  }
  ILoginVrnResult* record = nullptr;
  // The first filled field decides: a ticket wins over a picture id, and a picture id over a plain
  // password. A request with both ticket and password never uses the password.
  if (!ticket.empty()) {
    DMLOG(2, L"[loginer] ticket login of %s", user.c_str());
    record = ticketLoginVrn(user.c_str(), ticket.c_str(), kClientGuid, kLoginCallMs);
  } else if (!picId.empty()) {
    DMLOG(2, L"[loginer] picture-code login of %s", user.c_str());
    record = userPswPicCodeLoginVrn(user.c_str(), password.c_str(), picId.c_str(), picCode.c_str(), kClientGuid,
                                    kLoginCallMs, 0);
  } else {
    DMLOG(2, L"[loginer] password login of %s", user.c_str());
    record = userPswLoginVrn(user.c_str(), password.c_str(), kClientGuid, kLoginCallMs);
  }
  // All fields of the record are read in this call, before the connection is closed. Nothing here
  // frees the record.
  OnLoginResult(record);
  disconnectVrn(kLoginDisconnectMs);
  // Comes last on purpose: until the result is fired and the connection closed, Login ignores new
  // requests.
  EndRequest();
}

// The text may be empty, as for code 1, so listeners should go by "success" and "errcode" and not
// by "errmsg".
void TzAccountLoginer::FireFailure(int code) {
  Bundle result;
  result.putInt(L"success", 0);
  result.putInt(L"errcode", code);
  result.putStringW(L"errmsg", GetErrorMessage(code));
  EventGlobal::fireEvent(kResultEvent, result);
}

// Fires one event on each path: success with the user's data, a picture check, or a failure. The
// picture check also has "success" 0 but carries "verifystat" in place of "errcode" and "errmsg",
// which is how a listener tells the two apart.
void TzAccountLoginer::OnLoginResult(ILoginVrnResult* record) {
  if (!record) {
    DMLOG(3, L"[loginer] the login call gave no result");
    FireFailure(kNoLoginResult);
    return;
  }
  const int code = record->GetResultCode();
  DMLOG(2, L"[loginer] login answered %d", code);
  if (code == 0) {
    Bundle result;
    result.putInt(L"success", 1);
    result.putStringW(L"cookie", BuildCookie(record));
    ILoginVrnData* data = record->GetLoginData();
    // A success without login data is still reported as one, with ids "0" and empty texts.
    result.putStringW(L"tzuid", data ? Decimal32(data->GetUid()) : L"0");
    result.putStringW(L"tzid", data ? Decimal32(data->GetTzId()) : L"0");
    result.putStringW(L"passport", data ? Text(data->GetPassport()) : L"");
    result.putStringW(L"email", data ? Text(data->GetEmail()) : L"");
    result.putStringW(L"cellphonenumber", data ? Text(data->GetCellPhone()) : L"");
    result.putStringW(L"accesstoken", data ? Text(data->GetAccessToken()) : L"");
    EventGlobal::fireEvent(kResultEvent, result);
    return;
  }
  // Only the lowest flag bit counts: flags 3 offer the picture, while flags 2 go on to
  // FireFailure(1).
  if (code == 1 && (record->GetVerifyFlags() & 1)) {
    IPicCodeInfo* picture = record->GetPicCodeInfo();
    const uint32_t size = picture ? picture->GetPicSize() : 0;
    const unsigned char* bytes = picture ? picture->GetPicData() : nullptr;
    // A null picture gives size 0 and leaves here, so GetPicId below can use the pointer untested.
    if (size == 0 || !bytes) {
      FireFailure(kNoPictureBytes);
      return;
    }
    // Replaces the earlier picture before the event is fired, so the address in the event is that
    // of the new copy.
    const unsigned char* kept = KeepPicture(bytes, size);
    Bundle result;
    result.putInt(L"success", 0);
    result.putStringW(L"verifystat", L"pic_verify");
    result.putStringW(L"picid", Text(picture->GetPicId()));
    result.putInt(L"picsize", static_cast<int>(size));
    result.putIntPtr(L"picdata", reinterpret_cast<INT_PTR>(kept));
    EventGlobal::fireEvent(kResultEvent, result);
    return;
  }
  // Code 1 without the picture bit: a check this worker can't offer; the
  // window shows the (empty) text of code 1.
  FireFailure(code);
}

// Copies the bytes so that the address handed to listeners does not depend on the life of the
// login record. The size must not be 0; OnLoginResult checks that.
const unsigned char* TzAccountLoginer::KeepPicture(const unsigned char* data, uint32_t size) {
  std::unique_ptr<unsigned char[]> copy(new unsigned char[size]);
  memcpy(copy.get(), data, size);
  std::lock_guard<std::mutex> hold(picture_lock_);
  // Counts buffers, not pictures: the first one raises the count to 1, and a replacement leaves it
  // there because the assignment below frees the old buffer.
  if (!picture_) ++g_live_pictures;
  picture_ = std::move(copy);
  return picture_.get();
}

void TzAccountLoginer::ReleasePicture() {
  std::lock_guard<std::mutex> hold(picture_lock_);
  // Counted down only when a buffer is held, so a second release does not take the count below 0.
  if (picture_) --g_live_pictures;
  picture_.reset();
}

int TzAccountLoginer::LivePictureBuffersForTesting() { return g_live_pictures.load(); }
int TzAccountLoginer::GuestGuidsMadeForTesting() { return g_guest_guids_made.load(); }

std::wstring TzAccountLoginer::GetErrorMessage(int code) {
  switch (code) {
    case 0: return L"登录成功";
    case 1:
    case 2:
    case 99:
    // These codes are known but have no text to show, unlike unlisted ones such as 12, which get
    // the general text at the end.
    case 100: return std::wstring();
    case 3: return L"帐号或密码输入错误，请检查密码是否区分大小写";
    case 4: return L"登录票据错误";
    case 5: return L"您开启了本游戏的登录锁，请在Tz安全中心解锁后再登录。";
    case 6: return L"帐号频繁登录，被系统临时冻结。";
    case 7: return L"帐号服务器拒绝";
    case 8: return L"验证手机令牌错误";
    case 9: return L"验证硬件令牌错误";
    case 10: return L"验证图片验证码错误";
    case 11: return L"验证密保问题答案错误";
    case 13: return L"帐号或密码输入错误";
    case 14: return L"帐号被封禁登录，请联系Tz客服";
    case 2002: return L"请求超时,请重试";
    case 40000: return L"无效的密保问题策略，请重新登录";
    case kNoPictureBytes: return L"无效的验证码，请重新登录";
    case kNoLoginResult: return L"无效的登录结果，可能登录未初始化";
    default: return L"未知错误";
  }
}

// Names of containers are dropped and only their leaves are kept: {"a":"1","b":{"c":"2"}} gives
// a=1 and c=2, with no entry for b. As one map is filled throughout, equal names at different
// depths overwrite one another in the order visited.
void TzAccountLoginer::FlattenJson(const JSHandle& object, std::map<std::string, std::string>& fields) {
  for (const std::string& name : object.memberNames()) {
    const JSHandle member = object[name];
    char buffer[64];
    if (member.isObject()) {
      FlattenJson(member, fields);
    } else if (member.isArray()) {
      for (size_t i = 0; i < member.arraySize(); ++i) FlattenJson(member[i], fields);
    } else if (member.isString()) {
      fields[name] = member.toString();
    } else if (member.isDouble()) {
      // Always six decimals, so 1.5 becomes "1.500000".
      snprintf(buffer, sizeof(buffer), "%f", member.toDouble());
      fields[name] = buffer;
    } else if (member.isUInt()) {
      snprintf(buffer, sizeof(buffer), "%u", member.toUInt());
      fields[name] = buffer;
    } else {
      // Takes whatever the tests above did not claim, so this order of tests decides how a value
      // is written.
      snprintf(buffer, sizeof(buffer), "%d", member.toInt());
      fields[name] = buffer;
    }
  }
}

// The map's order fixes the order of the fields: b=2 and a=1 come out as "a=1;b=2;". The last
// field ends in a semicolon too, so BuildCookie can append to it directly.
std::string TzAccountLoginer::CookieFromJson(const std::map<std::string, std::string>& fields) {
  std::string cookie;
  for (const auto& field : fields) cookie += field.first + "=" + field.second + ";";
  return cookie;
}

std::wstring TzAccountLoginer::VersionText(DWORD w1, DWORD w2, DWORD w3, DWORD w4) {
  wchar_t buffer[96];
  swprintf(buffer, 96, L"(%u.%u.%u.%u)-%u.%u.%u.%u", HIWORD(w3), LOWORD(w3), HIWORD(w4), LOWORD(w4), HIWORD(w1),
           LOWORD(w1), HIWORD(w2), LOWORD(w2));
  return buffer;
}

std::wstring TzAccountLoginer::BuildCookie(ILoginVrnResult* record) {
  if (!record || record->GetResultCode() != 0) return std::wstring();
  ILoginVrnData* data = record->GetLoginData();
  std::wstring cookie;
  JSObject json;
  // The service's text goes through the parser as UTF-8 and is widened again below, so names and
  // values outside ASCII survive.
  if (data && json.jsonParse(KVBASE::w2a(Text(data->GetCookie()), KVBASE::kCodePageUtf8)) && json.isObject()) {
    std::map<std::string, std::string> fields;
    FlattenJson(json, fields);
    cookie = KVBASE::a2w(CookieFromJson(fields), KVBASE::kCodePageUtf8);
  } else {
    DMLOG(3, L"[loginer] the service's cookie is not a JSON object; only the version is kept");
  }
  DWORD w1 = 0, w2 = 0, w3 = 0, w4 = 0;
  // Appended whether or not the JSON could be read. If the version can't be read either, the
  // cookie of a successful login is empty.
  if (KVBASE::QnFileInfo::GetFileVersion(KVBASE::QnPath::getAppPath(), w1, w2, w3, w4)) {
    cookie += L"tzgVer=" + VersionText(w1, w2, w3, w4) + L";";
  }
  return cookie;
}

// Takes cache_lock_ itself, so it must not be called with that lock held: std::mutex is not
// recursive.
std::wstring TzAccountLoginer::Today() {
  {
    std::lock_guard<std::mutex> hold(cache_lock_);
    if (!today_for_testing_.empty()) return today_for_testing_;
  }
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t buffer[16];
  // Zero padding keeps the text at a fixed width, so 7 March ends in "0307" and days compare as
  // plain strings.
  swprintf(buffer, 16, L"%4d%02d%02d", now.wYear, now.wMonth, now.wDay);
  return buffer;
}

std::wstring TzAccountLoginer::GetGuestGuid() {
  // Asked before the lock is taken, since Today locks the same mutex.
  const std::wstring today = Today();
  // Held across the file: two first callers on different threads must see
  // one GUID, not each a new one.
  std::lock_guard<std::mutex> hold(cache_lock_);
  if (!guest_guid_.empty()) return guest_guid_;
  WithCommonConfig([&](CommonConfigMgr& config) {
    // A stored GUID counts only if its date is today's. If the date fits but the GUID is empty, a
    // new one is made below.
    if (config.ReadString(L"guid", L"guest_date", L"") == today) {
      guest_guid_ = config.ReadString(L"guid", L"guest_guid", L"");
    }
    if (guest_guid_.empty()) {
      // Runs with cache_lock_ held, so the hook must not call a method that takes it.
      if (guest_fill_hook_) guest_fill_hook_();
      guest_guid_ = KVBASE::GetGUID();
      ++g_guest_guids_made;
      // The GUID is written first, and the date only if that worked. The other order could leave
      // today's date beside an old GUID, which the next process would then accept.
      if (!config.WriteString(L"guid", L"guest_guid", guest_guid_) ||
          !config.WriteString(L"guid", L"guest_date", today)) {
        DMLOG(3, L"[loginer] the guest id could not be stored; it holds for this run only");
      }
    }
    return 0;
  });
  return guest_guid_;
}

std::wstring TzAccountLoginer::GetSessionId() {
  std::lock_guard<std::mutex> hold(cache_lock_);
  if (!session_id_.empty()) return session_id_;
  GUID guid;
  wchar_t text[260] = {};
  if (FAILED(CoCreateGuid(&guid)) || StringFromGUID2(guid, text, 260) == 0) {
    DMLOG(3, L"[loginer] no session id could be made");
    return std::wstring();
  }
  // The text form is 38 characters with its braces; the kept id is the 36 between them.
  const std::wstring braced = text;
  const size_t open = braced.find(L'{');
  const size_t close = braced.rfind(L'}');
  if (open == std::wstring::npos || close == std::wstring::npos || close <= open) return std::wstring();
  // An empty text is not kept: the next call tries again.
  session_id_ = braced.substr(open + 1, close - open - 1);
  return session_id_;
}

std::wstring TzAccountLoginer::GetTzTicket(const std::wstring& userId) {
  ITzVoiceInternal* link = nullptr;
  {
    // Held only to read the test settings. The link is asked without the lock, so a slow client
    // does not block the other caches.
    std::lock_guard<std::mutex> hold(cache_lock_);
    if (!test_ticket_.empty()) return test_ticket_;
    link = voice_for_testing_;
  }
  const std::wstring uid = userId.empty() ? LoginUserInfo::GetInstance()->GetTzUid() : userId;
  if (uid.empty()) return std::wstring();
  if (!link) link = ITzVoiceInternal::GetInstance();
  if (!link) return std::wstring();
  // Digits up to the first non-digit, as a 64-bit number; a ticket takes
  // its low 32 bits.
  uint64_t id = 0;
  // "12ab" gives 12, and a text that starts with no digit gives 0, which is still asked for. Very
  // long input wraps modulo 2^64, which leaves the low 32 bits exact; 4294967301 becomes 5.
  for (wchar_t c : uid) {
    if (c < L'0' || c > L'9') break;
    id = id * 10 + static_cast<uint64_t>(c - L'0');
  }
  std::unique_ptr<wchar_t[]> buffer(new wchar_t[kTicketChars]());
  const int code = link->GetTicket(static_cast<uint32_t>(id & 0xFFFFFFFFu), buffer.get(), kTicketChars);
  // Ends the text even if the link filled the whole buffer, so the return below can't read past
  // it.
  buffer[kTicketChars - 1] = L'\0';
  if (code != ITzVoiceInternal::kDone || buffer[0] == L'\0') {
    DMLOG(2, L"[loginer] no ticket from a voice-chat client (%d)", code);
    return std::wstring();
  }
  return buffer.get();
}

std::wstring TzAccountLoginer::GetExchangeCode(const std::wstring& userId, const std::wstring& accessToken,
                                               const std::wstring& appId) {
  {
    std::lock_guard<std::mutex> hold(cache_lock_);
    if (!test_exchange_code_.empty()) return test_exchange_code_;
  }
  LoginUserInfo* login = LoginUserInfo::GetInstance();
  // User id and token fall back separately: a caller may give one and take the other from the
  // current login.
  const std::wstring uid = userId.empty() ? login->GetTzUid() : userId;
  const std::wstring token = accessToken.empty() ? login->GetAccessToken() : accessToken;
  if (!vrnIsConnected()) {
    int32_t error = 0;
    if (!connectVrn(kExchangeWaitMs, &error, L"", -1)) {
      DMLOG(3, L"[loginer] no connection for an exchange code (%d)", error);
      return std::wstring();
    }
  }
  const std::wstring session = GetSessionId();
  IOtpCode* otp = exchangeCode(uid.c_str(), kAppId, token.c_str(), appId.c_str(), session.c_str(), kExchangeWaitMs);
  std::wstring code;
  // Copied into a string of our own before the disconnect. A missing object, a non-zero result and
  // a null code all leave it empty.
  if (otp && otp->GetResultCode() == 0 && otp->GetOtp()) code = otp->GetOtp();
  if (code.empty()) DMLOG(3, L"[loginer] no exchange code (%d)", otp ? otp->GetResultCode() : -1);
  disconnectVrn(kExchangeWaitMs);
  return code;
}

// Works only if set before InitSdk runs: once the API is initialised, the new values wait for an
// Uninit and another Init.
void TzAccountLoginer::SetEndpointForTesting(const std::wstring& host, uint32_t port) {
  std::lock_guard<std::mutex> hold(cache_lock_);
  endpoint_host_ = host;
  endpoint_port_ = port;
}

void TzAccountLoginer::SetTodayForTesting(const std::wstring& day) {
  std::lock_guard<std::mutex> hold(cache_lock_);
  today_for_testing_ = day;
}

void TzAccountLoginer::SetGuestFillHookForTesting(std::function<void()> hook) { guest_fill_hook_ = std::move(hook); }

// Clears only the cached copy; the configuration keeps its own, so the next GetGuestGuid reads
// that one again if its date fits.
void TzAccountLoginer::ForgetGuestGuidForTesting() {
  std::lock_guard<std::mutex> hold(cache_lock_);
  guest_guid_.clear();
}

// The pointer is only borrowed: the link must live until it is replaced or no GetTzTicket call can
// use it.
void TzAccountLoginer::SetVoiceInternalForTesting(ITzVoiceInternal* link) {
  std::lock_guard<std::mutex> hold(cache_lock_);
  voice_for_testing_ = link;
}

// Returned before any connection is made, whatever the arguments.
void TzAccountLoginer::SetExchangeCodeForTesting(const std::wstring& code) {
  std::lock_guard<std::mutex> hold(cache_lock_);
  test_exchange_code_ = code;
}

// Returned before the user id is looked at, so it also answers when nobody is logged in.
void TzAccountLoginer::SetTzTicketForTesting(const std::wstring& ticket) {
  std::lock_guard<std::mutex> hold(cache_lock_);
  test_ticket_ = ticket;
}
