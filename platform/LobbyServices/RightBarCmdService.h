#pragma once
// What the side bar's "home" and "forum" entries and its commands fetch:
//
//   GET /api/urlGameHome
//     "var games={...};": one object for all games, member names the game
//     ids in upper case, each {"homeUrl": "<base>/rightbar/home.html?game=<id>"};
//     the games are those of <data>/rightbar/gamehome.txt (one id a line),
//     so a game that is not listed has no entry;
//   GET /api/urlGameForum?name=<game name>
//     {"status":200,"data":"<base>/rightbar/forum.html?name=<name>"} for a
//     name listed in <data>/rightbar/forums.txt (one name a line, UTF-8),
//     {"status":200,"data":null} for any other name (the hall then opens
//     "urlDefaultGameForum"), {"status":400,...} without a name.
// The pages the commands open (home.html, forum.html, notsupport.html,
// page.html, the expand page's pictures) are plain files under
// <data>/rightbar/.
#include <string>

namespace httplib {
class Server;
}

namespace lobby {

void RegisterRightBarCmdService(httplib::Server& server, const std::string& data_dir);

}  // namespace lobby
