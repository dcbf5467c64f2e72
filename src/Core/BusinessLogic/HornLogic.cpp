/*
 * Moves queued notices along one strip, a step per tick. OnTick asks for the game notice to be
 * hidden, then ShowFrontHorn places or drops the front item: CalcHornPos and CalcPos turn the
 * item's age into a left edge, and SetHornView writes text, widths and position to the controls.
 * The queue is shared with AddHorn, so it is touched only under m_lock. An item's age counts from
 * its first placing, not from when it was queued.
 */
#include "HornLogic.h"

#include <cwctype>

#include "DUIWindow.h"
#include "EventGlobal.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvTickClock.h"

namespace {

DM::DUIWindow* MainControl(const wchar_t* name) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  KvMainWnd* wnd = impl ? impl->m_pMainWnd.get() : nullptr;
  return wnd ? wnd->FindChildByName(name) : nullptr;
}

// Whether tick a lies after tick b, across the 32-bit wrap.
bool TickAfter(DWORD a, DWORD b) { return static_cast<int32_t>(a - b) > 0; }

}  // namespace

HornLogic::HornLogic() = default;
HornLogic::~HornLogic() = default;

bool HornLogic::Init() { return true; }

bool HornLogic::Uninit() { return true; }

bool HornLogic::AddHorn(const HornItem& item) {
  CAutoLock hold(m_lock);
  m_queue.push_back(item);
  return true;
}

bool HornLogic::HasHorn() const {
  CAutoLock hold(m_lock);
  return !m_queue.empty();
}

void HornLogic::SetTickClockForTesting(KvTickClock* clock) { m_pClock = clock; }

std::vector<HornItem> HornLogic::GetQueueForTesting() const {
  CAutoLock hold(m_lock);
  return m_queue;
}

// ShowFrontHorn compares this with endTick, which HornMountDataMgr takes from GetTickCount, so the
// clock in use has to count from the same zero.
DWORD HornLogic::Now() const {
  return static_cast<DWORD>((m_pClock ? m_pClock : KvTickClock::System())->NowMs());
}

void HornLogic::OnTick() {
  if (!HasHorn()) {
    m_bNoticeHidden = false;
    return;
  }
  // The flag falls back only on a tick that finds the queue empty, so a queue refilled between two
  // ticks fires no second event.
  if (!m_bNoticeHidden) {
    m_bNoticeHidden = true;
    EventGlobal::fireEvent("GSEVT_HIDE_NOTICE");
  }
  ShowFrontHorn();
}

void HornLogic::ShowFrontHorn() {
  // Held through the control updates, so an item added meanwhile waits.
  CAutoLock hold(m_lock);
  if (m_queue.empty()) return;
  DM::DUIWindow* bar = MainControl(L"gamenavbar");
  if (!bar) return;
  HornItem& front = m_queue.front();
  // Only an unstarted item waits here, ahead of the expiry test; a started one goes on ageing
  // while the bar is hidden.
  if (front.startTick == 0 && !bar->DM_IsVisible(true)) return;
  if (TickAfter(Now(), front.endTick)) {
    // front refers into the queue and is invalid after the erase, so the view is hidden without
    // it.
    m_queue.erase(m_queue.begin());
    SetHornView(false, 0, nullptr);
    return;
  }
  int x = 0;
  if (CalcHornPos(front, &x)) {
    SetHornView(true, x, &front);
  } else {
    m_queue.erase(m_queue.begin());
    SetHornView(false, 0, nullptr);
  }
}

bool HornLogic::CalcHornPos(HornItem& item, int* x) {
  DM::DUIWindow* dropDown = MainControl(L"showhidebutton");
  DM::DUIWindow* left = MainControl(L"hlayout_left");
  if (!dropDown || !left) return false;
  CRect l, s;
  left->DV_GetWindowRect(&l);
  dropDown->DV_GetWindowRect(&s);
  const DWORD now = Now();
  if (item.startTick == 0) item.startTick = now;
  return CalcPos(l, s, item.startTick, now, item.stateTime, x);
}

bool HornLogic::CalcPos(const RECT& left, const RECT& dropDown, DWORD startTick, DWORD now,
                        DWORD stateTime, int* x) {
  // Unsigned subtraction keeps the age right across the wrap. With left from 0 to 200 and
  // dropDown.left 1000, d is 440: x is 440 at age 0, 220 at 3000 ms and 210 from 6000 ms on. A
  // stateTime of 5000 holds it there through 11000 ms; at 11001 the item is finished.
  const DWORD elapsed = now - startTick;
  const int d = dropDown.left - left.right - kStripWidth;
  if (elapsed < kSlideMs) {
    *x = left.left + d - (d * static_cast<int>(elapsed)) / static_cast<int>(kSlideMs);
    return true;
  }
  if (elapsed <= stateTime + kSlideMs) {
    *x = left.right - left.left + 10;
    return true;
  }
  return false;
}

std::wstring HornLogic::ColourAttr(const std::wstring& c) {
  if (c.size() != 6) return std::wstring();
  for (wchar_t ch : c) {
    if (!std::iswxdigit(ch)) return std::wstring();
  }
  // The byte order is reversed: "FF8800" becomes "pbgra(00,88,FF,ff)".
  return L"pbgra(" + c.substr(4, 2) + L"," + c.substr(2, 2) + L"," + c.substr(0, 2) + L",ff)";
}

void HornLogic::SetHornView(bool show, int x, const HornItem* item) {
  DM::DUIWindow* layout = MainControl(L"hornlayout");
  DM::DUIWindow* nick = MainControl(L"hornnick");
  DM::DUIWindow* text = MainControl(L"horntext");
  if (!layout || !nick || !text) return;
  if (show && item) {
    nick->DV_SetWindowText((L"【" + item->nickName + L"】").c_str());
    text->DV_SetWindowText(item->content.c_str());
    const std::wstring colour = ColourAttr(item->colour);
    if (!colour.empty()) text->SetAttribute(L"clrtext", colour.c_str());
    const int wN = nick->DV_GetDesiredSize(nullptr).cx;
    nick->SetAttribute(L"width", std::to_wstring(wN).c_str());
    int wT = text->DV_GetDesiredSize(nullptr).cx;
    // The nick keeps its full width and the text gives way: widths of 100 and 300 become 100 and
    // 260.
    if (wN + wT > kStripWidth) wT = kStripWidth - wN;
    text->SetAttribute(L"width", std::to_wstring(wT).c_str());
    const std::wstring pos = std::to_wstring(x) + L",0,@" + std::to_wstring(kStripWidth) + L",@" +
                             std::to_wstring(kStripHeight);
    layout->SetAttribute(L"pos", pos.c_str());
  }
  layout->DM_SetVisible(show, false);
  if (DM::DUIWindow* parent = layout->DM_GetWindow(DM::GDW_PARENT)) parent->DM_Invalidate();
}
