#pragma once
#include <cstdint>
#include <new>
#include <tuple>
#include <utility>

#include "ITask.h"

// The empty argument list of a RunnableMethod.
using Tuple0 = std::tuple<>;

// A task that calls one member function of a reference-counted object
// (T derives from DM::DMRefNum). The task holds one reference on the object
// from construction until it is cancelled or destroyed, so a manager stays
// alive while its start-up task is queued, even when its owner has already
// let it go. The member function's result, if any, is dropped.
//
// Run executes on the worker thread; the member function must guard whatever
// it shares with the UI thread. Cancel and the destructor may run on the
// thread that stops the worker.
template <class T, class Method, class Params = Tuple0>
class RunnableMethod : public ICancelableTask {
 public:
  // The marker left in the object field of a destroyed task, so that a
  // stale pointer to the task shows up at once in a crash dump.
  static constexpr std::uintptr_t kDeadMarker = 0xDEAD7A53u;

  RunnableMethod(T* obj, Method method, Params params = Params())
      : obj_(obj), method_(method), params_(std::move(params)) {
    if (obj_) obj_->AddRef();
  }

  ~RunnableMethod() override {
    ReleaseObject();
    // A volatile store, so that the compiler keeps it although the object's
    // lifetime ends here.
    *reinterpret_cast<T* volatile*>(&obj_) = reinterpret_cast<T*>(kDeadMarker);
  }

  RunnableMethod(const RunnableMethod&) = delete;
  RunnableMethod& operator=(const RunnableMethod&) = delete;

  void Run() override {
    if (!obj_) return;
    T* obj = obj_;
    Method method = method_;
    std::apply([obj, method](auto&... args) { (obj->*method)(args...); }, params_);
  }

  void Cancel() override { ReleaseObject(); }

  // Whether the task still holds its object (false once cancelled).
  bool HoldsObject() const { return obj_ != nullptr; }

 private:
  void ReleaseObject() {
    T* obj = obj_;
    obj_ = nullptr;
    if (obj) obj->Release();
  }

  T* obj_;
  Method method_;
  Params params_;
};

// A new task for obj->method() with one reference that the caller hands to
// KvWork::AddTask; null when memory runs out (AddTask refuses null). name
// labels the task in diagnostics and tests, for example
// L"GamePluginMgr::InitLoad".
template <class T, class Method>
RunnableMethod<T, Method, Tuple0>* NewRunnableMethod(T* obj, Method method,
                                                      const std::wstring& name = std::wstring()) {
  auto* task = new (std::nothrow) RunnableMethod<T, Method, Tuple0>(obj, method);
  if (task) task->SetTaskName(name);
  return task;
}
