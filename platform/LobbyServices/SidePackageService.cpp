/*
 * Serves files from a folder beside the executable, reading each one whole into memory before
 * answering. The file's ending picks the path: descriptions get the request's host written into
 * them, while archives go out unchanged, either at once or through a content provider that sleeps
 * between pieces.
 */
#include "SidePackageService.h"

#include <windows.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "httplib.h"

namespace lobby {
namespace {

bool IsPackageFileName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string SideFolder() {
  char path[MAX_PATH * 2] = "";
  // On truncation GetModuleFileNameA returns the buffer size; the path then counts as empty and
  // the folder becomes the relative "side\".
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
  std::string dir(path, n < sizeof(path) ? n : 0);
  const size_t slash = dir.find_last_of("\\/");
  dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
  return dir + "side\\";
}

bool EndsWith(const std::string& text, const char* tail) {
  const std::string t = tail;
  return text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

void RegisterSidePackageService(httplib::Server& server, long slow_bytes_per_second) {
  const std::string folder = SideFolder();
  const long rate = slow_bytes_per_second;
  server.Get(R"(/side/([^/]+))", [folder, rate](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    std::ifstream file;
    if (IsPackageFileName(name)) file.open(folder + name, std::ios::binary);
    if (!file) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    std::stringstream bytes;
    bytes << file.rdbuf();
    std::string body = bytes.str();
    if (!EndsWith(name, ".xml")) {
      if (rate <= 0) {
        res.set_content(body, "application/octet-stream");
        return;
      }
      // The provider runs after this handler has returned, so it shares ownership of the bytes.
      auto shared = std::make_shared<const std::string>(std::move(body));
      res.set_content_provider(shared->size(), "application/octet-stream",
                               [shared, rate](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // The server calls again with the offset moved on until the full
                                 // size is sent; length is what remains.
                                 const size_t piece = length < 16384 ? length : 16384;
                                 // At a rate of 8192, a full piece waits 16384 * 1000 / 8192 =
                                 // 2000 ms before it is written.
                                 Sleep(static_cast<DWORD>(piece * 1000 / static_cast<size_t>(rate)));
                                 return sink.write(shared->data() + offset, piece);
                               });
      return;
    }
    const std::string base = "http://" + req.get_header_value("Host");
    // The search resumes behind the inserted text, so that text is never scanned again.
    for (size_t at = body.find("{base}"); at != std::string::npos; at = body.find("{base}", at + base.size())) {
      body.replace(at, 6, base);
    }
    res.set_content(body, "text/xml");
  });
}

}  // namespace lobby
