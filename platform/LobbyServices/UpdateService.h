#pragma once
// The updater's version manifest:
//
//   GET /api/update/manifest?product=P&oemid=O
//
// answers {"status":200,"data":{"version":"a.b.c.d","url":"..","md5":".."}}
// from <data>/update/<P>.json ({"version","package","md5"}, read on every
// request). A "package" that begins with one "/" is a path of this service
// and is answered as a full address on the host the request named, so the
// manifest works on any port. No such product (or a product name that is
// not letters, digits and "_") answers 404, a broken file 500, each with its
// status in the body.
#include <string>

namespace httplib {
class Server;
}

namespace lobby {

void RegisterUpdateService(httplib::Server& server, const std::string& data_dir);

}  // namespace lobby
