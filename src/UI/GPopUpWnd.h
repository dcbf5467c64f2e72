#pragma once
#include <windows.h>
#include <oaidl.h>

#include <string>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvExport.h"
#include "KvWebEvent.h"

namespace DM {
class DUIIE;
}
class KvIERealWnd;

// The web pop-up (layout "popupwnd"): a framed window with a title, an
// optional icon, optional minimise, maximise/restore, refresh and close
// buttons, and one web page in its placeholder "ie". Only the pop-up hub
// (GPopMgr) makes and owns these; it knows each by the key given to the
// first Create and re-uses the window for every later request with that
// key, so Create also re-shows, re-places and reloads an open window.
//
// Closing (close button, WM_CLOSE, which the system close command sends, the page's
// window.external.closeWnd in any letter case) blanks the page and hides
// the window; it is destroyed only by the hub. A hidden window keeps its
// page hidden until a newly loaded document completes while the window is
// shown, so an old page never flashes before the new one.
//
// Style bits of Create: 1 maximise and restore buttons swap with the
// window's state, 4 "close_btn", 16 "min_btn", 32 "max_btn", 64
// "refresh_btn", 128 an own task-bar button (only when the window is made),
// 256 the page's scroll bars off.
//
// Placement (refPos): the window is width + 36 by height + 68 and its
// corner is x - 18, y - 18 from the reference; 0-3 place it against the
// parent's top-left, bottom-left, top-right and bottom-right corners, 4
// centres it on the parent; 5-9 do the same against the work area. Without
// a parent (or with the desktop window) the parent is the work area. A
// refPos outside 0-9 puts the corner at the screen origin.
//
// UI thread only.
class KV_EXPORT GPopUpWnd : public DM::DMHWnd, public KvWebEvent {
 public:
  static constexpr DISPID kCloseWndId = 1553;
  static constexpr int kFrameWidth = 36;
  static constexpr int kFrameHeight = 68;
  static constexpr int kFrameOffset = 18;

  // What the last Create was asked for (the hub's callers and tests read
  // it back; the address may carry one-time codes and is never logged).
  struct Request {
    std::wstring title;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::wstring skin;
    std::wstring url;
    HWND parent = nullptr;
    int style = 0;
    int refPos = 0;
  };

  GPopUpWnd();
  ~GPopUpWnd() override;
  GPopUpWnd(const GPopUpWnd&) = delete;
  GPopUpWnd& operator=(const GPopUpWnd&) = delete;

  // Makes the window when it is not open, then places, fills and shows it
  // and opens url. True only when this call made the window; false when it
  // re-used an open one or could not make it.
  bool Create(const std::wstring& key, const std::wstring& title, int x, int y, int width,
              int height, const std::wstring& skinName, const std::wstring& url, HWND parent,
              int style, int refPos);

  // The window's top-left corner for a request (see the class comment);
  // parent and work are screen rectangles.
  static POINT ComputeOrigin(int refPos, const RECT& parent, const RECT& work, int x, int y,
                             int width, int height);

  const std::wstring& GetKey() const { return m_strKey; }
  const std::wstring& GetUrl() const { return m_strUrl; }
  const Request& GetRequest() const { return m_request; }
  // The page control; null before WM_INITDIALOG or without "ie".
  DM::DUIIE* GetPage() const;
  KvIERealWnd* GetPagePlaceholder() const { return m_pIE; }

  // Blanks the page and hides the window (the close button, WM_CLOSE and
  // the page's "closeWnd").
  void CloseToHidden();

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;

  HRESULT DocumentComplete(DM::DUIWND hWnd, IDispatch* pDisp, LPCWSTR pszUrl) override;
  HRESULT GetIDsOfNames(DM::DUIWND hWnd, REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                        DISPID* rgDispId) override;
  HRESULT Invoke(DM::DUIWND hWnd, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                 DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                 UINT* puArgErr) override;

  BEGIN_MSG_MAP_EX(GPopUpWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_SIZE(OnSize)
    MSG_WM_SHOWWINDOW(OnShowWindow)
    MSG_WM_CLOSE(OnClose)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  void OnSize(UINT nType, CSize size);
  void OnShowWindow(BOOL bShow, UINT nStatus);
  void OnClose();
  void OnDestroy();

 private:
  void ShowButton(const wchar_t* name, bool show);

  std::wstring m_strKey;
  DM::DUIWindow* m_pMaxBtn = nullptr;
  DM::DUIWindow* m_pRestoreBtn = nullptr;
  KvIERealWnd* m_pIE = nullptr;
  std::wstring m_strUrl;
  bool m_bSwap = false;
  Request m_request;
};
