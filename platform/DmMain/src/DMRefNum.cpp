#include "DMRefNum.h"

#include "DMLogDispatch.h"

namespace DM {

DMRefNum::DMRefNum() : m_nRefCount(1) {}

DMRefNum::DMRefNum(const DMRefNum&) : m_nRefCount(1) {}

DMRefNum& DMRefNum::operator=(const DMRefNum&) {
  // The count belongs to this object, not to the value it takes.
  return *this;
}

DMRefNum::~DMRefNum() {}

void DMRefNum::OnFinalRelease() { delete this; }

long DMRefNum::AddRef() { return InterlockedIncrement(&m_nRefCount); }

long DMRefNum::Release() {
  LONG n = InterlockedDecrement(&m_nRefCount);
  if (n == 0) {
    OnFinalRelease();
  } else if (n < 0) {
    // An unbalanced Release: the object has been finalised already (or is
    // owned by value). Deleting it again would corrupt the heap, so keep
    // the count at zero and report the caller.
    InterlockedIncrement(&m_nRefCount);
    DMLOG(4, L"[dmref] Release on an object whose count is already 0");
    n = 0;
  }
  return n;
}

long DMRefNum::GetRefCount() const { return m_nRefCount; }

}  // namespace DM
