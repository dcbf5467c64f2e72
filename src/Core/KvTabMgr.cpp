#include "KvTabMgr.h"

KvTabMgr::KvTabMgr() = default;
KvTabMgr::~KvTabMgr() = default;

void KvTabMgr::Init() {}

void KvTabMgr::Uninit() {}
