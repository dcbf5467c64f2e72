/*
 * Serves two HTML pages and a JSON answer from the remind directory, plus a POST route that
 * overrides the JSON. The override lives in g_reply, the one piece of state the handlers share:
 * the POST handler sets it and RealNameReply looks at it before it opens the file. Files are read
 * again on each request.
 */
#include "RemindService.h"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "LobbyJson.h"
#include "LobbyText.h"
#include "UserInfoService.h"
#include "httplib.h"

namespace lobby {
namespace {

const char kJson[] = "application/json; charset=utf-8";
const char kHtml[] = "text/html; charset=utf-8";

// Guards g_reply, since httplib runs handlers on several threads. RealNameReply copies the string
// while it still holds the lock.
std::mutex g_mutex;
std::string g_reply;  // a test's realname_get reply; empty: the file's

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The query as it came, for the log: the tests read what the hall sent.
std::string QueryOf(const httplib::Request& req) {
  const size_t at = req.target.find('?');
  return at == std::string::npos ? std::string() : req.target.substr(at + 1);
}

std::string RealNameReply(const std::string& data_dir, const std::string& account) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_reply.empty()) return g_reply;
  }
  rapidjson::Document doc;
  if (!ParseObject(ReadFile(data_dir + "/remind/realname.json"), &doc)) {
    std::fprintf(stderr, "LobbyServices: remind/realname.json is missing or broken\n");
    return "{\"status\":500}";
  }
  const JsonValue* reply = &Get(Get(doc, "users"), account.c_str());
  // An empty account goes straight to the default, even if "users" had an entry with an empty
  // name. An entry that isn't an object is passed over in the same way.
  if (account.empty() || !reply->IsObject()) reply = &Get(doc, "default");
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  reply->Accept(writer);
  return std::string(out.GetString(), out.GetSize());
}

}  // namespace

void RegisterRemindService(httplib::Server& server, const std::string& data_dir) {
  server.Get("/api/urlHallRemind", [data_dir](const httplib::Request&, httplib::Response& res) {
    const std::string page = ReadFile(data_dir + "/remind/hallremind.html");
    // ReadFile gives an empty string for a missing file, so a missing page and an empty one both
    // end in 404.
    if (page.empty()) {
      res.status = 404;
      return;
    }
    res.set_content(page, kHtml);
  });

  server.Get("/api/realname_get", [data_dir](const httplib::Request& req, httplib::Response& res) {
    const std::string account = CookieUser(req, data_dir);
    std::printf("realname %s cookie=%d\n", QueryOf(req).c_str(), req.has_header("Cookie") ? 1 : 0);
    std::fflush(stdout);
    res.set_content(RealNameReply(data_dir, account), kJson);
  });

  server.Get("/api/realname_tip", [data_dir](const httplib::Request& req, httplib::Response& res) {
    std::printf("realname_tip %s\n", QueryOf(req).c_str());
    std::fflush(stdout);
    // The comparison is with the exact text "0"; a missing count or "00" gets the ordinary note.
    const bool last = req.get_param_value("RemainCount") == "0";
    std::string page = ReadFile(data_dir + "/remind/realname_tip.html");
    const std::string tag = "{note}";
    const size_t at = page.find(tag);
    // Only the first tag is replaced, and a page without one is sent unchanged.
    if (at != std::string::npos) {
      page.replace(at, tag.size(), last ? "这是最后一次提示：完成实名认证后才能进入游戏。"
                                        : "完成实名认证，享受完整的游戏体验。");
    }
    res.set_content(page, kHtml);
  });

  server.Post("/api/test/realname", [](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      // The body is stored without parsing, so realname_get returns it byte for byte for any
      // account.
      g_reply = req.body;
    }
    res.set_content("{\"status\":200}", kJson);
  });
}

}  // namespace lobby
