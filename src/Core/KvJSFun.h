#pragma once
#include <windows.h>
#include <oaidl.h>

#include <functional>
#include <string>
#include <vector>

#include "DMRefNum.h"
#include "KvExport.h"

namespace DM {
class DUIIE;
}

class GameHistoryMgr;
class KvJSFun;

// One page function: the calling page's web control, the DISPID of the call,
// the page's arguments (as strings, in the order the page wrote them) and the
// result text (empty on entry). Every page function answers S_OK.
typedef HRESULT (KvJSFun::*JSFunPtr)(DM::DUIIE* pWeb, DISPID dispid,
                                     const std::vector<std::wstring>& vecArgs,
                                     std::wstring& strResult);

struct JSFunEntry {
  const wchar_t* name;
  JSFunPtr fun;
};

// The page-function table: entry i answers DISPID kJSFunFirstId + i. The
// range up to kJSFunReservedLast belongs to the table; windows that answer
// page calls of their own use DISPIDs above it.
inline constexpr DISPID kJSFunFirstId = 768;
inline constexpr int kJSFunCount = 42;
inline constexpr DISPID kJSFunLastId = kJSFunFirstId + kJSFunCount - 1;  // 809
inline constexpr DISPID kJSFunReservedLast = 1535;

// The whole table, in DISPID order (kJSFunCount entries). It is constant
// data, set up before any code of the module runs and never changed, so it
// may be read from any thread without a lock.
KV_EXPORT const JSFunEntry* GetJSFunTable();
// The DISPID of the first entry whose name equals name ignoring letter case;
// 0 when none does. Two entries repeat an earlier name: the lookup never
// reaches them.
KV_EXPORT DISPID FindJSFunId(const std::wstring& name);
// The entry of a DISPID from kJSFunFirstId to kJSFunLastId; null otherwise.
KV_EXPORT const JSFunEntry* FindJSFunEntry(DISPID dispid);

// The functions that web pages reach through window.external (see
// KvWebEvent, which owns one object per sink). It holds no data.
//
// The functions that open games, pages, pop-ups and dialogs copy their
// string arguments unchanged into one hall event each and leave every
// decision to the event's taker; a missing argument is the empty string and
// a number is read with ArgInt. None of them writes a result.
//
// Thread rules: UI thread only (the web control calls its sink there); the
// events are fired from there.
class KV_EXPORT KvJSFun : public DM::DMRefNum {
 public:
  KvJSFun();
  ~KvJSFun() override;
  KvJSFun(const KvJSFun&) = delete;
  KvJSFun& operator=(const KvJSFun&) = delete;

  // Argument n counted from 1; the empty string when the page passed fewer.
  static std::wstring Arg(const std::vector<std::wstring>& vecArgs, size_t n);
  // The decimal value of a text: optional leading white space and sign, then
  // digits up to the first other character; 0 when no digit follows. Values
  // beyond the int range are held at its ends.
  static int ArgInt(const std::wstring& text);

  // ---- opening games and pages ---------------------------------------------
  // "GSEVT_WEB_OPEN_GAME" from the older positional form (title, url,
  // gameId, serverId, -, passport, ref, -, -, -, -, ref, refDesc, extra,
  // alias): REF is argument 12 with 12 or more arguments, else argument 7;
  // BSILENT is always "0".
  HRESULT OpenWindow(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                     std::wstring& strResult);
  // gameId, serverId, passport, ref, refDesc, title, url, extra, alias, bSilent.
  HRESULT OpenGame(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                   std::wstring& strResult);
  // gameId, serverId, ref, refDesc, title, url, extra, passport, alias, bSilent.
  HRESULT OpenGameNew(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                      std::wstring& strResult);
  // "GSEVT_WEB_OPEN_URL": url, isUseCookie, title, tags, bSilent.
  HRESULT OpenURL(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                  std::wstring& strResult);
  // tags, -, url, isUseCookie, -, bSilent (no TITLE key).
  HRESULT OpenTabUrl(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                     std::wstring& strResult);
  // url only (the URL key alone).
  HRESULT OpenTzUrl(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                    std::wstring& strResult);
  // Opens argument 1 in the user's browser. The text comes from a page, so
  // only an http or https address is opened (OpenUrlInBrowser's check);
  // anything else, a local file or program above all, is refused with a log
  // line. No event.
  HRESULT OpenUrlByIE(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                      std::wstring& strResult);
  // "GSEVT_SHOWHALLWINDOW", then "GSEVT_POP_UP_WND" (name, url, title,
  // style, width, height, icon); TAGS "qnPopupWeb_" + name when the page
  // passed at least two arguments, else empty.
  HRESULT PopWebWindow(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                       std::wstring& strResult);
  // "GSEVT_POP_LOGINWND" with CONTEXT (no FIRST_OPENLOGIN: a later login).
  HRESULT OpenLoginWnd(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                       std::wstring& strResult);
  // A log line, then "GSEVT_POP_SELECTSERVER" (url, width, height).
  HRESULT OpenSelectServerWebWnd(DM::DUIIE* pWeb, DISPID dispid,
                                 const std::vector<std::wstring>& vecArgs, std::wstring& strResult);
  // "GSEVT_WEB_OPEN_GAME" with fixed source values, then the game goes into
  // the game history (list 2 or 3) whatever the tab manager does with it.
  HRESULT OpenSubAccountGame(DM::DUIIE* pWeb, DISPID dispid,
                             const std::vector<std::wstring>& vecArgs, std::wstring& strResult);
  HRESULT OpenManagedGame(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                          std::wstring& strResult);

  // ---- state, reports, clocks, history and the task reminder --------------
  // They answer through the result text, computed at the moment of the
  // call from the managers of the hall (KvMain's implementation object);
  // while a manager does not exist the answer is empty and nothing is
  // called. Below its argument count a function does nothing (see each).
  //
  // Debugger output: the arguments, then "js1OK" once "alert('ddddddd');"
  // ran on the calling page.
  HRESULT test(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
               std::wstring& strResult);
  // Nothing.
  HRESULT loadSuccessNotify(DM::DUIIE* pWeb, DISPID dispid,
                            const std::vector<std::wstring>& vecArgs, std::wstring& strResult);
  // "false" while a user is logged in, else "true" (a guest is not logged
  // in). Logs the calling page's address without its query, which may hold
  // codes and tickets, and the answer.
  HRESULT IsGuestMode(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                      std::wstring& strResult);
  // "passport=U&nickname=N&account=A&version=5.0.2.24", the three values
  // URL-encoded.
  HRESULT getPlayerLoginInfo(DM::DUIIE* pWeb, DISPID dispid,
                             const std::vector<std::wstring>& vecArgs, std::wstring& strResult);
  // "true" while a user is logged in, else "false".
  HRESULT ClientIsLogined(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                          std::wstring& strResult);
  // The anti-cheat answer to argument 1; empty without arguments.
  HRESULT GetAntiClientResult(DM::DUIIE* pWeb, DISPID dispid,
                              const std::vector<std::wstring>& vecArgs, std::wstring& strResult);
  // "TzGame" and "5.0.2.24".
  HRESULT getClientProName(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                           std::wstring& strResult);
  HRESULT getClientProVer(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                          std::wstring& strResult);
  // The start parameter "-oemid" (empty when absent), "0" answered as
  // "tzgame".
  HRESULT GetOemId(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                   std::wstring& strResult);
  // Nothing.
  HRESULT ReportEvent(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                      std::wstring& strResult);
  // A usage report with key argument 1 and label argument 2 (nothing
  // without arguments). A positive "dur=" value in argument 3 (up to the
  // next "&") goes with it as its number; zero, a non-number or a negative
  // value (logged) posts it without one.
  HRESULT SendReport(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                     std::wstring& strResult);
  // The usage reporter's session fields as a JSON object of ten strings.
  HRESULT GetSessionData(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                         std::wstring& strResult);
  // "GSEVT_CLOCK_KF_ADD" with JSON = argument 1, "GSEVT_CLOCK_KF_DEL" with
  // ID = argument 1; nothing without arguments.
  HRESULT AddKFClock(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                     std::wstring& strResult);
  HRESULT DelKFClock(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                     std::wstring& strResult);
  // "GSEVT_CLOCK_KF_GET", then the clock list text.
  HRESULT GetKFClock(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                     std::wstring& strResult);
  // Trace line; with two arguments sets the sort to argument 2 and runs
  // the page's "ChangeSort" with argument 2.
  HRESULT GameHistoryChangeSort(DM::DUIIE* pWeb, DISPID dispid,
                                const std::vector<std::wstring>& vecArgs, std::wstring& strResult);
  // Has the history announce its sort, then answers it in decimal.
  HRESULT GameHistoryGetLastSort(DM::DUIIE* pWeb, DISPID dispid,
                                 const std::vector<std::wstring>& vecArgs, std::wstring& strResult);
  // Trace line; with two arguments the list text of (sort, type).
  HRESULT GetUserGameHistory(DM::DUIIE* pWeb, DISPID dispid,
                             const std::vector<std::wstring>& vecArgs, std::wstring& strResult);
  // With five arguments (sort, type, game, server, account): the history
  // change, then the page's "ChangeSort" with argument 1.
  HRESULT DelUserGameHistory(DM::DUIIE* pWeb, DISPID dispid,
                             const std::vector<std::wstring>& vecArgs, std::wstring& strResult);
  HRESULT TopUserGameHistory(DM::DUIIE* pWeb, DISPID dispid,
                             const std::vector<std::wstring>& vecArgs, std::wstring& strResult);
  HRESULT UnTopUserGameHistory(DM::DUIIE* pWeb, DISPID dispid,
                               const std::vector<std::wstring>& vecArgs, std::wstring& strResult);
  // A usage report of arguments 1 and 2 without a number.
  HRESULT ReportWithEidAndDesc(DM::DUIIE* pWeb, DISPID dispid,
                               const std::vector<std::wstring>& vecArgs, std::wstring& strResult);
  // "GSEVT_TASKCENTER_ENABLE" with ENABLE 1 for exactly "0", else 0.
  HRESULT EnableTaskRemind(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                           std::wstring& strResult);
  // "1" while the task reminder is on, else "0".
  HRESULT IsTaskRemindEnable(DM::DUIIE* pWeb, DISPID dispid,
                             const std::vector<std::wstring>& vecArgs, std::wstring& strResult);
  // A trace line only.
  HRESULT BrowserKillFocus(DM::DUIIE* pWeb, DISPID dispid, const std::vector<std::wstring>& vecArgs,
                           std::wstring& strResult);
  // "GSEVT_TASKCENTER_REFRESH", then a trace line.
  HRESULT GetTaskRemindImmediately(DM::DUIIE* pWeb, DISPID dispid,
                                   const std::vector<std::wstring>& vecArgs,
                                   std::wstring& strResult);
  // "<game>; <server>; <1 for a sub-account or managed game, else 0>" for
  // the game tab the main window shows; empty for a page tab or without one.
  HRESULT GetActiveGameInfo(DM::DUIIE* pWeb, DISPID dispid,
                            const std::vector<std::wstring>& vecArgs, std::wstring& strResult);

  // The game-history record of the two account functions: list type, game
  // id, server id, account and the time (0: now).
  using HistoryAddFn =
      std::function<void(int type, const std::wstring& game_id, const std::wstring& server_id,
                         const std::wstring& account, long long time_ms)>;
  // Tests: while set, the records go to fn instead of the game history. An
  // empty function restores the game history.
  static void SetHistoryAddForTesting(HistoryAddFn fn);

  // The integer after the first "dur=" of a report's extra text, up to the
  // next "&" (read as ArgInt reads); 0 without one.
  static long long ReportDuration(const std::wstring& extra);

 private:
  HRESULT FireAccountGame(const std::vector<std::wstring>& vecArgs, const wchar_t* ref,
                          const wchar_t* ref_desc, const wchar_t* from, int history_type);
  static void AddToGameHistory(int type, const std::wstring& game_id, const std::wstring& server_id,
                               const std::wstring& account);

  using HistoryChange = bool (GameHistoryMgr::*)(int sort, int type, std::wstring game_id,
                                                 std::wstring server_id, std::wstring account);
  static HRESULT ChangeHistory(DM::DUIIE* pWeb, const std::vector<std::wstring>& vecArgs,
                               HistoryChange change);
  static void RunChangeSort(DM::DUIIE* pWeb, const std::wstring& sort);
};
