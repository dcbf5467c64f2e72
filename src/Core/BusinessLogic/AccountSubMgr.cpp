#include "AccountSubMgr.h"

AccountSubMgr::AccountSubMgr() = default;
AccountSubMgr::~AccountSubMgr() = default;

void AccountSubMgr::ConnectEvents() {}

void AccountSubMgr::Uninit() {}
