#pragma once
#include <windows.h>
#include <oaidl.h>

#include "DUIWindow.h"

namespace DM {

// The event sink of a web control (DUIIE::SetEvtHandler): the browser
// events of its page and the page's calls into window.external. Every
// operation gets the web control's handle (DUIWindow::FromDUIWnd finds
// it) in front of its own arguments, and is called on the UI thread.
//
// The defaults do nothing and answer S_OK, except GetIDsOfNames and Invoke,
// which answer E_NOTIMPL: a sink that does not replace them offers the page
// no functions. Texts may be null where a browser gives no text.
class IDMWebEvent {
 public:
  virtual ~IDMWebEvent() {}

  // ---- browser events, in this order ----------------------------------------
  // Before a page is fetched; *pbCancel = VARIANT_TRUE stops it.
  virtual HRESULT BeforeNavigate2(DUIWND hWnd, IDispatch* pDisp, LPCWSTR pszUrl, DWORD dwFlags,
                                  LPCWSTR pszTargetFrameName, LPCSTR pszPostData,
                                  LPCWSTR pszHeaders, VARIANT_BOOL* pbCancel) {
    (void)hWnd, (void)pDisp, (void)pszUrl, (void)dwFlags, (void)pszTargetFrameName,
        (void)pszPostData, (void)pszHeaders, (void)pbCancel;
    return S_OK;
  }
  virtual HRESULT ClientToHostWindow(DUIWND hWnd, long* pCx, long* pCy) {
    (void)hWnd, (void)pCx, (void)pCy;
    return S_OK;
  }
  // Command 1 (CSC_NAVIGATEFORWARD) or 2 (CSC_NAVIGATEBACK) became
  // possible (VARIANT_TRUE) or not.
  virtual HRESULT CommandStateChange(DUIWND hWnd, long lCommand, VARIANT_BOOL bEnable) {
    (void)hWnd, (void)lCommand, (void)bEnable;
    return S_OK;
  }
  // The page has loaded (pDisp is null: there is no document object).
  virtual HRESULT DocumentComplete(DUIWND hWnd, IDispatch* pDisp, LPCWSTR pszUrl) {
    (void)hWnd, (void)pDisp, (void)pszUrl;
    return S_OK;
  }
  virtual HRESULT DownloadBegin(DUIWND hWnd) {
    (void)hWnd;
    return S_OK;
  }
  virtual HRESULT DownloadComplete(DUIWND hWnd) {
    (void)hWnd;
    return S_OK;
  }
  virtual HRESULT FileDownload(DUIWND hWnd, VARIANT_BOOL bActiveDocument, VARIANT_BOOL* pbCancel) {
    (void)hWnd, (void)bActiveDocument, (void)pbCancel;
    return S_OK;
  }
  virtual HRESULT NavigateComplete2(DUIWND hWnd, IDispatch* pDisp, LPCWSTR pszUrl) {
    (void)hWnd, (void)pDisp, (void)pszUrl;
    return S_OK;
  }
  // The page could not be fetched: lStatusCode is the HTTP status (404,
  // ...) or an HRESULT for a transport failure (INET_E_* style values).
  virtual HRESULT NavigateError(DUIWND hWnd, IDispatch* pDisp, LPCWSTR pszUrl,
                                LPCWSTR pszTargetFrameName, long lStatusCode,
                                VARIANT_BOOL* pbCancel) {
    (void)hWnd, (void)pDisp, (void)pszUrl, (void)pszTargetFrameName, (void)lStatusCode,
        (void)pbCancel;
    return S_OK;
  }
  virtual HRESULT NewProcess(DUIWND hWnd, long lCauseFlag, IDispatch* pWB2,
                             VARIANT_BOOL* pbCancel) {
    (void)hWnd, (void)lCauseFlag, (void)pWB2, (void)pbCancel;
    return S_OK;
  }
  virtual HRESULT NewWindow2(DUIWND hWnd, IDispatch** ppDisp, VARIANT_BOOL* pbCancel) {
    (void)hWnd, (void)ppDisp, (void)pbCancel;
    return S_OK;
  }
  // The page asks for a new window (a target="_blank" link, window.open).
  virtual HRESULT NewWindow3(DUIWND hWnd, IDispatch** ppDisp, VARIANT_BOOL* pbCancel, DWORD dwFlags,
                             LPCWSTR pszUrlContext, LPCWSTR pszUrl) {
    (void)hWnd, (void)ppDisp, (void)pbCancel, (void)dwFlags, (void)pszUrlContext, (void)pszUrl;
    return S_OK;
  }
  virtual HRESULT OnFullScreen(DUIWND hWnd, VARIANT_BOOL bFullScreen) {
    (void)hWnd, (void)bFullScreen;
    return S_OK;
  }
  virtual HRESULT OnMenuBar(DUIWND hWnd, VARIANT_BOOL bMenuBar) {
    (void)hWnd, (void)bMenuBar;
    return S_OK;
  }
  virtual HRESULT OnQuit(DUIWND hWnd) {
    (void)hWnd;
    return S_OK;
  }
  virtual HRESULT OnStatusBar(DUIWND hWnd, VARIANT_BOOL bStatusBar) {
    (void)hWnd, (void)bStatusBar;
    return S_OK;
  }
  virtual HRESULT OnTheaterMode(DUIWND hWnd, VARIANT_BOOL bTheaterMode) {
    (void)hWnd, (void)bTheaterMode;
    return S_OK;
  }
  virtual HRESULT OnToolBar(DUIWND hWnd, VARIANT_BOOL bToolBar) {
    (void)hWnd, (void)bToolBar;
    return S_OK;
  }
  virtual HRESULT OnVisible(DUIWND hWnd, VARIANT_BOOL bVisible) {
    (void)hWnd, (void)bVisible;
    return S_OK;
  }
  virtual HRESULT PrintTemplateInstantiation(DUIWND hWnd, IDispatch* pDisp) {
    (void)hWnd, (void)pDisp;
    return S_OK;
  }
  virtual HRESULT PrintTemplateTeardown(DUIWND hWnd, IDispatch* pDisp) {
    (void)hWnd, (void)pDisp;
    return S_OK;
  }
  virtual HRESULT PrivacyImpactedStateChange(DUIWND hWnd, VARIANT_BOOL bImpacted) {
    (void)hWnd, (void)bImpacted;
    return S_OK;
  }
  // Loading progress: lProgress of lProgressMax, -1 when done.
  virtual HRESULT ProgressChange(DUIWND hWnd, long lProgress, long lProgressMax) {
    (void)hWnd, (void)lProgress, (void)lProgressMax;
    return S_OK;
  }
  virtual HRESULT PropertyChange(DUIWND hWnd, LPCWSTR pszProperty) {
    (void)hWnd, (void)pszProperty;
    return S_OK;
  }
  virtual HRESULT SetPhishingFilterStatus(DUIWND hWnd, long lStatus) {
    (void)hWnd, (void)lStatus;
    return S_OK;
  }
  virtual HRESULT SetSecureLockIcon(DUIWND hWnd, long lSecureLockIcon) {
    (void)hWnd, (void)lSecureLockIcon;
    return S_OK;
  }
  virtual HRESULT StatusTextChange(DUIWND hWnd, LPCWSTR pszText) {
    (void)hWnd, (void)pszText;
    return S_OK;
  }
  // The page's title (its <title>, or its address when it has none).
  virtual HRESULT TitleChange(DUIWND hWnd, LPCWSTR pszTitle) {
    (void)hWnd, (void)pszTitle;
    return S_OK;
  }
  virtual HRESULT UpdatePageStatus(DUIWND hWnd, IDispatch* pDisp, VARIANT* pnPage,
                                   VARIANT* pfDone) {
    (void)hWnd, (void)pDisp, (void)pnPage, (void)pfDone;
    return S_OK;
  }
  virtual HRESULT WindowClosing(DUIWND hWnd, VARIANT_BOOL bIsChildWindow, VARIANT_BOOL* pbCancel) {
    (void)hWnd, (void)bIsChildWindow, (void)pbCancel;
    return S_OK;
  }
  virtual HRESULT WindowSetResizable(DUIWND hWnd, VARIANT_BOOL bResizable) {
    (void)hWnd, (void)bResizable;
    return S_OK;
  }

  // ---- host services ------------------------------------------------------------
  // A right click on the page (S_OK: the sink showed its own menu or none).
  virtual HRESULT ShowContextMenu(DUIWND hWnd, DWORD dwID, POINT* ppt) {
    (void)hWnd, (void)dwID, (void)ppt;
    return S_OK;
  }
  // A key the page got while it has the focus (S_OK: the sink took it).
  virtual HRESULT TranslateAccelerator(DUIWND hWnd, LPMSG lpMsg) {
    (void)hWnd, (void)lpMsg;
    return S_FALSE;
  }
  // The page's alert() / confirm() text.
  virtual HRESULT ShowMessage(DUIWND hWnd, LPCWSTR pszText, LPCWSTR pszCaption, DWORD dwType) {
    (void)hWnd, (void)pszText, (void)pszCaption, (void)dwType;
    return S_OK;
  }

  // ---- window.external --------------------------------------------------------
  // The page looks names up (IDispatch::GetIDsOfNames).
  virtual HRESULT GetIDsOfNames(DUIWND hWnd, REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                LCID lcid, DISPID* rgDispId) {
    (void)hWnd, (void)riid, (void)rgszNames, (void)cNames, (void)lcid, (void)rgDispId;
    return E_NOTIMPL;
  }
  // The page calls or reads a name (IDispatch::Invoke): wFlags holds
  // DISPATCH_METHOD for a call (a page's call sets DISPATCH_PROPERTYGET
  // too) or DISPATCH_PROPERTYGET alone for a read; the arguments are in
  // reverse order, last first.
  virtual HRESULT Invoke(DUIWND hWnd, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                         DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                         UINT* puArgErr) {
    (void)hWnd, (void)dispIdMember, (void)riid, (void)lcid, (void)wFlags, (void)pDispParams,
        (void)pVarResult, (void)pExcepInfo, (void)puArgErr;
    return E_NOTIMPL;
  }
};

}  // namespace DM
