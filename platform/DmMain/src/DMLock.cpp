/*
 * Wraps a Win32 critical section, which its owning thread may enter again if each Lock gets its
 * Unlock, and a guard that holds it for a scope.
 */
#include "DMLock.h"

namespace DM {

DMLock::DMLock() { InitializeCriticalSection(&m_cs); }
DMLock::~DMLock() { DeleteCriticalSection(&m_cs); }
void DMLock::Lock() { EnterCriticalSection(&m_cs); }
void DMLock::Unlock() { LeaveCriticalSection(&m_cs); }
bool DMLock::TryLock() { return TryEnterCriticalSection(&m_cs) != FALSE; }

DMAutoLock::DMAutoLock(DMLock* lock) : m_lock(lock) {
  // A null lock gives a guard that does nothing.
  if (m_lock) m_lock->Lock();
}
DMAutoLock::DMAutoLock(DMLock& lock) : m_lock(&lock) { m_lock->Lock(); }
DMAutoLock::~DMAutoLock() {
  if (m_lock) m_lock->Unlock();
}

}  // namespace DM
