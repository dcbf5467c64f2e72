#include "KvStartMenuWnd.h"

#include "DUIIE.h"

#include "KvContainHall.h"
#include "KvToolWndShow.h"

KvStartMenuWnd::KvStartMenuWnd() = default;
KvStartMenuWnd::~KvStartMenuWnd() = default;

void KvStartMenuWnd::ShowWnd() {
  if (!KvToolWndShow::Ensure(*this, L"startmenuwnd", false)) return;
  HWND main = KvContainHall::Get().GetMainWnd();
  RECT rc = {};
  if (main && ::GetWindowRect(main, &rc)) {
    SetWindowPos(nullptr, rc.left, rc.top, kWidth, rc.bottom - rc.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  KvToolWndShow::BringUp(*this);
}

void KvStartMenuWnd::RefreshPage() {
  if (!IsWindow()) return;
  DM::DUIIE* page = FindChildByNameT<DM::DUIIE>(L"ie");
  if (page) page->Refresh2(0);
}

HRESULT KvStartMenuWnd::ExecScript(const wchar_t* function, DM::CArray<const wchar_t*>& args,
                                   wchar_t* result, int resultLength) {
  DM::DUIIE* page = FindChildByNameT<DM::DUIIE>(L"ie");
  if (!page || !function) return E_FAIL;
  return page->ExecuteScriptFuntion(function, args, result, resultLength > 0 ? resultLength : 0);
}
