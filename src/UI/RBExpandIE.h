#pragma once
#include <string>

#include "DUIIE.h"
#include "KvExport.h"
#include "KvWebEvent.h"

// The side bar's expand picture panel ("rbexpandie", in the layout
// "rightbar_expandie"): a web control that loads a local page and hands it
// the picture once it has loaded.
//
// - "localurl" (a file name) opens <resource folder>layout\xml\<name> and
//   makes the panel its own event sink.
// - When the page has loaded, it gets "UpdatePngSrc" with the PNG picture
//   path when one is set, else "UpdateSwfSrc" with the SWF picture, else
//   nothing.
// - The page's window.external.RightBarExtendClicked() (any letter case,
//   dispatch id kExtendClickedId) fires the panel's command event (10000)
//   exactly as a click on the panel does; every other name and id goes to
//   the hall's page-function table (KvWebEvent). A property read answers
//   DISP_E_MEMBERNOTFOUND.
//
// UI thread only (framework events and the web control's callbacks).
class KV_EXPORT RBExpandIE : public DM::DUIIE, public KvWebEvent {
  DMDECLARE_CLASS_NAME(DM::DUIIE, L"rbexpandie", DM::DMREG_Window)
 public:
  static constexpr DISPID kExtendClickedId = 1544;

  RBExpandIE();
  ~RBExpandIE() override;
  RBExpandIE(const RBExpandIE&) = delete;
  RBExpandIE& operator=(const RBExpandIE&) = delete;

  DM::DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  void SetPngSrc(const std::wstring& path) { m_strPngSrc = path; }
  void SetSwfSrc(const std::wstring& path) { m_strSwfSrc = path; }
  const std::wstring& GetPngSrc() const { return m_strPngSrc; }
  const std::wstring& GetSwfSrc() const { return m_strSwfSrc; }

  HRESULT DocumentComplete(DM::DUIWND hWnd, IDispatch* pDisp, LPCWSTR pszUrl) override;
  HRESULT GetIDsOfNames(DM::DUIWND hWnd, REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                        DISPID* rgDispId) override;
  HRESULT Invoke(DM::DUIWND hWnd, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                 DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                 UINT* puArgErr) override;

 private:
  std::wstring m_strPngSrc;
  std::wstring m_strSwfSrc;
};
