/*
 * Shows the manager's clocks as list rows and routes the row buttons to the modify dialog or to
 * deletion. Rows are built as XML with the clock id as item name, and that name leads a button
 * press back to its clock. RefreshList rebuilds the rows when the window is initialised and on
 * each refresh event. The two dialogs are made on first use and dropped with the window.
 */
#include "KvClockWnd.h"

#include <vector>

#include "Bundle.h"
#include "ClockTime.h"
#include "DMEventMgr.h"
#include "DMXmlDocument.h"
#include "DUIItemPanel.h"
#include "DUIListBoxEx.h"
#include "EventGlobal.h"
#include "KvClockAdd.h"
#include "KvClockMod.h"
#include "KvClockWeek.h"
#include "KvConfirmWnd.h"
#include "KvContainHall.h"
#include "KvFormat.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvTabTemplate.h"
#include "KvToolWndShow.h"
#include "QnWindowMgr.h"

namespace {

// Null while the main object or its manager is missing, so each caller checks. The pointer is
// borrowed.
TaskClockMgr* Clocks() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl ? impl->m_pTaskClockMgr.get() : nullptr;
}

void Tip(int kind, const wchar_t* text, HWND owner) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  if (impl && impl->m_pWindowMgr) impl->m_pWindowMgr->ShowTips(kind, text, owner);
}

// A null name matches nothing, not even another null.
bool Named(const wchar_t* a, const wchar_t* b) { return a && b && _wcsicmp(a, b) == 0; }

// All three texts land inside quoted attributes, so they are escaped: a quote typed into a remark
// would otherwise end the attribute and spoil the row. The button names must match those tested in
// DMHandleEvent.
std::wstring ItemXml(const std::wstring& id, const std::wstring& first, const std::wstring& second) {
  const auto EscapeXml = [](const std::wstring& text) { return KvTabTemplate::EscapeXml(text); };
  return L"<item name=\"" + EscapeXml(id) + L"\" clrbghover=\"rgba(f7,f7,f7,ff)\">"
         L"<static pos=\"13,10,-0,@23\" style=\"clocktext3\" text=\"" + EscapeXml(first) + L"\"/>"
         L"<static pos=\"13,29,-0,@23\" style=\"clocktext4\" text=\"" + EscapeXml(second) + L"\"/>"
         L"<Button name=\"modbtn\" pos=\"228,24,@13,@13\" skin=\"pop_btn_enter\" tiptext=\"修改\" cursor=\"hand\"/>"
         L"<Button name=\"delbtn\" pos=\"258,24,@14,@13\" skin=\"pop_btn_delete\" tiptext=\"删除\" cursor=\"hand\"/>"
         L"<window pos=\"0,-1,-0,-0\" clrbg=\"rgba(e3,e3,e3,ff)\"/></item>";
}

}  // namespace

KvClockWnd::KvClockWnd() = default;
// Covers a window object that goes away without WM_DESTROY, so that no event reaches a dead
// object.
KvClockWnd::~KvClockWnd() { EventGlobal::removeEventIfThis(this); }

bool KvClockWnd::ShowWnd() {
  if (!KvToolWndShow::Ensure(*this, L"clockmenu", true)) return false;
  // Centring has to come before BringUp, while the window still counts as hidden.
  KvToolWndShow::CentreWhenHidden(*this);
  KvToolWndShow::BringUp(*this);
  RedrawAll();
  return true;
}

bool KvClockWnd::HideAll() {
  if (m_pAdd) m_pAdd->Hide();
  if (m_pMod) m_pMod->Hide();
  KvToolWndShow::HideWhenVisible(*this);
  return true;
}

BOOL KvClockWnd::OnInitDialog(HWND, LPARAM) {
  EventGlobal::connectUiEvent("GSEVT_CLOCK_TASK_REFRESH", this, &KvClockWnd::OnRefresh);
  RefreshList();
  return TRUE;
}

void KvClockWnd::OnDestroy() {
  // Unsubscribes first, so no refresh arrives during teardown. The dialogs' windows are destroyed
  // while the pointers still hold the objects; after the release, OpenAdd and OpenMod make new
  // dialogs with the then current owner window.
  EventGlobal::removeEventIfThis(this);
  for (DM::DMHWnd* dlg : {static_cast<DM::DMHWnd*>(m_pAdd.get()), static_cast<DM::DMHWnd*>(m_pMod.get())}) {
    if (dlg && dlg->IsWindow()) dlg->DestroyWindow();
  }
  m_pAdd.Release();
  m_pMod.Release();
  // Marks the message as unhandled so that the map passes WM_DESTROY on to DMHWnd.
  SetMsgHandled(FALSE);
}

bool KvClockWnd::OnRefresh(EventSender*, Bundle&) {
  if (IsWindow()) RefreshList();
  return true;
}

std::wstring KvClockWnd::FirstLine(const TaskClock& clock) {
  // The user's text wins, then the task name, then the game name.
  if (!clock.remark.empty()) return clock.remark;
  return clock.task.empty() ? clock.gameName : clock.task;
}

std::wstring KvClockWnd::SecondLine(const TaskClock& clock, const SYSTEMTIME& today) {
  return KVBASE::Format(L"%s %02d:%02d", KvClockWeek::DayText(clock, today), clock.hour, clock.minute);
}

void KvClockWnd::RefreshList() {
  std::vector<TaskClock> clocks;
  // A missing manager looks the same as an empty list.
  if (TaskClockMgr* mgr = Clocks()) mgr->GetClockList(clocks);
  DM::DUIWindow* empty = FindChildByName(L"panelempty");
  DM::DUIWindow* panel = FindChildByName(L"panellist");
  if (clocks.empty()) {
    // The old rows stay in the hidden panel; the next fill deletes them before adding new ones.
    if (panel) panel->DM_SetVisible(false, true);
    if (empty) empty->DM_SetVisible(true, true);
    return;
  }
  if (empty) empty->DM_SetVisible(false, true);
  if (panel) panel->DM_SetVisible(true, true);
  auto* list = panel ? panel->FindChildByNameT<DM::DUIListBoxEx>(L"clocklistbox") : nullptr;
  if (list == nullptr) return;
  // Drops the selection before the rows it could refer to are deleted.
  list->SetCurSel(-1);
  list->DeleteAllItems();
  // Read once, so that all rows are compared with the same day even around midnight.
  const SYSTEMTIME today = ClockTime::Now();
  for (const TaskClock& clock : clocks) {
    // 65001 is the UTF-8 code page.
    const std::string bytes = KVBASE::w2a(ItemXml(clock.clockId, FirstLine(clock), SecondLine(clock, today)), 65001);
    DM::DMXmlDocument doc;
    // A row that does not parse is skipped and the rest are still shown.
    if (!doc.LoadFromBuffer(bytes.data(), bytes.size())) continue;
    DM::DMXmlNode node = doc.Root();
    list->InsertItem(-1, node);
  }
  Invalidate();
}

POINT KvClockWnd::DialogPlace() {
  RECT rc = {};
  GetWindowRect(&rc);
  // Overlaps the list window by 36 pixels: a right edge at 900 and a top at 200 place the dialog
  // at (864, 200).
  return POINT{rc.right - 36, rc.top};
}

void KvClockWnd::OpenAdd() {
  if (!m_pAdd) m_pAdd.Attach(new KvClockAdd(m_hWnd));
  const POINT at = DialogPlace();
  m_pAdd->ShowWnd(at.x, at.y);
  // Counts each press of the button, also when the dialog was already open.
  KvContainHall::Get().PostUsageEvent(L"click/lby_cb/clock/add", L"点击/客户端/闹钟/添加闹钟");
}

void KvClockWnd::OpenMod(const std::wstring& clockId) {
  if (clockId.empty()) return;
  if (!m_pMod) m_pMod.Attach(new KvClockMod(m_hWnd));
  TaskClock clock;
  TaskClockMgr* mgr = Clocks();
  // Looks the clock up afresh by id, so a clock deleted in the meantime opens nothing.
  if (mgr == nullptr || !mgr->FindClock(clockId, clock)) return;
  const POINT at = DialogPlace();
  m_pMod->ShowWnd(at.x, at.y, clock);
}

void KvClockWnd::Delete(const std::wstring& clockId) {
  DM::DMSmartPtrT<KvConfirmWnd> ask;
  ask.Attach(new KvConfirmWnd());
  // Any answer but 1 leaves the clock alone.
  if (ask->DoModal(L"confirmwnd", L"您是否删除该闹钟?", m_hWnd, false, RECT{0, 0, 0, 0}) != 1) return;
  if (clockId.empty()) return;
  TaskClock clock;
  // The id is the one field filled in for the manager. The rows are not touched here; they change
  // with the next refresh event.
  clock.clockId = clockId;
  TaskClockMgr* mgr = Clocks();
  if (mgr && mgr->DeleteClock(clock)) {
    KvContainHall::Get().PostUsageEvent(L"click/lby_cb/clock/deletesuccess", L"点击/客户端/闹钟/删除闹钟成功");
    Tip(2, L"删除闹钟成功", m_hWnd);
  } else {
    Tip(0, L"删除闹钟失败", m_hWnd);
  }
}

DM::DMCode KvClockWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt == nullptr) return DM::DMHWnd::DMHandleEvent(pEvt);
  // Presses inside a row arrive wrapped: the outer event names the list box, the panel is the row,
  // and the original event names the button.
  if (pEvt->GetEventID() == DM::DMEVT_OFEVENT && Named(pEvt->m_szNameFrom, L"clocklistbox")) {
    auto* of = static_cast<DM::DMEventOfPanelArgs*>(pEvt);
    if (of->m_pPanel && of->m_pOrgEvt && of->m_pOrgEvt->GetEventID() == DM::DMEVT_CMD) {
      // A copy, because the confirm box runs a message loop in which a refresh may delete the
      // panel and its name.
      const std::wstring id = of->m_pPanel->GetName() ? of->m_pPanel->GetName() : L"";
      if (Named(of->m_pOrgEvt->m_szNameFrom, L"delbtn")) {
        Delete(id);
        return DM::DM_ECODE_OK;
      }
      if (Named(of->m_pOrgEvt->m_szNameFrom, L"modbtn")) {
        OpenMod(id);
        return DM::DM_ECODE_OK;
      }
    }
  }
  if (pEvt->GetEventID() == DM::DMEVT_CMD) {
    if (Named(pEvt->m_szNameFrom, L"closebutton")) {
      // Hides the window without destroying it, so it stays subscribed and its rows stay current.
      HideAll();
      return DM::DM_ECODE_OK;
    }
    if (Named(pEvt->m_szNameFrom, L"addbutton")) {
      OpenAdd();
      return DM::DM_ECODE_OK;
    }
  }
  return DM::DMHWnd::DMHandleEvent(pEvt);
}
