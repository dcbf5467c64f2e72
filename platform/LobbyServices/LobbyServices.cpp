// LobbyServices.exe: the lobby's web services, served locally. It serves the
// files of a data folder under their URL paths and answers a health check.
//
//   LobbyServices.exe [--port N] [--data DIR] [--port-file FILE]
//
// --port 0 (the default) picks a free loopback port. The chosen port is
// printed ("listening on 127.0.0.1:N") and, with --port-file, written there.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "httplib.h"

namespace {

httplib::Server* g_server = nullptr;

BOOL WINAPI OnConsoleCtrl(DWORD) {
  if (g_server) g_server->stop();
  return TRUE;
}

struct Options {
  int port = 0;
  std::string data = "data";
  std::string port_file;
  bool ok = true;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool has_value = i + 1 < argc;
    if (a == "--port" && has_value) {
      char* end = nullptr;
      long v = std::strtol(argv[++i], &end, 10);
      if (!end || *end || v < 0 || v > 65535) o.ok = false;
      o.port = static_cast<int>(v);
    } else if (a == "--data" && has_value) {
      o.data = argv[++i];
    } else if (a == "--port-file" && has_value) {
      o.port_file = argv[++i];
    } else {
      o.ok = false;
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt = ParseOptions(argc, argv);
  if (!opt.ok) {
    std::fprintf(stderr, "usage: LobbyServices.exe [--port N] [--data DIR] [--port-file FILE]\n");
    return 2;
  }
  DWORD attr = GetFileAttributesA(opt.data.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) {
    std::fprintf(stderr, "LobbyServices: data folder not found: %s\n", opt.data.c_str());
    return 2;
  }

  httplib::Server server;
  g_server = &server;
  SetConsoleCtrlHandler(OnConsoleCtrl, TRUE);

  server.Get("/health", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"status\":200,\"service\":\"LobbyServices\"}", "application/json");
  });
  // Mount points refuse paths that climb out of the folder.
  if (!server.set_mount_point("/", opt.data)) {
    std::fprintf(stderr, "LobbyServices: cannot serve %s\n", opt.data.c_str());
    return 2;
  }
  server.set_file_extension_and_mimetype_mapping("json", "application/json");
  server.set_file_extension_and_mimetype_mapping("xml", "text/xml");
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::printf("%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
    std::fflush(stdout);
  });

  int port = opt.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::fprintf(stderr, "LobbyServices: cannot listen on 127.0.0.1:%d\n", opt.port);
    return 1;
  }
  if (!opt.port_file.empty()) {
    std::ofstream f(opt.port_file, std::ios::trunc);
    f << port << "\n";
  }
  std::printf("listening on 127.0.0.1:%d, serving %s\n", port, opt.data.c_str());
  std::fflush(stdout);
  server.listen_after_bind();
  std::printf("stopped\n");
  return 0;
}
