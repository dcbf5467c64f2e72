#include "KvTips.h"

#include "DMLogDispatch.h"
#include "KvContainHall.h"

namespace {

const wchar_t* const kKindSkins[] = {L"tips:warning", L"tips:error", L"tips:ok", L"tips:question"};

}  // namespace

KvTips::KvTips() = default;
KvTips::~KvTips() = default;

DM::DMCode KvTips::DMHandleEvent(DM::DMEventArgs* pEvt) { return DM::DMHWnd::DMHandleEvent(pEvt); }

BOOL KvTips::OnInitDialog(HWND, LPARAM) { return TRUE; }

bool KvTips::ShowTips(int kind, const std::wstring& text, HWND hWnd) {
  if (kind < kWarning || kind > kQuestion) return false;
  if (!IsWindow()) {
    if (!DM_CreateWindowEx(L"tips", L"DMWindow", kStyle, kExStyle, 0, 0, 0, kHeight, nullptr)) {
      DMLOG(4, L"[tips] the tip window could not be made (%lu)", GetLastError());
      return false;
    }
    SendMessageW(WM_INITDIALOG, 0, 0);
  }
  DM::DUIWindow* icon = FindChildByName(L"icon");
  DM::DUIWindow* message = FindChildByName(L"message");
  if (!icon || !message) {
    DMLOG(4, L"[tips] the layout has no %s", icon ? L"\"message\"" : L"\"icon\"");
    return false;
  }
  m_nKind = kind;
  m_strText = text;
  icon->SetAttribute(L"skin", kKindSkins[kind]);
  icon->DM_Invalidate();
  message->DV_SetWindowText(text.c_str());
  const int width = message->DV_GetDesiredSize(nullptr).cx + kExtraWidth;
  SetWindowPos(nullptr, 0, 0, width, kHeight, SWP_NOZORDER | SWP_NOACTIVATE);

  HWND centre = hWnd && ::IsWindow(hWnd) ? hWnd : KvContainHall::Get().GetMainWnd();
  m_hCentre = centre && ::IsWindow(centre) ? centre : nullptr;
  CenterWindow(m_hCentre);
  ShowWindow(SW_SHOWNOACTIVATE);
  // A tip that replaces another is shown for its own full second.
  KillTimer(kHideTimer);
  SetTimer(kHideTimer, kHideAfterMs);
  RedrawAll();
  return true;
}

void KvTips::OnTimer(UINT_PTR id) {
  if (id != kHideTimer) {
    SetMsgHandled(FALSE);
    return;
  }
  KillTimer(kHideTimer);
  ShowWindow(SW_HIDE);
}
