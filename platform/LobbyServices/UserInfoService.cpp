/*
 * Looks up users in a JSON file and answers their profile, logo address and a generated head
 * image. Each request loads the file anew, so edits take effect without a restart, and the user
 * found is a pointer into the document that request loaded. The cookie and address helpers are
 * also used by the task service, which identifies its user through the same cookie check.
 */
#include "UserInfoService.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "LobbyJson.h"
#include "PngWriter.h"
#include "httplib.h"

namespace lobby {
namespace {

const char kJson[] = "application/json; charset=utf-8";

// <data>/user/users.json: {"users": [ {...}, ... ]}; an unreadable or broken
// file gives no users (and a line on standard error).
bool LoadUsers(const std::string& data_dir, rapidjson::Document* doc) {
  std::ifstream file(data_dir + "/user/users.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  if (!ParseObject(text.str(), doc) || !Get(*doc, "users").IsArray()) {
    std::fprintf(stderr, "LobbyServices: user/users.json is missing or broken\n");
    return false;
  }
  return true;
}

// The result points into doc, so the document must outlive it and stay unchanged. An empty tzuid
// matches nobody, even a user whose own field is missing; with duplicates the first user wins.
const JsonValue* FindUser(const rapidjson::Document& doc, const std::string& tzuid) {
  for (const JsonValue& user : Items(doc, "users").GetArray()) {
    if (!tzuid.empty() && Text(user, "tzuid") == tzuid) return &user;
  }
  return nullptr;
}

std::string Address(const JsonValue& user, const char* key, const std::string& base) {
  return ReplaceBaseTag(Text(user, key), base);
}

// The account number: decimal digits in the file, an unsigned 64-bit JSON
// number in the answer.
unsigned long long TzNo(const JsonValue& user) {
  const JsonValue& v = Get(user, "tzno");
  // The file may also hold a plain JSON number, which is taken as it is.
  if (v.IsUint64()) return v.GetUint64();
  const std::string digits = AsText(v);
  // The largest 64-bit value has 20 digits, so longer text cannot fit. Checking for digits first
  // also keeps out the signs and blanks that strtoull would accept.
  if (digits.empty() || digits.size() > 20 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  // strtoull sets errno on overflow but never clears it, so an old ERANGE would spoil a good
  // number. 18446744073709551616 passes the length check, overflows here and gives 0.
  errno = 0;
  const unsigned long long n = std::strtoull(digits.c_str(), nullptr, 10);
  return errno == ERANGE ? 0 : n;
}

void Answer(httplib::Response& res, const Json& body) { res.set_content(body.Dump(), kJson); }

// The status is written to the body alone; the HTTP status is left untouched, so clients have to
// read the body.
void Refuse(httplib::Response& res, int status, const char* message) {
  Answer(res, Json::Object().Set("status", status).Set("message", message));
}

}  // namespace

// "http://<host>" of the request, for the addresses the answers give; a Host
// header with anything but a plain host and port gives the loopback address.
std::string BaseOf(const httplib::Request& req) {
  const std::string host = req.get_header_value("Host");
  // A missing header counts as not plain. So does a bracketed IPv6 host, since brackets are not
  // among the accepted characters.
  bool plain = !host.empty();
  for (char c : host) {
    plain = plain && (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '-');
  }
  return "http://" + (plain ? host : std::string("127.0.0.1"));
}

std::string ReplaceBaseTag(std::string text, const std::string& base) {
  const std::string tag = "{base}";
  // Searching on from behind the inserted base keeps the loop finite even if the base held the tag
  // itself.
  for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + base.size())) {
    text.replace(at, tag.size(), base);
  }
  return text;
}

// Gives 0 to 15, or -1 for any other character, which PercentDecode uses to recognise a broken
// escape.
static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // "%41b" becomes "Ab": 4 * 16 + 1 = 65, and the two digits are skipped. An escape that is cut
    // short or has other characters, such as "%4" or "%zz", is copied as it stands, and "+" is not
    // turned into a blank.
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
    // The split is at the first "=", so a value may contain more of them. A part without one is
    // ignored.
    const size_t eq = part.find('=');
    if (eq == std::string::npos) continue;
    std::string name = part.substr(0, eq);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // Names are compared with their case, and the first field of that name wins. For the key
    // "tzuid", the part " tzuid = 42 " gives "42".
    if (name != key) continue;
    std::string value = part.substr(eq + 1);
    // A value made of blanks alone is erased whole; otherwise the erase stops at the first
    // character that is not a blank.
    value.erase(0, value.find_first_not_of(' ') == std::string::npos ? value.size()
                                                                      : value.find_first_not_of(' '));
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
  }
  return std::string();
}

// Both cookie fields must name the same user: "tzuid" picks the entry and the decoded "username"
// must equal its "passport". Every failure, an unreadable users file included, gives an empty
// string, so callers need just one test.
std::string CookieUser(const httplib::Request& req, const std::string& data_dir) {
  const std::string cookie = req.get_header_value("Cookie");
  const std::string name = PercentDecode(CookieField(cookie, "username"));
  rapidjson::Document users;
  const JsonValue* user =
      LoadUsers(data_dir, &users) ? FindUser(users, CookieField(cookie, "tzuid")) : nullptr;
  if (user == nullptr || name.empty() || Text(*user, "passport") != name) return std::string();
  return name;
}

void RegisterUserInfoService(httplib::Server& server, const std::string& data_dir) {
  server.Get("/user/info.do", [data_dir](const httplib::Request& req, httplib::Response& res) {
    // The user of the login cookie: its "tzuid" must name a known user whose
    // account name is the cookie's "username".
    const std::string name = CookieUser(req, data_dir);
    // CookieUser's own document is gone once it returns, so the file is loaded again to get at the
    // user's other fields. Should the file change between the two reads, a user no longer found is
    // refused as well.
    rapidjson::Document users;
    const JsonValue* user = name.empty() || !LoadUsers(data_dir, &users)
                                ? nullptr
                                : FindUser(users, CookieField(req.get_header_value("Cookie"), "tzuid"));
    if (user == nullptr) {
      Refuse(res, 401, "not logged in");
      return;
    }
    const std::string base = BaseOf(req);
    Json data = Json::Object();
    // The account number goes out as a JSON number, whereas the fields below are sent as text.
    data.Set("tzno", TzNo(*user));
    for (const char* key : {"birthday", "sex", "nickName", "passport", "vrnid"}) data.Set(key, Text(*user, key));
    for (const char* key : {"logoUrl", "hdLogoUrl"}) data.Set(key, Address(*user, key, base));
    Answer(res, Json::Object().Set("status", 200).Set("data", data));
  });

  server.Get("/user/logoInfo.do", [data_dir](const httplib::Request& req, httplib::Response& res) {
    // Declared outside the lookup because user points into it until the answer is built.
    rapidjson::Document users;
    const JsonValue* user =
        LoadUsers(data_dir, &users) ? FindUser(users, req.get_param_value("tzuid")) : nullptr;
    if (user == nullptr) {
      Refuse(res, 404, "no such user");
      return;
    }
    Answer(res, Json::Object().Set("status", 200).Set(
                    "data", Json::Object().Set("logoUrl", Address(*user, "logoUrl", BaseOf(req)))));
  });

  // A head image per known user, in a colour of its own.
  server.Get(R"(/user/head/(\d+)\.png)", [data_dir](const httplib::Request& req,
                                                     httplib::Response& res) {
    // The route matches digits only, so a tzuid with other characters never gets here.
    const std::string tzuid = req.matches[1];
    rapidjson::Document users;
    if (!LoadUsers(data_dir, &users) || FindUser(users, tzuid) == nullptr) {
      res.status = 404;
      return;
    }
    // The colour is an FNV-1a hash of the tzuid cut to 24 bits, so a user keeps the same one
    // without it being stored.
    uint32_t colour = 2166136261u;
    for (char c : tzuid) colour = (colour ^ static_cast<uint8_t>(c)) * 16777619u;
    res.set_content(MakeBandPng(48, 48, colour & 0xFFFFFF, 0xFFFFFF), "image/png");
  });
}

}  // namespace lobby
