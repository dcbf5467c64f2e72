#include "UserInfoService.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "PngWriter.h"
#include "httplib.h"
#include "nlohmann/json.hpp"

namespace lobby {
namespace {

using nlohmann::json;

const char kJson[] = "application/json; charset=utf-8";

// <data>/user/users.json: {"users": [ {...}, ... ]}; an unreadable or broken
// file gives no users (and a line on standard error).
json LoadUsers(const std::string& data_dir) {
  std::ifstream file(data_dir + "/user/users.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  json doc = json::parse(text.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc["users"].is_array()) {
    std::fprintf(stderr, "LobbyServices: user/users.json is missing or broken\n");
    return json::array();
  }
  return doc["users"];
}

std::string Text(const json& user, const char* key) {
  auto it = user.find(key);
  return it != user.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const json* FindUser(const json& users, const std::string& tzuid) {
  for (const json& user : users) {
    if (!tzuid.empty() && Text(user, "tzuid") == tzuid) return &user;
  }
  return nullptr;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One field of a "Cookie" header ("k1=v1; k2=v2"), blanks around it removed.
std::string CookieField(const std::string& cookie, const std::string& key) {
  std::istringstream parts(cookie);
  std::string part;
  while (std::getline(parts, part, ';')) {
    const size_t b = part.find_first_not_of(' ');
    if (b == std::string::npos) continue;
    part.erase(0, b);
    const size_t eq = part.find('=');
    if (eq == std::string::npos) continue;
    std::string name = part.substr(0, eq);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name != key) continue;
    std::string value = part.substr(eq + 1);
    value.erase(0, value.find_first_not_of(' ') == std::string::npos ? value.size()
                                                                      : value.find_first_not_of(' '));
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
  }
  return std::string();
}

// "http://<host>" of the request, for the addresses the answers give; a Host
// header with anything but a plain host and port gives the loopback address.
std::string BaseOf(const httplib::Request& req) {
  const std::string host = req.get_header_value("Host");
  bool plain = !host.empty();
  for (char c : host) {
    plain = plain && (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '-');
  }
  return "http://" + (plain ? host : std::string("127.0.0.1"));
}

std::string Address(const json& user, const char* key, const std::string& base) {
  std::string text = Text(user, key);
  const std::string tag = "{base}";
  for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + base.size())) {
    text.replace(at, tag.size(), base);
  }
  return text;
}

// The account number: decimal digits in the file, an unsigned 64-bit JSON
// number in the answer.
uint64_t TzNo(const json& user) {
  auto it = user.find("tzno");
  if (it == user.end()) return 0;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (!it->is_string()) return 0;
  const std::string digits = it->get<std::string>();
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoull(digits);
}

void Answer(httplib::Response& res, const json& body) { res.set_content(body.dump(), kJson); }

void Refuse(httplib::Response& res, int status, const char* message) {
  Answer(res, json{{"status", status}, {"message", message}});
}

}  // namespace

void RegisterUserInfoService(httplib::Server& server, const std::string& data_dir) {
  server.Get("/user/info.do", [data_dir](const httplib::Request& req, httplib::Response& res) {
    // The user of the login cookie: its "tzuid" must name a known user whose
    // account name is the cookie's "username".
    const std::string cookie = req.get_header_value("Cookie");
    const std::string tzuid = CookieField(cookie, "tzuid");
    const std::string name = PercentDecode(CookieField(cookie, "username"));
    const json users = LoadUsers(data_dir);
    const json* user = FindUser(users, tzuid);
    if (user == nullptr || name.empty() || Text(*user, "passport") != name) {
      Refuse(res, 401, "not logged in");
      return;
    }
    const std::string base = BaseOf(req);
    json data = {{"tzno", TzNo(*user)},
                 {"birthday", Text(*user, "birthday")},
                 {"logoUrl", Address(*user, "logoUrl", base)},
                 {"hdLogoUrl", Address(*user, "hdLogoUrl", base)},
                 {"sex", Text(*user, "sex")},
                 {"nickName", Text(*user, "nickName")},
                 {"passport", Text(*user, "passport")},
                 {"vrnid", Text(*user, "vrnid")}};
    Answer(res, json{{"status", 200}, {"data", data}});
  });

  server.Get("/user/logoInfo.do", [data_dir](const httplib::Request& req, httplib::Response& res) {
    const json users = LoadUsers(data_dir);
    const json* user = FindUser(users, req.get_param_value("tzuid"));
    if (user == nullptr) {
      Refuse(res, 404, "no such user");
      return;
    }
    Answer(res, json{{"status", 200}, {"data", {{"logoUrl", Address(*user, "logoUrl", BaseOf(req))}}}});
  });

  // A head image per known user, in a colour of its own.
  server.Get(R"(/user/head/(\d+)\.png)", [data_dir](const httplib::Request& req,
                                                     httplib::Response& res) {
    const std::string tzuid = req.matches[1];
    if (FindUser(LoadUsers(data_dir), tzuid) == nullptr) {
      res.status = 404;
      return;
    }
    uint32_t colour = 2166136261u;
    for (char c : tzuid) colour = (colour ^ static_cast<uint8_t>(c)) * 16777619u;
    const std::string png = MakeBandPng(48, 48, colour & 0xFFFFFF, 0xFFFFFF);
    res.set_content(png, "image/png");
  });
}

}  // namespace lobby
