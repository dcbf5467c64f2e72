#pragma once
// The hall-message services and the game recommendation:
//
//   GET /api/urlGetHallNotifyMsg?username=U&time=T   the messages newer than T, as XML
//   GET /api/urlHallNotifyMsgReaded?uname=U&action=setNoticeReaded&id=N   {"status":200}
//   GET /api/urlHallNotifyMsg?username=U&newsId=N    the message page (HTML)
//   GET /api/urlGetGameRecommend                     <data>/hallmsg/recommend.json
//
// The messages come from <data>/hallmsg/messages.json: {"refresh": seconds,
// "messages": [{"id", "type", "time": "yyyymmddhhmmss", "msg": {attribute:
// text}}]}. A fetch answers <root result="0" refresh=".." time="<latest>">
// with one <notify id type> per message whose time is after T, its text the
// Base64 of a <msg .../> document of the message's attributes. "{base}" in
// a text becomes http://<the request's Host>. A request without its user
// name (or, for the read mark, its action or a numeric id) gets 400.
// Each request prints "hallmsg <fetch|read|page|recommend> ..." for the
// tests.
#include <string>

namespace httplib {
class Server;
}

namespace lobby {

void RegisterHallMsgService(httplib::Server& server, const std::string& data_dir);

}  // namespace lobby
