/*
 * Registers two GET routes on the server: one builds a small HTML page from three query values,
 * the other reads a template under data_dir and fills in the host the caller used. Neither keeps
 * state between requests. The template is opened again for each request, so an edited file shows
 * up without a restart.
 */
#include "NavService.h"

#include <fstream>
#include <sstream>

#include "LobbyText.h"
#include "httplib.h"

namespace lobby {

void RegisterNavService(httplib::Server& server, const std::string& data_dir) {
  server.Get("/api/urlGameNotifyList", [](const httplib::Request& req, httplib::Response& res) {
    const std::string game = EscapeMarkup(req.get_param_value("game"));
    const std::string server_id = EscapeMarkup(req.get_param_value("serverId"));
    const std::string notice = EscapeMarkup(req.get_param_value("noticeId"));
    res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>公告详情</title></head><body>"
                    "<h2>游戏公告</h2><p>game=" + game + " serverId=" + server_id + " noticeId=" + notice +
                        "</p></body></html>",
                    "text/html; charset=utf-8");
  });
  // The captured group admits no dot or slash, so the name can't lead out of the config directory:
  // /config/subtab_ab1.xml reads config/subtab_ab1.tmpl.
  server.Get(R"(/config/subtab_([A-Za-z0-9_]+)\.xml)",
             [data_dir](const httplib::Request& req, httplib::Response& res) {
               std::ifstream file(data_dir + "/config/subtab_" + req.matches[1].str() + ".tmpl",
                                  std::ios::binary);
               if (!file) {
                 res.status = 404;
                 res.set_content("not found", "text/plain");
                 return;
               }
               std::ostringstream text;
               text << file.rdbuf();
               res.set_content(FillBase(text.str(), BaseOfHost(req.get_header_value("Host"))), "text/xml");
             });
}

}  // namespace lobby
