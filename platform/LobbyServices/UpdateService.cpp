/*
 * Turns a product's JSON file into the manifest the updater reads. The product name is checked,
 * the file is read and parsed, and a local package path is completed with the requested host; each
 * step that fails ends the request through the same answer helper. Nothing is kept between
 * requests.
 */
#include "UpdateService.h"

#include <fstream>
#include <sstream>

#include "LobbyJson.h"
#include "httplib.h"

namespace lobby {
namespace {

const char kJson[] = "application/json; charset=utf-8";

// The name becomes part of a file path: without dots and slashes it cannot point outside the
// update folder.
bool IsProductName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The status goes into both the HTTP response and the body; data is dropped unless the status is
// 200, so failing callers pass an empty object.
void Answer(httplib::Response& res, int status, const Json& data) {
  Json body = Json::Object();
  body.Set("status", status);
  if (status == 200) body.Set("data", data);
  res.status = status;
  res.set_content(body.Dump(), kJson);
}

}  // namespace

void RegisterUpdateService(httplib::Server& server, const std::string& data_dir) {
  server.Get("/api/update/manifest",
             [data_dir](const httplib::Request& req, httplib::Response& res) {
               const std::string product = req.get_param_value("product");
               if (!IsProductName(product)) return Answer(res, 404, Json::Object());
               std::ifstream file(data_dir + "/update/" + product + ".json", std::ios::binary);
               if (!file) return Answer(res, 404, Json::Object());
               std::stringstream text;
               text << file.rdbuf();
               rapidjson::Document doc;
               if (!ParseObject(text.str(), &doc)) return Answer(res, 500, Json::Object());
               std::string package = Text(doc, "package");
               // "/p/a.7z" is completed with the host, while a full address or one beginning with
               // "//" passes through unchanged.
               if (package.size() > 1 && package[0] == '/' && package[1] != '/') {
                 package = "http://" + req.get_header_value("Host") + package;
               }
               Json data = Json::Object();
               data.Set("version", Text(doc, "version"));
               data.Set("url", package);
               data.Set("md5", Text(doc, "md5"));
               Answer(res, 200, data);
             });
}

}  // namespace lobby
