#include "KFClockMgr.h"

KFClockMgr::KFClockMgr() = default;
KFClockMgr::~KFClockMgr() = default;

void KFClockMgr::Init() {}

void KFClockMgr::Uninit() {}

std::wstring KFClockMgr::GetClockListJson() { return L"{\"data\":[]}"; }
