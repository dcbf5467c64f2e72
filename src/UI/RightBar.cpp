#include "RightBar.h"

#include "KvContain.h"
#include "RBConfig.h"
#include "RightBarCmdHelper.h"

RightBar::RightBar() = default;
RightBar::~RightBar() = default;

void RightBar::SetConfig(RBConfig* config) { m_pConfig.reset(config); }

void RightBar::Init(const std::wstring& gameId, const std::wstring& serverId,
                    const std::wstring& passport, KvContain* page) {
  m_strGameId = gameId;
  m_strServerId = serverId;
  m_strPassport = passport;
  m_pPage = page;
}

bool RightBar::Build(KvContain* page) {
  if (!page || page->DM_InsertChild(this) != DM::DM_ECODE_OK) return false;
  m_forcePop.Init(this);
  return true;
}

void RightBar::SetActive(bool active) {
  if (m_bActive == active) return;
  m_bActive = active;
  if (active) m_forcePop.FlushDeferred();
}

void RightBar::Expand() { m_bExpanded = true; }

void RightBar::Collapse() { m_bExpanded = false; }

void RightBar::Toggle() {
  if (m_bExpanded) {
    Collapse();
    m_bCollapsedByUser = true;
  } else {
    Expand();
    m_bCollapsedByUser = false;
  }
}

void RightBar::RestoreFromFullScreen() {
  if (!m_bCollapsedByUser) Expand();
}

void RightBar::ShowBubble() {}

void RightBar::OnExpandAction() {
  if (!m_pConfig) return;
  const RBExpandPicConf& expand = m_pConfig->GetExpandConf();
  RightBarCmdHelper::GetInstance().FireCmd(expand.picRole, expand.linkUrl, expand.picName,
                                           expand.popWidth, expand.popHeight, expand.popSite, L"",
                                           L"");
}

void RightBar::OnItemAction(int32_t runId) {
  const RBFunctionPicConf* item = m_pConfig ? m_pConfig->FindItem(runId) : nullptr;
  if (!item || item->showSecmenu) return;
  RightBarCmdHelper::GetInstance().FireCmd(item->picRole, item->linkUrl, item->picName,
                                           item->popWidth, item->popHeight, item->popSite,
                                           m_strGameId, L"");
}

DM::DUIWindow* RightBar::GetKeyToolFlag() {
  DM::DUIWindow* flag = FindChildByName(L"keytool_flag");
  return flag ? flag->DM_GetWindow(DM::GDW_PARENT) : nullptr;
}

DM::DUIWindow* RightBar::GetSpeedToolButton() {
  const int32_t runId = m_pConfig ? m_pConfig->FindSpeedItem() : 0;
  return runId == 0 ? nullptr : FindChildById(runId + 10000);
}
