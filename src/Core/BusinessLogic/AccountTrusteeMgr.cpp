#include "AccountTrusteeMgr.h"

AccountTrusteeMgr::AccountTrusteeMgr() = default;
AccountTrusteeMgr::~AccountTrusteeMgr() = default;

void AccountTrusteeMgr::ConnectEvents() {}

void AccountTrusteeMgr::Uninit() {}
