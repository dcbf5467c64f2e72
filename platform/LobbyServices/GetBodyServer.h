#pragma once
// The services' HTTP server. cpp-httplib reads a request body only for POST,
// PUT, PATCH and DELETE: a GET's body stays unread in the connection, where
// the next keep-alive request would be parsed from it, and the handler never
// sees it. Some of the lobby's GET requests carry a body (the
// common-settings request says what it asks for in one), so this server
// reads a GET's Content-Length body into req.body before routing.
//
// A GET body longer than kMaxGetBody is not read: the request reaches its
// handler with an empty body and the header "LOBBY-GET-BODY" "too-large",
// and the connection closes after the answer, so nothing of the body is
// taken for a request. A body cut short (the client went, or the read timed
// out) closes the connection the same way, with "LOBBY-GET-BODY" "short".
//
// Threads: those of httplib::Server (one per connection).
#include <cstdlib>
#include <string>

#include "httplib.h"

namespace lobby {

class GetBodyServer : public httplib::Server {
 public:
  static constexpr size_t kMaxGetBody = 64 * 1024;

 private:
  bool process_and_close_socket(socket_t sock) override {
    const bool ret = httplib::detail::process_server_socket(
        svr_sock_, sock, keep_alive_max_count_, keep_alive_timeout_sec_, read_timeout_sec_,
        read_timeout_usec_, write_timeout_sec_, write_timeout_usec_,
        [this](httplib::Stream& strm, bool close_connection, bool& connection_closed) {
          return process_request(strm, close_connection, connection_closed,
                                 [&strm, &connection_closed](httplib::Request& req) {
                                   ReadGetBody(strm, req, connection_closed);
                                 });
        });
    httplib::detail::shutdown_socket(sock);
    httplib::detail::close_socket(sock);
    return ret;
  }

  static void ReadGetBody(httplib::Stream& strm, httplib::Request& req, bool& connection_closed) {
    if (req.method != "GET" || !req.has_header("Content-Length")) return;
    const std::string text = req.get_header_value("Content-Length");
    char* end = nullptr;
    const unsigned long long length = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || end == nullptr || *end != '\0' || length > kMaxGetBody) {
      req.set_header("LOBBY-GET-BODY", "too-large");
      connection_closed = true;
      return;
    }
    std::string body(static_cast<size_t>(length), '\0');
    size_t got = 0;
    while (got < body.size()) {
      const ssize_t n = strm.read(&body[got], body.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got < body.size()) {
      req.set_header("LOBBY-GET-BODY", "short");
      connection_closed = true;
      body.resize(got);
    }
    req.body = std::move(body);
  }
};

}  // namespace lobby
