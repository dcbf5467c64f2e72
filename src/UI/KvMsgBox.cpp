#include "KvMsgBox.h"

#include "DMEventMgr.h"
#include "DMLogDispatch.h"
#include "DUIEdit.h"
#include "DUITabCtrl.h"
#include "KvContainHall.h"
#include "KvString.h"

namespace {

// Indexed by the system's button type; ids are the system's answers.
const KvMsgBox::ButtonRow kButtonRows[KvMsgBox::kTypeCount] = {
    {1, {{IDOK, L"确定"}, {0, L""}, {0, L""}}},                        // MB_OK
    {2, {{IDOK, L"确定"}, {IDCANCEL, L"取消"}, {0, L""}}},              // MB_OKCANCEL
    {3, {{IDABORT, L"中止"}, {IDRETRY, L"重试"}, {IDIGNORE, L"忽略"}}},  // MB_ABORTRETRYIGNORE
    {3, {{IDYES, L"是"}, {IDNO, L"否"}, {IDCANCEL, L"取消"}}},          // MB_YESNOCANCEL
    {2, {{IDYES, L"是"}, {IDNO, L"否"}, {0, L""}}},                      // MB_YESNO
    {2, {{IDRETRY, L"重试"}, {IDCANCEL, L"取消"}, {0, L""}}},           // MB_RETRYCANCEL
};

constexpr int kFirstButtonId = IDOK;
constexpr int kLastButtonId = IDNO;

}  // namespace

KvMsgBox::KvMsgBox(LPCWSTR lpszLayout) : m_strLayout(lpszLayout ? lpszLayout : L"") {}
KvMsgBox::~KvMsgBox() = default;

const KvMsgBox::ButtonRow& KvMsgBox::RowOf(UINT uType) {
  return kButtonRows[uType < kTypeCount ? uType : MB_OK];
}

int KvMsgBox::MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  if (m_strLayout.empty()) return ::MessageBoxW(hWnd, lpText, lpCaption, uType);
  // A caller written for the system box may add icon or default-button
  // flags: the buttons are the low bits, and the flags draw nothing here.
  // A button type this box has no row for still gets a box it can close,
  // and the answer it reads is IDOK.
  if ((uType & MB_TYPEMASK) >= kTypeCount) {
    DMLOG(3, L"[msgbox] type 0x%x has no buttons here; shown with one OK button", uType);
    uType = MB_OK;
  }
  uType &= MB_TYPEMASK;
  m_strText = lpText ? lpText : L"";
  m_strCaption = lpCaption ? lpCaption : L"";
  m_uType = uType;
  return static_cast<int>(DoModal(m_strLayout.c_str(), hWnd, true, RECT{0, 0, 0, 0}));
}

BOOL KvMsgBox::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                    LRESULT& lResult, DWORD dwMsgMapID) {
  // Handlers may send messages to this window: each message keeps its flag.
  const BOOL old = m_bMsgHandled;
  const BOOL handled = _ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
  m_bMsgHandled = old;
  return handled;
}

BOOL KvMsgBox::_ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                     LRESULT& lResult, DWORD dwMsgMapID) {
  if (dwMsgMapID != 0) return FALSE;
  MSG_WM_INITDIALOG(OnInitDialog)
  MSG_WM_SIZE(OnSize)
  CHAIN_MSG_MAP(DM::DMHDialog)
  return FALSE;
}

void KvMsgBox::SetMsgHandled(BOOL bHandled) { m_bMsgHandled = bHandled; }
BOOL KvMsgBox::IsMsgHandled() const { return m_bMsgHandled; }

BOOL KvMsgBox::OnInitDialog(HWND, LPARAM) {
  if (DM::DUITabCtrl* tabs = FindChildByNameT<DM::DUITabCtrl>(L"kv_msgtabctrl")) {
    const ButtonRow& row = RowOf(m_uType);
    tabs->SetCurSel(row.count - 1);
    DM::DUITabPage* page = tabs->GetItem(row.count - 1);
    DM::DUIWindow* button = page ? page->DM_GetWindow(DM::GDW_FIRSTCHILD) : nullptr;
    for (int i = 0; i < row.count && button; ++i) {
      button->SetID(row.buttons[i].id);
      button->SetAttribute(L"text", row.buttons[i].text);
      button = button->DM_GetWindow(DM::GDW_NEXTSIBLING);
    }
  }
  if (DM::DUIRichEdit* text = FindChildByNameT<DM::DUIRichEdit>(L"kv_msgtext")) {
    text->SetWindowText(m_strText.c_str());
  }
  if (DM::DUIWindow* title = FindChildByName(L"kv_msgtitle")) {
    title->DV_SetWindowText(m_strCaption.c_str());
  }
  // The caption also names the window for the task switcher.
  SetWindowTextW(m_strCaption.c_str());
  return TRUE;
}

void KvMsgBox::OnSize(UINT nType, CSize size) {
  (void)size;
  if (nType != SIZE_MINIMIZED) {
    RECT rc = {};
    ::GetWindowRect(m_hWnd, &rc);
    HRGN rgn = ::CreateRoundRectRgn(0, 0, rc.right - rc.left, rc.bottom - rc.top, 4, 4);
    // The window owns the region once it is set.
    if (rgn && !::SetWindowRgn(m_hWnd, rgn, TRUE)) ::DeleteObject(rgn);
  }
  SetMsgHandled(FALSE);
}

DM::DMCode KvMsgBox::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_IdFrom >= kFirstButtonId &&
      pEvt->m_IdFrom <= kLastButtonId) {
    OnBtnClick(pEvt->m_IdFrom);
    return DM::DM_ECODE_OK;
  }
  // The title bar's close button answers as Escape and the window's close.
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom &&
      KVBASE::CompareNoCase(pEvt->m_szNameFrom, L"kv_msgclose") == 0) {
    OnCancel();
    return DM::DM_ECODE_OK;
  }
  return DM::DMHDialog::DMHandleEvent(pEvt);
}

void KvMsgBox::OnBtnClick(int nId) {
  EndDialog(nId);
  HWND main = KvContainHall::Get().GetMainWnd();
  if (main && ::IsWindow(main)) ::SetActiveWindow(main);
}

extern "C" int __cdecl Kv_MessageBox(LPCWSTR lpText, UINT uType, LPCWSTR lpCaption, HWND hWnd) {
  if (hWnd == nullptr) hWnd = KvContainHall::Get().GetMainWnd();
  DM::DMSmartPtrT<KvMsgBox> box;
  box.Attach(new KvMsgBox(L"msgbox"));
  return box->MessageBoxW(hWnd, lpText, lpCaption, uType);
}
