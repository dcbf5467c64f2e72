#include "TaskCenterMgr.h"

#include "KvMain.h"
#include "KvMainImpl.h"
#include "UserConfigMgr.h"

TaskCenterMgr::TaskCenterMgr() = default;
TaskCenterMgr::~TaskCenterMgr() = default;

void TaskCenterMgr::Init() {}

void TaskCenterMgr::Uninit() {}

bool TaskCenterMgr::IsShowTaskCenter() {
  KvMain* hall = KvMain::getSingletonPtr();
  KvMainImpl* impl = hall ? hall->GetImpl() : nullptr;
  if (impl == nullptr || !impl->m_pUserCfgMgr) return true;
  return impl->m_pUserCfgMgr->ReadBool(L"Setting", L"ShowTaskCenter", true);
}
