/*
 * Turns a hall-command key into calls on the hall's managers or events on the bus, and a lobby
 * link into one open-game event per key it names. RunHallCommand splits the key, reads its
 * parameter block into a map, and walks one chain of name tests in which the first match acts.
 * Some commands hand a fixed link to OpenTicketUrl, whose events may name a hall command again, so
 * the two halves feed each other through the bus. The only state that lasts between calls is the
 * pointer to the test targets; managers are looked up anew for each use.
 */
#include "HallCommand.h"

#include <cwchar>
#include <cstdlib>
#include <vector>

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "HallNotifyMsgMgr.h"
#include "KvCodec.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvTabMgr.h"
#include "KvXmlKeys.h"
#include "MxrDataReport.h"
#include "QnWindowMgr.h"
#include "StartParams.h"
#include "UrlHelper.h"

namespace {

const wchar_t kHallPrefix[] = L"qn0tzgame";
const wchar_t kParamMarker[] = L"0000";
// Shorter than kLobbyJoinPrefix on purpose: the longer text recognises the link, this one is cut
// off, so that "lobby_gameab=" stays in the body for the token loop.
const wchar_t kLobbyJoinHead[] = L"tz://join:";

// Null while there is no hall object. The callers below test the result and then do nothing, so a
// command that comes too early or too late has no effect.
KvMainImpl* Impl() {
  KvMain* hall = KvMain::getSingletonPtr();
  return hall ? hall->GetImpl() : nullptr;
}

// The hall's own managers.
class HallTargets : public IHallCommandTargets {
 public:
  // The window methods follow one pattern: fetch the manager, test it, forward. The tab numbers
  // passed here already count from 0.
  void ShowXiaoHaoWnd(int tab) override {
    if (QnWindowMgr* mgr = WindowMgr()) mgr->ShowXiaoHaoWnd(tab);
  }
  void ShowTuoGuanWnd(int tab) override {
    if (QnWindowMgr* mgr = WindowMgr()) mgr->ShowTuoGuanWnd(tab);
  }
  void ShowGameRepairWnd() override {
    if (QnWindowMgr* mgr = WindowMgr()) mgr->ShowGameRepairWnd();
  }
  void ShowClockWnd() override {
    if (QnWindowMgr* mgr = WindowMgr()) mgr->ShowClockWnd();
  }
  void ShowStartMenuWnd() override {
    if (QnWindowMgr* mgr = WindowMgr()) mgr->ShowStartMenuWnd();
  }
  void ShowSettingWnd(int page) override {
    if (QnWindowMgr* mgr = WindowMgr()) mgr->ShowSettingWnd(page);
  }
  void ShowAboutWnd() override {
    if (QnWindowMgr* mgr = WindowMgr()) mgr->ShowAboutWnd();
  }
  void ShowClearCacheWnd() override {
    if (QnWindowMgr* mgr = WindowMgr()) mgr->ShowClearCacheWnd();
  }
  // Goes through the message manager, not the window manager, so it needs its own null tests for
  // both the implementation object and the manager.
  void ShowHallMsgWnd() override {
    KvMainImpl* impl = Impl();
    if (impl && impl->m_pHallNotifyMsgMgr) impl->m_pHallNotifyMsgMgr->ShowHallMsgWnd();
  }
  // The tab manager's own close, which never closes the home tab: the sub
  // strip and the tool bar live inside the home tab's page.
  bool CloseCurrentMainTab() override {
    KvMainImpl* impl = Impl();
    return impl && impl->m_pTabMgr && impl->m_pTabMgr->CloseCurrentMainTab();
  }

 private:
  // The pointer is borrowed from the implementation object's smart pointer; use it at once and do
  // not store it.
  static QnWindowMgr* WindowMgr() {
    KvMainImpl* impl = Impl();
    return impl ? impl->m_pWindowMgr.get() : nullptr;
  }
};

// Not owned. Whoever sets it must keep the object alive until it is set back to null.
IHallCommandTargets* g_testTargets = nullptr;

// The test object wins whenever it is set. The default object holds no data, so building it on
// first use and sharing it between commands costs nothing.
IHallCommandTargets& Targets() {
  static HallTargets hall;
  return g_testTargets ? *g_testTargets : hall;
}

// Prefix, command and pop-up parameter names are compared without regard to case, so "startmenu"
// also reaches the "startMenu" branch.
bool Is(const std::wstring& word, const wchar_t* name) {
  return KVBASE::CompareNoCase(word, name) == 0;
}

// The map lookup is exact in case, unlike Is: "TabId" is not found as "tabid". A missing name and
// an empty value both answer an empty string.
std::wstring Param(const std::map<std::wstring, std::wstring>& params, const wchar_t* name) {
  auto it = params.find(name);
  return it == params.end() ? std::wstring() : it->second;
}

// A missing or non-numeric value reads as 0, so a caller that must tell "absent" from a real
// choice needs a range that leaves 0 out.
int IntParam(const std::map<std::wstring, std::wstring>& params, const wchar_t* name) {
  return _wtoi(Param(params, name).c_str());
}

void Fire(const char* name) { EventGlobal::fireEvent(name); }

void Fire(const char* name, Bundle& data) { EventGlobal::fireEvent(name, data); }

// With withParam false the parameter is left out of the bundle altogether, which a receiver can
// tell from a parameter that is present but empty.
void FireSelSubTab(const std::wstring& tag, const std::wstring& param, bool withParam) {
  Bundle data;
  data.putStringW(XML_URLTICKETTAG, tag);
  if (withParam) data.putStringW(XML_URLPARAM, param);
  Fire("GSEVT_SELSUBTAB", data);
}

void FireOpenUrl(const std::wstring& tags, const std::wstring& url) {
  Bundle data;
  data.putStringW(XML_TAGS, tags);
  data.putStringW(XML_URL, url);
  Fire("GSEVT_WEB_OPEN_URL", data);
}

// Builds the pop-up event from the parameters that are present. A name that is missing adds
// nothing to the bundle, and an unknown name is passed over.
void OpenWebWnd(const std::map<std::wstring, std::wstring>& params) {
  Bundle data;
  data.putStringW(L"role", L"popup");
  // The map walks its names in ascending character order, so of two names
  // that differ only in case the later one wins.
  for (const auto& [name, value] : params) {
    if (Is(name, L"url")) {
      data.putStringW(XML_URL, value);
    } else if (Is(name, L"width")) {
      data.putInt(XML_WIDTH, _wtoi(value.c_str()));
    } else if (Is(name, L"height")) {
      data.putInt(XML_HEIGHT, _wtoi(value.c_str()));
    } else if (Is(name, L"style")) {
      data.putInt(XML_STYLE, _wtoi(value.c_str()));
    } else if (Is(name, L"title")) {
      data.putStringW(XML_TITLE, value);
    }
  }
  // The request to show the hall window goes out before the pop-up request; keep this order.
  Fire("GSEVT_SHOWHALLWINDOW");
  Fire("GSEVT_POP_UP_WND", data);
}

// The report's name is a path of three parts joined by single backslashes: the fixed head, the
// game key and the source. Without a reporter the game still opens and only the report is dropped.
void ReportTicket(const std::wstring& key, const std::wstring& ref) {
  KvMainImpl* impl = Impl();
  MxrDataReport* reporter = impl ? impl->GetDataReport() : nullptr;
  if (reporter) reporter->PostEvent(L"TicketHandle\\" + key + L"\\" + ref, std::wstring());
}

}  // namespace

void SetHallCommandTargetsForTesting(IHallCommandTargets* targets) { g_testTargets = targets; }

// Example: "qn0tzgame-secondtab-qb0000613D31" gives prefix "qn0tzgame", command "secondtab",
// sub-command "qb" and parameter text "a=1", from the bytes 61 3D 31. A key without a dash is all
// prefix. The caller should pass empty strings, since parts that are not found leave the old
// contents in place.
void ParseHallCommandKey(const std::wstring& key, std::wstring& prefix, std::wstring& command,
                         std::wstring& subCommand, std::wstring& paramText) {
  if (key.empty()) return;
  const size_t dash = key.find(L'-');
  if (dash == std::wstring::npos) {
    prefix = key;
    return;
  }
  prefix = key.substr(0, dash);
  const size_t body = dash + 1;
  // The first "0000" after the prefix's dash ends the command part. Later ones belong to the
  // hexadecimal block, where zero digits are ordinary data.
  const size_t marker = key.find(kParamMarker, body);
  const std::wstring commandPart =
      key.substr(body, marker == std::wstring::npos ? std::wstring::npos : marker - body);
  const size_t split = commandPart.find(L'-');
  if (split == std::wstring::npos) {
    command = commandPart;
  } else {
    command = commandPart.substr(0, split);
    // Only the first dash splits, so a sub-command may hold dashes itself: "opentab-a-b" gives
    // "a-b".
    subCommand = commandPart.substr(split + 1);
  }
  if (marker != std::wstring::npos) {
    // A block that is no hexadecimal text decodes to nothing (the codec
    // logs it), so the command runs without parameters.
    paramText = KVBASE::a2w(KVBASE::Hex2Bytes(key.substr(marker + 4)), KVBASE::kCodePageUtf8);
  }
}

bool ParseHallCommandParams(const std::wstring& paramText,
                            std::map<std::wstring, std::wstring>& params) {
  size_t nameStart = 0;
  // "<=" lets a text that ends in "&" come round once more with nameStart equal to the size; find
  // then answers npos and the loop ends. The same holds for an empty text.
  while (nameStart <= paramText.size()) {
    const size_t eq = paramText.find(L'=', nameStart);
    if (eq == std::wstring::npos) break;
    // The search starts behind the "=", so a value can be empty: "a=&b=2" gives "a" an empty value
    // and "b" the value "2".
    const size_t amp = paramText.find(L'&', eq + 1);
    const std::wstring name = paramText.substr(nameStart, eq - nameStart);
    const std::wstring value =
        paramText.substr(eq + 1, amp == std::wstring::npos ? std::wstring::npos : amp - eq - 1);
    params.emplace(name, value);  // an existing name keeps its first value
    if (amp == std::wstring::npos) break;
    nameStart = amp + 1;
  }
  return true;
}

std::wstring HexEncodeUtf8(const std::string& bytes) {
  return KVBASE::a2w(KVBASE::Bytes2Hex(bytes), KVBASE::kCodePageUtf8);
}

// The inverse of what "opentabwithurl" undoes. Base64 keeps the address's own "&" out of the
// parameter split, and the hexadecimal layer outside it fits the form that the key's parameter
// block needs.
std::wstring MakeTabUrlParam(const std::string& urlBytes) {
  return HexEncodeUtf8("taburl=" + KVBASE::Base64Encode(urlBytes));
}

// The outputs start empty here, which ParseHallCommandKey relies on. Parsing has no effect outside
// these locals, so it may run before the prefix is checked.
void RunHallCommand(const std::wstring& key) {
  std::wstring prefix, command, sub, paramText;
  ParseHallCommandKey(key, prefix, command, sub, paramText);
  std::map<std::wstring, std::wstring> params;
  ParseHallCommandParams(paramText, params);
  if (!Is(prefix, kHallPrefix)) return;

  IHallCommandTargets& targets = Targets();
  if (Is(command, L"barmute")) {
    Fire("GSEVT_TZURL_MUTE");
  } else if (Is(command, L"barcamera")) {
    Fire("GSEVT_DOCAMERA");
  } else if (Is(command, L"accountsub")) {
    const int tab = IntParam(params, L"tabid");
    // Pages count tabs from 1 and the window counts from 0: tabid 2 opens tab 1. A missing tabid
    // reads as 0 and is refused by this test.
    if (tab == 1 || tab == 2) targets.ShowXiaoHaoWnd(tab - 1);
  } else if (Is(command, L"accountmanaged")) {
    const int tab = IntParam(params, L"tabid");
    if (tab == 1 || tab == 2) targets.ShowTuoGuanWnd(tab - 1);
  } else if (Is(command, L"repair")) {
    targets.ShowGameRepairWnd();
  } else if (Is(command, L"gametimer")) {
    targets.ShowClockWnd();
  } else if (Is(command, L"startMenu")) {
    targets.ShowStartMenuWnd();
  } else if (Is(command, L"bbs")) {
    OpenTicketUrl(kHallLinkForum);
  } else if (Is(command, L"feedback")) {
    OpenTicketUrl(kHallLinkFeedback);
  } else if (Is(command, L"viewUser")) {
    targets.ShowSettingWnd(0);
  } else if (Is(command, L"setting")) {
    targets.ShowSettingWnd(1);
  } else if (Is(command, L"infolist")) {
    targets.ShowHallMsgWnd();
  } else if (Is(command, L"about")) {
    targets.ShowAboutWnd();
  } else if (Is(command, L"kfcenter") || Is(command, L"barkf")) {
    OpenTicketUrl(kHallLinkService);
  } else if (Is(command, L"payweb")) {
    Fire("GSEVT_TZURL_PAY");
  } else if (Is(command, L"exitHall")) {
    Fire("GSEVT_EXITHALL");
  } else if (Is(command, L"gamerefresh")) {
    Fire("GSEVT_TZURL_REFRESH");
  } else if (Is(command, L"hallshowstate")) {
    // The order is part of the command's contract: hallstate 1 is the first entry and 5 the last.
    // A new state goes at the end, and the upper bound below must grow with it.
    static const char* const kStates[] = {"GSEVT_MAXHALLWINDOW", "GSEVT_MINIHALLWINDOW",
                                          "GSEVT_RESTOREHALLWINDOW", "GSEVT_HIDEHALLWINDOW",
                                          "GSEVT_SHOWHALLWINDOW"};
    const int state = IntParam(params, L"hallstate");
    if (state >= 1 && state <= 5) Fire(kStates[state - 1]);
  } else if (Is(command, L"fullScreen")) {
    // The parameter tells whether the window is in full screen now.
    const int isFull = IntParam(params, L"isfull");
    // An absent or non-numeric isfull reads as 0 and so takes this branch; values other than 0 and
    // 1 do nothing.
    if (isFull == 0) {
      Fire("GSEVT_ENTERFULLSCREEN");
    } else if (isFull == 1) {
      Fire("GSEVT_EXITFULLSCREEN");
    }
  } else if (Is(command, L"rightSideGameTool")) {
    Fire("GSEVT_RIGHTBAR_HOTKEY");
  } else if (Is(command, L"hallCloseOnePage")) {
    targets.CloseCurrentMainTab();
  } else if (Is(command, L"clearcache")) {
    targets.ShowClearCacheWnd();
  } else if (Is(command, L"moregame")) {
    FireSelSubTab(L"qb", paramText, true);
  } else if (Is(command, L"secondtab")) {
    FireSelSubTab(sub, paramText, true);
  } else if (Is(command, L"opentab")) {
    // Here the parameter text is the address itself, not a list of names and values, so the parsed
    // map is not used and an address with its own "=" and "&" arrives whole.
    if (!paramText.empty()) FireOpenUrl(sub, paramText);
  } else if (Is(command, L"opentabwithurl")) {
    // Base64 text is plain ASCII, so the ANSI conversion loses nothing; the decoded bytes are then
    // read as UTF-8. A missing taburl decodes from an empty string, and an empty address fires no
    // event.
    const std::string encoded = KVBASE::w2a(Param(params, L"taburl"), KVBASE::kCodePageAnsi);
    const std::wstring url =
        KVBASE::a2w(KVBASE::Base64Decode(encoded), KVBASE::kCodePageUtf8);
    if (!url.empty()) FireOpenUrl(sub, url);
  } else if (Is(command, L"home")) {
    // The home tab is selected before the script event goes out. "home-foo" does both, with "foo"
    // as the function; plain "home" only selects.
    FireSelSubTab(L"default", std::wstring(), false);
    if (!sub.empty()) {
      Bundle data;
      data.putStringW(XML_JSFUN, sub);
      Fire("GSEVT_HOME_EXECJS", data);
    }
  } else if (Is(command, L"openwebwnd")) {
    OpenWebWnd(params);
  } else if (Is(command, L"service")) {
    Bundle data;
    data.putStringW(XML_SERVICE, sub);
    data.putStringW(XML_URL, paramText);
    Fire("GSEVT_OPENSERVICEPAGE", data);
  }
}

// Handles a link in three steps: cut out the body, collect its keys and source, then fire one
// event per key. A link without a usable body ends early, still with true, so the result does not
// tell whether something opened.
bool OpenTicketUrl(const std::wstring& link) {
  if (!UrlHelper::IsTzGameUrlTicket(link)) {
    UrlHelper::OpenUrlByBrowser(link, false);
    return true;
  }
  std::wstring body;
  if (link.compare(0, wcslen(kLobbyJoinPrefix), kLobbyJoinPrefix) == 0) {
    body = link.substr(wcslen(kLobbyJoinHead));
  } else {
    const size_t open = link.find(L'[');
    // The last "]" is taken, so a "]" inside the body does not cut it short.
    const size_t close = link.rfind(L']');
    if (open == std::wstring::npos || close == std::wstring::npos || close < open) {
      DMLOG(2, L"[ticket] a lobby link without its bracketed body does nothing");
      return true;
    }
    body = link.substr(open + 1, close - open - 1);
  }
  if (body.empty()) return true;

  std::vector<std::wstring> keys;
  std::wstring source;
  size_t start = 0;
  // Keys are gathered first because "from=" may stand behind them and applies to all of them; of
  // several "from=" the last one counts. Unknown tokens are skipped. The last token sets start
  // past the end, which stops the loop.
  while (start <= body.size()) {
    size_t amp = body.find(L'&', start);
    if (amp == std::wstring::npos) amp = body.size();
    const std::wstring token = body.substr(start, amp - start);
    if (token.compare(0, 4, L"key=") == 0) {
      keys.push_back(token.substr(4));
    } else if (token.compare(0, 13, L"lobby_gameab=") == 0) {
      keys.push_back(token.substr(13));
    } else if (token.compare(0, 5, L"from=") == 0) {
      source = token.substr(5);
    }
    start = amp + 1;
  }

  std::wstring ref, refDesc;
  // The default has to be in place before the parse, which receives ref as an output.
  if (source.empty()) ref = L"from_ticket";
  StartParams::ParseFromPair(source, ref, refDesc);

  // Events go out in the order of the link, and a key named twice is opened and reported twice.
  for (const std::wstring& key : keys) {
    Bundle data;
    data.putStringW(XML_GAMEID, key);
    data.putStringW(XML_REF, ref);
    data.putStringW(XML_REFDESC, refDesc);
    Fire("GSEVT_WEB_OPEN_GAME", data);
    ReportTicket(key, ref);
  }
  return true;
}
