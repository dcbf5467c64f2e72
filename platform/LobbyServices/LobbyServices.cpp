// LobbyServices.exe: the lobby's web services, served locally. It serves the
// files of a data folder under their URL paths and answers a health check.
//
//   LobbyServices.exe [--port N] [--data DIR] [--port-file FILE]
//                     [--slow-files BYTES_PER_SECOND]
//
// --port 0 (the default) picks a free loopback port. The chosen port is
// printed ("listening on 127.0.0.1:N") and, with --port-file, written there.
// --slow-files sends the side packages (/side/*.7z) at about that rate.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "AccountService.h"
#include "AdService.h"
#include "CatalogService.h"
#include "NavService.h"
#include "RightBarService.h"
#include "RightBarCmdService.h"
#include "ClockService.h"
#include "KeyToolService.h"
#include "LinkedAccountService.h"
#include "LobbyText.h"
#include "TaskService.h"
#include "RemindService.h"
#include "SidePackageService.h"
#include "GameNoticeService.h"
#include "UpdateService.h"
#include "UserInfoService.h"
#include "NoticeService.h"
#include "GetBodyServer.h"
#include "HallMsgService.h"
#include "httplib.h"

using lobby::EscapeMarkup;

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
  long slow_files = 0;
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
    } else if (a == "--slow-files" && has_value) {
      char* end = nullptr;
      o.slow_files = std::strtol(argv[++i], &end, 10);
      if (!end || *end || o.slow_files <= 0) o.ok = false;
    } else {
      o.ok = false;
    }
  }
  return o;
}

// The latest-server table, <data>/api/latestserver.txt: one "TYPE GAME
// SERVER" line per entry ("#" starts a comment). The answer lists the
// entries of the asked type and game (case ignored), in file order, as
// <games><game ab=".."><server id=".."/></game></games>; no entry gives
// an empty <games/>. The hall takes the first server.
std::string LatestServerReply(const std::string& data, const std::string& game,
                              const std::string& type) {
  std::ifstream table(data + "/api/latestserver.txt");
  std::string servers;
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string t, g, s;
    if (!(fields >> t >> g >> s)) continue;
    // The C runtime's ASCII comparison: this program links statically, on its
    // own runtime, and takes nothing of the base library.
    if (_stricmp(t.c_str(), type.c_str()) != 0 || _stricmp(g.c_str(), game.c_str()) != 0) continue;
    servers += "<server id=\"" + EscapeMarkup(s) + "\"/>";
  }
  if (servers.empty()) return "<games/>";
  return "<games><game ab=\"" + EscapeMarkup(game) + "\">" + servers + "</game></games>";
}

// The micro-client games, <data>/api/mcgames.txt: one game id per line ("#"
// starts a comment), case ignored.
bool IsMicroClientGame(const std::string& data, const std::string& game) {
  if (game.empty()) return false;
  std::ifstream table(data + "/api/mcgames.txt");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id;
    if (!(fields >> id) || id[0] == '#') continue;
    if (_stricmp(id.c_str(), game.c_str()) == 0) return true;
  }
  return false;
}

// Letters, digits, "_" and "-" of a query value: what goes into a start
// parameter or a path, so no quote, blank or separator gets in.
std::string PlainPart(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') out += c;
  }
  return out.substr(0, 64);
}

// The start of a micro-client game: 302, the body "start=" and the quoted
// start parameter (game, server and a ticket of this start, plus "-guest"
// for a guest), "Location" the game's page under /games/.
void AnswerMicroClientStart(const httplib::Request& req, httplib::Response& res) {
  static LONG serial = 0;
  const std::string game = PlainPart(req.get_param_value("game"));
  const std::string server_id = PlainPart(req.get_param_value("server"));
  char ticket[48];
  std::snprintf(ticket, sizeof(ticket), "mct%08lx%08lx", static_cast<unsigned long>(GetTickCount()),
                static_cast<unsigned long>(InterlockedIncrement(&serial)));
  std::string param = "-game=" + game + " -server=" + server_id + " -ticket=" + ticket;
  const std::string entrusted = PlainPart(req.get_param_value("entruste"));
  if (!entrusted.empty()) param += " -entruste=" + entrusted;
  if (req.has_param("guest")) param += " -guest";
  res.status = 302;
  res.set_header("Location", "/games/" + game + "/index.html");
  res.set_content("start=\"" + param + "\"\n", "text/plain; charset=utf-8");
  std::printf("mcstart %s %s%s\n", game.c_str(), server_id.c_str(), req.has_param("guest") ? " guest" : "");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options opt = ParseOptions(argc, argv);
  if (!opt.ok) {
    std::fprintf(stderr, "usage: LobbyServices.exe [--port N] [--data DIR] [--port-file FILE] [--slow-files N]\n");
    return 2;
  }
  DWORD attr = GetFileAttributesA(opt.data.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) {
    std::fprintf(stderr, "LobbyServices: data folder not found: %s\n", opt.data.c_str());
    return 2;
  }

  // Reads a GET's body too: the common-settings request carries one.
  lobby::GetBodyServer server;
  g_server = &server;
  // A reply goes out as headers and body in two writes: without this the
  // body waits for the client's delayed acknowledgement (tens of ms a reply).
  server.set_tcp_nodelay(true);
  SetConsoleCtrlHandler(OnConsoleCtrl, TRUE);

  server.Get("/health", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"status\":200,\"service\":\"LobbyServices\"}", "application/json");
  });
  // The latest server of a game, per lookup type ("QUORIN" or "GENERAL").
  const std::string data_dir = opt.data;
  server.Get("/api/urlGetLatestServerId",
             [data_dir](const httplib::Request& req, httplib::Response& res) {
               const std::string game = req.get_param_value("game");
               const std::string type = req.get_param_value("type");
               if (game.empty() || type.empty()) {
                 res.status = 400;
                 res.set_content("<games/>", "text/xml");
                 return;
               }
               res.set_content(LatestServerReply(data_dir, game, type), "text/xml");
             });
  // The page a game tab opens: it names the game and server it stands for.
  // A micro-client game (data/api/mcgames.txt) is answered with 302: the
  // start parameter, quoted, in the body for the hall, and its page in
  // "Location" for a page host that follows it.
  server.Get("/game_redirect", [data_dir](const httplib::Request& req, httplib::Response& res) {
    if (IsMicroClientGame(data_dir, req.get_param_value("game"))) {
      AnswerMicroClientStart(req, res);
      return;
    }
    const std::string game = EscapeMarkup(req.get_param_value("game"));
    const std::string server_id = EscapeMarkup(req.get_param_value("server"));
    res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + game + " [" +
                        server_id + "]</title></head><body><h1>" + game + " [" + server_id +
                        "]</h1></body></html>",
                    "text/html; charset=utf-8");
  });
  // The registration page: it stands for a registration that succeeded and
  // hands the hall the new account through window.external.
  server.Get("/account/register", [](const httplib::Request& req, httplib::Response& res) {
    std::string name = "player";
    for (char c : req.get_param_value("guid")) {
      if (std::isalnum(static_cast<unsigned char>(c)) && name.size() < 14) name += c;
    }
    res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>注册Tz游戏账号</title>"
                    "</head><body><h2>注册成功</h2><p>新账号 " + name +
                        " 已创建，正在为您登录……</p><script type=\"text/x-dm-external\">\n"
                        "  window.external.BindAccountCallback(\"30001\", \"\", "
                        "\"tzuid=30001; username=" + name + "\");\n</script></body></html>",
                    "text/html; charset=utf-8");
  });
  // The account service that the account SDK (vrn.dll) talks to.
  RegisterAccountService(server, data_dir);
  lobby::RegisterUserInfoService(server, data_dir);
  lobby::RegisterLinkedAccountService(server, data_dir);
  lobby::RegisterUpdateService(server, data_dir);
  lobby::RegisterCatalogService(server, data_dir);
  lobby::RegisterNoticeService(server, data_dir);
  lobby::RegisterNavService(server, data_dir);
  lobby::RegisterTaskService(server, data_dir);
  lobby::RegisterClockService(server, data_dir);
  lobby::RegisterKeyToolService(server, data_dir);
  lobby::RegisterSidePackageService(server, opt.slow_files);
  lobby::RegisterAdService(server, data_dir);
  lobby::RegisterHallMsgService(server, data_dir);
  lobby::RegisterRemindService(server, data_dir);
  lobby::RegisterRightBarService(server, data_dir);
  lobby::RegisterRightBarCmdService(server, data_dir);
  lobby::RegisterGameNoticeService(server, data_dir);
  // Mount points refuse paths that climb out of the folder.
  if (!server.set_mount_point("/", opt.data)) {
    std::fprintf(stderr, "LobbyServices: cannot serve %s\n", opt.data.c_str());
    return 2;
  }
  server.set_file_extension_and_mimetype_mapping("json", "application/json");
  server.set_file_extension_and_mimetype_mapping("xml", "text/xml");
  // Each request's line goes out before its reply: whoever got a reply finds
  // it in the log already.
  server.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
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
    // Whoever started us finds the port only here: a service that can't say
    // where it listens must not run on unseen.
    std::ofstream f(opt.port_file, std::ios::trunc);
    f << port << "\n";
    f.close();
    if (f.fail()) {
      std::fprintf(stderr, "LobbyServices: cannot write the port file %s\n", opt.port_file.c_str());
      return 1;
    }
  }
  std::printf("listening on 127.0.0.1:%d, serving %s\n", port, opt.data.c_str());
  std::fflush(stdout);
  server.listen_after_bind();
  std::printf("stopped\n");
  return 0;
}
