#pragma once
// The live request or download objects of one service, so that Free... can
// refuse a pointer that is not a live object instead of releasing it.
//
// This is a check, not a licence to free twice: a released object is
// deleted as soon as no thread uses it any more, and its address may then be
// handed to a new object, which a stale second free would find live and
// release. Owners therefore forget their pointer when they free it (the
// hall's wrappers do); a refused free is logged so that an owner that does
// not is found.
//
// Callable from any thread.
#include <cstddef>
#include <mutex>
#include <unordered_set>

namespace kvhttp {

template <class T>
class HandleRegistry {
 public:
  void Add(T* object) {
    std::lock_guard<std::mutex> lock(mu_);
    live_.insert(object);
  }

  // True when object was live; it no longer is.
  bool Remove(T* object) {
    std::lock_guard<std::mutex> lock(mu_);
    return live_.erase(object) != 0;
  }

  int LiveCount() const {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<int>(live_.size());
  }

 private:
  mutable std::mutex mu_;
  std::unordered_set<T*> live_;
};

}  // namespace kvhttp
