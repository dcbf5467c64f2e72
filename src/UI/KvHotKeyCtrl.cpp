#include "KvHotKeyCtrl.h"

KvHotKeyCtrl::KvHotKeyCtrl() = default;
KvHotKeyCtrl::~KvHotKeyCtrl() = default;
