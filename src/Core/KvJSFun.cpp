/*
 * Carries calls from web pages into the hall. A name is turned into a DISPID by its place in one
 * table, and the DISPID leads back to the member function that handles the call. Handlers take
 * text arguments by 1-based place, then either fire a global event with a Bundle of named values
 * or ask one of the hall's managers directly. Each handler returns S_OK even when it can do
 * nothing, so a page learns of trouble at most from an unchanged result text. Handlers look the
 * hall up on each call, because it or its managers may be absent.
 */
#include "KvJSFun.h"

#include <climits>
#include <cwctype>
#include <mutex>

#include "AntiClientHelper.h"
#include "Bundle.h"
#include "CArray.h"
#include "DMLogDispatch.h"
#include "DUIIE.h"
#include "DebugHelper.h"
#include "EventGlobal.h"
#include "GameHistoryMgr.h"
#include "JSObject.h"
#include "KFClockMgr.h"
#include "KvContain.h"
#include "KvDateReport.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvString.h"
#include "KvTabInfo.h"
#include "KvUtils.h"
#include "KvXmlKeys.h"
#include "LoginUserInfo.h"
#include "MxrDataReport.h"
#include "TaskCenterMgr.h"

namespace {

// Two steps are needed: the outer macro expands __FILE__ to its string first, and the inner one
// then pastes the L prefix. With a single step the paste would yield the unknown name L__FILE__.
#define KV_JSFUN_WIDEN_(text) L##text
#define KV_JSFUN_WIDEN(text) KV_JSFUN_WIDEN_(text)
#define KV_JSFUN_FILE KV_JSFUN_WIDEN(__FILE__)

const char kEvtWebOpenGame[] = "GSEVT_WEB_OPEN_GAME";
const char kEvtWebOpenUrl[] = "GSEVT_WEB_OPEN_URL";
const char kEvtShowHallWindow[] = "GSEVT_SHOWHALLWINDOW";
const char kEvtPopUpWnd[] = "GSEVT_POP_UP_WND";
const char kEvtPopLoginWnd[] = "GSEVT_POP_LOGINWND";
const char kEvtPopSelectServer[] = "GSEVT_POP_SELECTSERVER";

const wchar_t kPopupTagPrefix[] = L"qnPopupWeb_";

const char kEvtClockAdd[] = "GSEVT_CLOCK_KF_ADD";
const char kEvtClockDel[] = "GSEVT_CLOCK_KF_DEL";
const char kEvtClockGet[] = "GSEVT_CLOCK_KF_GET";
const char kEvtTaskCenterEnable[] = "GSEVT_TASKCENTER_ENABLE";
const char kEvtTaskCenterRefresh[] = "GSEVT_TASKCENTER_REFRESH";

const wchar_t kProductName[] = L"TzGame";
// Given to pages both by getClientProVer and inside getPlayerLoginInfo; sharing the constant keeps
// the two answers equal.
const wchar_t kProductVer[] = L"5.0.2.24";
const wchar_t kTestScript[] = L"alert('ddddddd');";

// Null when the hall does not exist or has no implementation object, so callers check the result
// before each use.
KvMainImpl* HallImpl() {
  KvMain* hall = KvMain::getSingletonPtr();
  return hall ? hall->GetImpl() : nullptr;
}

GameHistoryMgr* HallHistory() {
  KvMainImpl* impl = HallImpl();
  return impl ? impl->m_pGameHistoryMgr.get() : nullptr;
}

// Null when the hall or its report facade is absent. The pointer is borrowed from the facade and
// must not be deleted or kept beyond the call.
MxrDataReport* HallReporter() {
  KvMainImpl* impl = HallImpl();
  return impl && impl->m_pDateReport ? impl->m_pDateReport->GetDataReport() : nullptr;
}

// Cuts at the first "?" or "#", whichever comes first: "page?code=1#top" becomes "page". With
// neither present, find_first_of gives npos and substr returns the whole text.
std::wstring AddressWithoutQuery(const std::wstring& url) {
  return url.substr(0, url.find_first_of(L"?#"));
}

// Indexes 19/20, 25/29 and 26/27 share one function each; 21 and 36 repeat
// an earlier name and are reached by DISPID only. Every later DISPID counts
// them, so they stay.
const JSFunEntry kJSFunTable[kJSFunCount] = {
    {L"test", &KvJSFun::test},                                          // 768
    {L"OpenWindow", &KvJSFun::OpenWindow},                              // 769
    {L"OpenGame", &KvJSFun::OpenGame},                                  // 770
    {L"OpenGameNew", &KvJSFun::OpenGameNew},                            // 771
    {L"OpenURL", &KvJSFun::OpenURL},                                    // 772
    {L"OpenTabUrl", &KvJSFun::OpenTabUrl},                              // 773
    {L"OpenTzUrl", &KvJSFun::OpenTzUrl},                                // 774
    {L"OpenUrlByIE", &KvJSFun::OpenUrlByIE},                            // 775
    {L"PopWebWindow", &KvJSFun::PopWebWindow},                          // 776
    {L"loadSuccessNotify", &KvJSFun::loadSuccessNotify},                // 777
    {L"IsGuestMode", &KvJSFun::IsGuestMode},                            // 778
    {L"getPlayerLoginInfo", &KvJSFun::getPlayerLoginInfo},              // 779
    {L"ClientIsLogined", &KvJSFun::ClientIsLogined},                    // 780
    {L"OpenLoginWnd", &KvJSFun::OpenLoginWnd},                          // 781
    {L"GetAntiClientResult", &KvJSFun::GetAntiClientResult},            // 782
    {L"getClientProName", &KvJSFun::getClientProName},                  // 783
    {L"getClientProVer", &KvJSFun::getClientProVer},                    // 784
    {L"GetOemId", &KvJSFun::GetOemId},                                  // 785
    {L"ReportEvent", &KvJSFun::ReportEvent},                            // 786
    {L"SendReport", &KvJSFun::SendReport},                              // 787
    {L"ReportWithEidAndDesc", &KvJSFun::SendReport},                    // 788
    {L"OpenLoginWnd", &KvJSFun::GetSessionData},                        // 789
    {L"AddKFClock", &KvJSFun::AddKFClock},                              // 790
    {L"DelKFClock", &KvJSFun::DelKFClock},                              // 791
    {L"GetKFClock", &KvJSFun::GetKFClock},                              // 792
    {L"ExchangeSort", &KvJSFun::GameHistoryChangeSort},                 // 793
    {L"GetLastSort", &KvJSFun::GameHistoryGetLastSort},                 // 794
    {L"GameHistoryGetLastSort", &KvJSFun::GameHistoryGetLastSort},      // 795
    {L"GetUserGameHistory", &KvJSFun::GetUserGameHistory},              // 796
    {L"GameHistoryChangeSort", &KvJSFun::GameHistoryChangeSort},        // 797
    {L"DelUserGameHistory", &KvJSFun::DelUserGameHistory},              // 798
    {L"TopUserGameHistory", &KvJSFun::TopUserGameHistory},              // 799
    {L"UnTopUserGameHistory", &KvJSFun::UnTopUserGameHistory},          // 800
    {L"OpenSelectServerWebWnd", &KvJSFun::OpenSelectServerWebWnd},      // 801
    {L"OpenSubAccountGame", &KvJSFun::OpenSubAccountGame},              // 802
    {L"OpenManagedGame", &KvJSFun::OpenManagedGame},                    // 803
    {L"ReportWithEidAndDesc", &KvJSFun::ReportWithEidAndDesc},          // 804
    {L"EnableTaskRemind", &KvJSFun::EnableTaskRemind},                  // 805
    {L"IsTaskRemindEnable", &KvJSFun::IsTaskRemindEnable},              // 806
    {L"BrowserKillFocus", &KvJSFun::BrowserKillFocus},                  // 807
    {L"GetTaskRemindImmediately", &KvJSFun::GetTaskRemindImmediately},  // 808
    {L"GetActiveGameInfo", &KvJSFun::GetActiveGameInfo},                // 809
};

// Compares ordinally, so the result does not depend on the user's locale. The first text is passed
// with its length and the second as null-terminated, hence the -1.
bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b, -1, TRUE) == CSTR_EQUAL;
}

// A function-local static is built on first use, and the language makes that construction
// thread-safe, so no start-up order has to be kept.
std::mutex& HistoryLock() {
  static std::mutex lock;
  return lock;
}

// Read or assign the returned reference only with HistoryLock held; the function itself takes no
// lock.
KvJSFun::HistoryAddFn& HistoryForTesting() {
  static KvJSFun::HistoryAddFn fn;
  return fn;
}

}  // namespace

const JSFunEntry* GetJSFunTable() { return kJSFunTable; }

// Scans from the start, so the first entry wins where a name occurs twice: "ReportWithEidAndDesc"
// gives 788 and thus SendReport, not 804. Case is ignored, so "opengame" gives 770. The result 0
// means no match; it lies below the first id, so FindJSFunEntry answers null for it.
DISPID FindJSFunId(const std::wstring& name) {
  for (int i = 0; i < kJSFunCount; ++i) {
    if (EqualsNoCase(name, kJSFunTable[i].name)) return kJSFunFirstId + i;
  }
  return 0;
}

// The range check must come before the subtraction is used as an index. For example, 770 less 768
// is index 2, OpenGame, while 810 is past the last entry and gives null.
const JSFunEntry* FindJSFunEntry(DISPID dispid) {
  if (dispid < kJSFunFirstId || dispid > kJSFunLastId) return nullptr;
  return &kJSFunTable[dispid - kJSFunFirstId];
}

KvJSFun::KvJSFun() = default;
KvJSFun::~KvJSFun() = default;

// Places count from 1, as in the handlers' calls: Arg(vecArgs, 1) is vecArgs[0]. A place the page
// left out gives an empty text, which lets handlers read optional values without checking the
// count.
std::wstring KvJSFun::Arg(const std::vector<std::wstring>& vecArgs, size_t n) {
  if (n == 0 || n > vecArgs.size()) return std::wstring();
  return vecArgs[n - 1];
}

// Reads leading white space, one optional sign and then digits, and stops at the first other
// character: " -12px" gives -12. Text without digits, such as "abc" or an empty one, gives 0.
// Values outside the int range are clamped to its nearer end.
int KvJSFun::ArgInt(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && iswspace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
    negative = text[i] == L'-';
    ++i;
  }
  // Held just above the int range while reading, so that long digit runs
  // can't overflow on their way to the clamp.
  const long long cap = static_cast<long long>(INT_MAX) + 1;
  long long value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    // Cannot overflow, since value is at most 2147483648 here and ten times that plus 9 fits
    // easily in 64 bits.
    value = value * 10 + (text[i] - L'0');
    if (value > cap) value = cap;
  }
  // The cap lies one above INT_MAX so that "-2147483648" survives: it reaches the cap exactly and
  // negates to INT_MIN. The same text without the sign is brought down to INT_MAX below.
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// ---- opening games and pages -----------------------------------------------

HRESULT KvJSFun::OpenWindow(DM::DUIIE*, DISPID, const std::vector<std::wstring>& vecArgs,
                            std::wstring&) {
  // The older form spreads its values over 15 places; REF moved from place 7
  // to place 12 in later pages, which pass both.
  std::wstring ref;
  // The number of arguments decides, not their content: with 12 or more, place 12 is used even if
  // it is empty. With 7 to 11, place 7 is used, and with fewer the value stays empty.
  if (vecArgs.size() >= 12) {
    ref = Arg(vecArgs, 12);
  } else if (vecArgs.size() >= 7) {
    ref = Arg(vecArgs, 7);
  }
  Bundle data;
  data.putStringW(XML_GAMEID, Arg(vecArgs, 3));
  data.putStringW(XML_SERVERID, Arg(vecArgs, 4));
  data.putStringW(XML_PASSPORT, Arg(vecArgs, 6));
  data.putStringW(XML_REF, ref);
  data.putStringW(XML_REFDESC, Arg(vecArgs, 13));
  data.putStringW(XML_TITLE, Arg(vecArgs, 1));
  data.putStringW(XML_URL, Arg(vecArgs, 2));
  data.putStringW(XML_EXTRA, Arg(vecArgs, 14));
  data.putStringW(XML_ALIAS, Arg(vecArgs, 15));
  // This form has no place for the silent flag, so a fixed "0" is sent, where OpenGame and
  // OpenGameNew forward place 10.
  data.putStringW(XML_BSILENT, L"0");
  EventGlobal::fireEvent(kEvtWebOpenGame, data);
  return S_OK;
}

// Fires the same event with the same keys as OpenWindow, but takes the values from places 1 to 10
// in its own order. The event's receivers therefore need not know which form the page used.
HRESULT KvJSFun::OpenGame(DM::DUIIE*, DISPID, const std::vector<std::wstring>& vecArgs,
                          std::wstring&) {
  Bundle data;
  data.putStringW(XML_GAMEID, Arg(vecArgs, 1));
  data.putStringW(XML_SERVERID, Arg(vecArgs, 2));
  data.putStringW(XML_PASSPORT, Arg(vecArgs, 3));
  data.putStringW(XML_REF, Arg(vecArgs, 4));
  data.putStringW(XML_REFDESC, Arg(vecArgs, 5));
  data.putStringW(XML_TITLE, Arg(vecArgs, 6));
  data.putStringW(XML_URL, Arg(vecArgs, 7));
  data.putStringW(XML_EXTRA, Arg(vecArgs, 8));
  data.putStringW(XML_ALIAS, Arg(vecArgs, 9));
  data.putStringW(XML_BSILENT, Arg(vecArgs, 10));
  EventGlobal::fireEvent(kEvtWebOpenGame, data);
  return S_OK;
}

// Differs from OpenGame in the order of places: the passport is at 8 instead of 3, which moves the
// values from REF to EXTRA one place forward. The two mappings are not interchangeable, as a page
// written for one would send its passport as REF through the other.
HRESULT KvJSFun::OpenGameNew(DM::DUIIE*, DISPID, const std::vector<std::wstring>& vecArgs,
                             std::wstring&) {
  Bundle data;
  data.putStringW(XML_GAMEID, Arg(vecArgs, 1));
  data.putStringW(XML_SERVERID, Arg(vecArgs, 2));
  data.putStringW(XML_PASSPORT, Arg(vecArgs, 8));
  data.putStringW(XML_REF, Arg(vecArgs, 3));
  data.putStringW(XML_REFDESC, Arg(vecArgs, 4));
  data.putStringW(XML_TITLE, Arg(vecArgs, 5));
  data.putStringW(XML_URL, Arg(vecArgs, 6));
  data.putStringW(XML_EXTRA, Arg(vecArgs, 7));
  data.putStringW(XML_ALIAS, Arg(vecArgs, 9));
  data.putStringW(XML_BSILENT, Arg(vecArgs, 10));
  EventGlobal::fireEvent(kEvtWebOpenGame, data);
  return S_OK;
}

// The places are address, cookie flag, title, tags and silent flag. The flags travel on as the
// page's own text and are not converted here.
HRESULT KvJSFun::OpenURL(DM::DUIIE*, DISPID, const std::vector<std::wstring>& vecArgs,
                         std::wstring&) {
  Bundle data;
  data.putStringW(XML_URL, Arg(vecArgs, 1));
  data.putStringW(XML_TAGS, Arg(vecArgs, 4));
  data.putStringW(XML_TITLE, Arg(vecArgs, 3));
  data.putStringW(XML_ISUSECOOKIE, Arg(vecArgs, 2));
  data.putStringW(XML_BSILENT, Arg(vecArgs, 5));
  EventGlobal::fireEvent(kEvtWebOpenUrl, data);
  return S_OK;
}

// Shares the event with OpenURL but has its own layout: tags come first and the address third.
// Places 2 and 5 are not read, and no title is put into the bundle.
HRESULT KvJSFun::OpenTabUrl(DM::DUIIE*, DISPID, const std::vector<std::wstring>& vecArgs,
                            std::wstring&) {
  Bundle data;
  data.putStringW(XML_URL, Arg(vecArgs, 3));
  data.putStringW(XML_TAGS, Arg(vecArgs, 1));
  data.putStringW(XML_ISUSECOOKIE, Arg(vecArgs, 4));
  data.putStringW(XML_BSILENT, Arg(vecArgs, 6));
  EventGlobal::fireEvent(kEvtWebOpenUrl, data);
  return S_OK;
}

// Puts just the address into the bundle. The other keys of this event are absent here, not present
// with an empty text as they are when OpenURL gets too few arguments.
HRESULT KvJSFun::OpenTzUrl(DM::DUIIE*, DISPID, const std::vector<std::wstring>& vecArgs,
                           std::wstring&) {
  Bundle data;
  data.putStringW(XML_URL, Arg(vecArgs, 1));
  EventGlobal::fireEvent(kEvtWebOpenUrl, data);
  return S_OK;
}

HRESULT KvJSFun::OpenUrlByIE(DM::DUIIE*, DISPID, const std::vector<std::wstring>& vecArgs,
                             std::wstring&) {
  // Handed to the shell as it stands, a page's text could start a local
  // program; OpenUrlInBrowser opens web addresses only and logs a refusal.
  OpenUrlInBrowser(Arg(vecArgs, 1));
  // The page gets the same answer whether the address was opened or refused.
  return S_OK;
}

// Fires two events in a fixed order, one to show the hall and one for the pop-up. Style, width and
// height go through ArgInt, so a missing or non-numeric value arrives as 0.
HRESULT KvJSFun::PopWebWindow(DM::DUIIE*, DISPID, const std::vector<std::wstring>& vecArgs,
                              std::wstring&) {
  std::wstring tags;
  // The prefix is added once an address place exists, even if the page's own tag is empty. With
  // "news" as place 1 the tag becomes "qnPopupWeb_news"; with a single argument it stays empty.
  if (vecArgs.size() >= 2) tags = kPopupTagPrefix + Arg(vecArgs, 1);
  // The pop-up belongs to the hall, so the hall comes up first.
  EventGlobal::fireEvent(kEvtShowHallWindow);
  Bundle data;
  data.putStringW(XML_TAGS, tags);
  data.putStringW(XML_URL, Arg(vecArgs, 2));
  data.putStringW(XML_TITLE, Arg(vecArgs, 3));
  data.putStringW(XML_ICON, Arg(vecArgs, 7));
  data.putInt(XML_STYLE, ArgInt(Arg(vecArgs, 4)));
  data.putInt(XML_WIDTH, ArgInt(Arg(vecArgs, 5)));
  data.putInt(XML_HEIGHT, ArgInt(Arg(vecArgs, 6)));
  EventGlobal::fireEvent(kEvtPopUpWnd, data);
  return S_OK;
}

HRESULT KvJSFun::OpenLoginWnd(DM::DUIIE*, DISPID, const std::vector<std::wstring>& vecArgs,
                              std::wstring&) {
  // No FIRST_OPENLOGIN: a prompt from a page is never the start-up's first.
  Bundle data;
  // Without an argument the key is still present, with an empty text.
  data.putStringW(XML_CONTEXT, Arg(vecArgs, 1));
  EventGlobal::fireEvent(kEvtPopLoginWnd, data);
  return S_OK;
}

// The address travels as text and the two sizes as integers. A page that leaves the sizes out
// sends 0 for both.
HRESULT KvJSFun::OpenSelectServerWebWnd(DM::DUIIE*, DISPID,
                                        const std::vector<std::wstring>& vecArgs, std::wstring&) {
  DM::DMLogDispatch::LogW(2, L"KvJSFun::OpenSelectServerWebWnd", KV_JSFUN_FILE, __LINE__,
                          L"popup selectserverwnd");
  Bundle data;
  data.putStringW(XML_URL, Arg(vecArgs, 1));
  data.putInt(XML_WIDTH, ArgInt(Arg(vecArgs, 2)));
  data.putInt(XML_HEIGHT, ArgInt(Arg(vecArgs, 3)));
  EventGlobal::fireEvent(kEvtPopSelectServer, data);
  return S_OK;
}

// Differs from OpenManagedGame in its fixed texts and in the history type, here 2 and there 3.
HRESULT KvJSFun::OpenSubAccountGame(DM::DUIIE*, DISPID, const std::vector<std::wstring>& vecArgs,
                                    std::wstring&) {
  return FireAccountGame(vecArgs, L"LBY_CB/CB_A_MPP/FROM_SUBACCOUNT", L"客户端/小号/全部进入游戏",
                         L"from_subaccount", 2);
}

HRESULT KvJSFun::OpenManagedGame(DM::DUIIE*, DISPID, const std::vector<std::wstring>& vecArgs,
                                 std::wstring&) {
  return FireAccountGame(vecArgs, L"LBY_CB/CB_A_TRUST/FROM_MANAGED", L"客户端/托管/托管游戏",
                         L"from_managed", 3);
}

// Sends the open request with texts fixed by the caller, then records the game. REF, REFDESC and
// FROM do not come from the page, so it cannot label its request as something else.
// GetActiveGameInfo compares the source with the same two literals passed as from; changing one of
// them means changing both places.
HRESULT KvJSFun::FireAccountGame(const std::vector<std::wstring>& vecArgs, const wchar_t* ref,
                                 const wchar_t* ref_desc, const wchar_t* from, int history_type) {
  // Kept in locals because the event and the history entry both need the three values.
  const std::wstring game_id = Arg(vecArgs, 1);
  const std::wstring server_id = Arg(vecArgs, 2);
  const std::wstring account = Arg(vecArgs, 3);
  Bundle data;
  data.putStringW(XML_GAMEID, game_id);
  data.putStringW(XML_SERVERID, server_id);
  data.putStringW(XML_PASSPORT, account);
  data.putStringW(XML_REF, ref);
  data.putStringW(XML_REFDESC, ref_desc);
  data.putStringW(XML_FROM, from);
  EventGlobal::fireEvent(kEvtWebOpenGame, data);
  // Recorded whatever the tab manager then makes of the request.
  AddToGameHistory(history_type, game_id, server_id, account);
  return S_OK;
}

// An empty function restores the normal path through the hall's history manager.
void KvJSFun::SetHistoryAddForTesting(HistoryAddFn fn) {
  std::lock_guard<std::mutex> hold(HistoryLock());
  HistoryForTesting() = std::move(fn);
}

// Hands the entry to the replacement function if one is set, otherwise to the hall's history.
// Without a hall or a history manager the entry is dropped silently.
void KvJSFun::AddToGameHistory(int type, const std::wstring& game_id, const std::wstring& server_id,
                               const std::wstring& account) {
  HistoryAddFn fn;
  {
    std::lock_guard<std::mutex> hold(HistoryLock());
    // Copied under the lock and called after it is released. The mutex is not recursive, so a
    // function that called SetHistoryAddForTesting while the lock was held would block on itself.
    fn = HistoryForTesting();
  }
  if (fn) {
    fn(type, game_id, server_id, account, 0);
    return;
  }
  if (GameHistoryMgr* history = HallHistory()) history->Add(type, game_id, server_id, account, 0);
}

// ---- state and identity ---------------------------------------------------------

HRESULT KvJSFun::test(DM::DUIIE* pWeb, DISPID, const std::vector<std::wstring>& vecArgs,
                      std::wstring&) {
  for (const std::wstring& arg : vecArgs) DebugHelper::DebugOut(L"\n" + arg + L"\n");
  // Tries the way back into the page: the debug line appears once the page exists and has accepted
  // the script.
  if (pWeb != nullptr && SUCCEEDED(pWeb->ExecuteScript(kTestScript)))
    DebugHelper::DebugOut(L"js1OK");
  return S_OK;
}

// Changes nothing and leaves the result as it was; the entry's place in the table keeps the
// DISPIDs after it where pages expect them.
HRESULT KvJSFun::loadSuccessNotify(DM::DUIIE*, DISPID, const std::vector<std::wstring>&,
                                   std::wstring&) {
  return S_OK;
}

HRESULT KvJSFun::IsGuestMode(DM::DUIIE* pWeb, DISPID, const std::vector<std::wstring>&,
                             std::wstring& strResult) {
  // The address of a pay or account page carries codes and tickets in its
  // query: only the part before it goes to the log.
  const std::wstring url = pWeb ? AddressWithoutQuery(pWeb->GetUrl()) : std::wstring();
  DM::DMLogDispatch::LogW(2, L"KvJSFun::IsGuestMode", KV_JSFUN_FILE, __LINE__, L"url:%s",
                          url.c_str());
  // The reverse of ClientIsLogined: a user who is not logged in counts as a guest, so the two
  // answers always use the same source with opposite words.
  strResult = LoginUserInfo::GetInstance()->IsLogined() ? L"false" : L"true";
  DM::DMLogDispatch::LogW(2, L"KvJSFun::IsGuestMode", KV_JSFUN_FILE, __LINE__, L"ret:%s",
                          strResult.c_str());
  return S_OK;
}

// Builds one query-style text of four pairs. The user's values are URL-encoded so that an "&" or
// "=" inside a nickname is not taken for a separator; the version is a constant without such
// characters and goes in as it is.
HRESULT KvJSFun::getPlayerLoginInfo(DM::DUIIE*, DISPID, const std::vector<std::wstring>&,
                                    std::wstring& strResult) {
  LoginUserInfo* user = LoginUserInfo::GetInstance();
  strResult = L"passport=" + KVBASE::URLEncode(user->GetUserName()) +
              L"&nickname=" + KVBASE::URLEncode(user->GetNickName()) +
              L"&account=" + KVBASE::URLEncode(user->GetTzUid()) + L"&version=" + kProductVer;
  return S_OK;
}

HRESULT KvJSFun::ClientIsLogined(DM::DUIIE*, DISPID, const std::vector<std::wstring>&,
                                 std::wstring& strResult) {
  strResult = LoginUserInfo::GetInstance()->IsLogined() ? L"true" : L"false";
  return S_OK;
}

HRESULT KvJSFun::GetAntiClientResult(DM::DUIIE*, DISPID, const std::vector<std::wstring>& vecArgs,
                                     std::wstring& strResult) {
  // Tested before vecArgs[0] is read; without an argument the result stays as the caller passed
  // it.
  if (vecArgs.empty()) return S_OK;
  strResult = AntiClientHelper::calcAntiCodeRes(vecArgs[0]);
  return S_OK;
}

HRESULT KvJSFun::getClientProName(DM::DUIIE*, DISPID, const std::vector<std::wstring>&,
                                  std::wstring& strResult) {
  strResult = kProductName;
  return S_OK;
}

HRESULT KvJSFun::getClientProVer(DM::DUIIE*, DISPID, const std::vector<std::wstring>&,
                                 std::wstring& strResult) {
  strResult = kProductVer;
  return S_OK;
}

// Answers the value of the -oemid start parameter. Other values than "0" pass through unchanged,
// and without a hall the result is left alone.
HRESULT KvJSFun::GetOemId(DM::DUIIE*, DISPID, const std::vector<std::wstring>&,
                          std::wstring& strResult) {
  KvMainImpl* impl = HallImpl();
  if (impl == nullptr) return S_OK;
  strResult = impl->m_startParams.GetParam(L"-oemid");
  // Edition 0 is the hall's own, which pages know by name.
  if (strResult == L"0") strResult = L"tzgame";
  return S_OK;
}

// Answers "game; server; flag" for the tab in front, for example "12; 3; 1". The flag is 1 when
// the game was opened through OpenSubAccountGame or OpenManagedGame. If any link from the hall to
// the game data is missing, the result stays untouched, so a page can tell that no game is in
// front.
HRESULT KvJSFun::GetActiveGameInfo(DM::DUIIE*, DISPID, const std::vector<std::wstring>&,
                                   std::wstring& strResult) {
  KvMainImpl* impl = HallImpl();
  if (impl == nullptr || !impl->m_pMainWnd) return S_OK;
  KvContain* page = impl->m_pMainWnd->GetCurContain();
  if (page == nullptr) return S_OK;
  // Held while it is read: closing the tab drops the manager's reference.
  DM::DMSmartPtrT<KvTabInfo> info = page->GetTabInfo();
  // The order matters: each test makes the next dereference valid. The game flag is checked before
  // the data pointer is taken, so ordinary web tabs end here.
  if (!info || !info->m_pWebData || !info->m_pWebData->m_bIsGame) return S_OK;
  const GameWebData* game = info->m_pWebData->m_pGameData.get();
  if (game == nullptr) return S_OK;
  const bool for_other_account =
      game->m_strFrom == L"from_subaccount" || game->m_strFrom == L"from_managed";
  strResult = game->m_strGameId + L"; " + game->m_strServerId + L"; " +
              (for_other_account ? L"1" : L"0");
  return S_OK;
}

// ---- usage reports ----------------------------------------------------------------

HRESULT KvJSFun::ReportEvent(DM::DUIIE*, DISPID, const std::vector<std::wstring>&,
                             std::wstring&) {
  // Reads no arguments and posts nothing; pages that call it still get a normal return.
  return S_OK;
}

// Takes the number after the first "dur=" up to the next "&" or the end. In "a=1&dur=35&b=2" the
// match is at 4, so the number starts at 8 and ends at 10, giving 35. Without "dur=" the answer is
// 0, which SendReport treats as no duration. ArgInt limits the result to the int range.
long long KvJSFun::ReportDuration(const std::wstring& extra) {
  const size_t at = extra.find(L"dur=");
  if (at == std::wstring::npos) return 0;
  const size_t start = at + 4;
  const size_t end = extra.find(L'&', start);
  return ArgInt(extra.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
}

// Posts place 1 as key and place 2 as description, with the duration from place 3 if it is above
// zero. An event with a zero, missing or negative duration is still posted, through the form of
// PostEvent that takes none.
HRESULT KvJSFun::SendReport(DM::DUIIE*, DISPID, const std::vector<std::wstring>& vecArgs,
                            std::wstring&) {
  if (vecArgs.empty()) return S_OK;
  MxrDataReport* reporter = HallReporter();
  if (reporter == nullptr) {
    DMLOG(3, L"[jsfun] no usage reporter: report %s not posted", vecArgs[0].c_str());
    return S_OK;
  }
  const std::wstring key = Arg(vecArgs, 1);
  const std::wstring desc = Arg(vecArgs, 2);
  const long long duration = ReportDuration(Arg(vecArgs, 3));
  if (duration > 0) {
    reporter->PostEvent(key, desc, static_cast<unsigned long long>(duration));
    return S_OK;
  }
  // Widened to an unsigned value, a negative duration would be reported as
  // about 1.8e19: it is dropped and the event posted without one.
  if (duration < 0) DMLOG(3, L"[jsfun] report %s: negative duration dropped", key.c_str());
  reporter->PostEvent(key, desc);
  return S_OK;
}

// Posts key and description and ignores further arguments, so a "dur=" in place 3 has no effect
// here. Calls by name reach SendReport instead; this one is reached through DISPID 804.
HRESULT KvJSFun::ReportWithEidAndDesc(DM::DUIIE*, DISPID, const std::vector<std::wstring>& vecArgs,
                                      std::wstring&) {
  if (vecArgs.empty()) return S_OK;
  MxrDataReport* reporter = HallReporter();
  if (reporter == nullptr) return S_OK;
  reporter->PostEvent(Arg(vecArgs, 1), Arg(vecArgs, 2));
  return S_OK;
}

// Answers a JSON object with ten text fields. Its keys are what pages read, so they must stay as
// spelled.
HRESULT KvJSFun::GetSessionData(DM::DUIIE*, DISPID, const std::vector<std::wstring>&,
                                std::wstring& strResult) {
  MxrSessionData session;
  // Without a reporter the default-constructed session is written out, so the page still gets an
  // object with all its keys.
  if (MxrDataReport* reporter = HallReporter()) session = reporter->GetSessionData();
  JSObject doc;
  doc["session_id"].setStringW(session.session_id);
  doc["cha"].setStringW(session.cha);
  doc["rso"].setStringW(session.rso);
  doc["ive"].setStringW(session.ive);
  doc["os"].setStringW(session.os);
  doc["lla"].setStringW(session.lla);
  doc["sre"].setStringW(session.sre);
  doc["sco"].setStringW(session.sco);
  doc["tzuid"].setStringW(session.tzuid);
  doc["pas"].setStringW(session.pas);
  strResult = doc.jsonWriteW();
  return S_OK;
}

// ---- server-opening alarm clocks ------------------------------------------------

HRESULT KvJSFun::AddKFClock(DM::DUIIE*, DISPID, const std::vector<std::wstring>& vecArgs,
                            std::wstring&) {
  // The page's JSON is forwarded unparsed; a call without an argument fires no event.
  if (vecArgs.empty()) return S_OK;
  Bundle data;
  data.putStringW(XML_JSON, vecArgs[0]);
  EventGlobal::fireEvent(kEvtClockAdd, data);
  return S_OK;
}

HRESULT KvJSFun::DelKFClock(DM::DUIIE*, DISPID, const std::vector<std::wstring>& vecArgs,
                            std::wstring&) {
  // A call without an id ends here, so no delete request with an empty id is sent.
  if (vecArgs.empty()) return S_OK;
  Bundle data;
  data.putStringW(XML_ID, vecArgs[0]);
  EventGlobal::fireEvent(kEvtClockDel, data);
  return S_OK;
}

HRESULT KvJSFun::GetKFClock(DM::DUIIE*, DISPID, const std::vector<std::wstring>&,
                            std::wstring& strResult) {
  // The event carries no data and its return is not used: the list the page receives is read from
  // the clock manager afterwards. Without that manager the event is still fired and the result
  // stays untouched.
  EventGlobal::fireEvent(kEvtClockGet);
  KvMainImpl* impl = HallImpl();
  if (impl != nullptr && impl->m_pKFClockMgr) strResult = impl->m_pKFClockMgr->GetClockListJson();
  return S_OK;
}

// ---- game history -------------------------------------------------------------------

HRESULT KvJSFun::GetUserGameHistory(DM::DUIIE*, DISPID, const std::vector<std::wstring>& vecArgs,
                                    std::wstring& strResult) {
  DebugHelper::FmtDebugOut(L"[tzgame5] %s", L"KvJSFun::GetUserGameHistory");
  // Both numbers are required. With fewer arguments the result stays as it was, which differs from
  // asking for sort 0 and type 0.
  if (vecArgs.size() < 2) return S_OK;
  GameHistoryMgr* history = HallHistory();
  if (history == nullptr) return S_OK;
  const int sort = ArgInt(vecArgs[0]);
  const int type = ArgInt(vecArgs[1]);
  strResult = history->GetList(sort, type);
  DebugHelper::FmtDebugOut(L"[tzgame5] %d %d %s", sort, type, strResult);
  return S_OK;
}

HRESULT KvJSFun::GameHistoryChangeSort(DM::DUIIE* pWeb, DISPID,
                                       const std::vector<std::wstring>& vecArgs, std::wstring&) {
  DebugHelper::FmtDebugOut(L"[tzgame5] %s", L"KvJSFun::GameHistoryChangeSort");
  if (vecArgs.size() < 2) return S_OK;
  GameHistoryMgr* history = HallHistory();
  if (history == nullptr) return S_OK;
  // The sort order is the second argument; the first must be present but is not read. ExchangeSort
  // and GameHistoryChangeSort both lead here, so they share this layout.
  history->SetSort(ArgInt(vecArgs[1]));
  // The page gets back the text it sent, not the number stored: for "2x" ArgInt stores 2 while the
  // script receives "2x".
  RunChangeSort(pWeb, vecArgs[1]);
  return S_OK;
}

HRESULT KvJSFun::GameHistoryGetLastSort(DM::DUIIE*, DISPID, const std::vector<std::wstring>&,
                                        std::wstring& strResult) {
  GameHistoryMgr* history = HallHistory();
  if (history == nullptr) return S_OK;
  history->GetSort();
  // Answered as decimal text. Without a history manager the result is left alone, so a page should
  // not take a missing answer for sort 0.
  strResult = std::to_wstring(history->GetSortValue());
  return S_OK;
}

// Deleting, pinning and unpinning differ just in the manager's member function, which is passed as
// a pointer; checks, argument order and page refresh live in ChangeHistory.
HRESULT KvJSFun::DelUserGameHistory(DM::DUIIE* pWeb, DISPID,
                                    const std::vector<std::wstring>& vecArgs, std::wstring&) {
  return ChangeHistory(pWeb, vecArgs, &GameHistoryMgr::Del);
}

HRESULT KvJSFun::TopUserGameHistory(DM::DUIIE* pWeb, DISPID,
                                    const std::vector<std::wstring>& vecArgs, std::wstring&) {
  return ChangeHistory(pWeb, vecArgs, &GameHistoryMgr::Top);
}

HRESULT KvJSFun::UnTopUserGameHistory(DM::DUIIE* pWeb, DISPID,
                                      const std::vector<std::wstring>& vecArgs, std::wstring&) {
  return ChangeHistory(pWeb, vecArgs, &GameHistoryMgr::UnTop);
}

// Needs five arguments: two numbers and three texts, passed on in the page's order. With fewer, or
// without a history manager, nothing changes and the page is not told to redraw.
HRESULT KvJSFun::ChangeHistory(DM::DUIIE* pWeb, const std::vector<std::wstring>& vecArgs,
                               HistoryChange change) {
  if (vecArgs.size() < 5) return S_OK;
  GameHistoryMgr* history = HallHistory();
  if (history == nullptr) return S_OK;
  (history->*change)(ArgInt(vecArgs[0]), ArgInt(vecArgs[1]), vecArgs[2], vecArgs[3], vecArgs[4]);
  // Comes after the change, so that a page which fetches its list again in ChangeSort asks for it
  // once the change has been requested. The first argument is the sort order the page works with.
  RunChangeSort(pWeb, vecArgs[0]);
  return S_OK;
}

// Calls the page's own ChangeSort function with the sort order as its single argument. Without a
// browser there is no page to refresh and the call is skipped.
void KvJSFun::RunChangeSort(DM::DUIIE* pWeb, const std::wstring& sort) {
  if (pWeb == nullptr) return;
  DM::CArray<LPCWSTR> params;
  // The array holds a bare pointer into sort, which stays valid because the caller's text outlives
  // this call. Do not pass a temporary that ends before the script runs.
  params.Add(sort.c_str());
  // The page redraws its list itself; whether it could is its own business.
  pWeb->ExecuteScriptFuntion(L"ChangeSort", params);
}

// ---- task reminder --------------------------------------------------------------------

HRESULT KvJSFun::EnableTaskRemind(DM::DUIIE*, DISPID, const std::vector<std::wstring>& vecArgs,
                                  std::wstring&) {
  const std::wstring value = Arg(vecArgs, 1);
  DebugHelper::FmtDebugOut(L"[tzgame5] %s %s", L"KvJSFun::EnableTaskRemind", value);
  // Pages send "0" to switch the reminder on: they pass the state of a
  // "don't remind me" box, and rely on this reading.
  Bundle data;
  // Compared as text, so exactly "0" switches the reminder on. "1", "00" and a missing argument
  // all send 0 and switch it off.
  data.putInt(XML_ENABLE, value == L"0" ? 1 : 0);
  EventGlobal::fireEvent(kEvtTaskCenterEnable, data);
  return S_OK;
}

HRESULT KvJSFun::IsTaskRemindEnable(DM::DUIIE*, DISPID, const std::vector<std::wstring>&,
                                    std::wstring& strResult) {
  KvMainImpl* impl = HallImpl();
  // A missing hall or task centre counts as off, so this always gives the page an answer. Note the
  // sense: "1" means on here, whereas EnableTaskRemind takes "0" for on.
  const bool on = impl != nullptr && impl->m_pTaskCenterMgr &&
                  impl->m_pTaskCenterMgr->IsShowTaskCenter();
  strResult = on ? L"1" : L"0";
  DebugHelper::FmtDebugOut(L"[tzgame5] %s %s", L"KvJSFun::IsTaskRemindEnable", strResult);
  return S_OK;
}

// Requests a refresh and returns without a result; what the refresh brings does not come back
// through this call.
HRESULT KvJSFun::GetTaskRemindImmediately(DM::DUIIE*, DISPID, const std::vector<std::wstring>&,
                                          std::wstring&) {
  EventGlobal::fireEvent(kEvtTaskCenterRefresh);
  DebugHelper::FmtDebugOut(L"[tzgame5] %s", L"KvJSFun::GetTaskRemindImmediately");
  return S_OK;
}

// Leaves focus as it is and writes a debug line, while its table entry keeps DISPID 807 and those
// after it in place.
HRESULT KvJSFun::BrowserKillFocus(DM::DUIIE*, DISPID, const std::vector<std::wstring>&,
                                  std::wstring&) {
  DebugHelper::FmtDebugOut(L"[tzgame5] %s", L"KvJSFun::BrowserKillFocus");
  return S_OK;
}
