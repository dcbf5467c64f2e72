#pragma once
#include <windows.h>
#include <oaidl.h>

#include <string>
#include <vector>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "IDMWebEvent.h"
#include "KvExport.h"

namespace DM {
class DUIIE;
}
class KvIERealWnd;

// The add-sub-account window (layout "xiaohaoadd") beside the sub-account
// window: its page "ieobj" shows the service's add page ("hallAddSubAccount",
// 346 x 298) or register page ("hallRegisterSubAccount", 676 x 616). The page
// calls back through window.external: "SubaccountAdd" (1537) shows the add
// page again, "SubaccountRegister" (1538, an optional address) the register
// page, "addSubaccountCallback" (1539: "true" in any case, an optional
// message) reports the outcome with a tip; a success reopens the list
// window's sub-account page and hides this window.
//
// The login cookie is set for a page only when its address lies under the
// main cookie domain (UrlHelper::IsUnderMainDomain): a page can ask for any
// address, and the cookie must not go to another site. Such an address is
// opened without the cookie, with a log line naming its host.
//
// Owned by KvXiaoHaoWnd; frees itself once its system window is gone. UI
// thread only.
class KV_EXPORT KvXiaoHaoAddWnd : public DM::DMHWnd, public DM::IDMWebEvent {
 public:
  static constexpr DISPID kSubaccountAddId = 1537;
  static constexpr DISPID kSubaccountRegisterId = 1538;
  static constexpr DISPID kAddSubaccountCallbackId = 1539;

  explicit KvXiaoHaoAddWnd(HWND owner);
  ~KvXiaoHaoAddWnd() override;
  KvXiaoHaoAddWnd(const KvXiaoHaoAddWnd&) = delete;
  KvXiaoHaoAddWnd& operator=(const KvXiaoHaoAddWnd&) = delete;

  bool Show(int x, int y);
  bool Hide();
  DM::DUIIE* GetPage() const;
  KvIERealWnd* GetPagePlaceholder() const { return m_pIE; }

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  HRESULT GetIDsOfNames(DM::DUIWND hWnd, REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                        DISPID* rgDispId) override;
  HRESULT Invoke(DM::DUIWND hWnd, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                 DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                 UINT* puArgErr) override;

  BEGIN_MSG_MAP_EX(KvXiaoHaoAddWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  void OnDestroy();

 private:
  void LoadAddPage(int x, int y);
  void LoadRegisterPage(std::wstring url);
  void OpenPage(const std::wstring& url, int x, int y, int width, int height);
  void OnAddResult(const std::vector<std::wstring>& args);

  HWND m_hOwner;
  KvIERealWnd* m_pIE = nullptr;
};
