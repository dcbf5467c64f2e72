#include "McWindowCommon.h"

#include "DMEventMgr.h"
#include "DMLogDispatch.h"
#include "KvContainHall.h"
#include "KvString.h"

namespace mcwnd {

bool CreateOwned(DM::DMHWnd& wnd, const wchar_t* layout) {
  // A class of its own: the hall's main window is the one "DMWindow" of the
  // process that other programs look for.
  HWND owner = KvContainHall::Get().GetMainWnd();
  if (wnd.DM_CreateWindowEx(layout, L"DMMcWindow", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 0, 0, owner,
                            nullptr, false) == nullptr) {
    DMLOG(4, L"[mcwnd] the window of layout %s could not be made", layout);
    return false;
  }
  return true;
}

void SetText(DM::DMHWnd& wnd, const wchar_t* child, const std::wstring& text) {
  DM::DUIWindow* control = wnd.FindChildByName(child);
  if (control == nullptr) return;
  control->SetAttribute(L"text", text.c_str());
  control->DM_Invalidate();
}

void ShowCentred(DM::DMHWnd& wnd) {
  wnd.CenterWindow(KvContainHall::Get().GetMainWnd());
  wnd.ShowWindow(SW_SHOW);
}

bool IsClickOf(DM::DMEventArgs* evt, const wchar_t* name) {
  return evt != nullptr && evt->GetEventID() == DM::DMEVT_CMD && evt->m_szNameFrom != nullptr &&
         KVBASE::CompareNoCase(evt->m_szNameFrom, name) == 0;
}

}  // namespace mcwnd
