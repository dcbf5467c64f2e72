#pragma once
#include <new>

#include "DMBase.h"
#include "IDMReg.h"
#include "KvDUIBaseNames.h"
#include "KvExport.h"

// The page proxy of one tab, which drives the page host.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIWindow exists.
//
// UI thread only.
class KV_EXPORT KvContain : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"KvContain", KvDUIBase::kWindow, DM::DMREG_Window)
 public:
  // The framework creates it with the name "Contain" (see the helper below).
  explicit KvContain(LPCWSTR lpszName);
  ~KvContain() override;
  KvContain(const KvContain&) = delete;
  KvContain& operator=(const KvContain&) = delete;
};

// The page proxy is made with its name, not with a default constructor.
template <>
inline void* DM::DMRegHelperT<KvContain>::CreateObject() const {
  return static_cast<void*>(new (std::nothrow) KvContain(L"Contain"));
}
