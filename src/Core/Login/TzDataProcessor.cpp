/*
 * Asks the voice clients' windows for user data and tickets with posted messages, and takes their
 * answers from WM_COPYDATA, which OnCopyData offers to the handlers in turn. A user-info exchange
 * fills pending_ with the clients asked; a record moves to TzUserStore once both its replies are
 * in, in either order, and the done event follows when pending_ is empty. A ticket comes either
 * within one blocking SDK call or as a later reply matched against asked_. Both ticket paths look
 * up records of an earlier user-info exchange, so that exchange must run first.
 */
#include "TzDataProcessor.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cwctype>

#include "DMLogDispatch.h"
#include "KvHandle.h"
#include "VrnLoginApi.h"

namespace {

// Registered once at module load, as the clients register it too.
const UINT g_run_get_user_info = RegisterWindowMessageW(L"TZ_RUN_GET_USER_INFO");

// Longer replies are no client's: refused rather than parsed.
constexpr DWORD kMaxReplyBytes = 64 * 1024;

const wchar_t kAccountDelimiter[] = L"||\r\n\r\n";

bool HoldsTzExe(std::wstring name) {
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
  return name.find(L"tz.exe") != std::wstring::npos;
}

// The text of a reply: cbData / 2 characters, not terminated.
std::wstring ReplyText(const COPYDATASTRUCT* data) {
  return std::wstring(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
}

// Calls fn(key, value) for each line ended by a line feed; text after the
// last line feed is not read. The key is the text before the first ':'.
template <class Fn>
void ForEachKeyLine(const std::wstring& text, Fn fn) {
  size_t start = 0;
  for (size_t end = text.find(L'\n'); end != std::wstring::npos; end = text.find(L'\n', start)) {
    const std::wstring line = text.substr(start, end - start);
    start = end + 1;
    const size_t colon = line.find(L':');
    // A line without a colon is skipped. Later colons stay in the value, so "ImgPath:C:\a.png"
    // gives "ImgPath" and "C:\a.png".
    if (colon == std::wstring::npos) continue;
    if (fn(line.substr(0, colon), line.substr(colon + 1))) return;
  }
}

// Unknown keys are ignored and a repeated key overwrites the earlier value. Numbers are read up to
// the first character that is no digit; a text without digits gives 0, which for TZID counts as no
// id.
void ParseUserInfoLine(const std::wstring& key, const std::wstring& value, TzUserRecord& record) {
  if (key == L"ImgPath") {
    record.ImgPath = value;
  } else if (key == L"TZID") {
    record.TzId = wcstoull(value.c_str(), nullptr, 10);
  } else if (key == L"NICK") {
    record.Nick = value;
  } else if (key == L"UID") {
    record.Uid = wcstoull(value.c_str(), nullptr, 10);
  } else if (key == L"VER") {
    record.Ver = static_cast<int32_t>(wcstol(value.c_str(), nullptr, 10));
  }
}

// The account of one "ACCOUNT=<name>" segment; false for any other segment.
bool ParseAccountSegment(const std::wstring& segment, std::wstring* account) {
  const size_t eq = segment.find(L'=');
  // The whole text before the first '=' must be ACCOUNT: "ACCOUNT=a=b" gives "a=b", while
  // "ACCOUNT2=a" is no match.
  if (eq == std::wstring::npos || segment.compare(0, eq, L"ACCOUNT") != 0) return false;
  *account = segment.substr(eq + 1);
  return true;
}

}  // namespace

UINT TzRunGetUserInfoMessage() { return g_run_get_user_info; }

bool IsTzClientWindow(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == 0) return false;
  KVBASE::KvHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
  if (process.IsValid()) {
    wchar_t image[256] = {};
    const DWORD n = GetProcessImageFileNameW(process.Get(), image, 256);
    return HoldsTzExe(std::wstring(image, n));
  }
  // The process could not be opened, so its name is looked up in a snapshot of all processes,
  // which needs no access to the process itself.
  KVBASE::KvHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.IsValid() || snapshot.Get() == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
    if (entry.th32ProcessID == pid) return HoldsTzExe(entry.szExeFile);
  }
  return false;
}

// ---------------------------------------------------------------------------
// User information

void TzUserInfoHandler::Request(HWND replyWindow) {
  // A signal left by an earlier exchange would end the caller's wait at once, so both events are
  // cleared before anything is asked.
  ResetEvent(done_);
  ResetEvent(failed_);
  // Held until the messages are posted: OnData needs the same lock, so no reply can be handled
  // while pending_ is half filled and set done_ too early. PostMessageW does not wait for the
  // receiver, so a busy client does not hold this up.
  CAutoLock hold(lock_);
  pending_.clear();
  TzUserStore::GetInstance()->Clear();
  for (HWND w = FindWindowExW(nullptr, nullptr, kTzClientWindowClass, nullptr); w;
       w = FindWindowExW(nullptr, w, kTzClientWindowClass, nullptr)) {
    if (!IsTzClientWindow(w)) continue;
    TzUserRecord record;
    record.Wnd = w;
    pending_[w] = record;
  }
  // With nobody asked, no reply would set done_, so the waiter is released here.
  if (pending_.empty()) {
    SetEvent(failed_);
    return;
  }
  for (const auto& entry : pending_) {
    PostMessageW(entry.first, g_run_get_user_info, reinterpret_cast<WPARAM>(replyWindow), 0);
    PostMessageW(entry.first, TzDataProcessor::kAccountMessage, reinterpret_cast<WPARAM>(replyWindow), 0);
  }
}

bool TzUserInfoHandler::OnData(WPARAM wparam, const COPYDATASTRUCT* data) {
  if (!data || data->dwData != 0) return false;  // not a user-info reply
  if (!data->lpData || data->cbData < sizeof(wchar_t) || data->cbData > kMaxReplyBytes) {
    DMLOG(3, L"[tzvoice] a user-info reply of %lu bytes was refused", data->cbData);
    return false;
  }
  const std::wstring text = ReplyText(data);
  const bool info = text.compare(0, 7, L"ImgPath") == 0;
  if (!info && text.compare(0, 7, L"ACCOUNT") != 0) {
    DMLOG(3, L"[tzvoice] a reply of no known form was refused (%lu bytes)", data->cbData);
    return false;
  }
  HWND window = reinterpret_cast<HWND>(wparam);
  // The sender names its window; it must be a voice client's, and one that
  // this exchange asked.
  if (!IsTzClientWindow(window)) {
    DMLOG(3, L"[tzvoice] a user-info reply naming a window of no voice client was refused");
    return false;
  }
  CAutoLock hold(lock_);
  // This also refuses a further reply from a client whose record is complete, as Settle has taken
  // it out of the map.
  if (pending_.find(window) == pending_.end()) {
    DMLOG(3, L"[tzvoice] a user-info reply for a client that was not asked was refused");
    return false;
  }
  if (info) {
    ParseUserInfoReply(text, window);
  } else {
    ParseAccountReply(text, window);
  }
  // Also reached when the last client was left out for want of an id, so done_ can be set with the
  // store still empty.
  if (pending_.empty()) SetEvent(done_);
  return true;
}

void TzUserInfoHandler::ParseUserInfoReply(const std::wstring& text, HWND window) {
  auto it = pending_.find(window);
  ForEachKeyLine(text, [&](const std::wstring& key, const std::wstring& value) {
    ParseUserInfoLine(key, value, it->second);
    return false;
  });
  // Settle would take a zero id for a reply still to come and keep the record pending, so it is
  // dropped here. An account reply that follows for this window is then refused in OnData.
  if (it->second.TzId == 0) {
    DMLOG(3, L"[tzvoice] a client without an account id was left out");
    pending_.erase(it);
    return;
  }
  Settle(it);
}

void TzUserInfoHandler::ParseAccountReply(const std::wstring& text, HWND window) {
  auto it = pending_.find(window);
  const size_t step = wcslen(kAccountDelimiter);
  size_t start = 0;
  // Each segment must be closed by the 6-character delimiter; text after the last one is not read.
  // With "ACCOUNT=joe" and a delimiter, end is 11, the segment is characters 0 to 10 and start
  // moves to 17.
  for (size_t end = text.find(kAccountDelimiter); end != std::wstring::npos;
       end = text.find(kAccountDelimiter, start)) {
    std::wstring account;
    const bool found = ParseAccountSegment(text.substr(start, end - start), &account);
    start = end + step;
    if (found) {
      it->second.Account = account;
      break;
    }
  }
  Settle(it);
}

// Called by both parsers as their last step, under lock_, since the erase makes the iterator
// invalid. Whichever reply comes second finds both values set and moves the record on.
void TzUserInfoHandler::Settle(std::map<HWND, TzUserRecord>::iterator it) {
  if (it->second.TzId == 0 || it->second.Account.empty()) return;  // the other reply is still to come
  TzUserStore::GetInstance()->Append(it->second);
  pending_.erase(it);
}

// ---------------------------------------------------------------------------
// Tickets

TzUserTicketHandler::Result TzUserTicketHandler::RequestTicket(uint32_t uid) {
  ResetEvent(done_);
  ResetEvent(failed_);
  TzUserStore* store = TzUserStore::GetInstance();
  store->SetTicket(std::wstring());
  const TzUserRecord record = store->FindByUid(uid);
  // An unknown uid gives a record with a null window. Windows can reuse a handle once its window
  // is closed, so the owner is checked again here, not just when the record was made.
  if (!record.Wnd || !IsWindow(record.Wnd) || !IsTzClientWindow(record.Wnd)) {
    SetEvent(failed_);
    return kNoClient;
  }
  // The account SDK's helper asks the client; getTzTicket waits for it at
  // most 10,000 ms and gives the empty text when nothing came.
  const wchar_t* answer = getTzTicket(record.Wnd);
  const std::wstring ticket = answer ? answer : L"";
  if (ticket.empty()) {
    DMLOG(3, L"[tzvoice] no ticket came from the client through the account SDK");
    SetEvent(failed_);
    return kNoAnswer;
  }
  store->SetTicket(ticket);
  SetEvent(done_);
  return kTicket;
}

void TzUserTicketHandler::RequestTicketByAccount(const std::wstring& account, HWND replyWindow) {
  ResetEvent(done_);
  ResetEvent(failed_);
  TzUserStore* store = TzUserStore::GetInstance();
  store->SetTicket(std::wstring());
  const TzUserRecord record = store->FindByAccount(account);
  if (!record.Wnd || !IsWindow(record.Wnd)) {
    SetEvent(failed_);
    return;
  }
  {
    CAutoLock hold(lock_);
    // Noted before the post, because the reply can arrive on the processor's thread before
    // PostMessageW returns, and OnData refuses it while asked_ is null.
    asked_ = record.Wnd;
  }
  if (!PostMessageW(record.Wnd, TzDataProcessor::kTicketMessage, reinterpret_cast<WPARAM>(replyWindow),
                    TzDataProcessor::kTicketReplyTag)) {
    CAutoLock hold(lock_);
    asked_ = nullptr;
    SetEvent(failed_);
  }
}

bool TzUserTicketHandler::OnData(WPARAM wparam, const COPYDATASTRUCT* data) {
  if (!data || data->dwData != TzDataProcessor::kTicketMessage) return false;  // not a ticket reply
  if (wparam != TzDataProcessor::kTicketReplyTag || !data->lpData || data->cbData < sizeof(wchar_t) ||
      data->cbData > kMaxReplyBytes) {
    DMLOG(3, L"[tzvoice] a ticket reply of no known form was refused (%lu bytes)", data->cbData);
    return false;
  }
  CAutoLock hold(lock_);
  if (!asked_) {
    DMLOG(3, L"[tzvoice] a ticket reply that nobody asked for was refused");
    return false;
  }
  if (!IsTzClientWindow(asked_)) {
    DMLOG(3, L"[tzvoice] the client asked for a ticket is gone; the reply was refused");
    asked_ = nullptr;
    SetEvent(failed_);
    return false;
  }
  std::wstring ticket;
  bool found = false;
  ForEachKeyLine(ReplyText(data), [&](const std::wstring& key, const std::wstring& value) {
    if (key != L"TICKET") return false;
    ticket = value;
    found = true;
    return true;
  });
  // asked_ stays set here, so the request remains open and a later reply with a ticket line can
  // still answer it.
  if (!found) {
    DMLOG(3, L"[tzvoice] a ticket reply without a ticket line was refused");
    return false;
  }
  asked_ = nullptr;
  TzUserStore::GetInstance()->SetTicket(ticket);
  SetEvent(done_);
  return true;
}

// ---------------------------------------------------------------------------
// The processor

TzDataProcessor* TzDataProcessor::GetInstance() {
  static TzDataProcessor processor;
  return &processor;
}

TzDataProcessor::TzDataProcessor() { RegisterHandlers(); }

TzDataProcessor::~TzDataProcessor() {
  // Closing and stopping come before the handlers go, as OnCopyData uses them on the processor's
  // thread.
  Close();
  Stop(5000);
  handlers_.clear();
}

// The handlers get plain handles; the event objects stay owned by the processor. They are declared
// before handlers_, so they are destroyed after it.
void TzDataProcessor::RegisterHandlers() {
  handlers_["TzUserInfoHandler"] =
      std::make_unique<TzUserInfoHandler>(user_info_done_.GetHandle(), user_info_failed_.GetHandle());
  handlers_["TzUserTicketHandler"] =
      std::make_unique<TzUserTicketHandler>(ticket_done_.GetHandle(), ticket_failed_.GetHandle());
}

template <class Handler>
Handler* TzDataProcessor::Find(const char* name) {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : dynamic_cast<Handler*>(it->second.get());
}

void TzDataProcessor::RequestUserInfo() {
  if (auto* handler = Find<TzUserInfoHandler>("TzUserInfoHandler")) handler->Request(GetHwnd());
}

TzUserTicketHandler::Result TzDataProcessor::RequestTicket(uint32_t uid) {
  auto* handler = Find<TzUserTicketHandler>("TzUserTicketHandler");
  return handler ? handler->RequestTicket(uid) : TzUserTicketHandler::kNoClient;
}

void TzDataProcessor::RequestTicketByAccount(const std::wstring& account) {
  if (auto* handler = Find<TzUserTicketHandler>("TzUserTicketHandler")) {
    handler->RequestTicketByAccount(account, GetHwnd());
  }
}

bool TzDataProcessor::OnCopyData(WPARAM wparam, const COPYDATASTRUCT* data) {
  // The map's order does not matter: one handler takes only dwData 0, the other only
  // kTicketMessage. False means either not mine or refused, so a refused reply is logged by its
  // handler and again below.
  for (auto& entry : handlers_) {
    if (entry.second->OnData(wparam, data)) return true;
  }
  DMLOG(2, L"[tzvoice] a WM_COPYDATA was passed over (dwData 0x%lx, %lu bytes)",
        data ? static_cast<unsigned long>(data->dwData) : 0ul, data ? data->cbData : 0ul);
  return false;
}
