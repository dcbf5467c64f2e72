#include "DMEventMgr.h"

#include <algorithm>

#include "DUIWindow.h"

namespace DM {

DMEventArgs::DMEventArgs(DUIWindow* pSender)
    : m_pSender(pSender),
      m_hSenderWnd(0),
      m_IdFrom(0),
      m_szNameFrom(nullptr),
      m_iHandleCount(0),
      m_bHandled(false) {
  if (pSender) {
    m_hSenderWnd = pSender->GetDUIWnd();
    m_IdFrom = pSender->GetID();
    m_strNameFrom = pSender->GetName();
  }
  m_szNameFrom = m_strNameFrom.c_str();
}

DMEventArgs::~DMEventArgs() {}

bool DMEventArgs::IsValid() {
  // The handle map knows whether the sender is still alive, so an event
  // kept past its sender's destruction answers false instead of touching it.
  return m_pSender && DUIWindow::FromDUIWnd(m_hSenderWnd) == m_pSender;
}

DMSlotFunctorBase::~DMSlotFunctorBase() {}

DMCode DMFreeFunctionSlot::Run(DMEventArgs* pEvt) {
  return m_function ? m_function(pEvt) : DM_ECODE_FAIL;
}
DMSlotFunctorBase* DMFreeFunctionSlot::Clone() const {
  return new (std::nothrow) DMFreeFunctionSlot(m_function);
}
bool DMFreeFunctionSlot::Equal(const DMSlotFunctorBase& other) const {
  const DMFreeFunctionSlot* o = dynamic_cast<const DMFreeFunctionSlot*>(&other);
  return o && o->m_function == m_function;
}
const void* DMFreeFunctionSlot::GetOwner() const {
  return reinterpret_cast<const void*>(m_function);
}

DMEventMgr::DMEventMgr() {}

DMEventMgr::~DMEventMgr() {
  for (Entry& e : m_entries) delete e.slot;
  m_entries.clear();
}

bool DMEventMgr::SubscribeEvent(UINT eventId, const DMSlotFunctorBase& slot) {
  for (const Entry& e : m_entries) {
    if (!e.removed && e.id == eventId && e.slot->Equal(slot)) return false;
  }
  DMSlotFunctorBase* copy = slot.Clone();
  if (!copy) return false;
  m_entries.push_back(Entry{eventId, copy, false});
  return true;
}

bool DMEventMgr::UnSubscribeEvent(UINT eventId, const DMSlotFunctorBase& slot) {
  for (Entry& e : m_entries) {
    if (!e.removed && e.id == eventId && e.slot->Equal(slot)) {
      e.removed = true;
      Compact();
      return true;
    }
  }
  return false;
}

int DMEventMgr::UnSubscribeOwner(const void* owner, const void* key) {
  if (owner == nullptr) return 0;
  int count = 0;
  for (Entry& e : m_entries) {
    if (!e.removed && (e.slot->GetOwner() == owner || e.slot->GetOwnerKey() == key)) {
      e.removed = true;
      ++count;
    }
  }
  Compact();
  return count;
}

void DMEventMgr::UnSubscribeAll() {
  for (Entry& e : m_entries) e.removed = true;
  Compact();
}

bool DMEventMgr::IsSubscribed(UINT eventId) const { return GetSubscriberCount(eventId) > 0; }

size_t DMEventMgr::GetSubscriberCount(UINT eventId) const {
  size_t n = 0;
  for (const Entry& e : m_entries) {
    if (!e.removed && e.id == eventId) ++n;
  }
  return n;
}

void DMEventMgr::Compact() {
  // Entries are only dropped when no fire is walking the list; a fire in
  // progress skips the removed ones and compacts when it ends.
  if (m_firing > 0) return;
  auto it = std::remove_if(m_entries.begin(), m_entries.end(), [](const Entry& e) {
    if (e.removed) delete e.slot;
    return e.removed;
  });
  m_entries.erase(it, m_entries.end());
}

bool DMEventMgr::FireEvent(DMEventArgs& evt) {
  if (m_bMuted) return false;
  UINT id = evt.GetEventID();
  // Only the subscribers present when the fire starts run: the count is
  // fixed first, and entries are appended at the end.
  size_t count = m_entries.size();
  ++m_firing;
  bool handled = false;
  for (size_t i = 0; i < count && i < m_entries.size(); ++i) {
    if (m_entries[i].removed || m_entries[i].id != id) continue;
    DMSlotFunctorBase* slot = m_entries[i].slot;
    if (slot->Run(&evt) == DM_ECODE_OK) {
      ++evt.m_iHandleCount;
      handled = true;
    }
    if (evt.m_bHandled) break;
  }
  --m_firing;
  Compact();
  return handled;
}

}  // namespace DM
