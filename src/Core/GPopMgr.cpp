/*
 * Manages three kinds of window for UI events: web pop-ups found by key, tips shown one at a time
 * from a queue, and clock reminders held under running ids. The slots that open windows unpack
 * their bundle and hand over to ShowPopUpWnd, PushTip or OpenReminder. The front of m_tips stands
 * for the tip on show and stays queued until slotPopTipEvt or CloseTip removes it and brings up
 * the next. Init connects the slots, and Uninit disconnects them and closes the windows.
 */
#include "GPopMgr.h"

#include <atomic>

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "GPopTipWnd.h"
#include "GPopWnd.h"
#include "KvContainHall.h"
#include "KvUtils.h"
#include "KvXmlKeys.h"
#include "UrlHelper.h"

namespace {

constexpr int kDefaultEventStyle = 68;  // close and refresh buttons
constexpr int kDefaultEventRefPos = 4;  // centred on the parent
constexpr int kDefaultTipTime = 3000;
// The "evtType" by which slotPopTipEvt recognises the end of a tip.
constexpr int kTipClosing = 4;
constexpr int kClockKf = 1;
constexpr int kClockTask = 2;

// Web pop-up ids of the whole process. 0 is the refusal's answer, so the
// first pop-up gets 1.
std::atomic<int>& PopUpCounter() {
  static std::atomic<int> counter{1};
  return counter;
}

}  // namespace

GPopMgr::GPopMgr() = default;

// Pop-ups and the tip are only released here, without DestroyWindow; destroying their windows is
// the work of Uninit, which belongs before this.
GPopMgr::~GPopMgr() {
  RemoveAll();
  m_pCurTip.Release();
  m_tips.clear();
  m_popups.clear();
  if (m_bConnected) EventGlobal::removeEventIfThis(this);
}

void GPopMgr::Init() {
  // Keeps a repeated Init from connecting the slots again; Uninit clears the flag, so a later Init
  // can connect once more.
  if (m_bConnected) return;
  m_bConnected = true;
  EventGlobal::connectUiEvent("GSEVT_POP_UP_WND", this, &GPopMgr::slotPopUpWnd);
  EventGlobal::connectUiEvent("GSEVT_POP_TIP_WND", this, &GPopMgr::slotPopTipWnd);
  EventGlobal::connectUiEvent("GSEVT_POP_TIP_EVT", this, &GPopMgr::slotPopTipEvt);
  EventGlobal::connectUiEvent("GSEVT_CLOCK_KF_TRIGGER", this, &GPopMgr::slotClockKfTrigger);
  EventGlobal::connectUiEvent("GSEVT_CLOCK_TASK_TRIGGER", this, &GPopMgr::slotClockTaskTrigger);
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &GPopMgr::slotLoginSuccess);
}

void GPopMgr::Uninit() {
  // Disconnecting comes first, so that no event opens a new window while the old ones are being
  // closed.
  if (m_bConnected) EventGlobal::removeEventIfThis(this);
  m_bConnected = false;
  RemoveAll();
  DestroyPopUps();
  m_tips.clear();
  DestroyCurrentTip();
}

void GPopMgr::DestroyPopUps() {
  // Taken out first: a window's destruction must not find itself listed.
  std::map<int, DM::DMSmartPtrT<GPopUpWnd>> popups;
  popups.swap(m_popups);
  for (auto& entry : popups) {
    if (entry.second && entry.second->IsWindow()) entry.second->DestroyWindow();
  }
}

void GPopMgr::DestroyCurrentTip() {
  // The local reference keeps the object alive once the member lets go, and the members are
  // already clear if the destruction calls back into this class.
  DM::DMSmartPtrT<GPopTipWnd> tip = m_pCurTip;
  m_pCurTip.Release();
  m_hCurTip = nullptr;
  if (tip && tip->IsWindow()) tip->DestroyWindow();
}

void GPopMgr::OnMainWndMove(int x, int y) {
  // A tip can close itself without m_hCurTip being cleared at once, so the handle is tested before
  // it is used.
  if (m_hCurTip == nullptr || !::IsWindow(m_hCurTip)) return;
  ::SetWindowPos(m_hCurTip, nullptr, x + GPopTipWnd::kOffsetX, y + GPopTipWnd::kOffsetY, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- web pop-ups ---------------------------------------------------------------------------

int GPopMgr::ShowPopUpWnd(const std::wstring& key, const std::wstring& title, int x, int y, int width,
                          int height, const std::wstring& skinName, const std::wstring& url,
                          HWND parent, int style, int refPos) {
  DMLOG(2,
        L"strKey:%s title:%s x:%d y:%d width:%d height:%d skinname:%s url:%s parent:%d "
        L"dwstyle:%d refpos:%d",
        TextForLog(key).c_str(), TextForLog(title).c_str(), x, y, width, height,
        TextForLog(skinName).c_str(), AddressForLog(url).c_str(),
        static_cast<int>(reinterpret_cast<INT_PTR>(parent)), style, refPos);
  if (width < 1 || height < 1) {
    DMLOG(3, L"[popup] %s refused: a size of %dx%d shows nothing", TextForLog(key).c_str(), width,
          height);
    return 0;
  }
  if (!UrlHelper::IsValidUrl(url)) {
    DMLOG(3, L"[popup] %s refused: the address is not valid", TextForLog(key).c_str());
    return 0;
  }

  // -1 reports a window that could not be created, as against 0 for a refused request. A reused
  // pop-up returns its old id whatever its Create answers.
  int result = -1;
  // A pop-up with the same key gets the new request instead of a second window. Requests without a
  // key skip the search, so each makes a window of its own.
  if (!key.empty()) {
    bool matched = false;
    for (auto& entry : m_popups) {
      if (entry.second && entry.second->GetKey() == key) {
        entry.second->Create(key, title, x, y, width, height, skinName, url, parent, style,
                             refPos);
        result = entry.first;
        matched = true;
      }
    }
    if (matched) return result;
  }
  DM::DMSmartPtrT<GPopUpWnd> wnd;
  wnd.Attach(new GPopUpWnd());
  if (wnd->Create(key, title, x, y, width, height, skinName, url, parent, style, refPos)) {
    // The number is drawn only after Create succeeded, so failed attempts use up none.
    result = PopUpCounter().fetch_add(1);
    m_popups[result] = wnd;
  }
  return result;
}

bool GPopMgr::ClosePopUpWnd(const std::wstring& key, bool hideOnly) {
  if (key.empty()) return false;
  for (auto it = m_popups.begin(); it != m_popups.end(); ++it) {
    if (!it->second || it->second->GetKey() != key) continue;
    if (it->second->IsWindow()) {
      // A hidden pop-up stays listed and can be reused by ShowPopUpWnd under the same id.
      if (hideOnly) {
        it->second->ShowWindow(SW_HIDE);
      } else {
        // This reference keeps the window object alive after erase drops the map's. The iterator
        // is dead from then on, which is why the function returns without another loop step.
        DM::DMSmartPtrT<GPopUpWnd> wnd = it->second;
        m_popups.erase(it);
        wnd->DestroyWindow();
      }
    }
    // True means that the key is listed, even if its window was already gone and nothing had to be
    // done.
    return true;
  }
  return false;
}

// The pointer is borrowed from the map, and its window may be hidden or already closed.
GPopUpWnd* GPopMgr::FindPopUp(const std::wstring& key) const {
  for (const auto& entry : m_popups) {
    if (entry.second && entry.second->GetKey() == key) return entry.second.get();
  }
  return nullptr;
}

int GPopMgr::FindPopUpId(const std::wstring& key) const {
  for (const auto& entry : m_popups) {
    if (entry.second && entry.second->GetKey() == key) return entry.first;
  }
  return -1;
}

bool GPopMgr::GetPopUpRequest(const std::wstring& key, PopUpRequest& out) const {
  GPopUpWnd* wnd = FindPopUp(key);
  if (wnd == nullptr) return false;
  out = wnd->GetRequest();
  return true;
}

bool GPopMgr::slotPopUpWnd(EventSender*, Bundle& data) {
  // Style 0 counts as absent and becomes 68. A reference position outside 0 to 9 becomes 4; a
  // missing key reads as -1 and goes the same way, while an explicit 0 is kept.
  int style = data.getInt(XML_STYLE, 0);
  if (style == 0) style = kDefaultEventStyle;
  int refPos = data.getInt(XML_REF, -1);
  if (refPos < 0 || refPos > 9) refPos = kDefaultEventRefPos;
  // A parent that was sent is used even when it is null; only a missing key selects the main
  // window.
  HWND parent = data.hasKey(XML_HWND) ? reinterpret_cast<HWND>(data.getIntPtr(XML_HWND, 0))
                                    : KvContainHall::Get().GetMainWnd();
  // A missing width or height reads as 0, which ShowPopUpWnd refuses. The slot answers true all
  // the same.
  ShowPopUpWnd(data.getStringW(XML_TAGS), data.getStringW(XML_TITLE), data.getInt(L"X", 0),
               data.getInt(L"Y", 0), data.getInt(XML_WIDTH, 0), data.getInt(XML_HEIGHT, 0),
               data.getStringW(XML_ICON), data.getStringW(XML_URL), parent, style, refPos);
  return true;
}

// ---- tips ----------------------------------------------------------------------------------

void GPopMgr::PushTip(int tipId, int timeMs, const std::wstring& content,
                      const std::wstring& summary) {
  m_tips.push_back(PopTipItem{tipId, timeMs, content, summary});
  // A size of 1 means the queue was empty, so no closing event is due that would start this tip.
  // Otherwise it waits its turn.
  if (m_tips.size() == 1) ShowFrontTip();
}

void GPopMgr::ShowFrontTip() {
  while (!m_tips.empty()) {
    const PopTipItem& item = m_tips.front();
    DM::DMSmartPtrT<GPopTipWnd> tip;
    tip.Attach(new GPopTipWnd());
    if (tip->Show(item.tipId, item.time, item.content, item.summary)) {
      // The item stays at the front while its window is open; that is how PushTip knows a tip is
      // showing.
      m_pCurTip = tip;
      m_hCurTip = tip->GetSafeHwnd();
      return;
    }
    // No event would ever come for it: the tips behind it would wait for
    // good.
    DMLOG(4, L"[poptip] tip %d dropped: its window could not be made", item.tipId);
    // item refers to the front element, so the log line has to come before this pop.
    m_tips.pop_front();
  }
  m_hCurTip = nullptr;
}

// Withdraws a tip, shown or waiting, with every duplicate of its id. With 7, 8, 7 queued and 7 on
// show, the window is destroyed, both 7s go and 8 appears. Closing 8 instead only shortens the
// queue, and 7 stays open.
void GPopMgr::CloseTip(int tipId) {
  bool closedShown = false;
  if (m_pCurTip && m_pCurTip->IsWindow() && m_pCurTip->GetTipId() == tipId) {
    DestroyCurrentTip();
    closedShown = true;
  }
  // Has to be read before the loop below, which may erase the front.
  const bool frontWithdrawn = !m_tips.empty() && m_tips.front().tipId == tipId;
  for (auto it = m_tips.begin(); it != m_tips.end();) {
    it = it->tipId == tipId ? m_tips.erase(it) : it + 1;
  }
  // The tip on show (or the one whose closing is on its way) went: the
  // next one takes its place.
  if ((closedShown || frontWithdrawn) && !m_tips.empty()) ShowFrontTip();
}

bool GPopMgr::slotPopTipWnd(EventSender*, Bundle& data) {
  PushTip(data.getInt(XML_ID, 0), data.getInt(XML_TIME, kDefaultTipTime),
          data.getStringW(XML_CONTENT), data.getStringW(L"SUMMARY"));
  return true;
}

bool GPopMgr::slotPopTipEvt(EventSender*, Bundle& data) {
  if (data.getInt(L"evtType", 0) != kTipClosing) return false;
  if (m_tips.empty()) return true;
  // The closing tip destroyed itself before this delivery; a tip that is
  // still open is the next one, shown already (CloseTip moved on), and the
  // notice is an old one.
  if (m_pCurTip && m_pCurTip->IsWindow()) return true;
  // The closed tip leaves the queue only now. A tip pushed between the closing and this event was
  // merely appended, so it is shown once, from here.
  m_tips.pop_front();
  if (m_tips.empty()) {
    m_hCurTip = nullptr;
    return true;
  }
  ShowFrontTip();
  return true;
}

// ---- clock reminders -----------------------------------------------------------------------

void GPopMgr::OnRemove(const GPopData& value) {
  // Passes over a reminder whose window was never made or has been closed by the user.
  if (value.window && value.window->IsWindow()) value.window->CloseWnd();
}

// Null for an unknown id. A reminder the user closed can still be found until OpenReminder next
// sweeps the list.
GPopWnd* GPopMgr::FindReminder(int id) const {
  const GPopData* data = FindObj(id);
  return data ? data->window.get() : nullptr;
}

void GPopMgr::OpenReminder(int type, Bundle& data) {
  // Reminders the user closed go first (without the hook: nothing is open).
  for (auto it = begin(); it != end();) {
    // Erase supplies the iterator to go on with, since the erased one can't be advanced.
    it = it->second.window && !it->second.window->IsWindow() ? Erase(it) : std::next(it);
  }
  // Filled by position, so the order must match GPopWnd::Texts. Only a task reminder carries a
  // task name.
  GPopWnd::Texts texts = {data.getStringW(XML_GAMEID),
                          data.getStringW(XML_SERVERID),
                          std::wstring(),
                          std::wstring(),
                          data.getStringW(L"GAMENAME"),
                          data.getStringW(L"SERVERNAME"),
                          type == kClockTask ? data.getStringW(L"TASKNAME") : std::wstring()};
  GPopData entry;
  entry.type = type;
  entry.window.Attach(new GPopWnd());
  entry.window->SetData(type, texts);
  const int id = m_nNextClockId++;
  entry.window->SetId(id);
  // The entry is listed before its window is created, so it can be found by id during the
  // creation; if that fails, RemoveKey takes it out again. The id is used up either way.
  AddKey(id, entry);
  GPopData* stored = FindObj(id);
  if (stored && stored->window && (stored->type == kClockKf || stored->type == kClockTask)) {
    if (!stored->window->CreateWnd()) RemoveKey(id);
  }
}

bool GPopMgr::slotClockKfTrigger(EventSender*, Bundle& data) {
  OpenReminder(kClockKf, data);
  return true;
}

bool GPopMgr::slotClockTaskTrigger(EventSender*, Bundle& data) {
  OpenReminder(kClockTask, data);
  return true;
}

// Clock reminders stay open. The queue is emptied before the tip is destroyed, so a closing event
// that arrives afterwards finds nothing to pop.
bool GPopMgr::slotLoginSuccess(EventSender*, Bundle&) {
  DestroyPopUps();
  m_tips.clear();
  DestroyCurrentTip();
  return true;
}
