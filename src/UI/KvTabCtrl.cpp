#include "KvTabCtrl.h"

KvTabCtrl::KvTabCtrl() = default;
KvTabCtrl::~KvTabCtrl() = default;
