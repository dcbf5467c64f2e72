#include "AccountTrusteeMgr.h"

AccountTrusteeMgr::AccountTrusteeMgr() = default;
AccountTrusteeMgr::~AccountTrusteeMgr() = default;

void AccountTrusteeMgr::ConnectEvents() {}

void AccountTrusteeMgr::Uninit() {}

bool AccountTrusteeMgr::FindAccount(std::wstring key, TrusteeRecord& out) {
  (void)key;
  (void)out;
  return false;
}
