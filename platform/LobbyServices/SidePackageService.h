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
//
// slow_bytes_per_second > 0 (LobbyServices.exe --slow-files N) sends the
// archives at about that rate, in pieces of at most 16 KiB, with their full
// Content-Length: a test can end the program half way through a transfer.
#include <string>

namespace httplib {
class Server;
}

namespace lobby {

void RegisterSidePackageService(httplib::Server& server, long slow_bytes_per_second = 0);

}  // namespace lobby
