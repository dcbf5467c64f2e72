#include "TaskService.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "LobbyJson.h"
#include "LobbyText.h"
#include "UserInfoService.h"
#include "httplib.h"

namespace lobby {
namespace {

const char kJson[] = "application/json; charset=utf-8";

// Tasks set by tests, by account name; they win over the file.
std::mutex g_mutex;
std::map<std::string, std::string> g_overrides;  // account -> JSON array text

// The user's tasks as JSON array text: a test's, else the file's, else none.
std::string TasksOf(const std::string& data_dir, const std::string& account) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_overrides.find(account);
    if (it != g_overrides.end()) return it->second;
  }
  std::ifstream file(data_dir + "/task/tasks.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  rapidjson::Document doc;
  if (!ParseObject(text.str(), &doc)) {
    std::fprintf(stderr, "LobbyServices: task/tasks.json is missing or broken\n");
    return "[]";
  }
  const JsonValue& tasks = Get(Get(doc, "tasks"), account.c_str());
  if (!tasks.IsArray()) return "[]";
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  tasks.Accept(writer);
  return std::string(out.GetString(), out.GetSize());
}

// count tasks, the first reached of them reached ("status" "1").
std::string GeneratedTasks(long long count, long long reached) {
  Json tasks = Json::Array();
  for (long long i = 0; i < count; ++i) {
    const std::string n = std::to_string(i + 1);
    tasks.Push(Json::Object()
                   .Set("taskId", 5000 + i)
                   .Set("title", "每日任务" + n)
                   .Set("prizeInfo", "金豆 x" + std::to_string(10 * (i % 5 + 1)))
                   .Set("source", "{base}/goldstore/tasks.html?task=" + std::to_string(5000 + i))
                   .Set("gameId", "xhzt")
                   .Set("serverId", "s1")
                   .Set("pid", n)
                   .Set("status", i < reached ? "1" : "0"));
  }
  return tasks.Dump();
}

}  // namespace

void RegisterTaskService(httplib::Server& server, const std::string& data_dir) {
  server.Get("/api/hallTaskRemind", [data_dir](const httplib::Request& req, httplib::Response& res) {
    // The cookie alone names the user: no parameter is read.
    const std::string account = CookieUser(req, data_dir);
    if (account.empty()) {
      std::printf("task - 401\n");
      std::fflush(stdout);
      res.set_content("{\"status\":401,\"message\":\"not logged in\"}", kJson);
      return;
    }
    const std::string tasks = FillBase(TasksOf(data_dir, account), BaseOf(req));
    std::printf("task %s\n", account.c_str());
    std::fflush(stdout);
    res.set_content("{\"status\":200,\"data\":" + tasks + "}", kJson);
  });

  // {"passport": P, "tasks": [...]} or {"passport": P, "count": N,
  // "reached": K}; {"passport": P} alone goes back to the file.
  server.Post("/api/test/tasks", [](const httplib::Request& req, httplib::Response& res) {
    rapidjson::Document doc;
    const std::string account = ParseObject(req.body, &doc) ? Text(doc, "passport") : std::string();
    if (account.empty()) {
      res.status = 400;
      res.set_content("{\"status\":400}", kJson);
      return;
    }
    std::string tasks;
    if (Get(doc, "tasks").IsArray()) {
      rapidjson::StringBuffer out;
      rapidjson::Writer<rapidjson::StringBuffer> writer(out);
      Get(doc, "tasks").Accept(writer);
      tasks.assign(out.GetString(), out.GetSize());
    } else if (Has(doc, "count")) {
      tasks = GeneratedTasks(Integer(doc, "count"), Integer(doc, "reached"));
    }
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      if (tasks.empty()) {
        g_overrides.erase(account);
      } else {
        g_overrides[account] = tasks;
      }
    }
    res.set_content("{\"status\":200}", kJson);
  });
}

}  // namespace lobby
