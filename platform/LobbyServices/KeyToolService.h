#pragma once
// What the hall's key-macro tool needs of the lobby:
//
//   GET /api/urlMarocGameList   the games that support the tool, from
//                               <data>/keytool/marocgames.json (read on
//                               every request), as the maker's service
//                               answers: {"status":200,"data":[{"gameId"}]}
//   GET /keytool/<file>         the files the build made for the tool in
//                               the folder "sidepkg\keytool" beside this
//                               program: its 7z package, the guide pack
//                               and keytool.xml, in which "{base}" is
//                               answered as "http://<the request's Host>"
//                               so its addresses work on any port
//
// A file name that is not letters, digits, "_", "-" and one "." answers
// 404, as does a file that isn't there.
#include <string>

namespace httplib {
class Server;
}

namespace lobby {

void RegisterKeyToolService(httplib::Server& server, const std::string& data_dir);

}  // namespace lobby
