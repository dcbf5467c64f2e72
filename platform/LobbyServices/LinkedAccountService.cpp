/*
 * Keeps sub-account links and trusts in memory and answers the hall's requests to list, rename,
 * add or delete them as XML. RegisterLinkedAccountService loads the store once, then wraps each
 * handler in the same steps: find the cookie's user, take the lock, record the request, and run
 * the handler only if there is a user. Handlers therefore may rely on a non-empty user and on
 * holding the lock, and must not take it again. Changes are not written back to the data file.
 */
#include "LinkedAccountService.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "LobbyJson.h"
#include "LobbyText.h"
#include "UserInfoService.h"
#include "httplib.h"

namespace lobby {
namespace {

// One sub-account link: big owns small; each side has its own alias.
struct SubLink {
  std::string big, small, alias, bigAlias;
};

// Requests find a trust by its two accounts together with game and server, as the same pair may
// share several games. There is one alias for both sides, unlike SubLink.
struct Trust {
  std::string entrustPassport, trusteePassport, game, server, aliasName, gameServer;
};

// The lock guards all three lists, since the HTTP server runs handlers on several threads.
struct Store {
  std::mutex lock;
  std::vector<SubLink> subs;
  std::vector<Trust> trusts;
  std::vector<std::string> requests;  // JSON lines
};

// Only the text is escaped. The element name is written as given, so it must be a valid XML name.
std::string Element(const char* name, const std::string& text) {
  return std::string("<") + name + ">" + EscapeMarkup(text) + "</" + name + ">";
}

// inner is inserted as finished XML, so its parts must be escaped already, as Element does. An
// empty message leaves its element out.
std::string Answer(bool success, const std::string& message, const std::string& inner = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><games>" +
         Element("success", success ? "true" : "false") +
         (message.empty() ? std::string() : Element("message", message)) + inner + "</games>";
}

std::string TrustXml(const Trust& t) {
  return "<trust>" + Element("entrustPassport", t.entrustPassport) +
         Element("trusteePassport", t.trusteePassport) + Element("game", t.game) +
         Element("server", t.server) + Element("aliasName", t.aliasName) +
         Element("gameServer", t.gameServer) + "</trust>";
}

// Takes no lock, so it must run before the routes that share the store exist. A missing or broken
// file leaves the store empty and the service still starts.
void Load(const std::string& data_dir, Store* store) {
  std::ifstream file(data_dir + "/account/linked.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  rapidjson::Document doc;
  if (!ParseObject(text.str(), &doc)) {
    std::fprintf(stderr, "LobbyServices: account/linked.json is missing or broken\n");
    return;
  }
  for (const JsonValue& s : Items(doc, "subs").GetArray()) {
    SubLink link{Text(s, "big"), Text(s, "small"), Text(s, "alias"), Text(s, "bigAlias")};
    // Links are looked up by their two accounts, so an entry lacking either could not be addressed
    // and is dropped.
    if (!link.big.empty() && !link.small.empty()) store->subs.push_back(link);
  }
  for (const JsonValue& t : Items(doc, "trusts").GetArray()) {
    Trust trust{Text(t, "entrustPassport"), Text(t, "trusteePassport"), Text(t, "game"),
                Text(t, "server"),          Text(t, "aliasName"),       Text(t, "gameServer")};
    if (!trust.entrustPassport.empty() && !trust.trusteePassport.empty()) store->trusts.push_back(trust);
  }
}

// Reads users.json on each call, so accounts added while the service runs are found. An unreadable
// file means nobody is known.
bool Known(const std::string& data_dir, const std::string& account) {
  std::ifstream file(data_dir + "/user/users.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  rapidjson::Document doc;
  if (!ParseObject(text.str(), &doc)) return false;
  for (const JsonValue& u : Items(doc, "users").GetArray()) {
    // A user entry without a passport reads as "", which an empty account would match without the
    // first test.
    if (!account.empty() && Text(u, "passport") == account) return true;
  }
  return false;
}

// What one request asks for: its fields as parsed, and the cookie's user.
struct Ask {
  // Held by reference, so an Ask must not be kept beyond the request it was made from.
  const httplib::Request& req;
  std::string user;
  std::string Field(const char* name) const { return req.get_param_value(name); }
  bool Has(const char* name) const { return req.has_param(name); }
};

using Handler = std::function<std::string(Store&, const Ask&, const std::string& data_dir)>;

// A user without links gets success with an empty list, not a failure.
std::string ListSubs(Store& s, const Ask& a, const std::string&) {
  std::string items;
  for (const SubLink& l : s.subs) {
    if (l.big != a.user) continue;
    items += "<subsidiaryAccount>" + Element("smallPassport", l.small) + Element("aliasName", l.alias) +
             "</subsidiaryAccount>";
  }
  return Answer(true, "", "<subsidiaryAccounts>" + items + "</subsidiaryAccounts>");
}

// The mirror of ListSubs: the user is matched as the small side, and the alias shown is the one
// that side gave the big account.
std::string ListBig(Store& s, const Ask& a, const std::string&) {
  std::string items;
  for (const SubLink& l : s.subs) {
    if (l.small != a.user) continue;
    items += "<subsidiaryAccount>" + Element("bigPassport", l.big) + Element("aliasName", l.bigAlias) +
             "</subsidiaryAccount>";
  }
  return Answer(true, "", "<subsidiaryAccounts>" + items + "</subsidiaryAccounts>");
}

// The presence of bigPassport, even when empty, decides which side is asking. For a link with big
// A and small B, A sends smallPassport=B and changes alias, while B sends bigPassport=A and
// changes bigAlias.
std::string RenameSub(Store& s, const Ask& a, const std::string&) {
  const bool big = a.Has("bigPassport");
  const std::string name = a.Field(big ? "bigPassport" : "smallPassport");
  for (SubLink& l : s.subs) {
    if (big ? (l.small == a.user && l.big == name) : (l.big == a.user && l.small == name)) {
      (big ? l.bigAlias : l.alias) = a.Field("aliasName");
      return Answer(true, "");
    }
  }
  return Answer(false, "账号不存在");
}

// Returns right after the erase, which invalidates the iterator. At most one link goes per call.
std::string DeleteLink(Store& s, const std::string& big, const std::string& small) {
  for (auto it = s.subs.begin(); it != s.subs.end(); ++it) {
    if (it->big == big && it->small == small) {
      s.subs.erase(it);
      return Answer(true, "");
    }
  }
  return Answer(false, "账号不存在");
}

// The big side is always the cookie's user, so a request can only remove that user's own links.
std::string DeleteSub(Store& s, const Ask& a, const std::string&) {
  return DeleteLink(s, a.user, a.Field("smallPassport"));
}

std::string DeleteBig(Store& s, const Ask& a, const std::string&) {
  // This route needs the exact action as well. Without it the link stays, whatever else was sent.
  if (a.Field("action") != "delBeSubAccount") return Answer(false, "未知操作");
  return DeleteLink(s, a.Field("bigPassport"), a.user);
}

// as_trustee chooses which side is compared with the user: true lists trusts given to the user,
// false those the user gave.
std::string ListTrusts(Store& s, const Ask& a, bool as_trustee) {
  std::string items;
  for (const Trust& t : s.trusts) {
    if ((as_trustee ? t.trusteePassport : t.entrustPassport) == a.user) items += TrustXml(t);
  }
  return Answer(true, "", "<trusts>" + items + "</trusts>");
}

std::string RenameTrust(Store& s, const Ask& a, const std::string&) {
  // From the trustee's side the trust is named by its entrusting account,
  // from the owner's side by its trustee.
  const bool by_entrust = a.Has("entrustPassport");
  const std::string other = a.Field(by_entrust ? "entrustPassport" : "trusteePassport");
  for (Trust& t : s.trusts) {
    const bool mine = by_entrust ? (t.trusteePassport == a.user && t.entrustPassport == other)
                                 : (t.entrustPassport == a.user && t.trusteePassport == other);
    // The two accounts alone can match several trusts, so game and server must agree too before
    // the alias is changed.
    if (mine && t.game == a.Field("game") && t.server == a.Field("server")) {
      t.aliasName = a.Field("aliasName");
      return Answer(true, "");
    }
  }
  return Answer(false, "托管关系不存在");
}

// Either party may end a trust, but the request has to name both accounts, the game and the server
// exactly.
std::string DeleteTrust(Store& s, const Ask& a, const std::string&) {
  for (auto it = s.trusts.begin(); it != s.trusts.end(); ++it) {
    const bool party = it->entrustPassport == a.user || it->trusteePassport == a.user;
    if (party && it->entrustPassport == a.Field("entrustPassport") &&
        it->trusteePassport == a.Field("trusteePassport") && it->game == a.Field("game") &&
        it->server == a.Field("server")) {
      s.trusts.erase(it);
      return Answer(true, "");
    }
  }
  return Answer(false, "托管关系不存在");
}

// Checks run in order, and the first failure decides the message: the entrusting account must be
// the user, the trustee another known account, and game and server non-empty. The new trust is
// sent back so the caller can show it without listing again.
std::string AddTrust(Store& s, const Ask& a, const std::string& data_dir) {
  if (a.Field("entrustPassport") != a.user) return Answer(false, "只能托管自己的账号");
  const std::string trustee = a.Field("trusteeAccount");
  if (trustee == a.user || !Known(data_dir, trustee)) return Answer(false, "托管的账号不存在");
  if (a.Field("game").empty() || a.Field("server").empty()) return Answer(false, "请选择游戏和服务器");
  // The last field joins game and server with a blank: "G1" and "S2" give "G1 S2".
  Trust t{a.user, trustee, a.Field("game"), a.Field("server"), a.Field("aliasName"),
          a.Field("game") + " " + a.Field("server")};
  s.trusts.push_back(t);
  return Answer(true, "", "<trusts>" + TrustXml(t) + "</trusts>");
}

// Makes one JSON line of a request. Set replaces a member of the same name, so "fields" holds one
// value per name, while "names" keeps repeats: for "action=a&action=b" it is ["action","action"].
std::string Record(const httplib::Request& req, const std::string& user) {
  Json fields = Json::Object();
  for (const auto& p : req.params) fields.Set(p.first.c_str(), p.second);
  // The names in the order sent, repeats included: a second "action"
  // would show here.
  const size_t q = req.target.find('?');
  // The target still has the query undecoded, so it is recorded just as sent, or as empty text
  // when there is no "?".
  const std::string query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
  Json names = Json::Array();
  std::istringstream parts(query);
  std::string part;
  while (std::getline(parts, part, '&')) names.Push(PercentDecode(part.substr(0, part.find('='))));
  return Json::Object()
      .Set("path", req.path)
      .Set("query", query)
      .Set("fields", fields)
      .Set("names", names)
      .Set("user", user)
      .Dump();
}

}  // namespace

void RegisterLinkedAccountService(httplib::Server& server, const std::string& data_dir) {
  // Shared ownership keeps the store alive for the handlers after this function has returned.
  auto store = std::make_shared<Store>();
  Load(data_dir, store.get());
  // Each name becomes the path /user/<name>.do. The two trust lists share one function and differ
  // only in the flag bound here.
  const std::pair<const char*, Handler> routes[] = {
      {"listSubsidiaryAccount", ListSubs},
      {"listBig", ListBig},
      {"updateSmallAccountAliasName", RenameSub},
      {"deleteSubsidiaryAccount", DeleteSub},
      {"deleteBig", DeleteBig},
      {"listTrustee", [](Store& s, const Ask& a, const std::string&) { return ListTrusts(s, a, true); }},
      {"listEntrust", [](Store& s, const Ask& a, const std::string&) { return ListTrusts(s, a, false); }},
      {"updateAliasName", RenameTrust},
      {"deleteTrust", DeleteTrust},
      {"addTrust", AddTrust},
  };
  for (const auto& route : routes) {
    // Copied because the routes array ends with this function, while the server keeps calling the
    // handler.
    Handler handler = route.second;
    server.Get(std::string("/user/") + route.first + ".do",
               [store, handler, data_dir](const httplib::Request& req, httplib::Response& res) {
                 // Resolved before the lock is taken, so this lookup doesn't hold up other
                 // requests.
                 const std::string user = CookieUser(req, data_dir);
                 std::lock_guard<std::mutex> guard(store->lock);
                 // Recorded before the handler runs and whether or not there is a user, so refused
                 // requests are listed too.
                 store->requests.push_back(Record(req, user));
                 res.set_content(user.empty() ? Answer(false, "请先登录")
                                              : handler(*store, Ask{req, user}, data_dir),
                                 "text/xml; charset=utf-8");
               });
  }
  // The add-sub-account and register pages of the sub-account window. They
  // stand for the service's forms: the hall hears of an outcome through the
  // page functions ("SubaccountAdd", "SubaccountRegister",
  // "addSubaccountCallback"), which a test calls on the page.
  const auto page = [](const char* title, const char* text) {
    // Only the pointers are captured, so title and text must live as long as the server, as string
    // literals do. Both go into the HTML unescaped.
    return [title, text](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") + title +
                          "</title></head><body><h3>" + title + "</h3><p>" + text + "</p></body></html>",
                      "text/html; charset=utf-8");
    };
  };
  server.Get("/api/hallAddSubAccount",
             page("添加小号", "输入已有的Tz账号和密码，把它添加为您的小号。一个账号最多可添加50个小号。"));
  server.Get("/api/hallRegisterSubAccount",
             page("注册小号", "注册一个新的Tz账号，注册成功后自动成为您的小号。"));
  server.Get("/user/test/requests", [store](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> guard(store->lock);
    std::string lines;
    // Line breaks inside values are escaped by the JSON writer, so each recorded request stays on
    // one line.
    for (const std::string& line : store->requests) lines += line + "\n";
    res.set_content(lines, "text/plain; charset=utf-8");
  });
  server.Get("/user/test/store", [store](const httplib::Request&, httplib::Response& res) {
    // Held until the answer is built, so links and trusts are shown as of the same moment.
    std::lock_guard<std::mutex> guard(store->lock);
    Json subs = Json::Array();
    for (const SubLink& l : store->subs) {
      subs.Push(Json::Object().Set("big", l.big).Set("small", l.small).Set("alias", l.alias).Set(
          "bigAlias", l.bigAlias));
    }
    Json trusts = Json::Array();
    for (const Trust& t : store->trusts) {
      trusts.Push(Json::Object()
                      .Set("entrustPassport", t.entrustPassport)
                      .Set("trusteePassport", t.trusteePassport)
                      .Set("game", t.game)
                      .Set("server", t.server)
                      .Set("aliasName", t.aliasName)
                      .Set("gameServer", t.gameServer));
    }
    res.set_content(Json::Object().Set("subs", subs).Set("trusts", trusts).Dump(),
                    "application/json; charset=utf-8");
  });
}

}  // namespace lobby
