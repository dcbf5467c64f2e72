/*
 * Serves two lookups for the right bar from text files that are read again on each request. The
 * home route turns a list of ids into a script that assigns a games object; the forum route looks
 * up one name and answers with its page address or null. ReadLines supplies the cleaned lines to
 * both, and the addresses are built on the request's own Host header.
 */
#include "RightBarCmdService.h"

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "LobbyText.h"
#include "httplib.h"

namespace lobby {
namespace {

// The non-empty lines of a text file, without comments ("#") and blanks at
// the ends.
std::vector<std::string> ReadLines(const std::string& path) {
  // The file is opened in binary mode, so Windows line ends leave a carriage return on each line;
  // the trim below removes it. Trimming comes before the "#" test, so an indented comment is
  // skipped too.
  std::vector<std::string> out;
  std::ifstream file(path, std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    size_t start = 0;
    while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start]))) ++start;
    line.erase(0, start);
    if (!line.empty() && line[0] != '#') out.push_back(line);
  }
  return out;
}

// Letters, digits and "_" only: the ids the home list may carry.
bool PlainId(const std::string& id) {
  if (id.empty()) return false;
  for (char c : id) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

}  // namespace

void RegisterRightBarCmdService(httplib::Server& server, const std::string& data_dir) {
  server.Get("/api/urlGameHome", [data_dir](const httplib::Request& req, httplib::Response& res) {
    const std::string base = BaseOfHost(req.get_header_value("Host"));
    std::string games;
    for (std::string id : ReadLines(data_dir + "/rightbar/gamehome.txt")) {
      // Ids go into the script without escaping, so a quote in one would break it; such lines are
      // skipped.
      if (!PlainId(id)) continue;
      std::string upper = id;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (!games.empty()) games += ",";
      // The key is upper case while the address keeps the id as listed: abc_1 gives the key
      // "ABC_1" and an address ending in "?game=abc_1".
      games += "\"" + upper + "\":{\"homeUrl\":\"" + base + "/rightbar/home.html?game=" + id + "\"}";
    }
    res.set_content("var games={" + games + "};", "application/javascript; charset=utf-8");
  });
  server.Get("/api/urlGameForum", [data_dir](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.get_param_value("name");
    if (name.empty()) {
      res.status = 400;
      res.set_content("{\"status\":400,\"message\":\"no name\"}", "application/json");
      return;
    }
    for (const std::string& known : ReadLines(data_dir + "/rightbar/forums.txt")) {
      // The match is exact, including case and the bytes of non-ASCII names.
      if (known != name) continue;
      const std::string base = BaseOfHost(req.get_header_value("Host"));
      res.set_content("{\"status\":200,\"data\":\"" + base + "/rightbar/forum.html?name=" +
                          httplib::detail::encode_query_param(name) + "\"}",
                      "application/json");
      return;
    }
    // An unknown name isn't an error: it gets status 200 with null data, unlike a missing name,
    // which gets 400.
    res.set_content("{\"status\":200,\"data\":null}", "application/json");
  });
}

}  // namespace lobby
