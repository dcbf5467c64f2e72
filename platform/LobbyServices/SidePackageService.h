#pragma once
// The side programs' packages that the build makes (platform/programs/
// SidePackage.cmake), from the folder "side" beside this program:
//
//   GET /side/<file>
//
// answers the file: a 7z archive as application/octet-stream, a package
// description (.xml) as text/xml with every "{base}" replaced by
// "http://<the request's Host>", so the addresses in it work on any port.
// A name that is not letters, digits, ".", "_" and "-", or that begins with
// a dot, and a file that does not exist answer 404.
#include <string>

namespace httplib {
class Server;
}

namespace lobby {

void RegisterSidePackageService(httplib::Server& server);

}  // namespace lobby
