#pragma once
#include <windows.h>
#include <oaidl.h>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvExport.h"
#include "KvWebEvent.h"

namespace DM {
class DUIIE;
}

// The web reminder shown when the hall exits (layout "closeremind"): a
// tool window without owner whose web control "ie" shows the page under
// "urlHallRemind". Create loads the page while the window stays hidden, so
// that it is ready when the exit comes; ExitPopWndMgr centres and shows
// it. The page's own function "CloseExitRemind" (DISPID 1542, any letter
// case) ends the hall through ExitPopWndMgr::ExitHall; every other name
// goes to the hall's shared page functions (KvWebEvent).
//
// A layout without "ie" leaves the window without a page (a log line); the
// exit timer still ends the hall.
//
// UI thread only.
class KV_EXPORT AdWnd : public DM::DMHWnd, public KvWebEvent {
 public:
  static constexpr DISPID kCloseExitRemindId = 1542;

  AdWnd();
  ~AdWnd() override;
  AdWnd(const AdWnd&) = delete;
  AdWnd& operator=(const AdWnd&) = delete;

  // Makes the window and opens the page, once; false when the window could
  // not be made.
  bool Create();
  DM::DUIIE* GetPage() const { return m_pIE; }

  HRESULT GetIDsOfNames(DM::DUIWND hWnd, REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                        DISPID* rgDispId) override;
  HRESULT Invoke(DM::DUIWND hWnd, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                 DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                 UINT* puArgErr) override;

  BEGIN_MSG_MAP_EX(AdWnd)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 protected:
  void OnDestroy();

 private:
  void ReleasePage();

  DM::DUIIE* m_pIE = nullptr;
};
