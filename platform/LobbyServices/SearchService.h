#pragma once
// The game search over the catalogue's game table, and the navigation page a
// search row opens:
//
//   GET /api/urlSearchGame?keyword=K       {"status":200,"data":{"defaultRes",
//                                           "gameAndActivityVo":[{"searchCode",
//                                           "searchName","linkUrl","searchType"}]}}
//   GET /api/urlNavigatSearchGame?code=C   an HTML page named after the game
//
// A keyword matches a game's name, the name's full pinyin and its initials,
// case ignored: rows whose key begins with the keyword come first, then rows
// that hold it elsewhere, each in table order; at most 10 rows. Games are
// type 3; the activities of <data>/catalog/activities.txt ("CODE PATH NAME",
// PATH beginning with one "/" taken on the requested host) are type 4. No
// keyword, or no match, answers "defaultRes" true with the first three games
// as recommendations. Each request prints "search <path>?<query>" (the
// keyword as sent) for the tests.
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace lobby {

struct SearchEntry {
  std::string code;
  std::string name;  // UTF-8
};

// games: the listed games of the catalogue, in table order.
void RegisterSearchService(httplib::Server& server, const std::string& data_dir,
                           const std::vector<SearchEntry>& games);

}  // namespace lobby
