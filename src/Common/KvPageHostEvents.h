#pragma once
// The events that the hall and the page host exchange on the event bus
// (EventGlobal). Neither side calls the other: everything between them is
// one of these names with a Bundle payload whose keys are the XML_ constants
// of KvXmlKeys.h. Every event to the page host carries the tab's page node
// under XML_XML; the page host names a page in its own events by the node's
// "TAGS".
//
// The page host is a separate module that does not include hall headers, so
// these texts are the contract: change one and both sides must change.

namespace KvPageHost {

// ---- to the page host (fired by the page proxy, KvContain) ---------------

// Start or restart a page. Must be taken synchronously: the page host sets
// XML_DMCODE to 0 in the same payload when it took the page, and the proxy
// reads it back as soon as fireEvent returns. XML_BCREATENEW is 0 only for
// a monitor restart; the node carries the start attributes.
inline constexpr const char* GSEVT_CONTAIN_RUNPARAMS = "GSEVT_CONTAIN_RUNPARAMS";
// XML_BSHOW 1 / 0: the page became visible / hidden.
inline constexpr const char* GSEVT_CONTAIN_ONSHOW = "GSEVT_CONTAIN_ONSHOW";
// XML_RECT: place the page over this rectangle (main window client
// coordinates, or the screen's work area in full screen).
inline constexpr const char* GSEVT_CONTAIN_SETWNDRECT = "GSEVT_CONTAIN_SETWNDRECT";
inline constexpr const char* GSEVT_CONTAIN_EXIT = "GSEVT_CONTAIN_EXIT";
inline constexpr const char* GSEVT_CONTAIN_REFRESH = "GSEVT_CONTAIN_REFRESH";
inline constexpr const char* GSEVT_CONTAIN_FORWARD = "GSEVT_CONTAIN_FORWARD";
inline constexpr const char* GSEVT_CONTAIN_BACKWARD = "GSEVT_CONTAIN_BACKWARD";
inline constexpr const char* GSEVT_CONTAIN_FOCUS = "GSEVT_CONTAIN_FOCUS";
// XML_BMUTE 1 / 0: sound off / on.
inline constexpr const char* GSEVT_CONTAIN_ONMUTE = "GSEVT_CONTAIN_ONMUTE";
// XML_SPEED: the game speed factor.
inline constexpr const char* GSEVT_CONTAIN_SPEEDTOOL = "GSEVT_CONTAIN_SPEEDTOOL";
// The node carries "PASSPORT", "TZUID", "NICKNAME", "TZIMID".
inline constexpr const char* GSEVT_CONTAIN_UPDATEACCOUNT = "GSEVT_CONTAIN_UPDATEACCOUNT";
// XML_NUM, the texts under "0" .. NUM-1, XML_PARAMTYPE.
inline constexpr const char* GSEVT_CONTAIN_UPDATEPARAMS = "GSEVT_CONTAIN_UPDATEPARAMS";
// XML_NUM, the arguments under "0" .. NUM-1, XML_FUNNAME: a function name,
// never script text.
inline constexpr const char* GSEVT_CONTAIN_EXECSCRIPTFUN = "GSEVT_CONTAIN_EXECSCRIPTFUN";
// The node carries the new "URL".
inline constexpr const char* GSEVT_CONTAIN_SETURL = "GSEVT_CONTAIN_SETURL";
// XML_TAGS: the page's previous tag; the node carries the new one.
inline constexpr const char* GSEVT_CONTAIN_UPDATETAGS = "GSEVT_CONTAIN_UPDATETAGS";
// The node carries one kHotKeyElement child per hot key.
inline constexpr const char* GSEVT_IPC_CHANGEHOTKEY = "GSEVT_IPC_CHANGEHOTKEY";

// ---- from the page host ----------------------------------------------------

// XML_TAGS: the page crashed or lost its link.
inline constexpr const char* GSEVT_CONTAIN_EXCEPTION = "GSEVT_CONTAIN_EXCEPTION";
// XML_TAGS: the page works again.
inline constexpr const char* GSEVT_CONTAIN_EXCEPTION_RESTORE = "GSEVT_CONTAIN_EXCEPTION_RESTORE";
// XML_TAGS: the page's renderer crashed.
inline constexpr const char* GSEVT_RECV_RENDER_CRASH = "GSEVT_RECV_RENDER_CRASH";
// No payload: restart one page that is not running.
inline constexpr const char* KVEVT_CONTAIN_ONMONITOR = "KVEVT_CONTAIN_ONMONITOR";
// XML_TAGS; XML_XML with "SUBTAG" and "TICK" (64-bit).
inline constexpr const char* GSEVT_CONTAIN_DOCCOMPLETE = "GSEVT_CONTAIN_DOCCOMPLETE";
// XML_TAGS; XML_TIME (text).
inline constexpr const char* GSEVT_PAGE_LOADSUCCESS = "GSEVT_PAGE_LOADSUCCESS";
// XML_XML with "URL" and the game attributes.
inline constexpr const char* GSEVT_WEB_NEWWINDOW3 = "GSEVT_WEB_NEWWINDOW3";
// XML_HOTKEY: a hall hot key was pressed inside a page.
inline constexpr const char* GSEVT_IPC_TRIGGERHOTKEY = "GSEVT_IPC_TRIGGERHOTKEY";
// XML_TAGS, XML_COMMAND (1 forward, 2 back), XML_ENABLE.
inline constexpr const char* GSEVT_TAB_COMMANDSTATECHANGE = "GSEVT_TAB_COMMANDSTATECHANGE";
// XML_TAGS, XML_TITLE.
inline constexpr const char* GSEVT_TAB_UPDATA_TITLE = "GSEVT_TAB_UPDATA_TITLE";
// XML_TAGS: the game of that tab failed to open.
inline constexpr const char* GSEVT_TAB_OPENGAMEFAIL = "GSEVT_TAB_OPENGAMEFAIL";
// XML_TAGS: closing that tab should offer to bind the account.
inline constexpr const char* GSEVT_TAB_BINDACCOUNTWNDONCLOSE = "GSEVT_TAB_BINDACCOUNTWNDONCLOSE";

// ---- values ------------------------------------------------------------------

// The element name of each hot key under the node of GSEVT_IPC_CHANGEHOTKEY;
// its integer attributes are XML_HOTKEY (index 0..6), XML_MODIFIER (ALT 1,
// CTRL 2, SHIFT 4) and XML_VIRTUALKEY.
inline constexpr const wchar_t* kHotKeyElement = L"HotKey";
inline constexpr int kHotKeyCount = 7;
// XML_DMCODE as the proxy sends it, and as the page host answers when it
// took the page.
inline constexpr int kDmCodeAsked = 1;
inline constexpr int kDmCodeAccepted = 0;

}  // namespace KvPageHost
