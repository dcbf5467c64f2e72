#pragma once
// The common-settings service ("commonsSettings") and its ad pictures:
//
//   GET  /api/commonsSettings   the push ad of the title bar. The request's
//                               body must be the JSON object
//                               {"protocol":{"applicationType":"tzGameAdvert"}};
//                               without it: HTTP 400 {"status":400,..}.
//                               Otherwise data/ad/ad.json (or a test's
//                               reply), "{base}" made http://<Host>.
//   GET  /ad/pics/[<folder>/...]<name>.png
//                               the pictures: a path with a step that
//                               begins with "close" is the close button
//                               (three 16x16 states side by side: normal,
//                               hover, pushed), any other the 200x36 ad
//                               picture.
//   POST /api/test/commonsSettings
//                               test seam: the body is the reply text to
//                               serve from now on ("{base}" filled in); an
//                               empty body goes back to the file.
//
// Each ad request prints "ad body <the GET body>" (at most 200 bytes,
// control characters as "?") and "ad ok" or "ad refused"; each picture
// "ad picture <path>". The cookie is never printed.
#include <string>

namespace httplib {
class Server;
}

namespace lobby {

void RegisterAdService(httplib::Server& server, const std::string& data_dir);

}  // namespace lobby
