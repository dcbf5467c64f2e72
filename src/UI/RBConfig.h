#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HttpReqEx.h"
#include "KvExport.h"

class Bundle;
class EventSender;
class JSHandle;

// The records of one game tab's side bar, as its configuration reply gives
// them. Every field starts as 0, false or the empty text and keeps that when
// the reply lacks it; all integers are 32 bits.
//
// Run ids: every expand, item and sub-menu record takes one when it is
// parsed, from one counter of the process that starts at 1 and is never
// reset, so a run id names one record among all tabs and 0 names none.
// Within one reply the expand record is numbered first, then each item
// followed by its sub-menus. A record's control in the bar has the control
// id run id + 10000.

// The forced pop-up of an expand or item record ("forcePopConfVo").
struct RBForcePopConf {
  bool present = false;  // the reply carried a non-null "forcePopConfVo"
  int32_t id = 0;
  int32_t priority = 0;
  // Milliseconds after the bar's scheduler started. The expand record's is
  // read as a signed number, an item's as an unsigned one; the scheduler
  // compares them unsigned.
  uint32_t timespan = 0;
};

// The expand picture ("expandPicConfVo"); run id 0 when the reply had none.
struct RBExpandPicConf {
  int32_t runId = 0;
  int32_t id = 0;
  std::wstring picName;  // also the name a hint bubble points at it by
  std::wstring picUrl;   // "rightSidePicUrl"
  // The cache file of the picture, set when the configuration is announced;
  // empty when the picture URL was empty or refused.
  std::wstring localPath;
  std::wstring linkUrl;
  std::wstring picRole;  // "tab", "popup" or "custom"
  std::wstring popSite;  // a pop-up corner; taken only from a string
  int32_t popHeight = 0;
  int32_t popWidth = 0;
  RBForcePopConf forcePop;
};

// One entry of a button's second-level menu ("listSecMenu").
struct RBSecMenuConf {
  int32_t runId = 0;
  int32_t id = 0;
  std::wstring secMenuName;
  std::wstring linkUrl;
};

// One side-bar button (an element of "functionPicConfVo").
struct RBFunctionPicConf {
  int32_t runId = 0;
  int32_t id = 0;
  std::wstring picName;  // the button's text
  std::wstring picUrl;   // "rightSidePicUrl", the button's icon
  std::wstring localPath;
  std::wstring linkUrl;
  bool newMark = false;
  std::wstring picRole;
  std::wstring popSite;
  int32_t order = 0;  // kept; buttons stand in reply order
  bool showSecmenu = false;
  int32_t popHeight = 0;
  int32_t popWidth = 0;
  std::vector<std::unique_ptr<RBSecMenuConf>> subMenus;  // reply order
  RBForcePopConf forcePop;
};

// The hot mark ("hotConfVo"): the button whose picture name equals picName
// carries the hot badge.
struct RBHotConf {
  int32_t id = 0;
  std::wstring picName;
};

// The hint bubble ("bubbleConfVo").
struct RBBubbleConf {
  int32_t id = 0;
  std::wstring picName;  // the expand picture or button it points at
  uint32_t timespan = 0;
  std::wstring bubbleContent;
  std::wstring buttonContent;
  std::wstring bubbleUrl;
  // 1: the target's own click action; 2: "bubbleUrl" in a web pop-up;
  // other values do nothing.
  int32_t bubbleUrlType = 0;
};

// The side-bar configuration of one game page: it asks the service under
// "urlRightbarConfig" for the page's game, reads the reply into the records
// above, has the side-bar manager cache the pictures they name, and, once
// every picture has arrived or failed, announces itself with
// "GSEVT_RIGHTBAR_CONFIGDOWNLOADED" {"config": its own address}, at most
// once.
//
// Owner: the side-bar manager until the announcement is handled, then the
// bar built from it. Deleting it abandons a request still out (the request
// is freed, its reply dropped) and removes its connections.
//
// Threads: everything runs on the UI thread except OnCompleted, which runs on
// a request thread and only re-fires the reply's serial number, status and
// body as "GSEVT_HTTPREQCOMPLETED_RIGHTBARCONFIG"; each configuration takes
// only the reply of its own pending request. Picture reports
// ("GSEVT_RIGHTBAR_RESDOWNLOADED") reach it on the UI thread as well.
//
// Bad input: a reply with another HTTP status than 200, a body that is not
// JSON, a "status" that is not the number 200, or without "data" is refused
// with one log line and never announced; a part of the reply of the wrong
// kind ("functionPicConfVo" or "listSecMenu" not an array) is left out with
// a log line; a picture URL that is not a plain http(s) address, holds a
// ".." step or is longer than kMaxPicUrlLength characters is never
// downloaded (log line) and its local path stays empty.
class KV_EXPORT RBConfig : public HttpReqEx::CompleteCallback {
 public:
  static constexpr size_t kMaxPicUrlLength = 1024;

  RBConfig();
  ~RBConfig() override;
  RBConfig(const RBConfig&) = delete;
  RBConfig& operator=(const RBConfig&) = delete;

  void Init(const std::wstring& gameId, const std::wstring& serverId, bool otherUser);
  // Sends the configuration request (a log line and nothing more when the
  // address is not configured or the request could not be sent).
  void FetchConfig();
  // Reads the module's built-in sample reply instead of asking the service.
  void LoadTestConfig();
  void OnCompleted(HttpReqEx* request) override;
  // Fills the records and starts the picture downloads; false when the
  // reply is refused (the records are then as the reply left them).
  bool ParseConfig(const std::string& body);
  // Asks the picture cache for url; an uncached picture becomes pending
  // (once). An empty or refused URL is never asked for.
  void AddPendingRes(const std::wstring& url);
  bool OnResDownloaded(EventSender* sender, Bundle& data);
  // Resolves the local paths and fires the announcement; at most once.
  void NotifyReady();

  const std::wstring& GetGameId() const { return m_strGameId; }
  const std::wstring& GetServerId() const { return m_strServerId; }
  bool IsOtherUser() const { return m_bOtherUser; }

  // Lookups over the records; texts compare exactly, letter case counting.
  const RBExpandPicConf& GetExpandConf() const { return m_expand; }
  const RBBubbleConf& GetBubbleConf() const { return m_bubble; }
  const RBHotConf& GetHotConf() const { return m_hot; }
  const std::vector<std::unique_ptr<RBFunctionPicConf>>& GetItems() const { return m_items; }
  // The first item with that run id, or null (also for 0).
  RBFunctionPicConf* FindItem(int32_t runId) const;
  // The first sub-menu with that run id, searching the items in order.
  bool FindSubMenu(int32_t runId, RBFunctionPicConf** item, RBSecMenuConf** subMenu) const;
  // The run id of the record the bubble points at (the expand picture
  // first, then the first item of that picture name); 0 when none.
  int32_t FindBubbleTarget(bool* isExpand) const;
  // The run id of the first item with link "speed" and role "custom"; 0.
  int32_t FindSpeedItem() const;

  // The pending picture URLs, in the order they became pending.
  const std::vector<std::wstring>& GetPendingRes() const { return m_pendingRes; }
  bool IsRequestPending() const { return m_request.request != nullptr; }
  bool IsAnnounced() const { return m_bAnnounced; }
  // Whether url may be downloaded as a side-bar picture (see the class
  // comment); the reason for a refusal goes to *reason.
  static bool IsPicUrlAcceptable(const std::wstring& url, const wchar_t** reason);
  // The next run id the process's counter would give.
  static int32_t PeekNextRunIdForTesting();

 private:
  bool OnConfigReturn(EventSender* sender, Bundle& data);
  void HandleBody(const std::string& body);
  // The elements of a reply's list; 0, with a log line naming what and the
  // outcome, when it is present but no array.
  size_t ElementsOf(const JSHandle& list, const std::wstring& what, const wchar_t* outcome) const;
  static int32_t NextRunId();

  std::wstring m_strGameId;
  std::wstring m_strServerId;
  bool m_bOtherUser = false;
  RBExpandPicConf m_expand;
  std::vector<std::unique_ptr<RBFunctionPicConf>> m_items;
  RBHotConf m_hot;
  RBBubbleConf m_bubble;
  std::vector<std::wstring> m_pendingRes;
  PendingRequest m_request;
  bool m_bParsed = false;
  bool m_bAnnounced = false;
};
