/*
 * Runs a tip's life from its one creation in Show to one of several endings. A click goes through
 * End, which fires its event and posts WM_CLOSE; the timer fires 0 and calls OnClose directly.
 * Both routes meet in OnClose, which fires 4 and destroys the window. m_bEnding is shared by the
 * two routes, so the first ending wins.
 */
#include "GPopTipWnd.h"

#include <cwchar>

#include "Bundle.h"
#include "DMEventMgr.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "KvContainHall.h"

namespace {

constexpr char kEvtPopTip[] = "GSEVT_POP_TIP_EVT";

bool NameIs(const wchar_t* name, const wchar_t* expected) {
  return name != nullptr && wcscmp(name, expected) == 0;
}

}  // namespace

GPopTipWnd::GPopTipWnd() = default;
GPopTipWnd::~GPopTipWnd() = default;

int GPopTipWnd::WidthFor(size_t n) {
  // 10 characters give 10 * 12 + 130 = 250; 41 or more give 480 + 130 = 610, the same as 40.
  // Comparing before the cast keeps a huge n from overflowing int.
  const int text = n <= static_cast<size_t>(kMaxChars) ? static_cast<int>(n) * kCharWidth
                                                       : kMaxTextWidth;
  return text + kExtraWidth;
}

std::wstring GPopTipWnd::ShownContent(const std::wstring& content) {
  if (content.size() <= static_cast<size_t>(kMaxChars)) return content;
  return content.substr(0, kMaxChars - 3) + L"...";
}

bool GPopTipWnd::Show(int tipId, int timeMs, const std::wstring& content,
                      const std::wstring& summary) {
  // A tip already open ignores the arguments: its id, texts and running time stay, and it is only
  // raised and shown again.
  if (!IsWindow()) {
    HWND main = KvContainHall::Get().GetMainWnd();
    RECT rc = {0, 0, 0, 0};
    if (main == nullptr || !::GetWindowRect(main, &rc)) rc = RECT{0, 0, 0, 0};
    // A class of its own: the host looks for the hall's main window by the
    // framework's default class.
    if (DM_CreateWindowEx(L"poptipwnd", L"DMTipWindow", WS_POPUP | WS_CLIPCHILDREN,
                          WS_EX_TOOLWINDOW, rc.left + kOffsetX, rc.top + kOffsetY,
                          WidthFor(content.size()), kHeight, main, nullptr, false) == nullptr) {
      DMLOG(4, L"[poptip] the window of tip %d could not be made (error %lu)", tipId,
            GetLastError());
      return false;
    }
    m_nTipId = tipId;
    SendMessageW(WM_INITDIALOG, 0, 0);
    // A time of zero or less becomes 1 ms, so such a tip still ends by the timer; a negative value
    // cast to UINT would wait for weeks.
    SetTimer(kTimeoutTimer, timeMs > 0 ? static_cast<UINT>(timeMs) : 1);
    if (DM::DUIWindow* text = FindChildByName(L"content")) {
      text->DV_SetWindowText(ShownContent(content).c_str());
    }
    if (DM::DUIWindow* text = FindChildByName(L"summary")) {
      text->DV_SetWindowText(summary.c_str());
    }
  }
  // On top of the main window, without taking the keyboard from it.
  SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ShowWindow(SW_SHOWNOACTIVATE);
  DM_Invalidate();
  return true;
}

BOOL GPopTipWnd::OnInitDialog(HWND, LPARAM) { return TRUE; }

void GPopTipWnd::Fire(int evtType) {
  Bundle data;
  data.putInt(L"tipId", m_nTipId);
  data.putInt(L"evtType", evtType);
  EventGlobal::fireEvent(kEvtPopTip, data);
}

void GPopTipWnd::End(int evtType) {
  // A second click before the posted WM_CLOSE arrives stops here, so it fires nothing.
  if (m_bEnding) return;
  m_bEnding = true;
  KillTimer(kTimeoutTimer);
  Fire(evtType);
  PostMessageW(WM_CLOSE, 0, 0);
}

void GPopTipWnd::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent != kTimeoutTimer) {
    SetMsgHandled(FALSE);
    return;
  }
  KillTimer(kTimeoutTimer);
  if (m_bEnding) return;
  m_bEnding = true;
  Fire(0);
  OnClose();
}

void GPopTipWnd::OnClose() {
  // When a receiver of the ending event has already destroyed the window, nothing more is fired.
  if (!IsWindow()) return;
  KillTimer(kTimeoutTimer);
  Fire(4);
  DestroyWindow();
}

DM::DMCode GPopTipWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt == nullptr || pEvt->GetEventID() != DM::DMEVT_CMD || pEvt->m_szNameFrom == nullptr) {
    return DM::DMHWnd::DMHandleEvent(pEvt);
  }
  const wchar_t* name = pEvt->m_szNameFrom;
  if (NameIs(name, L"close_btn")) {
    End(1);
  } else if (NameIs(name, L"content")) {
    End(2);
  } else if (NameIs(name, L"summary")) {
    End(3);
  } else {
    return DM::DMHWnd::DMHandleEvent(pEvt);
  }
  return DM::DM_ECODE_OK;
}
