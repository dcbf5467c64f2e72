/*
 * Serves an advertisement for testing: a settings request is answered with JSON from a file or
 * from a reply a test has posted, and the pictures are drawn in memory as PNGs. A settings request
 * is logged, checked for the expected application type, and only then given the reply, with the
 * request's base filled in. The posted reply is the only state the handlers share, and a mutex
 * guards it because they may run on different threads.
 */
#include "AdService.h"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "LobbyJson.h"
#include "LobbyText.h"
#include "PngWriter.h"
#include "UserInfoService.h"
#include "httplib.h"

namespace lobby {
namespace {

const char kJson[] = "application/json; charset=utf-8";

std::mutex g_mutex;
std::string g_reply;  // a test's reply; empty: the file's

// What the hall must say it asks for.
bool AsksForTheAd(const std::string& body) {
  rapidjson::Document doc;
  if (!ParseObject(body, &doc)) return false;
  const JsonValue& protocol = Get(doc, "protocol");
  const JsonValue& type = Get(protocol, "applicationType");
  return protocol.IsObject() && type.IsString() && std::string(type.GetString()) == "tzGameAdvert";
}

// A body for the service's log line: at most 200 bytes, control characters
// as "?".
std::string ForLog(const std::string& text) {
  // Replacing control characters keeps a body with line breaks on one log line. It doesn't change
  // the length, so the size comparison below still tells whether text was cut.
  std::string out = text.substr(0, 200);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  if (text.size() > out.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

std::string AdReply(const std::string& data_dir) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Returns a copy made under the lock. The file is read after the lock is released, and anew
    // for each request, so an edited ad.json takes effect without a restart.
    if (!g_reply.empty()) return g_reply;
  }
  std::ifstream file(data_dir + "/ad/ad.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  if (text.str().empty()) {
    std::fprintf(stderr, "LobbyServices: ad/ad.json is missing\n");
    return "{\"status\":404,\"message\":\"no ad\"}";
  }
  return text.str();
}

// The ad: a warm gradient with a lighter band and a row of dots.
std::string AdPicture() {
  const int w = 200, h = 36;
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Green climbs from 0x60 at the left to 0xBF at x = 199, as 199 * 96 / 200 is 95. The tests
      // below go from back to front: band over gradient, dots over band, border over all.
      const uint32_t red = 0xF0, green = static_cast<uint32_t>(0x60 + x * 0x60 / w);
      uint32_t colour = (red << 16) | (green << 8) | 0x30;
      if (y >= 12 && y < 24) colour = 0xFFE8A0;
      if (y >= 16 && y < 20 && x % 12 < 6 && x > 8 && x < 160) colour = 0xC03010;
      if (y == 0 || y == h - 1 || x == 0 || x == w - 1) colour = 0xA02808;
      pixels[static_cast<size_t>(y) * w + x] = colour;
    }
  }
  return MakePixelPng(w, h, pixels);
}

// The close button: three 16x16 states (normal, hover, pushed), each a
// cross on a square of its own colour.
std::string ClosePicture() {
  const int side = 16, states = 3;
  const uint32_t faces[states] = {0x7A7A7A, 0xE04030, 0xA02010};
  std::vector<uint32_t> pixels(static_cast<size_t>(side) * states * side);
  for (int s = 0; s < states; ++s) {
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const bool cross = (x == y || x == y + 1 || x + y == side - 1 || x + y == side) && x > 3 &&
                           x < side - 4 && y > 3 && y < side - 4;
        // The states lie side by side, so a row is 48 pixels long. State 1, y 2, x 3 lands at 2 *
        // 48 + 16 + 3 = 115.
        pixels[static_cast<size_t>(y) * side * states + s * side + x] = cross ? 0xFFFFFF : faces[s];
      }
    }
  }
  return MakePixelPng(side * states, side, pixels);
}

}  // namespace

void RegisterAdService(httplib::Server& server, const std::string& data_dir) {
  // The directory is captured by copy because the handler outlives this call.
  server.Get("/api/commonsSettings", [data_dir](const httplib::Request& req, httplib::Response& res) {
    std::printf("ad body %s\n", ForLog(req.body).c_str());
    if (!AsksForTheAd(req.body)) {
      std::printf("ad refused\n");
      std::fflush(stdout);
      res.status = 400;
      res.set_content("{\"status\":400,\"message\":\"no protocol.applicationType\"}", kJson);
      return;
    }
    std::printf("ad ok\n");
    std::fflush(stdout);
    res.set_content(FillBase(AdReply(data_dir), BaseOf(req)), kJson);
  });

  server.Get(R"(/ad/pics/((?:[A-Za-z0-9_\-]+/)*)([A-Za-z0-9_.\-]+)\.png)",
             [](const httplib::Request& req, httplib::Response& res) {
               std::printf("ad picture %s\n", req.path.c_str());
               std::fflush(stdout);
               // Decided by the path alone, so close.png in whichever folder gives the button
               // strip and other names the ad.
               const bool close = req.path.find("/close") != std::string::npos;
               res.set_content(close ? ClosePicture() : AdPicture(), "image/png");
             });

  server.Post("/api/test/commonsSettings", [](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      // Posting an empty body clears the reply and brings the file's back.
      g_reply = req.body;
    }
    res.set_content("{\"status\":200}", kJson);
  });
}

}  // namespace lobby
