#include "CefResourceMgr.h"

CefResourceMgr::CefResourceMgr() = default;
CefResourceMgr::~CefResourceMgr() = default;

void CefResourceMgr::Init() {}

void CefResourceMgr::Uninit() {}
