#include "UpdateController.h"

UpdateController::UpdateController() = default;

UpdateController::~UpdateController() { uninit(); }

bool UpdateController::init(UpdateNotifyCallback callback, void* context, int notify_type,
                            const wchar_t* oem_id, const wchar_t* product_name) {
  std::lock_guard<std::mutex> hold(lock_);
  callback_ = callback;
  context_ = context;
  notify_type_ = notify_type;
  oem_id_ = oem_id ? oem_id : L"";
  product_name_ = product_name ? product_name : L"";
  start_update_count_ = 0;
  return callback != nullptr;
}

bool UpdateController::startUpdate() {
  std::lock_guard<std::mutex> hold(lock_);
  if (callback_ == nullptr) return false;
  ++start_update_count_;
  return true;
}

void UpdateController::uninit() {
  std::lock_guard<std::mutex> hold(lock_);
  callback_ = nullptr;
  context_ = nullptr;
  notify_type_ = 0;
  oem_id_.clear();
  product_name_.clear();
  start_update_count_ = 0;
}

bool UpdateController::IsInitialised() const {
  std::lock_guard<std::mutex> hold(lock_);
  return callback_ != nullptr;
}

int UpdateController::GetNotifyType() const {
  std::lock_guard<std::mutex> hold(lock_);
  return notify_type_;
}

std::wstring UpdateController::GetOemId() const {
  std::lock_guard<std::mutex> hold(lock_);
  return oem_id_;
}

std::wstring UpdateController::GetProductName() const {
  std::lock_guard<std::mutex> hold(lock_);
  return product_name_;
}

void* UpdateController::GetContext() const {
  std::lock_guard<std::mutex> hold(lock_);
  return context_;
}

int UpdateController::GetStartUpdateCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return start_update_count_;
}

bool UpdateController::NotifyForTesting(int id, int progress) {
  UpdateNotifyCallback callback;
  void* context;
  {
    std::lock_guard<std::mutex> hold(lock_);
    callback = callback_;
    context = context_;
  }
  // Called without the lock, so the callback may use the controller.
  if (callback == nullptr) return false;
  callback(id, progress, context);
  return true;
}
