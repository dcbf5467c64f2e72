#include "RightBarCmdHelper.h"

#include "Bundle.h"
#include "EventGlobal.h"

RightBarCmdHelper& RightBarCmdHelper::GetInstance() {
  static RightBarCmdHelper helper;
  return helper;
}

bool RightBarCmdHelper::FireCmd(const std::wstring& role, const std::wstring& url, const std::wstring& title,
                                int width, int height, const std::wstring& align, const std::wstring& gameid,
                                const std::wstring& tabid) {
  Bundle cmd;
  cmd.putStringW(L"role", role);
  cmd.putStringW(L"url", url);
  cmd.putStringW(L"title", title);
  cmd.putInt(L"width", width);
  cmd.putInt(L"height", height);
  cmd.putStringW(L"align", align);
  cmd.putStringW(L"gameid", gameid);
  cmd.putStringW(L"tabid", tabid);
  EventGlobal::fireEvent("GSEVT_RIGHTBAR_DOCMD", cmd);
  return true;
}
