/*
 * Answers a request for a game and server with the matching notices of a text file, as XML. The
 * file is read anew for each request, so an edit shows in the next answer without a restart, and a
 * missing file gives an empty list. The uname parameter is only printed and has no influence on
 * the choice.
 */
#include "GameNoticeService.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "LobbyText.h"
#include "httplib.h"

namespace lobby {
namespace {

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for the negative values that bytes above 0x7F can
    // have as char.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string NoticesOf(const std::string& data_dir, const std::string& game,
                      const std::string& server) {
  std::ifstream file(data_dir + "/notice/gamenotices.txt", std::ios::binary);
  std::string out;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string g, s, id, force, interval, time;
    // The first six fields cannot contain blanks, and a line with fewer is skipped.
    if (!(fields >> g >> s >> id >> force >> interval >> time)) continue;
    std::string text;
    std::getline(fields, text);
    // The blanks between TIME and the text are still there. A line that ends after TIME gives a
    // notice with empty text.
    const size_t start = text.find_first_not_of(' ');
    text = start == std::string::npos ? std::string() : text.substr(start);
    // "*" is a wildcard for the server only; in the game field it is an ordinary character.
    if (!SameNoCase(g, game) || (s != "*" && !SameNoCase(s, server))) continue;
    out += "<notice id=\"" + EscapeMarkup(id) + "\" force=\"" + EscapeMarkup(force) +
           "\" forceInterval=\"" + EscapeMarkup(interval) + "\" time=\"" + EscapeMarkup(time) +
           "\">" + EscapeMarkup(text) + "</notice>";
  }
  return out;
}

}  // namespace

void RegisterGameNoticeService(httplib::Server& server, const std::string& data_dir) {
  // The hall sends the whole address in lower case.
  for (const char* path : {R"(/api/urlGetGameNotifyList/([^/]+)/([^/]+))",
                           R"(/api/urlgetgamenotifylist/([^/]+)/([^/]+))"}) {
    // The directory is captured by copy, because the handler runs after this function's reference
    // may have ended.
    server.Get(path, [data_dir](const httplib::Request& req, httplib::Response& res) {
      const std::string game = req.matches[1];
      const std::string server_id = req.matches[2];
      std::printf("gamenotice %s %s uname=[%s]\n", game.c_str(), server_id.c_str(),
                  req.get_param_value("uname").c_str());
      std::fflush(stdout);
      res.set_content("<?xml version=\"1.0\" encoding=\"utf-8\"?><root><notices>" +
                          NoticesOf(data_dir, game, server_id) + "</notices></root>",
                      "text/xml; charset=utf-8");
    });
  }
}

}  // namespace lobby
