#pragma once
#include <windows.h>

#include "KvBaseDef.h"

// The synchronisation objects of the library. All are callable from any
// thread; the kernel (or the critical section) does the locking.

// A waitable kernel object that the object owns and closes. A copy holds a
// duplicate of the handle (DuplicateHandle), so both name the same kernel
// object and each closes its own handle; a member-wise copy would close one
// handle twice.
class KVBASE_API CSynchronousObject {
 public:
  explicit CSynchronousObject(HANDLE owned = nullptr);
  CSynchronousObject(const CSynchronousObject& other);
  CSynchronousObject& operator=(const CSynchronousObject& other);
  virtual ~CSynchronousObject();

  // Waits for the object; true when it was signalled (or, for a mutex, taken
  // over from a thread that ended holding it).
  virtual bool Lock(DWORD timeoutMs = INFINITE);
  virtual bool Unlock() = 0;
  // The counted form some objects have; it does nothing here.
  virtual bool Unlock(long count, long* previousCount);

  HANDLE GetHandle() const { return m_hObject; }
  operator HANDLE() const { return m_hObject; }  // NOLINT: used with the Wait* calls
  bool IsValid() const { return m_hObject != nullptr; }

 protected:
  HANDLE m_hObject;
};

// A Win32 event. The defaults are those the hall uses everywhere: automatic
// reset, not signalled, unnamed. With a name, an existing event of that name
// is opened (GetLastError() answers ERROR_ALREADY_EXISTS after construction).
class KVBASE_API CEventObj : public CSynchronousObject {
 public:
  explicit CEventObj(bool manualReset = false, bool initiallySet = false,
                     const wchar_t* name = nullptr, SECURITY_ATTRIBUTES* security = nullptr);
  CEventObj(const CEventObj& other) = default;
  CEventObj& operator=(const CEventObj& other) = default;

  bool SetEvent();
  bool ResetEvent();
  bool PulseEvent();
  // Waits; true when signalled within timeoutMs.
  bool Wait(DWORD timeoutMs = INFINITE) { return Lock(timeoutMs); }
  bool IsSet() const;  // a zero wait: consumes the signal of an auto-reset event
  bool Unlock() override { return true; }
  using CSynchronousObject::Unlock;
};

// A critical section: recursive for its owning thread. Lock with a timeout
// of 0 only tries; any other timeout waits without limit. Not copyable (a
// critical section can't be copied).
class KVBASE_API CCriticalSectionObj : public CSynchronousObject {
 public:
  CCriticalSectionObj();
  ~CCriticalSectionObj() override;
  CCriticalSectionObj(const CCriticalSectionObj&) = delete;
  CCriticalSectionObj& operator=(const CCriticalSectionObj&) = delete;

  bool Lock(DWORD timeoutMs = INFINITE) override;
  bool Unlock() override;
  using CSynchronousObject::Unlock;
  CRITICAL_SECTION* GetSection() { return &section_; }

 private:
  CRITICAL_SECTION section_;
};

// Holds a lock for one scope:
//   CAutoLock lock(m_cs);
class CAutoLock {
 public:
  explicit CAutoLock(CSynchronousObject& object) : object_(object), locked_(object.Lock()) {}
  ~CAutoLock() {
    if (locked_) object_.Unlock();
  }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;
  bool IsLocked() const { return locked_; }

 private:
  CSynchronousObject& object_;
  bool locked_;
};
