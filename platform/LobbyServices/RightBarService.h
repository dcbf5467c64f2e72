#pragma once
// What the side bar of a game tab fetches:
//
//   GET /api/urlRightbarConfig?game=G&tzuid=T&server=S&flag=F
//     the side-bar configuration of game G: <data>/rightbar/<G>.json when
//     there is one (G: letters, digits, "_" and "-"), else
//     <data>/rightbar/default.json, with every "{base}" replaced by
//     "http://<Host>" so its addresses point at this service; prints
//     "rightbar game=G tzuid=T server=S flag=F" (each value at most 64
//     characters, anything but letters, digits, "_", "-" and "." shown as
//     "?"); 404 when neither file is there;
//   GET /rightbar/pic/<name>.png
//     a 40x40 picture in a colour of the name's own (<name>: letters,
//     digits, "_" and "-"), drawn on the fly; 404 for other names.
// The pages the bar's commands open are files under <data>/rightbar/.
#include <string>

namespace httplib {
class Server;
}

namespace lobby {

void RegisterRightBarService(httplib::Server& server, const std::string& data_dir);

}  // namespace lobby
