#pragma once
// Include before <windows.h> (it brings <winsock2.h>); the binary links
// ws2_32 (through kv_test_support).
#include "RawListener.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvtest {

// A TCP server on 127.0.0.1 that takes every connection and never ends a
// reply: the service that hangs, which cpp-httplib can't play. kSilent
// reads each request and never answers; kTrickle answers "200" with a
// Content-Length it never reaches and sends one byte of the body every
// 100 ms. Connections stay open until the client drops them or the object
// goes. Start and the destructor belong to the test's thread; the readers
// are callable from any thread.
class StallListener {
 public:
  enum class Mode { kSilent, kTrickle };

  explicit StallListener(Mode mode) : mode_(mode) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~StallListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (auto& c : clients_) closesocket(c.first);
    if (listen_ != INVALID_SOCKET) closesocket(listen_);
    WSACleanup();
  }
  StallListener(const StallListener&) = delete;
  StallListener& operator=(const StallListener&) = delete;

  bool Start() {
    if (!ListenOnLoopback(listen_, port_, 32)) return false;
    thread_ = std::thread([this] { Loop(); });
    return true;
  }

  std::wstring UrlW(const std::wstring& path) const {
    return L"http://127.0.0.1:" + std::to_wstring(port_) + path;
  }
  // True once a request whose request line holds text has come in.
  bool Saw(const std::string& text) {
    std::lock_guard<std::mutex> lock(mu_);
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The request lines so far, one a line (for failure messages).
  std::string Lines() {
    std::lock_guard<std::mutex> lock(mu_);
    std::string all;
    for (const std::string& line : lines_) all += line + "\n";
    return all;
  }

 private:
  struct Client {
    std::string received;
    bool answered = false;  // the request is in (and, trickling, the head is out)
  };

  void Loop() {
    ULONGLONG last_drip = GetTickCount64();
    while (!stop_) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(listen_, &set);
      for (auto& c : clients_) {
        if (set.fd_count < FD_SETSIZE) FD_SET(c.first, &set);
      }
      timeval tv = {0, 20000};
      if (select(0, &set, nullptr, nullptr, &tv) > 0) {
        if (FD_ISSET(listen_, &set)) {
          SOCKET s = accept(listen_, nullptr, nullptr);
          if (s != INVALID_SOCKET) clients_[s] = Client();
        }
        std::vector<SOCKET> gone;
        for (auto& c : clients_) {
          if (FD_ISSET(c.first, &set) && !Read(c.first, c.second)) gone.push_back(c.first);
        }
        for (SOCKET s : gone) Drop(s);
      }
      if (mode_ == Mode::kTrickle && GetTickCount64() - last_drip >= 100) {
        last_drip = GetTickCount64();
        std::vector<SOCKET> gone;
        for (auto& c : clients_) {
          if (c.second.answered && send(c.first, "x", 1, 0) != 1) gone.push_back(c.first);
        }
        for (SOCKET s : gone) Drop(s);
      }
    }
  }

  // False when the client went.
  bool Read(SOCKET s, Client& c) {
    char buf[4096];
    int n = recv(s, buf, sizeof(buf), 0);
    if (n <= 0) return false;
    if (c.answered) return true;  // one request a connection is all it takes
    c.received.append(buf, static_cast<size_t>(n));
    if (c.received.find("\r\n\r\n") == std::string::npos) return true;
    {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.push_back(c.received.substr(0, c.received.find("\r\n")));
    }
    c.answered = true;
    if (mode_ == Mode::kTrickle) {
      static const char kHead[] =
          "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000000\r\n\r\n<html>";
      send(s, kHead, static_cast<int>(sizeof(kHead) - 1), 0);
    }
    return true;
  }

  void Drop(SOCKET s) {
    closesocket(s);
    clients_.erase(s);
  }

  const Mode mode_;
  SOCKET listen_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::map<SOCKET, Client> clients_;  // the loop's thread only (and the destructor after it)
  std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace kvtest
