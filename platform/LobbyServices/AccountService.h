#pragma once
// The account service of LobbyServices.exe: what vrn.dll, the account SDK,
// talks to. JSON requests are POSTed to /vrn/<operation>; README.md gives the
// wire format, the accounts file and the scripted mode for tests.
#include <string>

namespace httplib {
class Server;
}

// Adds the /vrn/ routes to the server. The accounts come from
// <data_dir>/account/accounts.json, read once here; registrations are kept
// in memory for the life of the process.
void RegisterAccountService(httplib::Server& server, const std::string& data_dir);
