#pragma once
// The exit reminder and the real-name services:
//
//   GET  /api/urlHallRemind    the exit reminder page (data/remind/hallremind.html)
//   GET  /api/realname_get     the real-name answer for the user the login
//                              cookie names: data/remind/realname.json's
//                              "users"[<passport>], else its "default"
//                              (a test's reply wins over both)
//   GET  /api/realname_tip     the real-name page; "RemainCount" names the
//                              last reminder
//   POST /api/test/realname    test seam: the body becomes every later
//                              realname_get reply (an empty body goes back
//                              to the file)
//
// Each realname_get prints "realname <query> cookie=<0|1>" and each
// realname_tip "realname_tip <query>", for the tests.
#include <string>

namespace httplib {
class Server;
}

namespace lobby {

void RegisterRemindService(httplib::Server& server, const std::string& data_dir);

}  // namespace lobby
