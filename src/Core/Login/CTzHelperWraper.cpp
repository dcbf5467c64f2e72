/*
 * Turns the helper's asynchronous events into blocking calls. A request resets its event object,
 * clears the shared result under lock_, calls the helper and then waits with the lock released.
 * Meanwhile the sink table routes events 1 and 2 to OnInstance and OnTicket, which store the
 * answer under the same lock and signal. Holding lock_ during a wait would keep the handler from
 * storing the very answer the caller waits for.
 */
#include "CTzHelperWraper.h"

#include <atomic>

#include "DMLogDispatch.h"

using KVBASE::KvComPtr;

namespace {

std::atomic<DWORD> g_ticket_wait{CTzHelperWraper::kTicketWaitMs};
std::atomic<DWORD> g_list_wait{CTzHelperWraper::kListWaitMs};
std::atomic<VrnGetClassObjectFn> g_entry{nullptr};

// COM allows a null BSTR to stand for empty text, but the handlers build std::wstring from these
// pointers, which needs a real string.
const wchar_t* Text(const VARIANT& v) { return v.bstrVal ? v.bstrVal : L""; }

typedef VrnDispatchSink<ITzHelperEventDelegate>::Entry SinkEntry;
// The lambdas read the VARIANT union directly, so the type list, the index and the member read
// must change together.
const SinkEntry kSinkTable[] = {
    {1, 6, {VT_I4, VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR},
     [](ITzHelperEventDelegate* d, const VARIANT* a) {
       d->OnInstance(a[0].lVal, Text(a[1]), Text(a[2]), Text(a[3]), Text(a[4]), Text(a[5]));
     }},
    {2, 4, {VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR},
     [](ITzHelperEventDelegate* d, const VARIANT* a) {
       d->OnTicket(Text(a[0]), Text(a[1]), Text(a[2]), Text(a[3]));
     }},
};

}  // namespace

TzHelperEventDefaultSink::TzHelperEventDefaultSink()
    : VrnDispatchSink(DIID__ITzHelperEvents, kSinkTable, sizeof(kSinkTable) / sizeof(kSinkTable[0])) {}

CTzHelperWraper* CTzHelperWraper::GetInstance() {
  static CTzHelperWraper wraper;
  return &wraper;
}

CTzHelperWraper::~CTzHelperWraper() = default;

void CTzHelperWraper::SetWaitLimitsForTesting(DWORD ticketMs, DWORD listMs) {
  g_ticket_wait = ticketMs ? ticketMs : kTicketWaitMs;
  g_list_wait = listMs ? listMs : kListWaitMs;
}

KvComPtr<ITzHelper> CTzHelperWraper::Helper() { return sdk_.Get(); }

bool CTzHelperWraper::HasHelper() { return Helper().IsValid(); }

bool CTzHelperWraper::Init(VrnGetClassObjectFn entry) {
  g_entry = entry;
  return sdk_.Bind(entry, CLSID_TzHelper, IID_ITzHelper, this, L"helper");
}

void CTzHelperWraper::Uninit(DWORD timeoutMs) {
  released_.ResetEvent();
  sdk_.Unbind();
  released_.SetEvent();
  released_.Wait(timeoutMs);
}

ITzInstanceList* CTzHelperWraper::GetInstanceList() {
  // Both resets come before the request, since the SDK thread may report instances before
  // RequestInstances returns; resetting afterwards could erase instances or a signal already
  // delivered.
  list_complete_.ResetEvent();
  {
    CAutoLock hold(lock_);
    list_.Reset(0);
  }
  KvComPtr<ITzHelper> helper = Helper();
  LONG count = 0;
  if (!helper || FAILED(helper->RequestInstances(&count)) || count <= 0) {
    // Refused, no helper, or nobody runs: no event will follow.
    if (!helper) DMLOG(3, L"[tzhelperwraper] no helper: the instance list is empty");
    return &list_;
  }
  {
    // The SDK thread may have reported instances already, before the count
    // was known here: they were counted too and stay.
    CAutoLock hold(lock_);
    list_.SetExpected(count);
    // If 3 of 3 instances came before SetExpected(3), no further OnInstance would follow to
    // signal, so completeness is tested here as well.
    if (list_.IsComplete()) list_complete_.SetEvent();
  }
  const DWORD limit = g_list_wait.load();
  if (WaitForSingleObject(list_complete_.GetHandle(), limit) != WAIT_OBJECT_0) {
    CAutoLock hold(lock_);
    DMLOG(3, L"[tzhelperwraper] %d of %d instances within %lu ms; no list", list_.GetCount(),
          static_cast<int>(count), static_cast<unsigned long>(limit));
    return nullptr;
  }
  return &list_;
}

void CTzHelperWraper::OnInstance(long number, const wchar_t* text1, const wchar_t* text2,
                                 const wchar_t* text3, const wchar_t* text4, const wchar_t* text5) {
  CAutoLock hold(lock_);
  const std::wstring texts[5] = {text1, text2, text3, text4, text5};
  list_.Append(static_cast<uint32_t>(number), texts);
  if (list_.IsComplete()) list_complete_.SetEvent();
}

std::wstring CTzHelperWraper::GetTicket(HWND clientWindow, const std::wstring& appId) {
  (void)appId;  // carried with the request; the helper takes no application id
  std::wstring result;
  ticket_done_.ResetEvent();
  KvComPtr<ITzHelper> helper = Helper();
  {
    // The window is recorded before the request goes out, because OnTicket compares against it and
    // may run before RequestTicket returns.
    CAutoLock hold(lock_);
    last_ticket_.clear();
    ticket_window_ = clientWindow;
  }
  // Windows keeps window handles within 32 significant bits, so the LONG still identifies the
  // window in a 64-bit process.
  const LONG window = static_cast<LONG>(reinterpret_cast<LONG_PTR>(clientWindow));
  if (!helper || FAILED(helper->RequestTicket(window, kTicketNumber))) {
    CAutoLock hold(lock_);
    ticket_window_ = nullptr;
    DMLOG(3, L"[tzhelperwraper] the ticket request was refused");
    return result;  // empty: never an earlier request's ticket
  }
  const DWORD limit = g_ticket_wait.load();
  const bool answered = WaitForSingleObject(ticket_done_.GetHandle(), limit) == WAIT_OBJECT_0;
  CAutoLock hold(lock_);
  // With the window cleared, a late ticket that names a window no longer matches and is dropped.
  // One that slips in between the time-out and this lock is not returned either, as answered is
  // already false.
  ticket_window_ = nullptr;
  if (!answered) {
    DMLOG(3, L"[tzhelperwraper] no ticket within %lu ms", static_cast<unsigned long>(limit));
    return result;
  }
  result = last_ticket_;
  return result;
}

void CTzHelperWraper::OnTicket(const wchar_t* text1, const wchar_t*, const wchar_t*, const wchar_t* ticket) {
  CAutoLock hold(lock_);
  // The first text names the client's window; another window's ticket is a
  // late answer to an earlier request.
  const unsigned long long named = wcstoull(text1, nullptr, 10);
  // Text without a leading number parses as 0 and passes. With window 1234 awaited, "1234" and ""
  // are accepted and "5678" is dropped.
  if (named != 0 && named != reinterpret_cast<ULONG_PTR>(ticket_window_)) {
    DMLOG(3, L"[tzhelperwraper] a ticket for another client's window was dropped");
    return;
  }
  last_ticket_ = ticket;
  ticket_done_.SetEvent();
}
