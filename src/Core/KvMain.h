#pragma once
#include <memory>

#include "KvExport.h"

class KvMainImpl;

// The module's exported facade, and the host's whole view of it. The host
// constructs exactly one KvMain, calls InitPrepare and InitMain, runs its
// message loop, then calls UnInitMain and UnInitPrepare and destroys it.
// All members must be called on the host's UI thread (the one that called
// InitPrepare); getSingletonPtr may be read from any thread.
class KV_EXPORT KvMain {
 public:
  KvMain();
  ~KvMain();
  KvMain(const KvMain&) = delete;
  KvMain& operator=(const KvMain&) = delete;

  // Null before construction and after destruction.
  static KvMain* getSingletonPtr();
  static KvMain& getSingleton();

  bool InitPrepare();
  bool InitMain();
  bool UnInitMain();
  bool UnInitPrepare();

  KvMainImpl* GetImpl() const { return impl_.get(); }

 private:
  static KvMain* s_singleton;
  std::unique_ptr<KvMainImpl> impl_;
};
