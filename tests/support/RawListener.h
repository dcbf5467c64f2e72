#pragma once
// Include before <windows.h> (it brings <winsock2.h>); the binary links
// ws2_32.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace kvtest {

// A listening TCP socket on 127.0.0.1 and a free port; false when none
// could be had (the socket, if any, is still the caller's to close).
inline bool ListenOnLoopback(SOCKET& s, int& port, int backlog) {
  s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return false;
  int len = sizeof(a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return listen(s, backlog) == 0;
}

// A plain "ok" reply that ends the connection.
inline constexpr char kRawOkReply[] =
    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

// A bare TCP server on 127.0.0.1: reads each request (headers and a
// Content-Length body), records the bytes, answers with a fixed reply and
// closes. It serves what cpp-httplib won't: replies that break HTTP, and the
// body of a GET, which cpp-httplib does not read, and the header lines of a
// request in the order they went out. Start and the destructor belong to the
// test's thread; the readers are callable from any thread.
class RawListener {
 public:
  explicit RawListener(std::string reply) : reply_(std::move(reply)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~RawListener() {
    stop_ = true;
    if (listen_ != INVALID_SOCKET) closesocket(listen_);
    if (thread_.joinable()) thread_.join();
    WSACleanup();
  }

  bool Start() {
    if (!ListenOnLoopback(listen_, port_, 8)) return false;
    thread_ = std::thread([this] { Loop(); });
    return true;
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // The bytes of the last request.
  std::string Received() {
    std::lock_guard<std::mutex> lock(mu_);
    return received_;
  }
  // The last request's head: its request line and header lines, in the
  // order they went out (cpp-httplib sorts the headers it parses).
  std::string Head() {
    std::lock_guard<std::mutex> lock(mu_);
    return received_.substr(0, received_.find("\r\n\r\n"));
  }
  int Requests() const { return requests_.load(); }

 private:
  void Loop() {
    while (!stop_) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(listen_, &set);
      timeval tv = {0, 20000};
      if (select(0, &set, nullptr, nullptr, &tv) <= 0) continue;
      SOCKET c = accept(listen_, nullptr, nullptr);
      if (c == INVALID_SOCKET) continue;
      Serve(c);
    }
  }

  void Serve(SOCKET c) {
    DWORD timeout = 3000;
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    std::string data;
    char buf[16384];
    for (;;) {
      int n = recv(c, buf, sizeof(buf), 0);
      if (n <= 0) break;
      data.append(buf, static_cast<size_t>(n));
      size_t end = data.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      size_t length = 0;
      std::string head = data.substr(0, end);
      for (auto& ch : head) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
      size_t at = head.find("\r\ncontent-length:");
      if (at != std::string::npos) length = strtoul(head.c_str() + at + 17, nullptr, 10);
      if (data.size() >= end + 4 + length) break;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      received_ = data;
    }
    ++requests_;
    size_t off = 0;
    while (off < reply_.size()) {
      int n = send(c, reply_.data() + off, static_cast<int>(std::min<size_t>(reply_.size() - off, 65536)), 0);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    shutdown(c, SD_SEND);
    closesocket(c);
  }

  std::string reply_;
  SOCKET listen_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::mutex mu_;
  std::string received_;
};

}  // namespace kvtest
