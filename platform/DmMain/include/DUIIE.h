#pragma once
#include <windows.h>
#include <oaidl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CArray.h"
#include "DUIScrollBase.h"
#include "DmMainDef.h"
#include "IDMWebEvent.h"

namespace DM {

class DMWebLoader;
struct DMWebLoadResult;

// The web control ("ie"). There is no HTML engine behind it: it fetches
// the page of an address (http and https through the base library's
// request service, off the UI thread; local files; "about:blank"), shows
// the page's title and its text, and tells its event sink what a browser
// would: BeforeNavigate2 (which may cancel), DownloadBegin, then on
// success NavigateComplete2, TitleChange, CommandStateChange (back and
// forward), DownloadComplete and DocumentComplete; on a failure (no
// connection, a status of 400 or more, a missing file) a log line,
// NavigateError with the status (or an HRESULT for a transport failure)
// and DownloadComplete, and the control shows that the page is not there.
// Every event arrives on the UI thread after OpenUrl has returned.
//
// Calls from the page into window.external go through the sink exactly as
// a browser makes them: GetIDsOfNames for the name, then Invoke with
// DISPATCH_METHOD | DISPATCH_PROPERTYGET and the arguments in reverse
// order (CallExternal, InvokeExternal). A page can make such calls itself:
// every <script type="text/x-dm-external"> block of a loaded page is read
// after DocumentComplete, one call per statement:
//
//   <script type="text/x-dm-external">
//     window.external.OpenGame("g1", 5, null);
//     loadSuccessNotify();
//   </script>
//
// (arguments: strings in single or double quotes with \" \\ \n escapes,
// integers, true, false, null; anything else is logged and skipped).
//
// Script functions the hall runs on the page (ExecuteScriptFuntion) are
// recorded (the last 50 calls) and answered by the control's script
// handler (none: S_OK and an empty result); they fail with E_FAIL while no
// page is loaded. The history keeps the last 50 addresses.
//
// Addresses: http and https, paths with a drive letter and "file:" URLs of
// such paths (read off the UI thread), "about:blank". UNC and device paths
// and "file:" URLs with a host are refused (NavigateError, a log line): a
// network path is never touched, so no credentials go to its host and none
// of its page calls run.
//
// Layout attributes: "url" (opened once the control is built), "clrbg"
// and the text style for the shown page, "bscrollbar" (default 1).
//
// Thread rules: UI thread only; the fetch runs on the request service's
// threads and comes back through the event bus. The event sink must stay
// alive while it is set (SetEvtHandler(nullptr) before it goes).
class DM_EXPORT DUIIE : public DUIScrollBase {
  DMDECLARE_CLASS_NAME(DUIScrollBase, L"ie", DMREG_Window)
 public:
  DUIIE();
  ~DUIIE() override;

  DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) override;
  DMCode OnFinished(DMXmlNode& XmlNode) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  bool DV_IsFocusable() override;
  UINT DV_OnGetDlgCode() override;
  DMCode DV_UpdateChildLayout() override;

  DMCode SetEvtHandler(IDMWebEvent* pEventHandler);
  IDMWebEvent* GetEvtHandler() const { return m_pEvtHandler; }

  // Opens an address. iFlags is handed to BeforeNavigate2; a target frame
  // is not used (there are no frames); pszHeaders: extra request header
  // lines ("Name: value\r\n..."); pszPostData / iPostDataLen: a POST body.
  // S_OK when the load started (or the sink cancelled it), E_INVALIDARG
  // for an empty address, E_FAIL when nothing can be fetched.
  HRESULT OpenUrl(LPCWSTR pszURL, int iFlags = 0, LPCWSTR pszTargetFrameName = nullptr,
                  LPCWSTR pszHeaders = nullptr, LPCSTR pszPostData = nullptr, int iPostDataLen = 0);
  // Loads the current address again (level as IWebBrowser2::Refresh2:
  // 0 normal, 1 if expired, 3 completely; every level fetches anew).
  HRESULT Refresh();
  HRESULT Refresh2(int nLevel);
  HRESULT Stop();
  HRESULT GoBack();
  HRESULT GoForward();
  bool CanGoBack() const { return m_nHistoryPos > 0; }
  bool CanGoForward() const { return m_nHistoryPos + 1 < static_cast<int>(m_History.size()); }

  // Runs a script function of the page (recorded, answered by the script
  // handler). The answer is copied into strRet (nRetLen characters with the
  // terminator) when strRet is given and nRetLen > 0.
  HRESULT ExecuteScriptFuntion(LPCWSTR strFun, const CArray<LPCWSTR>& vecParams,
                               LPWSTR strRet = nullptr, int nRetLen = 0);
  // Runs a piece of script text on the page. It is recorded and answered
  // like a script function whose name is the whole text and that has no
  // arguments: E_INVALIDARG for an empty text, E_FAIL while no page is
  // loaded, else the script handler's HRESULT (S_OK without a handler).
  HRESULT ExecuteScript(LPCWSTR strScript);

  // Gives the page the keyboard focus.
  HRESULT SetWebFocus();
  // Scroll bars of the page on or off.
  HRESULT SetScrollBarShow(bool bShow);

  // The address of the page shown (the last one that loaded or failed).
  std::wstring GetUrl() const { return m_strUrl; }
  std::wstring GetTitle() const { return m_strTitle; }
  // The page's text as shown (no tags).
  std::wstring GetPageText() const { return m_strText; }
  bool IsLoading() const { return m_bLoading; }
  bool HasDocument() const { return m_bHasDocument; }
  // The status of the last load (HTTP status, 200 for files, 0 without a
  // reply).
  int GetLastStatus() const { return m_nLastStatus; }
  // The window that shows the page (the host window: the control has no
  // window of its own).
  HWND GetWebHwnd() { return GetContainerHWnd(); }

  // ---- the page's side ----------------------------------------------------------
  // Calls window.external.name(args...) as a page's script does; the
  // result as text (VT_BSTR as it is, numbers and booleans as text).
  HRESULT CallExternal(LPCWSTR lpszName, const std::vector<std::wstring>& args,
                       std::wstring* pResult = nullptr);
  // The same with arguments of any type (page order, copied) and the flags
  // of the call (DISPATCH_PROPERTYGET alone reads a property).
  HRESULT InvokeExternal(LPCWSTR lpszName, WORD wFlags, const std::vector<VARIANT>& args,
                         VARIANT* pResult);

  // ---- script functions --------------------------------------------------------
  struct ScriptCall {
    std::wstring strFunction;
    std::vector<std::wstring> vecArgs;
    std::wstring strUrl;  // the page it ran on
  };
  // Answers a script call: return the HRESULT and write the result.
  using ScriptHandler =
      std::function<HRESULT(const std::wstring& strFunction,
                            const std::vector<std::wstring>& vecArgs, std::wstring& strResult)>;
  void SetScriptHandler(ScriptHandler handler) { m_ScriptHandler = std::move(handler); }
  const std::vector<ScriptCall>& GetScriptCalls() const { return m_ScriptCalls; }
  void ClearScriptCalls() { m_ScriptCalls.clear(); }

  // The time-out of later http loads, in ms (tests of refused and slow
  // pages).
  void SetLoadTimeoutForTesting(int ms);

 protected:
  void OnLoaded(const DMWebLoadResult& result);
  HRESULT Navigate(const std::wstring& url, const std::wstring& headers, const std::string& post,
                   int flags, bool pushHistory);
  void RunPageExternalCalls(const std::wstring& html);
  void UpdateContentRange();
  void DM_OnPaint(IDMCanvas* pCanvas);
  void FireCommandStates();

  IDMWebEvent* m_pEvtHandler;
  std::unique_ptr<DMWebLoader> m_pLoader;
  std::wstring m_strUrl;
  std::wstring m_strPendingUrl;
  std::wstring m_strPendingHeaders;
  std::string m_strPendingPost;
  bool m_bPendingPush;
  std::wstring m_strTitle;
  std::wstring m_strText;
  std::wstring m_strStartUrl;  // "url" of the layout
  bool m_bLoading;
  bool m_bHasDocument;
  bool m_bFailed;
  int m_nLastStatus;
  bool m_bScrollBar;
  std::vector<std::wstring> m_History;
  int m_nHistoryPos;
  int m_nContentHeight;
  ScriptHandler m_ScriptHandler;
  std::vector<ScriptCall> m_ScriptCalls;
};

}  // namespace DM
