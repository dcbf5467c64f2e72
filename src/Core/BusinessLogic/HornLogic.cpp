#include "HornLogic.h"

HornLogic::HornLogic() = default;
HornLogic::~HornLogic() = default;

bool HornLogic::Init() { return true; }

bool HornLogic::Uninit() { return true; }

bool HornLogic::AddHorn(const HornItem& item) {
  CAutoLock hold(m_lock);
  m_queue.push_back(item);
  return true;
}

void HornLogic::OnTick() {}

bool HornLogic::HasHorn() const {
  CAutoLock hold(m_lock);
  return m_bHornForTesting || !m_queue.empty();
}

std::vector<HornItem> HornLogic::GetQueueForTesting() const {
  CAutoLock hold(m_lock);
  return m_queue;
}
