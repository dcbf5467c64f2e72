#pragma once
#include <windows.h>

#include "DMSingletonT.h"
#include "DMSmartPtrT.h"
#include "IDMReg.h"
#include "KvExport.h"

class KvMain;
class KvMainImpl;

// The singleton template's own members are exported from this module, which
// holds ms_Singleton (KvMain.cpp); other modules import them.
extern template class KV_EXPORT DM::DMSingletonT<KvMain>;

// The module's exported facade, and the host's whole view of it. The host
// constructs exactly one KvMain before anything else, calls InitPrepare and
// InitMain, runs its message loop, then calls UnInitMain and UnInitPrepare
// and destroys it. KvMain owns the implementation object and forwards every
// call to it; the rest of the module reaches the long-lived objects through
// getSingletonPtr()->GetImpl().
//
// All members must be called on the host's UI thread (the one that calls
// InitPrepare). getSingletonPtr may be read from any thread: it is written
// only by the constructor and the destructor.
class KV_EXPORT KvMain : public DM::DMSingletonT<KvMain> {
 public:
  KvMain();
  ~KvMain() override;
  KvMain(const KvMain&) = delete;
  KvMain& operator=(const KvMain&) = delete;

  // Null before construction and after destruction.
  static KvMain* getSingletonPtr();
  static KvMain& getSingleton();

  bool InitPrepare();
  bool InitMain();
  // Both always true.
  bool UnInitMain();
  bool UnInitPrepare();

  // Adds a class to the module's object-type registry (created on first
  // use); the registry's result code unchanged. A host may call it before
  // InitPrepare: a class registered with bMakeDef is the one the module then
  // creates for its type (type 99 is left to the host).
  int Register(DM::IDMReg& RegObj, bool bReplace, bool bMakeDef);
  // The object held for a type, with one reference added for the caller:
  // 1 for a null pObj, else 0 (see KvMainImpl::GetDefRegObj).
  int GetDefRegObj(void** pObj, int RegType);
  // Whether the module has begun to exit; only ever goes from false to true.
  bool GetExitState();

  KvMainImpl* GetImpl() const { return m_pImpl.get(); }
  // The implementation object of the one facade; null while there is none.
  static KvMainImpl* CurrentImpl() {
    KvMain* hall = getSingletonPtr();
    return hall ? hall->GetImpl() : nullptr;
  }

 private:
  DM::DMSmartPtrT<KvMainImpl> m_pImpl;
};
