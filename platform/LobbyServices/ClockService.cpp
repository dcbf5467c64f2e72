/*
 * Keeps two lists of alarm clocks per user, "kf" and "task", and serves them as XML. A clock is a
 * plain list of attribute names and values, so whatever attributes a seed has are returned in
 * their order. Each handler first checks the user, which also prints the request, and then does
 * its work in a function that runs under one mutex shared by all users. A user's seed files are
 * read on the first authorised request, and later changes apply to the copy in memory.
 */
#include "ClockService.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "LobbyText.h"
#include "UserInfoService.h"
#include "httplib.h"

namespace lobby {
namespace {

const char kXml[] = "text/xml; charset=utf-8";
const char kText[] = "text/plain; charset=utf-8";

// One "item" element: its attributes in document order.
using Item = std::vector<std::pair<std::string, std::string>>;

// One pass from left to right, never looking again at what it has written: "&amp;lt;" becomes
// "&lt;" and not "<". Entities not in the table are copied as they stand.
std::string Unescape(const std::string& text) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& e : kEntities) {
      const size_t n = std::char_traits<char>::length(e.first);
      if (text.compare(i, n, e.first) == 0) {
        out += e.second;
        i += n;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The attributes of every "<item .../>" between from and to in a seed.
std::vector<Item> ReadItems(const std::string& xml, size_t from, size_t to) {
  std::vector<Item> items;
  size_t at = from;
  // An element that starts at or after to is left out, even though the search itself runs to the
  // end of the text.
  while ((at = xml.find("<item", at)) != std::string::npos && at < to) {
    // The element ends at the first "/>", so a seed must not have these two characters unescaped
    // inside a value.
    const size_t end = xml.find("/>", at);
    if (end == std::string::npos) break;
    Item item;
    // Skips the five characters of "<item". Each round then finds the next =" and takes the name
    // back to the blank before it and the value up to the closing quote: hour="8" min="05" gives
    // (hour, 8) and (min, 05).
    size_t p = at + 5;
    while (true) {
      const size_t eq = xml.find("=\"", p);
      // An =" beyond this element's end belongs to a later one.
      if (eq == std::string::npos || eq >= end) break;
      size_t name = xml.find_last_of(" \t\r\n", eq);
      const size_t close = xml.find('"', eq + 2);
      if (close == std::string::npos || close > end) break;
      item.emplace_back(xml.substr(name + 1, eq - name - 1), Unescape(xml.substr(eq + 2, close - eq - 2)));
      p = close + 1;
    }
    items.push_back(item);
    at = end + 2;
  }
  return items;
}

std::string Attr(const Item& item, const std::string& name) {
  for (const auto& a : item) {
    if (a.first == name) return a.second;
  }
  // A missing attribute and an empty one look the same to the caller.
  return "";
}

// Overwrites in place, so a modified clock keeps its attribute order; a new name goes to the end.
void SetAttr(Item& item, const std::string& name, const std::string& value) {
  for (auto& a : item) {
    if (a.first == name) {
      a.second = value;
      return;
    }
  }
  item.emplace_back(name, value);
}

std::string TimerXml(const std::vector<Item>& items) {
  std::string xml = "<gametimer>";
  for (const Item& item : items) {
    xml += "<item";
    // Values were unescaped on reading and come raw from the query on adding, so they are escaped
    // here, once.
    for (const auto& a : item) xml += " " + a.first + "=\"" + EscapeMarkup(a.second) + "\"";
    xml += "/>";
  }
  return xml + "</gametimer>";
}

struct UserClocks {
  std::vector<Item> kf;
  std::vector<Item> task;
  std::string taskGroups;  // the "gameTask" elements as the seed has them
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  // A file that cannot be opened adds nothing, so the result is an empty string and the user
  // starts without clocks.
  text << file.rdbuf();
  return text.str();
}

UserClocks ReadSeed(const std::string& data_dir, const std::string& tzuid) {
  UserClocks user;
  for (char c : tzuid) {
    if (c < '0' || c > '9') return user;  // only digits name a seed file
  }
  const std::string kf = ReadFile(data_dir + "/clock/kf/" + tzuid + ".xml");
  user.kf = ReadItems(kf, 0, kf.size());
  const std::string task = ReadFile(data_dir + "/clock/task/" + tzuid + ".xml");
  const size_t timer_end = task.find("</gametimer>");
  const size_t groups = task.find("<gameTask");
  // Stopping at the end of "gametimer" keeps any "<item" further down, among the groups, from
  // being read as a clock.
  user.task = ReadItems(task, 0, timer_end == std::string::npos ? task.size() : timer_end);
  if (groups != std::string::npos) {
    const size_t root_end = task.rfind("</root>");
    // The groups are kept as raw text, from the first "<gameTask" up to the last "</root>", or to
    // the end of the file if that tag is missing or comes earlier. The tag is cut off because the
    // reply adds its own.
    user.taskGroups = task.substr(groups, (root_end == std::string::npos || root_end < groups
                                               ? task.size() : root_end) - groups);
  }
  return user;
}

class Clocks {
 public:
  explicit Clocks(const std::string& data_dir) : data_dir_(data_dir) {}

  template <class Change>
  void WithUser(const std::string& tzuid, Change change) {
    // Held while change runs, so change must not call WithUser again. The lock also covers
    // next_id_, which is why ids are to be taken inside change.
    std::lock_guard<std::mutex> lock(lock_);
    auto it = users_.find(tzuid);
    if (it == users_.end()) it = users_.emplace(tzuid, ReadSeed(data_dir_, tzuid)).first;
    change(it->second);
  }
  std::string NextId() {
    return std::to_string(next_id_++);  // under lock_, from WithUser
  }

 private:
  const std::string data_dir_;
  std::mutex lock_;
  std::map<std::string, UserClocks> users_;
  // One counter for both kinds of clock and for all users, beginning anew at each start. Seed
  // clocks should have ids below it, or a new clock may get an id already in use.
  long long next_id_ = 9001;
};

void PrintRequest(const httplib::Request& req) {
  std::string query;
  const size_t q = req.target.find('?');
  if (q != std::string::npos) query = req.target.substr(q);
  std::printf("clock %s%s cookie=%d\n", req.path.c_str(), query.c_str(), req.has_header("Cookie") ? 1 : 0);
  std::fflush(stdout);
}

// The request's user, or empty after answering 403.
std::string Authorise(const httplib::Request& req, httplib::Response& res) {
  // Printed before the check, so refused requests show up in the output too.
  PrintRequest(req);
  const std::string tzuid = CookieField(req.get_header_value("Cookie"), "tzuid");
  // The uid must repeat the cookie's user: cookie 1001 with uid 1002, or with no uid, is refused.
  // "0" does not count as a user.
  if (tzuid.empty() || tzuid == "0" || req.get_param_value("uid") != tzuid) {
    res.status = 403;
    res.set_content("forbidden", kText);
    return "";
  }
  return tzuid;
}

bool Erase(std::vector<Item>& items, const std::string& id) {
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (Attr(*it, "clockid") == id) {
      items.erase(it);
      // Returns at once, since the erase invalidates the iterator; only the first clock with the
      // id goes.
      return true;
    }
  }
  return false;
}

void Answer(httplib::Response& res, bool found) {
  if (!found) res.status = 404;
  res.set_content(found ? "ok" : "no such clock", kText);
}

}  // namespace

void RegisterClockService(httplib::Server& server, const std::string& data_dir) {
  std::shared_ptr<Clocks> clocks = std::make_shared<Clocks>(data_dir);
  server.Get("/api/kfclock_get", [clocks](const httplib::Request& req, httplib::Response& res) {
    const std::string tzuid = Authorise(req, res);
    if (tzuid.empty()) return;
    clocks->WithUser(tzuid, [&](UserClocks& u) {
      // The text is built inside the function, under the lock, so no other request can change the
      // list meanwhile.
      res.set_content("<?xml version=\"1.0\" encoding=\"utf-8\"?><root>" + TimerXml(u.kf) + "</root>", kXml);
    });
  });
  server.Get("/api/kfclock_add", [clocks](const httplib::Request& req, httplib::Response& res) {
    const std::string tzuid = Authorise(req, res);
    if (tzuid.empty()) return;
    clocks->WithUser(tzuid, [&](UserClocks& u) {
      Item item;
      const std::string id = clocks->NextId();
      // A parameter the request lacks is stored as an empty attribute, not left out.
      for (const char* key : {"year", "month", "day", "hour"}) SetAttr(item, key, req.get_param_value(key));
      SetAttr(item, "min", req.get_param_value("min"));
      SetAttr(item, "prompttone", "false");
      SetAttr(item, "remark", req.get_param_value("remark"));
      // The names shift here: the query's "game" and "server" are stored as "gamecode" and
      // "serverid", while "gamename" and "servername" become "game" and "server".
      SetAttr(item, "gamecode", req.get_param_value("game"));
      SetAttr(item, "serverid", req.get_param_value("server"));
      SetAttr(item, "clockid", id);
      SetAttr(item, "game", req.get_param_value("gamename"));
      SetAttr(item, "server", req.get_param_value("servername"));
      u.kf.push_back(item);
      res.set_content("clockId=" + id + "\r\n", kText);
    });
  });
  server.Get("/api/kfclock_delete", [clocks](const httplib::Request& req, httplib::Response& res) {
    const std::string tzuid = Authorise(req, res);
    if (tzuid.empty()) return;
    clocks->WithUser(tzuid, [&](UserClocks& u) { Answer(res, Erase(u.kf, req.get_param_value("clockid"))); });
  });

  server.Get("/api/taskclock_get", [clocks](const httplib::Request& req, httplib::Response& res) {
    const std::string tzuid = Authorise(req, res);
    if (tzuid.empty()) return;
    clocks->WithUser(tzuid, [&](UserClocks& u) {
      // The groups go out unescaped because they are already markup from the seed.
      res.set_content("<?xml version=\"1.0\" encoding=\"utf-8\"?><root>" + TimerXml(u.task) +
                          u.taskGroups + "</root>",
                      kXml);
    });
  });
  // The fields that add and modify both write, by query name -> attribute.
  static const std::pair<const char*, const char*> kTaskFields[] = {
      {"gametaskid", "gametaskid"}, {"task", "task"}, {"hour", "hour"},   {"min", "min"},
      {"remark", "remark"},         {"repeat", "repeat"}, {"year", "year"}, {"month", "month"},
      {"day", "day"}};
  server.Get("/api/taskclock_add", [clocks](const httplib::Request& req, httplib::Response& res) {
    const std::string tzuid = Authorise(req, res);
    if (tzuid.empty()) return;
    clocks->WithUser(tzuid, [&](UserClocks& u) {
      Item item;
      const std::string id = clocks->NextId();
      SetAttr(item, "clockid", id);
      // The table is static, so handlers can use it without a capture and after this function has
      // returned.
      for (const auto& f : kTaskFields) SetAttr(item, f.second, req.get_param_value(f.first));
      // Only "1" turns the tone on; anything else, or nothing, is stored as "false".
      SetAttr(item, "prompttone", req.get_param_value("prompttone") == "1" ? "true" : "false");
      SetAttr(item, "gamecode", req.get_param_value("game"));
      SetAttr(item, "game", req.get_param_value("gamename"));
      SetAttr(item, "serverid", req.get_param_value("server"));
      SetAttr(item, "server", req.get_param_value("servername"));
      u.task.push_back(item);
      res.set_content("clockId=" + id + "\r\n", kText);
    });
  });
  server.Get("/api/taskclock_modify", [clocks](const httplib::Request& req, httplib::Response& res) {
    const std::string tzuid = Authorise(req, res);
    if (tzuid.empty()) return;
    clocks->WithUser(tzuid, [&](UserClocks& u) {
      const std::string id = req.get_param_value("clockid");
      for (Item& item : u.task) {
        if (Attr(item, "clockid") != id) continue;
        // All nine fields are overwritten, so one missing from the request becomes empty and does
        // not keep its old value. The id, the tone, the game and the server stay as they were.
        for (const auto& f : kTaskFields) SetAttr(item, f.second, req.get_param_value(f.first));
        Answer(res, true);
        return;
      }
      Answer(res, false);
    });
  });
  server.Get("/api/taskclock_delete", [clocks](const httplib::Request& req, httplib::Response& res) {
    const std::string tzuid = Authorise(req, res);
    if (tzuid.empty()) return;
    clocks->WithUser(tzuid, [&](UserClocks& u) { Answer(res, Erase(u.task, req.get_param_value("clockid"))); });
  });
}

}  // namespace lobby
