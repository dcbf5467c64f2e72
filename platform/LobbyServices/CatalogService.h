#pragma once
// The game catalogue, the game history and the game icons:
//
//   GET /api/urlGamelist   the game table as one JSON array (the search over it:
//                          SearchService.h)
//   GET /api/urlGameServerList_All?types=C,..   <games><game ab><server ID NAME/>
//   GET /api/urlGameServerList_Online?types=..  the same, the online subset
//   GET /api/gamehistory_{get,add,del,top,untop,setsort}?...   per user (cookie "tzuid")
//   GET /api/urlOnlineIconRes/<id>_16.png       a 16x16 PNG of a listed game, else 404
//
// The game table is the demo's games (<data>/catalog/games.txt) followed by
// generated ones, about 800 games and 40,000 servers in all, made at start.
// Histories start from <data>/catalog/history/<tzuid>.json and live in
// memory. Each of these requests prints "catalog <path>?<query> cookie=<0|1>"
// (never the cookie itself) for the tests. See README.md.
#include <string>

namespace httplib {
class Server;
}

namespace lobby {

void RegisterCatalogService(httplib::Server& server, const std::string& data_dir);

}  // namespace lobby
