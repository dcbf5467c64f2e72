#pragma once
#include <memory>
#include <string>
#include <thread>

#include "httplib.h"

namespace kvtest {

// A real HTTP server on 127.0.0.1 and a free port, run in process on a
// thread of its own. Register handlers on server() before Start(); Stop()
// (or destruction) ends it and joins the thread. A GET's body reaches the
// handler as req.body, as at LobbyServices.exe (GetBodyServer).
class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& server() { return *server_; }
  // Binds and starts serving; false when no port could be bound.
  bool Start();
  void Stop();

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;
  std::wstring UrlW(const std::string& path) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace kvtest
