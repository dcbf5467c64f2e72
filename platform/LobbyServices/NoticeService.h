#pragma once
// The signed notice services:
//
//   GET /api/hallHornLogin?sysId=tzgame&sysTime=T&tzuid=U&sign=S       {"status":200}
//   GET /api/hallHornRemind?sysId=tzgame&sysTime=T[&lastTime=M]&sign=S  the horn notices newer than M
//   GET /api/hallMountRemind?...                                        the mount logins newer than M
//   GET /api/urlVipPoint, /api/urlVipExpire (form A)   the reminder pages of <data>/notice/vip.json
//   GET /api/urlVipLevel (form A)                       {"status":200,"data":{"vipLevel":n}} of the tzuid
//
// Each checks its sign: the MD5 (CryptoAPI, case ignored) of the plain text
// the hall digests, rebuilt from the query and the key in
// <data>/notice/syskey.txt. A wrong or missing sign gets HTTP 403. The
// notices come from <data>/notice/horn.json and mount.json ({"items":
// [{"time": "yyyymmddhhmmss", ...}]}); an answer holds the items whose time
// is after the mark and, as its "lastTime", the latest time of all items.
// Each request prints "notice <name> form <A|B|C> sign <ok|bad>[ lastTime=M]"
// for the tests.
#include <string>

namespace httplib {
class Server;
}

namespace lobby {

void RegisterNoticeService(httplib::Server& server, const std::string& data_dir);

// The lower-case hex MD5 of bytes (CryptoAPI); empty when it can't be had.
std::string Md5Hex(const std::string& bytes);

}  // namespace lobby
