#include "KeyToolMgr.h"

KeyToolMgr::KeyToolMgr() = default;
KeyToolMgr::~KeyToolMgr() = default;

void KeyToolMgr::Uninit() { m_package.Stop(); }

void KeyToolMgr::HideKeyTool(const wchar_t* text) { (void)text; }

void KeyToolMgr::NotifyTabClosed(const std::wstring& tag) { (void)tag; }

void KeyToolMgr::QueryExit(bool& bExit) {
  ++m_nQueryExit;
  if (!m_bExitAnswer) bExit = false;
}
