/*
 * Wraps Win32 handles that can be waited on, and critical sections, behind lock and unlock calls.
 * The handle-based object owns its handle and closes it on destruction. Copying it duplicates the
 * handle, so both copies refer to the same kernel object and a signal sent through one is seen
 * through the other. A null handle is a legal state, left by a failed create or duplicate, in
 * which Lock and the event calls return false.
 */
#include "CSynchronousObject.h"

#include <string>

#include "Log.h"

namespace {

HANDLE Duplicate(HANDLE h) {
  if (!h) return nullptr;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    KVLOG(Log::LEVEL_ERROR,
          L"[sync] DuplicateHandle failed, error " + std::to_wstring(GetLastError()));
    return nullptr;
  }
  return copy;
}

}  // namespace

CSynchronousObject::CSynchronousObject(HANDLE owned) : m_hObject(owned) {}

CSynchronousObject::CSynchronousObject(const CSynchronousObject& other)
    : m_hObject(Duplicate(other.m_hObject)) {}

CSynchronousObject& CSynchronousObject::operator=(const CSynchronousObject& other) {
  if (this != &other) {
    // Duplicated before the old handle is closed. If duplication fails, the old handle is still
    // closed and this object is left with null.
    HANDLE copy = Duplicate(other.m_hObject);
    if (m_hObject) CloseHandle(m_hObject);
    m_hObject = copy;
  }
  return *this;
}

CSynchronousObject::~CSynchronousObject() {
  if (m_hObject) CloseHandle(m_hObject);
}

bool CSynchronousObject::Lock(DWORD timeoutMs) {
  if (!m_hObject) return false;
  DWORD r = WaitForSingleObject(m_hObject, timeoutMs);
  // WAIT_ABANDONED means a mutex's previous owner ended without releasing it. The wait still gives
  // ownership to this thread, so it counts as locked.
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

bool CSynchronousObject::Unlock(long, long*) { return true; }

CEventObj::CEventObj(bool manualReset, bool initiallySet, const wchar_t* name,
                     SECURITY_ATTRIBUTES* security)
    : CSynchronousObject(CreateEventW(security, manualReset, initiallySet, name)) {
  if (!m_hObject) {
    // Saved before logging, which may change the thread's last error, and put back so the creator
    // can still read it.
    DWORD error = GetLastError();
    KVLOG(Log::LEVEL_ERROR, L"[sync] CreateEventW failed, error " + std::to_wstring(error));
    SetLastError(error);
  }
}

bool CEventObj::SetEvent() { return m_hObject && ::SetEvent(m_hObject); }
bool CEventObj::ResetEvent() { return m_hObject && ::ResetEvent(m_hObject); }
bool CEventObj::PulseEvent() { return m_hObject && ::PulseEvent(m_hObject); }
bool CEventObj::IsSet() const {
  return m_hObject && WaitForSingleObject(m_hObject, 0) == WAIT_OBJECT_0;
}

CCriticalSectionObj::CCriticalSectionObj() { InitializeCriticalSection(&section_); }

CCriticalSectionObj::~CCriticalSectionObj() { DeleteCriticalSection(&section_); }

bool CCriticalSectionObj::Lock(DWORD timeoutMs) {
  if (timeoutMs == 0) return TryEnterCriticalSection(&section_) != FALSE;
  EnterCriticalSection(&section_);
  return true;
}

bool CCriticalSectionObj::Unlock() {
  LeaveCriticalSection(&section_);
  return true;
}
