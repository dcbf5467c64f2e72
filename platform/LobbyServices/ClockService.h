#pragma once
// The alarm-clock services, per user of the login cookie's "tzuid":
//
//   GET /api/kfclock_get?uid=U                       <root><gametimer><item .../>...</gametimer></root>
//   GET /api/kfclock_add?uid=U&game=..&gamename=..&server=..&servername=..&hour=..&min=..
//       &remark=..&year=..&month=..&day=..          "clockId=<n>"
//   GET /api/kfclock_delete?uid=U&clockid=C          "ok" (404 for an unknown id)
//   GET /api/taskclock_get?uid=U                     one document: the "gametimer" of the
//                                                    task clocks and the "gameTask" groups
//   GET /api/taskclock_add?uid=U&gametaskid=..&task=..&game=..&gamename=..&server=..
//       &servername=..&hour=..&min=..&remark=..&repeat=..&year=..&month=..&day=..&prompttone=..
//                                                    "clockId=<n>"
//   GET /api/taskclock_modify?uid=U&clockid=C&gametaskid=..&task=..&hour=..&min=..&remark=..
//       &repeat=..&year=..&month=..&day=..           "ok" (404 for an unknown id)
//   GET /api/taskclock_delete?uid=U&clockid=C        "ok" (404 for an unknown id)
//
// A request without a cookie "tzuid", or whose "uid" is not that user, gets
// 403. Clocks start from <data>/clock/kf/<tzuid>.xml and
// <data>/clock/task/<tzuid>.xml (the get replies' own form) and live in
// memory. Each request prints "clock <path>?<query> cookie=<0|1>" for the
// tests (never the cookie itself). See README.md.
#include <string>

namespace httplib {
class Server;
}

namespace lobby {

void RegisterClockService(httplib::Server& server, const std::string& data_dir);

}  // namespace lobby
