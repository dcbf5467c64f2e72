#include "KvMain.h"

#include "KvMainImpl.h"
#include "KvRegMgr.h"

DM_SINGLETON_INSTANCE(KvMain);
template class DM::DMSingletonT<KvMain>;

// The base class has set the singleton pointer before this body runs, and
// clears it after the implementation object has been released.
KvMain::KvMain() { m_pImpl.Attach(new KvMainImpl()); }

KvMain::~KvMain() { m_pImpl.Release(); }

KvMain* KvMain::getSingletonPtr() { return ms_Singleton; }
KvMain& KvMain::getSingleton() { return *ms_Singleton; }

bool KvMain::InitPrepare() { return m_pImpl->InitPrepare(); }
bool KvMain::InitMain() { return m_pImpl->InitMain(); }
bool KvMain::UnInitMain() { return m_pImpl->UnInitMain(); }
bool KvMain::UnInitPrepare() { return m_pImpl->UnInitPrepare(); }

int KvMain::Register(DM::IDMReg& RegObj, bool bReplace, bool bMakeDef) {
  return m_pImpl->GetRegMgr()->Register(RegObj, bReplace, bMakeDef);
}

int KvMain::GetDefRegObj(void** pObj, int RegType) { return m_pImpl->GetDefRegObj(pObj, RegType); }

bool KvMain::GetExitState() { return m_pImpl->GetExitState(); }
