#pragma once
// The wrapper of the account SDK's helper object, which knows the voice-chat
// clients on this desktop and fetches a login ticket from one of them. Its
// answers come as events on the SDK thread; the two requests turn them into
// calls that block their caller, each with a limit:
//   - GetInstanceList waits up to 2,000 ms for every announced instance; a
//     count of 0, a refused request or no helper give the empty list at once;
//     a request that runs out of time gives null.
//   - GetTicket waits up to 10,000 ms for the ticket; a refused request, no
//     helper or the time running out give the empty text, never a ticket
//     that an earlier request received.
//
// Threads. Init and Uninit on the SDK thread, which also delivers the
// events; the requests on callers' threads (never the SDK thread, whose loop
// must run for their answers), one of each kind at a time.
#include <windows.h>
#include <ole2.h>

#include <string>

#include "CSynchronousObject.h"
#include "KvExport.h"
#include "VrnDispatchSink.h"
#include "VrnRecordImpl.h"
#include "VrnSdk.h"
#include "VrnSdkBinding.h"

class ITzHelperEventDelegate {
 public:
  virtual void OnInstance(long number, const wchar_t* text1, const wchar_t* text2, const wchar_t* text3,
                          const wchar_t* text4, const wchar_t* text5) = 0;
  virtual void OnTicket(const wchar_t* text1, const wchar_t* text2, const wchar_t* text3,
                        const wchar_t* ticket) = 0;
  virtual ~ITzHelperEventDelegate() {}
};

class TzHelperEventDefaultSink : public VrnDispatchSink<ITzHelperEventDelegate> {
 public:
  TzHelperEventDefaultSink();
};

class KV_EXPORT CTzHelperWraper : public ITzHelperEventDelegate {
 public:
  static constexpr DWORD kTicketWaitMs = 10000;
  static constexpr DWORD kListWaitMs = 2000;
  // The number the ticket request always carries.
  static constexpr LONG kTicketNumber = 5060;

  static CTzHelperWraper* GetInstance();

  // SDK thread: makes the helper and advises the sink; true when advised.
  bool Init(VrnGetClassObjectFn entry);
  void Uninit(DWORD timeoutMs);
  // The instance list (valid until the next call), or null (see above).
  ITzInstanceList* GetInstanceList();
  // A ticket for the client that owns this main window; appId travels with
  // the request but the helper does not take it.
  std::wstring GetTicket(HWND clientWindow, const std::wstring& appId);
  bool HasHelper();

  // Shorter limits for tests; 0 restores the defaults above.
  static void SetWaitLimitsForTesting(DWORD ticketMs, DWORD listMs);

  void OnInstance(long number, const wchar_t* text1, const wchar_t* text2, const wchar_t* text3,
                  const wchar_t* text4, const wchar_t* text5) override;
  void OnTicket(const wchar_t* text1, const wchar_t* text2, const wchar_t* text3,
                const wchar_t* ticket) override;

 private:
  CTzHelperWraper() = default;
  ~CTzHelperWraper() override;
  CTzHelperWraper(const CTzHelperWraper&) = delete;
  CTzHelperWraper& operator=(const CTzHelperWraper&) = delete;

  KVBASE::KvComPtr<ITzHelper> Helper();

  ITzInstanceListImpl list_;
  CEventObj list_complete_;
  std::wstring last_ticket_;
  CEventObj ticket_done_;
  CEventObj released_;
  // The SDK's helper and the sink advised on it.
  VrnSdkBinding<ITzHelper, TzHelperEventDefaultSink, ITzHelperEventDelegate> sdk_;
  // Guards the list, the ticket text and the window a
  // ticket is asked for: a ticket event that names another client's window
  // (a late answer to an earlier request) is dropped.
  CCriticalSectionObj lock_;
  HWND ticket_window_ = nullptr;
};
