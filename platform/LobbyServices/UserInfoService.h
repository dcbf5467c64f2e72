#pragma once
// The user-information service ("urlUserInfo", under /user/):
//
//   GET /user/info.do              the profile of the user of the login
//                                  cookie ("tzuid" and "username" fields)
//   GET /user/logoInfo.do?tzuid=N  the head-image address of any user
//   GET /user/head/<tzuid>.png     that user's head image, drawn on the fly
//
// Users come from <data>/user/users.json (read on every request). See
// README.md for the formats.
#include <string>

namespace httplib {
class Server;
struct Request;
}

namespace lobby {

void RegisterUserInfoService(httplib::Server& server, const std::string& data_dir);

// The percent-decoded text ("%41" is "A"; a malformed escape stays as it is).
std::string PercentDecode(const std::string& text);
// One field of a "Cookie" header ("k1=v1; k2=v2"), blanks around it removed.
std::string CookieField(const std::string& cookie, const std::string& key);
// The account name of the request's login cookie: its "tzuid" names a user
// of users.json whose passport is the cookie's "username"; empty otherwise.
std::string CookieUser(const httplib::Request& req, const std::string& data_dir);
// "http://<host>" of the request, for the addresses the answers give; a Host
// header with anything but a plain host and port gives the loopback address.
std::string BaseOf(const httplib::Request& req);
// The text with every "{base}" replaced by base.
std::string ReplaceBaseTag(std::string text, const std::string& base);

}  // namespace lobby
