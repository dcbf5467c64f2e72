#include "KvContain.h"

KvContain::KvContain(LPCWSTR lpszName) { (void)lpszName; }
KvContain::~KvContain() = default;
