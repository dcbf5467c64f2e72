/*
 * Answers six signed GET routes with JSON built from files in the notice directory. Each handler
 * calls CheckSign first, which rebuilds the digested text from the query and the key file,
 * compares its MD5 with the sign parameter and fills in the 403 itself, so the handler just
 * returns on false. Remind then serves the two lists filtered by a time mark, while VipRemind and
 * VipLevel take different parts of vip.json. The key and the data are read again for each request,
 * so the handlers share no state.
 */
#include "NoticeService.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "LobbyJson.h"
#include "LobbyText.h"
#include "UserInfoService.h"
#include "httplib.h"

namespace lobby {
namespace {

const char kJson[] = "application/json; charset=utf-8";

// Line ends and blanks after the key are cut, because a final newline left by an editor would
// otherwise enter the digest and change each sign. A missing file gives an empty key, which
// CheckSign refuses.
std::string Key(const std::string& data_dir) {
  std::string key = ReadFileText(data_dir + "/notice/syskey.txt");
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r' || key.back() == ' ')) key.pop_back();
  return key;
}

// Two empty strings count as different: Md5Hex returns an empty string when it fails, and that
// would otherwise match a missing sign parameter.
bool SameHex(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The plain text the hall digests for this query, and its form.
std::string PlainText(const httplib::Request& req, const std::string& key, char* form) {
  const std::string t = req.get_param_value("sysTime");
  // The order of these tests decides the form: a query with both tzuid and lastTime is form A, and
  // its lastTime stays out of the digest. Presence counts, not content, so an empty lastTime still
  // selects form C. The order of the fields is fixed, whatever order the query had: sysTime=5 with
  // tzuid=7 gives "sysId=tzgame&sysTime=5&tzuid=7&sysKey=" and then the key.
  if (req.has_param("tzuid")) {
    *form = 'A';
    return "sysId=tzgame&sysTime=" + t + "&tzuid=" + req.get_param_value("tzuid") + "&sysKey=" + key;
  }
  if (req.has_param("lastTime")) {
    *form = 'C';
    return "lastTime=" + req.get_param_value("lastTime") + "&sysId=tzgame&sysTime=" + t + "&sysKey=" + key;
  }
  *form = 'B';
  return "sysId=tzgame&sysTime=" + t + "&sysKey=" + key;
}

// Checks the sign (403 and a line when wrong); false when refused.
bool CheckSign(const httplib::Request& req, httplib::Response& res, const std::string& data_dir,
               const char* name) {
  const std::string key = Key(data_dir);
  char form = '?';
  const std::string plain = PlainText(req, key, &form);
  // With an empty key the digest would hold nothing but query values, so a missing key file makes
  // every request fail. The sysId is checked here because PlainText writes it as a constant.
  const bool ok = !key.empty() && req.get_param_value("sysId") == "tzgame" && !req.get_param_value("sysTime").empty() &&
                  SameHex(Md5Hex(plain), req.get_param_value("sign"));
  std::string line = std::string("notice ") + name + " form " + form + " sign " + (ok ? "ok" : "bad");
  if (form == 'C') line += " lastTime=" + req.get_param_value("lastTime");
  if (form == 'A') line += " tzuid=" + req.get_param_value("tzuid");
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  if (!ok) {
    res.status = 403;
    res.set_content("{\"status\":403,\"message\":\"bad sign\"}", kJson);
  }
  return ok;
}

// The items of <data>/notice/<file> newer than mark, copied without their
// "time", under list; the latest time of all items (or the mark) as
// "lastTime".
std::string Remind(const std::string& data_dir, const char* file, const char* list, const std::string& mark) {
  rapidjson::Document doc;
  Json items = Json::Array();
  std::string latest = mark;
  if (ParseObject(ReadFileText(data_dir + "/notice/" + file), &doc) && Get(doc, "items").IsArray()) {
    for (const JsonValue& item : Items(doc, "items").GetArray()) {
      const std::string time = Text(item, "time");
      // Times are compared as text, which follows time order only while they all have the same
      // width: "0900" sorts before "1000", but "900" would sort after it. This runs before the
      // filter, so skipped items count towards the latest time too.
      if (time > latest) latest = time;
      // An empty mark lets all items through. An item whose time equals the mark is dropped, so a
      // caller that sends back the lastTime it got doesn't receive that item again.
      if (!mark.empty() && time <= mark) continue;
      Json copy = Json::Object();
      for (auto it = item.MemberBegin(); it != item.MemberEnd(); ++it) {
        const std::string k = it->name.GetString();
        if (k == "time") continue;
        // Strings and integers that fit 64 bits are copied; a member of another type, such as a
        // boolean, a fraction or an array, is left out of the answer.
        if (it->value.IsString()) {
          copy.Set(k.c_str(), std::string(it->value.GetString(), it->value.GetStringLength()));
        } else if (it->value.IsInt64()) {
          copy.Set(k.c_str(), static_cast<long long>(it->value.GetInt64()));
        }
      }
      items.Push(copy);
    }
  } else {
    std::fprintf(stderr, "LobbyServices: notice/%s is missing or broken\n", file);
  }
  // A missing or broken file still gives status 200, with an empty list and the caller's own mark
  // as lastTime.
  return Json::Object()
      .Set("status", 200)
      .Set("data", Json::Object().Set("lastTime", latest).Set(list, items))
      .Dump();
}

// {"status":200,"data":{"notice":[{"url":..}]}} of the kind ("Vip" or
// "Point") in <data>/notice/vip.json, "{base}" in each address replaced.
std::string VipRemind(const std::string& data_dir, const char* kind, const std::string& base) {
  rapidjson::Document doc;
  Json notices = Json::Array();
  if (ParseObject(ReadFileText(data_dir + "/notice/vip.json"), &doc) && Get(doc, kind).IsArray()) {
    for (const JsonValue& url : Items(doc, kind).GetArray()) {
      notices.Push(Json::Object().Set("url", FillBase(AsText(url), base)));
    }
  } else {
    std::fprintf(stderr, "LobbyServices: notice/vip.json is missing or broken\n");
  }
  return Json::Object().Set("status", 200).Set("data", Json::Object().Set("notice", notices)).Dump();
}

// The level of the user the query names, from vip.json's "levels" (0 when
// the user has none).
std::string VipLevel(const std::string& data_dir, const std::string& tzuid) {
  rapidjson::Document doc;
  long long level = 0;
  if (ParseObject(ReadFileText(data_dir + "/notice/vip.json"), &doc)) {
    level = Integer(Get(doc, "levels"), tzuid.c_str(), 0);
  }
  return Json::Object().Set("status", 200).Set("data", Json::Object().Set("vipLevel", level)).Dump();
}

}  // namespace

std::string Md5Hex(const std::string& bytes) {
  HCRYPTPROV prov = 0;
  HCRYPTHASH hash = 0;
  std::string out;
  // CRYPT_VERIFYCONTEXT asks for a provider without a stored key container, which hashing doesn't
  // need.
  if (!CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return out;
  BYTE digest[16];
  DWORD size = sizeof(digest);
  // The calls stop at the first failure and leave out empty. The cleanup below runs either way,
  // and hash is still 0 if it was never created.
  if (CryptCreateHash(prov, CALG_MD5, 0, 0, &hash) &&
      CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), 0) &&
      CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && size == sizeof(digest)) {
    static const char kHex[] = "0123456789abcdef";
    for (BYTE b : digest) {
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  if (hash) CryptDestroyHash(hash);
  CryptReleaseContext(prov, 0);
  return out;
}

// The handlers run long after this function has returned, so each captures its own copy of
// data_dir.
void RegisterNoticeService(httplib::Server& server, const std::string& data_dir) {
  server.Get("/api/hallHornLogin", [data_dir](const httplib::Request& req, httplib::Response& res) {
    if (!CheckSign(req, res, data_dir, "hallHornLogin")) return;
    res.set_content("{\"status\":200}", kJson);
  });
  server.Get("/api/hallHornRemind", [data_dir](const httplib::Request& req, httplib::Response& res) {
    if (!CheckSign(req, res, data_dir, "hallHornRemind")) return;
    // Without a lastTime parameter the mark is empty and the whole list is sent.
    res.set_content(Remind(data_dir, "horn.json", "hornList", req.get_param_value("lastTime")), kJson);
  });
  server.Get("/api/urlVipPoint", [data_dir](const httplib::Request& req, httplib::Response& res) {
    if (!CheckSign(req, res, data_dir, "urlVipPoint")) return;
    res.set_content(VipRemind(data_dir, "Point", BaseOf(req)), kJson);
  });
  server.Get("/api/urlVipExpire", [data_dir](const httplib::Request& req, httplib::Response& res) {
    if (!CheckSign(req, res, data_dir, "urlVipExpire")) return;
    res.set_content(VipRemind(data_dir, "Vip", BaseOf(req)), kJson);
  });
  server.Get("/api/urlVipLevel", [data_dir](const httplib::Request& req, httplib::Response& res) {
    if (!CheckSign(req, res, data_dir, "urlVipLevel")) return;
    res.set_content(VipLevel(data_dir, req.get_param_value("tzuid")), kJson);
  });
  server.Get("/api/hallMountRemind", [data_dir](const httplib::Request& req, httplib::Response& res) {
    if (!CheckSign(req, res, data_dir, "hallMountRemind")) return;
    res.set_content(Remind(data_dir, "mount.json", "mountLogin", req.get_param_value("lastTime")), kJson);
  });
}

}  // namespace lobby
