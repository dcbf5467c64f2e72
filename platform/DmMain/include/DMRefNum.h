#pragma once
#include <windows.h>

#include "DmMainDef.h"

namespace DM {

// Intrusive reference counting. A new object starts with one reference;
// AddRef and Release count it, and OnFinalRelease runs when the count reaches
// zero (by default it deletes the object). Callable from any thread: the
// count is changed with interlocked operations.
//
// An extra Release on an object whose count is already zero is refused and
// logged instead of deleting the object a second time.
class DM_EXPORT DMRefNum {
 public:
  DMRefNum();
  // A copy is a new object: it starts with its own single reference.
  DMRefNum(const DMRefNum&);
  DMRefNum& operator=(const DMRefNum&);

  virtual void OnFinalRelease();
  virtual ~DMRefNum();

  long AddRef();
  long Release();
  long GetRefCount() const;

 private:
  volatile LONG m_nRefCount;
};

}  // namespace DM
