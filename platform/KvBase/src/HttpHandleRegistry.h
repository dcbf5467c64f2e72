#pragma once
// The live request or download objects of one service, so that Free... can
// tell a live object from a stale pointer.
//
// The hall frees some objects twice (the owner frees the download and then
// deletes the wrapper, whose destructor frees it again). A freed object is
// therefore not given back to the heap at once: it is kept, emptied, among
// the last kKeep freed objects, so its address can't be handed out again to
// a new object while a second free of the old pointer may still come. That
// second free then finds the pointer not live and does nothing.
//
// Callable from any thread.
#include <cstddef>
#include <deque>
#include <mutex>
#include <unordered_set>

namespace kvhttp {

template <class T>
class HandleRegistry {
 public:
  static constexpr size_t kKeep = 256;

  void Add(T* object) {
    std::lock_guard<std::mutex> lock(mu_);
    live_.insert(object);
  }

  // True when object was live; it no longer is.
  bool Remove(T* object) {
    std::lock_guard<std::mutex> lock(mu_);
    return live_.erase(object) != 0;
  }

  // Takes an object that no thread uses any more (it was Remove()d and has
  // wound down) and deletes it once kKeep newer ones have been retired.
  void Retire(T* object) {
    T* oldest = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      retired_.push_back(object);
      if (retired_.size() > kKeep) {
        oldest = retired_.front();
        retired_.pop_front();
      }
    }
    delete oldest;
  }

  int LiveCount() const {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<int>(live_.size());
  }

 private:
  mutable std::mutex mu_;
  std::unordered_set<T*> live_;
  std::deque<T*> retired_;
};

}  // namespace kvhttp
