/*
 * Serves a game table, server lists, per-user game histories and generated icons over HTTP. The
 * table is built once, when the routes are registered, and stays constant after that, so handlers
 * read it without a lock; its JSON text is made at the same time and reused. Histories are the
 * part that changes: a handler passes a function to the shared catalogue object, which loads the
 * user's seed on first use and runs the function under a mutex. Each route that needs that object
 * holds a share of it, which keeps it alive as long as the route exists.
 */
#include "CatalogService.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "LobbyJson.h"
#include "LobbyText.h"
#include "PngWriter.h"
#include "SearchService.h"
#include "UserInfoService.h"
#include "httplib.h"

namespace lobby {
namespace {

const char kJson[] = "application/json; charset=utf-8";
const char kXml[] = "text/xml; charset=utf-8";

// One row of the table. Its servers are not stored singly: they are numbered from 1 to servers,
// and a server's name and online state follow from its number alone.
struct Game {
  std::string id;
  std::string category;
  // With 0 the game stays in the game list and the server lists but is left out of the search.
  int lds = 1;
  int servers = 0;
  std::string name;  // UTF-8
};

const char* const kCategories[] = {"GENERAL", "POP", "CHANNEL", "MALTEN", "QUORIN", "PZ"};
// Syllables of the generated names (UTF-8).
const char* const kNameParts[] = {"星", "海", "征", "途", "龙", "城", "霸", "业", "仙", "侠",
                                  "奇", "缘", "天", "剑", "传", "说", "风", "云", "神", "话",
                                  "梦", "幻", "西", "游", "三", "国", "战", "记", "魔", "域"};
const char* const kNumerals[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十"};

const int kGeneratedGames = 792;
const int kTotalServers = 40000;

// The demo's games, then the generated ones, whose server counts bring the
// total to kTotalServers.
std::vector<Game> BuildTable(const std::string& data_dir) {
  std::vector<Game> games;
  std::ifstream file(data_dir + "/catalog/games.txt", std::ios::binary);
  std::string line;
  int servers = 0;
  while (std::getline(file, line)) {
    // Binary mode keeps the carriage return of a CRLF file, which would otherwise end up in the
    // name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Game g;
    // A line with fewer than four fields, or with text where a number belongs, is dropped whole
    // and adds nothing to the server sum.
    if (!(fields >> g.id >> g.category >> g.lds >> g.servers)) continue;
    // The name is the rest of the line, so it may contain blanks; without one the game is kept
    // with an empty name.
    std::getline(fields >> std::ws, g.name);
    servers += g.servers;
    games.push_back(g);
  }
  const size_t parts = sizeof(kNameParts) / sizeof(kNameParts[0]);
  // A missing file leaves the full 40000 to the generated games. If the file's games already
  // exceed the total, this is negative and the generated ones get no servers.
  int left = kTotalServers - servers;
  for (int i = 0; i < kGeneratedGames; ++i) {
    Game g;
    char id[16];
    std::snprintf(id, sizeof(id), "kv%03d", i + 1);
    g.id = id;
    g.category = kCategories[i % 6];
    // One generated game in 41 gets 0, the first at i = 40, which is kv041.
    g.lds = i % 41 == 40 ? 0 : 1;
    // The factors 7 and 13 vary the syllables, and the number at the end keeps generated names
    // distinct: i = 1 picks syllables 1, 7 and 18 and ends in "2".
    g.name = std::string(kNameParts[i % parts]) + kNameParts[(i / parts + i * 7) % parts] +
             kNameParts[(i * 13 + 5) % parts] + std::to_string(i + 1);
    const int remaining = kGeneratedGames - i;
    // Counts lie between 10 and 90 (i = 0, 1, 2 give 10, 47, 84); the last game takes whatever is
    // left, which makes the sum come out at the total.
    g.servers = remaining == 1 ? (left > 0 ? left : 0) : 10 + (i * 37) % 81;
    if (g.servers > left) g.servers = left > 0 ? left : 0;
    left -= g.servers;
    games.push_back(g);
  }
  return games;
}

std::string ServerName(int k) {
  // k must be at least 1, since k - 1 indexes the numerals; from 11 on the number is written in
  // digits.
  if (k <= 10) return std::string(kNumerals[k - 1]) + "区";
  return std::to_string(k) + "区";
}

// Every third server from the third on is offline.
bool IsOnline(int k) { return k == 1 || k % 3 != 0; }

std::string GameListJson(const std::vector<Game>& games) {
  Json list = Json::Array();
  for (const Game& g : games) {
    list.Push(Json::Object()
                  .Set("id", g.id)
                  .Set("nm", g.name)
                  .Set("lds", g.lds)
                  .Set("type", g.category)
                  .Set("num", g.servers));
  }
  return list.Dump();
}

std::string ServerListXml(const std::vector<Game>& games, const std::string& types, bool online) {
  // Categories are compared exactly, blanks included. An empty types gives no wanted category and
  // so an empty "games" element.
  std::vector<std::string> wanted;
  std::istringstream parts(types);
  std::string part;
  while (std::getline(parts, part, ',')) wanted.push_back(part);
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><games>";
  for (const Game& g : games) {
    bool listed = false;
    // A flag, not output per match, so a category named twice in types does not list its games
    // twice.
    for (const std::string& w : wanted) listed = listed || w == g.category;
    if (!listed) continue;
    xml += "<game ab=\"" + EscapeMarkup(g.id) + "\">";
    for (int k = 1; k <= g.servers; ++k) {
      // Numbers are not closed up: of 6 servers the online list has s1, s2, s4 and s5, so a server
      // has the same ID in both lists.
      if (online && !IsOnline(k)) continue;
      xml += "<server ID=\"s" + std::to_string(k) + "\" NAME=\"" + ServerName(k) + "\"/>";
    }
    xml += "</game>";
  }
  return xml + "</games>";
}

// ---- game history ---------------------------------------------------------------

struct Entry {
  // g and s identify the game and server, and p is compared with the request's account; gn, sn and
  // d are only carried from the seed to the reply. f is the flag that top and untop set, c counts
  // the adds and t is the time of the last one.
  std::string g, s, gn, sn, p;
  long long f = 0, d = 0;
  unsigned long long c = 0, t = 0;
};
struct History {
  long long sort = 1;
  std::map<int, std::vector<Entry>> lists;  // type -> entries
};

// Ties the request's type number to the key of its list; reading a seed and writing the reply both
// use it, so the two stay in step.
const struct {
  int type;
  const char* key;
} kListKeys[] = {{1, "zh"}, {2, "xh"}, {3, "tg"}};

History ReadSeed(const std::string& data_dir, const std::string& tzuid) {
  History h;
  for (char c : tzuid) {
    if (c < '0' || c > '9') return h;  // only digits name a seed file
  }
  std::ifstream file(data_dir + "/catalog/history/" + tzuid + ".json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  rapidjson::Document doc;
  // A missing or unparsable file is no error: the user starts with no lists and sort 1.
  if (!ParseObject(text.str(), &doc)) return h;
  const JsonValue& data = Get(doc, "data");
  h.sort = Integer(data, "sort", 1);
  for (const auto& lk : kListKeys) {
    // A list absent from the seed gets no map entry, so the reply leaves its key out, while an
    // empty array comes back as an empty array.
    if (!Get(data, lk.key).IsArray()) continue;
    std::vector<Entry>& list = h.lists[lk.type];
    for (const JsonValue& e : Items(data, lk.key).GetArray()) {
      Entry x;
      x.g = Text(e, "g");
      x.s = Text(e, "s");
      x.gn = Text(e, "gn");
      x.sn = Text(e, "sn");
      x.p = Text(e, "p");
      x.f = Integer(e, "f");
      x.c = Unsigned(e, "c");
      x.t = Unsigned(e, "t");
      x.d = Integer(e, "d");
      list.push_back(x);
    }
  }
  return h;
}

std::string HistoryJson(const History& h) {
  Json data = Json::Object();
  for (const auto& lk : kListKeys) {
    auto it = h.lists.find(lk.type);
    if (it == h.lists.end()) continue;
    Json list = Json::Array();
    for (const Entry& e : it->second) {
      list.Push(Json::Object()
                    .Set("g", e.g)
                    .Set("s", e.s)
                    .Set("gn", e.gn)
                    .Set("sn", e.sn)
                    .Set("p", e.p)
                    .Set("f", e.f)
                    .Set("c", e.c)
                    .Set("t", e.t)
                    .Set("d", e.d));
    }
    data.Set(lk.key, list);
  }
  data.Set("sort", h.sort);
  return Json::Object().Set("status", 200).Set("message", "").Set("data", data).Dump();
}

unsigned long long NowMs() {
  return static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
}

class Catalog {
 public:
  explicit Catalog(const std::string& data_dir) : data_dir_(data_dir), games_(BuildTable(data_dir)) {
    game_list_ = GameListJson(games_);
  }

  const std::vector<Game>& games() const { return games_; }
  const std::string& game_list() const { return game_list_; }
  bool IsGame(const std::string& id) const {
    for (const Game& g : games_) {
      if (g.id == id) return true;
    }
    return false;
  }

  // Runs change on the user's history (seeded on first use); the answer is
  // the history text for "get", {"status":200} for the others.
  template <class Change>
  std::string WithHistory(const std::string& tzuid, Change change) {
    // The lock is held through the seed's loading and the whole change, so two requests cannot
    // load a user twice or mix their edits. The mutex is not recursive: change must not call
    // WithHistory again.
    std::lock_guard<std::mutex> lock(lock_);
    auto it = users_.find(tzuid);
    if (it == users_.end()) it = users_.emplace(tzuid, ReadSeed(data_dir_, tzuid)).first;
    return change(it->second);
  }

 private:
  const std::string data_dir_;
  const std::vector<Game> games_;
  std::string game_list_;
  std::mutex lock_;
  std::map<std::string, History> users_;
};

void PrintRequest(const httplib::Request& req) {
  std::string query;
  const size_t q = req.target.find('?');
  if (q != std::string::npos) query = req.target.substr(q);
  std::printf("catalog %s%s cookie=%d\n", req.path.c_str(), query.c_str(),
              req.has_header("Cookie") ? 1 : 0);
  // Without the flush, a test reading stdout through a pipe would see the line only when the
  // buffer fills.
  std::fflush(stdout);
}

int Number(const httplib::Request& req, const char* key) {
  // A missing or non-numeric parameter counts as 0.
  return std::atoi(req.get_param_value(key).c_str());
}

}  // namespace

void RegisterCatalogService(httplib::Server& server, const std::string& data_dir) {
  std::shared_ptr<Catalog> catalog = std::make_shared<Catalog>(data_dir);
  auto game_list = [catalog](const httplib::Request& req, httplib::Response& res) {
    PrintRequest(req);
    res.set_content(catalog->game_list(), kJson);
  };
  server.Get("/api/urlGamelist", game_list);
  // The search runs over the same table: the games the hall lists.
  std::vector<SearchEntry> searchable;
  for (const Game& g : catalog->games()) {
    if (g.lds != 0) searchable.push_back(SearchEntry{g.id, g.name});
  }
  RegisterSearchService(server, data_dir, searchable);
  for (bool online : {false, true}) {
    server.Get(online ? "/api/urlGameServerList_Online" : "/api/urlGameServerList_All",
               [catalog, online](const httplib::Request& req, httplib::Response& res) {
                 PrintRequest(req);
                 res.set_content(ServerListXml(catalog->games(), req.get_param_value("types"), online),
                                 kXml);
               });
  }

  // The history services: every one needs the cookie's user.
  server.Get(R"(/api/gamehistory_(get|add|del|top|untop|setsort))",
             [catalog](const httplib::Request& req, httplib::Response& res) {
               PrintRequest(req);
               const std::string tzuid = CookieField(req.get_header_value("Cookie"), "tzuid");
               if (tzuid.empty()) {
                 res.set_content("{\"status\":500,\"message\":\"not logged in\"}", kJson);
                 return;
               }
               // The route's pattern admits just the six operations, so the branches below need no
               // case for an unknown one.
               const std::string op = req.matches[1];
               const std::string game = req.get_param_value("game");
               const std::string server_id = req.get_param_value("server");
               const std::string account = req.get_param_value("account");
               // An add goes to list 1 whatever type the request gives.
               const int type = op == "add" ? 1 : Number(req, "type");
               res.set_content(
                   catalog->WithHistory(tzuid, [&](History& h) -> std::string {
                     if (op == "get") return HistoryJson(h);
                     if (op == "setsort") {
                       h.sort = Number(req, "sort");
                       return "{\"status\":200}";
                     }
                     // This creates the list if the user has none of that type; the reply shows
                     // types 1 to 3 only.
                     std::vector<Entry>& list = h.lists[type];
                     auto found = list.begin();
                     // In list 1 an entry is identified by game and server; in the others the
                     // account must match too, so one server can appear there once per account.
                     while (found != list.end() &&
                            !(found->g == game && found->s == server_id &&
                              (type == 1 || op == "add" || found->p == account))) {
                       ++found;
                     }
                     if (op == "add") {
                       Entry e;
                       // An entry already present is moved, not duplicated: one at the third place
                       // with c = 4 goes to the front with c = 5, keeping its names and its f. A
                       // new one starts at the front with c = 1.
                       if (found != list.end()) {
                         e = *found;
                         list.erase(found);
                       } else {
                         e.g = game;
                         e.s = server_id;
                       }
                       ++e.c;
                       e.t = NowMs();
                       list.insert(list.begin(), e);
                     } else if (found != list.end()) {
                       if (op == "del") {
                         list.erase(found);
                       } else {
                         // Only the flag changes; the entry keeps its place in the list. An
                         // unknown entry changes nothing, and the answer is still status 200.
                         found->f = op == "top" ? 1 : 0;
                       }
                     }
                     return "{\"status\":200}";
                   }),
                   kJson);
             });

  // Game icons: a 16x16 picture in a colour of the game's own.
  server.Get(R"(/api/urlOnlineIconRes/(.+)_16\.png)",
             [catalog](const httplib::Request& req, httplib::Response& res) {
               PrintRequest(req);
               const std::string id = req.matches[1];
               if (!catalog->IsGame(id)) {
                 res.status = 404;
                 return;
               }
               // The colour is a hash of the id, so a game has the same icon on each request. The
               // cast keeps bytes above 0x7F from being sign-extended into the upper bits.
               uint32_t hash = 2166136261u;
               for (char c : id) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
               // The demo's game: a bright orange face with a blue band.
               const uint32_t face = id == "xhzt" ? 0xFF8C00 : (hash & 0xFFFFFF);
               // The band is the face's complement, so the two differ: face 0x123456 gives band
               // 0xEDCBA9.
               const uint32_t band = id == "xhzt" ? 0x1E5AFF : (~hash & 0xFFFFFF);
               res.set_content(MakeBandPng(16, 16, face, band), "image/png");
             });
}

}  // namespace lobby
