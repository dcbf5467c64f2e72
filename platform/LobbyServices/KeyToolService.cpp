/*
 * Serves the key tool's game list from the data folder and its package files from a folder beside
 * the program. The list is sent as read, while package names pass a strict check before they are
 * joined to the folder. XML files get the request's host filled in, and others go out as plain
 * bytes.
 */
#include "KeyToolService.h"

#include <windows.h>

#include <fstream>
#include <sstream>

#include "LobbyText.h"
#include "httplib.h"

namespace lobby {
namespace {

// find and rfind differ only when there are two or more dots, so "a.7z" and "a" pass but "..",
// "a.b.c" and ".a" fail.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name.find('.') != name.rfind('.')) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return name.front() != '.' && name.back() != '.';
}

// The folder of the build's key-tool files: "sidepkg\keytool\" beside this program.
std::string PackageFolder() {
  char path[MAX_PATH * 2] = "";
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH * 2);
  // A result equal to the buffer size means the path was cut off. The folder is then left empty,
  // which makes the package path relative to the working directory.
  std::string folder(path, n < MAX_PATH * 2 ? n : 0);
  folder = folder.substr(0, folder.find_last_of("\\/") + 1);
  return folder + "sidepkg\\keytool\\";
}

}  // namespace

void RegisterKeyToolService(httplib::Server& server, const std::string& data_dir) {
  server.Get("/api/urlMarocGameList", [data_dir](const httplib::Request&, httplib::Response& res) {
    std::string body;
    if (!ReadFileText(data_dir + "/keytool/marocgames.json", body)) {
      res.status = 404;
      body = "{\"status\":404}";
    }
    res.set_content(body, "application/json; charset=utf-8");
  });
  const std::string folder = PackageFolder();
  server.Get(R"(/keytool/([^/]+))", [folder](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    std::string body;
    if (!IsPlainFileName(name) || !ReadFileText(folder + name, body)) {
      res.status = 404;
      return;
    }
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) {
      const std::string base = "http://" + req.get_header_value("Host");
      // The search resumes after the inserted text, so a host that itself contains the placeholder
      // can't make this loop endless.
      for (size_t at = body.find("{base}"); at != std::string::npos; at = body.find("{base}", at + base.size())) {
        body.replace(at, 6, base);
      }
      res.set_content(body, "text/xml");
      return;
    }
    res.set_content(body, "application/octet-stream");
  });
}

}  // namespace lobby
