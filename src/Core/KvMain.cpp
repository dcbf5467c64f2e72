#include "KvMain.h"

#include "KvMainImpl.h"

KvMain* KvMain::s_singleton = nullptr;

KvMain::KvMain() : impl_(std::make_unique<KvMainImpl>()) { s_singleton = this; }

KvMain::~KvMain() {
  impl_.reset();
  s_singleton = nullptr;
}

KvMain* KvMain::getSingletonPtr() { return s_singleton; }
KvMain& KvMain::getSingleton() { return *s_singleton; }

bool KvMain::InitPrepare() { return impl_->InitPrepare(); }
bool KvMain::InitMain() { return impl_->InitMain(); }
bool KvMain::UnInitMain() { return impl_->UnInitMain(); }
bool KvMain::UnInitPrepare() { return impl_->UnInitPrepare(); }
