#include "AccountSubMgr.h"

AccountSubMgr::AccountSubMgr() = default;
AccountSubMgr::~AccountSubMgr() = default;

void AccountSubMgr::ConnectEvents() {}

void AccountSubMgr::Uninit() {}

bool AccountSubMgr::FindAccount(std::wstring name, SubAccountRecord& out) {
  (void)name;
  (void)out;
  return false;
}
