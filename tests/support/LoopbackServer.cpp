#include "LoopbackServer.h"

#include <chrono>

#include "GetBodyServer.h"

namespace kvtest {

LoopbackServer::LoopbackServer() : server_(std::make_unique<lobby::GetBodyServer>()) {}

LoopbackServer::~LoopbackServer() { Stop(); }

bool LoopbackServer::Start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return false;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // listen_after_bind sets the running flag almost at once; wait for it so
  // that Stop() right after Start() can't race the loop's start.
  for (int i = 0; i < 2000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void LoopbackServer::Stop() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string LoopbackServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::wstring LoopbackServer::UrlW(const std::string& path) const {
  std::string u = Url(path);
  return std::wstring(u.begin(), u.end());
}

}  // namespace kvtest
