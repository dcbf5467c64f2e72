#pragma once
#include <windows.h>

#include <string>

#include "DMHWnd.h"
#include "KvExport.h"
#include "KvWebEvent.h"

class KvIERealWnd;

// One VIP reminder: a small web window of the layout "vipremind" at the
// bottom right of the primary work area, topmost and without a task-bar
// button, that closes itself after 30 s. The layout's last 16 pixels on the
// right and at the bottom are a margin outside the window's region, so the
// visible part sits flush in the work area's corner. Each reminder is a
// window of its own; several stack at the same place.
//
// Lifetime: made with new, it owns itself: ShowWnd hands its reference to
// the window, which frees the object when it is gone. It ends by its close
// button or its timer (with the type's close report) or by the page's
// "closeWnd" (without).
//
// UI thread only.
class KV_EXPORT VipRemindWnd : public DM::DMHWnd, public KvWebEvent {
 public:
  VipRemindWnd();
  ~VipRemindWnd() override;

  // Makes the window when it does not exist yet (false when it can't be
  // made; the object is then freed), opens url, keeps type, places and
  // shows it, and (re)starts the close timer.
  bool ShowWnd(const std::wstring& url, const std::wstring& type);
  void CloseWnd(bool report);

  const std::wstring& GetType() const { return m_strType; }
  static constexpr UINT kCloseMs = 30000;
  static constexpr int kMargin = 16;
  // Tests: the close timer's period (0: kCloseMs).
  static void SetCloseDelayForTesting(UINT ms);
  // Where a window of size (w, h) goes in work area: its top-left corner.
  static POINT Placement(const RECT& work, int w, int h);

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  void OnFinalMessage(HWND hWnd) override;
  HRESULT GetIDsOfNames(DM::DUIWND hWnd, REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                        DISPID* rgDispId) override;
  HRESULT Invoke(DM::DUIWND hWnd, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                 DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                 UINT* puArgErr) override;

  BEGIN_MSG_MAP_EX(VipRemindWnd)
    MSG_WM_TIMER(OnTimer)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

  static constexpr DISPID kCloseWndId = 1545;

 protected:
  void OnTimer(UINT_PTR nIDEvent);
  void OnDestroy();

 private:
  static constexpr UINT_PTR kCloseTimer = 1;
  static constexpr UINT_PTR kCloseLaterTimer = 2;
  DM::DUIIE* PageCtrl() const;

  KvIERealWnd* m_pIE = nullptr;
  std::wstring m_strType;
  bool m_bOwned = false;  // our reference went to the window
};
