#pragma once
#include <string>

#include "HttpReqEx.h"
#include "KvExport.h"

class Bundle;
class EventSender;

// The one executor of side-bar commands: a click on a side-bar button, a
// menu item, a bubble or a forced pop-up, and the toolbar's requests over a
// micro-client game, all become one command record fired as
// "GSEVT_RIGHTBAR_DOCMD" {"role", "url", "title", "width", "height",
// "align", "gameid", "tabid"} (every key put on every command). OnCmd runs
// it on the UI thread:
// - role "tab": the url opens in a hall tab ("GSEVT_WEB_OPEN_URL"); any
//   configured address, "tz://" included, goes to the tab manager's rules;
// - role "popup": the side-bar web pop-up "POPKEY_RIGHTBAR" (style 68) at
//   the corner the alignment names (compared exactly, case included;
//   anything else centres it);
// - role "custom": url "keytool" opens the key-macro tool for the game tab
//   (or, for a game the tool does not support, a 393 x 290 pop-up of the
//   "urlNotSupportKeyTool" page), url "speed" the speed menu of the tab.
// Roles and tool names are compared without regard to case; an empty role
// or url, or anything unknown, does nothing.
//
// The helper also looks up a game's home page ("urlGameHome", a script
// "var games={...};") and forum page ("urlGameForum" + the URL-encoded game
// name, "urlDefaultGameForum" as fall-back) and opens what it finds with a
// "tab" command.
//
// Threads. FireCmd is callable from any thread. Everything else runs on
// the UI thread: OnCompleted (a request thread) only re-fires status, body
// and the request's serial number as
// "GSEVT_HTTPREQCOMPLETED_RIGHTBARCMD"; there the reply is matched to its
// pending slot by serial, read with the game id kept in that slot, and the
// request freed once. A reply whose request was replaced or dropped is
// ignored with a log line.
//
// Lifetime: a process-wide object built on first use. Commands are carried
// out between Init and Uninit only; Uninit frees both pending look-ups
// (cancelling them, waiting for a completion that runs).
class KV_EXPORT RightBarCmdHelper : public HttpReqEx::CompleteCallback {
 public:
  static RightBarCmdHelper& GetInstance();

  void Init();
  void Uninit();

  // Always true.
  bool FireCmd(const std::wstring& role, const std::wstring& url, const std::wstring& title, int width,
               int height, const std::wstring& align, const std::wstring& gameid, const std::wstring& tabid);

  bool OnCmd(EventSender* sender, Bundle& cmd);
  void OpenUrl(const std::wstring& url);
  void ShowPopup(const std::wstring& url, const std::wstring& title, int width, int height,
                 const std::wstring& align);
  void ShowKeyTool(const std::wstring& gameid, const std::wstring& tabid);
  void ShowSpeedMenu(const std::wstring& tabid);
  // True once the request is sent.
  bool OpenGameHome(const std::wstring& gameId);
  // False when the game has no name; true once the request is sent.
  bool OpenGameForum(const std::wstring& gameId);

  // A reply body (UTF-8); true when a "tab" command was fired. The home
  // reply is read for gameId.
  bool OnGameHomeReply(const std::string& body, const std::wstring& gameId);
  bool OnGameForumReply(const std::string& body);

  void OnCompleted(HttpReqEx* request) override;

  // The pop-up's reference position and offsets for an alignment.
  struct Placement {
    int refPos;
    int x;
    int y;
  };
  static Placement PlacementOf(const std::wstring& align);

  bool HasPendingForTesting(bool home) const { return m_slots[home ? kHome : kForum].request != nullptr; }

 private:
  RightBarCmdHelper() = default;
  ~RightBarCmdHelper() override = default;
  enum Kind { kForum = 0, kHome = 1, kKinds = 2 };
  bool slotReply(EventSender* sender, Bundle& data);
  bool Send(Kind kind, const std::wstring& url, const std::wstring& gameId, const wchar_t* function);

  // Written on the UI thread only.
  PendingRequest m_slots[kKinds];
  std::wstring m_gameIds[kKinds];
};
