#include "HotKeyMgr.h"

HotKeyMgr::HotKeyMgr() = default;
HotKeyMgr::~HotKeyMgr() = default;

void HotKeyMgr::Init(HWND) {}

void HotKeyMgr::UnregisterAll() {}
