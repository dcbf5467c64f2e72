#pragma once
#include <windows.h>
#include <oaidl.h>

#include <string>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvExport.h"
#include "KvWebEvent.h"

class KvIERealWnd;

// The select-server web dialog (layout "selectserverwnd"), modal over the
// window its caller gives (the login mask over the main window), at the
// size the game's page asked for. Its placeholder "ieobj" shows the page,
// which reaches the hall's whole page-function table through the
// KvWebEvent side, as the hall's other web windows do, and closes the
// dialog with window.external.closeWnd(): the call returns first and the
// dialog ends with 1 some 150 ms later. The frame's "closebutton" (and
// Escape) end it with 0.
//
// Page calls that come before the web control was handed to KvWebEvent
// are answered with an error.
//
// UI thread only.
class KV_EXPORT KvSelectServerDlg : public DM::DMHDialog, public KvWebEvent {
 public:
  static constexpr DISPID kCloseWndId = 1543;
  static constexpr UINT_PTR kCloseTimer = 8192;

  KvSelectServerDlg();
  ~KvSelectServerDlg() override;
  KvSelectServerDlg(const KvSelectServerDlg&) = delete;
  KvSelectServerDlg& operator=(const KvSelectServerDlg&) = delete;

  // Keeps the address and runs "selectserverwnd" over parent with the
  // rectangle 0, 0, width, height.
  using DM::DMHDialog::DoModal;
  INT_PTR DoModal(HWND parent, const std::wstring& url, int width, int height);
  const std::wstring& GetUrl() const { return m_strUrl; }
  // The page placeholder; null before WM_INITDIALOG.
  KvIERealWnd* GetPagePlaceholder() const { return m_pIE; }

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  void OnCancel() override;

  HRESULT GetIDsOfNames(DM::DUIWND hWnd, REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                        DISPID* rgDispId) override;
  HRESULT Invoke(DM::DUIWND hWnd, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                 DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                 UINT* puArgErr) override;

  BEGIN_MSG_MAP_EX(KvSelectServerDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_TIMER(OnTimer)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(DM::DMHDialog)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  void OnTimer(UINT_PTR nIDEvent);
  void OnDestroy();

 private:
  DM::DUIIE* PageCtrl() const;

  std::wstring m_strUrl;
  KvIERealWnd* m_pIE = nullptr;
};
