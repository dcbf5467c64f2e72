#include "ExitPopWndMgr.h"

#include <windows.h>

#include <cwchar>

#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"

namespace {

std::wstring Today() {
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  wchar_t day[16] = L"";
  swprintf(day, 16, L"%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
  return day;
}

}  // namespace

ExitPopWndMgr::ExitPopWndMgr() = default;
ExitPopWndMgr::~ExitPopWndMgr() = default;

// Nothing to set up: the prompts are made when the user exits.
void ExitPopWndMgr::Init() {}

void ExitPopWndMgr::Uninit() {
  m_due = kNone;
  m_shown = kNone;
}

void ExitPopWndMgr::ExitHallConfirm(bool& canClose) {
  if (m_due == kNone) return;
  m_shown = m_due;
  // Shown once: the next exit request (the prompt's own) goes through.
  m_due = kNone;
  m_strLastDay = Today();
  DMLOG(2, L"[exithall] exit prompt %d shown", static_cast<int>(m_shown));
  KvMain* hall = KvMain::getSingletonPtr();
  KvMainImpl* impl = hall ? hall->GetImpl() : nullptr;
  if (impl && impl->m_pMainWnd && impl->m_pMainWnd->IsWindow()) {
    impl->m_pMainWnd->ShowWindow(SW_HIDE);
  }
  canClose = false;
}

void ExitPopWndMgr::ExitHall() {
  m_shown = kNone;
  EventGlobal::fireEvent("GSEVT_EXITHALL");
}
