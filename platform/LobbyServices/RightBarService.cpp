/*
 * Serves a game's side-bar configuration from disk and small pictures computed from their names.
 * The configuration handler logs the request, tries the game's own file, falls back to the default
 * one and fills in the caller's host before answering. Files are read on each request and nothing
 * is cached, so an edit shows at once.
 */
#include "RightBarService.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "LobbyText.h"
#include "PngWriter.h"
#include "httplib.h"

namespace lobby {

namespace {

// Keeps dots and slashes out of the path built from the query, so the name stays inside the
// rightbar folder.
bool IsPlainName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  }
  return true;
}

// A query value for the log: short, without control or markup characters.
std::string ForLog(const std::string& value) {
  std::string out;
  for (char c : value.substr(0, 64)) {
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    out += plain ? c : '?';
  }
  return out;
}

}  // namespace

void RegisterRightBarService(httplib::Server& server, const std::string& data_dir) {
  server.Get("/api/urlRightbarConfig", [data_dir](const httplib::Request& req, httplib::Response& res) {
    const std::string game = req.get_param_value("game");
    std::printf("rightbar game=%s tzuid=%s server=%s flag=%s\n", ForLog(game).c_str(),
                ForLog(req.get_param_value("tzuid")).c_str(), ForLog(req.get_param_value("server")).c_str(),
                ForLog(req.get_param_value("flag")).c_str());
    std::fflush(stdout);
    std::string text;
    // The && tests the name before any disk access; a refused name and a missing file both lead to
    // the default.
    if (!(IsPlainName(game) && ReadFileText(data_dir + "/rightbar/" + game + ".json", text)) &&
        !ReadFileText(data_dir + "/rightbar/default.json", text)) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    res.set_content(FillBase(text, BaseOfHost(req.get_header_value("Host"))), "application/json");
  });
  server.Get(R"(/rightbar/pic/([A-Za-z0-9_-]+)\.png)", [](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1].str();
    // FNV-1a hash, wrapping at 32 bits: the same name gives the same colour on every run. The low
    // 24 bits become the RGB value.
    uint32_t hash = 2166136261u;
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    res.set_content(MakeBandPng(40, 40, hash & 0xFFFFFF, 0xFFFFFF), "image/png");
  });
}

}  // namespace lobby
