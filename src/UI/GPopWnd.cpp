/*
 * Shows a clock reminder, stacks it above the ones still open and turns its clicks into events.
 * SetData must come before CreateWnd, since OnInitDialog writes the texts and GetPopRect picks the
 * place from the stored mode. A click ends in EndFromClick, which hides the window at once and
 * posts WM_CLOSE. All reminders share the list behind OpenReminders, which holds plain pointers
 * and owns nothing.
 */
#include "GPopWnd.h"

#include <algorithm>

#include "Bundle.h"
#include "DMEventMgr.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "KvContainHall.h"
#include "KvString.h"
#include "KvXmlKeys.h"

namespace {

constexpr int kModeServerOpening = 1;
constexpr int kModeTask = 2;

bool NameIs(const wchar_t* name, const wchar_t* expected) {
  return name != nullptr && KVBASE::CompareNoCase(name, expected) == 0;
}

// The reminders whose windows are open, for the placement of the next one.
std::vector<GPopWnd*>& OpenReminders() {
  static std::vector<GPopWnd*> open;
  return open;
}

}  // namespace

GPopWnd::GPopWnd() = default;

GPopWnd::~GPopWnd() {
  auto& open = OpenReminders();
  // Keeps the list from holding a dangling pointer should the object go before its final message.
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

bool GPopWnd::SetData(int mode, const Texts& texts) {
  m_nMode = mode;
  m_texts = texts;
  return true;
}

RECT GPopWnd::PlaceRect(int mode, const RECT& work, int width, int height,
                        const std::vector<RECT>& others) {
  RECT rc = {0, 0, 0, 0};
  if (mode != kModeServerOpening && mode != kModeTask) return rc;
  int bottom = work.bottom;
  // With a work area of 1920 by 1040 and windows of 336 by 236, the tops run 804, 568, 332 and 96.
  // A fifth would start at -140, so it returns to 804, as does a sixth while the one at 96 is
  // open. Only the highest top counts: a gap left lower down is not filled.
  for (const RECT& other : others) bottom = std::min<int>(bottom, other.top);
  // A reminder that would reach above the work area starts a new column
  // of one at the corner, over the oldest.
  if (bottom - height < work.top) bottom = work.bottom;
  rc.right = work.right;
  rc.left = rc.right - width;
  rc.bottom = bottom;
  rc.top = bottom - height;
  return rc;
}

RECT GPopWnd::GetPopRect() const {
  RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  std::vector<RECT> others;
  for (GPopWnd* wnd : OpenReminders()) {
    RECT rc = {};
    // A reminder already clicked away is hidden but may not be destroyed yet; the visibility test
    // frees its place at once.
    if (wnd != this && wnd->IsWindow() && wnd->IsWindowVisible() && wnd->GetWindowRect(&rc)) others.push_back(rc);
  }
  return PlaceRect(m_nMode, work, m_nWidth, m_nHeight, others);
}

bool GPopWnd::CreateWnd() {
  // A tool window from the start, so no task-bar button ever flashes up.
  if (DM_CreateWindowEx(L"clockpopwnd", L"DMPopWindow", WS_POPUP | WS_CLIPCHILDREN,
                        WS_EX_TOOLWINDOW, 0, 0, m_nWidth, m_nHeight, nullptr, nullptr,
                        false) == nullptr) {
    DMLOG(4, L"[clockpop] the reminder window could not be made (error %lu)", GetLastError());
    return false;
  }
  ModifyStyleEx(0, WS_EX_TOOLWINDOW);
  SendMessageW(WM_INITDIALOG, 0, 0);
  const RECT rc = GetPopRect();
  // Listed only after creation has succeeded, so a failed one never enters the list.
  OpenReminders().push_back(this);
  SetWindowPos(HWND_TOPMOST, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  return true;
}

bool GPopWnd::CloseWnd() {
  DestroyWnd();
  return true;
}

void GPopWnd::DestroyWnd() {
  if (IsWindow()) DestroyWindow();
}

void GPopWnd::EndFromClick() {
  // Gone from the screen now, destroyed from the message loop: never
  // inside the button's own click.
  if (!IsWindow()) return;
  ShowWindow(SW_HIDE);
  PostMessageW(WM_CLOSE, 0, 0);
}

void GPopWnd::OnFinalMessage(HWND) {
  auto& open = OpenReminders();
  // Removed once the window is gone, however it was destroyed; a pointer not in the list is no
  // problem.
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

void GPopWnd::SetText(const wchar_t* name, const std::wstring& text) {
  if (DM::DUIWindow* control = FindChildByName(name)) {
    control->DV_SetWindowText(text.c_str());
    control->DM_Invalidate();
  }
}

void GPopWnd::InitServerOpeningTexts() {
  SetText(L"title", L"Tz游戏小秘书");
  // Only this mode sets the title and hides kfwarn; a task reminder keeps both as the layout has
  // them.
  if (DM::DUIWindow* warn = FindChildByName(L"kfwarn")) warn->DM_SetVisible(false, true);
  SetText(L"clockedit", L"    主人，您定的开服时间到了，" + m_texts[4] + L"【" + m_texts[5] +
                            L"】" + L"正在开启！");
}

void GPopWnd::InitTaskTexts() {
  SetText(L"clockedit", L"    您定的闹钟\"" + m_texts[6] + L"\"时间到了，快进入" + m_texts[4] +
                            L" " + m_texts[5] + L"完成任务吧！");
}

BOOL GPopWnd::OnInitDialog(HWND, LPARAM) {
  if (m_nMode == kModeServerOpening) {
    InitServerOpeningTexts();
  } else if (m_nMode == kModeTask) {
    InitTaskTexts();
  }
  return TRUE;
}

void GPopWnd::OnClose() {
  // Reached from the close button, not from WM_CLOSE, which has no entry in this class's message
  // map. The WM_CLOSE that EndFromClick posts therefore does not report the close a second time.
  if (m_nMode == kModeTask) {
    KvContainHall::Get().PostUsageEvent(L"click/lby_cb/clock/popclose", L"点击/客户端/闹钟/闹钟关闭");
  }
  EndFromClick();
}

void GPopWnd::OnOpenGame() {
  if (m_nMode != kModeServerOpening && m_nMode != kModeTask) return;
  // Fired before the open request, so the hall window is asked to show first.
  EventGlobal::fireEvent("GSEVT_SHOWHALLWINDOWSYNC");
  Bundle data;
  data.putStringW(XML_GAMEID, m_texts[0]);
  data.putStringW(XML_SERVERID, m_texts[1]);
  data.putStringW(XML_PASSPORT, m_texts[2]);
  // REF tells the receiver which kind of clock led to the game.
  data.putStringW(XML_REF, m_nMode == kModeServerOpening ? L"clock/kf" : L"clock/task");
  data.putStringW(XML_TITLE, m_texts[4] + L"[" + m_texts[5] + L"]");
  EventGlobal::fireEvent("GSEVT_WEB_OPEN_GAME", data);
  if (m_nMode == kModeTask) {
    KvContainHall::Get().PostUsageEvent(L"click/lby_cb/clock/opengame", L"点击/客户端/闹钟/进入游戏");
  }
  EndFromClick();
}

DM::DMCode GPopWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt == nullptr || pEvt->GetEventID() != DM::DMEVT_CMD || pEvt->m_szNameFrom == nullptr) {
    return DM::DMHWnd::DMHandleEvent(pEvt);
  }
  const wchar_t* name = pEvt->m_szNameFrom;
  if (NameIs(name, L"closebutton")) {
    OnClose();
  } else if (NameIs(name, L"clockopengamebtn") || NameIs(name, L"clockopengamewnd")) {
    OnOpenGame();
  } else {
    return DM::DMHWnd::DMHandleEvent(pEvt);
  }
  return DM::DM_ECODE_OK;
}
