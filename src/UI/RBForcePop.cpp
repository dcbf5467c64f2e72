#include "RBForcePop.h"

#include <algorithm>
#include <atomic>

#include "GameListMgr.h"
#include "KvContainHall.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "RBConfig.h"

namespace {

std::atomic<unsigned> g_spanDivisor{1};

std::wstring GameNameOf(const std::wstring& gameId) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl && impl->m_pGameListMgr ? impl->m_pGameListMgr->GetGameName(gameId) : gameId;
}

}  // namespace

RBForcePop::RBForcePop() : m_timer(this, &RBForcePop::OnTimer) {}

RBForcePop::~RBForcePop() { m_timer.Stop(); }

void RBForcePop::SetSpanDivisorForTesting(unsigned divisor) { g_spanDivisor = divisor == 0 ? 1 : divisor; }

void RBForcePop::Init(RBForcePopHost* bar) {
  m_pBar = bar;
  m_queue.clear();
  const RBConfig* config = bar ? bar->GetConfig() : nullptr;
  if (!config) return;
  const RBExpandPicConf& expand = config->GetExpandConf();
  if (expand.forcePop.present) {
    ForcePopEntry entry;
    entry.runId = expand.runId;
    entry.picName = expand.picName;
    entry.timespan = expand.forcePop.timespan;
    entry.priority = expand.forcePop.priority;
    entry.isExpand = 1;
    m_queue.push_back(entry);
  }
  for (const auto& item : config->GetItems()) {
    // Among entries of one time span the higher priority wins, the earlier
    // one on a tie. Items without a pop-up take part with span 0 and
    // priority 0, as their records hold.
    bool add = true;
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
      if (it->timespan != item->forcePop.timespan) continue;
      if (it->priority < item->forcePop.priority) {
        m_queue.erase(it);
        break;
      }
      add = false;
    }
    if (add && item->forcePop.present) {
      ForcePopEntry entry;
      entry.runId = item->runId;
      entry.picName = item->picName;
      entry.timespan = item->forcePop.timespan;
      entry.priority = item->forcePop.priority;
      m_queue.push_back(entry);
    }
  }
  const RBBubbleConf& bubble = config->GetBubbleConf();
  if (!bubble.picName.empty()) {
    ForcePopEntry entry;
    entry.timespan = bubble.timespan;
    entry.isBubble = 1;
    m_queue.push_back(entry);
  }
  if (m_queue.empty()) return;
  std::stable_sort(m_queue.begin(), m_queue.end(),
                   [](const ForcePopEntry& a, const ForcePopEntry& b) { return a.timespan < b.timespan; });
  Arm(m_queue.front().timespan);
}

void RBForcePop::Arm(uint32_t delay) {
  m_timer.Stop();
  m_armed.push_back(delay);
  m_timer.Start(delay / g_spanDivisor.load());
}

void RBForcePop::OnTimer() {
  if (m_queue.empty()) return;
  const ForcePopEntry due = m_queue.front();
  m_queue.erase(m_queue.begin());
  if (m_pBar && m_pBar->IsActive()) {
    Pop(due);
  } else {
    m_deferred.push_back(due);
  }
  // Each entry falls due at its own span after Init: wait only for the
  // difference to the next one.
  if (!m_queue.empty()) Arm(m_queue.front().timespan - due.timespan);
}

void RBForcePop::Pop(ForcePopEntry entry) {
  if (!m_pBar) return;
  if (entry.isBubble) {
    m_pBar->ShowBubble();  // the bubble reports itself when it shows
    return;
  }
  const RBConfig* config = m_pBar->GetConfig();
  int32_t recordId = 0;
  std::wstring picName;
  if (entry.isExpand) {
    m_pBar->OnExpandAction();
    if (config) {
      recordId = config->GetExpandConf().id;
      picName = config->GetExpandConf().picName;
    }
  } else {
    m_pBar->OnItemAction(entry.runId);
    const RBFunctionPicConf* item = config ? config->FindItem(entry.runId) : nullptr;
    if (!item) return;
    recordId = item->id;
    picName = item->picName;
  }
  const std::wstring& gameId = m_pBar->GetGameId();
  KvContainHall::Get().PostUsageEvent(
      L"login/sidebarhint/pop/" + std::to_wstring(recordId) + L"/" + gameId,
      L"登录/右栏提示/弹窗/" + picName + L"/" + GameNameOf(gameId));
}

void RBForcePop::FlushDeferred() {
  // Moved out first: a pop-up may run a message loop in which the timer
  // defers more entries; those wait for the next activation.
  std::vector<ForcePopEntry> deferred;
  deferred.swap(m_deferred);
  for (const ForcePopEntry& entry : deferred) Pop(entry);
}
