#include "HallNotifyMsgMgr.h"

HallNotifyMsgMgr::HallNotifyMsgMgr() = default;
HallNotifyMsgMgr::~HallNotifyMsgMgr() = default;

void HallNotifyMsgMgr::Uninit() {}

void HallNotifyMsgMgr::ShowHallMsgWnd() {}
