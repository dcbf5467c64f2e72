#pragma once
// The vocabulary the page host shares with the hall: event names and payload
// keys. The hall keeps its own copy of these texts; both sides must agree on
// them letter for letter.
#include <wchar.h>

#include "pugixml.hpp"

namespace pagehost {

// The hall's XML layer finds attributes without regard to letter case, and
// the hall writes the page node both ways ("tags" from the sub-tab list,
// "TAGS" from its own keys), so the page host reads them the same way: the
// first attribute whose name matches, or an empty attribute.
inline pugi::xml_attribute NodeAttr(const pugi::xml_node& node, const wchar_t* name) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (_wcsicmp(a.name(), name) == 0) return a;
  }
  return pugi::xml_attribute();
}

// Events the hall sends to the page host.
constexpr char kEvtRunParams[] = "GSEVT_CONTAIN_RUNPARAMS";
constexpr char kEvtOnShow[] = "GSEVT_CONTAIN_ONSHOW";
constexpr char kEvtSetWndRect[] = "GSEVT_CONTAIN_SETWNDRECT";
constexpr char kEvtExit[] = "GSEVT_CONTAIN_EXIT";
constexpr char kEvtRefresh[] = "GSEVT_CONTAIN_REFRESH";
constexpr char kEvtForward[] = "GSEVT_CONTAIN_FORWARD";
constexpr char kEvtBackward[] = "GSEVT_CONTAIN_BACKWARD";
constexpr char kEvtFocus[] = "GSEVT_CONTAIN_FOCUS";
constexpr char kEvtOnMute[] = "GSEVT_CONTAIN_ONMUTE";
constexpr char kEvtSpeedTool[] = "GSEVT_CONTAIN_SPEEDTOOL";
constexpr char kEvtUpdateAccount[] = "GSEVT_CONTAIN_UPDATEACCOUNT";
constexpr char kEvtUpdateParams[] = "GSEVT_CONTAIN_UPDATEPARAMS";
constexpr char kEvtExecScriptFun[] = "GSEVT_CONTAIN_EXECSCRIPTFUN";
constexpr char kEvtSetUrl[] = "GSEVT_CONTAIN_SETURL";
constexpr char kEvtUpdateTags[] = "GSEVT_CONTAIN_UPDATETAGS";
constexpr char kEvtChangeHotKey[] = "GSEVT_IPC_CHANGEHOTKEY";

// Events the page host sends to the hall.
constexpr char kEvtException[] = "GSEVT_CONTAIN_EXCEPTION";
constexpr char kEvtExceptionRestore[] = "GSEVT_CONTAIN_EXCEPTION_RESTORE";
constexpr char kEvtRenderCrash[] = "GSEVT_RECV_RENDER_CRASH";
constexpr char kEvtOnMonitor[] = "KVEVT_CONTAIN_ONMONITOR";
constexpr char kEvtDocComplete[] = "GSEVT_CONTAIN_DOCCOMPLETE";
constexpr char kEvtLoadSuccess[] = "GSEVT_PAGE_LOADSUCCESS";
constexpr char kEvtNewWindow3[] = "GSEVT_WEB_NEWWINDOW3";
constexpr char kEvtTriggerHotKey[] = "GSEVT_IPC_TRIGGERHOTKEY";
constexpr char kEvtTabCommandState[] = "GSEVT_TAB_COMMANDSTATECHANGE";
constexpr char kEvtTabUpdateTitle[] = "GSEVT_TAB_UPDATA_TITLE";
constexpr char kEvtTabOpenGameFail[] = "GSEVT_TAB_OPENGAMEFAIL";
constexpr char kEvtTabBindAccountOnClose[] = "GSEVT_TAB_BINDACCOUNTWNDONCLOSE";

// Payload keys (Bundle keys and page-node attributes).
constexpr wchar_t kKeyXml[] = L"XML";
constexpr wchar_t kKeyDmCode[] = L"DMCODE";
constexpr wchar_t kKeyCreateNew[] = L"BCREATENEW";
constexpr wchar_t kKeyShow[] = L"BSHOW";
constexpr wchar_t kKeyRect[] = L"RECT";
constexpr wchar_t kKeyMute[] = L"BMUTE";
constexpr wchar_t kKeySpeed[] = L"SPEED";
constexpr wchar_t kKeyNum[] = L"NUM";
constexpr wchar_t kKeyParamType[] = L"PARAMTYPE";
constexpr wchar_t kKeyFunName[] = L"FUNNAME";
constexpr wchar_t kKeyTags[] = L"TAGS";
constexpr wchar_t kKeyUrl[] = L"URL";
constexpr wchar_t kKeyTitle[] = L"TITLE";
constexpr wchar_t kKeyServerId[] = L"SERVERID";
constexpr wchar_t kKeyGameId[] = L"GAMEID";
constexpr wchar_t kKeyIsGame[] = L"ISGAME";
constexpr wchar_t kKeyRestore[] = L"BRESTORE";
constexpr wchar_t kKeyHwnd[] = L"HWND";
constexpr wchar_t kKeyCookie[] = L"COOKIE";
constexpr wchar_t kKeySessionId[] = L"SESSIONID";
constexpr wchar_t kKeyIsUseCookie[] = L"ISUSECOOKIE";
constexpr wchar_t kKeyPassport[] = L"PASSPORT";
constexpr wchar_t kKeyTzUid[] = L"TZUID";
constexpr wchar_t kKeyNickName[] = L"NICKNAME";
constexpr wchar_t kKeyTzImId[] = L"TZIMID";
constexpr wchar_t kKeyHotKeyNode[] = L"HotKey";
constexpr wchar_t kKeyHotKey[] = L"HOTKEY";
constexpr wchar_t kKeyModifier[] = L"MODIFIER";
constexpr wchar_t kKeyVirtualKey[] = L"VIRTUALKEY";
constexpr wchar_t kKeySubTag[] = L"SUBTAG";
constexpr wchar_t kKeyTick[] = L"TICK";
constexpr wchar_t kKeyTime[] = L"TIME";
constexpr wchar_t kKeyCommand[] = L"COMMAND";
constexpr wchar_t kKeyEnable[] = L"ENABLE";

// History commands of GSEVT_TAB_COMMANDSTATECHANGE.
constexpr int kCommandForward = 1;
constexpr int kCommandBack = 2;

// Hot-key modifier bits of GSEVT_IPC_CHANGEHOTKEY.
constexpr int kModAlt = 1;
constexpr int kModCtrl = 2;
constexpr int kModShift = 4;
constexpr int kHotKeyCount = 7;

}  // namespace pagehost
