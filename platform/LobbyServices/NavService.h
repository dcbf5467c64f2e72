#pragma once
// What the game navigation bar and the sub-tab strip fetch:
//
//   GET /api/urlGameNotifyList?game=G&serverId=S&noticeId=N
//     the notice list page of a game and server (HTML), naming the three
//     values it was asked for (escaped);
//   GET /config/subtab_<name>.xml
//     a newer sub-tab list, <data>/config/subtab_<name>.tmpl with every
//     "{base}" replaced by "http://<Host>", so its icon addresses point at
//     this service on whatever port it runs (<name>: letters, digits and
//     "_"; 404 when there is no such file). The icons are files under
//     <data>/subtab/.
#include <string>

namespace httplib {
class Server;
}

namespace lobby {

void RegisterNavService(httplib::Server& server, const std::string& data_dir);

}  // namespace lobby
