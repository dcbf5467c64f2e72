#pragma once
#include <windows.h>

#include "DmMainDef.h"

namespace DM {

// A recursive lock over a critical section: the thread that holds it may take
// it again. Callable from any thread. Never hold it across a blocking call
// (a modal dialog, a wait, a download).
class DM_EXPORT DMLock {
 public:
  DMLock();
  ~DMLock();
  DMLock(const DMLock&) = delete;
  DMLock& operator=(const DMLock&) = delete;

  void Lock();
  void Unlock();
  bool TryLock();

 private:
  CRITICAL_SECTION m_cs;
};

// Holds a DMLock for the lifetime of the object: DMAutoLock guard(&m_lock);
// A null lock is accepted and does nothing.
class DM_EXPORT DMAutoLock {
 public:
  explicit DMAutoLock(DMLock* lock);
  explicit DMAutoLock(DMLock& lock);
  ~DMAutoLock();
  DMAutoLock(const DMAutoLock&) = delete;
  DMAutoLock& operator=(const DMAutoLock&) = delete;

 private:
  DMLock* m_lock;
};

}  // namespace DM
