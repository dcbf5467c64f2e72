#pragma once
// The game notices of a game tab's navigation bar:
//
//   GET /api/urlGetGameNotifyList/<game>/<server>[?uname=<passport>]
//
// answers <root><notices><notice id force forceInterval time>text</notice>
// ...</notices></root> (text/xml, UTF-8) with the notices of that game and
// server from <data>/notice/gamenotices.txt, in file order. A line there is
// "GAME SERVER ID FORCE INTERVAL TIME TEXT" (blank-separated, the text to the
// end of the line; "#" starts a comment line); GAME and SERVER are compared
// without regard to case, since the hall lower-cases the whole address, and
// SERVER "*" stands for every server. A game and server without notices get
// an empty "notices". The path's letter case is ignored as far as the hall
// needs: the lower-cased form is served too. Texts are escaped. Each request prints
// "gamenotice <game> <server> uname=[<passport>]" for the tests.
#include <string>

namespace httplib {
class Server;
}

namespace lobby {

void RegisterGameNoticeService(httplib::Server& server, const std::string& data_dir);

}  // namespace lobby
