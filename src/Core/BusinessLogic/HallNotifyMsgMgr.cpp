#include "HallNotifyMsgMgr.h"

#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"

HallNotifyMsgMgr::HallNotifyMsgMgr() = default;
HallNotifyMsgMgr::~HallNotifyMsgMgr() = default;

void HallNotifyMsgMgr::Uninit() {}

void HallNotifyMsgMgr::ShowHallMsgWnd() { ++m_nShowMsgWnd; }

bool HallNotifyMsgMgr::IsHeadAnimationVisible() {
  KvMain* hall = KvMain::getSingletonPtr();
  KvMainImpl* impl = hall ? hall->GetImpl() : nullptr;
  if (impl == nullptr || !impl->m_pMainWnd) return false;
  DM::DUIWindow* animation = impl->m_pMainWnd->FindChildByName(L"HeadAnimation");
  return animation != nullptr && animation->DM_IsVisible(true);
}
