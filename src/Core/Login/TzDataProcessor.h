#pragma once
// The hall's side of the window-message link with the voice-chat clients
// (tz.exe) on this desktop. The processor's hidden window receives their
// WM_COPYDATA replies on its own thread and offers each one to its handlers:
//   - "TzUserInfoHandler" asks every client for its user information and
//     account (registered "TZ_RUN_GET_USER_INFO", then 0x3900) and collects
//     the replies into TzUserStore;
//   - "TzUserTicketHandler" fetches a ticket for one of them.
//
// Replies are checked before anything is taken from them: a user-info reply
// must name a client window that was asked and that belongs to a process
// whose image name holds "tz.exe"; a ticket reply (0x82BD) is taken only
// while a direct ticket request to such a client is outstanding, once, and
// only with a "TICKET:" line (its wParam is a fixed tag, so it names no
// sender). Everything else is refused with a log line that carries none of
// its content.
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "CSynchronousObject.h"
#include "CommuWithTzWndBase.h"
#include "KvExport.h"
#include "TzUserStore.h"
#include "VrnSdk.h"  // the client's window class and ticket messages, which the SDK's helper speaks too

// The registered message that opens a user-info exchange.
UINT TzRunGetUserInfoMessage();
// Whether the window belongs to a process whose image name holds "tz.exe"
// (any letter case).
KV_EXPORT bool IsTzClientWindow(HWND window);

class TzDataHandler {
 public:
  virtual ~TzDataHandler() {}
  // True when the message was this handler's and it took it.
  virtual bool OnData(WPARAM wparam, const COPYDATASTRUCT* data) = 0;
};

class TzUserInfoHandler : public TzDataHandler {
 public:
  TzUserInfoHandler(HANDLE done, HANDLE failed) : done_(done), failed_(failed) {}
  // Starts one exchange with every client window (replies come later).
  void Request(HWND replyWindow);
  bool OnData(WPARAM wparam, const COPYDATASTRUCT* data) override;

 private:
  void ParseUserInfoReply(const std::wstring& text, HWND window);
  void ParseAccountReply(const std::wstring& text, HWND window);
  // Stores a record that is complete and drops it from the pending map.
  void Settle(std::map<HWND, TzUserRecord>::iterator it);

  HANDLE done_;
  HANDLE failed_;
  CCriticalSectionObj lock_;
  std::map<HWND, TzUserRecord> pending_;
};

class TzUserTicketHandler : public TzDataHandler {
 public:
  enum Result { kTicket, kNoClient, kNoAnswer };
  TzUserTicketHandler(HANDLE done, HANDLE failed) : done_(done), failed_(failed) {}
  // Through the account SDK's helper, on the caller's thread, bounded by the
  // helper's wait (10,000 ms).
  Result RequestTicket(uint32_t uid);
  // Directly from the client (0x82BD); the reply comes later.
  void RequestTicketByAccount(const std::wstring& account, HWND replyWindow);
  bool OnData(WPARAM wparam, const COPYDATASTRUCT* data) override;

 private:
  HANDLE done_;
  HANDLE failed_;
  CCriticalSectionObj lock_;
  HWND asked_ = nullptr;  // the client of the outstanding direct request
};

class KV_EXPORT TzDataProcessor : public CommuWithTzWndBase {
 public:
  static constexpr UINT kTicketMessage = kTzTicketRequestMessage;
  static constexpr WPARAM kTicketReplyTag = kTzTicketReplyTag;
  static constexpr UINT kAccountMessage = 0x3900;

  static TzDataProcessor* GetInstance();

  void RequestUserInfo();
  TzUserTicketHandler::Result RequestTicket(uint32_t uid);
  void RequestTicketByAccount(const std::wstring& account);

  HANDLE UserInfoDoneEvent() const { return user_info_done_.GetHandle(); }
  HANDLE UserInfoFailedEvent() const { return user_info_failed_.GetHandle(); }
  HANDLE TicketDoneEvent() const { return ticket_done_.GetHandle(); }
  HANDLE TicketFailedEvent() const { return ticket_failed_.GetHandle(); }

  bool OnCopyData(WPARAM wparam, const COPYDATASTRUCT* data) override;

 private:
  TzDataProcessor();
  ~TzDataProcessor() override;
  void RegisterHandlers();
  template <class Handler>
  Handler* Find(const char* name);

  CEventObj ticket_done_;
  CEventObj ticket_failed_;
  CEventObj user_info_done_;
  CEventObj user_info_failed_;
  std::map<std::string, std::unique_ptr<TzDataHandler>> handlers_;
};
